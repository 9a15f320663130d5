// Tests of the targeting module and its highlight thread: the line-of-sight walk, range and
// angle, and, on the headless host, the rubber band, the readouts and the blinking origin.
#include "target.h"

#include "dialog.h"
#include "game.h"
#include "headless_driver.h"
#include "hexes.h"
#include "program_print.h"
#include "surface.h"
#include "targetlines.h"
#include "watchdog.h"
#include "window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace {

using Cells = std::vector<HEXINDEX>;

constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kGreen = 0x00FF00;

Cells Walk(BOOL fPath)
{
    HEXINDEX ahi[TGT_MAXCELLS];
    LONG cCells = TgtWalk(fPath, ahi);
    return Cells(ahi, ahi + cCells);
}

// The colours one pixel of the client takes, each as it is drawn: read in the damage reports,
// which come on the drawing thread right after each primitive, so that no step goes unseen
// however late the test thread runs.
class DrawnColours {
  public:
    DrawnColours(HWND hwnd, POINTL ptl)
        : surface_(pm::QueryWindow(hwnd).surface),
          ptl_(ptl), seen_{pm::headless::Pixel(hwnd, ptl.x, ptl.y)}
    {
        pm::headless::SetDamageHandler([this](HWND, const RECTL&) {
            const std::uint32_t ul = surface_->Row(ptl_.y)[ptl_.x];
            std::lock_guard lock(mutex_);
            if (ul != seen_.back()) {
                seen_.push_back(ul);
                changed_.notify_all();
            }
        });
    }
    DrawnColours(const DrawnColours&) = delete;
    DrawnColours& operator=(const DrawnColours&) = delete;
    ~DrawnColours() { pm::headless::SetDamageHandler(nullptr); }

    // Waits until done holds of the colours seen so far, the first one the pixel's colour
    // before; returns them. A watchdog of the caller's ends a wait that never ends.
    std::vector<std::uint32_t>
    WaitUntil(const std::function<bool(const std::vector<std::uint32_t>&)>& done)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return done(seen_); });
        return seen_;
    }

  private:
    std::shared_ptr<pm::Surface> surface_;
    POINTL ptl_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::uint32_t> seen_;
};

// Every record of the map grid, as one run.
std::span<MAP> AllCells()
{
    return {&amap[0][0], static_cast<std::size_t>(MAP_COLUMNS) * MAP_HALFROWS};
}

// Saves the map grid and the terrain table and puts them back afterwards.
class TargetWalk : public ::testing::Test {
  protected:
    void SetUp() override
    {
        amapSaved_.assign(AllCells().begin(), AllCells().end());
        std::copy(ater, ater + TERRAIN_COUNT, aterSaved_);
    }
    void TearDown() override
    {
        std::copy(amapSaved_.begin(), amapSaved_.end(), AllCells().begin());
        std::copy(aterSaved_, aterSaved_ + TERRAIN_COUNT, ater);
    }

  private:
    std::vector<MAP> amapSaved_;
    TERRAIN aterSaved_[TERRAIN_COUNT];
};

