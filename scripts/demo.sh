#!/usr/bin/env bash
# Installs what is missing, builds the optimised tree, validates the three servers with
# `norvhost check` and draws them together with `norvhost render` into scene.png at the root of
# the repository. Extra arguments go to `norvhost render` (for example --size 1920x1080 --timings).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset default
cmake --build --preset default -j "$(nproc)" --target norvhost
build=build/default
tool=$build/host/norvhost/norvhost
checked=0
"$tool" check "$build"/components/skyfill/skyfill.so "$build"/components/hinge/hinge.so \
  "$build"/components/kettle/kettle.so || checked=$?
"$tool" render -o scene.png --sun-diameter 4 "$@"
echo "The picture is $(pwd)/scene.png"
exit "$checked"
