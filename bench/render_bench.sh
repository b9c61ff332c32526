#!/usr/bin/env bash
# render_bench.sh [RUNS] [NORVHOST]: draws the 1920x1080 scene with `norvhost render --timings` on
# one thread and on two, RUNS times each (default 5, the two alternating so that a busy machine
# weighs on both alike), and prints the best time of each part for each thread count, then:
#   - the two-thread wall-clock time of the render as a share of the one-thread time;
#   - the PNG encoding's processor time as a share of the rasterisation's (one thread);
#   - the sky from skyfill against the plain single-precision sky (processor time, one thread).
# NORVHOST defaults to the optimised build's tool (build/default/host/norvhost/norvhost).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
tool=${2:-$root/build/default/host/norvhost/norvhost}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One render's timings as "part cpu wall" lines (wall "-" for the parts that overlap).
timings() {
  "$tool" render --size 1920x1080 --threads "$1" --timings -o "$work/scene.png" | awk '
    /^  [a-z]/ {
      line = substr($0, 3); name = substr(line, 1, 18); sub(/ +$/, "", name); gsub(/ /, "_", name)
      split(substr(line, 19), f, " "); print name, f[1], (f[3] == "-" ? "-" : f[3])
    }'
}

# best[CLOCK/THREADS/PART]: the smallest time seen.
declare -A best
keep() {
  [[ $2 == - ]] && return
  if [[ -z ${best[$1]:-} ]] || awk -v a="$2" -v b="${best[$1]}" 'BEGIN { exit !(a < b) }'; then
    best[$1]=$2
  fi
}
for ((run = 0; run < runs; ++run)); do
  for threads in 1 2; do
    while read -r name cpu wall; do
      keep "cpu/$threads/$name" "$cpu"
      keep "wall/$threads/$name" "$wall"
    done < <(timings "$threads")
  done
done

echo "best of $runs runs at 1920x1080, processor / wall-clock milliseconds:"
printf '  %-18s %21s %21s\n' part "1 thread" "2 threads"
for name in tessellation picture_buffer triangle_set-up "sky_(skyfill)" rasterisation \
  png_encoding bands render "sky_(plain_float)"; do
  printf '  %-18s %9s / %9s %9s / %9s\n' "${name//_/ }" "${best[cpu/1/$name]}" \
    "${best[wall/1/$name]:--}" "${best[cpu/2/$name]}" "${best[wall/2/$name]:--}"
done
awk -v one="${best[wall/1/render]}" -v two="${best[wall/2/render]}" \
  -v encode="${best[cpu/1/png_encoding]}" -v raster="${best[cpu/1/rasterisation]}" \
  -v sky="${best[cpu/1/sky_(skyfill)]}" -v plain="${best[cpu/1/sky_(plain_float)]}" 'BEGIN {
    printf "render wall-clock time, 2 threads / 1 thread:   %.2f\n", two / one
    printf "png encoding / rasterisation, processor time:   %.2f\n", encode / raster
    printf "sky, skyfill / plain float, processor time:     %.2f\n", sky / plain
  }'
