// Tests of the keyboard's cell cursor on the headless host: its steps over the grid and its level
// runs, its outline kept out of the map's pixels, each key in each mode, and targeting by the
// keyboard giving exactly what a drag of the mouse gives.
#include "shell_harness.h"

#include "cursor.h"
#include "dialog.h"
#include "hexes.h"
#include "target.h"
#include "zorv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pm::Key;
using shell::ClientPixels;
using shell::RunProgram;

// ---- The steps of the arrows over the grid.

TEST(CursorStep, EveryArrowFromBothColumnParitiesAndEveryEdge)
{
    struct Case {
        HEXINDEX hi;
        USHORT usVk;
        LONG rRun;
        HEXINDEX hiExpected;
    };
    const Case acase[] = {
        // Inside, an even column: up and down the column; sideways to the neighbour nearer the
        // run's half-row, the upper one on a tie.
        {{4, 8}, VK_UP, 8, {4, 10}},
        {{4, 8}, VK_DOWN, 8, {4, 6}},
        {{4, 8}, VK_RIGHT, 8, {5, 9}},
        {{4, 8}, VK_LEFT, 8, {3, 9}},
        {{4, 8}, VK_RIGHT, 6, {5, 7}},
        {{4, 8}, VK_LEFT, 7, {3, 7}},
        {{4, 8}, VK_LEFT, 12, {3, 9}},
        // Inside, an odd column.
        {{5, 9}, VK_UP, 9, {5, 11}},
        {{5, 9}, VK_DOWN, 9, {5, 7}},
        {{5, 9}, VK_RIGHT, 9, {6, 10}},
        {{5, 9}, VK_LEFT, 9, {4, 10}},
        {{5, 9}, VK_RIGHT, 8, {6, 8}},
        {{5, 9}, VK_LEFT, 0, {4, 8}},
        // The bottom edge: nothing below; sideways to the one neighbour there is.
        {{4, 0}, VK_DOWN, 0, {4, 0}},
        {{4, 0}, VK_RIGHT, 0, {5, 1}},
        {{4, 0}, VK_LEFT, 0, {3, 1}},
        {{5, 1}, VK_DOWN, 1, {5, 1}},
        {{5, 1}, VK_RIGHT, 0, {6, 0}},
        {{5, 1}, VK_LEFT, 2, {4, 2}},
        // The top edge.
        {{4, 28}, VK_UP, 28, {4, 28}},
        {{4, 28}, VK_RIGHT, 28, {5, 27}},
        {{4, 28}, VK_LEFT, 28, {3, 27}},
        {{5, 27}, VK_UP, 27, {5, 27}},
        {{5, 27}, VK_RIGHT, 28, {6, 28}},
        {{5, 27}, VK_LEFT, 26, {4, 26}},
        {{19, 27}, VK_RIGHT, 27, {20, 28}},
        // The left and right edges: nothing beyond them.
        {{0, 8}, VK_LEFT, 8, {0, 8}},
        {{0, 8}, VK_RIGHT, 8, {1, 9}},
        {{20, 8}, VK_RIGHT, 8, {20, 8}},
        {{20, 8}, VK_LEFT, 8, {19, 9}},
        {{1, 9}, VK_LEFT, 9, {0, 10}},
        {{19, 9}, VK_RIGHT, 9, {20, 10}},
        // The corners.
        {{0, 0}, VK_LEFT, 0, {0, 0}},
        {{0, 0}, VK_DOWN, 0, {0, 0}},
        {{0, 0}, VK_RIGHT, 0, {1, 1}},
        {{0, 0}, VK_UP, 0, {0, 2}},
        {{0, 28}, VK_LEFT, 28, {0, 28}},
        {{0, 28}, VK_UP, 28, {0, 28}},
        {{0, 28}, VK_RIGHT, 28, {1, 27}},
        {{20, 0}, VK_RIGHT, 0, {20, 0}},
        {{20, 0}, VK_DOWN, 0, {20, 0}},
        {{20, 0}, VK_LEFT, 0, {19, 1}},
        {{20, 28}, VK_RIGHT, 28, {20, 28}},
        {{20, 28}, VK_UP, 28, {20, 28}},
        {{20, 28}, VK_LEFT, 28, {19, 27}},
        // Any other key moves nothing.
        {{4, 8}, VK_HOME, 8, {4, 8}},
    };
    for (const Case& cs : acase) {
        SCOPED_TRACE(testing::Message() << cs.hi << " key " << cs.usVk << " run " << cs.rRun);
        EXPECT_EQ(CursorStep(cs.hi, cs.usVk, cs.rRun), cs.hiExpected);
    }
}

