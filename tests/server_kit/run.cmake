# cmake -DBUILD_DIR= -DWORK_DIR= -DSOURCE_DIR= -DEXAMPLES_DIR= -DGENERATOR= -DBUILD_TYPE=
#       [-DTOOLCHAIN=file] [-DCXX= -DCXX_FLAGS= -DLINK_FLAGS=] [-DEMULATOR=a|b] [-DDRIVE=Z:]
#       [-DRENDER=ON] [-DPKG_CONFIG=tool] -DEXE_SUFFIX= -DMODULE_SUFFIX= -P run.cmake
#
# The server kit as an outside author meets it: installs the build in BUILD_DIR into
# WORK_DIR/prefix, configures the project in SOURCE_DIR against that prefix alone (with the build's
# toolchain, for a cross build), builds the example servers of EXAMPLES_DIR on the installed kit
# and the host that checks their answers, and runs that host (through EMULATOR, with DRIVE before
# each path it hands to the platform's loader). Then the installed norvhost checks each server by
# its class, and with RENDER draws the installed servers' scene with the example sky in place of
# skyfill. With PKG_CONFIG (native builds) the ramp is built again with norv-server.pc's flags alone
# and checked. Last, a server class missing a hook must not compile, and the kit's message must
# name it.
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(failed)
    message(FATAL_ERROR "${what} failed (${failed}):\n${out}")
  endif()
  message(STATUS "${what}: done")
endfunction()

string(REPLACE "|" ";" emulator "${EMULATOR}")
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
set(build ${WORK_DIR}/build)
run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# norv_DIR names the package folder itself, so that a cross toolchain's find root does not move it.
set(configure ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G ${GENERATOR}
    -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DEXAMPLES_DIR=${EXAMPLES_DIR}
    -Dnorv_DIR=${prefix}/lib/cmake/norv -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
if(TOOLCHAIN)
  list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
else()
  list(APPEND configure -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
       "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}" "-DCMAKE_MODULE_LINKER_FLAGS=${LINK_FLAGS}")
endif()
run("configure the servers' project on the installed kit" ${configure})
run("build the example servers and their host" ${CMAKE_COMMAND} --build ${build})

set(ramp ${build}/ramp/ramp${MODULE_SUFFIX})
set(sky ${build}/flat_sky/flat_sky${MODULE_SUFFIX})
execute_process(COMMAND ${emulator} ${build}/server_answers${EXE_SUFFIX} ${DRIVE}${ramp}
                        ${DRIVE}${sky}
  RESULT_VARIABLE failed OUTPUT_FILE ${WORK_DIR}/answers.txt ERROR_FILE ${WORK_DIR}/answers.txt)
file(READ ${WORK_DIR}/answers.txt out)
if(failed OR NOT out MATCHES "every answer as the toolkit computes it")
  message(FATAL_ERROR "the example servers' answers (${failed}):\n${out}")
endif()
message(STATUS "the example servers answer bit for bit as the toolkit computes: done")

set(tool ${prefix}/bin/norvhost${EXE_SUFFIX})
# Each from the description its build wrote beside it: the class, its interface, its block and
# its own slots, whose checks must all have been played.
foreach(name ramp flat_sky)
  execute_process(COMMAND ${emulator} ${tool} check ${build}/${name}/${name}${MODULE_SUFFIX}
    RESULT_VARIABLE failed OUTPUT_FILE ${WORK_DIR}/check_${name}.txt
    ERROR_FILE ${WORK_DIR}/check_${name}.txt)
  file(READ ${WORK_DIR}/check_${name}.txt out)
  if(NOT failed EQUAL 0 OR out MATCHES "skipped")
    message(FATAL_ERROR "norvhost check ${name} (${failed}):\n${out}")
  endif()
  message(STATUS "the installed norvhost checks ${name}: done")
endforeach()

if(RENDER)
  execute_process(COMMAND ${emulator} ${tool} render --skyfill ${sky}
      --skyfill-class {3F1C2E6A-5B7D-4C21-9A0E-612D7B442001} --size 32x18 --tess 2
      -o ${WORK_DIR}/scene.png
    RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(failed OR NOT out MATCHES "^wrote .*scene.png \\(32x18, 256 triangles\\)")
    message(FATAL_ERROR "norvhost render with the example sky (${failed}):\n${out}")
  endif()
  message(STATUS "norvhost render draws with the example sky: done")
endif()

# Without CMake: the ramp built with what norv-server.pc gives, then the same library check.
if(PKG_CONFIG)
  set(ENV{PKG_CONFIG_LIBDIR} "${prefix}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
  foreach(query flags exportmap servercheck)
    set(arguments --variable=${query})
    if(query STREQUAL "flags")
      set(arguments --cflags --libs)
    endif()
    execute_process(COMMAND ${PKG_CONFIG} ${arguments} norv-server RESULT_VARIABLE failed
      OUTPUT_VARIABLE answer ERROR_VARIABLE answer OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(failed)
      message(FATAL_ERROR "pkg-config ${arguments} norv-server failed (${failed}):\n${answer}")
    endif()
    set(pc_${query} "${answer}")
  endforeach()
  separate_arguments(compile UNIX_COMMAND
    "${CXX} ${CXX_FLAGS} ${LINK_FLAGS} -shared -fPIC -fvisibility=hidden -fvisibility-inlines-hidden")
  separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
  run("build the ramp with pkg-config's flags" ${compile} -I${EXAMPLES_DIR}/ramp
    ${EXAMPLES_DIR}/ramp/ramp.cpp ${pc_flags} -Wl,--version-script=${pc_exportmap}
    -Wl,--no-undefined -o ${WORK_DIR}/pkg_config_ramp${MODULE_SUFFIX})
  run("check the ramp built with pkg-config's flags" ${CMAKE_COMMAND}
    -DLIBRARY=${WORK_DIR}/pkg_config_ramp${MODULE_SUFFIX} -P ${pc_servercheck})
endif()

execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} --target missing_hook
  RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT failed OR NOT out MATCHES "a component class states Recompute")
  message(FATAL_ERROR "a class without Recompute was not stopped by name (${failed}):\n${out}")
endif()
message(STATUS "a class without its Recompute hook does not compile, and the kit says so: done")
