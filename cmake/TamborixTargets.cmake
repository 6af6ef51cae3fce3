# Shared compile settings and helpers for the project's libraries.

add_library(tamborix_options INTERFACE)
target_compile_options(tamborix_options INTERFACE -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow
  -Wold-style-cast)
if(DEFINED ENV{CI} AND "$ENV{CI}" STREQUAL "true")
  target_compile_options(tamborix_options INTERFACE -Werror)
endif()
if(TAMBORIX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TAMBORIX_FUZZ needs clang (configure with CXX=clang++)")
  endif()
  # libstdc++ 12 uses a helper that clang flags as deprecated inside std::stable_sort.
  target_compile_options(tamborix_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
    -Wno-deprecated-declarations)
  target_link_options(tamborix_options INTERFACE -fsanitize=address,undefined)
endif()
if(TAMBORIX_SANITIZE AND TAMBORIX_TSAN)
  message(FATAL_ERROR "TAMBORIX_SANITIZE and TAMBORIX_TSAN cannot be combined")
endif()
if(TAMBORIX_TSAN)
  target_compile_options(tamborix_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(tamborix_options INTERFACE -fsanitize=thread)
endif()
if(TAMBORIX_SANITIZE)
  target_compile_options(tamborix_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(tamborix_options INTERFACE -fsanitize=address,undefined)
endif()

# tamborix_library(<target> [DEPS ...] [TEST_TIMEOUT seconds]) builds src/*.cpp
# of the current folder into a static library with include/ as its public
# headers. A test timeout turns a run that has gone quadratic into a failure.
#
# Concurrency tests: tests/*_concurrency_test.cpp of a library build into a
# separate <target>_concurrency_tests program whose tests carry the CTest label
# "concurrency"; the target concurrency_tests builds all of them, so a
# ThreadSanitizer build can build and run just these (`ctest -L concurrency`).
if(TAMBORIX_BUILD_TESTS AND NOT TAMBORIX_FUZZ AND NOT TARGET concurrency_tests)
  add_custom_target(concurrency_tests)
endif()
function(tamborix_library target)
  cmake_parse_arguments(ARG "" "TEST_TIMEOUT" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${target} PUBLIC tamborix_options ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  set_property(GLOBAL APPEND PROPERTY TAMBORIX_LIBRARIES ${target})
  # libFuzzer targets: fuzz/<name>_fuzz.cpp, each a program of its own.
  if(TAMBORIX_FUZZ AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz)
    file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*_fuzz.cpp)
    foreach(f ${fuzzers})
      get_filename_component(name ${f} NAME_WE)
      add_executable(${name} ${f})
      target_link_libraries(${name} PRIVATE ${target})
      target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    endforeach()
  endif()
  if(TAMBORIX_BUILD_TESTS AND NOT TAMBORIX_FUZZ AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
    file(GLOB_RECURSE concurrency CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_concurrency_test.cpp)
    if(concurrency)
      list(REMOVE_ITEM tests ${concurrency})
      add_executable(${target}_concurrency_tests ${concurrency})
      target_link_libraries(${target}_concurrency_tests PRIVATE ${target} GTest::gtest_main GTest::gmock)
      gtest_discover_tests(${target}_concurrency_tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS concurrency TIMEOUT 300)
      add_dependencies(concurrency_tests ${target}_concurrency_tests)
    endif()
    if(tests)
      add_executable(${target}_tests ${tests})
      target_link_libraries(${target}_tests PRIVATE ${target} GTest::gtest_main GTest::gmock)
      if(ARG_TEST_TIMEOUT)
        # A sanitizer build runs several times slower (unoptimised, every access
        # checked): its limit grows with it, so that it still catches only runs
        # that have gone quadratic and never a loaded machine.
        set(timeout ${ARG_TEST_TIMEOUT})
        if(TAMBORIX_SANITIZE OR TAMBORIX_TSAN)
          math(EXPR timeout "${timeout} * 5")
        endif()
        gtest_discover_tests(${target}_tests DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT ${timeout})
      else()
        gtest_discover_tests(${target}_tests DISCOVERY_MODE PRE_TEST)
      endif()
    endif()
  endif()
endfunction()
