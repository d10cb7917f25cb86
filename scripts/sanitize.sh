#!/usr/bin/env bash
# Builds the unit tests with AddressSanitizer and UndefinedBehaviorSanitizer
# (or ThreadSanitizer) in a build folder of their own and runs them, then the
# editor's window teardown cycles on a virtual X server; any report fails the
# run.
#   bash scripts/sanitize.sh [gtest filter]
# Environment: TROB_SANITIZE_DIR (default build-sanitize), TROB_SANITIZE
# (default address,undefined). Only the unit tests are built: the plug-in
# binaries of this configuration need an instrumented host to load them
# (scripts/stress.sh builds both, with JUCE instrumented, and runs the host stress).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${TROB_SANITIZE_DIR:-build-sanitize}"
sanitizers="${TROB_SANITIZE:-address,undefined}"
filter="${1:-*}"

# ThreadSanitizer sees an ordering only where both sides of it are
# instrumented: with JUCE's modules left plain, the exit of JUCE's own threads
# (waited for by polling an atomic inside JUCE) would be reported as a race.
sanitize_juce=OFF
if [[ "$sanitizers" == *thread* ]]; then
    sanitize_juce=ON
fi
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTROB_SANITIZE="$sanitizers" -DTROB_SANITIZE_JUCE="$sanitize_juce" -DTROB_BUILD_BENCH=OFF
cmake --build "$build_dir" --parallel "$(nproc)" --target trob_tests trob_window_tests

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/sanitizers/tsan.supp}"
# The unit tests in one shard per core (CTest runs them as separate processes
# too), each shard's output printed when it ends.
shards=$(nproc)
pids=()
for (( shard = 0; shard < shards; shard++ )); do
    GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$shard \
        "$build_dir/tests/trob_tests" --gtest_filter="$filter" --gtest_brief=1 > "$build_dir/sanitize-shard-$shard.log" 2>&1 &
    pids+=($!)
done
failed=0
for (( shard = 0; shard < shards; shard++ )); do
    status=0
    wait "${pids[$shard]}" || status=$?
    cat "$build_dir/sanitize-shard-$shard.log"
    if [ "$status" -ne 0 ]; then
        echo "Unit tests, shard $shard of $shards: failed (status $status)"
        failed=1
    fi
done
[ "$failed" -eq 0 ]
bash scripts/x-server.sh -screen 0 1920x1280x24 -nolisten tcp -- \
    "$build_dir/tests/window/trob_window_tests" --gtest_filter='WindowTeardown*' --gtest_brief=1
