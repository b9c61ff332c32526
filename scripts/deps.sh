#!/usr/bin/env bash
# deps.sh [GROUP...]: installs the Debian packages of the named groups, only those that are
# missing (run as root). Groups:
#   native     the native builds (default)
#   windows    the MinGW-w64 cross compilers (posix thread variant) and Wine's 64-bit loader
#   linux-x86  the 32-bit multilib compilers and user-mode qemu for i386
#   cross      windows and linux-x86
#   hardening  clang with libFuzzer and the sanitizer runtimes (the fuzz preset), and valgrind
# The cross builds compile GoogleTest from the sources of Debian's googletest package.
set -euo pipefail
((${#@})) || set -- native
packages=()
for group in "$@"; do
  case $group in
    native)
      packages+=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev
        libcli11-dev libpng-dev nlohmann-json3-dev) ;;
    windows)
      packages+=(cmake ninja-build googletest g++-mingw-w64-i686-posix
        g++-mingw-w64-x86-64-posix wine64) ;;
    linux-x86)
      packages+=(cmake ninja-build googletest g++-multilib qemu-user-static) ;;
    cross)
      packages+=(cmake ninja-build googletest g++-mingw-w64-i686-posix
        g++-mingw-w64-x86-64-posix wine64 g++-multilib qemu-user-static) ;;
    hardening)
      packages+=(cmake ninja-build clang-14 libclang-rt-14-dev valgrind) ;;
    *)
      echo "deps.sh: unknown group '$group' (native, windows, linux-x86, cross, hardening)" >&2
      exit 2 ;;
  esac
done
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)
  echo "installing: ${missing[*]}"
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
