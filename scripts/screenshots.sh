#!/usr/bin/env bash
# Regenerates the pictures in docs/images that the README shows: builds the
# window tests, runs the screenshot test on a virtual X server (it writes every
# scheme closed and open into the build folder) and copies three of them.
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
TROB_SCREENSHOT_DIR="$PWD/$shots" bash scripts/x-server.sh -screen 0 1920x1280x24 -nolisten tcp -- \
    "$build_dir/tests/window/trob_window_tests" --gtest_filter='WindowScreenshots*' --gtest_brief=1

mkdir -p docs/images
for shot in trob-relay-closed trob-void-open trob-prism-closed; do
    cp "$shots/$shot.png" docs/images/
done
ls -1 docs/images
