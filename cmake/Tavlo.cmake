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

# tavlo_tests(<name> DEPS <libs...> [ENVIRONMENT <NAME=value>...] [ALONE <files...>]):
# tests/*.cpp of the folder, one executable; ENVIRONMENT is set for each of its
# tests. The test programs are most of the build's time, and most of that is
# parsing the same headers (GoogleTest, the model) again for every file: their
# sources are compiled eight to a unit. A test file whose file-local helpers
# share a name (or a type alias) with another file's is compiled ALONE, so
# that no test can reach a helper of another file. Optimized trees build the
# tests without debug information; the sanitizer tree keeps it for debugging.
# Every test runs in a process of its own: the programs are linked at a fixed
# address, since relocating a position-independent one at each start cost a
# third of a second under the sanitizers, a thousand times over. Programs that
# link Qt stay position-independent, as Qt requires.
function(tavlo_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS;ENVIRONMENT;ALONE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  foreach(file IN LISTS ARG_ALONE)
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/${file})
      message(FATAL_ERROR "tavlo_tests(${name}): ALONE names tests/${file}, which does not exist")
    endif()
    set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/tests/${file} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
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
endfunction()
