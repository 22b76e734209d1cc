# The Debian package and the build without GoogleTest. Each builds the
# programs again on its own and runs alone, so the load and timing-sensitive
# suites never share the machine with those builds. They test the Release
# programs an operator installs, so the sanitizer and fuzz builds leave them
# out.
add_test(NAME package_man_page
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/man_page_test.sh $<TARGET_FILE:marrowby-admin>
    ${CMAKE_BINARY_DIR}/version.txt)

# The scripts' one list of the files kept beside the table against the
# programs' own.
add_test(NAME package_table_files
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/table_files_test.sh ${CMAKE_SOURCE_DIR})

if(NOT MARROWBY_SANITIZE AND NOT MARROWBY_FUZZ)
  add_test(NAME package_build_without_gtest
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/without_gtest_test.sh
      ${CMAKE_CURRENT_BINARY_DIR}/without-gtest)
  set_tests_properties(package_build_without_gtest PROPERTIES RUN_SERIAL TRUE TIMEOUT 900)

  # Installs the package, turns it on in Apache httpd, lighttpd and nginx
  # with Debian's own configurations and purges it again, all in a private
  # copy-on-write view of the system that vanishes with the test
  # (tests/package/install_test.sh): nothing reaches the machine. Skipped
  # (exit 77, saying why) when not run as root or where namespaces or
  # overlayfs are refused.
  add_test(NAME package_install
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/install_test.sh
      ${CMAKE_CURRENT_BINARY_DIR}/package/work)
  set_tests_properties(package_install PROPERTIES RUN_SERIAL TRUE TIMEOUT 1800 SKIP_RETURN_CODE 77)
endif()
