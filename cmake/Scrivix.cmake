# Project-wide helpers: warnings, sanitizers, test and fuzz registration.

if(SCRIVIX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Fuzz targets link the engine's static library: instrument all our code for
# coverage so libFuzzer can see into it (only the fuzz targets link the runtime).
if(SCRIVIX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "fuzz targets need clang")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Our own code is built with warnings on; the presets (CI and development)
# make them errors. A plain configure leaves them warnings, so other compilers
# and flags than ours (a packager's, a newer or older release) still build.
# Third-party headers come in as SYSTEM.
option(SCRIVIX_WERROR "Treat warnings in our own code as errors" OFF)
function(scrivix_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic
    $<$<BOOL:${SCRIVIX_WERROR}>:-Werror>
    $<$<CXX_COMPILER_ID:Clang>:-Wno-gnu-zero-variadic-macro-arguments>)
endfunction()

# Qt's widget headers, parsed once per library instead of once per source:
# in the Qt programs' libraries they are most of every source's compile
# time. (The Qt test programs have their own; see scrivix_add_test.)
# Their sources also compile a few at a time in unity files (see
# scrivix_unity_groups), which load that header once per file.
option(SCRIVIX_UNITY_QT "Compile the Qt programs' libraries in unity files" ON)
function(scrivix_qt_pch target)
  target_precompile_headers(${target} PRIVATE <QtWidgets>)
  if(SCRIVIX_UNITY_QT)
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    scrivix_unity_sources(${target} ${sources})
  endif()
endfunction()

# A test program's sources compile a few at a time in unity files, which
# share the parse of GoogleTest's and our headers: it halves the compile time
# of the engine's test programs. cmake/unity_groups.py keeps apart any two
# sources where one declares a name the other mentions, so a test's helpers
# never meet another source's; any test source edited re-runs it.
option(SCRIVIX_UNITY_TESTS "Compile each test program's sources in unity files" ON)
find_program(SCRIVIX_PYTHON NAMES python3)

# scrivix_add_test(NAME SOURCES a_test.cpp ... LIBS lib ... [LABELS unit] [ENV VAR=value ...])
# One GoogleTest executable; CTest runs its tests in groups (see
# cmake/ScrivixTestGroups.cmake).
function(scrivix_add_test name)
  if(NOT SCRIVIX_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # A test's own sources are set-up and checks, heavy with GoogleTest's
  # macros: unoptimised they compile in about half the time, while the code
  # they test keeps the build's optimisation in the libraries they link.
  target_compile_options(${name} PRIVATE -O0)
  # GoogleTest's headers, and in the Qt programs' tests (those linking
  # Qt6::Test) Qt's widget and test headers, are parsed once per test program
  # instead of once per source: in a Qt test source they are most of its
  # compile time. A program of one source gains nothing from it. The X
  # session tests (scrivix_testing_x) compile without: one went wrong once
  # with a header set given first.
  list(LENGTH T_SOURCES source_count)
  if(source_count GREATER 1 AND NOT "scrivix_testing_x" IN_LIST T_LIBS)
    target_precompile_headers(${name} PRIVATE <gtest/gtest.h>)
    if("Qt6::Test" IN_LIST T_LIBS)
      target_precompile_headers(${name} PRIVATE <QtWidgets> <QtTest>)
    endif()
    if(SCRIVIX_UNITY_TESTS)
      scrivix_unity_sources(${name} ${T_SOURCES})
    endif()
  endif()
  target_compile_definitions(${name} PRIVATE
    SCRIVIX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    SCRIVIX_BINARY_DIR="${PROJECT_BINARY_DIR}"
    SCRIVIX_DATA_DIR="${SCRIVIX_DATA_DIR}")
  scrivix_warnings(${name})
  # CTest lists the program's tests when it runs and registers them in
  # groups (cmake/ScrivixTestGroups.cmake).
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_tests.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(SCRIVIX_TEST_EXE [==[$<TARGET_FILE:${name}>]==])
set(SCRIVIX_TEST_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(SCRIVIX_TEST_LABELS [==[${T_LABELS}]==])
set(SCRIVIX_TEST_ENV [==[${T_ENV}]==])
set(SCRIVIX_TEST_COSTS [==[${PROJECT_SOURCE_DIR}/tests/test_costs.txt]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/ScrivixTestGroups.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# Target NAME compiles its SOURCES in unity files; their groups are found for
# all such targets at once when the top folder ends (scrivix_unity_groups).
function(scrivix_unity_sources name)
  if(NOT SCRIVIX_PYTHON)
    return()
  endif()
  set(sources)
  foreach(source ${ARGN})
    get_filename_component(source ${source} ABSOLUTE)
    list(APPEND sources ${source})
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${sources})
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  list(JOIN sources "\t" line)
  set_property(GLOBAL APPEND_STRING PROPERTY SCRIVIX_UNITY_PROGRAMS "${name}\t${line}\n")
  get_property(deferred GLOBAL PROPERTY SCRIVIX_UNITY_DEFERRED)
  if(NOT deferred)
    cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL scrivix_unity_groups)
    set_property(GLOBAL PROPERTY SCRIVIX_UNITY_DEFERRED ON)
  endif()
endfunction()

# UNITY_GROUP of each source that shares a unity file (a source in several
# targets keeps the last target's group, which holds only sources found apart
# from it); the others compile one by one.
function(scrivix_unity_groups)
  set(programs ${CMAKE_BINARY_DIR}/unity_programs.txt)
  set(header_list ${CMAKE_BINARY_DIR}/unity_headers.txt)
  get_property(lines GLOBAL PROPERTY SCRIVIX_UNITY_PROGRAMS)
  file(WRITE ${programs} "${lines}")
  set(headers)
  foreach(dir apps bench engine fuzz platform tests thumb tools)
    file(GLOB_RECURSE found ${PROJECT_SOURCE_DIR}/${dir}/*.h)
    list(APPEND headers ${found})
  endforeach()
  list(JOIN headers "\n" headers)
  file(WRITE ${header_list} "${headers}\n")
  execute_process(
    COMMAND ${SCRIVIX_PYTHON} ${PROJECT_SOURCE_DIR}/cmake/unity_groups.py 8 ${header_list}
            ${programs}
    OUTPUT_VARIABLE groups
    RESULT_VARIABLE failed)
  if(failed)
    message(WARNING "unity groups of the test programs not found: their sources compile one by one")
    return()
  endif()
  string(REPLACE "\n" ";" lines "${groups}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^\t]+)\t([^\t]+)\t(.+)$")
      set_source_files_properties(${CMAKE_MATCH_3} TARGET_DIRECTORY ${CMAKE_MATCH_1}
        PROPERTIES UNITY_GROUP ${CMAKE_MATCH_2})
    endif()
  endforeach()
endfunction()

# scrivix_add_fuzzer(NAME SOURCES f.cpp LIBS lib ... [SEEDS dir] [SECONDS n])
# A libFuzzer target; CTest runs it briefly (label "fuzz") from its seed folder.
function(scrivix_add_fuzzer name)
  cmake_parse_arguments(F "" "SEEDS;SECONDS" "SOURCES;LIBS" ${ARGN})
  if(NOT SCRIVIX_FUZZ)
    return()
  endif()
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "fuzz targets need clang")
  endif()
  if(NOT F_SECONDS)
    set(F_SECONDS 10)
  endif()
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  scrivix_warnings(${name})
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  set(args -max_total_time=${F_SECONDS} -timeout=10 -rss_limit_mb=4096 ${corpus})
  if(F_SEEDS)
    list(APPEND args ${F_SEEDS})
  endif()
  file(MAKE_DIRECTORY ${corpus})
  add_test(NAME ${name} COMMAND $<TARGET_FILE:${name}> ${args})
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 300)
endfunction()

# scrivix_engine_folder(NAME): adds the folder's sources to qel_core and makes
# one unit-test executable NAME_test from its *_test.cpp files; files named
# *_peer_test.cpp (checks against third-party programs) form NAME_peer_test,
# labelled "peer".
function(scrivix_engine_folder name)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "_test\\.cpp$")
  target_sources(qel_core PRIVATE ${srcs})
  file(GLOB unit_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  list(FILTER unit_tests EXCLUDE REGEX "_peer_test\\.cpp$")
  file(GLOB peer_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_peer_test.cpp)
  if(unit_tests)
    scrivix_add_test(${name}_test SOURCES ${unit_tests} LIBS qel_core scrivix_testing)
  endif()
  if(peer_tests)
    scrivix_add_test(${name}_peer_test SOURCES ${peer_tests} LIBS qel_core scrivix_testing LABELS peer)
  endif()
endfunction()
