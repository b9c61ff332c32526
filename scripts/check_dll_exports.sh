#!/usr/bin/env bash
# check_dll_exports.sh [--machine i386|x86-64] DLL...: fails unless every DLL exports exactly
# DllCanUnloadNow, DllGetClassObject and DllInitNorvCom at ordinals 1, 2 and 3, is a PE image for
# the machine (default i386, the servers' real target), imports only the system's own DLLs, and
# carries a version resource naming the product norv at this project's version (from the top-level
# CMakeLists.txt). Reads each export table with the MinGW-w64 objdump of that machine.
set -euo pipefail
here=$(dirname "$0")
machine=i386
if [[ ${1:-} == --machine ]]; then
  machine=$2
  shift 2
fi
case $machine in
  i386) objdump=i686-w64-mingw32-objdump ;;
  x86-64) objdump=x86_64-w64-mingw32-objdump ;;
  *) echo "check_dll_exports.sh: unknown machine '$machine' (i386, x86-64)" >&2; exit 2 ;;
esac
if ((${#@} == 0)); then
  echo "usage: check_dll_exports.sh [--machine i386|x86-64] DLL..." >&2
  exit 2
fi
version=$(sed -n 's/^project(norv VERSION \([0-9.]*\).*/\1/p' "$here/../CMakeLists.txt")
for dll in "$@"; do
  if [[ ! -f $dll ]]; then
    echo "check_dll_exports.sh: $dll: no such file" >&2
    exit 1
  fi
  cmake -DLIBRARY="$dll" -DOBJDUMP="$objdump" -DMACHINE="$machine" -DVERSION="$version" \
    -P "$here/../cmake/norv_check_server.cmake"
done
