# How a server library is made: the same file for this project's servers and, installed with the
# package (lib/cmake/norv/), for a server written outside it. The export map, the module-definition
# file, the version resource's template and the library check sit beside this file.
#
# norv_server_kit_options(TARGET): the settings the kit's headers and libraries are compiled with,
# given to whatever links TARGET (an INTERFACE target: norv::server). The frame is C++20 (concepts,
# constrained constructors); the toolkit's answers are bit-exact only when no multiply and add are
# contracted into one rounding and, on 32-bit x86, no intermediate is kept in x87 extended
# precision; a server throws nothing.
#
# norv_add_server_library(NAME [DESCRIPTION text] [PRODUCT name] [VERSION x.y.z] SOURCES ...
#                         [CLASS NAME ID CODE INTERFACE NAME ID PARAMETER_BLOCK SIZE SLOTS ...]):
# the server library NAME.so / NAME.dll (no lib prefix) from SOURCES, on the kit (norv::server).
# It exports DllCanUnloadNow, DllGetClassObject and DllInitNorvCom and nothing else: by name on ELF
# (a version script; everything else hidden), by ordinal 1, 2, 3 under those undecorated names on
# Windows (a module-definition file; the __stdcall decorations of 32-bit Windows are bound by the
# linker's stdcall fix-up). On Windows it carries a version resource: FileDescription DESCRIPTION
# (default NAME), ProductName PRODUCT (default the project's name), file and product version
# VERSION (default the project's version). Every build of it is checked after linking: exactly
# those exports, no global operator new or delete used or defined (every object of a server comes
# from its host), and on Windows the export ordinals, the machine, no DLL imported but the
# system's own, and the version resource; a library that breaks one of these fails its build.
# Given CLASS, it also writes the library's server description, NAME.norv.json beside it, from
# CLASS, INTERFACE, PARAMETER_BLOCK and SLOTS as norv_write_server_description
# (norv_server_description.cmake) takes them.
include_guard(GLOBAL)

set(NORV_SERVER_KIT_DIR ${CMAKE_CURRENT_LIST_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/norv_server_description.cmake)

# On ELF targets a server keeps run-time type information although it never uses it: each
# object's table then names its class, which is what UndefinedBehaviorSanitizer's vptr check reads
# when a C++ host built with -fsanitize=undefined calls a server's object (without it every call
# is an "invalid vptr"). It costs about 1.1 KB per library and no code on any call. The Windows
# DLLs go without: no sanitizer of a Windows host reads MinGW's type information, and with the
# runtime's support for it linked in statically it would cost each DLL about 12 KB.
if(WIN32)
  set(NORV_SERVER_RTTI -fno-rtti)
else()
  set(NORV_SERVER_RTTI -frtti)
endif()

function(norv_server_kit_options target)
  target_compile_features(${target} INTERFACE cxx_std_20)
  target_compile_options(${target} INTERFACE -ffp-contract=off
    "$<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions;${NORV_SERVER_RTTI}>")
  # A server built for sanitizers never runs the vptr check itself: the host's services it calls
  # may be a C host's table of function pointers, which has no type information to check against.
  if(NOT WIN32 AND CMAKE_CXX_FLAGS MATCHES "-fsanitize=[^ ]*(undefined|vptr)")
    target_compile_options(${target} INTERFACE "$<$<COMPILE_LANGUAGE:CXX>:-fno-sanitize=vptr>")
  endif()
  if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86|AMD64|x86_64)$")
    target_compile_options(${target} INTERFACE -msse2 -mfpmath=sse)
  endif()
endfunction()

function(norv_add_server_library name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "DESCRIPTION;PRODUCT;VERSION;PARAMETER_BLOCK"
    "SOURCES;CLASS;INTERFACE;SLOTS")
  if(ARG_UNPARSED_ARGUMENTS OR NOT ARG_SOURCES)
    message(FATAL_ERROR "norv_add_server_library(${name}): usage is norv_add_server_library(NAME "
      "[DESCRIPTION text] [PRODUCT name] [VERSION x.y.z] SOURCES ...)")
  endif()
  if(NOT ARG_DESCRIPTION)
    set(ARG_DESCRIPTION ${name})
  endif()
  if(NOT ARG_PRODUCT)
    set(ARG_PRODUCT ${PROJECT_NAME})
  endif()
  if(NOT ARG_VERSION)
    set(ARG_VERSION ${PROJECT_VERSION})
  endif()
  if(NOT ARG_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "norv_add_server_library(${name}): VERSION '${ARG_VERSION}' is not of the "
      "form x.y.z (give one, or a project(... VERSION x.y.z))")
  endif()
  set(version_words ${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},0)

  add_library(${name} MODULE ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" POSITION_INDEPENDENT_CODE ON
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${name} PRIVATE norv::server)
  set(check_format)
  if(WIN32)
    target_sources(${name} PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/norv_server_exports.def)
    set(norv_rc_name ${name})
    set(norv_rc_description "${ARG_DESCRIPTION}")
    set(norv_rc_product "${ARG_PRODUCT}")
    set(norv_rc_version ${ARG_VERSION})
    set(norv_rc_version_words ${version_words})
    configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/norv_server_version.rc.in
                   ${CMAKE_CURRENT_BINARY_DIR}/${name}_version.rc @ONLY)
    target_sources(${name} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${name}_version.rc)
    # The compiler's runtime linked in, so the DLL imports only the system's own DLLs.
    target_link_options(${name} PRIVATE -Wl,--enable-stdcall-fixup -Wl,--no-undefined
      -static -static-libgcc -static-libstdc++)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      set(check_format -DOBJDUMP=${CMAKE_OBJDUMP} -DMACHINE=i386)
    else()
      set(check_format -DOBJDUMP=${CMAKE_OBJDUMP} -DMACHINE=x86-64)
    endif()
  else()
    target_link_options(${name} PRIVATE
      "-Wl,--version-script=${CMAKE_CURRENT_FUNCTION_LIST_DIR}/norv_server_exports.map"
      -Wl,--no-undefined)
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS
                 ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/norv_server_exports.map)
    set(check_format -DNM=${CMAKE_NM})
  endif()
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:${name}> ${check_format}
            "-DPRODUCT=${ARG_PRODUCT}" -DVERSION=${ARG_VERSION}
            -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/norv_check_server.cmake
    COMMENT "Checking the exports and allocations of server library ${name}" VERBATIM)

  # The server description beside the library: what the binary cannot tell a validator.
  if(ARG_CLASS)
    norv_write_server_description(${name} CLASS ${ARG_CLASS} INTERFACE ${ARG_INTERFACE}
      PARAMETER_BLOCK ${ARG_PARAMETER_BLOCK} SLOTS ${ARG_SLOTS})
  elseif(ARG_INTERFACE OR ARG_SLOTS OR DEFINED ARG_PARAMETER_BLOCK)
    message(FATAL_ERROR "norv_add_server_library(${name}): INTERFACE, PARAMETER_BLOCK and SLOTS "
      "describe a CLASS; give CLASS NAME ID CODE too")
  endif()
endfunction()