TEST_F(TargetWalk, PathAndVisibilityTable)
{
    // Every cell costs 1 but the origin, which costs 100: the sum shows how often each was
    // entered. Off the grid a cell adds nothing.
    for (MAP& map : AllCells()) {
        map.iTerrain = 0;
    }
    ater[0].iVisibility = 1;
    ater[1].iVisibility = 100;

    struct Case {
        HEXINDEX hiFrom;
        HEXINDEX hiTo;
        Cells ahiPath;
        Cells ahiSight;
        LONG iVisibility;
    };
    const Case acase[] = {
        {{5, 5}, {5, 5}, {}, {}, 0},
        {{0, 0}, {4, 0}, {}, {}, -1},
        {{0, 0}, {1, 3}, {}, {}, -1},
        {{0, 0}, {1, 1}, {{1, 1}}, {{1, 1}}, 1},
        {{1, 1}, {0, 0}, {{0, 0}}, {{0, 0}}, 1},
        {{0, 0}, {0, 6}, {{0, 2}, {0, 4}, {0, 6}}, {{0, 2}, {0, 4}, {0, 6}}, 3},
        {{10, 14}, {10, 8}, {{10, 12}, {10, 10}, {10, 8}}, {{10, 12}, {10, 10}, {10, 8}}, 3},
        {{0, 0}, {4, 4}, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}, 4},
        {{0, 0},
         {6, 2},
         {{1, 1}, {2, 0}, {3, 1}, {4, 2}, {5, 1}, {6, 2}},
         {{1, 1}, {2, 0}, {3, 1}, {4, 2}, {5, 1}, {6, 2}},
         6},
        {{0, 0},
         {3, 5},
         {{1, 1}, {1, 3}, {2, 2}, {2, 4}, {3, 5}},
         {{1, 1}, {1, 3}, {2, 2}, {2, 4}, {3, 5}},
         5},
        // The line leaves the origin just above its right corner: the visibility walk tests
        // side 0 first and takes it, the drawn path takes the first side.
        {{4, 4},
         {9, 5},
         {{5, 5}, {6, 4}, {7, 5}, {8, 4}, {9, 5}},
         {{5, 3}, {5, 5}, {6, 4}, {7, 5}, {8, 4}, {9, 5}},
         6},
        // Back to the origin without reaching the far end; (4, 6) counts twice.
        {{4, 4},
         {3, 13},
         {{4, 6}, {3, 7}, {3, 5}, {4, 6}, {4, 4}},
         {{4, 6}, {3, 7}, {3, 5}, {4, 6}, {4, 4}},
         104},
        // The visibility walk steps off the grid first.
        {{0, 0},
         {5, 1},
         {{1, 1}, {2, 0}, {3, 1}, {4, 0}, {5, 1}},
         {{1, -1}, {1, 1}, {2, 0}, {3, 1}, {4, 0}, {5, 1}},
         5},
    };
    for (const Case& cs : acase) {
        SCOPED_TRACE(::testing::Message() << cs.hiFrom << " to " << cs.hiTo);
        amap[cs.hiFrom.c][cs.hiFrom.r].iTerrain = 1;
        SetLine(cs.hiFrom, cs.hiTo);
        EXPECT_EQ(Walk(TRUE), cs.ahiPath);
        EXPECT_EQ(Walk(FALSE), cs.ahiSight);
        EXPECT_EQ(GetVisibility(), cs.iVisibility);
        amap[cs.hiFrom.c][cs.hiFrom.r].iTerrain = 0;
    }
}

TEST_F(TargetWalk, CycleStopsAtTheBoundAndReadsMinusOne)
{
    SetLine(HEXINDEX{0, 0}, HEXINDEX{13, 7});
    for (BOOL fPath : {TRUE, FALSE}) {
        SCOPED_TRACE(fPath);
        Cells ahi = Walk(fPath);
        ASSERT_EQ(ahi.size(), static_cast<std::size_t>(TGT_MAXCELLS));
        // It ends circling through (2, 2), (2, 0) and (1, 1).
        EXPECT_EQ(Cells(ahi.end() - 3, ahi.end()), (Cells{{1, 1}, {2, 2}, {2, 0}}));
    }
    EXPECT_EQ(GetVisibility(), -1);
}

