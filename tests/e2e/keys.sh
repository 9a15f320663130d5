#!/usr/bin/env bash
# End-to-end test of the map by keyboard and by screen reader: the program in its own Xvfb server
# under openbox, on a session bus and an accessibility bus of its own, driven by keys alone
# (paint a cell, turn and step the unit, target a cell with the explanation shown). Each screen is
# compared pixel for pixel with what the same keys draw on the headless host (e2e_expect DIR
# keys), the cursor's cell left out: the focus outline is on the screen and in no picture. What
# the accessibility bus tells is read by a client of it (a11y_listen.py) and checked.
#   keys.sh ZANDREL E2E_EXPECT WORK_DIR
# Runs itself again under dbus-run-session, so that no bus of the person's is used.
set -euo pipefail

program=$1
expect_tool=$2
work=$3
here=$(dirname "$0")

if [ -z "${ZANDREL_KEYS_BUS:-}" ]; then
    exec env -u DBUS_SESSION_BUS_ADDRESS -u AT_SPI_BUS_ADDRESS ZANDREL_KEYS_BUS=1 \
        dbus-run-session -- bash "$0" "$@"
fi

convert=/usr/bin/convert
compare=/usr/bin/compare
import=/usr/bin/import
client_w=490 client_h=390

fail() {
    echo "keys: $*" >&2
    [ -f "$work/events.log" ] && sed 's/^/keys: heard: /' "$work/events.log" >&2
    exit 1
}
# shellcheck source=e2e_common.sh
source "$here/e2e_common.sh"

rm -rf "$work"
mkdir -p "$work/home" "$work/run" "$work/expected"
chmod 700 "$work/run"
xvfb_pid=''
wm_pid=''
bus_pid=''
program_pid=''
listener_pid=''
# shellcheck disable=SC2317 # called by the trap
cleanup() {
    touch "$work/stop"
    stop "$listener_pid" "$program_pid" "$bus_pid" "$wm_pid" "$xvfb_pid"
}
trap cleanup EXIT

"$expect_tool" "$work/expected" keys || fail "e2e_expect could not draw the expected images"

start_xvfb 1280x1024x24 "$work"
start_wm openbox "$work/wm"

/usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/bus.log" 2>&1 &
bus_pid=$!
bus_ready() {
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
        >/dev/null 2>&1
}
poll "the accessibility bus" 20 bus_ready

env HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_STATE_HOME="$work/home/state" \
    QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$program" >"$work/program.log" 2>&1 &
program_pid=$!
frame_found() { frame=$(xdotool search --onlyvisible --name '^Zandrel$' 2>/dev/null | head -1); [ -n "$frame" ]; }
poll "the main window" 20 frame_found

/usr/bin/python3 "$here/a11y_listen.py" "$work/stop" >"$work/events.log" 2>"$work/listener.log" &
listener_pid=$!
listening() { grep -q '^ready$' "$work/events.log"; }
poll "the accessibility client" 20 listening

# The client: the frame's child of the client's size, at its place on the screen.
client_place() {
    local line
    line=$(xwininfo -tree -id "$frame" | grep " ${client_w}x${client_h}+" | head -1)
    client_x=$(sed -E 's/.* -?[0-9]+x[0-9]+\+-?[0-9]+\+-?[0-9]+ +\+(-?[0-9]+)\+(-?[0-9]+).*/\1/' <<<"$line")
    client_y=$(sed -E 's/.* -?[0-9]+x[0-9]+\+-?[0-9]+\+-?[0-9]+ +\+(-?[0-9]+)\+(-?[0-9]+).*/\2/' <<<"$line")
    [ -n "$line" ]
}
poll "the map's window" 20 client_place

xdotool windowactivate --sync "$frame" 2>/dev/null || true
focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$frame" ] ||
    xdotool getwindowfocus getwindowname 2>/dev/null | grep -q zandrel; }
poll "the keyboard's focus on the map" 20 focused

