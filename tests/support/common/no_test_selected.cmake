# Run by ctest: a test program given a filter that matches none of its tests must fail and say
# which filter it was, so that a wrongly built list of tests cannot pass having run nothing.
# Input: PROGRAM.
set(filter "NoSuchSuite.NoSuchCase")
execute_process(COMMAND "${PROGRAM}" "--gtest_filter=${filter}"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
if(status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} passed with a filter that matches no test:\n${out}${err}")
endif()
string(FIND "${err}" "No test matches the filter '${filter}'" said)
if(said EQUAL -1)
  message(FATAL_ERROR "${PROGRAM} failed (${status}) without naming the filter:\n${out}${err}")
endif()