// Over every ordered pair of cells: the walk is a chain of neighbours that stops at the first
// arrival on either end, a walk that ends does so well inside the bound, and the visibility is
// -1 exactly when the walk is cut off.
TEST_F(TargetWalk, EveryOrderedPairEndsWithinTheBound)
{
    const Cells ahiGrid = GridCells();
    ASSERT_EQ(ahiGrid.size(), 305u);
    LONG cCycles = 0;
    LONG cLongest = 0;
    for (HEXINDEX hiFrom : ahiGrid) {
        for (HEXINDEX hiTo : ahiGrid) {
            SetLine(hiFrom, hiTo);
            for (BOOL fPath : {TRUE, FALSE}) {
                HEXINDEX ahi[TGT_MAXCELLS];
                LONG cCells = TgtWalk(fPath, ahi);
                ASSERT_LE(cCells, TGT_MAXCELLS);
                HEXINDEX hiPrev = hiFrom;
                for (LONG i = 0; i < cCells; i++) {
                    LONG dc = std::abs(ahi[i].c - hiPrev.c);
                    LONG dr = std::abs(ahi[i].r - hiPrev.r);
                    ASSERT_TRUE((dc == 1 && dr == 1) || (dc == 0 && dr == 2))
                        << hiFrom << " to " << hiTo << " step " << i;
                    ASSERT_TRUE(i == cCells - 1 || (ahi[i] != hiFrom && ahi[i] != hiTo))
                        << hiFrom << " to " << hiTo << " step " << i;
                    hiPrev = ahi[i];
                }
                BOOL fEnded = cCells > 0 && (hiPrev == hiFrom || hiPrev == hiTo);
                if (fEnded) {
                    cLongest = std::max(cLongest, cCells);
                } else if (cCells > 0) {
                    ASSERT_EQ(cCells, TGT_MAXCELLS);
                    if (!fPath) {
                        cCycles++;
                    }
                }
                if (!fPath && cCells > 0) {
                    ASSERT_EQ(GetVisibility() == -1, !fEnded) << hiFrom << " to " << hiTo;
                }
            }
        }
    }
    // The longest walk that ends is well inside the bound; about one pair in forty cycles.
    EXPECT_EQ(cLongest, 47);
    EXPECT_EQ(cCycles, 2301);
}

TEST(TargetIntersect, SideTestTable)
{
    struct Case {
        const char* pszWhat;
        LONG dx;
        float m;
        float b;
        LONG xStart;
        LONG xEnd;
        POINTL ptl1;
        POINTL ptl2;
        BOOL fCrossed;
    };
    const float m127 = 12.0f / 7.0f;
    const Case acase[] = {
        {"vertical, through the side's left end", 0, 0, 0, 44, 44, {44, 13}, {51, 25}, TRUE},
        {"vertical, through the side's right end", 0, 0, 0, 51, 51, {51, 25}, {44, 13}, TRUE},
        {"vertical, beside the side", 0, 0, 0, 52, 52, {44, 13}, {51, 25}, FALSE},
        {"crossing at 51.875 counts for a side up to 51",
         1,
         0,
         26.5f,
         0,
         100,
         {44, 13},
         {51, 25},
         TRUE},
        {"crossing at 53.04 misses", 1, 0, 28.5f, 0, 100, {44, 13}, {51, 25}, FALSE},
        {"crossing beyond the far end", 1, 0, 26.5f, 0, 50, {44, 13}, {51, 25}, FALSE},
        {"crossing on the origin, ends included", 1, 0, 26.5f, 100, 51, {44, 13}, {51, 25}, TRUE},
        {"crossing at -0.5 truncates toward zero",
         1,
         0,
         -6.0f / 7.0f,
         -10,
         10,
         {0, 0},
         {7, 12},
         TRUE},
        {"parallel side", 1, m127, 0, -100, 100, {0, 0}, {7, 12}, FALSE},
        {"horizontal side", 1, 1.0f, 0, 0, 100, {0, 24}, {14, 24}, FALSE},
        {"horizontal side, crossed", 1, 1.0f, 12.0f, 0, 100, {0, 24}, {14, 24}, TRUE},
    };
    for (const Case& cs : acase) {
        SCOPED_TRACE(cs.pszWhat);
        target.dx = cs.dx;
        target.m = cs.m;
        target.b = cs.b;
        target.ptlStart = POINTL{cs.xStart, 0};
        target.ptlEnd = POINTL{cs.xEnd, 0};
        EXPECT_EQ(Intersect(cs.ptl1, cs.ptl2), cs.fCrossed);
    }
}

TEST(TargetNextSide, TestOrderAndFallback)
{
    // From (4, 4) towards (9, 5), entering by side 4: side 0 passes before side 1 is tested.
    SetLine(HEXINDEX{4, 4}, HEXINDEX{9, 5});
    EXPECT_EQ(NextHexSide(HEXINDEX{4, 4}, 4), 0);
    // Entering by side 1 instead, side 2, 3, 4 and 5 are tested and miss; side 0 is the
    // untested fallback.
    EXPECT_EQ(NextHexSide(HEXINDEX{4, 4}, 1), 0);
    // A vertical line far away crosses nothing: the side before the entry side comes back.
    target.dx = 0;
    target.ptlStart = POINTL{1000, 0};
    for (LONG iSide = 0; iSide < 6; iSide++) {
        SCOPED_TRACE(iSide);
        EXPECT_EQ(NextHexSide(HEXINDEX{0, 0}, iSide), (iSide + 5) % 6);
    }
}