# heard PATTERN: the accessibility client heard a line matching the extended PATTERN.
heard() { grep -Eq "$1" "$work/events.log"; }
# press KEY... then wait until PATTERN was heard.
press_until() {
    local pattern=$1
    shift
    xdotool key --delay 100 "$@"
    last="keys $*"
    poll "\"$pattern\" after the keys $*" 20 heard "$pattern"
}

# box C R: the box of cell (C, R) in image rows, widened by the outline's ring.
box() {
    local c=$1 r=$2
    echo "rectangle $((23 * c - 3)),$((client_h - 13 * r - 25 - 3)) $((23 * c + 28 + 3)),$((client_h - 13 * r - 1 + 3))"
}
# screen_is EXPECTED MASK...: the client on the screen equals the expected picture outside the
# masked rectangles.
screen_is() {
    local expected=$1 draw=()
    shift
    local m
    for m in "$@"; do draw+=(-draw "$m"); done
    $import -window root "$work/screen.png"
    $convert "$work/screen.png" -crop "${client_w}x${client_h}+${client_x}+${client_y}" +repage \
        -fill black "${draw[@]}" "$work/client.png"
    $convert "$work/expected/$expected" -fill black "${draw[@]}" "$work/want.png"
    last="$($compare -metric AE "$work/client.png" "$work/want.png" null: 2>&1 || true) pixels differ from $expected"
    [ "${last%% *}" = 0 ]
}
# ring_on_screen C R: the outline shows on the screen around cell (C, R), over the map's pixels.
ring_on_screen() {
    $import -window root "$work/screen.png"
    $convert "$work/screen.png" -crop "${client_w}x${client_h}+${client_x}+${client_y}" +repage \
        "$work/client.png"
    local inside
    inside=$($compare -metric AE "$work/client.png" "$work/expected/$1" null: 2>&1 || true)
    last="$inside pixels differ from $1 where the outline is"
    [ "${inside%% *}" -gt 40 ]
}

# Edit (Ctrl+3), Light Woods (4), the cursor up from the unit and Space: the cell is painted.
press_until "accessible-name table cell 'row 14, column 1: light woods'" ctrl+3 4 Up space
heard "state-changed:focused table cell 'row 14, column 1: clear ground'" ||
    fail "the cursor's first move was not heard"
poll "the painted map" 10 screen_is keys-painted.ppm "$(box 0 2)"
ring_on_screen keys-painted.ppm || fail "no focus outline on the screen: $last"

# Move (Ctrl+1), Home, Right and Space twice: the unit turns north-east and steps there.
press_until "table cell 'row 14, column 2: clear ground, the unit, facing north-east'" \
    ctrl+1 Home Right space space
poll "the moved unit" 10 screen_is keys-moved.ppm "$(box 1 1)"

# Target (Ctrl+2), Why Hidden (Ctrl+B), Home, Left and Enter: targeting from the unit onto the
# light woods, which hide it; Up and Down take the far end out and back.
press_until "accessible-description table cell 'row 14, column 1: light woods' 'target: range 1, angle 150, visibility 3'" \
    ctrl+2 ctrl+b Home Left Return
heard "accessible-name label 'Blocked by: light woods, row 14, column 1'" ||
    fail "the explanation was not heard"
press_until "accessible-description table cell 'row 13, column 1: clear ground' 'target: range 2" Up
press_until "state-changed:focused table cell 'row 14, column 1: light woods' 'target: range 1" Down
poll "the targeting line" 10 screen_is keys-target.ppm "$(box 0 2)" "$(box 1 1)"

# Escape ends it as a release does.
xdotool key Escape
poll "the line erased" 10 screen_is keys-released.ppm "$(box 0 2)"

# What a screen reader reads of the boxes and the map.
touch "$work/stop"
wait "$listener_pid" || fail "the accessibility client failed: $(head -c 300 "$work/listener.log")"
listener_pid=
for line in "table 'Map' 15 21" "label 'Range:'" "label '1'" "label 'Visibility:'" "label '3'" \
    "label 'Blocked by: light woods, row 14, column 1'"; do
    grep -q "^$line" "$work/events.log" || fail "nothing read as $line"
done
echo "keys: the map by keyboard and by screen reader as expected"
