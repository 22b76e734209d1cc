# The store and the platform layer are a library of their own that the
# guestbook and the operator's tool both link (CMakeLists.txt): nothing in
# them, nor in the tool, may include the guestbook's CGI intake, pages or
# commands. A failing run prints the offending lines.
add_test(NAME layers_store_stands_alone
  COMMAND /bin/sh -c "! grep -rnE '#include \"(request|pages|commands)/' store platform admin"
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
