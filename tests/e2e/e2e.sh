#!/usr/bin/env bash
# End-to-end test: installs the program into a scratch prefix, runs it in its own Xvfb server
# (nothing of the person's desktop) and drives it with xdotool. Screens are compared pixel for
# pixel with what the same steps draw on the headless host (e2e_expect). With no window manager
# the run edits, saves, targets and loads; under a window manager (one of three, started here) it
# checks what the window manager shows and asks of the program, the question about unsaved
# edits that a close asks, a map saved to its own file with Ctrl+S, an edit offered back after a
# kill -9, and xsm's checkpoint asking about an edit and leaving the program running, its
# restart of a lost session and its shutdown each bringing the map back with its edit.
#   e2e.sh BUILD_DIR E2E_EXPECT X11CLOSE WORK_DIR [openbox|icewm|xfwm4]
set -euo pipefail

build_dir=$1
expect_tool=$2
close_tool=$3
work=$4
wm=${5:-}

# The cells the run edits and drags to, and the terrains it paints along the line to the far
# cell, as "TERRAIN C R" (every terrain besides Clear Ground and Water, which are there already);
# e2e_expect is told the same.
edit_c=1 edit_r=1
far_c=18 far_r=24
paints=(
    302 2 2 302 2 0 304 4 6 304 4 4 305 6 8 305 6 6 306 8 10 306 8 8 307 10 14 307 10 12
    308 12 16 308 12 14 309 14 18 309 14 16 310 16 22 310 16 20 311 18 24 311 18 22
)
client_w=490 client_h=390

convert=/usr/bin/convert
compare=/usr/bin/compare
import=/usr/bin/import

# shellcheck source=e2e_common.sh
source "$(dirname "$0")/e2e_common.sh"

rm -rf "$work"
mkdir -p "$work/home" "$work/run" "$work/expected"
chmod 700 "$work/run"

fail() {
    [ -z "${DISPLAY:-}" ] || /usr/bin/import -window root "$work/fail.png" 2>/dev/null || true
    echo "e2e: $*" >&2
    if [ -n "${DISPLAY:-}" ]; then
        local w
        for w in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
            echo "e2e: window $w \"$(xdotool getwindowname "$w")\"" >&2
        done
        $import -window root "$work/failed.png" 2>/dev/null || true
    fi
    echo "e2e: files of the run are in $work" >&2
    exit 1
}

xvfb_pid=
wm_pid=
program_pid=
sm_pid=
copy_pid=
cover_pid=
cleanup() {
    stop "$copy_pid" "$cover_pid" "$program_pid" "$sm_pid" "$wm_pid" "$xvfb_pid"
}
trap cleanup EXIT

# ---- Install, and what the install puts where a desktop finds it.
prefix="$work/prefix"
cmake --install "$build_dir" --prefix "$prefix" >"$work/install.log" 2>&1 ||
    fail "cmake --install failed: $(tail -n 3 "$work/install.log")"
program="$prefix/bin/zandrel"
desktop="$prefix/share/applications/zandrel.desktop"
[ -x "$program" ] || fail "no program at $program"
[ -f "$desktop" ] || fail "no desktop entry at $desktop"
for line in '[Desktop Entry]' 'Type=Application' 'Name=Zandrel' 'Exec=zandrel %f' 'Icon=zandrel' \
    'Categories=Game;'; do
    grep -qxF "$line" "$desktop" || fail "the desktop entry lacks the line $line"
done
grep -q '^Comment=.' "$desktop" || fail "the desktop entry has no Comment"
for size in 16 24 32 48 64 128 256; do
    sized="$prefix/share/icons/hicolor/${size}x${size}/apps/zandrel.png"
    [ "$($convert "$sized" -format '%m %wx%h' info: 2>/dev/null)" = "PNG ${size}x$size" ] ||
        fail "$sized is not a $size x $size PNG"
done
scalable="$prefix/share/icons/hicolor/scalable/apps/zandrel.svg"
grep -q '<svg' "$scalable" 2>/dev/null || fail "no scalable icon at $scalable"
# The small icons are drawn pixel for pixel: each pixel wholly opaque or wholly transparent, and
# a handful of colours, where a picture scaled down blurs into many half-covered pixels.
for size in 16 24; do
    sized="$prefix/share/icons/hicolor/${size}x${size}/apps/zandrel.png"
    alphas=$($convert "$sized" -alpha extract -format '%k' info:)
    colours=$($convert "$sized" -format '%k' info:)
    [ "$alphas" -le 2 ] && [ "$colours" -le 16 ] ||
        fail "the $size x $size icon is not sharp: $alphas levels of opacity, $colours colours"
done
compgen -G "$prefix/share/metainfo/*.metainfo.xml" >/dev/null || fail "no AppStream metadata"
[ -f "$prefix/share/man/man6/zandrel.6.gz" ] || fail "no manual page"

# ---- What the client must show, drawn on the headless host.
"$expect_tool" "$work/expected" "$edit_c" "$edit_r" "$far_c" "$far_r" "${paints[@]}" ||
    fail "e2e_expect could not draw the expected images"

