# Run after each build of a test binary (kelvora_discover_tests): asks the binary for its
# tests and their tiers (support/test_main.cc) and writes them as ctest tests to the file
# the test folder includes; a test that calls GTEST_SKIP counts as skipped, not passed.
# -D SETTINGS=<file written at configure time>.
cmake_minimum_required(VERSION 3.25)
include(${SETTINGS})
set(skipped [==[\[  SKIPPED \]]==])  # GoogleTest's line for a skipped test
execute_process(COMMAND ${binary} --kelvora_list_tests
  WORKING_DIRECTORY ${working_directory}
  OUTPUT_VARIABLE listed ERROR_VARIABLE errors RESULT_VARIABLE result
  TIMEOUT 120)
if(NOT result EQUAL 0)
  file(REMOVE ${tests_file})
  message(FATAL_ERROR "${binary} did not list its tests (${result}):\n${errors}")
endif()
string(REPLACE "\n" ";" lines "${listed}")
set(script "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^([a-z0-9]+) (.+)$")
    continue()
  endif()
  set(tier ${CMAKE_MATCH_1})
  set(test ${CMAKE_MATCH_2})
  set(name "${prefix}.${test}")
  string(JOIN ";" test_labels ${tier} ${labels})
  set(disabled "")
  if(test MATCHES "(^|[./])DISABLED_")
    set(disabled " DISABLED TRUE")
  endif()
  # A headless test runs without the run's X server: one that opens a window fails
  # instead of passing in the fast tier.
  set(headless "")
  if(tier STREQUAL "headless")
    set(headless " ENVIRONMENT_MODIFICATION [==[DISPLAY=unset:]==]")
  endif()
  string(APPEND script "add_test([==[${name}]==] [==[${binary}]==] [==[--gtest_filter=${test}]==])
set_tests_properties([==[${name}]==] PROPERTIES LABELS [==[${test_labels}]==] WORKING_DIRECTORY [==[${working_directory}]==]
  SKIP_REGULAR_EXPRESSION [==[${skipped}]==] ${properties}${disabled}${headless})
")
endforeach()
file(WRITE ${tests_file} "${script}")
