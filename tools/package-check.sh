#!/usr/bin/env bash
# Builds the Debian package and checks it as a person's machine would get it: lintian, the desktop
# entry and AppStream validators, an install with apt-get, a short run of the installed program
# in its own Xvfb server (it must open its window, end on a close request with exit code 0 and
# write nothing), then a purge that leaves none of the package's files behind and takes away any
# package that the install brought in. The machine is left as it was, also when a step fails.
#
# Usage: tools/package-check.sh [build-dir]   (build-pkg/ by default)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-pkg}
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
apt_get() { "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -qq "$@"; }

fail() {
    echo "package-check: $*" >&2
    exit 1
}

installed_packages() {
    dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package}\n' | awk '$1 == "ii" { print $2 }' |
        sort
}

tools/setup.sh package
if dpkg-query -W -f='${Status}' zandrel 2>/dev/null | grep -q 'installed'; then
    fail "zandrel is installed on this machine already; this check installs and purges it, so \
remove it first (apt-get purge zandrel)"
fi

# ---- Build.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZANDREL_TESTS=OFF \
    -DZANDREL_BENCH=OFF -DZANDREL_HARDENING=ON >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}"
rm -f "$build"/zandrel_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/zandrel_*_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single zandrel package"
echo "== package: $(basename "${debs[0]}")"

work=$(mktemp -d /tmp/zandrel-package-check.XXXXXX)
chmod 755 "$work"
deb="$work/$(basename "${debs[0]}")"
cp "${debs[0]}" "$deb"
chmod 644 "$deb"

xvfb_pid=
program_pid=
installed=0
cleanup() {
    local status=$?
    if [ -n "$program_pid" ] && kill -0 "$program_pid" 2>/dev/null; then
        kill "$program_pid" 2>/dev/null || true
        wait "$program_pid" 2>/dev/null || true
    fi
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    if [ "$installed" -eq 1 ]; then
        echo "package-check: removing the package after a failure" >&2
        remove_package || true
    fi
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT

# Purges the package, then whatever its install brought in.
remove_package() {
    apt_get purge zandrel >"$work/purge.log" 2>&1 || {
        cat "$work/purge.log" >&2
        return 1
    }
    installed=0
    local added
    added=$(comm -13 "$work/packages.before" <(installed_packages))
    if [ -n "$added" ]; then
        # shellcheck disable=SC2086 # one package name a word
        apt_get purge $added >>"$work/purge.log" 2>&1 || {
            cat "$work/purge.log" >&2
            return 1
        }
    fi
}

# ---- Static checks of the package.
lint=(lintian --fail-on error,warning --display-info)
if [ "$(id -u)" -eq 0 ]; then
    # lintian only reads the file; it wants no root for that.
    lint=(setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$work" "${lint[@]}")
fi
# From the scratch folder: nobody may not enter the checkout's (a home folder is often 0700).
(cd "$work" && "${lint[@]}" "$deb") >"$work/lintian.log" 2>&1 || {
    cat "$work/lintian.log" >&2
    fail "lintian found errors or warnings"
}
cat "$work/lintian.log"
# The package is built with Debian's hardening flags; lintian names any of them it misses.
if grep -q ' hardening-' "$work/lintian.log"; then
    fail "lintian finds the program not hardened: $(grep ' hardening-' "$work/lintian.log")"
fi
echo "== lintian: no errors, no warnings, no hardening missing"

# What the package holds, and which of its folders are there before it is installed.
dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|; s|/$||' | grep -v '^$' | sort \
    >"$work/contents"
: >"$work/dirs.existing"
while read -r path; do
    [ -d "$path" ] && echo "$path" >>"$work/dirs.existing"
done <"$work/contents"
installed_packages >"$work/packages.before"

# ---- Install.
installed=1
apt_get install --no-install-recommends "$deb" >"$work/install.log" 2>&1 || {
    cat "$work/install.log" >&2
    fail "apt-get could not install the package"
}
[ -x /usr/bin/zandrel ] || fail "the package installed no /usr/bin/zandrel"
for icon_size in 16 24 32 48 64 128 256; do
    icon=/usr/share/icons/hicolor/${icon_size}x${icon_size}/apps/zandrel.png
    [ "$(file -b "$icon" | cut -d, -f1-2)" = "PNG image data, $icon_size x $icon_size" ] ||
        fail "$icon is not a $icon_size x $icon_size PNG: $(file -b "$icon")"
done
grep -q '<svg' /usr/share/icons/hicolor/scalable/apps/zandrel.svg ||
    fail "the package has no scalable icon"
desktop-file-validate /usr/share/applications/zandrel.desktop ||
    fail "the installed desktop entry is not valid"
metainfo=(/usr/share/metainfo/*zandrel*.metainfo.xml)
appstreamcli validate --no-net "${metainfo[@]}" >"$work/appstream.log" 2>&1 || {
    cat "$work/appstream.log" >&2
    fail "the AppStream metadata is not valid"
}
man -l /usr/share/man/man6/zandrel.6.gz >/dev/null 2>"$work/man.log" && [ ! -s "$work/man.log" ] ||
    fail "the manual page does not format cleanly: $(cat "$work/man.log")"
echo "== installed: desktop entry, AppStream metadata, manual page and icons check out"

# ---- A short run of the installed program in an X server of its own.
c++ -O2 -o "$work/x11close" tests/e2e/x11close.cpp -lX11
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 200); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
display=":$(tr -d '[:space:]' <"$work/display")"
mkdir -m 700 "$work/home" "$work/run"
(cd "$work" && exec env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/run" \
    LANG=C.UTF-8 DISPLAY="$display" /usr/bin/zandrel >"$work/stdout" 2>"$work/stderr") &
program_pid=$!
frame=$(DISPLAY=$display timeout 20 xdotool search --sync --onlyvisible --name '^Zandrel$' |
    head -n 1) || fail "the window Zandrel did not appear; the program wrote: $(cat "$work/stderr")"
DISPLAY=$display "$work/x11close" "$frame" || fail "cannot send the close request"
for _ in $(seq 200); do
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$program_pid" 2>/dev/null && fail "the program did not end after the close request"
rc=0
wait "$program_pid" || rc=$?
program_pid=
[ "$rc" -eq 0 ] || fail "the program exited with code $rc: $(cat "$work/stderr")"
[ ! -s "$work/stderr" ] || fail "the program wrote to standard error: $(head -c 500 "$work/stderr")"
[ ! -s "$work/stdout" ] ||
    fail "the program wrote to standard output: $(head -c 500 "$work/stdout")"
kill "$xvfb_pid" 2>/dev/null || true
wait "$xvfb_pid" 2>/dev/null || true
xvfb_pid=
echo "== installed program: opened its window, closed cleanly and silently"

# ---- Purge, and nothing left behind.
dpkg-query -L zandrel | sort >"$work/listed"
remove_package || fail "apt-get could not purge the package"
left=()
while read -r path; do
    if [ -d "$path" ]; then
        grep -qxF "$path" "$work/dirs.existing" || left+=("$path")
    elif [ -e "$path" ] || [ -L "$path" ]; then
        left+=("$path")
    fi
done < <(sort -u "$work/contents" "$work/listed")
[ ${#left[@]} -eq 0 ] || fail "the purge left behind: ${left[*]}"
diff "$work/packages.before" <(installed_packages) >"$work/packages.diff" ||
    fail "the installed packages differ from before: $(cat "$work/packages.diff")"
echo "== purged: no file left behind, the installed packages are as before"
echo "package-check: passed"
