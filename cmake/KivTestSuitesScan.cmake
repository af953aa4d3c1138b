# Lists the GoogleTest suites of TEST_EXECUTABLE and writes CTEST_FILE: one
# add_test per suite that has a test which is not disabled. Run after each
# build of the program (kiv_discover_test_suites).
string(REPLACE "|" ";" TEST_ENVIRONMENT "${TEST_ENVIRONMENT}")
set(listing_env ${TEST_ENVIRONMENT})
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env ${listing_env} "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${TEST_WORKING_DIR}"
  TIMEOUT 120
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${result}):\n${listing}\n${errors}")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( +#.*)?$")
    set(suite "${CMAKE_MATCH_1}")
  elseif(suite AND line MATCHES "^  ([A-Za-z0-9_/]+)")
    # A suite runs when one of its tests is not disabled.
    if(NOT suite MATCHES "(^|/)DISABLED_" AND NOT CMAKE_MATCH_1 MATCHES "^DISABLED_")
      list(APPEND suites "${suite}")
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES suites)

set(script "")
foreach(suite IN LISTS suites)
  if(NOT suite MATCHES "OnX$")
    set(command "[=[${TEST_EXECUTABLE}]=] [=[--gtest_filter=${suite}.*]=]")
  elseif(X_RUNNER)
    # A virtual X server per suite; the X platform over the offscreen one the
    # environment names. The X platform keeps its D-Bus connection until exit,
    # which the leak check would report.
    set(command "[=[${X_RUNNER}]=] -a [=[${CMAKE_COMMAND}]=] -E env QT_QPA_PLATFORM=xcb"
                " ASAN_OPTIONS=detect_leaks=0"
                " [=[${TEST_EXECUTABLE}]=] [=[--gtest_filter=${suite}.*]=]")
    string(JOIN "" command ${command})
  else()
    # The configure step warned: no X server to run the suite on.
    set(command "[=[${CMAKE_COMMAND}]=] -E false")
  endif()
  string(APPEND script
    "add_test([=[${suite}]=] ${command})\n"
    "set_tests_properties([=[${suite}]=] PROPERTIES WORKING_DIRECTORY [=[${TEST_WORKING_DIR}]=]"
    " LABELS [=[${TEST_TARGET}]=] TIMEOUT 1200")
  if(TEST_ENVIRONMENT)
    string(APPEND script " ENVIRONMENT [=[${TEST_ENVIRONMENT}]=]")
  endif()
  string(APPEND script ")\n")
endforeach()
file(WRITE "${CTEST_FILE}" "${script}")
