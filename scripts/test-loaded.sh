#!/usr/bin/env bash
# Runs the whole suite on a busy machine, as CI may find it: CTest with three
# jobs per core while stress-ng keeps every core busy beside it, several times
# over (default 5; the first argument or TROB_LOADED_RUNS sets it). A test that
# passes only on an idle machine fails here. Every run is reported; any red
# run makes the script fail. The load ends with the script, however it ends.
#   TROB_BUILD_DIR     build folder (default: build)
#   TROB_LOADED_JOBS   CTest jobs (default: 3 x nproc)
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${TROB_BUILD_DIR:-build}"
runs="${1:-${TROB_LOADED_RUNS:-5}}"
cores="$(nproc)"
jobs="${TROB_LOADED_JOBS:-$((3 * cores))}"

if [ ! -f "$build_dir/build.ninja" ]; then
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build_dir" --parallel "$cores"

load_pids=()
stop_load() {
    for pid in "${load_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${load_pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    load_pids=()
}
trap stop_load EXIT
trap 'exit 130' INT TERM

# One CPU hog per core. stress-ng ends its workers when it is told to stop;
# without it (scripts/setup.sh installs it) a busy shell loop per core does.
if command -v stress-ng >/dev/null 2>&1; then
    stress-ng --cpu "$cores" --cpu-method all --quiet &
    load_pids+=($!)
    echo "Load: stress-ng --cpu $cores"
else
    for _ in $(seq "$cores"); do
        bash -c 'while :; do :; done' &
        load_pids+=($!)
    done
    echo "Load: $cores busy loops (stress-ng not found)"
fi

failed=0
for run in $(seq "$runs"); do
    echo "=== Loaded run $run of $runs: ctest -j $jobs on $cores cores"
    if ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs"; then
        echo "=== Run $run: green"
    else
        echo "=== Run $run: RED"
        failed=$((failed + 1))
    fi
done

echo "Loaded runs: $((runs - failed)) of $runs green"
[ "$failed" -eq 0 ]
