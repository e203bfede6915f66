# Run by CTest before the tests (see vornak_test_suite): lists the cases of
# one GoogleTest program and writes one test per test suite, named
# "program.Suite", which runs the suite's cases in one process. A failing suite's output names the failing
# cases ("[  FAILED  ] Suite.Case"); `--gtest_filter` on the program runs
# one case alone.
#
# Expects TEST_EXECUTABLE, TEST_WORKING_DIR, TEST_ENVIRONMENT (a list) and
# CTEST_FILE.
function(vornak_write_test_suites)
  execute_process(
    COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
    WORKING_DIRECTORY "${TEST_WORKING_DIR}"
    TIMEOUT 60
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE listing_errors
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    string(REPLACE "\n" "\n    " listing "${listing}${listing_errors}")
    message(FATAL_ERROR "Listing the cases of ${TEST_EXECUTABLE} failed (${result}):\n    ${listing}")
  endif()
  set(content "")
  # Named after the program too: two programs may have suites of one name.
  get_filename_component(program "${TEST_EXECUTABLE}" NAME)
  # Suite lines start in the first column ("Suite." or "Prefix/Suite/0.",
  # perhaps followed by "  # TypeParam = ..."); case lines are indented.
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
      set(suite "${CMAKE_MATCH_1}")
      set(test "${program}.${suite}")
      string(APPEND content
        "add_test([==[${test}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==] --gtest_also_run_disabled_tests)\n"
        "set_tests_properties([==[${test}]==] PROPERTIES WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==]"
        " ENVIRONMENT [==[${TEST_ENVIRONMENT}]==])\n")
    endif()
  endforeach()
  file(WRITE "${CTEST_FILE}" "${content}")
endfunction()

vornak_write_test_suites()
