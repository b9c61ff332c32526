# Hosts built the way the platform vendor's compiler builds them, in the Windows cross builds: clang
# in its vendor-compatible mode (the vendor's C++ ABI, record layout and calling conventions) and
# lld-link, against the servers this build makes with MinGW. The vendor's own headers and runtime
# are not available here, so:
#  - C sees the platform through Wine's Windows and C runtime headers, and links the platform's
#    universal C runtime (ucrtbase.dll) through MinGW's import libraries;
#  - C++ compiles against the headers of MinGW's standard library, with the MinGW C headers below
#    them, freestanding: enough for the SDK's C++ view and its tables, and for a host that uses no
#    C++ runtime; the standard library itself is not the vendor's.
#
# Defines NORV_VENDOR_CLANG, NORV_VENDOR_LINK, NORV_VENDOR_C_FLAGS (a list, for C sources),
# NORV_VENDOR_CXX_FLAGS (for C++ sources, without a standard), NORV_VENDOR_LINK_FLAGS and
# NORV_VENDOR_IMPORT_LIBS (what a console program links), and NORV_SDK_HEADERS (what a vendor-ABI
# compilation depends on).
include_guard(DIRECTORY)

find_program(NORV_VENDOR_CLANG NAMES clang-14)
find_program(NORV_VENDOR_LINK NAMES lld-link lld-link-14)
find_path(NORV_WINE_INCLUDE_DIR NAMES windows/windows.h msvcrt/stdio.h PATHS /usr/include/wine/wine
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
foreach(tool NORV_VENDOR_CLANG NORV_VENDOR_LINK NORV_WINE_INCLUDE_DIR)
  if(NOT ${tool})
    message(FATAL_ERROR "${tool}: not found (clang-14, lld-link and Wine's Windows headers "
                        "build the vendor-ABI hosts); install them with scripts/deps.sh windows")
  endif()
endforeach()

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(norv_vendor_triple i686-pc-windows-msvc)
  # MinGW's import objects carry no table of safe exception handlers.
  set(NORV_VENDOR_LINK_FLAGS /safeseh:no)
  set(norv_vendor_cxx_defines)
else()
  set(norv_vendor_triple x86_64-pc-windows-msvc)
  set(NORV_VENDOR_LINK_FLAGS)
  # MinGW's 64-bit standard library configuration expects strict ISO mode, which the vendor mode
  # does not announce, and warns without it.
  set(norv_vendor_cxx_defines -D__STRICT_ANSI__)
endif()
set(norv_vendor_common --target=${norv_vendor_triple} -fms-compatibility -fms-extensions -Wall
    -Wextra -Wundef -pedantic -Werror -I${PROJECT_SOURCE_DIR}/include)
set(NORV_VENDOR_C_FLAGS ${norv_vendor_common} -nostdlibinc
    -isystem ${NORV_WINE_INCLUDE_DIR}/msvcrt -isystem ${NORV_WINE_INCLUDE_DIR}/windows)

# MinGW's standard library headers, beside the compiler's own library.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
                OUTPUT_VARIABLE norv_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(norv_libstdcxx_dir ${norv_libgcc} DIRECTORY)
set(norv_libstdcxx_dir ${norv_libstdcxx_dir}/include/c++)
set(NORV_VENDOR_CXX_FLAGS ${norv_vendor_common} -Wnon-virtual-dtor -ffreestanding -nostdinc++
    -isystem ${norv_libstdcxx_dir} -isystem ${norv_libstdcxx_dir}/${NORV_MINGW_TRIPLE}
    -isystem ${CMAKE_FIND_ROOT_PATH}/include ${norv_vendor_cxx_defines})

file(GLOB NORV_SDK_HEADERS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/norv/*.h)

# The import libraries of kernel32 and the universal C runtime.
set(NORV_VENDOR_IMPORT_LIBS ${CMAKE_FIND_ROOT_PATH}/lib/libkernel32.a
    ${CMAKE_FIND_ROOT_PATH}/lib/libucrtbase.a)
