# The guestbook behind lighttpd under load: scripts/serve on a free loopback
# port, ApacheBench posting the entry form concurrently, and the table read
# back with dbfread (Debian's own python sees it). Skipped (77) when
# lighttpd or ab is missing.
add_test(NAME serve_load
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/load/serve_load.py
          --checkout ${CMAKE_SOURCE_DIR} --programs $<TARGET_FILE_DIR:marrowby>)
set_tests_properties(serve_load PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
