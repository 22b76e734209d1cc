# A visitor's walk through the served guestbook in headless Chromium. The
# test exits with 77 only when no Chromium can start on this machine, which
# CTest reports as skipped. Screenshots go to <build>/screenshots.
find_program(NODE_PROGRAM node)
if(NOT NODE_PROGRAM)
  set(NODE_PROGRAM node)
endif()

add_test(NAME browser_walk
  COMMAND ${NODE_PROGRAM} ${CMAKE_SOURCE_DIR}/tests/browser/guestbook.test.mjs)
set_tests_properties(browser_walk PROPERTIES
  ENVIRONMENT "MARROWBY_PROGRAMS=$<TARGET_FILE_DIR:marrowby>;MARROWBY_WORK=${CMAKE_CURRENT_BINARY_DIR};MARROWBY_SCREENSHOTS=${CMAKE_BINARY_DIR}/screenshots"
  SKIP_RETURN_CODE 77
  TIMEOUT 240)

# A moderator's walk through the moderation page behind lighttpd's HTTP
# authentication, with axe-core's accessibility check.
add_test(NAME browser_moderate
  COMMAND ${NODE_PROGRAM} ${CMAKE_SOURCE_DIR}/tests/browser/moderate.test.mjs)
set_tests_properties(browser_moderate PROPERTIES
  ENVIRONMENT "MARROWBY_PROGRAMS=$<TARGET_FILE_DIR:marrowby>;MARROWBY_WORK=${CMAKE_CURRENT_BINARY_DIR};MARROWBY_SCREENSHOTS=${CMAKE_BINARY_DIR}/screenshots"
  SKIP_RETURN_CODE 77
  TIMEOUT 240)
