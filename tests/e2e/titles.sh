#!/usr/bin/env bash
# Titles and boxes as a person reads them under a window manager, in one font family alone (the
# program and the window manager both get FONTCONFIG): at scales 1 and 2, the Targetting box's
# title is drawn whole, as wide as the same title over a window wide enough for it, and the About
# box opens wholly on screen.
#   titles.sh PROGRAM FONTCONFIG WORK_DIR openbox|icewm|xfwm4
set -euo pipefail

program=$1
fonts=$2
work=$3
wm=$4
title_width=$(dirname "$0")/titlewidth.py

fail() {
    echo "titles: $*" >&2
    echo "titles: files of the run are in $work" >&2
    exit 1
}
# shellcheck source=e2e_common.sh
source "$(dirname "$0")/e2e_common.sh"

rm -rf "$work"
mkdir -p "$work/run"
chmod 700 "$work/run"

xvfb_pid=
wm_pid=
program_pid=
reference_pid=
cleanup() {
    stop "$program_pid" "$reference_pid" "$wm_pid" "$xvfb_pid"
}
trap cleanup EXIT

# bar_width WINDOW NAME: the width of the title drawn in the window manager's title bar over
# WINDOW, from a screenshot saved as NAME.
bar_width() {
    local info x y width top left right
    info=$(xwininfo -id "$1")
    x=$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info")
    y=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$info")
    width=$(sed -n 's/^ *Width: *//p' <<<"$info")
    IFS=, read -r left right top _ <<<"$(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.* = //p' | tr -d ' ')"
    [ "${top:-0}" -gt 2 ] || fail "no title bar over window $1"
    # The bar without the frame's border rows and columns.
    /usr/bin/import -depth 8 -window root -crop "$((width + left + right - 4))x$((top - 4))+$((x - left + 2))+$((y - top + 2))" \
        "$work/$2.ppm"
    /usr/bin/python3 "$title_width" "$work/$2.ppm"
}

framed() { xprop -id "$1" _NET_FRAME_EXTENTS | grep -q ' = '; }

for scale in 1 2; do
    mkdir -p "$work/scale$scale"
    start_xvfb 1280x1024x24 "$work/scale$scale"
    unset XAUTHORITY WAYLAND_DISPLAY SESSION_MANAGER DBUS_SESSION_BUS_ADDRESS
    FONTCONFIG_FILE=$fonts start_wm "$wm" "$work/scale$scale"

    # The sanitizers' options pass through, so that a sanitized build is checked here too.
    (cd "$work" && exec env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/run" \
        LANG=C.UTF-8 DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$scale" \
        FONTCONFIG_FILE="$fonts" \
        ${ASAN_OPTIONS:+ASAN_OPTIONS="$ASAN_OPTIONS"} ${LSAN_OPTIONS:+LSAN_OPTIONS="$LSAN_OPTIONS"} \
        ${UBSAN_OPTIONS:+UBSAN_OPTIONS="$UBSAN_OPTIONS"} "$program" \
        >"$work/stdout.$scale" 2>"$work/stderr.$scale") &
    program_pid=$!
    frame=$(timeout $((20 * slowdown)) xdotool search --sync --onlyvisible --name '^Zandrel$' | head -n 1) ||
        fail "the Zandrel window did not appear at scale $scale"
    box=$(timeout $((20 * slowdown)) xdotool search --sync --onlyvisible --name '^Targetting$' | head -n 1) ||
        fail "the Targetting box did not appear at scale $scale"
    poll "$wm to frame the box" 20 framed "$box"

    # The same title over a window a few times as wide as the title needs.
    env -i PATH=/usr/bin:/bin DISPLAY="$DISPLAY" FONTCONFIG_FILE="$fonts" \
        xmessage -title Targetting -name reference -geometry 600x80+600+100 . &
    reference_pid=$!
    reference=$(timeout $((20 * slowdown)) xdotool search --sync --onlyvisible --classname '^reference$' | head -n 1) ||
        fail "the reference window did not appear"
    poll "$wm to frame the reference window" 20 framed "$reference"
    reference_drawn() { [ "$(bar_width "$reference" reference)" -gt 0 ]; }
    poll "the reference window's title" 20 reference_drawn
    expected=$(bar_width "$reference" reference)
    shown=$(bar_width "$box" "box-$scale")
    # The reference, the newest window, is on top and active: its title casts a shadow a pixel
    # wide that the box's does not.
    [ "$shown" -ge $((expected - 2)) ] ||
        fail "at scale $scale the box's title is $shown pixels wide, the whole title $expected"
    stop "$reference_pid"
    reference_pid=

    # The About box, opened with the pointer at the screen's top left, lies on screen.
    xdotool mousemove 0 0
    xdotool windowfocus --sync "$frame"
    xdotool key alt+f
    about_box() { xdotool search --onlyvisible --name '^Zandrel$' 2>/dev/null | grep -vx "$frame"; }
    has_about_box() { about_box >/dev/null; }
    # About stands above Quit, the File menu's last item.
    xdotool key Up Up Return
    poll "the About box at scale $scale" 20 has_about_box
    about=$(about_box | head -n 1)
    poll "$wm to frame the About box" 20 framed "$about"
    info=$(xwininfo -id "$about")
    ax=$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info")
    ay=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$info")
    aw=$(sed -n 's/^ *Width: *//p' <<<"$info")
    ah=$(sed -n 's/^ *Height: *//p' <<<"$info")
    [ "$ax" -ge 0 ] && [ "$ay" -ge 0 ] && [ $((ax + aw)) -le 1280 ] && [ $((ay + ah)) -le 1024 ] ||
        fail "at scale $scale the About box is not wholly on screen: $ax,$ay ${aw}x$ah"
    /usr/bin/import -window root "$work/about-$scale.png"

    stop "$program_pid" "$wm_pid" "$xvfb_pid"
    program_pid= wm_pid= xvfb_pid=
    [ ! -s "$work/stderr.$scale" ] || fail "the program wrote to standard error: $(head -c 300 "$work/stderr.$scale")"
done
echo "titles: passed"
