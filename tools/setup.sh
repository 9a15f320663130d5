#!/usr/bin/env bash
# Installs what Zandrel needs on Debian 12, with apt-get (through sudo when not root). Quick when
# everything is there already.
#   tools/setup.sh run      building and running the program
#   tools/setup.sh test     that, and the test suites, benchmarks, static analysis and fuzzing
#   tools/setup.sh package  that of run, and building and checking the Debian package
#   tools/setup.sh [all]    all of the above
set -euo pipefail

run=(
    g++ cmake ninja-build make pkg-config
    qt6-base-dev qt6-wayland libx11-dev libxcb1-dev libxcb-shm0-dev librsvg2-bin libacl1-dev
    libattr1-dev
)
test=(
    googletest libgtest-dev libbenchmark-dev libpixman-1-dev libxcb-xtest0-dev
    xvfb xauth xdotool x11-apps x11-utils imagemagick libx11-dev
    openbox icewm xfwm4 wmctrl dbus-x11 weston x11-session-utils x11-xserver-utils
    clang clang-format clang-tidy libclang-rt-14-dev python3
)
package=(
    dpkg-dev file lintian desktop-file-utils appstream
    xvfb xauth xdotool libx11-dev
)

case ${1:-all} in
run) packages=("${run[@]}") ;;
test) packages=("${run[@]}" "${test[@]}") ;;
package) packages=("${run[@]}" "${package[@]}") ;;
all) packages=("${run[@]}" "${test[@]}" "${package[@]}") ;;
*)
    echo "usage: tools/setup.sh [run|test|package|all]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

# Another apt-get or dpkg at work holds some of these; apt-get would give up at once.
apt_locks=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock
    /var/cache/apt/archives/lock)
deadline=$((SECONDS + 600))

# Prints the names of the locks above that a process holds now, on one line. /proc/locks lists
# every lock of the system, whichever call took it, by the inode of its file; the device it
# names is the file system's own, which stat does not always give (btrfs, overlays), so the inode
# alone is compared.
held_locks() {
    local lock held=()
    for lock in "${apt_locks[@]}"; do
        [ -e "$lock" ] || continue
        if awk -v inode="$(stat -c %i "$lock")" '$2 != "->" && $6 ~ ":" inode "$" { found = 1 }
            END { exit !found }' /proc/locks; then
            held+=("$lock")
        fi
    done
    echo "${held[*]}"
}

# Waits, saying so once, until no other package manager holds a lock, for ten minutes at most.
wait_for_locks() {
    local held said=0
    while held=$(held_locks) && [ -n "$held" ]; do
        if [ "$said" -eq 0 ]; then
            echo "Waiting for another package manager to finish (it holds $held)," \
                "for up to ten minutes..."
            said=1
        fi
        if [ "$SECONDS" -ge "$deadline" ]; then
            echo "setup: another package manager still holds $held after ten minutes; run" \
                "tools/setup.sh again once it has finished" >&2
            exit 1
        fi
        sleep 1
    done
}

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
wait_for_locks
"${sudo[@]}" apt-get update -qq
wait_for_locks
# apt-get itself waits out the rest of the ten minutes should another take the lock between.
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    -o DPkg::Lock::Timeout=$((deadline > SECONDS ? deadline - SECONDS : 1)) "${missing[@]}"
