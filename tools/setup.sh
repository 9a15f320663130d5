#!/usr/bin/env bash
# Installs what Zandrel needs on Debian 12, with apt-get (through sudo when not root). Quick when
# everything is there already.
#   tools/setup.sh run      building and running the program
#   tools/setup.sh test     that, and the test suites, benchmarks, static analysis and fuzzing
#   tools/setup.sh package  that of run, and building and checking the Debian package
#   tools/setup.sh [all]    all of the above
set -euo pipefail

run=(
    g++ cmake ninja-build make
    qt6-base-dev qt6-wayland libx11-dev libxcb1-dev
)
test=(
    pkg-config googletest libgtest-dev libbenchmark-dev libpixman-1-dev
    xvfb xauth xdotool x11-apps x11-utils imagemagick libx11-dev
    openbox icewm xfwm4 wmctrl dbus-x11 weston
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

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
