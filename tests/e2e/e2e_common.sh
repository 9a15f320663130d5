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
