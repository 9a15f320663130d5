#!/usr/bin/env bash
# Builds the benchmarks in Release into build-bench/, runs them and prints each compared figure
# beside its baseline, the ratio, the target and PASS or MISS. Start-up, memory and CPU are
# measured on a private Xvfb display. Exits non-zero only when a figure could not be measured.
# Usage: tools/bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."

build="build-bench"
startup_runs=21
mkdir -p "$build"

echo "Building in $build (Release) ..."
if ! { cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DZANDREL_TESTS=OFF -DZANDREL_BENCH=ON &&
    cmake --build "$build" --target bench_zandrel bench_present bench_ways barewindow benchprobe zandrel; } \
    >"$build/bench-build.log" 2>&1; then
    tail -n 30 "$build/bench-build.log"
    echo "bench: the build failed (whole log in $build/bench-build.log)" >&2
    exit 1
fi

# --- Headless benchmarks: interleaved repetitions, medians. ---
echo "Running the headless benchmarks ..."
csv="$build/bench.csv"
"$build/bench/bench_zandrel" --benchmark_repetitions=31 --benchmark_min_time=0.05 \
    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
    --benchmark_out="$csv" --benchmark_out_format=csv >"$build/bench-console.txt" 2>&1

# Prints the median CPU time of benchmark $1 in microseconds and, after a space, the spread of its
# repetitions (standard deviation over mean) in per cent, from the figures in $2 (the headless
# ones when not given). CPU time rather than wall time keeps the figures steadier on a machine
# that other work shares; with $3 = real, wall time (for work that the X server shares).
median_us() {
    awk -F, -v bench="$1" -v column="$([ "${3:-}" = real ] && echo 3 || echo 4)" '
        function us(t, unit) {
            if (unit == "ns") return t / 1000
            if (unit == "ms") return t * 1000
            if (unit == "s") return t * 1000000
            return t
        }
        $1 == "\"" bench "_median\"" { median = us($column, $5) }
        $1 == "\"" bench "_mean\"" { mean = us($column, $5) }
        $1 == "\"" bench "_stddev\"" { stddev = us($column, $5) }
        END {
            if (median == "" || mean == "") exit 1
            printf "%.1f %.0f\n", median, 100 * stddev / mean
        }' "${2:-$csv}"
}

# Prints the median of benchmark $1's heap allocations per call (its "allocs" counter).
median_allocs() {
    awk -F, -v bench="$1" '
        $1 == "name" { for (i = 1; i <= NF; i++) if ($i == "\"allocs\"" || $i == "allocs") column = i }
        column && $1 == "\"" bench "_median\"" { allocs = $column }
        END {
            if (allocs == "") exit 1
            printf "%g\n", allocs
        }' "$csv"
}

benches=(BM_Clear BM_Memset BM_HexDrawMap BM_PlainMap BM_QtPainterMap BM_TgtMove BM_WalkAllPairs
    BM_HexLocateAllPixels BM_PlainMapIndexed BM_PixmanMap BM_UndoRedoFill305 BM_DragPaint21Cells)
figures=()
for bench in "${benches[@]}"; do
    if ! figure=$(median_us "$bench"); then
        echo "bench: $bench gave no figure (see $build/bench-console.txt)" >&2
        exit 1
    fi
    figures+=("$figure")
done
read -r clear_us clear_cv <<<"${figures[0]}"
read -r memset_us memset_cv <<<"${figures[1]}"
read -r repaint_us repaint_cv <<<"${figures[2]}"
read -r plain_us plain_cv <<<"${figures[3]}"
read -r qt_us qt_cv <<<"${figures[4]}"
read -r move_us move_cv <<<"${figures[5]}"
read -r walk_us walk_cv <<<"${figures[6]}"
read -r locate_us locate_cv <<<"${figures[7]}"
read -r indexed_us indexed_cv <<<"${figures[8]}"
read -r pixman_us pixman_cv <<<"${figures[9]}"
read -r undo_us undo_cv <<<"${figures[10]}"
read -r drag_us drag_cv <<<"${figures[11]}"
for bench in BM_HexDrawMap BM_TgtMove; do
    if ! median_allocs "$bench" >/dev/null; then
        echo "bench: $bench counted no allocations (see $build/bench-console.txt)" >&2
        exit 1
    fi
done
repaint_allocs=$(median_allocs BM_HexDrawMap)
move_allocs=$(median_allocs BM_TgtMove)

