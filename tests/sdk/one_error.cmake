# cmake -DCOMMAND=compiler|arg|... -DPATTERN=regex -P one_error.cmake
# Runs a compile that must fail with exactly one error line, matching PATTERN: a host of the wrong
# language is told the switch it needs once, not buried under what follows.
string(REPLACE "|" ";" command "${COMMAND}")
execute_process(COMMAND ${command} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
string(REGEX MATCHALL "[^\n]*error:[^\n]*" errors "${out}")
list(LENGTH errors count)
if(NOT failed OR NOT count EQUAL 1 OR NOT errors MATCHES "${PATTERN}")
  message(FATAL_ERROR "expected one error matching \"${PATTERN}\", got ${count} "
    "(exit ${failed}):\n${out}")
endif()
