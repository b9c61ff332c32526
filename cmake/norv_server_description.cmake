# norv_write_server_description(TARGET
#     CLASS NAME ID CODE
#     INTERFACE NAME ID
#     PARAMETER_BLOCK SIZE
#     [SLOTS "NUMBER NAME [reads] [returns:status|returns:nothing|returns:value:BYTES] ARGUMENT..." ...])
#
# Writes the server description NAME.norv.json beside the server library TARGET builds (NAME.so or
# NAME.dll), where `norvhost check` finds it, and records its path in the target's property
# NORV_SERVER_DESCRIPTION for an install() beside the library. Each ARGUMENT of a slot is one of
# value[:WORD], in[:SIZE], out[:SIZE], callback[:WORDS] or user, an `in` or `out` ending in `?` when
# null is a documented argument. docs/server-description.md describes the file.
function(norv_write_server_description target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "PARAMETER_BLOCK" "CLASS;INTERFACE;SLOTS")
  list(LENGTH ARG_CLASS class_words)
  list(LENGTH ARG_INTERFACE interface_words)
  if(NOT class_words EQUAL 3 OR NOT interface_words EQUAL 2 OR ARG_PARAMETER_BLOCK STREQUAL ""
     OR ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "norv_write_server_description(${target}): expected CLASS NAME ID CODE, "
      "INTERFACE NAME ID, PARAMETER_BLOCK SIZE and SLOTS")
  endif()
  list(GET ARG_CLASS 0 class_name)
  list(GET ARG_CLASS 1 class_id)
  list(GET ARG_CLASS 2 class_code)
  list(GET ARG_INTERFACE 0 interface_name)
  list(GET ARG_INTERFACE 1 interface_id)
  set(slots "")
  foreach(slot IN LISTS ARG_SLOTS)
    string(REPLACE " " ";" words "${slot}")
    list(POP_FRONT words number name)
    if(NOT number MATCHES "^[0-9]+$" OR name STREQUAL "")
      message(FATAL_ERROR "norv_write_server_description(${target}): slot '${slot}': expected "
        "NUMBER NAME ARGUMENT...")
    endif()
    set(extra "")
    set(arguments "")
    foreach(word IN LISTS words)
      if(word STREQUAL "reads")
        string(APPEND extra ", \"reads\": true")
      elseif(word MATCHES "^returns:(status|nothing)$")
        string(APPEND extra ", \"returns\": \"${CMAKE_MATCH_1}\"")
      elseif(word MATCHES "^returns:value:([124])$")
        string(APPEND extra ", \"returns\": {\"value\": ${CMAKE_MATCH_1}}")
      elseif(word MATCHES "^(value|in|out|callback|user)$")
        list(APPEND arguments "\"${word}\"")
      elseif(word MATCHES "^(in|out)(:([0-9]+))?[?]$")
        set(size "")
        if(CMAKE_MATCH_3)
          set(size "\"${CMAKE_MATCH_1}\": ${CMAKE_MATCH_3}, ")
        else()
          set(size "\"${CMAKE_MATCH_1}\": 256, ")
        endif()
        list(APPEND arguments "{${size}\"nullAllowed\": true}")
      elseif(word MATCHES "^(value|in|out|callback):(-?[0-9]+)$")
        list(APPEND arguments "{\"${CMAKE_MATCH_1}\": ${CMAKE_MATCH_2}}")
      else()
        message(FATAL_ERROR "norv_write_server_description(${target}): slot '${slot}': "
          "'${word}' is no argument")
      endif()
    endforeach()
    list(JOIN arguments ", " arguments)
    if(NOT slots STREQUAL "")
      string(APPEND slots ",\n")
    endif()
    string(APPEND slots
      "    {\"slot\": ${number}, \"name\": \"${name}\", \"arguments\": [${arguments}]${extra}}")
  endforeach()
  set(file "$<TARGET_FILE_DIR:${target}>/$<TARGET_FILE_BASE_NAME:${target}>.norv.json")
  file(GENERATE OUTPUT "${file}" CONTENT "{
  \"class\": {\"name\": \"${class_name}\", \"id\": \"${class_id}\", \"code\": ${class_code}},
  \"interface\": {\"name\": \"${interface_name}\", \"id\": \"${interface_id}\"},
  \"parameterBlock\": {\"size\": ${ARG_PARAMETER_BLOCK}},
  \"slots\": [
${slots}
  ]
}
")
  set_target_properties(${target} PROPERTIES NORV_SERVER_DESCRIPTION "${file}")
endfunction()
