# cmake -DLIBRARY=path [-DNM=tool] [-DOBJDUMP=tool -DMACHINE=i386|x86-64] [-DPRODUCT=name]
#       [-DVERSION=x.y.z] -P norv_check_server.cmake
#
# Fails unless the server library LIBRARY exports exactly DllCanUnloadNow, DllGetClassObject and
# DllInitNorvCom, and neither uses nor defines the global operator new or delete (every object of
# a server comes from its host).
# - ELF (no OBJDUMP): its dynamic symbol table, read with nm (NM, or the one on the path), defines
#   exactly these three names; neither it nor the full symbol table names an operator new or delete (_Znwm, _ZdlPv, ...).
# - PE (OBJDUMP given): its export table, read with `OBJDUMP -p`, holds exactly these three names at
#   ordinals 1, 2 and 3; the file is a PE image for MACHINE; it imports only the system's own
#   DLLs (no runtime DLL of the compiler such as libgcc, libstdc++ or libwinpthread); its symbol
#   table, read with `OBJDUMP -t`, names no operator new or delete (the compiler's runtime is linked
#   in statically, so a use of one shows as the operator's code inside the DLL); and it carries a
#   version resource (VS_VERSION_INFO) with ProductName PRODUCT (default norv), a FileDescription,
#   and FileVersion and ProductVersion both VERSION (given) or of the form x.y.z.
# norv_add_server_library runs it after every link of a server library.

cmake_minimum_required(VERSION 3.25)  # if(IN_LIST) and the other current policies