# ---- Our own X server on a display number it picks free.
# Under a window manager the screen has room for the map at zoom 3.
screen_w=1280 screen_h=1024
[ -z "$wm" ] || screen_w=2048 screen_h=1536
start_xvfb "${screen_w}x${screen_h}x24" "$work"
unset XAUTHORITY WAYLAND_DISPLAY SESSION_MANAGER DBUS_SESSION_BUS_ADDRESS

[ -z "$wm" ] || start_wm "$wm" "$work"

# geometry WINDOW PREFIX: sets PREFIX_X, PREFIX_Y, PREFIX_WIDTH, PREFIX_HEIGHT to the window's
# inside on the screen, and PREFIX_LEFT, _RIGHT, _TOP, _BOTTOM to the window manager's frame
# around it (0 without one).
geometry() {
    local info extents
    info=$(xwininfo -id "$1") || fail "no window $1"
    eval "$2_X=$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info")"
    eval "$2_Y=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$info")"
    eval "$2_WIDTH=$(sed -n 's/^ *Width: *//p' <<<"$info")"
    eval "$2_HEIGHT=$(sed -n 's/^ *Height: *//p' <<<"$info")"
    extents=$(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.* = //p' | tr -d ' ')
    IFS=, read -r "$2_LEFT" "$2_RIGHT" "$2_TOP" "$2_BOTTOM" <<<"${extents:-0,0,0,0}"
}

# on_screen PREFIX: the window's frame lies wholly on the screen.
on_screen() {
    local x=$(($1_X - $1_LEFT)) y=$(($1_Y - $1_TOP))
    local right=$(($1_X + $1_WIDTH + $1_RIGHT)) bottom=$(($1_Y + $1_HEIGHT + $1_BOTTOM))
    last="frame $x,$y to $right,$bottom"
    [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ "$right" -le "$screen_w" ] && [ "$bottom" -le "$screen_h" ]
}

# The environment the program runs in, as a desktop starts it. The sanitizers' options pass
# through, so that a sanitized build is checked here too.
program_env=(env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/run" LANG=C.UTF-8
    QT_QPA_PLATFORM=xcb ${ASAN_OPTIONS:+ASAN_OPTIONS="$ASAN_OPTIONS"}
    ${LSAN_OPTIONS:+LSAN_OPTIONS="$LSAN_OPTIONS"} ${UBSAN_OPTIONS:+UBSAN_OPTIONS="$UBSAN_OPTIONS"})

# shown_named PATTERN: sets found to a visible window whose name matches; an X error of a window
# that went while xdotool looked at it is one more try.
shown_named() { found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1) && [ -n "$found" ]; }

# found_program TITLE: sets frame and box to the program's windows once its frame is titled
# TITLE (a pattern).
found_program() {
    poll "the window \"$1\"" 20 shown_named "^$1\$"
    frame=$found
    poll "the Targetting box" 20 shown_named '^Targetting$'
    box=$found
    geometry "$frame" frame
    geometry "$box" box
    client_y=$((frame_Y + frame_HEIGHT - client_h))
}

# start_program RUN [MAP]: starts the program, with MAP named when given, and waits for its
# frame, titled by the map's file.
start_program() {
    (cd "$work" && exec "${program_env[@]}" DISPLAY="$DISPLAY" "$program" ${2:+"$2"} \
        >"$work/stdout.$1" 2>"$work/stderr.$1") &
    program_pid=$!
    found_program "${2:+$(basename "$2") — }Zandrel"
}

# titled TITLE: the frame's title, as the window manager reads it, is TITLE.
titled() {
    last="titled \"$(xdotool getwindowname "$frame")\""
    [ "$(xdotool getwindowname "$frame")" = "$1" ]
}

# paint_water: Edit mode, Water, and a click on the edit cell, once it shows.
paint_water() {
    menu m e
    menu t Down Down Return
    xdotool mousemove "$(mid_x $edit_c)" "$(mid_y $edit_r)" click 1
    poll "the edited cell to turn to water" 20 client_is "$work/expected/edited.ppm"
}

# water_saved MAP: MAP holds the edit cell as water.
water_saved() { [ "$(od -An -tx1 -j240 -N4 "$1" | tr -d ' ')" = 02000000 ]; }

# Asks to close the frame as a window manager's close button does (through the window manager
# when there is one).
request_close() {
    if [ -n "$wm" ]; then
        wmctrl -i -c "$frame" || fail "cannot ask $wm to close the frame"
    else
        "$close_tool" "$frame" || fail "cannot send the close request"
    fi
}

# answer_question KEY: waits for the question about unsaved edits, titled like the frame and
# owned by it, and answers it with KEY.
question_box() { xdotool search --onlyvisible --name '^Zandrel$' 2>/dev/null | grep -vx "$frame"; }
has_question() { question_box >/dev/null; }
no_question() { ! has_question; }
answer_question() {
    poll "the question about unsaved edits" 20 has_question
    local question
    question=$(question_box | head -n 1)
    xprop -id "$question" WM_TRANSIENT_FOR | grep -q "# $(printf '0x%x' "$frame")\$" ||
        fail "the question is not owned by the frame: $(xprop -id "$question" WM_TRANSIENT_FOR)"
    xdotool windowfocus --sync "$question"
    xdotool key "$1"
    poll "the question to close" 20 no_question
}

