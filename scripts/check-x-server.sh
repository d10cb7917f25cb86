#!/usr/bin/env bash
# Starts a dozen virtual X servers through scripts/x-server.sh at the same
# moment, as the test executables and a second test run on the same machine
# may, and fails unless every command opened a display of its own. Usage:
# check-x-server.sh
set -euo pipefail
cd "$(dirname "$0")/.."

count=12
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for i in $(seq 1 "$count"); do
    bash scripts/x-server.sh -screen 0 320x240x24 -nolisten tcp -- \
        sh -c 'xdpyinfo >/dev/null && echo "$DISPLAY"' >"$out/$i" 2>&1 &
done
wait || true

opened=$(cat "$out"/* | grep -c '^:[0-9][0-9]*$' || true)
distinct=$(cat "$out"/* | grep '^:[0-9][0-9]*$' | sort -u | wc -l)
if [ "$opened" -ne "$count" ] || [ "$distinct" -ne "$count" ]; then
    echo "X servers started at once: $opened of $count opened a display, $distinct distinct"
    cat "$out"/*
    exit 1
fi
echo "X servers started at once: each of $count opened a display of its own"
