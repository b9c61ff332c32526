# Every public header compiled on its own: as C++17 and C++20, and as C99 and C11 with
# -pedantic, each in a translation unit of its own that includes nothing else. On Windows targets
# also beside <windows.h> and <objbase.h>, included before and after. A header that is not
# self-contained, or warns, fails the build.
file(GLOB norv_public_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/norv/*.h)

set(norv_header_check_dir ${CMAKE_CURRENT_BINARY_DIR}/header_checks)
set(norv_header_check_sources)

# norv_header_source(VAR NAME EXTENSION CONTENT): writes one source file, keeping its time stamp
# when the content is unchanged.
function(norv_header_source var name extension content)
  set(path ${norv_header_check_dir}/${name}.${extension})
  file(CONFIGURE OUTPUT ${path} CONTENT "${content}" @ONLY)
  set(${var} ${path} PARENT_SCOPE)
endfunction()

set(platform_first "#include <windows.h>\n#include <objbase.h>\n")
foreach(header IN LISTS norv_public_headers)
  get_filename_component(stem ${header} NAME_WE)
  set(include_line "#include <norv/${stem}.h>\n")
  set(orders alone)
  if(WIN32)
    list(APPEND orders platform_first platform_after)
  endif()
  foreach(order IN LISTS orders)
    if(order STREQUAL "alone")
      set(content "${include_line}")
    elseif(order STREQUAL "platform_first")
      set(content "${platform_first}${include_line}")
    else()
      set(content "${include_line}${platform_first}")
    endif()
    foreach(language c cpp)
      norv_header_source(source ${stem}_${order} ${language} "${content}")
      if(language STREQUAL "c")
        set(standards 99 11)
      else()
        set(standards 17 20)
      endif()
      foreach(standard IN LISTS standards)
        set(target norv_header_${stem}_${order}_${language}${standard})
        add_library(${target} OBJECT ${source})
        target_link_libraries(${target} PRIVATE norv_sdk)
        target_compile_options(${target} PRIVATE -Wall -Wextra -Wundef -pedantic -Werror)
        if(language STREQUAL "c")
          set_target_properties(${target} PROPERTIES C_STANDARD ${standard}
                                C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
        else()
          target_compile_options(${target} PRIVATE -Wnon-virtual-dtor)
          set_target_properties(${target} PROPERTIES CXX_STANDARD ${standard}
                                CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF)
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()

# A Windows host's names and ours used together, in both include orders.
if(WIN32)
  foreach(first 0 1)
    add_library(norv_beside_windows_${first} OBJECT ${CMAKE_CURRENT_LIST_DIR}/beside_windows.cpp)
    target_link_libraries(norv_beside_windows_${first} PRIVATE norv_sdk norv_warnings)
    target_compile_definitions(norv_beside_windows_${first} PRIVATE NORV_PLATFORM_FIRST=${first})
  endforeach()
endif()
