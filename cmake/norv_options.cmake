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

# The project's own headers, included from the repository root ("fixed/fixed.h").
add_library(norv_headers INTERFACE)
target_include_directories(norv_headers INTERFACE ${PROJECT_SOURCE_DIR})
target_link_libraries(norv_headers INTERFACE norv_sdk)

# Server code (the toolkit, the frame and the components), linked privately: nothing throws across
# the interface. On ELF targets the servers keep run-time type information although they never
# use it: each object's table then names its class, which is what UndefinedBehaviorSanitizer's
# vptr check reads when a C++ host built with -fsanitize=undefined calls a server's object
# (without it every call is an "invalid vptr"). It costs about 1.1 KB per library and no code on
# any call. The Windows DLLs go without: no sanitizer of a Windows host reads MinGW's type
# information, and with the runtime's support for it linked in statically it would cost each DLL
# about 12 KB. The servers themselves never run the vptr check: the host's services they call may
# be a C host's table of function pointers, which has no type information to check against.
add_library(norv_server_options INTERFACE)
target_link_libraries(norv_server_options INTERFACE norv_warnings)
if(WIN32)
  target_compile_options(norv_server_options INTERFACE -fno-exceptions -fno-rtti)
else()
  target_compile_options(norv_server_options INTERFACE -fno-exceptions -frtti)
  if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=[^ ]*(undefined|vptr)")
    target_compile_options(norv_server_options INTERFACE -fno-sanitize=vptr)
  endif()
endif()

# The servers' own layers (the host link, the toolkit, the frame and the components, and through
# them the geometry headers), linked privately: implicit conversions that may change a value
# (narrowing, floating point to integer, signed to unsigned) are errors, so each such conversion
# is written out.
add_library(norv_strict_warnings INTERFACE)
target_compile_options(norv_strict_warnings INTERFACE -Wconversion -Wsign-conversion)
