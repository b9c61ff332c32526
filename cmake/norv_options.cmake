# Build settings shared by every target of ours.

# The SDK: what a host compiles against, and nothing else of the project.
add_library(norv_sdk INTERFACE)
target_include_directories(norv_sdk INTERFACE ${PROJECT_SOURCE_DIR}/include)

# Warnings as errors and IEEE arithmetic exactly as written (no contraction into fused
# multiply-adds, no extended-precision intermediates).
add_library(norv_warnings INTERFACE)
target_compile_options(norv_warnings INTERFACE
  -Wall -Wextra -Wundef -Wnon-virtual-dtor -Werror -ffp-contract=off)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86)$" OR CMAKE_SIZEOF_VOID_P EQUAL 4)
  target_compile_options(norv_warnings INTERFACE -msse2 -mfpmath=sse)
endif()

# The project's own headers outside the kit, included from the repository root
# ("tests/support/int128.h"); the kit's are <norv/...> (kit/CMakeLists.txt).
add_library(norv_headers INTERFACE)
target_include_directories(norv_headers INTERFACE ${PROJECT_SOURCE_DIR})
target_link_libraries(norv_headers INTERFACE norv_sdk)

# Server code (the toolkit, the frame and the components), linked privately: the settings the kit
# gives every server (norv_server_library.cmake), with this project's warnings.
include(${CMAKE_CURRENT_LIST_DIR}/norv_server_library.cmake)
add_library(norv_server_options INTERFACE)
target_link_libraries(norv_server_options INTERFACE norv_warnings)
norv_server_kit_options(norv_server_options)

# The servers' own layers (the host link, the toolkit, the frame and the components, and through
# them the geometry headers), linked privately: implicit conversions that may change a value
# (narrowing, floating point to integer, signed to unsigned) are errors, so each such conversion
# is written out.
add_library(norv_strict_warnings INTERFACE)
target_compile_options(norv_strict_warnings INTERFACE -Wconversion -Wsign-conversion)
