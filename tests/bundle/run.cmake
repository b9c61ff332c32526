# cmake -DBUILD_DIR=folder -DWORK_DIR=folder -DPACKAGE=name -DSUFFIX=.dll -DSERVERS=a|b|...
#       -DEMULATOR=a|b|...
#       -P run.cmake
# Packs the build with cpack, unpacks the archive into a fresh folder and runs the bundled
# norvhost check on the bundled servers from there, through EMULATOR (the build's Wine runner).
string(REPLACE "|" ";" emulator "${EMULATOR}")
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/unpacked)
execute_process(COMMAND ${CMAKE_CPACK_COMMAND} --config ${BUILD_DIR}/CPackConfig.cmake
                        -B ${WORK_DIR}/package
  RESULT_VARIABLE failed OUTPUT_FILE ${WORK_DIR}/cpack.txt ERROR_FILE ${WORK_DIR}/cpack.txt)
file(GLOB archive ${WORK_DIR}/package/${PACKAGE}.*)
if(failed OR NOT archive)
  file(READ ${WORK_DIR}/cpack.txt log)
  message(FATAL_ERROR "cpack made no ${PACKAGE} archive:\n${log}")
endif()
message(STATUS "archive: ${archive}")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${archive}
  WORKING_DIRECTORY ${WORK_DIR}/unpacked RESULT_VARIABLE failed)
set(root ${WORK_DIR}/unpacked/${PACKAGE})
if(failed OR NOT IS_DIRECTORY ${root})
  message(FATAL_ERROR "${archive} does not unpack into ${PACKAGE}/")
endif()

# Each server ships its library and its SDK header, named after it.
string(REPLACE "|" ";" server_names "${SERVERS}")
if(NOT server_names)
  message(FATAL_ERROR "SERVERS names no server")
endif()
set(servers)
set(server_headers)
foreach(server IN LISTS server_names)
  list(APPEND servers lib/norv/${server}${SUFFIX})
  list(APPEND server_headers include/norv/${server}.h)
endforeach()
set(missing)
foreach(file README.txt bin/norvhost${EXE_SUFFIX} ${servers}
             include/norv/abi.h include/norv/component.h include/norv/host_services.h
             ${server_headers} lib/cmake/norv/norvConfig.cmake ${EXTRA_FILES})
  if(NOT EXISTS ${root}/${file})
    list(APPEND missing ${file})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "${PACKAGE} lacks: ${missing}")
endif()

# The build folder is out of reach: the tool and the servers are the bundled ones.
execute_process(COMMAND ${emulator} ${root}/bin/norvhost${EXE_SUFFIX} check ${servers}
  WORKING_DIRECTORY ${root} RESULT_VARIABLE failed
  OUTPUT_FILE ${WORK_DIR}/check.txt ERROR_FILE ${WORK_DIR}/check_errors.txt)
file(READ ${WORK_DIR}/check.txt output)
file(READ ${WORK_DIR}/check_errors.txt errors)
message("${output}${errors}")
if(NOT failed STREQUAL "0")
  message(FATAL_ERROR "the bundled norvhost check answered ${failed}")
endif()
