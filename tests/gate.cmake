# A library preloaded into one run of the program to hold it at one of its
# flushes (tests/gate/fdatasync_gate.cpp), for the tests of runs that meet in
# the middle of a write. Built without sanitizers: it goes in ahead of the
# program and must not bring a runtime of its own.
add_library(fdatasync_gate MODULE ${CMAKE_CURRENT_SOURCE_DIR}/gate/fdatasync_gate.cpp)
target_compile_options(fdatasync_gate PRIVATE -fno-sanitize=all)
target_link_options(fdatasync_gate PRIVATE -fno-sanitize=all)

target_compile_definitions(sign_book_test PRIVATE FDATASYNC_GATE="$<TARGET_FILE:fdatasync_gate>")
add_dependencies(sign_book_test fdatasync_gate)
