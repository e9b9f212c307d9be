#!/usr/bin/env bash
# Times process start to main window shown, on the offscreen platform, against a bare
# Qt window with one label. The two programs run alternately so that both see the same
# machine load; the medians are reported.
# Usage: bench/startup.sh BUILD_DIR [RUNS]
set -euo pipefail
build=${1:?build dir}
runs=${2:-41}
export QT_QPA_PLATFORM=offscreen
bare="$build/bench/startup_bare_window"
full="$build/bench/startup_main_window"

elapsed_us() {
    local t0 t1
    t0=$(date +%s%N)
    "$1" >/dev/null 2>&1
    t1=$(date +%s%N)
    echo $(((t1 - t0) / 1000))
}
median_ms() { sort -n | awk '{ v[NR] = $1 } END { printf "%.1f", v[int((NR + 1) / 2)] / 1000 }'; }

"$bare" >/dev/null 2>&1 && "$full" >/dev/null 2>&1 # warm the file cache
bare_times=() full_times=()
for ((i = 0; i < runs; i++)); do
    bare_times+=("$(elapsed_us "$bare")")
    full_times+=("$(elapsed_us "$full")")
done
b=$(printf '%s\n' "${bare_times[@]}" | median_ms)
f=$(printf '%s\n' "${full_times[@]}" | median_ms)
echo "bare Qt window: $b ms (median of $runs)"
echo "main window:    $f ms (median of $runs)"
echo "ratio:          $(awk "BEGIN { printf \"%.2f\", $f / $b }")"
