// Tests of the map as assistive technology reads it, on the headless host: the table of cells with
// their names, the focus on the keyboard's cursor, and what a paint, a step of the unit, a move of
// the cursor and targeting by keyboard change in it.
#include "access.h"

#include "cursor.h"
#include "dialog.h"
#include "shell_harness.h"
#include "targetlines.h"
#include "zorv.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

namespace {

using pm::Key;

pm::AccessibleTable Table()
{
    // Asks for the table anew on each call, so a copy taken before a key or command doesn't show
    // what that key changed.
    return pm::headless::Accessible(hwndClient);
}

// The named cell of the table, or a failure.
pm::AccessibleCell CellAt(const pm::AccessibleTable& table, LONG row, LONG column)
{
    for (const pm::AccessibleCell& cell : table.cells) {
        if (cell.row == row && cell.column == column) {
            return cell;
        }
    }
    // Doesn't end the test: the caller goes on with an empty cell, and its own comparison then
    // fails as well.
    ADD_FAILURE() << "no cell at row " << row << ", column " << column;
    return {};
}

std::string FocusName(const pm::AccessibleTable& table)
{
    // The focus is an index into cells, not a row or column, and a negative one means that no cell
    // has it.
    return table.focus >= 0 ? table.cells[static_cast<std::size_t>(table.focus)].name : "";
}

class AccessTest : public testing::Test {
  protected:
    // The map, the unit, the cursor and the targeting are globals shared by all tests, so each
    // test begins from a reset program.
    void SetUp() override { shell::ResetProgram(); }
};

// Rows count down from the top, while half-rows of a HEXINDEX count up from the bottom: row = (28
// - r) / 2 in whole numbers. The unit's half-row 0 is therefore row 14, and half-rows 28 and 27
// both fall in row 0.
TEST_F(AccessTest, TheMapIsATableOfEveryCellNamedByPlaceAndTerrain)
{
    EXPECT_EQ(shell::RunProgram({[] {
                  const pm::AccessibleTable table = Table();
                  EXPECT_EQ(table.name, "Map");
                  EXPECT_EQ(table.rows, 15);
                  EXPECT_EQ(table.columns, 21);
                  // The 11 even columns have 15 cells and the 10 odd ones 14: 165 + 140 = 305,
                  // fewer than the 15 x 21 = 315 places of the full table.
                  ASSERT_EQ(table.cells.size(), 305u);
                  std::set<std::pair<LONG, LONG>> places;
                  for (const pm::AccessibleCell& cell : table.cells) {
                      // The insertion fails for a place already seen, so together with the count
                      // this proves 305 different places.
                      EXPECT_TRUE(places.insert({cell.row, cell.column}).second);
                  }
                  // Odd columns have no cell in the bottom row.
                  EXPECT_FALSE(places.contains({14, 1}));
                  EXPECT_TRUE(places.contains({14, 0}));
                  EXPECT_EQ(CellAt(table, 0, 0).name, "row 1, column 1: clear ground");
                  EXPECT_EQ(CellAt(table, 13, 1).name, "row 14, column 2: clear ground");
                  EXPECT_EQ(CellAt(table, 14, 0).name,
                            "row 15, column 1: clear ground, the unit, facing north");
                  // Left, bottom, right and top in window coordinates, with y growing upwards: the
                  // picture box of 29 x 25 pixels. The top right cell lies 20 columns of 23 pixels
                  // and 14 rows of 26 further on, at (460, 364).
                  EXPECT_EQ(CellAt(table, 14, 0).rect, (RECTL{0, 0, 29, 25}));
                  EXPECT_EQ(CellAt(table, 0, 20).rect, (RECTL{460, 364, 489, 389}));
                  // The focus is on the cursor, which starts on the unit.
                  EXPECT_EQ(FocusName(table),
                            "row 15, column 1: clear ground, the unit, facing north");
              }}),
              0);
}

// Each result is read in a step after the key or command that causes it. The cursor goes up to
// half-row 2 (row 14), Edit paints light woods there, and Move then brings the unit onto it.
TEST_F(AccessTest, NamesFollowTheCursorTheTerrainAndTheUnit)
{
    EXPECT_EQ(shell::RunProgram(
                  {[] { MainCommand(IDM_EDIT); }, [] { MainCommand(IdmTerrain(3)); },
                   [] { pm::headless::PressKey(hwndClient, Key::Up); },
                   [] {
                       // Moving the cursor in Edit paints nothing; the terrain in the name changes
                       // only after Space.
                       EXPECT_EQ(FocusName(Table()), "row 14, column 1: clear ground");
                       pm::headless::PressKey(hwndClient, Key::Space);
                   },
                   [] {
                       EXPECT_EQ(FocusName(Table()), "row 14, column 1: light woods");
                       MainCommand(IDM_MOVE);
                   },
                   [] { pm::headless::PressKey(hwndClient, Key::Enter); },
                   [] {
                       // The unit stepped up onto the cursor's cell.
                       EXPECT_EQ(FocusName(Table()),
                                 "row 14, column 1: light woods, the unit, facing north");
                       // The cell the unit left must lose the unit from its name, not only the new
                       // cell gain it.
                       EXPECT_EQ(CellAt(Table(), 14, 0).name, "row 15, column 1: clear ground");
                       // Takes the cursor from (0, 2) to (1, 3), the unit's north-east neighbour.
                       // The unit faces north, so the next Space turns it and doesn't move it.
                       pm::headless::PressKey(hwndClient, Key::Right);
                   },
                   [] { pm::headless::PressKey(hwndClient, Key::Space); },
                   [] {
                       // Looked up by place, since the focus went with the cursor to the next
                       // column while the unit stayed here.
                       EXPECT_EQ(CellAt(Table(), 13, 0).name,
                                 "row 14, column 1: light woods, the unit, facing "
                                 "north-east");
                   }}),
              0);
}

// No mode is chosen first: the test counts on the program starting in the mode where Enter begins
// targeting from the unit's cell.
TEST_F(AccessTest, TheFocusedCellTellsTheReadoutsWhileTheKeyboardTargets)
{
    EXPECT_EQ(
        shell::RunProgram(
            {[] { pm::headless::PressKey(hwndClient, Key::Enter); },
             [] {
                 const pm::AccessibleTable table = Table();
                 // Targeting has begun, but its far end is still the unit's own cell, so there are
                 // no readouts to tell yet.
                 EXPECT_EQ(table.cells[static_cast<std::size_t>(table.focus)].description, "");
                 pm::headless::PressKey(hwndClient, Key::Up);
             },
             [] { pm::headless::PressKey(hwndClient, Key::Up); },
             [] {
                 const pm::AccessibleTable table = Table();
                 // Two presses of Up put the far end on (0, 4), two cells straight above the unit,
                 // hence range 2 and angle 90. The map is all clear ground, so nothing adds to the
                 // visibility figure.
                 EXPECT_EQ(table.cells[static_cast<std::size_t>(table.focus)].description,
                           "target: range 2, angle 90, visibility 0");
                 pm::headless::PressKey(hwndClient, Key::Escape);
             },
             [] {
                 const pm::AccessibleTable table = Table();
                 // Escape leaves the cursor where it is, so this is the same cell as before, now
                 // without its readouts.
                 EXPECT_EQ(table.cells[static_cast<std::size_t>(table.focus)].description, "");
             }}),
        0);
}

// Needs no running program, because AccessCellName gets only the index and gives the place without
// terrain or unit. For (4, 6) the row is (28 - 6) / 2 = 11, told as 12, and column 4 is told as 5.
// The cases take in the four corners and odd columns at both the top and bottom edges.
TEST(AccessNames, RowsFromTheTopAndColumnsFromTheLeftCountFromOne)
{
    const struct {
        HEXINDEX hi;
        const char* pszName;
    } acase[] = {{{0, 0}, "row 15, column 1"},   {{1, 1}, "row 14, column 2"},
                 {{0, 28}, "row 1, column 1"},   {{1, 27}, "row 1, column 2"},
                 {{4, 6}, "row 12, column 5"},   {{20, 28}, "row 1, column 21"},
                 {{19, 27}, "row 1, column 20"}, {{20, 0}, "row 15, column 21"}};
    for (const auto& cs : acase) {
        CHAR sz[40];
        AccessCellName(cs.hi, sz, sizeof sz);
        EXPECT_STREQ(sz, cs.pszName);
    }
}

} // namespace
