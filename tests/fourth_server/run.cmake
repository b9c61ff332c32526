# cmake -DSOURCE_DIR= -DWORK_DIR= -DSERVER_DIR= -DGENERATOR= -DCXX= -DC= -DTOOL= -P run.cmake
#
# A fourth server in the tree is its folder and its line in the server list: the tree in SOURCE_DIR
# is configured into WORK_DIR with the server folder SERVER_DIR (a server written for an installed
# kit, unchanged) added to the list, which everything of the build reads: the configure must pass,
# the table of server files must name it, and the fuzz targets must say they have no traits for
# it rather than stop. The server is built there and checked by the tool TOOL (norvhost of this
# build), which knows nothing of its class beyond the description its build wrote beside it.
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(failed)
    message(FATAL_ERROR "${what} failed (${failed}):\n${out}")
  endif()
  set(output "${out}" PARENT_SCOPE)
  message(STATUS "${what}: done")
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
run("configure the tree with a fourth server" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}
  -G ${GENERATOR} -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_C_COMPILER=${C}
  -DNORV_BUILD_BENCH=OFF -DNORV_EXTRA_SERVERS=ramp=${SERVER_DIR})
if(NOT output MATCHES "fuzz: no conversation target for server ramp")
  message(FATAL_ERROR "the fuzz targets did not name the server without traits:\n${output}")
endif()
file(READ ${WORK_DIR}/generated/server_files.h table)
if(NOT table MATCHES "\\{\"skyfill\", [^\n]*\n[^\n]*\"hinge\"[^\n]*\n[^\n]*\"kettle\"[^\n]*\n[^\n]*\"ramp\", ")
  message(FATAL_ERROR "the table of server files does not list the four servers:\n${table}")
endif()
run("build the fourth server" ${CMAKE_COMMAND} --build ${WORK_DIR} --target ramp)
file(GLOB library ${WORK_DIR}/components/ramp/ramp.so ${WORK_DIR}/components/ramp/ramp.dll)
run("norvhost check on the fourth server" ${TOOL} check ${library})
if(output MATCHES "skipped")
  message(FATAL_ERROR "norvhost check skipped checks of the fourth server, whose description its "
    "build wrote beside it:\n${output}")
endif()
