# cmake -DROOT=DIR -P check_layers.cmake: fails when a source file under DIR includes a folder its
# layer may not use. Quoted includes are read from the repository root ("fixed/fixed.h"); <norv/...>
# is the SDK, which every layer may use. The layers, bottom up:
#   include/norv/   the SDK: nothing of ours
#   host_link/      the SDK
#   fixed/          the SDK, host_link/
#   geometry/       the SDK, host_link/, fixed/
#   frame/          the SDK, host_link/, fixed/, geometry/
#   components/X/   all of those, and X itself (never another component)
#   host/, examples/  the SDK only, besides themselves: they are hosts
#   bench/, fuzz/   anything but frame/ and components/: the servers are reached as a host does;
#                   fuzz/ shares the reference models of tests/support/
# A file includes its own folder freely; an include whose first part names no folder of the tree
# (a generated header, a system header in quotes) is not a layer's.
cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=DIR -P check_layers.cmake")
endif()

set(folders include host_link fixed geometry frame components host examples bench fuzz tests)
set(allowed_include include)
set(allowed_host_link include host_link)
set(allowed_fixed include host_link fixed)
set(allowed_geometry include host_link fixed geometry)
set(allowed_frame include host_link fixed geometry frame)
set(allowed_components include host_link fixed geometry frame)
set(allowed_host include host)
set(allowed_examples include examples)
set(allowed_bench include host_link fixed geometry host bench)
set(allowed_fuzz include host_link fixed geometry host fuzz tests)

set(violations "")
foreach(layer include host_link fixed geometry frame components host examples bench fuzz)
  file(GLOB_RECURSE sources LIST_DIRECTORIES false RELATIVE ${ROOT}
       ${ROOT}/${layer}/*.h ${ROOT}/${layer}/*.c ${ROOT}/${layer}/*.cpp)
  foreach(source IN LISTS sources)
    file(STRINGS ${ROOT}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" target "${line}")
      string(REGEX MATCH "^[^/]+/" first "${target}")
      string(REGEX REPLACE "/$" "" first "${first}")
      if(NOT first IN_LIST folders)
        continue()
      endif()
      set(ok ${allowed_${layer}})
      if(layer STREQUAL "components")
        # components/X/...: its own folder, and no other component.
        string(REGEX MATCH "^components/[^/]+/" own "${source}")
        string(FIND "${target}" "${own}" at)
        if(at EQUAL 0)
          continue()
        endif()
      endif()
      if(NOT first IN_LIST ok)
        string(REPLACE ";" "/, " ok "${ok}")
        string(APPEND violations "${source}: includes \"${target}\"; ${layer}/ uses only ${ok}/\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "upward or sideways includes:\n${violations}")
endif()
message(STATUS "every include follows the layers")
