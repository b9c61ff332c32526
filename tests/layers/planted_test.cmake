# cmake -DCHECK=check_layers.cmake -DPLANTED=DIR -P planted_test.cmake: the layer check run on a
# small tree with one violation of each kind planted in it must fail and name each, and only those.
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${PLANTED} -P ${CHECK}
                RESULT_VARIABLE result ERROR_VARIABLE output OUTPUT_VARIABLE output)
if(result EQUAL 0)
  message(FATAL_ERROR "the layer check passed a tree with planted violations")
endif()
string(REGEX REPLACE "[ \t\r\n]+" " " output "${output}")
foreach(expected
    "kit/norv/fixed/upward.h: includes <norv/frame/server_entry.h>"
    "components/one/sideways.cpp: includes \"components/other/other.h\""
    "host/reaches_in.cpp: includes <norv/geometry/vec.h>"
    "include/norv/sdk.h: includes <norv/host_link/host_link.h>")
  string(FIND "${output}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the layer check missed: ${expected}\n${output}")
  endif()
endforeach()
string(FIND "${output}" "own.cpp" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "the layer check refused an allowed include:\n${output}")
endif()
