# Shared compile settings and helpers for the project's libraries.

add_library(tamborix_options INTERFACE)
target_compile_options(tamborix_options INTERFACE -Wall -Wextra -Wpedantic)
if(DEFINED ENV{CI} AND "$ENV{CI}" STREQUAL "true")
  target_compile_options(tamborix_options INTERFACE -Werror)
endif()
if(TAMBORIX_SANITIZE)
  target_compile_options(tamborix_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(tamborix_options INTERFACE -fsanitize=address,undefined)
endif()

# tamborix_library(<target> [DEPS ...]) builds src/*.cpp of the current folder
# into a static library with include/ as its public headers.
function(tamborix_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${target} PUBLIC tamborix_options ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  if(TAMBORIX_BUILD_TESTS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
    if(tests)
      add_executable(${target}_tests ${tests})
      target_link_libraries(${target}_tests PRIVATE ${target} GTest::gtest_main GTest::gmock)
      gtest_discover_tests(${target}_tests DISCOVERY_MODE PRE_TEST)
    endif()
  endif()
endfunction()
