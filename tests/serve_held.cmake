# New entries held for approval on a served site: scripts/serve --hold-new,
# visitors over HTTP, the operator's tool beside it.
add_test(NAME serve_held_entries
  COMMAND ${NODE_PROGRAM} ${CMAKE_SOURCE_DIR}/tests/web/held_test.mjs)
set_tests_properties(serve_held_entries PROPERTIES
  ENVIRONMENT "MARROWBY_PROGRAMS=$<TARGET_FILE_DIR:marrowby>;MARROWBY_WORK=${CMAKE_CURRENT_BINARY_DIR}"
  TIMEOUT 120)

# Entries that look like spam held on a served site: scripts/serve
# --hold-suspect, with Debian's spamd started by the test on a port of its
# own. Once, not again in the sanitizer build: spamd's start is most of its
# time.
if(NOT MARROWBY_SANITIZE AND NOT MARROWBY_FUZZ)
  add_test(NAME serve_suspect_entries
    COMMAND ${NODE_PROGRAM} ${CMAKE_SOURCE_DIR}/tests/web/suspicious_test.mjs)
  set_tests_properties(serve_suspect_entries PROPERTIES
    ENVIRONMENT "MARROWBY_PROGRAMS=$<TARGET_FILE_DIR:marrowby>;MARROWBY_WORK=${CMAKE_CURRENT_BINARY_DIR}"
    TIMEOUT 180)
endif()
