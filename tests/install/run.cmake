# cmake -DBUILD_DIR= -DWORK_DIR= -DSOURCE_DIR= -DGENERATOR= -DCXX= -DCXX_FLAGS= -DLINK_FLAGS=
#       -DBUILD_TYPE= -DCC= -DC_FLAGS= -DPKG_CONFIG= -DSERVERS= -P run.cmake
#
# Installs the build in BUILD_DIR into WORK_DIR/prefix, configures and builds the host project in
# SOURCE_DIR against that prefix alone, and runs it; the same project requiring an unknown
# component is refused with the names of the real ones (SERVERS, the build's list). Then builds
# the installed example hosts (share/norv/examples) twice, from the installation alone: with the
# compile and link flags pkg-config gives, without CMake, and as the CMake project installed
# beside them (find_package); each build of each example runs on the installed servers and must
# print its installed expected output. Then moves the installation (when it holds norvhost) to
# WORK_DIR/moved and checks that the moved tool finds the moved servers, and none from the build
# it came from.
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

# The example hosts built without CMake: pkg-config gives the include folder, what to link, the
# servers' folder and the examples' folder.
if(NOT PKG_CONFIG)
  message(FATAL_ERROR "pkg-config was not found when the build was configured "
    "(scripts/deps.sh installs it)")
endif()
file(GLOB pc_dirs ${prefix}/lib*/pkgconfig)
set(ENV{PKG_CONFIG_LIBDIR} "${pc_dirs}")
set(ENV{PKG_CONFIG_PATH} "")
foreach(query cflags libs variable=serverdir variable=servers variable=serversuffix
        variable=examplesdir)
  execute_process(COMMAND ${PKG_CONFIG} --${query} norv RESULT_VARIABLE failed
    OUTPUT_VARIABLE answer ERROR_VARIABLE answer OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed)
    message(FATAL_ERROR "pkg-config --${query} norv failed (${failed}):\n${answer}")
  endif()
  string(REGEX REPLACE "^variable=" "" query ${query})
  set(pc_${query} "${answer}")
endforeach()
# The examples drive the three classes they are written for, whatever else is installed.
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

# expect_example(PROGRAM EXAMPLE HOW): runs PROGRAM on the installed servers; its output must be
# the installed expected output of EXAMPLE.
function(expect_example program example how)
  execute_process(COMMAND ${program} ${server_paths} RESULT_VARIABLE failed
    OUTPUT_VARIABLE out ERROR_VARIABLE err)
  file(READ ${pc_examplesdir}/${example}/expected_output.txt expected)
  if(failed OR NOT out STREQUAL expected)
    message(FATAL_ERROR "${example} built ${how} answered otherwise (${failed}):\n${out}${err}")
  endif()
  message(STATUS "${example} built ${how} runs on the installed servers: done")
endfunction()

separate_arguments(c_command UNIX_COMMAND
  "${CC} ${C_FLAGS} -std=c99 -Wall -Wextra -pedantic -Werror ${pc_cflags} ${LINK_FLAGS}")
separate_arguments(cxx_command UNIX_COMMAND
  "${CXX} ${CXX_FLAGS} -std=c++17 -Wall -Wextra -pedantic -Werror ${pc_cflags} ${LINK_FLAGS}")
separate_arguments(pc_libs UNIX_COMMAND "${pc_libs}")
run("compile the C example with pkg-config's flags" ${c_command}
  ${pc_examplesdir}/c_host/main.c -o ${WORK_DIR}/c_host ${pc_libs})
expect_example(${WORK_DIR}/c_host c_host "with pkg-config")
run("compile the C++ example with pkg-config's flags" ${cxx_command}
  ${pc_examplesdir}/cpp_host/main.cpp -o ${WORK_DIR}/cpp_host ${pc_libs})
expect_example(${WORK_DIR}/cpp_host cpp_host "with pkg-config")

# The same examples through the CMake project installed beside them.
run("configure the installed examples" ${CMAKE_COMMAND} -S ${pc_examplesdir}
  -B ${WORK_DIR}/examples -G ${GENERATOR} -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
  -DCMAKE_C_COMPILER=${CC} "-DCMAKE_C_FLAGS=${C_FLAGS}" -DCMAKE_CXX_COMPILER=${CXX}
  "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}"
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
  -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
run("build the installed examples" ${CMAKE_COMMAND} --build ${WORK_DIR}/examples)
foreach(example c_host cpp_host)
  expect_example(${WORK_DIR}/examples/${example} ${example} "with find_package")
endforeach()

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
