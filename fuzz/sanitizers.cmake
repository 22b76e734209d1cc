# Builds for finding faults rather than for serving.
#
#   MARROWBY_SANITIZE  every program and test built with AddressSanitizer and
#                      UndefinedBehaviorSanitizer; any finding ends the run
#                      that made it, so the suite fails on it.
#   MARROWBY_FUZZ      the libFuzzer targets of fuzz/ besides (clang++ only),
#                      with the product's code instrumented for coverage.
#
# The sanitizer runtimes are linked statically: the tests preload libfaketime
# into the programs, and a dynamic AddressSanitizer runtime refuses to start
# when another library is loaded ahead of it.
option(MARROWBY_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(MARROWBY_FUZZ "Build the libFuzzer targets in fuzz/ (clang++; implies the sanitizers)" OFF)

if(MARROWBY_SANITIZE OR MARROWBY_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_link_options(-static-libasan -static-libubsan)
  endif()
  # The sanitizer settings every program and test starts with, linked in as
  # an object so that no archive lookup can leave them out.
  add_library(sanitizer_options OBJECT ${CMAKE_CURRENT_LIST_DIR}/sanitizer_options.cpp)
  link_libraries(sanitizer_options)
endif()

if(MARROWBY_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "MARROWBY_FUZZ needs clang++ (libFuzzer): configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
