// Tests of Edit mode's painting on the headless host: a drag paints every cell it enters once as
// one step, a fast drag the cells on the segment between two pointer positions, a release the
// client never saw ends the stroke, and Shift+click fills the connected region of one terrain on
// a table of maps.
#include "shell_harness.h"

#include "dialog.h"
#include "hexes.h"
#include "history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <set>
#include <utility>
#include <vector>

namespace {

using shell::ClientPixels;
using shell::RunProgram;
using shell::Step;

class EditTest : public testing::Test {
  protected:
    void SetUp() override { shell::ResetProgram(); }
};

using Cells = std::set<std::pair<LONG, LONG>>;

// The cells of the grid that hold iTerrain.
Cells CellsOf(LONG iTerrain)
{
    Cells cells;
    for (LONG c = 0; c < MAP_COLUMNS; c++) {
        for (LONG r = c % 2; r < MAP_HALFROWS - c % 2; r += 2) {
            if (amap[c][r].iTerrain == iTerrain) {
                cells.insert({c, r});
            }
        }
    }
    return cells;
}

// The cells under the pixels of the line from ptlFrom to ptlTo, both included, as the hit test
// finds them: the larger of the two distances in steps of one pixel, the other rounded half away
// from zero.
std::vector<POINTL> PixelsOfLine(POINTL ptlFrom, POINTL ptlTo)
{
    const LONG dx = ptlTo.x - ptlFrom.x;
    const LONG dy = ptlTo.y - ptlFrom.y;
    const LONG n = std::max(std::abs(dx), std::abs(dy));
    std::vector<POINTL> aptl = {ptlFrom};
    for (LONG i = 1; i <= n; i++) {
        aptl.push_back(POINTL{ptlFrom.x + static_cast<LONG>(std::lround(1.0 * dx * i / n)),
                              ptlFrom.y + static_cast<LONG>(std::lround(1.0 * dy * i / n))});
    }
    return aptl;
}

Cells CellsUnderLine(POINTL ptlFrom, POINTL ptlTo)
{
    Cells cells;
    for (const POINTL ptl : PixelsOfLine(ptlFrom, ptlTo)) {
        HEXINDEX hi;
        if (HexLocate(ptl, &hi)) {
            cells.insert({hi.c, hi.r});
        }
    }
    return cells;
}

void MoveTo(POINTL ptl)
{
    EXPECT_TRUE(pm::headless::Move(hwndClient, ptl.x, ptl.y));
}

// A drag enters each cell once however often it comes back, and only the entered cells change.
TEST_F(EditTest, DragPaintsEachCellItEntersOnceAsOneStep)
{
    long damageAtPress = 0;
    std::vector<Step> steps = {[&] {
        MainCommand(IDM_EDIT);
        MainCommand(IdmTerrain(2));
        damageAtPress = pm::headless::SurfaceDamageCount();
        shell::PressCell({4, 4});
    }};
    // Out and back twice: (4, 4), (4, 6), (4, 4), (4, 6), (5, 7).
    for (const HEXINDEX hi : {HEXINDEX{4, 6}, HEXINDEX{4, 4}, HEXINDEX{4, 6}, HEXINDEX{5, 7}}) {
        steps.push_back([hi] { shell::MoveToCell(hi); });
    }
    long damageDrag = 0;
    steps.push_back([&] {
        damageDrag = pm::headless::SurfaceDamageCount() - damageAtPress;
        shell::ReleaseOnCell({5, 7});
    });
    long damageAtClick = 0;
    steps.push_back([&] {
        EXPECT_EQ(CellsOf(2), (Cells{{4, 4}, {4, 6}, {5, 7}}));
        EXPECT_EQ(HistUndoCount(), 1u);
        damageAtClick = pm::headless::SurfaceDamageCount();
        shell::PressCell({10, 10});
    });
    steps.push_back([&] {
        // Three cells drawn, each once: three times what one press draws.
        const long damageClick = pm::headless::SurfaceDamageCount() - damageAtClick;
        EXPECT_GT(damageClick, 0);
        EXPECT_EQ(damageDrag, 3 * damageClick);
        shell::ReleaseOnCell({10, 10});
    });
    steps.push_back([] {
        HistUndo();
        HistUndo();
        EXPECT_TRUE(CellsOf(2).empty());
    });
    EXPECT_EQ(RunProgram(steps), 0);
}

struct Segment {
    const char* name;
    POINTL ptlFrom;
    POINTL ptlTo;
};

std::ostream& operator<<(std::ostream& os, const Segment& seg)
{
    return os << seg.name;
}

class FastDragTest : public EditTest, public testing::WithParamInterface<Segment> {};

// One move across the map paints every cell under the segment from the last position, exactly
// as many moves of one pixel each do.
TEST_P(FastDragTest, OneMovePaintsEveryCellOnTheSegment)
{
    const Segment& seg = GetParam();
    Cells slow;
    std::vector<Step> steps = {
        [] {
            MainCommand(IDM_EDIT);
            MainCommand(IdmTerrain(1));
        },
        [&] { EXPECT_TRUE(pm::headless::Press(hwndClient, seg.ptlFrom.x, seg.ptlFrom.y)); },
        [&] { MoveTo(seg.ptlTo); },
        [&] { EXPECT_TRUE(pm::headless::Release(hwndClient, seg.ptlTo.x, seg.ptlTo.y)); },
        [&] {
            const Cells expected = CellsUnderLine(seg.ptlFrom, seg.ptlTo);
            EXPECT_GE(expected.size(), 3u);
            EXPECT_EQ(CellsOf(1), expected);
            EXPECT_EQ(HistUndoCount(), 1u);
            HistUndo();
            EXPECT_TRUE(CellsOf(1).empty());
        }};
    // The same drag made slowly, one pixel at a time along the same line.
    steps.push_back([&] { pm::headless::Press(hwndClient, seg.ptlFrom.x, seg.ptlFrom.y); });
    steps.push_back([&] {
        const std::vector<POINTL> aptl = PixelsOfLine(seg.ptlFrom, seg.ptlTo);
        for (std::size_t i = 1; i < aptl.size(); i++) {
            MoveTo(aptl[i]);
        }
    });
    steps.push_back([&] {
        pm::headless::Release(hwndClient, seg.ptlTo.x, seg.ptlTo.y);
        slow = CellsOf(1);
    });
    EXPECT_EQ(RunProgram(steps), 0);
    EXPECT_EQ(slow, CellsUnderLine(seg.ptlFrom, seg.ptlTo));
}

INSTANTIATE_TEST_SUITE_P(
    Segments, FastDragTest,
    testing::Values(Segment{"across the whole map", {3, 5}, {486, 380}},
                    Segment{"along a row", {14, 12}, {476, 12}},
                    Segment{"up a column", {106, 0}, {106, 389}},
                    Segment{"steeply down to the left", {300, 380}, {250, 2}},
                    Segment{"through the gaps between cells", {22, 0}, {22, 389}},
                    Segment{"starting on no cell", {0, 389}, {489, 0}},
                    // As far as a 16-bit coordinate goes, where steps times distance overflow
                    // 32 bits.
                    Segment{"from the last coordinate there is", {65535, 200}, {3, 5}}));

// A release the client never saw (the pointer had left it) ends the stroke with the next move
// that has the button up; that move paints nothing.
TEST_F(EditTest, ReleaseAwayFromTheClientEndsTheStroke)
{
    std::vector<Step> steps = {
        [] {
            MainCommand(IDM_EDIT);
            MainCommand(IdmTerrain(2));
            shell::PressCell({4, 4});
        },
        [] {
            shell::MoveToCell({4, 6});
        },
        [] {
            const RECTL rcl = pm::headless::WindowRectOnDesktop(hwndClient);
            EXPECT_FALSE(pm::headless::ReleaseAt(POINTL{rcl.xRight + 40, rcl.yTop + 40}));
        },
        [] {
            shell::MoveToCell({4, 8});
        },
        [] {
            shell::MoveToCell({4, 10});
        },
        [] {
            EXPECT_EQ(CellsOf(2), (Cells{{4, 4}, {4, 6}}));
            EXPECT_EQ(HistUndoCount(), 1u);
        }};
    EXPECT_EQ(RunProgram(steps), 0);
}

// A map for a fill: each cell's terrain from its column and half-row.
using MapRule = std::function<LONG(LONG c, LONG r)>;

struct FillCase {
    const char* name;
    MapRule rule;
    HEXINDEX hiClicked;
    LONG iTerrain;                                // the terrain the fill paints
    std::function<bool(LONG c, LONG r)> inRegion; // the cells expected to change
};

std::ostream& operator<<(std::ostream& os, const FillCase& fc)
{
    return os << fc.name;
}

class FillTest : public EditTest, public testing::WithParamInterface<FillCase> {};

// Shift+click paints the connected region of the clicked cell's terrain and nothing else, as one
// step; the screen then shows what a repaint of the map shows.
TEST_P(FillTest, ShiftClickPaintsTheConnectedRegion)
{
    const FillCase& fc = GetParam();
    MAP amapBefore[MAP_COLUMNS][MAP_HALFROWS];
    shell::Pixels filled;
    std::vector<Step> steps = {
        [&] {
            for (LONG c = 0; c < MAP_COLUMNS; c++) {
                for (LONG r = c % 2; r < MAP_HALFROWS - c % 2; r += 2) {
                    amap[c][r].iTerrain = fc.rule(c, r);
                }
            }
            for (LONG c = 0; c < MAP_COLUMNS; c++) {
                for (LONG r = 0; r < MAP_HALFROWS; r++) {
                    amapBefore[c][r] = amap[c][r];
                }
            }
            MainCommand(IDM_EDIT);
            MainCommand(IdmTerrain(fc.iTerrain));
            shell::InvalidateClient();
        },
        [&] {
            pm::headless::HoldShift(true);
            shell::PressCell(fc.hiClicked);
            pm::headless::HoldShift(false);
        },
        [&] {
            shell::MoveToCell({20, 28});
        },
        [&] {
            shell::ReleaseOnCell({20, 28});
        },
        [&] {
            bool fChanged = false;
            for (LONG c = 0; c < MAP_COLUMNS; c++) {
                for (LONG r = c % 2; r < MAP_HALFROWS - c % 2; r += 2) {
                    const LONG expected =
                        fc.inRegion(c, r) ? fc.iTerrain : amapBefore[c][r].iTerrain;
                    EXPECT_EQ(amap[c][r].iTerrain, expected) << c << ", " << r;
                    fChanged = fChanged || expected != amapBefore[c][r].iTerrain;
                }
            }
            EXPECT_EQ(HistUndoCount(), fChanged ? 1u : 0u);
            EXPECT_EQ(fMapEdited, fChanged ? TRUE : FALSE);
            filled = ClientPixels();
            shell::InvalidateClient();
        },
        [&] {
            EXPECT_TRUE(ClientPixels() == filled);
            HistUndo();
            for (LONG c = 0; c < MAP_COLUMNS; c++) {
                for (LONG r = 0; r < MAP_HALFROWS; r++) {
                    ASSERT_EQ(amap[c][r].iTerrain, amapBefore[c][r].iTerrain) << c << ", " << r;
                }
            }
        }};
    EXPECT_EQ(RunProgram(steps), 0);
}

LONG Clear(LONG, LONG)
{
    return 0;
}

INSTANTIATE_TEST_SUITE_P(
    Maps, FillTest,
    testing::Values(
        FillCase{"the whole empty map, the unit's cell too",
                 Clear,
                 {10, 10},
                 2,
                 [](LONG, LONG) { return true; }},
        FillCase{"the same terrain changes nothing",
                 Clear,
                 {10, 10},
                 0,
                 [](LONG, LONG) { return false; }},
        // Column 5 of water walls off columns 0 to 4.
        FillCase{"left of a wall of water",
                 [](LONG c, LONG) { return c == 5 ? 2 : 0; },
                 {0, 0},
                 3,
                 [](LONG c, LONG) { return c < 5; }},
        // A gap in the wall at (5, 27) lets the fill through to everything clear.
        FillCase{"through a gap in the wall",
                 [](LONG c, LONG r) { return c == 5 && r != 27 ? 2 : 0; },
                 {0, 0},
                 3,
                 [](LONG c, LONG r) { return c != 5 || r == 27; }},
        // Two columns touch only through the cells between them: column 4 alone of woods,
        // column 6 alone too; the woods of 4 do not reach those of 6 across clear column 5.
        FillCase{"one column, not its like two columns away",
                 [](LONG c, LONG) { return c == 4 || c == 6 ? 4 : 0; },
                 {4, 10},
                 1,
                 [](LONG c, LONG) { return c == 4; }},
        // A ring of the six neighbours of (10, 10) in water: the fill inside stays inside.
        FillCase{"inside a ring of water",
                 [](LONG c, LONG r) {
                     const LONG dc = std::abs(c - 10);
                     const LONG dr = std::abs(r - 10);
                     return (dc == 1 && dr == 1) || (dc == 0 && dr == 2) ? 2 : 0;
                 },
                 {10, 10},
                 5,
                 [](LONG c, LONG r) { return c == 10 && r == 10; }},
        // Filling the ring itself: its six cells touch each other round the middle one.
        FillCase{"the ring itself",
                 [](LONG c, LONG r) {
                     const LONG dc = std::abs(c - 10);
                     const LONG dr = std::abs(r - 10);
                     return (dc == 1 && dr == 1) || (dc == 0 && dr == 2) ? 2 : 0;
                 },
                 {10, 12},
                 7,
                 [](LONG c, LONG r) {
                     const LONG dc = std::abs(c - 10);
                     const LONG dr = std::abs(r - 10);
                     return (dc == 1 && dr == 1) || (dc == 0 && dr == 2);
                 }},
        // A corner cell on the map's edge, cut off by its two neighbours.
        FillCase{
            "a corner cut off",
            [](LONG c, LONG r) { return (c == 20 && r == 26) || (c == 19 && r == 27) ? 8 : 0; },
            {20, 28},
            6,
            [](LONG c, LONG r) { return c == 20 && r == 28; }}));

} // namespace
