# Shared part of the two MinGW-w64 toolchains; NORV_MINGW_TRIPLE names the target before inclusion.
#
# The posix thread variant of the compilers is used: GoogleTest needs std::mutex, which the win32
# variant of this GCC lacks. Everything is linked statically (libgcc, libstdc++ and the threads
# library behind the posix variant), so a server DLL or a test program imports only the system's
# own DLLs and runs from any folder.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${NORV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NORV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${NORV_MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP ${NORV_MINGW_TRIPLE}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${NORV_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(norv_static_runtime "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${norv_static_runtime}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${norv_static_runtime}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${norv_static_runtime}")
