#!/usr/bin/env bash
# Fails when a test name holds the raw bytes of a case struct ("16-byte object
# <57-57 5A-09 ...>"): such a name says nothing, changes from build to build
# (some of the bytes are pointers) and cannot be rerun with a filter. Looks at
# what CTest lists and at the cases of every test executable, including those
# CTest runs as one entry. Usage: check-test-names.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${1:-${TROB_BUILD_DIR:-build}}"

names="$(ctest --test-dir "$build_dir" -N)"
while IFS= read -r exe; do
    # The listing's "# GetParam() = ..." comments print the values, not the names.
    names+=$'\n'"$("$exe" --gtest_list_tests | sed 's/ *#.*//')"
done < <(find "$build_dir/tests" -type f -name 'trob_*tests' -perm -u+x | sort)

if bad="$(grep -- '-byte object' <<<"$names")"; then
    echo "Test names holding raw bytes (give the suite a name generator, tests/TestNames.h):"
    echo "$bad"
    exit 1
fi
echo "Test names: none holds raw bytes"
