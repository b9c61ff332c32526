# Runs PROGRAM with ARGUMENTS (through EMULATOR, when given) and compares its standard output,
# line by line, with the file EXPECTED. Carriage returns are ignored (Windows programs write them).
execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${ARGUMENTS}
  OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result)
string(REPLACE "\r" "" output "${output}")
file(READ ${EXPECTED} expected)
if(NOT result EQUAL 0 OR NOT output STREQUAL expected)
  message(FATAL_ERROR "exit status ${result}\n--- output ---\n${output}${errors}"
                      "--- expected ---\n${expected}")
endif()
message(STATUS "${output}")
