#!/usr/bin/env bash
# Runs the host stress test (tests/host/StressTest.cpp), or the fuzz of
# damaged saved states (tests/host/StateFuzzTest.cpp), in fresh processes: in
# the normal build, or in a sanitizer build of both bundles and the host test
# with JUCE's modules instrumented too. Any crash, abort, failed check or
# sanitizer report fails the run and names the log that holds it.
#   bash scripts/stress.sh [release|address|thread] [cycles|states]
# Environment:
#   TROB_STRESS_TOTAL        cycles, or damaged states, per format in all
#                            (default 200 cycles, 2000 states)
#   TROB_STRESS_PER_PROCESS  cycles or states per process (default 100 cycles,
#                            all the states): a fresh process (fresh plug-in
#                            libraries, fresh home) that often
#   TROB_STRESS_SEED         seed of the first process (default: a new one);
#                            process i runs with seed + i, printed
#   TROB_STRESS_FORMATS      formats to run (default "VST3 LV2")
#   TROB_STRESS_INSTANCES    instances alive at once (default 3)
#   TROB_STRESS_BUILD_DIR    build folder (default build, build-asan, build-tsan)
#   TROB_STRESS_JOBS         build jobs (default: the number of cores)
#   TROB_STRESS_LOG_DIR      where each process's output goes, and the input of a
#                            state restore that hung (default <build>/stress-logs)
#   TROB_STRESS_DETECT_LEAKS 0 leaves LeakSanitizer's check at exit out (default 1)
#   TROB_STRESS_PARALLEL     processes running at once (default 1)
#   TROB_STRESS_HOST_JUCE    plain: the host test's copy of JUCE is left
#                            uninstrumented in an address build (CI's shorter
#                            build; default: instrumented)
set -euo pipefail
cd "$(dirname "$0")/.."

mode="${1:-release}"
work="${2:-cycles}"
usage="usage: $0 [release|address|thread] [cycles|states]"
case "$mode" in
    release) default_dir=build; sanitize="" ;;
    address) default_dir=build-asan; sanitize="address,undefined" ;;
    thread) default_dir=build-tsan; sanitize="thread" ;;
    *) echo "$usage" >&2; exit 2 ;;
esac
# What each process runs, which variable tells it how much, and how much.
case "$work" in
    cycles) suite=Stress; count_variable=TROB_STRESS_CYCLES; default_total=200; default_per_process=100 ;;
    states) suite=StateFuzz; count_variable=TROB_STRESS_STATES; default_total=2000; default_per_process=2000 ;;
    *) echo "$usage" >&2; exit 2 ;;
esac
build_dir="${TROB_STRESS_BUILD_DIR:-$default_dir}"
jobs="${TROB_STRESS_JOBS:-$(nproc)}"
total="${TROB_STRESS_TOTAL:-$default_total}"
per_process="${TROB_STRESS_PER_PROCESS:-$default_per_process}"
formats="${TROB_STRESS_FORMATS:-VST3 LV2}"
seed="${TROB_STRESS_SEED:-$(( (RANDOM << 15 | RANDOM) % 999999 + 1 ))}"
log_dir="${TROB_STRESS_LOG_DIR:-$build_dir/stress-logs}"
suppressions="$PWD/scripts/sanitizers"

if [ -n "$sanitize" ]; then
    host_juce=ON
    if [ "${TROB_STRESS_HOST_JUCE:-}" = plain ] && [ "$mode" = address ]; then
        host_juce=OFF
    fi
    # Only what the stress needs: the two bundles and the host test.
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTROB_SANITIZE="$sanitize" \
        -DTROB_SANITIZE_JUCE=ON -DTROB_SANITIZE_HOST_JUCE="$host_juce" -DTROB_BUILD_BENCH=OFF
elif [ ! -f "$build_dir/build.ninja" ]; then
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build_dir" --parallel "$jobs" --target trob_host_stress

detect_leaks="${TROB_STRESS_DETECT_LEAKS:-1}"
export ASAN_OPTIONS="detect_leaks=$detect_leaks:abort_on_error=1:halt_on_error=1:strict_string_checks=1:detect_stack_use_after_return=0:suppressions=$suppressions/asan.supp"
export LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$suppressions/ubsan.supp"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:history_size=4:suppressions=$suppressions/tsan.supp"

mkdir -p "$log_dir"
# Outside the sanitizers a crash is caught in gdb, whose backtrace of every
# thread lands in the log; a sanitizer prints its own report.
debugger=()
if [ -z "$sanitize" ] && command -v gdb > /dev/null; then
    debugger=(gdb -q -batch -return-child-result -ex run -ex "thread apply all bt 40" --args)
fi

parallel="${TROB_STRESS_PARALLEL:-1}"
echo "Stress ($mode, $work): $total $work per format, $per_process per process, first seed $seed, $parallel at once, logs in $log_dir"

# The processes in order: format, count, seed, gtest filter.
runs=()
run=0
for format in $formats; do
    for (( done_count = 0; done_count < total; done_count += per_process )); do
        count=$(( total - done_count < per_process ? total - done_count : per_process ))
        # The first stress process of each format also starts two instances at once in a fresh home.
        filter="Formats/$suite.*/$format"
        if [ "$work" = cycles ] && [ "$done_count" -ne 0 ]; then
            filter="Formats/Stress.Cycles*/$format"
        fi
        runs+=("$format $count $(( seed + run )) $filter")
        run=$(( run + 1 ))
    done
done

# One lane runs every parallel-th process, one after another, each on a
# virtual X server of its own (scripts/x-server.sh, whose server picks a free
# display itself, so lanes starting at once never meet on one). Its exit
# status is the number of its processes that failed.
run_lane() {
    local lane=$1 lane_failed=0 i format count run_seed filter log report started
    local xvfb=(bash scripts/x-server.sh -screen 0 1920x1280x24 -nolisten tcp --)
    for (( i = lane; i < ${#runs[@]}; i += parallel )); do
        read -r format count run_seed filter <<< "${runs[$i]}"
        log="$log_dir/$mode-$work-$format-$run_seed.log"
        started=$SECONDS
        if env "$count_variable=$count" TROB_STRESS_SEED="$run_seed" TROB_STRESS_LOG_DIR="$log_dir" "${xvfb[@]}" "${debugger[@]}" \
            "$build_dir/tests/host/trob_host_stress" --gtest_filter="$filter" --gtest_brief=1 > "$log" 2>&1; then
            rm -f "$log"
            echo "passed: $format, $count $work, TROB_STRESS_SEED=$run_seed, $(( SECONDS - started )) s"
        else
            lane_failed=$(( lane_failed + 1 ))
            # One write, so that lanes failing at once do not mix their lines.
            report="FAILED: $format, $count $work, TROB_STRESS_SEED=$run_seed (log: $log)"$'\n'"$(tail -n 40 "$log")"
            echo "$report"
        fi
    done
    return $(( lane_failed > 255 ? 255 : lane_failed ))
}

failed=0
start=$SECONDS
lanes=()
for (( lane = 0; lane < parallel && lane < ${#runs[@]}; lane++ )); do
    run_lane "$lane" &
    lanes+=($!)
done
for pid in "${lanes[@]}"; do
    status=0
    wait "$pid" || status=$?
    failed=$(( failed + status ))
done
echo "Stress ($mode, $work): ${#runs[@]} processes, $failed failed, $(( SECONDS - start )) s"
[ "$failed" -eq 0 ]
