# kiv_discover_test_suites(TARGET [ENVIRONMENT ...])
# One CTest test per GoogleTest suite of TARGET, named after the suite and
# running the suite's tests in one process (--gtest_filter=Suite.*). The
# sanitized test programs take a second or more to start, so a process per
# test would cost more than most tests. The suites are listed once the
# program is built; a program that did not build gives one failing test.
#
# A suite whose name ends in "OnX" checks what only a real X server shows
# (stacking, the screen's pixels, layout with the installed fonts): it runs
# on the X platform under a virtual X server of its own (xvfb-run -a, which
# scripts/deps installs). Without xvfb-run such a suite fails, saying so.
set(KIV_TEST_SUITES_SCAN ${CMAKE_CURRENT_LIST_DIR}/KivTestSuitesScan.cmake)
find_program(KIV_XVFB_RUN xvfb-run)
if(NOT KIV_XVFB_RUN)
  message(WARNING "xvfb-run was not found: the test suites that run on X (\"...OnX\") fail; "
                  "scripts/deps installs it")
endif()

function(kiv_discover_test_suites target)
  cmake_parse_arguments(ARG "" "" "ENVIRONMENT" ${ARGN})
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites")
  # A list cannot pass through a custom command's argument: joined with "|".
  list(JOIN ARG_ENVIRONMENT "|" environment)
  add_custom_command(
    TARGET ${target} POST_BUILD
    BYPRODUCTS "${base}.cmake"
    COMMAND "${CMAKE_COMMAND}"
            -D "TEST_TARGET=${target}"
            -D "TEST_EXECUTABLE=$<TARGET_FILE:${target}>"
            -D "TEST_WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}"
            -D "TEST_ENVIRONMENT=${environment}"
            -D "CTEST_FILE=${base}.cmake"
            -D "X_RUNNER=${KIV_XVFB_RUN}"
            -P "${KIV_TEST_SUITES_SCAN}"
    VERBATIM)
  file(WRITE "${base}_include.cmake"
    "if(EXISTS \"${base}.cmake\")\n"
    "  include(\"${base}.cmake\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()
