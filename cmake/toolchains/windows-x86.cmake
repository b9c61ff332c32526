# 32-bit Windows, the servers' real target: MinGW-w64 i686, SSE2 arithmetic (no x87 intermediates).
# ctest runs every .exe under Wine's 32-bit loader through scripts/wine_run.sh --win32, with a Wine
# prefix of its own in the build folder: __stdcall, the 32-bit layouts and msvcrt's maths at work.
set(NORV_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_CURRENT_LIST_DIR}/../../scripts/wine_run.sh --win32 ${CMAKE_BINARY_DIR}/wineprefix)
