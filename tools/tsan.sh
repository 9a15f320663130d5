#!/usr/bin/env bash
# Builds the threaded test suites with ThreadSanitizer in a build directory of their own and runs
# them on the headless host; any report fails the run. Usage: tools/tsan.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-tsan}
# Suites whose code runs on more than one thread, as "folder/target".
suites=(targeting/test_target)

targets=()
for suite in "${suites[@]}"; do
    targets+=("${suite#*/}")
done

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="-fsanitize=thread -g -O1" -DZANDREL_BENCH=OFF
cmake --build "$build" --target "${targets[@]}"

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
for suite in "${suites[@]}"; do
    echo "== ThreadSanitizer: $suite"
    "$build/tests/$suite"
done
