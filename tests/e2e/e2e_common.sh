# Shell functions shared by the end-to-end scripts. The script that sources this defines
# fail MESSAGE, which reports and ends the run.

# running PID: the process is there and has not ended (an ended child stays until it is waited
# for).
running() {
    local state
    state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null) || return 1
    [ "${state%% *}" != Z ]
}

# stop PID...: ends each of the processes that is still running and waits for it; empty ones
# are skipped. One that is still there five seconds after SIGTERM (xsm waits for its clients) is
# killed.
stop() {
    local pid tries
    for pid in "$@"; do
        [ -n "$pid" ] || continue
        kill "$pid" 2>/dev/null || true
        for ((tries = 0; tries < 50; tries++)); do
            running "$pid" || break
            sleep 0.1
        done
        kill -9 "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
}

# A sanitized build starts and draws several times slower: tools/sanitize.sh sets
# ZANDREL_E2E_SLOWDOWN, by which every time limit of these scripts is multiplied.
slowdown=${ZANDREL_E2E_SLOWDOWN:-1}

# poll WHAT SECONDS COMMAND...: runs COMMAND every tenth of a second until it succeeds, and
# fails the test when it has not within SECONDS (times the slowdown). A command may leave a
# detail in $last.
poll() {
    local what=$1 limit=$(($2 * slowdown))
    shift 2
    local deadline=$((SECONDS + limit))
    until "$@"; do
        ((SECONDS < deadline)) || fail "timed out after ${limit} s waiting for $what${last:+ ($last)}"
        sleep 0.1
    done
    last=
}
last=

# start_xvfb SCREEN DIR: starts an Xvfb server of its own, with its files in DIR, on a display
# number the server picks free itself (so that servers started side by side never race for one);
# sets xvfb_pid and exports DISPLAY.
start_xvfb() {
    xvfb_dir=$2
    Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$xvfb_dir/display" 2>"$xvfb_dir/xvfb.log" &
    xvfb_pid=$!
    xvfb_settled() { [ -s "$xvfb_dir/display" ] || ! kill -0 "$xvfb_pid" 2>/dev/null; }
    poll "Xvfb to start" 20 xvfb_settled
    [ -s "$xvfb_dir/display" ] || fail "Xvfb did not start: $(head -c 300 "$xvfb_dir/xvfb.log")"
    DISPLAY=":$(tr -d '[:space:]' <"$xvfb_dir/display")"
    export DISPLAY
}

# start_wm WM DIR: starts a window manager (openbox, icewm or xfwm4) on $DISPLAY, as a person's
# session starts it without the panels and daemons around it, with its home and log in DIR; sets
# wm_pid once it manages the screen. FONTCONFIG_FILE, when set, is the window manager's too.
start_wm() {
    local wm_command attempt
    case $1 in
    openbox) wm_command=(openbox) ;;
    icewm) wm_command=(icewm) ;;
    xfwm4) wm_command=(xfwm4 --compositor=off) ;;
    *) fail "no run under the window manager $1" ;;
    esac
    mkdir -p "$2/home"
    # Ready once it manages the screen, or gone when it could not connect; a window manager that
    # ended at once is started again (seen once among many X servers starting side by side).
    wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
    wm_settled() { wm_ready || ! kill -0 "$wm_pid" 2>/dev/null; }
    for attempt in 1 2 3; do
        env -i PATH=/usr/bin:/bin HOME="$2/home" DISPLAY="$DISPLAY" \
            ${FONTCONFIG_FILE:+FONTCONFIG_FILE="$FONTCONFIG_FILE"} "${wm_command[@]}" \
            >"$2/wm.$attempt.log" 2>&1 &
        wm_pid=$!
        poll "$1 to manage the screen" 20 wm_settled
        wm_ready && break
        wait "$wm_pid" 2>/dev/null || true
        [ "$attempt" -lt 3 ] || fail "$1 did not start: $(head -c 300 "$2/wm.$attempt.log")"
    done
}