TEST(CursorStep, EveryStepFromEveryCellIsANeighbourOnTheGrid)
{
    for (LONG c = 0; c < MAP_COLUMNS; c++) {
        for (LONG r = c % 2; r < MAP_HALFROWS - c % 2; r += 2) {
            const HEXINDEX hi{c, r};
            for (const USHORT usVk : {VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN}) {
                const HEXINDEX hiNext = CursorStep(hi, usVk, r);
                EXPECT_TRUE(CursorIsCell(hiNext)) << hi << " key " << usVk;
                if (hiNext == hi) {
                    continue;
                }
                bool fNeighbour = false;
                for (LONG iSide = 0; iSide < 6; iSide++) {
                    fNeighbour = fNeighbour || HexFromSide(hi, iSide) == hiNext;
                }
                EXPECT_TRUE(fNeighbour) << hi << " to " << hiNext;
            }
        }
    }
}

// Repeated Left and Right presses keep to the half-row where the run began; Up and Down start a
// new run.
TEST(CursorRun, LeftAndRightRunLevelAlongTheMap)
{
    zorv.hi = HEXINDEX{0, 8};
    CursorInit();
    const struct {
        USHORT usVk;
        HEXINDEX hiExpected;
    } asteps[] = {
        {VK_RIGHT, {1, 9}},  {VK_RIGHT, {2, 8}}, {VK_RIGHT, {3, 9}}, {VK_RIGHT, {4, 8}},
        {VK_LEFT, {3, 9}},   {VK_LEFT, {2, 8}},  {VK_UP, {2, 10}},   {VK_RIGHT, {3, 11}},
        {VK_RIGHT, {4, 10}}, {VK_DOWN, {4, 8}},  {VK_DOWN, {4, 6}},  {VK_LEFT, {3, 7}},
        {VK_LEFT, {2, 6}},   {VK_LEFT, {1, 7}},  {VK_LEFT, {0, 6}},  {VK_LEFT, {0, 6}},
        {VK_RIGHT, {1, 7}},  {VK_RIGHT, {2, 6}},
    };
    for (const auto& step : asteps) {
        CursorMove(step.usVk);
        EXPECT_EQ(cursor.hi, step.hiExpected) << "key " << step.usVk;
    }
    // A run along the bottom edge stays on it as far as the grid lets it.
    CursorSet(HEXINDEX{0, 0});
    for (const HEXINDEX hi : std::vector<HEXINDEX>{{1, 1}, {2, 0}, {3, 1}, {4, 0}}) {
        CursorMove(VK_RIGHT);
        EXPECT_EQ(cursor.hi, hi);
    }
    zorv.hi = HEXINDEX{0, 0};
}

// ---- The keys in the running program.

class CursorTest : public testing::Test {
  protected:
    void SetUp() override { shell::ResetProgram(); }
};

void Press(Key key, bool fShift = false)
{
    EXPECT_TRUE(pm::headless::PressKey(hwndClient, key, fShift));
}

// The outline the desktop is given for cell hi: its six corners.
std::vector<POINTL> OutlineOf(HEXINDEX hi)
{
    std::vector<POINTL> aptl;
    const POINTL ptlBase = HexCoord(hi);
    for (const POINTL& ptl : aptlHex) {
        aptl.push_back(POINTL{ptlBase.x + ptl.x, ptlBase.y + ptl.y});
    }
    return aptl;
}

