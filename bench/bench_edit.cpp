// Editing benchmarks on the headless host: the undo and the redo of a fill of all 305 cells,
// each redrawing the cells it changes, and a drag that paints a row of cells, per cell.
#include "bench_window.h"

#include "edit.h"
#include "history.h"
#include "window.h"

#include <benchmark/benchmark.h>

namespace {

// Undo and redo of one fill that changed every cell of the map, one of them per iteration.
void BM_UndoRedoFill305(benchmark::State& state)
{
    if (!BenchProgramWindow()) {
        state.SkipWithError("the program's window could not be set up");
        return;
    }
    HistClear();
    HistBeginStep(HIST_FILL);
    for (LONG c = 0; c < MAP_COLUMNS; c++) {
        for (LONG r = c % 2; r < MAP_HALFROWS - c % 2; r += 2) {
            HistSetCell(HEXINDEX{c, r}, amap[c][r].iTerrain == 2 ? 3 : 2);
        }
    }
    HistEndStep();
    bool fUndo = true;
    for ([[maybe_unused]] auto _ : state) {
        if (fUndo) {
            HistUndo();
        } else {
            HistRedo();
        }
        fUndo = !fUndo;
    }
    HistClear();
}
BENCHMARK(BM_UndoRedoFill305)->Unit(benchmark::kMicrosecond);

// A drag along half-row 14 from the left edge of the map to the right: the stroke's press, the
// one move that paints 21 cells, and its end. Half-row 14 lies in the 11 even columns' cells
// (c, 14) and the 10 odd columns' (c, 13) or (c, 15); the line at y crosses exactly one cell in
// each column. tools/bench.sh shows the time per cell: a counter of its own would leave the
// other benchmarks' rows without it, which the CSV output refuses.
void BM_DragPaint21Cells(benchmark::State& state)
{
    if (!BenchProgramWindow()) {
        state.SkipWithError("the program's window could not be set up");
        return;
    }
    HistClear();
    const LONG y = 13 * 14 + 12;
    LONG iTerrain = 0;
    for ([[maybe_unused]] auto _ : state) {
        iCurTer = iTerrain;
        iTerrain = (iTerrain + 1) % TERRAIN_COUNT;
        EditPress(POINTL{0, y}, HEXINDEX{0, 0}, FALSE, FALSE);
        EditDrag(POINTL{CLIENT_WIDTH - 1, y});
        EditEnd();
    }
    HistClear();
}
BENCHMARK(BM_DragPaint21Cells)->Unit(benchmark::kMicrosecond);

} // namespace
