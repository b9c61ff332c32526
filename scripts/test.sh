#!/usr/bin/env bash
# Installs what is missing, then configures, builds and runs every test of one preset
# (default: the optimised build).
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
scripts/deps.sh
cmake --preset "$preset"
cmake --build --preset "$preset" -j "$(nproc)"
ctest --preset "$preset"
