# 32-bit Windows, the servers' real target: MinGW-w64 i686, SSE2 arithmetic (no x87 intermediates).
# Nothing here runs on the build machine; the DLLs are built and their export tables checked.
set(NORV_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
