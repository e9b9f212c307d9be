#!/usr/bin/env bash
# Times process start to main window shown, on the offscreen platform, against a
# bare Qt window. Usage: bench/startup.sh BUILD_DIR [RUNS]
set -euo pipefail
build=${1:?build dir}
runs=${2:-30}
export QT_QPA_PLATFORM=offscreen
mean_ms() {
    local total=0
    "$1" >/dev/null 2>&1 # warm the file cache
    for ((i = 0; i < runs; i++)); do
        local t0 t1
        t0=$(date +%s%N)
        "$1" >/dev/null 2>&1
        t1=$(date +%s%N)
        total=$((total + t1 - t0))
    done
    echo $((total / runs / 1000)) # microseconds
}
bare=$(mean_ms "$build/bench/startup_bare_window")
full=$(mean_ms "$build/bench/startup_main_window")
echo "bare Qt window: $((bare / 1000)).$(printf %03d $((bare % 1000))) ms"
echo "main window:    $((full / 1000)).$(printf %03d $((full % 1000))) ms"
echo "ratio:          $(awk "BEGIN { printf \"%.2f\", $full / $bare }")"
