# Shell functions shared by the end-to-end scripts. The script that sources this defines
# fail MESSAGE, which reports and ends the run.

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
