#!/usr/bin/env bash
# Runs the read-back test in an Xvfb server of its own, bare or under a window manager (openbox,
# icewm or xfwm4), at a scale factor.
#   readback.sh READBACK WORK_DIR SCALE bare|openbox|icewm|xfwm4
# READBACK_SEED repeats a run; READBACK_STEPS sets its length (300).
set -euo pipefail

readback=$1
work=$2
scale=$3
wm=$4

fail() {
    echo "readback: $*" >&2
    exit 1
}
# shellcheck source=../e2e/e2e_common.sh
source "$(dirname "$0")/../e2e/e2e_common.sh"

rm -rf "$work"
mkdir -p "$work/home" "$work/run"
chmod 700 "$work/run"
xvfb_pid=
wm_pid=
cleanup() {
    stop "$wm_pid" "$xvfb_pid"
}
trap cleanup EXIT

start_xvfb "$((1280 * scale))x$((1024 * scale))x24" "$work"
[ "$wm" = bare ] || start_wm "$wm" "$work"

cd "$work"
# The sanitizers' options pass through, so that a sanitized build is checked here too.
env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/run" LANG=C.UTF-8 \
    DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$scale" \
    ${ASAN_OPTIONS:+ASAN_OPTIONS="$ASAN_OPTIONS"} ${LSAN_OPTIONS:+LSAN_OPTIONS="$LSAN_OPTIONS"} \
    ${UBSAN_OPTIONS:+UBSAN_OPTIONS="$UBSAN_OPTIONS"} ${TSAN_OPTIONS:+TSAN_OPTIONS="$TSAN_OPTIONS"} \
    "$readback" "${READBACK_STEPS:-300}" "$([ "$wm" = bare ] && echo 0 || echo 1)" \
    "${READBACK_SEED:-}"