# --- Start-up, memory and CPU under Xvfb. ---
echo "Measuring start-up, memory and CPU under Xvfb ..."
work=$(mktemp -d)
xvfb_pid=""
# shellcheck disable=SC2317 # called by the trap
cleanup() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display itself and writes its number to fd 3.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 200); do
    [ -s "$work/display" ] && break
    sleep 0.05
done
if [ ! -s "$work/display" ]; then
    echo "bench: Xvfb did not start" >&2
    exit 1
fi
DISPLAY=":$(head -n 1 "$work/display")"
export DISPLAY
export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

program="$build/src/zandrel"
bare="$build/bench/barewindow"
probe="$build/bench/benchprobe"

# Prints the value of key $1 from the probe line $2.
field() {
    tr ' ' '\n' <<<"$2" | sed -n "s/^$1=//p"
}

# Prints the median of the numbers given as arguments.
median() {
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
        if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Runs the probe; prints its line, or tells why it failed and returns non-zero.
probe_run() {
    local line
    if ! line=$("$probe" "$@" 2>"$work/probe.err"); then
        echo "bench: probe of ${*: -1} failed: $(cat "$work/probe.err") $line" >&2
        return 1
    fi
    echo "$line"
}

failed=0
# One run of each first, so that caches (fonts, shared libraries) are warm for all the others.
probe_run --map -- "$program" >/dev/null || failed=1
probe_run -- "$bare" >/dev/null || failed=1

program_ms=() program_map=() program_kb=()
bare_ms=() bare_map=() bare_kb=()
for _ in $(seq 1 "$startup_runs"); do
    if line=$(probe_run --map -- "$program"); then
        program_ms+=("$(field startup_ms "$line")")
        program_map+=("$(field mapped_ms "$line")")
        program_kb+=("$(field vmhwm_kb "$line")")
    else
        failed=1
    fi
    if line=$(probe_run -- "$bare"); then
        bare_ms+=("$(field startup_ms "$line")")
        bare_map+=("$(field mapped_ms "$line")")
        bare_kb+=("$(field vmhwm_kb "$line")")
    else
        failed=1
    fi
done

cpu_line=$(probe_run --map --cpu -- "$program") || failed=1
cpu_line2=$(QT_SCALE_FACTOR=2 probe_run --map --cpu --scale 2 -- "$program") || failed=1

# A whole frame handed to the X server until the server has taken it, beside the repaint that
# makes it, in wall time (the server's share of the work counts), at scales 1 and 2.
present_rows=()
client_rows=()
for scale in 1 2; do
    out="$build/present-$scale.csv"
    if QT_SCALE_FACTOR=$scale "$build/bench/bench_present" --benchmark_repetitions=15 \
        --benchmark_min_time=0.05 --benchmark_enable_random_interleaving=true \
        --benchmark_report_aggregates_only=true --benchmark_out="$out" \
        --benchmark_out_format=csv >"$build/present-console-$scale.txt" 2>&1 &&
        repaint=$(median_us BM_WholeFrameRepaint/real_time "$out" real) &&
        present=$(median_us BM_WholeFramePresent/real_time "$out" real) &&
        trip=$(median_us BM_RoundTrip/real_time "$out" real) &&
        zoom4=$(median_us BM_Zoom4RepaintAndPresent/real_time "$out" real); then
        present_rows+=("$scale ${repaint%% *} ${present%% *} ${trip%% *} ${zoom4%% *}")
    else
        echo "bench: the whole-frame present gave no figure (see $build/present-console-$scale.txt)" >&2
        failed=1
    fi
done

# The ways a client's pixels take to the X server, in wall time until the server has taken them:
# rectangles sent inline and through the shared image by size, and the client's damage sent by
# the presenter beside painted by Qt.
ways="$build/ways.csv"
ways_rows=()
ways_sizes=(4 8 16 20 24 28 32 40 48 64 96 128 256)
if "$build/bench/bench_ways" --benchmark_repetitions=15 --benchmark_min_time=0.05 \
    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
    --benchmark_out="$ways" --benchmark_out_format=csv >"$build/ways-console.txt" 2>&1; then
    for kb in "${ways_sizes[@]}"; do
        line="$kb"
        for count in 1 8; do
            for way in Inline Shared; do
                if figure=$(median_us "BM_Send$way/kb:$kb/count:$count/process_time/real_time" \
                    "$ways" real); then
                    line+=" ${figure%% *}"
                else
                    failed=1
                fi
            done
        done
        ways_rows+=("$line")
    done
    for part in 0 1; do
        if screen=$(median_us "BM_ClientOnScreen/whole:$part/real_time" "$ways" real) &&
            strips=$(median_us "BM_ClientPaintedByStrips/whole:$part/real_time" "$ways" real) &&
            whole=$(median_us "BM_ClientPaintedWhole/whole:$part/real_time" "$ways" real); then
            client_rows+=("$part ${screen%% *} ${strips%% *} ${whole%% *}")
        else
            failed=1
        fi
    done
else
    failed=1
fi
if [ ${#ways_rows[@]} -ne ${#ways_sizes[@]} ] || [ ${#client_rows[@]} -ne 2 ]; then
    echo "bench: the ways to the X server gave no figure (see $build/ways-console.txt)" >&2
fi

# --- The table. ---
ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'
}
verdict() {
    awk -v r="$1" -v t="$2" 'BEGIN { print (r <= t) ? "PASS" : "MISS" }'
}
row() {
    printf '%-36s %16s %16s %7s %8s  %s\n' "$@"
}

# A row of a headless figure against its baseline: the row's name, the figure's time in us and
# its spread in %, the baseline's, and the target for their ratio.
timed() {
    local r
    r=$(ratio "$2" "$4")
    row "$1" "$2 us ±$3%" "$4 us ±$5%" "$r" "<= $6" "$(verdict "$r" "$6")"
}

echo
echo "Headless figures: CPU time per call, median of 31 interleaved repetitions (± their spread);"
echo "heap allocations: operator new calls per call, median of the same repetitions."
row "Figure" "Measured" "Baseline" "Ratio" "Target" "Result"
row "------------------------------------" "----------------" "----------------" "-------" \
    "--------" "------"

timed "Plain-loop map / colours by index" "$plain_us" "$plain_cv" "$indexed_us" "$indexed_cv" 0.7
timed "Full repaint / plain-loop map" "$repaint_us" "$repaint_cv" "$plain_us" "$plain_cv" 1.3
timed "Full repaint / pixman map" "$repaint_us" "$repaint_cv" "$pixman_us" "$pixman_cv" 0.5
timed "Full repaint / QPainter map" "$repaint_us" "$repaint_cv" "$qt_us" "$qt_cv" 0.15
timed "WinFillRect clear / memset" "$clear_us" "$clear_cv" "$memset_us" "$memset_cv" 1.5
timed "Targeting move / full repaint" "$move_us" "$move_cv" "$repaint_us" "$repaint_cv" 0.3
row "Heap allocations per full repaint" "$repaint_allocs" "-" "-" "0" \
    "$(verdict "$repaint_allocs" 0)"
row "Heap allocations per targeting move" "$move_allocs" "-" "-" "0" \
    "$(verdict "$move_allocs" 0)"
row "Walk, all 93,025 ordered pairs" \
    "$(awk -v t="$walk_us" -v cv="$walk_cv" 'BEGIN { printf "%.1f ms ±%d%%", t / 1000, cv }')" \
    "$(awk -v t="$walk_us" 'BEGIN { printf "%.0f ns/pair", t * 1000 / 93025 }')" "-" "-" "-"
row "Undo or redo of a fill of 305 cells" "$undo_us us ±$undo_cv%" "-" "-" "-" "-"
row "Drag painting, per cell of 21" \
    "$(awk -v t="$drag_us" -v cv="$drag_cv" 'BEGIN { printf "%.2f us ±%d%%", t / 21, cv }')" \
    "-" "-" "-" "-"
row "HexLocate, all 191,100 pixels" \
    "$(awk -v t="$locate_us" -v cv="$locate_cv" 'BEGIN { printf "%.2f ms ±%d%%", t / 1000, cv }')" \
    "$(awk -v t="$locate_us" 'BEGIN { printf "%.1f ns/pixel", t * 1000 / 191100 }')" "-" "-" "-"

if [ ${#program_ms[@]} -gt 0 ] && [ ${#bare_ms[@]} -gt 0 ]; then
    pm=$(median "${program_ms[@]}")
    bm=$(median "${bare_ms[@]}")
    r=$(ratio "$pm" "$bm")
    row "Start-up to first frame, median" "$pm ms" "$bm ms" "$r" "<= 1.1" "$(verdict "$r" 1.1)"
    row "  of which until the window maps" "$(median "${program_map[@]}") ms" \
        "$(median "${bare_map[@]}") ms" "" "" ""
    pk=$(median "${program_kb[@]}")
    bk=$(median "${bare_kb[@]}")
    r=$(ratio "$pk" "$bk")
    row "Peak resident memory (VmHWM), median" "$pk kB" "$bk kB" "$r" "<= 1.1" "$(verdict "$r" 1.1)"
else
    row "Start-up and memory" "not measured" "" "" "" "MISS"
fi

# pulse_row LABEL LINE: the pulse's CPU from a probe line.
pulse_row() {
    local cpu_ms seconds colours pct
    cpu_ms=$(field pulse_cpu_ms "$2")
    seconds=$(field pulse_seconds "$2")
    colours=$(field pulse_colours "$2")
    pct=$(awk -v t="$cpu_ms" -v s="$seconds" 'BEGIN { printf "%.2f", t / (10 * s) }')
    if [ "$colours" -ge 3 ]; then
        row "$1" "$pct % of a core" "$cpu_ms ms in ${seconds} s" "-" "<= 1 %" "$(verdict "$pct" 1)"
    else
        row "$1" "$pct % of a core" "no pulse seen" "-" "<= 1 %" "MISS"
        failed=1
    fi
}
if [ -n "$cpu_line" ] && [ -n "$cpu_line2" ]; then
    idle=$(field idle_ticks "$cpu_line")
    row "CPU while idle, ticks in 3 s" "$idle" "-" "-" "0" \
        "$([ "$idle" -eq 0 ] && echo PASS || echo MISS)"
    pulse_row "CPU while the origin pulses" "$cpu_line"
    pulse_row "  the same at scale 2" "$cpu_line2"
else
    row "CPU while idle and pulsing" "not measured" "" "" "" "MISS"
fi
for entry in "${present_rows[@]}"; do
    read -r scale repaint present trip zoom4 <<<"$entry"
    r=$(ratio "$present" "$repaint")
    if [ "$scale" = 1 ]; then
        row "Whole-frame present / its repaint" "$present us" "$repaint us" "$r" "<= 2" \
            "$(verdict "$r" 2)"
        # The present waits for the server's answer: how long one takes alone, for context.
        row "  of which a bare round trip" "$trip us" "-" "-" "-" "-"
        row "Repaint and present at zoom 4" \
            "$(awk -v t="$zoom4" 'BEGIN { printf "%.2f ms", t / 1000 }')" "-" "-" "<= 2 ms" \
            "$(verdict "$zoom4" 2000)"
    else
        # Four times the pixels for the same repaint: shown for comparison.
        row "  the same at scale 2" "$present us" "$repaint us" "$r" "-" "-"
    fi
done

for entry in "${client_rows[@]}"; do
    read -r part screen strips whole <<<"$entry"
    what=$([ "$part" = 1 ] && echo "Whole client" || echo "Origin's outline")
    row "$what on screen / painted by Qt" "$screen us" "$strips us" "$(ratio "$screen" "$strips")" \
        "-" "-"
    row "  painted by strips / all at once" "$strips us" "$whole us" "$(ratio "$strips" "$whole")" \
        "-" "-"
done

if [ ${#ways_rows[@]} -gt 0 ]; then
    echo
    echo "Rectangles sent to the X server until it has taken them, one, and eight in a row, wall time,"
    echo "median of 15 interleaved repetitions (the presenter sends inline below"
    echo "DirectPresenter::kSharedFrom):"
    printf '%8s %12s %12s %7s %14s %14s %7s\n' "kB" "one inline" "shared" "ratio" "eight inline" \
        "shared" "ratio"
    for entry in "${ways_rows[@]}"; do
        read -r kb inline shared inline8 shared8 <<<"$entry"
        printf '%8s %9s us %9s us %7s %11s us %11s us %7s\n' "$kb" "$inline" "$shared" \
            "$(ratio "$inline" "$shared")" "$inline8" "$shared8" "$(ratio "$inline8" "$shared8")"
    done
fi

echo
echo "Start-up: ${#program_ms[@]} runs each of the program and of the bare Qt window, alternating,"
echo "after one warm-up run each. Details: $build/bench-console.txt, $csv."
exit "$failed"
