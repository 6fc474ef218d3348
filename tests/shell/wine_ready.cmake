# Included by ctest before the listings of a Windows build's unit tests
# (tests/unit puts it first in its TEST_INCLUDE_FILES, with
# wine_ready_command set to prepare_wine.sh under the runner's variables):
# the Wine folder is made and its server started before any Windows program
# of the run, each time ctest reads the tests (a moment once it is made).
# Its output is kept off ctest's own, which may be a JSON listing.
execute_process(COMMAND ${wine_ready_command} RESULT_VARIABLE wine_ready_status
  OUTPUT_VARIABLE wine_ready_output ERROR_VARIABLE wine_ready_output)
# 77: Wine is missing outside CI, which every test that needs it says.
if(NOT wine_ready_status EQUAL 0 AND NOT wine_ready_status EQUAL 77)
  message(FATAL_ERROR "the Windows tests' Wine folder cannot be made"
    " (status ${wine_ready_status}):\n${wine_ready_output}")
endif()
