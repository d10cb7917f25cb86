#!/usr/bin/env bash
# Runs a command on a virtual X server of its own and exits with the command's
# status. Usage: x-server.sh [Xvfb options] -- command [arguments]
#
# The display is the first from :100 up whose lock file and socket the server
# itself can take: only one server can take them, and one that finds them
# taken stops, and the next number is tried. A search made before the server
# starts (xvfb-run -a looks for a free lock file, then starts the server on it
# and runs the command whether or not the server got it) can put two
# commands starting at the same moment on one display. The numbers start at
# 100 to stay clear of a desktop's display: a program whose DISPLAY is unset
# (a unit test, say) connects to :0, and must not meet a test's server there.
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

# The server names its display on the descriptor once it accepts
# connections; an end of file without it means the server stopped first.
display=""
for (( number = 100; number < 400; ++number )); do
    rm -f "$work/display"
    mkfifo "$work/display"
    Xvfb ":$number" -displayfd 3 "${server_options[@]}" 3>"$work/display" >"$work/server.log" 2>&1 &
    server=$!
    read -r display <"$work/display" || true
    [ -n "$display" ] && break
    wait "$server" 2>/dev/null || true
    server=""
done
if [ -z "$display" ]; then
    echo "x-server.sh: no X server could be started:" >&2
    cat "$work/server.log" >&2
    exit 1
fi

status=0
DISPLAY=":$display" "$@" || status=$?
exit "$status"