TEST(TargetMeasure, RangeAndAngleTable)
{
    struct Case {
        HEXINDEX hiFrom;
        HEXINDEX hiTo;
        LONG iRange;
        LONG iAngle;
    };
    const Case acase[] = {
        {{0, 0}, {0, 0}, 0, 0},  {{0, 0}, {1, 1}, 1, 29},     {{1, 1}, {0, 0}, 1, -150},
        {{0, 0}, {0, 2}, 1, 90}, {{0, 2}, {0, 0}, 1, -90},    {{2, 0}, {0, 0}, 2, 180},
        {{0, 0}, {2, 6}, 4, 59}, {{0, 0}, {13, 23}, 18, 45},  {{0, 0}, {4, 0}, 4, 0},
        {{0, 0}, {1, 3}, 2, 59}, {{10, 14}, {4, 2}, 9, -131}, {{20, 28}, {0, 0}, 24, -141},
    };
    for (const Case& cs : acase) {
        SCOPED_TRACE(::testing::Message() << cs.hiFrom << " to " << cs.hiTo);
        SetLine(cs.hiFrom, cs.hiTo);
        EXPECT_EQ(GetRange(), cs.iRange);
        EXPECT_EQ(GetAngle(), cs.iAngle);
    }
}

// The real client window of the program on the headless host, its map painted with every
// terrain, and the Targetting box.
class TargetOnScreen : public ::testing::Test {
  protected:
    explicit TargetOnScreen(LONG lColors = 16777216) : lColors_(lColors) {}

    void SetUp() override
    {
        pm::headless::Reset();
        pm::headless::SetColorCount(lColors_);
        GameStart();
        for (HEXINDEX hi : GridCells()) {
            amap[hi.c][hi.r].iTerrain = (hi.c + 3 * hi.r) % TERRAIN_COUNT;
        }
        WinSendMsg(hwndClient, WM_PAINT, MPVOID, MPVOID);
        ASSERT_EQ(Snapshot().size(), static_cast<std::size_t>(CLIENT_WIDTH * CLIENT_HEIGHT));
    }
    void TearDown() override
    {
        WinDestroyWindow(hwndInfoBox);
        GameEnd();
        hwndInfoBox = NULLHANDLE;
        hwndClient = NULLHANDLE;
        hwndFrame = NULLHANDLE;
    }

    std::vector<std::uint32_t> Snapshot() { return pm::headless::Snapshot(hwndClient); }
    std::uint32_t Pixel(POINTL ptl) { return pm::headless::Pixel(hwndClient, ptl.x, ptl.y); }
    std::string Readout(ULONG id) { return pm::headless::DlgItemText(hwndInfoBox, id); }

    // Overpaints the outline of hi in a colour through a presentation space of the test's own.
    void DrawOutline(HEXINDEX hi, LONG lColor)
    {
        HPS hps = WinGetPS(hwndClient);
        GpiSetColor(hps, lColor);
        HexDraw(hps, hi);
        WinReleasePS(hps);
    }

    // Which pixels the outline of hi covers, found by drawing it white and then black; leaves
    // the outline black. Only while no highlight thread runs.
    std::vector<bool> OutlineMask(HEXINDEX hi)
    {
        DrawOutline(hi, CLR_WHITE);
        std::vector<std::uint32_t> aWhite = Snapshot();
        DrawOutline(hi, CLR_BLACK);
        std::vector<std::uint32_t> aBlack = Snapshot();
        std::vector<bool> afOutline(aWhite.size());
        for (std::size_t i = 0; i < aWhite.size(); i++) {
            afOutline[i] = aWhite[i] != aBlack[i];
        }
        return afOutline;
    }

