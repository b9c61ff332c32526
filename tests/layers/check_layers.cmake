# cmake -DROOT=DIR -P check_layers.cmake: fails when a source file under DIR includes a folder its
# layer may not use. The server kit's layers are folders under kit/norv/, included as the installed
# kit is (<norv/fixed/fixed.h>); any other <norv/...> is the SDK, which every layer may use, and
# <norv/server.h>, the kit's umbrella, counts as the frame, the top of the kit. Quoted includes are
# read from the repository root ("tests/support/int128.h"). The layers, bottom up:
#   include/norv/        the SDK: nothing of ours
#   kit/norv/host_link/  the SDK
#   kit/norv/fixed/      the SDK, host_link/
#   kit/norv/geometry/   the SDK, host_link/, fixed/
#   kit/norv/frame/      the SDK, host_link/, fixed/, geometry/ (and kit/norv/server.h)
#   components/X/        all of those, and X itself (never another component)
#   host/, examples/     the SDK only, besides themselves: they are hosts; but examples/servers/
#                        holds servers written on the installed kit, which use what a component does
#   bench/, fuzz/        anything but frame/ and components/: the servers are reached as a host
#                        does; fuzz/ shares the reference models of tests/support/
# A file includes its own folder freely; an include whose first part names no folder of the tree
# (a generated header, a system header in quotes, a file beside the includer) is not a layer's.
cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=DIR -P check_layers.cmake")
endif()

set(kit_layers host_link fixed geometry frame)
set(folders include ${kit_layers} components host examples bench fuzz tests)
set(allowed_include include)
set(allowed_host_link include host_link)
set(allowed_fixed include host_link fixed)
set(allowed_geometry include host_link fixed geometry)
set(allowed_frame include host_link fixed geometry frame)
set(allowed_components include host_link fixed geometry frame)
set(allowed_host include host)
set(allowed_examples include examples)
set(allowed_example_servers include host_link fixed geometry frame)
set(allowed_bench include host_link fixed geometry host bench)
set(allowed_fuzz include host_link fixed geometry host fuzz tests)

# The layer a file of the tree belongs to, from its path under ROOT.
function(layer_of_source source out)
  if(source MATCHES "^kit/norv/([^/]+)/")
    set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
  elseif(source MATCHES "^kit/norv/server\\.h$")
    set(${out} frame PARENT_SCOPE)
  elseif(source MATCHES "^examples/servers/")
    set(${out} example_servers PARENT_SCOPE)
  else()
    string(REGEX MATCH "^[^/]+" first "${source}")
    set(${out} ${first} PARENT_SCOPE)
  endif()
endfunction()

set(violations "")
file(GLOB_RECURSE sources LIST_DIRECTORIES false RELATIVE ${ROOT}
     ${ROOT}/include/*.h ${ROOT}/kit/*.h ${ROOT}/kit/*.cpp)
foreach(folder components host examples bench fuzz)
  file(GLOB_RECURSE more LIST_DIRECTORIES false RELATIVE ${ROOT}
       ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.c ${ROOT}/${folder}/*.cpp)
  list(APPEND sources ${more})
endforeach()
foreach(source IN LISTS sources)
  layer_of_source(${source} layer)
  file(STRINGS ${ROOT}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*(\"|<norv/)")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<(norv/[^>]*)>")
      set(target ${CMAKE_MATCH_1})
      set(written "<${target}>")
      if(target MATCHES "^norv/([^/]+)/" AND CMAKE_MATCH_1 IN_LIST kit_layers)
        set(first ${CMAKE_MATCH_1})
      elseif(target STREQUAL "norv/server.h")
        set(first frame)
      else()
        set(first include)
      endif()
    else()
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" target "${line}")
      set(written "\"${target}\"")
      string(REGEX MATCH "^[^/]+/" first "${target}")
      string(REGEX REPLACE "/$" "" first "${first}")
      if(NOT first IN_LIST folders)
        continue()
      endif()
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
      string(APPEND violations "${source}: includes ${written}; ${layer}/ uses only ${ok}/\n")
    endif()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "upward or sideways includes:\n${violations}")
endif()
message(STATUS "every include follows the layers")
