#!/usr/bin/env bash
# Builds the test suites with sanitizers, each kind in a build directory of its own, and runs
# them; a failing test or any sanitizer report (also one from a child process) fails the run.
#
# Usage: tools/sanitize.sh address [build-dir]   AddressSanitizer + UndefinedBehaviorSanitizer,
#                                                 every suite but the X server one (build-asan/)
#        tools/sanitize.sh thread [build-dir]    ThreadSanitizer, the threaded suites (build-tsan/)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

usage() {
    echo "usage: tools/sanitize.sh address|thread [build-dir]" >&2
    exit 2
}
[ $# -ge 1 ] && [ $# -le 2 ] || usage
kind=$1
case $kind in
address) build=${2:-build-asan} ;;
thread) build=${2:-build-tsan} ;;
*) usage ;;
esac
jobs=$(nproc)

# Suites whose code runs on more than one thread: the highlight thread, the kernel's threads,
# semaphores and concurrent files, drawing from two threads, posts from other threads and the Qt
# host's cross-thread wake-ups and repaints.
thread_suites=(test_target test_dosthread test_dossem test_dosfile test_gpi test_winmsg
    test_qthost)

# Sanitizers write their reports here, one file per process, so that a report from a process
# whose exit status nobody checks still fails the run.
reports=$build/sanitizer-reports
rm -rf "$reports"
mkdir -p "$reports"
reports=$(cd "$reports" && pwd)

# Qt's offscreen platform needs no display; the Qt suites pick it when unset, but child
# processes and the start-up suite must see it too.
export QT_QPA_PLATFORM=offscreen

if [ "$kind" = address ]; then
    flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
else
    flags="-fsanitize=thread -fno-omit-frame-pointer"
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" -DCMAKE_CXX_FLAGS="$flags" \
    -DZANDREL_BENCH=OFF >/dev/null

status=0
if [ "$kind" = address ]; then
    cmake --build "$build" -j "$jobs"
    export ASAN_OPTIONS="detect_leaks=1 strict_string_checks=1 detect_stack_use_after_return=1 \
check_initialization_order=1 log_path=$reports/asan ${ASAN_OPTIONS:-}"
    export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1 log_path=$reports/ubsan \
${UBSAN_OPTIONS:-}"
    export LSAN_OPTIONS="suppressions=$root/tools/lsan.supp print_suppressions=0 \
${LSAN_OPTIONS:-}"
    # The end-to-end test runs the installed program in an X server; it is left to the plain
    # build, where its timings hold.
    (cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 900 -E '^e2e') || status=$?
else
    cmake --build "$build" -j "$jobs" --target "${thread_suites[@]}"
    export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 \
suppressions=$root/tools/tsan.supp log_path=$reports/tsan ${TSAN_OPTIONS:-}"
    # Each suite runs as one process, straight from its executable.
    for suite in "${thread_suites[@]}"; do
        echo "== ThreadSanitizer: $suite"
        "$(find "$build/tests" -type f -name "$suite" -perm -u+x)" || status=1
    done
fi

if compgen -G "$reports/*" >/dev/null; then
    echo "== sanitizer reports:" >&2
    for report in "$reports"/*; do
        echo "-- $report" >&2
        cat "$report" >&2
    done
    status=1
fi
exit "$status"