    // Expects the client to equal aBefore everywhere but on the outline of hi, which is black.
    void ExpectRestoredButBlackOutline(const std::vector<std::uint32_t>& aBefore, HEXINDEX hi)
    {
        std::vector<std::uint32_t> aAfter = Snapshot();
        std::vector<bool> afOutline = OutlineMask(hi);
        ASSERT_EQ(aAfter.size(), aBefore.size());
        LONG cOutline = 0;
        LONG cWrong = 0;
        for (std::size_t i = 0; i < aAfter.size(); i++) {
            cOutline += afOutline[i] ? 1 : 0;
            std::uint32_t ulExpected = afOutline[i] ? kBlack : aBefore[i];
            if (aAfter[i] != ulExpected && cWrong++ < 5) {
                ADD_FAILURE() << "pixel (" << i % CLIENT_WIDTH << ", " << i / CLIENT_WIDTH
                              << ") is " << std::hex << aAfter[i] << ", expected " << ulExpected;
            }
        }
        EXPECT_EQ(cWrong, 0);
        EXPECT_GT(cOutline, 60);
    }

    const LONG lColors_;
};

// The same with the display's colour count as the parameter: the highlight blinks on few
// colours and runs through the reds on many.
class TargetBothStyles : public TargetOnScreen, public ::testing::WithParamInterface<LONG> {
  protected:
    TargetBothStyles() : TargetOnScreen(GetParam()) {}
};

INSTANTIATE_TEST_SUITE_P(Colours, TargetBothStyles, ::testing::Values(16, 16777216),
                         [](const ::testing::TestParamInfo<LONG>& test) {
                             return test.param > 16 ? std::string("TrueColour")
                                                    : std::string("SixteenColours");
                         });

// The bottom edge's middle: on the outline, away from every line that leaves the midpoint
// upwards or sideways.
POINTL BottomOfOutline(HEXINDEX hi)
{
    POINTL ptl = HexCoord(hi);
    return POINTL{ptl.x + 7, ptl.y};
}

TEST_P(TargetBothStyles, PressDrawsNothingAndLeavesTheReadouts)
{
    Watchdog watchdog(std::chrono::seconds(60), "a press and a release");
    const HEXINDEX hiOrigin{6, 8};
    std::vector<std::uint32_t> aBefore = Snapshot();
    TgtStart(hiOrigin);
    TgtMove(hiOrigin);
    TgtEnd();
    for (ULONG id : {IDT_RANGE, IDT_ANGLE, IDT_VISIBILITY}) {
        EXPECT_EQ(Readout(id), "") << id;
    }
    ExpectRestoredButBlackOutline(aBefore, hiOrigin);
}

TEST_P(TargetBothStyles, ReadoutsOfEachMoveAndAfterTheRelease)
{
    Watchdog watchdog(std::chrono::seconds(60), "moves and a release");
    // Light woods on (5, 3) adds 3: only the visibility walk enters it. Everything else on
    // the way is clear ground.
    for (HEXINDEX hi : GridCells()) {
        amap[hi.c][hi.r].iTerrain = 0;
    }
    amap[5][3].iTerrain = 3;
    amap[0][6].iTerrain = 4;
    struct Case {
        HEXINDEX hiFrom;
        HEXINDEX hiTo;
        const char* pszAngle;
        const char* pszRange;
        const char* pszVisibility;
    };
    const Case acase[] = {
        {{4, 4}, {9, 5}, "6", "5", "3"},       {{0, 2}, {0, 0}, "-90", "1", "0"},
        {{1, 1}, {0, 0}, "-150", "1", "0"},    {{0, 0}, {4, 0}, "0", "4", "-1"},
        {{0, 0}, {0, 6}, "90", "3", "2"},      {{0, 0}, {13, 7}, "16", "13", "-1"},
        {{20, 28}, {0, 0}, "-141", "24", "0"}, {{10, 14}, {4, 2}, "-131", "9", "3"},
    };
    for (const Case& cs : acase) {
        SCOPED_TRACE(::testing::Message() << cs.hiFrom << " to " << cs.hiTo);
        TgtStart(cs.hiFrom);
        TgtMove(cs.hiTo);
        EXPECT_EQ(Readout(IDT_ANGLE), cs.pszAngle);
        EXPECT_EQ(Readout(IDT_RANGE), cs.pszRange);
        EXPECT_EQ(Readout(IDT_VISIBILITY), cs.pszVisibility);
        TgtEnd();
        EXPECT_EQ(Readout(IDT_ANGLE), cs.pszAngle);
        EXPECT_EQ(Readout(IDT_RANGE), cs.pszRange);
        EXPECT_EQ(Readout(IDT_VISIBILITY), cs.pszVisibility);
    }

    // Back onto the origin: everything reads 0.
    TgtStart(HEXINDEX{4, 4});
    TgtMove(HEXINDEX{9, 5});
    TgtMove(HEXINDEX{4, 4});
    EXPECT_EQ(Readout(IDT_ANGLE), "0");
    EXPECT_EQ(Readout(IDT_RANGE), "0");
    EXPECT_EQ(Readout(IDT_VISIBILITY), "0");
    TgtEnd();
}

