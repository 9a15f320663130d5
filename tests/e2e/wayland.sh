#!/usr/bin/env bash
# Native Wayland: with no X display and a Wayland compositor running (weston on its headless
# backend, started here), the program opens its frame and its box on Wayland, silently, the box
# a child of the frame so that the compositor keeps it above. Exits 77 (skipped) when weston
# cannot run on this machine.
#   wayland.sh PROGRAM WORK_DIR
set -euo pipefail

program=$1
work=$2

fail() {
    echo "wayland: $*" >&2
    echo "wayland: files of the run are in $work" >&2
    exit 1
}
# shellcheck source=e2e_common.sh
source "$(dirname "$0")/e2e_common.sh"

rm -rf "$work"
mkdir -p "$work/home" "$work/run"
chmod 700 "$work/run"
socket=zandrel-e2e

weston_pid=
program_pid=
cleanup() {
    stop "$program_pid" "$weston_pid"
}
trap cleanup EXIT

if ! command -v weston >/dev/null; then
    echo "wayland: skipped, weston is not installed"
    exit 77
fi
env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/run" \
    weston --backend=headless-backend.so --socket="$socket" --idle-time=0 >"$work/weston.log" 2>&1 &
weston_pid=$!
# Up, or gone for good.
weston_settled() { [ -S "$work/run/$socket" ] || ! kill -0 "$weston_pid" 2>/dev/null; }
for _ in $(seq 200); do
    weston_settled && break
    sleep 0.1
done
if [ ! -S "$work/run/$socket" ]; then
    echo "wayland: skipped, weston did not start: $(tail -n 2 "$work/weston.log")"
    exit 77
fi

# The client's protocol log shows the windows the program made.
(cd "$work" && exec env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/run" \
    LANG=C.UTF-8 WAYLAND_DISPLAY="$socket" WAYLAND_DEBUG=client "$program" \
    >"$work/stdout" 2>"$work/stderr") &
program_pid=$!
titled() { grep -q "xdg_toplevel@[0-9]*\.set_title(\"$1\")" "$work/stderr"; }
poll "the frame on Wayland" 20 titled Zandrel
poll "the box on Wayland" 20 titled Targetting
# The compositor keeps the box above the frame: the box's toplevel has the frame's as its parent.
toplevel_of() { grep -o "xdg_toplevel@[0-9]*\.set_title(\"$1\")" "$work/stderr" | head -n 1 | cut -d. -f1; }
frame_toplevel=$(toplevel_of Zandrel)
box_toplevel=$(toplevel_of Targetting)
grep -q "$box_toplevel\.set_parent($frame_toplevel)" "$work/stderr" ||
    fail "the box ($box_toplevel) is not given the frame ($frame_toplevel) as its parent"
kill -0 "$program_pid" 2>/dev/null || fail "the program ended: $(grep -v '^\[' "$work/stderr" | head -n 3)"
if grep -qv '^\[' "$work/stderr"; then
    fail "the program wrote to standard error: $(grep -v '^\[' "$work/stderr" | head -n 3)"
fi
[ ! -s "$work/stdout" ] || fail "the program wrote to standard output: $(head -c 500 "$work/stdout")"
echo "wayland: passed"
