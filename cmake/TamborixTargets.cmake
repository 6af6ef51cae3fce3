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
if(TAMBORIX_SANITIZE)
  target_compile_options(tamborix_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(tamborix_options INTERFACE -fsanitize=address,undefined)
endif()

# tamborix_library(<target> [DEPS ...] [TEST_TIMEOUT seconds]) builds src/*.cpp
# of the current folder into a static library with include/ as its public
# headers. A test timeout turns a run that has gone quadratic into a failure.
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
    if(tests)
      add_executable(${target}_tests ${tests})
      target_link_libraries(${target}_tests PRIVATE ${target} GTest::gtest_main GTest::gmock)
      if(ARG_TEST_TIMEOUT)
        gtest_discover_tests(${target}_tests DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT ${ARG_TEST_TIMEOUT})
      else()
        gtest_discover_tests(${target}_tests DISCOVERY_MODE PRE_TEST)
      endif()
    endif()
  endif()
endfunction()
