#!/usr/bin/env bash
# fuzz.sh [SECONDS]: builds the fuzz preset (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer over the whole tree) and runs every fuzz target for SECONDS each
# (default $NORV_FUZZ_SECONDS or 60), two at a time, starting from its checked-in corpus in
# fuzz/corpus/<target>/. Fails on any finding: a crash, a mismatch with the reference, a leak, a
# timeout or a memory blow-up. Inputs the fuzzer discovers go to a scratch corpus in the build
# folder, never into fuzz/corpus; a failing input is kept as build/fuzz/findings/<target>-*.
# To keep a finding as a regression case, copy it into fuzz/corpus/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-${NORV_FUZZ_SECONDS:-60}}
scripts/deps.sh native hardening
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

build=build/fuzz
targets=(toolkit_fuzz skyfill_fuzz hinge_fuzz kettle_fuzz)
rm -rf "$build/scratch" "$build/findings"
mkdir -p "$build/findings"

run() {
  local target=$1
  mkdir -p "$build/scratch/$target"
  "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
    -print_final_stats=1 -artifact_prefix="$build/findings/$target-" \
    "$build/scratch/$target" "fuzz/corpus/$target" >"$build/$target.log" 2>&1
}

summary() {
  local target=$1 status=$2 log=$build/$1.log
  local runs rate
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  if ((status == 0)); then
    printf '%-14s passed: %s executions, %s per second\n' "$target" "${runs:-?}" "${rate:-?}"
  else
    printf '%-14s FAILED (exit %d); the end of its log:\n' "$target" "$status"
    tail -n 40 "$log"
  fi
}

failed=0
# Two at a time: the fuzzers are single-threaded and the machine has two cores.
for ((i = 0; i < ${#targets[@]}; i += 2)); do
  pids=()
  for target in "${targets[@]:i:2}"; do
    run "$target" &
    pids+=($!)
  done
  j=0
  for target in "${targets[@]:i:2}"; do
    status=0
    wait "${pids[j]}" || status=$?
    summary "$target" "$status"
    ((status == 0)) || failed=1
    j=$((j + 1))
  done
done
if ((failed)); then
  echo "fuzzing found a fault; the failing inputs are in $build/findings/" >&2
  exit 1
fi
echo "fuzzing: ${#targets[@]} targets, ${seconds} s each, no finding"
