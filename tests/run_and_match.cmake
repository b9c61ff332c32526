# cmake -DCOMMAND=program|arg|... -DEXPECT_EXIT=zero|nonzero|N [-DMATCH=regex|regex...]
#       [-DEXPECTED=file] [-DWORK_DIR=folder] -P run_and_match.cmake
# Runs COMMAND (its words separated by |, the emulator's words first in cross builds) and fails
# unless its exit code is as expected (0, any but 0, or exactly N), its output (standard output and error together) matches
# every regular expression in MATCH and, with EXPECTED, its standard output is that file's text
# (carriage returns ignored: Windows programs write them). The output goes through a file, not a
# pipe: Wine's background services can keep a pipe open after the program has ended.
string(REPLACE "|" ";" command "${COMMAND}")
string(REPLACE "|" ";" patterns "${MATCH}")
if(NOT WORK_DIR)
  set(WORK_DIR ${CMAKE_CURRENT_BINARY_DIR})
endif()
string(RANDOM LENGTH 8 tag)
set(output_file ${WORK_DIR}/run_and_match_${tag}.txt)
execute_process(COMMAND ${command} WORKING_DIRECTORY ${WORK_DIR}
  RESULT_VARIABLE exit_code OUTPUT_FILE ${output_file} ERROR_FILE ${output_file}.err)
file(READ ${output_file} output)
file(READ ${output_file}.err errors)
file(REMOVE ${output_file} ${output_file}.err)
string(REPLACE "\r" "" standard_output "${output}")
string(APPEND output "${errors}")
message("${output}")
if(EXPECT_EXIT STREQUAL "zero" AND NOT exit_code STREQUAL "0")
  message(FATAL_ERROR "exit code ${exit_code}, expected 0")
elseif(EXPECT_EXIT STREQUAL "nonzero" AND exit_code STREQUAL "0")
  message(FATAL_ERROR "exit code 0, expected a failure")
elseif(EXPECT_EXIT MATCHES "^[0-9]+$" AND NOT exit_code STREQUAL EXPECT_EXIT)
  message(FATAL_ERROR "exit code ${exit_code}, expected ${EXPECT_EXIT}")
endif()
foreach(pattern IN LISTS patterns)
  if(NOT output MATCHES "${pattern}")
    message(FATAL_ERROR "no line matches: ${pattern}")
  endif()
endforeach()
if(EXPECTED)
  file(READ ${EXPECTED} expected)
  if(NOT standard_output STREQUAL expected)
    message(FATAL_ERROR "the output differs from ${EXPECTED}:\n${expected}")
  endif()
endif()
