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

# scripts/serve started as root: sites planted or changed by other accounts
# refused, a clone www-data cannot reach laid out in /srv/marrowby (in a
# mount namespace of its own), port 80 of the --listen address. Skipped
# (77) unless CTest runs as root.
add_test(NAME serve_as_root
  COMMAND ${NODE_PROGRAM} ${CMAKE_SOURCE_DIR}/tests/web/serve_as_root_test.mjs)
set_tests_properties(serve_as_root PROPERTIES
  ENVIRONMENT "MARROWBY_PROGRAMS=$<TARGET_FILE_DIR:marrowby>;MARROWBY_WORK=${CMAKE_CURRENT_BINARY_DIR}"
  SKIP_RETURN_CODE 77
  TIMEOUT 300)