TEST_F(CursorTest, OutlineShowsFromTheFirstKeyOnAndNeverTouchesThePixels)
{
    shell::Pixels before;
    EXPECT_EQ(RunProgram({[&] {
                              before = ClientPixels();
                              EXPECT_TRUE(pm::headless::FocusOutline(hwndClient).empty());
                              EXPECT_EQ(cursor.hi, zorv.hi);
                              // Escape ends nothing and shows nothing.
                              Press(Key::Escape);
                          },
                          [] {
                              EXPECT_TRUE(pm::headless::FocusOutline(hwndClient).empty());
                              Press(Key::Up);
                          },
                          [&] {
                              EXPECT_EQ(pm::headless::FocusOutline(hwndClient), OutlineOf({0, 2}));
                              Press(Key::Right);
                          },
                          [&] {
                              EXPECT_EQ(pm::headless::FocusOutline(hwndClient), OutlineOf({1, 3}));
                              Press(Key::Home);
                          },
                          [&] {
                              EXPECT_EQ(cursor.hi, (HEXINDEX{0, 0}));
                              EXPECT_EQ(pm::headless::FocusOutline(hwndClient), OutlineOf({0, 0}));
                              EXPECT_TRUE(ClientPixels() == before);
                              // A repaint draws no outline either.
                              shell::InvalidateClient();
                          },
                          [&] { EXPECT_TRUE(ClientPixels() == before); }}),
              0);
}

TEST_F(CursorTest, HomeGoesToTheUnitWhereverItStands)
{
    EXPECT_EQ(RunProgram({[] { MainCommand(IDM_MOVE); },
                          [] {
                              shell::PressCell({0, 2});
                          },
                          [] {
                              shell::PressCell({1, 3});
                          },
                          [] {
                              shell::PressCell({1, 3});
                          },
                          [] {
                              EXPECT_EQ(zorv.hi, (HEXINDEX{1, 3}));
                              EXPECT_EQ(cursor.hi, (HEXINDEX{0, 0}));
                              Press(Key::Home);
                          },
                          [] {
                              EXPECT_EQ(cursor.hi, (HEXINDEX{1, 3}));
                          }}),
              0);
}

// What a key leaves: the unit, the terrain of a cell, and whether targeting runs.
struct State {
    HEXINDEX hiUnit;
    LONG iDirection;
    HEXINDEX hiCursor;
    LONG iTerrainAtCursor;
    bool fTargeting;
};

bool operator==(const State& a, const State& b)
{
    return a.hiUnit == b.hiUnit && a.iDirection == b.iDirection && a.hiCursor == b.hiCursor &&
           a.iTerrainAtCursor == b.iTerrainAtCursor && a.fTargeting == b.fTargeting;
}

std::ostream& operator<<(std::ostream& os, const State& s)
{
    return os << "unit " << s.hiUnit << " facing " << s.iDirection << ", cursor " << s.hiCursor
              << " terrain " << s.iTerrainAtCursor << (s.fTargeting ? ", targeting" : "");
}

State Now()
{
    return State{zorv.hi, zorv.iDirection, cursor.hi, amap[cursor.hi.c][cursor.hi.r].iTerrain,
                 target.fActive.load() != FALSE};
}

