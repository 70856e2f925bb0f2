# Run by CTest before the tests (from each test program's include file):
# lists the program's tests and registers them in groups.
#
# Starting a sanitizer-built test program costs a tenth to four tenths of a
# second (its runtime, leak check, a Qt application's start), more than most
# of our tests take to run, so one process per test spent minutes of every
# run on starts alone. A plain suite's tests therefore run together, in
# processes of up to kGroupSize tests ("Suite.*" or "Suite.*[k/n]"), while
# every test of a parameterized suite (the sweeps cut into shards, the pages
# and formats of a table) stays a CTest test of its own so that they run side
# by side. A group fails when any of its tests fails; its output names which.
#
# Input variables (set by the include file):
#   SCRIVIX_TEST_EXE     the test program
#   SCRIVIX_TEST_DIR     its working folder
#   SCRIVIX_TEST_LABELS  CTest labels
#   SCRIVIX_TEST_ENV     environment (list of VAR=value)
#   SCRIVIX_TEST_COSTS   file of "name seconds" lines: the known slow
#                        entries, which CTest starts first on a fresh build

set(kGroupSize 8)

if(NOT EXISTS "${SCRIVIX_TEST_EXE}")
  add_test("${SCRIVIX_TEST_EXE}_NOT_BUILT" "${SCRIVIX_TEST_EXE}")
  return()
endif()

execute_process(COMMAND "${SCRIVIX_TEST_EXE}" --gtest_list_tests
  WORKING_DIRECTORY "${SCRIVIX_TEST_DIR}"
  TIMEOUT 60
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE listing_errors
  RESULT_VARIABLE listed)
if(NOT listed EQUAL 0)
  add_test("${SCRIVIX_TEST_EXE}_NOT_LISTED" "${SCRIVIX_TEST_EXE}" --gtest_list_tests)
  return()
endif()

set(costs "")
if(SCRIVIX_TEST_COSTS AND EXISTS "${SCRIVIX_TEST_COSTS}")
  file(STRINGS "${SCRIVIX_TEST_COSTS}" costs REGEX "^[^#].* [0-9.]+$")
endif()

function(scrivix_register name filter)
  add_test("${name}" "${SCRIVIX_TEST_EXE}" "--gtest_filter=${filter}")
  set_tests_properties("${name}" PROPERTIES
    WORKING_DIRECTORY "${SCRIVIX_TEST_DIR}"
    LABELS "${SCRIVIX_TEST_LABELS}")
  if(SCRIVIX_TEST_ENV)
    set_tests_properties("${name}" PROPERTIES ENVIRONMENT "${SCRIVIX_TEST_ENV}")
  endif()
  foreach(line IN LISTS costs)
    string(REGEX MATCH "^(.*) ([0-9.]+)$" m "${line}")
    if(CMAKE_MATCH_1 STREQUAL name)
      set_tests_properties("${name}" PROPERTIES COST ${CMAKE_MATCH_2})
    endif()
  endforeach()
endfunction()

function(scrivix_register_suite suite tests)
  list(LENGTH tests count)
  if(count EQUAL 0)
    return()
  endif()
  if(suite MATCHES "/")
    foreach(t IN LISTS tests)
      scrivix_register("${suite}.${t}" "${suite}.${t}")
    endforeach()
    return()
  endif()
  math(EXPR groups "(${count} + ${kGroupSize} - 1) / ${kGroupSize}")
  if(groups EQUAL 1)
    scrivix_register("${suite}.*" "${suite}.*")
    return()
  endif()
  # Spread the suite over equal groups, each test in one of them.
  math(EXPR last "${groups} - 1")
  foreach(g RANGE ${last})
    set(filter "")
    set(i 0)
    foreach(t IN LISTS tests)
      math(EXPR k "${i} % ${groups}")
      if(k EQUAL g)
        list(APPEND filter "${suite}.${t}")
      endif()
      math(EXPR i "${i} + 1")
    endforeach()
    list(JOIN filter ":" filter)
    math(EXPR n "${g} + 1")
    scrivix_register("${suite}.*[${n}/${groups}]" "${filter}")
  endforeach()
endfunction()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
set(tests "")
foreach(line IN LISTS lines)
  # A value or type parameter is shown after "  # ".
  string(REGEX REPLACE " +#.*$" "" line "${line}")
  if(line MATCHES "^  +([^ ].*)$")
    list(APPEND tests "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^([^ ].*)\\.$")
    scrivix_register_suite("${suite}" "${tests}")
    set(suite "${CMAKE_MATCH_1}")
    set(tests "")
  endif()
endforeach()
scrivix_register_suite("${suite}" "${tests}")
