#!/usr/bin/env bash
# Runs a command with DISPLAY set to an Xvfb server of its own, on a display number the server
# picks free itself (so that runs side by side never race for one), and ends the server after.
#   with_xvfb.sh "SCREEN" COMMAND [ARG...]   e.g. with_xvfb.sh 640x480x24 ./test_x
set -euo pipefail

screen=$1
shift
work=$(mktemp -d)
xvfb_pid=
fail() {
    echo "with_xvfb: $*" >&2
    exit 1
}
# shellcheck source=e2e_common.sh
source "$(dirname "$0")/e2e_common.sh"
# shellcheck disable=SC2317 # called by the trap
cleanup() {
    stop "$xvfb_pid"
    rm -rf "$work"
}
trap cleanup EXIT

start_xvfb "$screen" "$work"
"$@"