TEST_F(CursorTest, EachKeyInEachMode)
{
    struct Case {
        const char* name;
        USHORT usMode;
        std::vector<Key> akey;
        State expected;
    };
    // The unit starts on (0, 0) facing up; Edit paints Water (index 2).
    const Case acase[] = {
        {"Move: Space on the faced neighbour steps",
         IDM_MOVE,
         {Key::Up, Key::Space},
         {{0, 2}, 2, {0, 2}, 0, false}},
        {"Move: Enter on another neighbour turns",
         IDM_MOVE,
         {Key::Right, Key::Enter},
         {{0, 0}, 1, {1, 1}, 0, false}},
        {"Move: turn, then step",
         IDM_MOVE,
         {Key::Right, Key::Enter, Key::Space},
         {{1, 1}, 1, {1, 1}, 0, false}},
        {"Move: a far cell does nothing",
         IDM_MOVE,
         {Key::Up, Key::Up, Key::Space},
         {{0, 0}, 2, {0, 4}, 0, false}},
        {"Move: Escape does nothing",
         IDM_MOVE,
         {Key::Up, Key::Escape},
         {{0, 0}, 2, {0, 2}, 0, false}},
        {"Edit: Space paints",
         IDM_EDIT,
         {Key::Right, Key::Up, Key::Space},
         {{0, 0}, 2, {1, 3}, 2, false}},
        {"Edit: Enter paints, Shift too",
         IDM_EDIT,
         {Key::Up, Key::Enter},
         {{0, 0}, 2, {0, 2}, 2, false}},
        {"Edit: the unit's cell", IDM_EDIT, {Key::Space}, {{0, 0}, 2, {0, 0}, 2, false}},
        {"Edit: moving paints nothing",
         IDM_EDIT,
         {Key::Up, Key::Right, Key::Home},
         {{0, 0}, 2, {0, 0}, 0, false}},
        {"Target: Enter starts",
         IDM_TARGET,
         {Key::Up, Key::Up, Key::Enter},
         {{0, 0}, 2, {0, 4}, 0, true}},
        {"Target: Space starts",
         IDM_TARGET,
         {Key::Right, Key::Space},
         {{0, 0}, 2, {1, 1}, 0, true}},
        {"Target: the arrows move the far end",
         IDM_TARGET,
         {Key::Enter, Key::Up, Key::Right},
         {{0, 0}, 2, {1, 3}, 0, true}},
        {"Target: Enter ends",
         IDM_TARGET,
         {Key::Enter, Key::Up, Key::Enter},
         {{0, 0}, 2, {0, 2}, 0, false}},
        {"Target: Escape ends",
         IDM_TARGET,
         {Key::Enter, Key::Up, Key::Escape},
         {{0, 0}, 2, {0, 2}, 0, false}},
        {"Target: Space ends", IDM_TARGET, {Key::Enter, Key::Space}, {{0, 0}, 2, {0, 0}, 0, false}},
        {"Target: ended, Enter starts again",
         IDM_TARGET,
         {Key::Enter, Key::Escape, Key::Enter},
         {{0, 0}, 2, {0, 0}, 0, true}},
    };
    for (const Case& cs : acase) {
        SCOPED_TRACE(cs.name);
        shell::ResetProgram();
        std::vector<shell::Step> asteps = {[&] {
            MainCommand(IdmTerrain(2));
            MainCommand(cs.usMode);
        }};
        for (std::size_t i = 0; i < cs.akey.size(); i++) {
            const bool fShift =
                std::string(cs.name).find("Shift") != std::string::npos && i + 1 == cs.akey.size();
            asteps.emplace_back([&cs, i, fShift] { Press(cs.akey[i], fShift); });
        }
        asteps.emplace_back([&] {
            EXPECT_EQ(Now(), cs.expected);
            if (cs.expected.fTargeting) {
                EXPECT_EQ(target.hiStart, (HEXINDEX{0, 0}));
                EXPECT_EQ(target.hiEnd, cs.expected.hiCursor);
            }
        });
        EXPECT_EQ(RunProgram(asteps), 0);
    }
}

// A drag of the mouse keeps its far end: the arrows, Enter, Space and Escape leave it alone, and
// the release ends it.
TEST_F(CursorTest, KeysLeaveADragOfTheMouseAlone)
{
    EXPECT_EQ(RunProgram({[] {
                              shell::PressCell({4, 4});
                          },
                          [] {
                              shell::MoveToCell({6, 10});
                          },
                          [] { Press(Key::Up); }, [] { Press(Key::Enter); },
                          [] { Press(Key::Space); }, [] { Press(Key::Escape); },
                          [] {
                              EXPECT_TRUE(target.fActive);
                              EXPECT_EQ(target.hiEnd, (HEXINDEX{6, 10}));
                              EXPECT_EQ(cursor.hi, (HEXINDEX{0, 0}));
                          },
                          [] {
                              shell::ReleaseOnCell({6, 10});
                          },
                          [] { EXPECT_FALSE(target.fActive); }}),
              0);
}

// A repaint ends the keyboard's targeting as it ends a drag; the next Enter starts anew, and a
// release of the button ends the keyboard's targeting as it ends a drag.
TEST_F(CursorTest, ARepaintOrAReleaseEndsTheKeyboardsTargeting)
{
    EXPECT_EQ(RunProgram({[] { Press(Key::Up); }, [] { Press(Key::Enter); },
                          [] { shell::InvalidateClient(); },
                          [] {
                              EXPECT_FALSE(target.fActive);
                              Press(Key::Up);
                          },
                          [] {
                              EXPECT_FALSE(target.fActive);
                              Press(Key::Enter);
                          },
                          [] {
                              EXPECT_TRUE(target.fActive);
                              EXPECT_EQ(target.hiEnd, (HEXINDEX{0, 4}));
                              shell::ReleaseOnCell({0, 4});
                          },
                          [] {
                              EXPECT_FALSE(target.fActive);
                              Press(Key::Up);
                          },
                          [] {
                              EXPECT_FALSE(target.fActive);
                              EXPECT_EQ(cursor.hi, (HEXINDEX{0, 6}));
                          }}),
              0);
}

