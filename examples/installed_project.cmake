# The example hosts, built against this installation of norv: configure this folder as a project
# of its own, with the installation's prefix in CMAKE_PREFIX_PATH.
#   cmake -S <prefix>/share/norv/examples -B build -DCMAKE_PREFIX_PATH=<prefix>
#   cmake --build build
#   build/c_host <prefix>/lib/norv/skyfill.so <prefix>/lib/norv/hinge.so <prefix>/lib/norv/kettle.so
# (and build/cpp_host with the same arguments; .dll on Windows). Each prints what the servers
# answer, which expected_output.txt beside its source holds.
cmake_minimum_required(VERSION 3.25)
project(norv_examples LANGUAGES C CXX)
find_package(norv 0.1 REQUIRED)

add_executable(c_host c_host/main.c)
set_target_properties(c_host PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
add_executable(cpp_host cpp_host/main.cpp)
set_target_properties(cpp_host PROPERTIES CXX_STANDARD 17 CXX_STANDARD_REQUIRED ON
                      CXX_EXTENSIONS OFF)
set(examples c_host cpp_host)
if(WIN32)
  add_executable(windows_host windows_host/main.cpp)
  list(APPEND examples windows_host)
endif()
foreach(example IN LISTS examples)
  # The SDK is headers only; the loader needs dlopen, in libdl before glibc 2.34.
  target_link_libraries(${example} PRIVATE norv::sdk ${CMAKE_DL_LIBS})
endforeach()
