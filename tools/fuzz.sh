#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer
# in a build directory of their own and runs each, side by side, for a bounded number of inputs
# grown from the committed seeds (tests/fuzz/corpus). A crash, a sanitizer report or a broken
# promise fails the run and leaves the input that showed it in <build-dir>/fuzz-artifacts/.
#
# Usage: tools/fuzz.sh [build-dir]   (build-fuzz/ by default)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-fuzz}
jobs=${JOBS:-$(nproc)} # as in the Makefile
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined \
-fno-omit-frame-pointer"

# "target inputs max-len": the map reader's inputs reach a little beyond one map file, the
# picture readers' beyond the program's icon (1,010 bytes).
fuzzers=(
    "fuzz_map 1000000 5000"
    "fuzz_bitmap 500000 2048"
)

# Assertions stay on: a fuzzer is where a broken assumption should show. Warnings are errors
# when ZANDREL_WERROR=ON (as .ci/run sets it).
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_CXX_FLAGS="$flags" \
    -DZANDREL_FUZZ=ON -DZANDREL_BENCH=OFF -DZANDREL_WERROR="${ZANDREL_WERROR:-OFF}" >/dev/null
targets=()
for entry in "${fuzzers[@]}"; do
    targets+=("${entry%% *}")
done
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

work=$(cd "$build" && pwd)
rm -rf "$work/fuzz-corpus" "$work/fuzz-artifacts" "$work/fuzz-logs"
mkdir -p "$work/fuzz-artifacts" "$work/fuzz-logs"
export ASAN_OPTIONS="detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1"

# Each fuzzer grows a corpus of its own in the build directory; the committed seeds are only read.
pids=()
for entry in "${fuzzers[@]}"; do
    read -r target runs maxlen <<<"$entry"
    seeds=tests/fuzz/corpus/${target#fuzz_}
    mkdir -p "$work/fuzz-corpus/$target"
    echo "== $target: $runs inputs of up to $maxlen bytes from $seeds"
    "$build/tests/fuzz/$target" -runs="$runs" -max_len="$maxlen" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/fuzz-artifacts/$target-" \
        "$work/fuzz-corpus/$target" "$seeds" >"$work/fuzz-logs/$target.log" 2>&1 &
    pids+=($!)
done

status=0
for i in "${!fuzzers[@]}"; do
    target=${fuzzers[$i]%% *}
    if wait "${pids[$i]}"; then
        echo "== $target: clean"
        grep -E '^(stat::number_of_executed_units|Done )' "$work/fuzz-logs/$target.log" || true
    else
        echo "== $target: FAILED; its log follows" >&2
        cat "$work/fuzz-logs/$target.log" >&2
        status=1
    fi
done
exit "$status"
