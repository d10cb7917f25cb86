#!/usr/bin/env bash
# Runs the benchmark and writes a readable report: for each case the CPU time
# one second of stereo audio costs (48 kHz, blocks of 512 unless the case says
# otherwise), its share of real time and the cost per stereo sample; a case
# that reports a "worst_block" counter (its slowest block as a fraction of the
# block's real-time budget) gets that column too, and a case's label (the
# preset it plays) follows its name. Editor cases report milliseconds per call.
#   bash scripts/bench.sh [report file] [extra trob_bench arguments...]
# Environment: TROB_BUILD_DIR (default build), TROB_BENCH_MIN_TIME (seconds
# per case, default 0.05).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${TROB_BUILD_DIR:-build}"
report="${1:-$build_dir/bench-report.txt}"
[ $# -gt 0 ] && shift
bench="$build_dir/bench/trob_bench"
if [ ! -x "$bench" ]; then
    echo "bench.sh: $bench not found; build first (bash scripts/setup.sh)" >&2
    exit 1
fi

csv="$(mktemp)"
# The processor cases create instances, which seed presets and preferences in
# the home folder: they get a throw-away one.
bench_home="$(mktemp -d)"
trap 'rm -f "$csv"; rm -rf "$bench_home"' EXIT
# The editor-window cases need a display: without one, a virtual X server
# large enough for the window at scale 2 with the advanced section open.
run=()
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
    run=(bash scripts/x-server.sh -screen 0 2560x1600x24 -nolisten tcp --)
fi
HOME="$bench_home" XDG_CONFIG_HOME="$bench_home/.config" \
    "${run[@]}" "$bench" --benchmark_min_time="${TROB_BENCH_MIN_TIME:-0.05}" \
    --benchmark_out="$csv" --benchmark_out_format=csv "$@" >/dev/null

cpu="$(grep -m1 'model name' /proc/cpuinfo 2>/dev/null | sed 's/.*: //' || true)"
commit="$(git rev-parse --short HEAD 2>/dev/null || echo unknown)"

{
    echo "TROB benchmark report"
    echo "Date:    $(date -u '+%Y-%m-%d %H:%M UTC')"
    echo "Commit:  $commit"
    echo "Machine: ${cpu:-unknown CPU}, $(nproc) cores, $(uname -sr)"
    echo
    # The "rt_load" counter is CPU seconds per second of audio.
    awk -F, '
        function unquote(s) { gsub(/"/, "", s); return s }
        /^name,/ {
            for (i = 1; i <= NF; ++i) column[unquote($i)] = i
            header = 1
            worst = column["worst_block"] ? 1 : 0
            printf "%-60s %14s %10s %14s%s\n", "case", "CPU ms per s", "real time", "ns per sample", worst ? "   worst block" : ""
            printf "%-60s %14s %10s %14s%s\n", "----", "------------", "---------", "-------------", worst ? "   -----------" : ""
            next
        }
        header && NF > 3 {
            name = unquote($column["name"])
            label = column["label"] ? unquote($column["label"]) : ""
            if (label != "") name = name "  " label
            if (column["error_occurred"] && unquote($column["error_occurred"]) == "true") {
                printf "%-60s %14s\n", name, "error"
                next
            }
            load = column["rt_load"] ? $column["rt_load"] : ""
            perSample = column["per_sample"] ? $column["per_sample"] : ""
            if (load == "") {
                printf "%-60s %14s %10s %14s\n", name, "-", "-", "-"
                next
            }
            printf "%-60s %14.2f %9.2f%% %14.2f", name, load * 1000.0, load * 100.0, perSample * 1.0e9
            if (worst) {
                w = $column["worst_block"]
                if (w == "") printf "   %11s", "-"; else printf "   %10.1f%%", w * 100.0
            }
            printf "\n"
        }
    ' "$csv"
} > "$report"

cat "$report"
echo
echo "Report written to $report"
