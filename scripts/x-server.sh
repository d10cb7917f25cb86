#!/usr/bin/env bash
# Runs a command on a virtual X server of its own and exits with the command's
# status. Usage: x-server.sh [Xvfb options] -- command [arguments]
#
# The server picks its display itself (-displayfd): it takes the first number
# whose lock file it can create and whose socket it can bind, both of which
# only one server can do, and only then names it. A search made before the
# server starts (xvfb-run -a looks for a free lock file, then starts the
# server on it) can hand two servers starting at the same moment one display,
# and the one that loses it fails its test without ever opening a window.
set -euo pipefail

server_options=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    server_options+=("$1")
    shift
done
if [ $# -lt 2 ]; then
    echo "usage: x-server.sh [Xvfb options] -- command [arguments]" >&2
    exit 2
fi
shift

work=$(mktemp -d)
server=""
cleanup() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

mkfifo "$work/display"
Xvfb -displayfd 3 "${server_options[@]}" 3>"$work/display" >"$work/server.log" 2>&1 &
server=$!
# The number arrives once the server accepts connections; an end of file
# without it means the server stopped first.
display=""
read -r display <"$work/display" || true
if [ -z "$display" ]; then
    echo "x-server.sh: the X server did not start:" >&2
    cat "$work/server.log" >&2
    exit 1
fi

status=0
DISPLAY=":$display" "$@" || status=$?
exit "$status"
