#!/usr/bin/env bash
# Installs what building, testing and running Zandrel need on Debian 12, with apt-get (through
# sudo when not root). Quick when everything is there already.
set -euo pipefail

packages=(
    g++ cmake ninja-build make pkg-config
    qt6-base-dev googletest libgtest-dev libbenchmark-dev
    xvfb xauth xdotool x11-apps x11-utils imagemagick libx11-dev
    clang clang-format clang-tidy libclang-rt-14-dev python3
)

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
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
