#!/usr/bin/env bash
# wine_run.sh PREFIX PROGRAM [ARGS...]: runs a Windows program under Wine's 64-bit loader in the
# Wine prefix PREFIX, creating the prefix on first use. Test runs start several programs at once,
# so the creation (some seconds) is done once, under a lock.
set -euo pipefail
prefix=$(realpath -m "$1")
shift
wine=${NORV_WINE:-/usr/lib/wine/wine64}
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$(dirname "$prefix")"
(
  flock 9
  if [[ ! -f $prefix/system.reg ]]; then
    "$wine" wineboot -i >/dev/null 2>&1
    "$(dirname "$wine")/wineserver" -w
  fi
) 9>"$prefix.lock"
exec "$wine" "$@"
