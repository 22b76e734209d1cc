# The guestbook table against independent dBASE III readers and writers
# (Debian's python3-dbfread and python3-dbf, GDAL's ogrinfo and dbview), run
# with Debian's own python, which is the one that sees those packages; the
# program itself signs the table they read.
add_executable(table_tool ${CMAKE_CURRENT_SOURCE_DIR}/interop/table_tool.cpp)
target_link_libraries(table_tool PRIVATE marrowby_core)

add_test(NAME interop_dbase
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/interop/dbase_interop.py
          $<TARGET_FILE:table_tool> $<TARGET_FILE:marrowby_dynamic>)