TEST_P(TargetBothStyles, RubberBandLeavesOnlyTheBlackOutline)
{
    Watchdog watchdog(std::chrono::seconds(120), "a drag over the map");
    const HEXINDEX hiOrigin{10, 14};
    std::vector<std::uint32_t> aBefore = Snapshot();
    TgtStart(hiOrigin);
    // Out to every kind of far end and back through the origin, with repeats.
    const Cells ahiPath = {{10, 16}, {10, 16}, {13, 7},  {0, 0},   {20, 28}, {10, 14}, {4, 4},
                           {9, 5},   {10, 12}, {10, 14}, {15, 15}, {1, 27},  {11, 15}, {3, 13}};
    for (HEXINDEX hi : ahiPath) {
        TgtMove(hi);
    }
    TgtEnd();
    ExpectRestoredButBlackOutline(aBefore, hiOrigin);
}

TEST_F(TargetOnScreen, PathAndLineDrawnTwiceRestoreTheSurface)
{
    Watchdog watchdog(std::chrono::seconds(600), "drawing to every far end");
    // No operation runs, so no highlight thread touches the surface: every pixel must return.
    const Cells ahiOrigin = {{0, 0}, {20, 0}, {0, 28}, {20, 28}, {10, 14}, {5, 15}};
    for (HEXINDEX hiOrigin : ahiOrigin) {
        for (HEXINDEX hiTo : GridCells()) {
            if (hiTo == hiOrigin) {
                continue;
            }
            SetLine(hiOrigin, hiOrigin);
            std::vector<std::uint32_t> aBefore = Snapshot();
            TgtMove(hiTo);
            TgtMove(hiOrigin);
            ASSERT_EQ(Snapshot(), aBefore) << hiOrigin << " to " << hiTo;
        }
    }
}

TEST_P(TargetBothStyles, RepaintEndsTheOperationSilently)
{
    Watchdog watchdog(std::chrono::seconds(60), "a repaint during an operation");
    std::vector<std::uint32_t> aClean = Snapshot();
    TgtStart(HEXINDEX{0, 0});
    TgtMove(HEXINDEX{13, 23});
    TID tid = target.tid;
    WinSendMsg(hwndClient, WM_PAINT, MPVOID, MPVOID);
    EXPECT_FALSE(target.fActive);
    EXPECT_NE(DosWaitThread(&tid, DCWW_NOWAIT), ERROR_THREAD_NOT_TERMINATED);
    // The highlight is over before the map is drawn again: not a pixel is left of it.
    EXPECT_EQ(Snapshot(), aClean);
    WinSendMsg(hwndClient, WM_BUTTON1UP, MPFROM2SHORT(40, 40), MPVOID);
    EXPECT_EQ(Snapshot(), aClean);

    // The next operation starts afresh.
    TgtStart(HEXINDEX{0, 0});
    TgtMove(HEXINDEX{4, 4});
    EXPECT_EQ(Readout(IDT_RANGE), "4");
    TgtEnd();
    ExpectRestoredButBlackOutline(aClean, HEXINDEX{0, 0});
}