// What the person sees after each step: the pixels outside the origin's cell, where the
// highlight blinks, and the three readouts.
struct Seen {
    shell::Pixels apixels;
    std::string szRange;
    std::string szAngle;
    std::string szVisibility;
};

Seen Look(bool fWhole)
{
    return Seen{fWhole ? ClientPixels() : shell::ClientPixelsWithout(zorv.hi),
                pm::headless::DlgItemText(hwndInfoBox, IDT_RANGE),
                pm::headless::DlgItemText(hwndInfoBox, IDT_ANGLE),
                pm::headless::DlgItemText(hwndInfoBox, IDT_VISIBILITY)};
}

// The keyboard's far ends over light woods, a building and water, through a walk with no first
// side (4, 0), the unit's own cell and back out; each step seen as a drag to the same cell
// shows it.
TEST_F(CursorTest, TargetingByKeyboardShowsExactlyWhatADragShows)
{
    const std::vector<Key> akey = {Key::Right, Key::Right, Key::Right, Key::Right, Key::Up,
                                   Key::Up,    Key::Right, Key::Up,    Key::Up,    Key::Left,
                                   Key::Home,  Key::Up,    Key::Right, Key::Right, Key::Up};
    const auto setUp = [] {
        amap[2][2].iTerrain = 3;
        amap[3][3].iTerrain = 9;
        amap[4][4].iTerrain = 2;
        amap[1][1].iTerrain = 4;
    };
    // By keyboard: Enter on the unit's cell, then the keys; the cells the far end visits.
    std::vector<Seen> aseenKeys;
    std::vector<HEXINDEX> ahiEnds;
    std::vector<shell::Step> asteps = {setUp, [] { shell::InvalidateClient(); },
                                       [] { Press(Key::Enter); }};
    for (const Key key : akey) {
        asteps.emplace_back([&, key] {
            aseenKeys.push_back(Look(false));
            ahiEnds.push_back(target.hiEnd);
            Press(key);
        });
    }
    asteps.emplace_back([&] {
        aseenKeys.push_back(Look(false));
        ahiEnds.push_back(target.hiEnd);
        Press(Key::Enter);
    });
    asteps.emplace_back([&] { aseenKeys.push_back(Look(true)); });
    EXPECT_EQ(RunProgram(asteps), 0);
    ASSERT_EQ(ahiEnds.size(), akey.size() + 1);

    // By mouse: a press on the unit's cell and moves onto the same cells.
    shell::ResetProgram();
    std::vector<Seen> aseenDrag;
    asteps = {setUp, [] { shell::InvalidateClient(); },
              [] {
                  shell::PressCell({0, 0});
              },
              [] {
                  shell::MoveToCell({0, 0});
              }};
    for (std::size_t i = 0; i < ahiEnds.size(); i++) {
        asteps.emplace_back([&, i] {
            if (i > 0) {
                aseenDrag.push_back(Look(false));
            }
            shell::MoveToCell(ahiEnds[i]);
        });
    }
    asteps.emplace_back([&] {
        aseenDrag.push_back(Look(false));
        shell::ReleaseOnCell(ahiEnds.back());
    });
    asteps.emplace_back([&] { aseenDrag.push_back(Look(true)); });
    EXPECT_EQ(RunProgram(asteps), 0);

    ASSERT_EQ(aseenDrag.size(), aseenKeys.size());
    bool fHidden = false;
    bool fNoWalk = false;
    for (std::size_t i = 0; i < aseenKeys.size(); i++) {
        SCOPED_TRACE(testing::Message() << "step " << i);
        EXPECT_TRUE(aseenKeys[i].apixels == aseenDrag[i].apixels);
        EXPECT_EQ(aseenKeys[i].szRange, aseenDrag[i].szRange);
        EXPECT_EQ(aseenKeys[i].szAngle, aseenDrag[i].szAngle);
        EXPECT_EQ(aseenKeys[i].szVisibility, aseenDrag[i].szVisibility);
        const std::string& sz = aseenKeys[i].szVisibility;
        fHidden = fHidden || (!sz.empty() && sz != "0" && sz != "-1");
        fNoWalk = fNoWalk || sz == "-1";
    }
    // The walks crossed terrain that hides, and a far end had no walk.
    EXPECT_TRUE(fHidden);
    EXPECT_TRUE(fNoWalk);
}

} // namespace
