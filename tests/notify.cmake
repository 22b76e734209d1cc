# Mail for new, held and edited entries through a private postfix instance
# of the test's own (tests/notify/mail_test.py; skipped, exit 77, when not
# run as root or without postfix), and the Atom feed through a site served
# by scripts/serve (tests/notify/feed_test.py). Both test the Release
# programs once: the sanitizer and fuzz builds leave them out. Debian's own
# Python runs them, which python3-feedparser installs for.
if(NOT MARROWBY_SANITIZE AND NOT MARROWBY_FUZZ)
  add_test(NAME notify_mail
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/notify/mail_test.py)
  add_test(NAME notify_feed
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/notify/feed_test.py)
  set_tests_properties(notify_mail notify_feed PROPERTIES
    ENVIRONMENT "MARROWBY_PROGRAMS=$<TARGET_FILE_DIR:marrowby>;MARROWBY_WORK=${CMAKE_CURRENT_BINARY_DIR}"
    SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()
