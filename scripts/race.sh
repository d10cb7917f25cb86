#!/usr/bin/env bash
# Builds only the unit tests under ThreadSanitizer, with JUCE's modules
# instrumented too, and runs the tests where preparations overlap: a host
# re-preparing at other rates and block sizes beside a state restore, the
# settings menu's order change, a re-activation inside the latency notice and
# the blocks. Every report is printed; any report or failed test fails the run.
#   bash scripts/race.sh [gtest filter]
# Environment: TROB_RACE_DIR (default build-tsan, the folder `stress.sh thread`
# uses), TROB_RACE_JOBS (build jobs, default 3).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${TROB_RACE_DIR:-build-tsan}"
jobs="${TROB_RACE_JOBS:-3}"
filter="${1:-SharedSettings.*:PrepareOwner.*:ShiftModeSwap*}"

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTROB_SANITIZE=thread -DTROB_SANITIZE_JUCE=ON -DTROB_BUILD_BENCH=OFF
cmake --build "$build_dir" --parallel "$jobs" --target trob_tests

log="$build_dir/race.log"
status=0
# Not halted at the first report, so that the run shows every one; TSan's exit
# code says whether there was any.
TSAN_OPTIONS="halt_on_error=0:second_deadlock_stack=1:suppressions=$PWD/scripts/sanitizers/tsan.supp" \
    "$build_dir/tests/trob_tests" --gtest_filter="$filter" > "$log" 2>&1 || status=$?
cat "$log"
reports=$(grep -c '^WARNING: ThreadSanitizer' "$log" || true)
echo "ThreadSanitizer reports: $reports (log: $log)"
[ "$status" -eq 0 ] && [ "$reports" -eq 0 ]
