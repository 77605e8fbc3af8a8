# Runs ctest on a test folder holding one program that crashes; succeeds only when ctest reports
# it as failed. Called with -DCTEST=<ctest> -DDIR=<folder>.
execute_process(COMMAND ${CTEST} --test-dir ${DIR} --output-on-failure
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
message("${output}")
if(result EQUAL 0 OR NOT output MATCHES "crash_on_purpose \\((Failed|Exception)\\)")
  message(FATAL_ERROR "a test program that crashed was not reported as failed")
endif()
