#!/usr/bin/env bash
# Regenerates the pictures in docs/images: builds the window tests, runs the
# screenshot test on a virtual X server and copies the PNGs it writes.
#   bash scripts/screenshots.sh
# Environment: TROB_BUILD_DIR (default build).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${TROB_BUILD_DIR:-build}"
if [ ! -f "$build_dir/build.ninja" ]; then
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build_dir" --parallel "$(nproc)" --target trob_window_tests

shots="$build_dir/screenshots"
rm -rf "$shots"
TROB_SCREENSHOT_DIR="$PWD/$shots" xvfb-run -a -s "-screen 0 1920x1280x24 -nolisten tcp" \
    "$build_dir/tests/window/trob_window_tests" --gtest_filter='WindowScreenshots*' --gtest_brief=1

mkdir -p docs/images
cp "$shots"/*.png docs/images/
ls -1 docs/images
