#!/usr/bin/env bash
# Builds (if needed) and runs every test through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${TROB_BUILD_DIR:-build}"
if [ ! -f "$build_dir/build.ninja" ]; then
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build_dir" --parallel "$(nproc)"
ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)"
