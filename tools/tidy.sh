#!/usr/bin/env bash
# Runs clang-tidy (the checks in .clang-tidy) over every translation unit of src/, platform/, res/,
# tools/, tests/ and bench/, in parallel, from the compile database of a build directory of its
# own; any finding fails the run. Usage: tools/tidy.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

build=${1:-build-tidy}
jobs=${JOBS:-$(nproc)} # as in the Makefile

# Configuring writes compile_commands.json; nothing needs building, as the only generated source
# (the pictures) is not ours to check.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZANDREL_BENCH=ON >/dev/null

# The translation units to check, as one regular expression for run-clang-tidy: our folders
# under the source root, which leaves out anything generated in the build tree.
escaped_root=$(printf '%s' "$root" | sed 's/[][\\.*^$(){}?+|]/\\&/g')
pattern="^$escaped_root/(src|platform|res|tools|tests|bench)/"

count=$(python3 - "$build/compile_commands.json" "$pattern" <<'EOF'
import json, re, sys
pattern = re.compile(sys.argv[2])
print(len({e["file"] for e in json.load(open(sys.argv[1])) if pattern.search(e["file"])}))
EOF
)
if [ "$count" -eq 0 ]; then
    echo "tidy: no translation units under $root in $build/compile_commands.json" >&2
    exit 1
fi
echo "== clang-tidy: $count translation units, $jobs at a time"

# run-clang-tidy always asks for colours and prints each command line, and clang-tidy counts the
# warnings it suppressed in system headers; all three are dropped so that only findings remain.
set +e
run-clang-tidy-14 -clang-tidy-binary clang-tidy-14 -p "$build" -quiet -j "$jobs" "$pattern" 2>&1 |
    sed 's/\x1b\[[0-9;]*m//g' | grep -v -e '^clang-tidy-14 ' -e '^[0-9]* warnings\? generated\.$'
status=${PIPESTATUS[0]}
set -e
if [ "$status" -ne 0 ]; then
    echo "== clang-tidy: findings (see above)" >&2
    exit 1
fi
echo "== clang-tidy: clean"
