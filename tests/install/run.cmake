# cmake -DBUILD_DIR= -DWORK_DIR= -DSOURCE_DIR= -DGENERATOR= -DCXX= -DCXX_FLAGS= -DLINK_FLAGS=
#       -DBUILD_TYPE= -P run.cmake
#
# Installs the build in BUILD_DIR into WORK_DIR/prefix, configures and builds the host project in
# SOURCE_DIR against that prefix alone, and runs it. Then moves the installation (when it holds
# norvhost) to WORK_DIR/moved and checks that the moved tool finds the moved servers, and none
# from the build it came from.
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(failed)
    message(FATAL_ERROR "${what} failed (${failed}):\n${out}")
  endif()
  message(STATUS "${what}: done")
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
run("configure the host project" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build
  -G ${GENERATOR} -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DCMAKE_CXX_COMPILER=${CXX}
  "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}"
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
  -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
run("build the host project" ${CMAKE_COMMAND} --build ${WORK_DIR}/build)

execute_process(COMMAND ${WORK_DIR}/build/install_host RESULT_VARIABLE failed
  OUTPUT_VARIABLE out ERROR_VARIABLE out)
message("${out}")
if(failed)
  message(FATAL_ERROR "the host project failed (${failed})")
endif()

# The installed tool is relocatable: moved elsewhere, with the first installation gone, it draws
# with the servers installed beside it; with one of them removed it finds that one nowhere, although
# the build folder still holds it. It carries no path of the build's servers either.
set(tool_name norvhost${CMAKE_EXECUTABLE_SUFFIX})
if(NOT EXISTS ${prefix}/bin/${tool_name})
  return()
endif()
set(moved ${WORK_DIR}/moved)
file(COPY ${prefix}/ DESTINATION ${moved})
file(REMOVE_RECURSE ${prefix})
set(tool ${moved}/bin/${tool_name})
string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" build_pattern "${BUILD_DIR}/components")
file(STRINGS ${tool} built_paths REGEX "${build_pattern}")
if(built_paths)
  message(FATAL_ERROR "the installed norvhost names the build's servers: ${built_paths}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=NORV_SERVER_PATH
    ${tool} render --size 32x18 --tess 2 -o ${WORK_DIR}/scene.png
  RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(failed OR NOT out STREQUAL "wrote ${WORK_DIR}/scene.png (32x18, 256 triangles)\n")
  message(FATAL_ERROR "the moved norvhost did not draw with the moved servers (${failed}):\n"
    "${out}${err}")
endif()
message(STATUS "the moved norvhost draws with the moved servers: done")
file(GLOB kettle ${moved}/lib*/norv/kettle*)
file(REMOVE ${kettle})
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=NORV_SERVER_PATH
    ${tool} render --size 32x18 --tess 2 -o ${WORK_DIR}/scene.png
  RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT failed OR NOT err MATCHES "^norvhost: cannot find kettle")
  message(FATAL_ERROR "the moved norvhost found a kettle server outside its installation "
    "(${failed}):\n${out}${err}")
endif()
message(STATUS "the moved norvhost finds no server of the build: done")
