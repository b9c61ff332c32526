#!/usr/bin/env bash
# wine_run.sh [--win32] PREFIX PROGRAM [ARGS...]: runs a Windows program under Wine in the Wine
# prefix PREFIX, creating the prefix on first use. Wine's 64-bit loader by default; --win32 takes
# the 32-bit loader and a 32-bit prefix (the loader runs through the user-mode qemu that
# scripts/deps.sh wine32 registers for 32-bit programs). Test runs start several programs at once,
# so the creation (some seconds; about 20 for a 32-bit prefix) is done once, under a lock.
set -euo pipefail
arch=win64
wine=${NORV_WINE:-/usr/lib/wine/wine64}
if [[ ${1:-} == --win32 ]]; then
  arch=win32
  wine=${NORV_WINE32:-/usr/lib/wine/wine}
  shift
  if [[ ! -e /proc/sys/fs/binfmt_misc/norv-i386 ]]; then
    echo "wine_run.sh: no emulator registered for 32-bit programs; run scripts/deps.sh wine32" >&2
    exit 2
  fi
fi
prefix=$(realpath -m "$1")
shift
export WINEPREFIX=$prefix WINEARCH=$arch WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$(dirname "$prefix")"
(
  flock 9
  if [[ ! -f $prefix/system.reg ]]; then
    "$wine" wineboot -i >/dev/null 2>&1
    "$(dirname "$wine")/wineserver" -w
  fi
) 9>"$prefix.lock"
exec "$wine" "$@"
