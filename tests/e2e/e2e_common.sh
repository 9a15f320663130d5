# Shell functions shared by the end-to-end scripts. The script that sources this defines
# fail MESSAGE, which reports and ends the run.

# stop PID...: ends each of the processes that is still running and waits for it; empty ones
# are skipped.
stop() {
    local pid
    for pid in "$@"; do
        [ -n "$pid" ] || continue
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
}

# poll WHAT SECONDS COMMAND...: runs COMMAND every tenth of a second until it succeeds, and
# fails the test when it has not within SECONDS. A command may leave a detail in $last.
poll() {
    local what=$1 limit=$2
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
