#!/usr/bin/env bash
# Builds (if needed) and runs every test through CTest, then the unit tests
# once more in a shuffled order, so a test that leans on an earlier one fails.
# TROB_TEST_SEED picks the shuffle (default: a random one); the seed is
# printed, so a failing order can be run again.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${TROB_BUILD_DIR:-build}"
if [ ! -f "$build_dir/build.ninja" ]; then
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build_dir" --parallel "$(nproc)"
ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)"

seed="${TROB_TEST_SEED:-$(( (RANDOM << 15 | RANDOM) % 99999 + 1 ))}"
echo "Unit tests in shuffled order, seed $seed (TROB_TEST_SEED=$seed repeats it)"
"$build_dir/tests/trob_tests" --gtest_shuffle --gtest_random_seed="$seed" --gtest_brief=1
