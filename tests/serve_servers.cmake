# The operator's guide's configuration snippets for Apache httpd (mod_cgi,
# mod_headers, mod_evasive) and nginx with fcgiwrap, exercised by
# tests/web/web_servers_test.mjs on free loopback ports with the programs
# just built (tests/web/servers.mjs starts each set-up). scripts/test
# installs apache2, libapache2-mod-evasive, nginx and fcgiwrap, so its runs
# always check both; run by CTest on a machine without them, the test is
# skipped (exit 77) and says which packages are missing.
find_program(NODE_PROGRAM node)
if(NOT NODE_PROGRAM)
  set(NODE_PROGRAM node)  # the test then fails saying node is missing
endif()

add_test(NAME serve_apache_nginx
  COMMAND ${NODE_PROGRAM} ${CMAKE_SOURCE_DIR}/tests/web/web_servers_test.mjs apache nginx)
set_tests_properties(serve_apache_nginx PROPERTIES
  ENVIRONMENT "MARROWBY_PROGRAMS=$<TARGET_FILE_DIR:marrowby>;MARROWBY_WORK=${CMAKE_CURRENT_BINARY_DIR}"
  SKIP_RETURN_CODE 77 TIMEOUT 120)

# The programs as FastCGI applications under each server: lighttpd's
# mod_fastcgi as scripts/serve --fastcgi runs it, Apache httpd's mod_fcgid
# (apache-marrowby.conf with MARROWBY_FASTCGI) and nginx with the programs
# started by spawn-fcgi (nginx-marrowby-fastcgi.conf), with the same checks.
# Once, in the plain build: the servers run the shipped programs.
if(NOT MARROWBY_SANITIZE AND NOT MARROWBY_FUZZ)
  add_test(NAME serve_fastcgi
    COMMAND ${NODE_PROGRAM} ${CMAKE_SOURCE_DIR}/tests/web/web_servers_test.mjs
            lighttpd-fastcgi apache-fastcgi nginx-fastcgi)
  set_tests_properties(serve_fastcgi PROPERTIES
    ENVIRONMENT "MARROWBY_PROGRAMS=$<TARGET_FILE_DIR:marrowby>;MARROWBY_WORK=${CMAKE_CURRENT_BINARY_DIR}"
    SKIP_RETURN_CODE 77 TIMEOUT 240)
endif()
