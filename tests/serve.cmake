# The guestbook served for real: scripts/serve lays out a site from the
# programs just built and runs lighttpd on a free loopback port; the test
# talks HTTP to it and stops it with SIGINT, as Ctrl-C does.
find_program(NODE_PROGRAM node)
if(NOT NODE_PROGRAM)
  set(NODE_PROGRAM node)  # the test then fails saying node is missing
endif()

add_test(NAME serve_site
  COMMAND ${NODE_PROGRAM} ${CMAKE_SOURCE_DIR}/tests/web/serve_test.mjs)
set_tests_properties(serve_site PROPERTIES
  ENVIRONMENT "MARROWBY_PROGRAMS=$<TARGET_FILE_DIR:marrowby>;MARROWBY_WORK=${CMAKE_CURRENT_BINARY_DIR}"
  TIMEOUT 120)