TEST_P(TargetBothStyles, ThousandQuickOperations)
{
    Watchdog watchdog(std::chrono::seconds(300), "1,000 operations");
    const HEXINDEX hiOrigin{7, 9};
    std::vector<std::uint32_t> aBefore = Snapshot();
    const Cells ahiGrid = GridCells();
    for (int i = 0; i < 1000; i++) {
        TgtStart(hiOrigin);
        TID tidPrevious = target.tid;
        if (i % 2 == 0) {
            TgtMove(ahiGrid[static_cast<std::size_t>(i * 7) % ahiGrid.size()]);
        }
        TgtEnd();
        // The operation's thread has ended before the next one can start.
        ASSERT_NE(DosWaitThread(&tidPrevious, DCWW_NOWAIT), ERROR_THREAD_NOT_TERMINATED) << i;
    }
    ExpectRestoredButBlackOutline(aBefore, hiOrigin);
}

TEST_P(TargetBothStyles, ShutdownDuringAnOperationWaitsForTheThread)
{
    Watchdog watchdog(std::chrono::seconds(60), "shutdown during an operation");
    const HEXINDEX hiOrigin{3, 3};
    TgtStart(hiOrigin);
    TID tid = target.tid;
    ASSERT_NE(tid, NULLHANDLE);
    TgtMove(HEXINDEX{3, 11});
    TgtShutdown();
    EXPECT_NE(DosWaitThread(&tid, DCWW_NOWAIT), ERROR_THREAD_NOT_TERMINATED);
    EXPECT_EQ(target.hpsHighlight, NULLHANDLE);
    EXPECT_EQ(Pixel(BottomOfOutline(hiOrigin)), kBlack);
}

// Few colours: black and red in turn, black first. Many colours: rising reds that fall back to
// black. Both end black, and the presentation space is back on the default colour table.
TEST_P(TargetBothStyles, HighlightPulsesAndEndsBlack)
{
    Watchdog watchdog(std::chrono::seconds(120), "watching the highlight");
    const HEXINDEX hiOrigin{12, 12};
    const POINTL ptl = BottomOfOutline(hiOrigin);
    DrawOutline(hiOrigin, CLR_GREEN);
    ASSERT_EQ(Pixel(ptl), kGreen);
    std::vector<std::uint32_t> aBefore = Snapshot();

    {
        DrawnColours drawn(hwndClient, ptl);
        TgtStart(hiOrigin);
        if (lColors_ <= 16) {
            EXPECT_EQ(drawn.WaitUntil([](const auto& aul) { return aul.size() >= 6; }),
                      (std::vector<std::uint32_t>{kGreen, kBlack, kRed, kBlack, kRed, kBlack}));
        } else {
            // A fall comes at the end of every cycle, when red drops back to black.
            const auto rises = [](const std::vector<std::uint32_t>& aul) {
                LONG cRises = 0;
                for (std::size_t i = 1; i < aul.size(); i++) {
                    cRises += aul[i] > aul[i - 1] ? 1 : 0;
                }
                return cRises;
            };
            const std::vector<std::uint32_t> aulSeen = drawn.WaitUntil([&](const auto& aul) {
                return rises(aul) >= 20 && static_cast<LONG>(aul.size()) - 1 - rises(aul) >= 2;
            });
            for (std::size_t i = 1; i < aulSeen.size(); i++) {
                EXPECT_EQ(aulSeen[i] & 0x00FFFFu, 0u) << std::hex << aulSeen[i];
            }
            // The cycle starts at black and rises one step of red an outline.
            EXPECT_EQ(aulSeen.at(1), kBlack);
            EXPECT_EQ(aulSeen.at(2), 1u * 65536u) << std::hex << aulSeen.at(2);
        }
        TgtEnd();
    }
    EXPECT_EQ(Pixel(ptl), kBlack);
    ExpectRestoredButBlackOutline(aBefore, hiOrigin);

    // The thread has put its colour table back: an index means the default colour again.
    GpiSetColor(target.hpsHighlight, CLR_RED);
    HexDraw(target.hpsHighlight, hiOrigin);
    EXPECT_EQ(Pixel(ptl), kRed);
}

} // namespace
