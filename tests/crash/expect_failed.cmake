# Runs ctest on a test folder holding one program that fails on purpose (crashes, or ends before
# its tests have all run); succeeds only when ctest reports it as failed.
# Called with -DCTEST=<ctest> -DDIR=<folder> -DPROGRAM=<the program's test name>.
execute_process(COMMAND ${CTEST} --test-dir ${DIR} --output-on-failure
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
message("${output}")
if(result EQUAL 0 OR NOT output MATCHES "${PROGRAM} \\((Failed|Exception)\\)")
  message(FATAL_ERROR "${PROGRAM}, which fails on purpose, was not reported as failed")
endif()