# The standard output of the tool run with `arguments` on LIBRARY, into `out`; fails if it fails.
function(read_tool out tool arguments)
  execute_process(COMMAND ${tool} ${arguments} ${LIBRARY} OUTPUT_VARIABLE listing
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${tool} ${arguments} failed on ${LIBRARY}")
  endif()
  set(${out} "${listing}" PARENT_SCOPE)
endfunction()

# Mangled names of the global operator new, new[], delete and delete[] in every form (sized,
# aligned, nothrow), with the extra leading underscore of i386 PE symbols.
set(allocationOperator "^_?_Z(nw|na|dl|da)[a-zA-Z]")
# The placement forms, new(size, void*) and delete(void*, void*), allocate and free nothing: an
# unoptimised build keeps them as functions of their own, and the frame constructs every object
# with one in the host's memory.
set(placementOperator "^_?_Z(n[wa][jmy]Pv|d[la]PvS_)$")

# The names in `listing` (one symbol per line, the name last, any @version dropped) that match
# `allocationOperator` and are no placement form, into `out` as one text ("" when there is none).
function(allocation_operators listing out)
  string(REGEX MATCHALL "[^\n]+" lines "${listing}")
  set(found)
  foreach(line IN LISTS lines)
    if(line MATCHES "([^ \t]+)[ \t]*$")
      string(REGEX REPLACE "@.*$" "" name "${CMAKE_MATCH_1}")
      if(name MATCHES "${allocationOperator}" AND NOT name MATCHES "${placementOperator}")
        list(APPEND found ${name})
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES found)
  list(JOIN found ", " text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

if(NOT NM)
  set(NM nm)
endif()
if(NOT PRODUCT)
  set(PRODUCT norv)
endif()

if(NOT OBJDUMP)
  read_tool(listing ${NM} "-D;--defined-only")
  string(REGEX MATCHALL "[^\n]+" lines "${listing}")
  set(names)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^.* " "" name "${line}")
    list(APPEND names ${name})
  endforeach()
  list(SORT names)
  if(NOT names STREQUAL "DllCanUnloadNow;DllGetClassObject;DllInitNorvCom")
    message(FATAL_ERROR "${LIBRARY} exports: ${names}")
  endif()
  # Imports and definitions alike: the dynamic symbols, and the full table where it is kept.
  read_tool(dynamic ${NM} -D)
  execute_process(COMMAND ${NM} ${LIBRARY} OUTPUT_VARIABLE full ERROR_QUIET)
  allocation_operators("${dynamic}\n${full}" operators)
  if(operators)
    message(FATAL_ERROR "${LIBRARY} uses the global operator new or delete: ${operators}")
  endif()
  message(STATUS "${LIBRARY} exports exactly the three entry points, no operator new or delete")
  return()
endif()

read_tool(listing ${OBJDUMP} -p)
string(REGEX MATCHALL "[^\n]+" lines "${listing}")

set(problems)
set(format "")
set(base "")
set(inNameTable OFF)
set(exports)  # "ordinal=name" entries
set(imports)
foreach(line IN LISTS lines)
  if(line MATCHES "file format (pei-[^ \t]+)")
    set(format ${CMAKE_MATCH_1})
  elseif(line MATCHES "^Ordinal Base[ \t]+([0-9]+)")
    set(base ${CMAKE_MATCH_1})
  elseif(line MATCHES "^[ \t]*DLL Name: (.+)$")
    list(APPEND imports ${CMAKE_MATCH_1})
  elseif(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(inNameTable ON)
  elseif(inNameTable)
    # "[   0] Name" (index into the address table) or "[   0] +base[   1] 1b90 Name".
    if(line MATCHES "^[ \t]*\\[ *[0-9]+\\] \\+base\\[ *([0-9]+)\\] +[0-9a-fA-F]+ +([^ \t]+)$")
      list(APPEND exports "${CMAKE_MATCH_1}=${CMAKE_MATCH_2}")
    elseif(line MATCHES "^[ \t]*\\[ *([0-9]+)\\] +([^ \t]+)$")
      if(base STREQUAL "")
        list(APPEND problems "no ordinal base before the name table")
      else()
        math(EXPR ordinal "${CMAKE_MATCH_1} + ${base}")
        list(APPEND exports "${ordinal}=${CMAKE_MATCH_2}")
      endif()
    else()
      set(inNameTable OFF)
    endif()
  endif()
endforeach()

if(MACHINE AND NOT format STREQUAL "pei-${MACHINE}")
  list(APPEND problems "file format '${format}', expected pei-${MACHINE}")
endif()
list(SORT exports)
if(NOT exports STREQUAL "1=DllCanUnloadNow;2=DllGetClassObject;3=DllInitNorvCom")
  list(JOIN exports ", " exportText)
  list(APPEND problems "exports (ordinal=name) '${exportText}', expected exactly \
1=DllCanUnloadNow, 2=DllGetClassObject, 3=DllInitNorvCom")
endif()
# The system's own DLLs; anything else (a compiler runtime DLL above all) would have to ship along.
set(system "^(kernel32|msvcrt|ntdll|advapi32|user32|ucrtbase|api-ms-win-[a-z0-9-]+)\\.dll$")
foreach(import IN LISTS imports)
  string(TOLOWER "${import}" lower)
  if(NOT lower MATCHES "${system}")
    list(APPEND problems "imports ${import}, which is not a system DLL")
  endif()
endforeach()

# The version resource's strings, as the UTF-16 text they are stored in: each key is followed by
# its value. The resource section is read alone (copied out with the objcopy beside OBJDUMP), so
# that no other bytes of the file are taken for text.
string(REGEX REPLACE "objdump$" "objcopy" objcopy "${OBJDUMP}")
string(RANDOM LENGTH 8 tag)
get_filename_component(name ${LIBRARY} NAME)
get_filename_component(folder ${LIBRARY} DIRECTORY)
set(section ${folder}/${name}.${tag}.rsrc)
execute_process(COMMAND ${objcopy} -O binary --only-section=.rsrc ${LIBRARY} ${section}
                RESULT_VARIABLE failed)
set(strings)
if(NOT failed AND EXISTS ${section})
  file(STRINGS ${section} strings ENCODING UTF-16LE)
endif()
file(REMOVE ${section})
set(versionPattern "^[0-9]+\\.[0-9]+\\.[0-9]+$")
if(VERSION)
  string(REPLACE "." "\\." versionPattern "^${VERSION}$")
endif()
set(resource "")
if(NOT "VS_VERSION_INFO" IN_LIST strings)
  list(APPEND problems "no version resource (VS_VERSION_INFO)")
else()
  # A product name is letters, digits, spaces and simple punctuation: compared as a pattern of
  # itself once the dot is escaped.
  string(REPLACE "." "\\." productPattern "${PRODUCT}")
  foreach(entry "ProductName=^${productPattern}$" "FileDescription=." "FileVersion=${versionPattern}"
                "ProductVersion=${versionPattern}")
    string(REGEX MATCH "^[^=]+" key "${entry}")
    string(REGEX REPLACE "^[^=]+=" "" pattern "${entry}")
    list(FIND strings ${key} at)
    set(value "")
    if(at GREATER_EQUAL 0)
      math(EXPR at "${at} + 1")
      list(LENGTH strings count)
      if(at LESS count)
        list(GET strings ${at} value)
      endif()
    endif()
    if(NOT value MATCHES "${pattern}")
      list(APPEND problems "version resource: ${key} is '${value}', expected ${pattern}")
    endif()
    string(APPEND resource " ${key} '${value}'")
  endforeach()
endif()

read_tool(symbols ${OBJDUMP} -t)
if(NOT symbols MATCHES "\\[ *[0-9]+\\]\\(sec")
  list(APPEND problems "no symbol table: operator new and delete cannot be looked for")
endif()
allocation_operators("${symbols}" operators)
if(operators)
  list(APPEND problems "uses the global operator new or delete: ${operators}")
endif()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "${LIBRARY}:\n  ${text}")
endif()
list(JOIN imports ", " importText)
message(STATUS "${LIBRARY}: ${format}, exports 1 DllCanUnloadNow, 2 DllGetClassObject, "
               "3 DllInitNorvCom; imports ${importText}; version resource${resource}")
