// Targeting benchmarks on the headless host: one move of the far end onto a new cell, beside a
// full repaint of the map; the line-of-sight walk over every ordered pair of cells; and the hit
// test over every pixel of the client.
#include "allocations.h"
#include "bench_window.h"

#include "hexes.h"
#include "target.h"
#include "targetlines.h"
#include "window.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// From the unit's cell (0, 0), the two far ends whose walks are among the longest that reach
// their target (32 and 25 cells).
constexpr HEXINDEX ahiFar[2] = {{20, 28}, {20, 10}};

constexpr LONG GRID_CELLS = 305;

// Returns true when both walks from hiFrom end on hiTo, so that a move there draws a full path.
bool WalksReach(HEXINDEX hiFrom, HEXINDEX hiTo)
{
    SetLine(hiFrom, hiTo);
    HEXINDEX ahi[TGT_MAXCELLS];
    for (BOOL fPath : {TRUE, FALSE}) {
        const LONG cCells = TgtWalk(fPath, ahi);
        if (cCells == 0 || ahi[cCells - 1] != hiTo) {
            return false;
        }
    }
    return true;
}

void BM_TgtMove(benchmark::State& state)
{
    if (!BenchProgramWindow()) {
        state.SkipWithError("the program's window could not be set up");
        return;
    }
    if (!WalksReach(zorv.hi, ahiFar[0]) || !WalksReach(zorv.hi, ahiFar[1])) {
        state.SkipWithError("a far end's walk does not reach it");
        return;
    }
    HexDrawMap(hwndClient);
    TgtStart(zorv.hi);
    unsigned uMove = 0;
    const AllocationMeter meter;
    for ([[maybe_unused]] auto _ : state) {
        TgtMove(ahiFar[uMove++ % 2]);
    }
    meter.Report(state);
    TgtEnd();
}
BENCHMARK(BM_TgtMove)->Unit(benchmark::kMicrosecond);

void BM_WalkAllPairs(benchmark::State& state)
{
    if (!BenchProgramWindow()) {
        state.SkipWithError("the program's window could not be set up");
        return;
    }
    const std::vector<HEXINDEX> ahi = GridCells();
    if (ahi.size() != GRID_CELLS) {
        state.SkipWithError("the grid does not hold 305 cells");
        return;
    }
    const AllocationMeter meter;
    for ([[maybe_unused]] auto _ : state) {
        LONG lSum = 0;
        for (const HEXINDEX& hiFrom : ahi) {
            for (const HEXINDEX& hiTo : ahi) {
                SetLine(hiFrom, hiTo);
                lSum += GetVisibility();
            }
        }
        benchmark::DoNotOptimize(lSum);
    }
    meter.Report(state);
    state.SetItemsProcessed(state.iterations() * GRID_CELLS * GRID_CELLS);
}
BENCHMARK(BM_WalkAllPairs)->Unit(benchmark::kMicrosecond);

void BM_HexLocateAllPixels(benchmark::State& state)
{
    const AllocationMeter meter;
    for ([[maybe_unused]] auto _ : state) {
        LONG cFound = 0;
        for (LONG y = 0; y < CLIENT_HEIGHT; y++) {
            for (LONG x = 0; x < CLIENT_WIDTH; x++) {
                HEXINDEX hi;
                cFound += HexLocate(POINTL{x, y}, &hi) ? 1 : 0;
            }
        }
        benchmark::DoNotOptimize(cFound);
    }
    meter.Report(state);
    state.SetItemsProcessed(state.iterations() * CLIENT_WIDTH * CLIENT_HEIGHT);
}
BENCHMARK(BM_HexLocateAllPixels)->Unit(benchmark::kMicrosecond);

} // namespace
