# Read by ctest when it starts (see VELAN_TESTS_BY_SUITE in tests/CMakeLists.txt): lists the test
# program's tests and adds ctest tests that each run whole suites of them, one after another, with
# --gtest_filter. Small suites share a run until it holds CASES tests or more; suites whose names
# match PER_CASE are added one test per case instead.
#
# Inputs: PROGRAM, TIMEOUT, ENVIRONMENT (a list), CASES, PER_CASE (a regular expression).

execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
  OUTPUT_VARIABLE listed ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 120)
get_filename_component(program "${PROGRAM}" NAME)
if(NOT status EQUAL 0)
  # A program that cannot list its tests is a failing test, not a silent gap in the run.
  add_test("${program}_LIST_FAILED" "${PROGRAM}" --gtest_list_tests)
  return()
endif()

function(velan_add_run name filter)
  add_test("${name}" "${PROGRAM}" "--gtest_filter=${filter}")
  set_tests_properties("${name}" PROPERTIES TIMEOUT "${TIMEOUT}" ENVIRONMENT "${ENVIRONMENT}")
endfunction()

# A parameter's value printed after '#' may hold list separators; only the names matter here.
string(REPLACE ";" "," listed "${listed}")
string(REPLACE "\n" ";" lines "${listed}")
list(APPEND lines "<end>")
set(suite "")
set(run_suites "")
set(run_cases 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^  ([^ ]+)")
    # Any later MATCHES overwrites CMAKE_MATCH_1, so the case is kept before the suite is matched.
    set(case "${CMAKE_MATCH_1}")
    if(suite MATCHES "${PER_CASE}")
      velan_add_run("${suite}.${case}" "${suite}.${case}")
    else()
      math(EXPR run_cases "${run_cases} + 1")
    endif()
    continue()
  endif()
  # A suite has ended: its run is added once it holds enough tests, or at the end.
  if(run_suites AND (run_cases GREATER_EQUAL CASES OR line STREQUAL "<end>"))
    list(GET run_suites 0 first)
    list(LENGTH run_suites count)
    set(name "${first}")
    if(count GREATER 1)
      list(GET run_suites -1 last)
      set(name "${first}…${last}")
    endif()
    list(TRANSFORM run_suites APPEND ".*")
    string(JOIN ":" filter ${run_suites})
    velan_add_run("${name}" "${filter}")
    set(run_suites "")
    set(run_cases 0)
  endif()
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    if(NOT suite MATCHES "${PER_CASE}")
      list(APPEND run_suites "${suite}")
    endif()
  endif()
endforeach()
