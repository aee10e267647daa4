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

# tavlo_tests(<name> DEPS <libs...> [ENVIRONMENT <NAME=value>...]): tests/*.cpp
# of the folder, one executable; ENVIRONMENT is set for each of its tests.
# Tests find their fixtures through TAVLO_SOURCE_DIR. It is defined only where
# it is used: the path differs from clone to clone, and a definition on every
# compile line would keep a fresh clone from reusing the compiler cache.
function(tavlo_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS;ENVIRONMENT" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.h)
  set(users)
  foreach(header IN LISTS headers)
    file(STRINGS ${header} mentions REGEX "TAVLO_SOURCE_DIR" LIMIT_COUNT 1)
    if(mentions)
      set(users ${sources})  # a shared header may reach any of the sources
      break()
    endif()
  endforeach()
  if(NOT users)
    foreach(source IN LISTS sources)
      file(STRINGS ${source} mentions REGEX "TAVLO_SOURCE_DIR" LIMIT_COUNT 1)
      if(mentions)
        list(APPEND users ${source})
      endif()
    endforeach()
  endif()
  if(users)
    set_property(SOURCE ${users} APPEND PROPERTY
      COMPILE_DEFINITIONS TAVLO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  endif()
  set(properties)
  if(ARG_ENVIRONMENT)
    set(properties PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 ${properties})
endfunction()