# close_program RUN [discard]: closes the frame, discarding unsaved edits when asked to, and
# checks a clean, silent end.
close_program() {
    request_close
    [ "${2:-}" != discard ] || answer_question alt+n
    program_ended() { ! kill -0 "$program_pid" 2>/dev/null; }
    poll "the program to end after the close request" 20 program_ended
    local rc=0
    wait "$program_pid" || rc=$?
    program_pid=
    [ "$rc" -eq 0 ] || fail "the program exited with code $rc"
    [ ! -s "$work/stderr.$1" ] || fail "the program wrote to standard error: $(head -c 500 "$work/stderr.$1")"
    [ ! -s "$work/stdout.$1" ] || fail "the program wrote to standard output: $(head -c 500 "$work/stdout.$1")"
}

# The origin cell's box (0, 0)-(28, 24) in image rows, where the highlight blinks.
origin_mask="rectangle 0,$((client_h - 25)) 28,$((client_h - 1))"

# client_is EXPECTED [MASKED]: the client in a fresh screenshot equals the expected image
# (outside the origin's box when MASKED is given).
client_is() {
    $import -window root "$work/screen.png"
    $convert "$work/screen.png" -crop "${client_w}x${client_h}+${frame_X}+${client_y}" +repage \
        "$work/client.png"
    local a="$work/client.png" b="$1"
    if [ $# -gt 1 ]; then
        $convert "$a" -fill black -draw "$origin_mask" "$work/client-masked.png"
        $convert "$b" -fill black -draw "$origin_mask" "$work/expected-masked.png"
        a="$work/client-masked.png" b="$work/expected-masked.png"
    fi
    last="$($compare -metric AE "$a" "$b" null: 2>&1 || true) pixels differ from $(basename "$1")"
    [ "${last%% *}" = 0 ]
}

# other_window KIND: a window of the program besides the frame and the box, either a menu
# "popup" (Qt names those after the program) or a "dialog".
other_window() {
    local w name
    # An empty pattern lists every window: Qt's popups have no name of their own to match.
    for w in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
        [ "$w" != "$frame" ] && [ "$w" != "$box" ] || continue
        name=$(xdotool getwindowname "$w" 2>/dev/null) || continue
        [ -n "$name" ] || continue
        # A menu is an override-redirect window; the frame's own native children, also named
        # after the program, are not.
        if { [ "$1" = popup ] && [ "$name" = zandrel ] &&
            xwininfo -id "$w" | grep -q 'Override Redirect State: yes'; } ||
            { [ "$1" = dialog ] && [ "$name" != zandrel ]; }; then
            echo "$w"
            return 0
        fi
    done
    return 1
}
has_other_window() { other_window "$1" >/dev/null; }
no_other_window() { ! has_other_window "$1"; }

# menu LETTER KEY...: opens a menu of the bar by its mnemonic and types KEYs into it.
menu() {
    local letter=$1
    shift
    xdotool windowfocus --sync "$frame"
    xdotool key "alt+$letter"
    poll "the menu alt+$letter to open" 20 has_other_window popup
    xdotool key "$@"
    poll "the menu alt+$letter to close" 20 no_other_window popup
}

# file_dialog PATH: types PATH into the file dialog that is opening and accepts it.
file_dialog() {
    poll "the file dialog" 20 has_other_window dialog
    local dialog
    dialog=$(other_window dialog)
    xdotool windowfocus --sync "$dialog"
    xdotool type --delay 10 "$1"
    xdotool key Return
    poll "the file dialog to close" 20 no_other_window dialog
}

# Screen coordinates of client coordinates, whose y runs upwards from the client's bottom.
screen_x() { echo $((frame_X + $1)); }
screen_y() { echo $((client_y + client_h - 1 - $1)); }
mid_x() { screen_x $((23 * $1 + 14)); }
mid_y() { screen_y $((13 * $1 + 12)); }

# ---- Under a window manager: decorations, the box kept and off the task bar, the fixed size
# kept, the About box on screen and dismissed with Escape, the close of the frame with an edit
# asked about: cancelled, then discarded.
if [ -n "$wm" ]; then
    start_program wm
    [ "$(xdotool getwindowname "$frame")" = "Zandrel" ] || fail "the frame is not titled Zandrel"
    [ "$frame_TOP" -gt 0 ] || fail "$wm gave the frame no title bar"
    [ "$frame_WIDTH" -eq "$client_w" ] || fail "the frame is $frame_WIDTH wide, not $client_w"
    poll "the first paint" 20 client_is "$work/expected/initial.ppm"
    on_screen frame || fail "the frame is not wholly on screen: $last"
    [ "$(xprop -id "$box" _MOTIF_WM_HINTS)" = "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x3, 0x4, 0xa, 0x0, 0x0" ] ||
        fail "the box asks for other decorations than a title bar: $(xprop -id "$box" _MOTIF_WM_HINTS)"
    xprop -id "$box" _NET_WM_STATE | grep -q _NET_WM_STATE_SKIP_TASKBAR ||
        fail "the box does not skip the task bar"
    ! xprop -id "$frame" _NET_WM_STATE | grep -q _NET_WM_STATE_SKIP_TASKBAR ||
        fail "the frame skips the task bar"
    # The first window named (xfwm4 names a second one, 0x0).
    [ "$(xprop -root _NET_ACTIVE_WINDOW | sed 's/.*# \(0x[0-9a-f]*\).*/\1/')" = "$(printf '0x%x' "$frame")" ] ||
        fail "the frame does not have the focus at start: $(xprop -root _NET_ACTIVE_WINDOW)"
    frame_before="$frame_X,$frame_Y ${frame_WIDTH}x$frame_HEIGHT"

    # An edit, and a close whose question is cancelled: the program stays as it was.
    paint_water
    request_close
    answer_question Escape
    kill -0 "$program_pid" 2>/dev/null || fail "the program ended although the question was cancelled"
    xdotool search --onlyvisible --name '^Zandrel$' | grep -qx "$frame" ||
        fail "the frame went although the question was cancelled"
    poll "the edit to stay after the cancel" 20 client_is "$work/expected/edited.ppm"

    # Requests the program declines; the About box below is answered after them.
    "$close_tool" "$box" || fail "cannot send the close request to the box"
    wmctrl -i -r "$frame" -b add,fullscreen || fail "cannot ask for full screen"
    wmctrl -i -r "$frame" -b add,maximized_vert,maximized_horz || fail "cannot ask to maximize"

    xdotool mousemove 300 2
    xdotool windowfocus --sync "$frame"
    xdotool key alt+f
    poll "the menu alt+f to open" 20 has_other_window popup
    # About is the last item but Quit.
    xdotool key Up Up Return
    # The About box is titled like the frame.
    about_box() { xdotool search --onlyvisible --name '^Zandrel$' 2>/dev/null | grep -vx "$frame"; }
    has_about_box() { about_box >/dev/null; }
    no_about_box() { ! has_about_box; }
    poll "the About box" 20 has_about_box
    about=$(about_box | head -n 1)
    framed() { xprop -id "$1" _NET_FRAME_EXTENTS | grep -q ' = '; }
    poll "$wm to frame the About box" 20 framed "$about"
    geometry "$about" about
    on_screen about || fail "the About box opened with the pointer at the top is off screen: $last"
    xdotool windowfocus --sync "$about"
    xdotool key Escape
    poll "Escape to dismiss the About box" 20 no_about_box

    xdotool search --onlyvisible --name '^Targetting$' | grep -qx "$box" ||
        fail "the close request took the box away"
    geometry "$frame" frame
    [ "$frame_X,$frame_Y ${frame_WIDTH}x$frame_HEIGHT" = "$frame_before" ] ||
        fail "the frame went from $frame_before to $frame_X,$frame_Y ${frame_WIDTH}x$frame_HEIGHT"
    ! xprop -id "$frame" _NET_WM_STATE | grep -Eq 'FULLSCREEN|MAXIMIZED' ||
        fail "the frame stayed $(xprop -id "$frame" _NET_WM_STATE)"

    # What is drawn after the About box reaches the screen: the targeting line shows while the
    # button is held and goes with the release.
    menu m t
    xdotool mousemove "$(mid_x 0)" "$(mid_y 0)" mousedown 1
    xdotool mousemove "$(mid_x $far_c)" "$(mid_y $far_r)"
    line_shown() { ! client_is "$work/expected/edited.ppm" masked; }
    poll "the targeting line drawn after the About box" 20 line_shown
    xdotool mouseup 1
    poll "the targeting line to go with the release" 20 client_is "$work/expected/edited.ppm" masked

    # ---- The box beside the frame: a second copy cascaded with its box beside its own frame; the
    # box moved with the frame and kept on screen; raised with it over another window when the
    # map is clicked, the focus staying with the frame; the frame's size asked back after
    # another program's resize.
    # beside_frame: the box's frame lies on screen and covers nothing of the main window's frame.
    beside_frame() {
        geometry "$frame" frame
        geometry "$box" box
        local fl=$((frame_X - frame_LEFT)) ft=$((frame_Y - frame_TOP))
        local fr=$((frame_X + frame_WIDTH + frame_RIGHT)) fb=$((frame_Y + frame_HEIGHT + frame_BOTTOM))
        local bl=$((box_X - box_LEFT)) bt=$((box_Y - box_TOP))
        local br=$((box_X + box_WIDTH + box_RIGHT)) bb=$((box_Y + box_HEIGHT + box_BOTTOM))
        last="frame $fl,$ft to $fr,$fb, box $bl,$bt to $br,$bb"
        on_screen box && { [ "$bl" -ge "$fr" ] || [ "$br" -le "$fl" ] || [ "$bt" -ge "$fb" ] || [ "$bb" -le "$ft" ]; }
    }
    # stacked_above UPPER LOWER: UPPER comes after LOWER in the window manager's stacking order.
    stacked_above() {
        local order
        order=$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,//g')
        last="stacking $order"
        local upper lower i=0 w
        for w in $order; do
            i=$((i + 1))
            [ "$((w))" -ne "$1" ] || upper=$i
            [ "$((w))" -ne "$2" ] || lower=$i
        done
        [ -n "${upper:-}" ] && [ -n "${lower:-}" ] && [ "$upper" -gt "$lower" ]
    }
    frame_active() { xprop -root _NET_ACTIVE_WINDOW | grep -q "# $(printf '0x%x' "$frame")\b"; }
    poll "the box beside the frame at start" 20 beside_frame

    first_X=$frame_X first_Y=$frame_Y
    (cd "$work" && exec env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/run" \
        LANG=C.UTF-8 DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb "$program" \
        >"$work/stdout.copy" 2>"$work/stderr.copy") &
    copy_pid=$!
    second_frame() { xdotool search --onlyvisible --name '^Zandrel$' 2>/dev/null | grep -vx "$frame" | head -n 1; }
    second_box() { xdotool search --onlyvisible --name '^Targetting$' 2>/dev/null | grep -vx "$box" | head -n 1; }
    second_shown() { [ -n "$(second_frame)" ] && [ -n "$(second_box)" ]; }
    poll "the second copy's windows" 20 second_shown
    first_frame=$frame first_box=$box
    frame=$(second_frame) box=$(second_box)
    cascaded() {
        geometry "$frame" frame
        local dx=$((frame_X - first_X)) dy=$((frame_Y - first_Y))
        last="the second frame at $frame_X,$frame_Y, the first at $first_X,$first_Y"
        # A title bar to the right and as far down (or up from the bottom), give or take the
        # border the window manager puts around the title bar.
        local off=$((dy < 0 ? dx + dy : dx - dy))
        [ "$dx" -ge 10 ] && [ "${off#-}" -le 4 ]
    }
    poll "the second copy cascaded from the first" 20 cascaded
    on_screen frame || fail "the second copy's frame is not wholly on screen: $last"
    poll "the second copy's box beside its own frame" 20 beside_frame
    wmctrl -i -c "$frame" || fail "cannot ask $wm to close the second copy"
    copy_ended() { ! kill -0 "$copy_pid" 2>/dev/null; }
    poll "the second copy to end" 20 copy_ended
    rc=0
    wait "$copy_pid" || rc=$?
    [ "$rc" -eq 0 ] || fail "the second copy exited with code $rc"
    [ ! -s "$work/stderr.copy" ] || fail "the second copy wrote to standard error: $(head -c 500 "$work/stderr.copy")"
    frame=$first_frame box=$first_box

    for place in 300,200 700,300 40,500; do
        xdotool windowmove "$frame" "${place%,*}" "${place#*,}"
        moved() { geometry "$frame" frame && [ "$frame_X,$frame_Y" != "$first_X,$first_Y" ]; }
        poll "the frame to move to $place" 20 moved
        first_X=$frame_X first_Y=$frame_Y
        poll "the box beside the frame moved to $place" 20 beside_frame
    done

    # Another window over the box and part of the map; a click on the map's uncovered part.
    geometry "$box" box
    xlogo -geometry "400x300+$((box_X - 60))+$((box_Y - 40))" >/dev/null 2>&1 &
    cover_pid=$!
    cover_shown() { cover=$(xdotool search --onlyvisible --class xlogo 2>/dev/null | head -n 1) && [ -n "$cover" ]; }
    poll "the window over the box" 20 cover_shown
    poll "the window over the box on top" 20 stacked_above "$cover" "$box"
    # The person works in the other window (a window manager may have kept the focus on the
    # frame when it appeared), then comes back to the map.
    xdotool windowactivate --sync "$cover" 2>/dev/null || true
    cover_active() { xprop -root _NET_ACTIVE_WINDOW | grep -q "# $(printf '0x%x' "$cover")\b"; }
    poll "the other window to have the focus" 20 cover_active
    geometry "$frame" frame
    client_y=$((frame_Y + frame_HEIGHT - client_h))
    xdotool mousemove "$(mid_x 0)" "$(mid_y 0)" click 1
    poll "the focus with the frame after the click" 20 frame_active
    # Where the window manager raised the frame over the other window (openbox, xfwm4; icewm
    # raises nothing on a click inside a window), the box came up with it.
    raised_with_frame() { ! stacked_above "$frame" "$cover" || stacked_above "$box" "$cover"; }
    poll "the box raised with the frame" 20 raised_with_frame
    stacked_above "$frame" "$cover" || [ "$wm" = icewm ] || fail "$wm did not raise the frame: $last"
    kill "$cover_pid"
    wait "$cover_pid" 2>/dev/null || true

    # Minimized, the frame goes and the box stays; restored, the frame has the focus again.
    viewable() { xwininfo -id "$1" | grep -q 'Map State: IsViewable'; }
    hidden() { ! viewable "$1"; }
    xdotool windowminimize "$frame"
    poll "the frame to be minimized" 20 hidden "$frame"
    viewable "$box" || fail "the box went with the minimized frame"
    xdotool windowactivate "$frame"
    poll "the frame to be restored" 20 viewable "$frame"
    poll "the focus with the restored frame" 20 frame_active

    geometry "$frame" frame
    own_size="${frame_WIDTH}x$frame_HEIGHT"
    xdotool windowsize "$frame" 300 300
    own_size_back() { geometry "$frame" frame && [ "${frame_WIDTH}x$frame_HEIGHT" = "$own_size" ]; }
    poll "the frame's own size $own_size back" 20 own_size_back
    # The map is whole again, as before the resize.
    client_y=$((frame_Y + frame_HEIGHT - client_h))
    poll "the map after the resize" 20 client_is "$work/expected/edited.ppm" masked

    # ---- Editing: a drag paints every cell on its way as one step, undone and redone by keys.
    menu m e
    menu t Down Down Down Return
    xdotool mousemove "$(mid_x 3)" "$(mid_y 3)" mousedown 1
    xdotool mousemove "$(mid_x 9)" "$(mid_y 9)"
    xdotool mouseup 1
    poll "the drag to paint its cells" 20 client_is "$work/expected/dragged.ppm" masked
    xdotool windowfocus --sync "$frame"
    xdotool key ctrl+z
    poll "Ctrl+Z to undo the drag" 20 client_is "$work/expected/edited.ppm" masked
    xdotool key ctrl+y
    poll "Ctrl+Y to redo the drag" 20 client_is "$work/expected/dragged.ppm" masked
    xdotool key ctrl+z
    poll "Ctrl+Z to undo the drag again" 20 client_is "$work/expected/edited.ppm" masked
    xdotool key ctrl+shift+z
    poll "Ctrl+Shift+Z to redo the drag" 20 client_is "$work/expected/dragged.ppm" masked

    # Zoom 3 shows each map pixel as a 3 x 3 block, the frame sized to the whole map and on
    # screen, the box beside it; Ctrl+0 goes back.
    xdotool windowfocus --sync "$frame"
    xdotool key ctrl+plus
    xdotool key ctrl+equal
    $convert "$work/expected/dragged.ppm" -scale 300% "$work/expected/dragged-3.ppm"
    $convert "$work/expected/dragged.ppm" -scale 300% -fill black \
        -draw "rectangle 0,$((3 * client_h - 75)) 86,$((3 * client_h - 1))" "$work/expected/dragged-3-masked.png"
    zoomed_is() {
        geometry "$frame" frame
        [ "$frame_WIDTH" -eq $((3 * client_w)) ] || { last="the frame is $frame_WIDTH wide"; return 1; }
        local y=$((frame_Y + frame_HEIGHT - 3 * client_h))
        $import -window root "$work/screen.png"
        $convert "$work/screen.png" -crop "$((3 * client_w))x$((3 * client_h))+${frame_X}+$y" +repage \
            -fill black -draw "rectangle 0,$((3 * client_h - 75)) 86,$((3 * client_h - 1))" \
            "$work/client-3-masked.png"
        last="$($compare -metric AE "$work/client-3-masked.png" "$1" null: 2>&1 || true) pixels differ from the map at zoom 3"
        [ "${last%% *}" = 0 ]
    }
    poll "Ctrl++ and Ctrl+= to zoom to 3" 20 zoomed_is "$work/expected/dragged-3-masked.png"
    on_screen frame || fail "the frame at zoom 3 is not wholly on screen: $last"
    poll "the box beside the frame at zoom 3" 20 beside_frame
    xdotool key ctrl+0
    client_is_again() { geometry "$frame" frame; client_y=$((frame_Y + frame_HEIGHT - client_h)); client_is "$@"; }
    poll "Ctrl+0 to go back to the actual size" 20 client_is_again "$work/expected/dragged.ppm" masked

    # The map as a picture: a PNG of the client's pixels, written through the file dialog.
    picture="$work/dragged.png"
    menu f e
    # By its title: under a window manager, windows of its own have names too.
    dialog=$(timeout $((20 * slowdown)) xdotool search --sync --onlyvisible --name '^Export Picture$' | head -n 1) ||
        fail "the Export Picture dialog did not appear"
    xdotool windowfocus --sync "$dialog"
    xdotool type --delay 10 "$picture"
    xdotool key Return
    no_export_dialog() { ! xdotool search --onlyvisible --name '^Export Picture$' >/dev/null 2>&1; }
    poll "the Export Picture dialog to close" 20 no_export_dialog
    picture_is() {
        [ -s "$picture" ] || { last="no picture at $picture"; return 1; }
        $convert "$picture" -fill black -draw "$origin_mask" "$work/picture-masked.png"
        $convert "$1" -fill black -draw "$origin_mask" "$work/expected-masked.png"
        last="$($compare -metric AE "$work/picture-masked.png" "$work/expected-masked.png" null: 2>&1 || true) pixels of the picture differ from $(basename "$1")"
        [ "${last%% *}" = 0 ]
    }
    poll "the exported picture" 20 picture_is "$work/expected/dragged.ppm"
    [ "$($convert "$picture" -format '%m %wx%h' info:)" = "PNG ${client_w}x$client_h" ] ||
        fail "the picture is not a $client_w x $client_h PNG"

    close_program wm discard

    # A map loaded, painted and saved with Ctrl+S to its own file, with no dialog: the title
    # marks the edit until then, and the map opened again has it.
    map="$work/t1.map"
    head -c 4872 /dev/zero >"$map"
    start_program keys "$map"
    poll "the loaded map" 20 client_is "$work/expected/initial.ppm"
    paint_water
    poll "the title to mark the edit" 20 titled "t1.map* — Zandrel"
    xdotool windowfocus --sync "$frame"
    xdotool key ctrl+s
    poll "Ctrl+S to save the map" 20 titled "t1.map — Zandrel"
    water_saved "$map" || fail "Ctrl+S did not save the edit to $map"
    close_program keys
    start_program reopened "$map"
    poll "the saved edit in the map opened again" 20 client_is "$work/expected/edited.ppm"
    close_program reopened

    # A kill that nothing can catch, soon after an edit: the next start offers the edit back,
    # and takes it as an edit of the same file.
    map="$work/t2.map"
    head -c 4872 /dev/zero >"$map"
    start_program killed "$map"
    paint_water
    kept() { compgen -G "$work/home/.local/state/zandrel/unsaved-*.keep" >/dev/null; }
    poll "the unsaved edit to be kept" 20 kept
    kill -9 "$program_pid"
    wait "$program_pid" 2>/dev/null || true
    program_pid=
    start_program restored "$map"
    answer_question Return
    poll "the restored edit" 20 client_is "$work/expected/edited.ppm"
    poll "the title to mark the restored edit" 20 titled "t2.map* — Zandrel"
    ! water_saved "$map" || fail "the restore wrote the map file"
    close_program restored discard
    ! kept || fail "the edit discarded on closing is still kept"

    # A session manager's checkpoint with the question it lets the program ask (xsm's default),
    # answered No: the program goes on with its edit. Then the session lost, and its restart: the
    # map comes back with its edit, unasked. Then a shutdown of the session: the question once
    # more, cancelled, and the session goes on; again, answered No, and the program ends with the
    # session; the session's next start brings the map back.
    map="$work/t3.map"
    head -c 4872 /dev/zero >"$map"
    echo "$program $map" >"$work/home/.xsmstartup"
    start_sm() {
        (cd "$work" && exec "${program_env[@]}" DISPLAY="$DISPLAY" xsm "$@" \
            >>"$work/xsm.log" 2>&1) &
        sm_pid=$!
    }
    # xsm's window, once it shows: Checkpoint is the button at 45, 50 in it, Shutdown the menu
    # button beside it, whose first item, With Checkpoint, is below it.
    sm_window() {
        sm_window=$(timeout $((20 * slowdown)) xdotool search --sync --onlyvisible --name '^xsm: ' | head -n 1) ||
            fail "xsm's window did not appear"
        geometry "$sm_window" sm
    }
    # save_dialog TITLE [NAME]: in xsm's dialog TITLE, types the session's NAME when given and
    # presses the dialog's first button, the interaction left as it is.
    save_dialog() {
        local dialog
        dialog=$(timeout $((20 * slowdown)) xdotool search --sync --onlyvisible --name "^$1\$" | head -n 1) ||
            fail "xsm's $1 dialog did not appear"
        geometry "$dialog" cp
        if [ $# -gt 1 ]; then
            xdotool windowfocus "$dialog"
            xdotool mousemove $((cp_X + 200)) $((cp_Y + 18))
            xdotool type --delay 20 "$2"
        fi
        xdotool mousemove $((cp_X + 50)) $((cp_Y + 138)) click 1
    }
    start_sm
    found_program "t3.map — Zandrel"
    program_pid=$(xdotool getwindowpid "$frame")
    paint_water
    sm_window
    xdotool mousemove $((sm_X + 45)) $((sm_Y + 50)) click 1
    save_dialog Checkpoint e2e
    answer_question alt+n
    checkpointed() { grep -q -- '-session' "$work/home/.XSM-e2e" 2>/dev/null; }
    poll "xsm to save the session" 20 checkpointed
    kill -0 "$program_pid" 2>/dev/null || fail "the checkpoint ended the program"
    poll "the title to mark the edit after the checkpoint" 20 titled "t3.map* — Zandrel"
    poll "the edit to stay after the checkpoint" 20 client_is "$work/expected/edited.ppm"
    ! water_saved "$map" || fail "the checkpoint's No wrote the map file"
    # The session lost as a machine loses it: the manager first, so that it keeps the session.
    kill -9 "$sm_pid"
    wait "$sm_pid" 2>/dev/null || true
    kill -9 "$program_pid"
    sm_pid=
    program_pid=
    # The lock on the session that the killed manager left.
    rm -f "$work/home/.XSMlock-e2e"
    start_sm -session e2e
    found_program 't3\.map\* — Zandrel'
    program_pid=$(xdotool getwindowpid "$frame")
    poll "the session's map with its edit" 20 client_is "$work/expected/edited.ppm"
    no_question || fail "the session's restart asked a question"
    # The shutdown: xsm's Shutdown menu, its first item, and the dialog's Shutdown button. The
    # first is cancelled at the question, and the session goes on with the program and its edit.
    shut_down() {
        sm_window
        xdotool mousemove $((sm_X + 140)) $((sm_Y + 50)) mousedown 1
        xdotool sleep 0.3 mousemove $((sm_X + 150)) $((sm_Y + 75)) sleep 0.3 mouseup 1
        save_dialog Shutdown
    }
    shut_down
    answer_question Escape
    # xsm tells that the program did not save, and goes on once that is acknowledged.
    told=$(timeout $((20 * slowdown)) xdotool search --sync --onlyvisible --name '^Save Failure$' | head -n 1) ||
        fail "xsm did not tell of the cancelled shutdown"
    geometry "$told" told
    xdotool mousemove $((told_X + 16)) $((told_Y + told_HEIGHT - 16)) click 1
    not_told() { ! xdotool search --onlyvisible --name '^Save Failure$' >/dev/null 2>&1; }
    poll "xsm's Save Failure to close" 20 not_told
    kill -0 "$program_pid" 2>/dev/null || fail "the cancelled shutdown ended the program"
    kill -0 "$sm_pid" 2>/dev/null || fail "xsm ended although the shutdown was cancelled"
    poll "the edit to stay after the cancelled shutdown" 20 client_is "$work/expected/edited.ppm"
    shut_down
    answer_question alt+n
    program_ended() { ! kill -0 "$program_pid" 2>/dev/null; }
    poll "the program to end with the session" 20 program_ended
    program_pid=
    sm_ended() { ! kill -0 "$sm_pid" 2>/dev/null; }
    poll "xsm to end with the session" 20 sm_ended
    wait "$sm_pid" 2>/dev/null || true
    sm_pid=
    ! water_saved "$map" || fail "the shutdown's No wrote the map file"
    start_sm -session e2e
    found_program 't3\.map\* — Zandrel'
    program_pid=$(xdotool getwindowpid "$frame")
    poll "the map with its edit after the shutdown" 20 client_is "$work/expected/edited.ppm"
    no_question || fail "the session's start after the shutdown asked a question"
    request_close
    answer_question alt+n
    poll "the restarted program to end after the close request" 20 program_ended
    program_pid=
    stop "$sm_pid"
    sm_pid=
    echo "e2e: passed under $wm"
    exit 0
fi

# ---- First run: geometry, first paint, Edit, Save As, Target.
start_program 1
[ "$(xdotool getwindowname "$frame")" = "Zandrel" ] || fail "the frame is not titled Zandrel"
[ "$frame_X" -eq 0 ] && [ $((frame_Y + frame_HEIGHT)) -eq "$screen_h" ] ||
    fail "the frame is not at the desktop's lower left: $frame_X,$frame_Y ${frame_WIDTH}x$frame_HEIGHT"
[ "$frame_WIDTH" -eq "$client_w" ] || fail "the frame is $frame_WIDTH wide, not $client_w"
[ "$box_X" -eq $((frame_X + frame_WIDTH + 10)) ] ||
    fail "the box's left edge is at $box_X, not 10 px right of the frame"
[ "$box_Y" -eq "$frame_Y" ] || fail "the box's top is at $box_Y, the frame's at $frame_Y"

poll "the first paint" 20 client_is "$work/expected/initial.ppm"
# The client is exactly 390 rows: its top row is black ground, the row above it is the menu bar.
$convert "$work/screen.png" -crop "${client_w}x1+${frame_X}+$((client_y - 1))" +repage \
    -format '%[max]' info: >"$work/above.txt"
[ "$(cat "$work/above.txt")" != 0 ] || fail "the row above the client is black ground too"

paint_water
cp "$work/client.png" "$work/edited.png"

map="$work/saved.map"
menu f a Return
file_dialog "$map"
map_saved() { [ -f "$map" ] && [ "$(stat -c %s "$map")" -eq 4872 ]; }
poll "the map file of 4,872 bytes" 20 map_saved
water_saved "$map" ||
    fail "cell ($edit_c, $edit_r) is not saved as water: $(od -An -tx1 -j240 -N4 "$map")"

# Every terrain along the line, and the unit turned towards the edit cell.
for ((i = 0; i < ${#paints[@]}; i += 3)); do
    downs=()
    for ((d = 301; d < paints[i]; d++)); do downs+=(Down); done
    menu t "${downs[@]}" Return
    xdotool mousemove "$(mid_x "${paints[i + 1]}")" "$(mid_y "${paints[i + 2]}")" click 1
done
menu m m
xdotool mousemove "$(mid_x $edit_c)" "$(mid_y $edit_r)" click 1
poll "the painted map and the turned unit" 20 client_is "$work/expected/painted.ppm"
cp "$work/client.png" "$work/painted.png"

menu m t
xdotool mousemove "$(mid_x 0)" "$(mid_y 0)" mousedown 1
xdotool mousemove "$(mid_x 8)" "$(mid_y 10)"
xdotool mousemove "$(mid_x $far_c)" "$(mid_y $far_r)"
poll "the line and path to the far cell" 20 client_is "$work/expected/drag.ppm" masked
# The frame and the box as a person sees them, for the documentation.
$convert "$work/screen.png" -crop "$((box_X + box_WIDTH))x$((screen_h - frame_Y))+0+$frame_Y" +repage \
    "$work/screenshot.png"
xdotool mouseup 1
poll "the line and path to be erased" 20 client_is "$work/expected/released.ppm"
# Against the earlier screen itself: only the origin's outline differs.
$convert "$work/client.png" -fill black -draw "$origin_mask" "$work/released-masked.png"
$convert "$work/painted.png" -fill black -draw "$origin_mask" "$work/painted-masked.png"
ae=$($compare -metric AE "$work/released-masked.png" "$work/painted-masked.png" null: 2>&1 || true)
[ "$ae" = 0 ] || fail "after the release $ae pixels outside the origin differ from before"
# The cells painted after the save are asked about, and discarded.
close_program 1 discard

# ---- Second run: the saved map loads back.
start_program 2
poll "the first paint of the second run" 20 client_is "$work/expected/initial.ppm"
menu f l
file_dialog "$map"
poll "the loaded map with its water cell" 20 client_is "$work/expected/edited.ppm"
close_program 2

echo "e2e: passed"
