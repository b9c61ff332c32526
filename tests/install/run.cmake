# cmake -DBUILD_DIR= -DWORK_DIR= -DSOURCE_DIR= -DGENERATOR= -DCXX= -DCXX_FLAGS= -DLINK_FLAGS=
#       -DBUILD_TYPE= -DCC= -DC_FLAGS= -DDL_LIBS= -DPKG_CONFIG= -DC_EXAMPLE_DIR= -DSERVERS= -P run.cmake
#
# Installs the build in BUILD_DIR into WORK_DIR/prefix, configures and builds the host project in
# SOURCE_DIR against that prefix alone, and runs it; the same project requiring an unknown
# component is refused with the names of the real ones (SERVERS, the build's list). Then compiles the C example in
# C_EXAMPLE_DIR with the flags pkg-config gives for the installation, without CMake, and runs it
# on the servers in the folder pkg-config names. Then moves the installation (when it holds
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

# find_package with a component that is no server: refused, naming the servers there are.
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/unknown_component
    -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix}
    "-DNORV_REQUIRED_SERVERS=skyfill;teapot"
  RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
string(REGEX REPLACE "[ \n]+" " " flat "${out}")
set(refusal [[norv has no component "teapot": the components are the installed servers]])
string(REPLACE ";" ", " server_list "${SERVERS}")
string(FIND "${flat}" "${refusal} (${server_list})" found)
if(NOT failed OR found EQUAL -1)
  message(FATAL_ERROR "an unknown component was not refused by name (${failed}):\n${out}")
endif()
message(STATUS "an unknown component is refused by name: done")

# A C host built without CMake: pkg-config gives the include folder and the servers' folder.
if(NOT PKG_CONFIG)
  message(FATAL_ERROR "pkg-config was not found when the build was configured "
    "(scripts/deps.sh installs it)")
endif()
file(GLOB pc_dirs ${prefix}/lib*/pkgconfig)
set(ENV{PKG_CONFIG_LIBDIR} "${pc_dirs}")
set(ENV{PKG_CONFIG_PATH} "")
foreach(query cflags variable=serverdir variable=servers variable=serversuffix)
  execute_process(COMMAND ${PKG_CONFIG} --${query} norv RESULT_VARIABLE failed
    OUTPUT_VARIABLE answer ERROR_VARIABLE answer OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed)
    message(FATAL_ERROR "pkg-config --${query} norv failed (${failed}):\n${answer}")
  endif()
  string(REGEX REPLACE "^variable=" "" query ${query})
  set(pc_${query} "${answer}")
endforeach()
separate_arguments(c_command UNIX_COMMAND "${CC} ${C_FLAGS} ${pc_cflags} ${LINK_FLAGS}")
set(libs)
foreach(lib IN LISTS DL_LIBS)
  list(APPEND libs -l${lib})
endforeach()
run("compile the C example with pkg-config's flags" ${c_command} -std=c99 -Wall -Wextra -pedantic
  -Werror ${C_EXAMPLE_DIR}/main.c -o ${WORK_DIR}/c_host ${libs})
# The C example drives the three classes it is written for, whatever else is installed.
separate_arguments(servers UNIX_COMMAND "${pc_servers}")
foreach(server skyfill hinge kettle)
  list(FIND servers ${server} at)
  if(at EQUAL -1)
    message(FATAL_ERROR "pkg-config lists the servers '${pc_servers}', without ${server}")
  endif()
endforeach()
set(server_paths)
foreach(server skyfill hinge kettle)
  list(APPEND server_paths ${pc_serverdir}/${server}${pc_serversuffix})
endforeach()
execute_process(COMMAND ${WORK_DIR}/c_host ${server_paths} RESULT_VARIABLE failed
  OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(READ ${C_EXAMPLE_DIR}/expected_output.txt expected)
if(failed OR NOT out STREQUAL expected)
  message(FATAL_ERROR "the C example built with pkg-config answered otherwise (${failed}):\n"
    "${out}${err}")
endif()
message(STATUS "the C example built with pkg-config runs on the servers it names: done")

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
