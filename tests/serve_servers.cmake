# The operator's guide's configuration snippets for Apache httpd (mod_cgi) and
# nginx with fcgiwrap, exercised by scripts/check-web-servers on free loopback
# ports with the programs just built. Where apache2, nginx or fcgiwrap are not
# installed the test is skipped (exit 77) and says so; the script installs
# them when run by hand.
add_test(NAME serve_apache_nginx
  COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/check-web-servers --no-install --programs $<TARGET_FILE_DIR:marrowby>)
set_tests_properties(serve_apache_nginx PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
