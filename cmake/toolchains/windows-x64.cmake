# 64-bit Windows through MinGW-w64, run under Wine: the Windows loader (LoadLibrary, exports by
# ordinal, DllMain) at work on the same sources. ctest runs every .exe through scripts/wine_run.sh,
# which keeps a Wine prefix of its own in the build folder.
set(NORV_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_CURRENT_LIST_DIR}/../../scripts/wine_run.sh ${CMAKE_BINARY_DIR}/wineprefix)
