#!/usr/bin/env bash
# Builds the test suites with sanitizers, each kind in a build directory of its own, and runs
# them; a failing test or any sanitizer report (also one from a child process) fails the run.
#
# Usage: tools/sanitize.sh address [build-dir]  AddressSanitizer with UndefinedBehaviorSanitizer
#                                                over every suite (build-asan/)
#        tools/sanitize.sh thread [build-dir]   ThreadSanitizer over the threaded suites
#                                                (build-tsan/)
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
address)
    build=${2:-build-asan}
    flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
    ;;
thread)
    build=${2:-build-tsan}
    flags="-fsanitize=thread -fno-omit-frame-pointer"
    ;;
*) usage ;;
esac
jobs=${JOBS:-$(nproc)} # as in the Makefile

# The suites whose code runs on more than one thread, as "executable scale-factor gtest-filter
# [x11]", the last for a suite that runs on an Xvfb display of its own with the suppressions of
# tools/tsan-x11.supp:
# the highlight thread (targeting; the whole program closing or loading during targeting and
# under a storm of random input), the kernel's threads, semaphores and concurrent saves, drawing
# and posting from other threads, a masking blit held back and drawn by another thread or when
# its own stops, a window destroyed while another thread draws into it, the handle table, the Qt host's repaints and wake-ups from other threads, and on an X display the
# presentation from drawing threads straight to the client's window and what the screen shows.
# Left out are the Qt tests whose threads hand over through Qt's own event queue (the file
# dialog's listing threads, the image thread pool that scales the message box's icon at scale 2,
# the D-Bus thread that Qt starts on an X display, whose reports the x11 suites suppress):
# their hand-overs happen inside the uninstrumented Qt libraries, where the sanitizer sees the
# accesses but not the locks.
thread_suites=(
    "test_target 1 *"
    "test_game 1 *"
    "test_menu 1 *"
    "test_storm 1 *"
    "test_dosthread 1 *"
    "test_dossem 1 *"
    "test_dosopen 1 *"
    "test_doslock 1 *"
    "test_dossave 1 *"
    "test_gpi 1 *"
    "test_blitpairs 1 *"
    "test_winmsg 1 *"
    "test_windestroy 1 *"
    "test_handles 1 *"
    "test_qtclient 1 *"
    "test_qtconvert 1 *"
    "test_qtdamage 1 *"
    "test_qtdialogs 1 *"
    "test_qtfolderlist 1 *"
    "test_qthost 1 *"
    "test_qtmenus 1 *"
    "test_qtoffthread 1 *"
    "test_qtplace 1 *"
    "test_qtstatic 1 *"
    "test_qttoplevel 1 *"
    "test_qtclient 2 *FromAnotherThread*"
    "test_qthost 2 *FromAnotherThread*"
    "test_qtdirect 1 * x11"
    "test_qtpresent 1 * x11"
    "test_qtpresent 2 * x11"
)

# Sanitizers write their reports here, one file per process, so that a report from a process
# whose exit status nobody checks still fails the run.
mkdir -p "$build"
reports=$(cd "$build" && pwd)/sanitizer-reports
rm -rf "$reports"
mkdir -p "$reports"

# Qt's offscreen platform needs no display; child processes must see it too.
export QT_QPA_PLATFORM=offscreen

# Clang, whose combined address and undefined-behaviour runtime writes both kinds of report to
# the log files; assertions stay on, so that a broken assumption shows here too. Warnings are
# errors when ZANDREL_WERROR=ON (as .ci/run sets it).
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_CXX_FLAGS="$flags" \
    -DZANDREL_BENCH=OFF -DZANDREL_WERROR="${ZANDREL_WERROR:-OFF}" >/dev/null

status=0
if [ "$kind" = address ]; then
    cmake --build "$build" -j "$jobs"
    export ASAN_OPTIONS="detect_leaks=1 detect_stack_use_after_return=1 \
check_initialization_order=1 log_path=$reports/asan"
    export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1 log_path=$reports/ubsan"
    export LSAN_OPTIONS="suppressions=$root/tools/lsan.supp print_suppressions=0"
    # The end-to-end runs wait three times as long for the slower program.
    export ZANDREL_E2E_SLOWDOWN=3
    # As `make test` runs them: the desktop's runs after the others, once more when one fails.
    (cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 900 -LE desktop) || status=1
    (cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 900 -L desktop \
        --repeat until-pass:2) || status=1
else
    targets=()
    for entry in "${thread_suites[@]}"; do
        targets+=("${entry%% *}")
    done
    cmake --build "$build" -j "$jobs" --target "${targets[@]}"
    export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 log_path=$reports/tsan"
    # Qt's X threads hand over through its uninstrumented libraries (tools/tsan-x11.supp).
    x11_options="suppressions=$root/tools/tsan-x11.supp ignore_noninstrumented_modules=1"
    # The suites run side by side, each into a log of its own, shown when it fails.
    logs=$(dirname "$reports")/tsan-logs
    rm -rf "$logs"
    mkdir -p "$logs"
    pids=()
    for i in "${!thread_suites[@]}"; do
        read -r suite scale filter display <<<"${thread_suites[$i]}"
        exe=$(find "$build/tests" -type f -name "$suite" -perm -u+x)
        if [ "$display" = x11 ]; then
            TSAN_OPTIONS="$TSAN_OPTIONS $x11_options" \
                QT_SCALE_FACTOR=$scale bash tests/e2e/with_xvfb.sh 1280x1024x24 \
                "$exe" --gtest_filter="$filter" >"$logs/$i.log" 2>&1 &
        else
            QT_SCALE_FACTOR=$scale "$exe" --gtest_filter="$filter" >"$logs/$i.log" 2>&1 &
        fi
        pids+=($!)
    done
    for i in "${!thread_suites[@]}"; do
        if wait "${pids[$i]}"; then
            echo "== ThreadSanitizer: ${thread_suites[$i]}: passed"
        else
            echo "== ThreadSanitizer: ${thread_suites[$i]}: FAILED; its log follows" >&2
            cat "$logs/$i.log" >&2
            status=1
        fi
    done
fi

if compgen -G "$reports/*" >/dev/null; then
    for report in "$reports"/*; do
        echo "== sanitizer report $report" >&2
        cat "$report" >&2
    done
    status=1
fi
[ "$status" = 0 ] && echo "== $kind sanitizer run clean"
exit "$status"
