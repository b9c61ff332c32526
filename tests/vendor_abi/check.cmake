# cmake -DCLANG=clang -DC_FLAGS=f|f|... -DCXX_FLAGS=f|f|... -DINCLUDE_DIR=include/norv
#       -DLAYOUT_SOURCE=file -DPROBE_SOURCE=file -DWORK_DIR=folder -P check.cmake
# The SDK under the platform vendor's compiler ABI (clang's vendor-compatible mode):
#  1. every public header compiles, without a warning, as C99 and C11 (alone, and after and before
#     the platform's <windows.h> and <objbase.h>) and as C++17 and C++20;
#  2. the layout checks of tests/layout compile, so the records' sizes and offsets are the SDK's;
#  3. the compiler's own table of each C++ interface puts every operation at the index the C
#     table gives it, and has as many entries as the C table: the compiler prints the indices
#     it assigns, and a translation unit generated from them asserts each one against the C view.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" c_flags "${C_FLAGS}")
string(REPLACE "|" ";" cxx_flags "${CXX_FLAGS}")
file(MAKE_DIRECTORY ${WORK_DIR})
file(GLOB headers ${INCLUDE_DIR}/*.h)

# compile(NAME FLAGS...): compiles WORK_DIR/NAME with the flags given; fails on any output.
function(compile name)
  execute_process(COMMAND ${CLANG} ${ARGN} ${WORK_DIR}/${name}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0 OR NOT output STREQUAL "")
    message(FATAL_ERROR "${name} (${ARGN}):\n${output}")
  endif()
endfunction()

set(sdk_includes)
foreach(header IN LISTS headers)
  get_filename_component(file ${header} NAME)
  string(APPEND sdk_includes "#include <norv/${file}>\n")
endforeach()
set(platform "#include <windows.h>\n#include <objbase.h>\n")

# 1. The headers.
file(WRITE ${WORK_DIR}/alone.c "${sdk_includes}")
file(WRITE ${WORK_DIR}/platform_first.c "${platform}${sdk_includes}")
file(WRITE ${WORK_DIR}/platform_after.c "${sdk_includes}${platform}")
file(WRITE ${WORK_DIR}/alone.cpp "${sdk_includes}")
foreach(standard c99 c11)
  foreach(order alone platform_first platform_after)
    compile(${order}.c ${c_flags} -std=${standard} -fsyntax-only)
  endforeach()
endforeach()
# 2. The layouts, beside the C++ headers.
file(COPY ${LAYOUT_SOURCE} DESTINATION ${WORK_DIR})
get_filename_component(layout ${LAYOUT_SOURCE} NAME)
foreach(standard c++17 c++20)
  compile(alone.cpp ${cxx_flags} -std=${standard} -fsyntax-only)
  compile(${layout} ${cxx_flags} -std=${standard} -fsyntax-only)
endforeach()

# 3. The tables. Lines of the compiler's listing, for each interface that declares operations:
#   VFTable indices for 'norv::IJointLink' (5 entries).
#     10 | std::int16_t norv::IJointLink::GetDegreeCount()
file(COPY ${PROBE_SOURCE} DESTINATION ${WORK_DIR})
get_filename_component(probe ${PROBE_SOURCE} NAME)
execute_process(COMMAND ${CLANG} ${cxx_flags} -std=c++17 -Xclang -fdump-vtable-layouts -S
                        -o ${WORK_DIR}/probe.s ${WORK_DIR}/${probe}
                RESULT_VARIABLE result OUTPUT_VARIABLE listing ERROR_VARIABLE errors)
if(NOT result EQUAL 0 OR NOT errors STREQUAL "")
  message(FATAL_ERROR "${probe}:\n${errors}")
endif()
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(interface)
set(asserts)
set(interfaces)
set(slots 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^VFTable indices for 'norv::([A-Za-z0-9_]+)'")
    set(interface ${CMAKE_MATCH_1})
    list(APPEND interfaces ${interface})
    set(last_${interface} 0)
  elseif(interface AND line MATCHES "^ *([0-9]+) \\| .*norv::([A-Za-z0-9_]+)::([A-Za-z0-9_]+)\\(")
    if(NOT CMAKE_MATCH_2 STREQUAL interface)
      message(FATAL_ERROR "an operation of ${CMAKE_MATCH_2} listed under ${interface}: ${line}")
    endif()
    string(APPEND asserts "NORV_CHECK_SLOT(norv_${interface}Table, ${CMAKE_MATCH_3}, "
                          "${CMAKE_MATCH_1});\n")
    set(last_${interface} ${CMAKE_MATCH_1})
    math(EXPR slots "${slots} + 1")
  else()
    set(interface)
  endif()
endforeach()

# Every interface that has a C table must have been laid out.
set(tables)
foreach(header IN LISTS headers)
  file(STRINGS ${header} declarations REGEX "typedef struct norv_I[A-Za-z0-9_]+Table")
  foreach(declaration IN LISTS declarations)
    string(REGEX REPLACE ".*norv_(I[A-Za-z0-9_]+)Table.*" "\\1" table "${declaration}")
    list(APPEND tables ${table})
  endforeach()
endforeach()
list(LENGTH tables table_count)
foreach(table IN LISTS tables)
  if(NOT table IN_LIST interfaces)
    message(FATAL_ERROR "no table layout of ${table}: call one of its operations in ${probe}")
  endif()
  math(EXPR size "${last_${table}} + 1")
  string(APPEND asserts "static_assert(sizeof(norv_${table}Table) == ${size} * NORV_SLOT_SIZE, "
                        "\"${table}: ${size} slots\");\n")
endforeach()
file(WRITE ${WORK_DIR}/slots.cpp "${sdk_includes}\n${asserts}")
compile(slots.cpp ${cxx_flags} -std=c++17 -fsyntax-only)
message("${table_count} interfaces, ${slots} operations: every index the compiler gave is the "
        "operation's slot in the C table")
