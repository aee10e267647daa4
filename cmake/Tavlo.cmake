# Shared helpers for the library folders: one static library per folder, its
# tests in tests/*.cpp as one GoogleTest executable, benchmarks in bench/.

# tavlo_library(<name> DEPS <libs...> [EXCLUDE <subfolders...>]): every .cpp
# below the folder except tests/ and the subfolders named (libraries of their own).
function(tavlo_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/tests/")
  foreach(subfolder ${ARG_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${subfolder}/")
  endforeach()
  if(NOT sources)
    # A folder whose first code has not arrived yet still gives a target to link.
    set(placeholder ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${placeholder} "")
    set(sources ${placeholder})
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# tavlo_tests(<name> DEPS <libs...> [ENVIRONMENT <NAME=value>...]):
# tests/*.cpp of the folder, one executable; ENVIRONMENT is set for each of its
# tests. The test programs are most of the build's time, and most of that is
# parsing the same headers (GoogleTest, the model) again for every file: their
# sources are compiled eight to a unit, and which eight shifts when a file is
# added. So that no file reaches another's names, each test file keeps
# everything after its includes in a namespace named after the file (the
# test TestFileNamespaces checks it), and each also compiles alone (see
# tavlo_test_files_alone). Optimized trees build the
# tests without debug information; the sanitizer tree keeps it for debugging.
# Every test runs in a process of its own: the programs are linked at a fixed
# address, since relocating a position-independent one at each start cost a
# third of a second under the sanitizers, a thousand times over. Programs that
# link Qt stay position-independent, as Qt requires.
function(tavlo_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS;ENVIRONMENT" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tavlo_tests(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  # Tests find their fixtures through TAVLO_SOURCE_DIR.
  target_compile_definitions(${name} PRIVATE TAVLO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    target_compile_options(${name} PRIVATE -g0)
  endif()
  if(NOT ARG_DEPS MATCHES "Qt6::")
    target_link_options(${name} PRIVATE -no-pie)
  endif()
  set(properties)
  if(ARG_ENVIRONMENT)
    set(properties PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 ${properties})
  if(TAVLO_TEST_FILES_ALONE)
    tavlo_test_files_alone(${name} "${sources}" "${ARG_DEPS}")
  endif()
endfunction()

# A unit of eight test files compiles even when one of them uses a header or a
# helper that only another brings in, and fails once the batches shift. The
# target <name>Alone checks each test file on its own: its syntax only, with
# the test program's flags (a launcher adds -fsyntax-only and leaves the empty
# object the build expects, so only changed files are checked again).
# GoogleTest's headers, which every test file includes and which are most of
# the time of a file alone, are precompiled once for the target. Part of the
# default build.
function(tavlo_test_files_alone name sources deps)
  add_library(${name}Alone OBJECT ${sources})
  target_link_libraries(${name}Alone PRIVATE ${deps} GTest::gtest GTest::gmock)
  # The program's own definitions, those its folder adds after this among them.
  target_compile_definitions(${name}Alone PRIVATE $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)
  target_precompile_headers(${name}Alone PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  set_target_properties(
    ${name}Alone PROPERTIES UNITY_BUILD OFF AUTOMOC OFF
                            CXX_COMPILER_LAUNCHER "${PROJECT_SOURCE_DIR}/cmake/syntax-only;${CMAKE_CXX_COMPILER_LAUNCHER}")
endfunction()
