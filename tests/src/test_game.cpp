// Tests of the game module on the headless host: start-up and its window geometry, the
// creation sequence, the client window procedure's message table in every mode, shutdown, the
// exit codes of a normal close and of a start-up that cannot make its window, the question about
// unsaved edits on closing and when the desktop's session is saved, the session's end, and the
// map named on the command line.
#include "shell_harness.h"
#include "shell_resources.h"

#include "dialog.h"
#include "hexes.h"
#include "history.h"
#include "target.h"
#include "zoom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace {

using shell::ClientPixels;
using shell::PressCell;
using shell::RunProgram;

// Gives each test a program in its reset state with every resource available. The program's state
// lives in globals such as target, zorv, amap and iMode, which outlast a run: tests that start the
// program more than once call shell::ResetProgram between runs, and checks placed after RunProgram
// still read what the run left behind.
class GameTest : public testing::Test {
  protected:
    void SetUp() override
    {
        shell::UseResources(shell::Resources::All);
        shell::ResetProgram();
    }
    // Some tests switch pictures, menu or box off for the whole process, so the full set is put
    // back here and a later test does not inherit the shortage.
    void TearDown() override { shell::UseResources(shell::Resources::All); }
};

LONG Width(const RECTL& rcl)
{
    return rcl.xRight - rcl.xLeft;
}

// Window coordinates grow upwards from the bottom left, so the top edge has the larger y and the
// height is top minus bottom.
LONG Height(const RECTL& rcl)
{
    return rcl.yTop - rcl.yBottom;
}

// ---- Start-up and the main window.

TEST_F(GameTest, ClientIs490By390AndTheBoxSitsRightOfTheFrameTopsLevel)
{
    struct Case {
        LONG menuBarHeight;
        SIZEL charBox;
    };
    // The menu bar's height must only make the frame taller: 20 rows give a frame of 490 x 410, no
    // menu bar gives 490 x 390. The character box must only change the size of the box beside it.
    const Case acase[] = {{20, {6, 12}}, {0, {6, 12}}, {31, {8, 16}}, {57, {7, 15}}};
    for (const Case& cs : acase) {
        SCOPED_TRACE(testing::Message() << "menu bar " << cs.menuBarHeight << ", character box "
                                        << cs.charBox.cx << " x " << cs.charBox.cy);
        shell::ResetProgram();
        // The host's metrics are set between the reset and the run, because the program lays out
        // its windows while it starts.
        pm::headless::SetMenuBarHeight(cs.menuBarHeight);
        pm::headless::SetCharBox(cs.charBox);
        // The checks run as a step inside RunProgram because the windows exist only while the
        // program runs. The outer expectation adds that the run then closes with exit code 0.
        EXPECT_EQ(
            RunProgram({[&] {
                const RECTL rclFrame = pm::headless::WindowRectOnDesktop(hwndFrame);
                const RECTL rclClient = pm::headless::WindowRectOnDesktop(hwndClient);
                const RECTL rclBox = pm::headless::WindowRectOnDesktop(hwndInfoBox);
                EXPECT_EQ(rclClient, (RECTL{0, 0, CLIENT_WIDTH, CLIENT_HEIGHT}));
                EXPECT_EQ(ClientPixels().size(),
                          static_cast<std::size_t>(CLIENT_WIDTH * CLIENT_HEIGHT));
                EXPECT_EQ(rclFrame, (RECTL{0, 0, CLIENT_WIDTH, CLIENT_HEIGHT + cs.menuBarHeight}));
                EXPECT_EQ(rclBox.xLeft, rclFrame.xRight + 10);
                EXPECT_EQ(rclBox.yTop, rclFrame.yTop);
                // The box keeps its template size: 95 x 38 dialog units.
                EXPECT_EQ(Width(rclBox), 95 * cs.charBox.cx / 4);
                EXPECT_EQ(Height(rclBox), 38 * cs.charBox.cy / 8);
            }}),
            0);
    }
}

TEST_F(GameTest, FrameAndBoxAreShownAsTheProgramSetsThemUp)
{
    EXPECT_EQ(RunProgram({[] {
                  const pm::WindowInfo frame = pm::QueryWindow(hwndFrame);
                  EXPECT_EQ(frame.parent, HWND_DESKTOP);
                  EXPECT_EQ(frame.text, "Zandrel");
                  EXPECT_TRUE(frame.visible);
                  EXPECT_TRUE(frame.active);
                  EXPECT_EQ(frame.frameFlags, 0x4817u);
                  EXPECT_EQ(frame.iconId, 1u);
                  EXPECT_EQ(pm::QueryWindow(hwndClient).parent, hwndFrame);
                  // The stored menu handle must be the frame's own menu child, since the zoom
                  // tests read item states through hwndMenu.
                  EXPECT_EQ(hwndMenu, WinWindowFromID(hwndFrame, FID_MENU));

                  const pm::WindowInfo box = pm::QueryWindow(hwndInfoBox);
                  EXPECT_EQ(box.kind, pm::WindowKind::Dialog);
                  EXPECT_EQ(box.text, "Targetting");
                  EXPECT_EQ(box.parent, HWND_DESKTOP);
                  // The box has neither a parent nor an owner among the program's windows: it is a
                  // modeless window of its own on the desktop, beside the frame rather than inside
                  // it.
                  EXPECT_EQ(box.owner, NULLHANDLE);
                  EXPECT_TRUE(box.visible);
                  EXPECT_FALSE(box.modal);
              }}),
              0);
}

TEST_F(GameTest, CreationRunsTheInitialisationInOrderBeforeTheHandlesAreStored)
{
    // With no pictures every load complains, in the order the initialisation asks for them,
    // and the complaints are owned by hwndClient as it stands then: still null.
    shell::UseResources(shell::Resources::NoPictures);
    pm::headless::SetColorCount(256);
    // Set before the run so that the check for FALSE below proves that start-up clears the flag,
    // not merely that it was clear already.
    target.fActive = TRUE;
    EXPECT_EQ(
        RunProgram({[] {
            const ULONG aidExpected[] = {200, 201, 202, 203, 100, 101, 102, 103, 104, 105, 300};
            const std::vector<pm::MessageBoxRequest> aBoxes = pm::headless::MessageBoxesShown();
            // An assertion that ends the step, because the loop below indexes aidExpected by the
            // position of each message box and a longer list would read past its end.
            ASSERT_EQ(aBoxes.size(), std::size(aidExpected));
            for (std::size_t i = 0; i < aBoxes.size(); i++) {
                SCOPED_TRACE(aBoxes[i]);
                EXPECT_EQ(aBoxes[i].text, "Cannot load bitmap " + std::to_string(aidExpected[i]));
                EXPECT_EQ(aBoxes[i].owner, NULLHANDLE);
            }
            EXPECT_EQ(lNumColors, 256);
            EXPECT_FALSE(target.fActive);
            EXPECT_EQ(zorv.hi, (HEXINDEX{0, 0}));
            EXPECT_EQ(zorv.iDirection, 2);
            for (LONG c = 0; c < MAP_COLUMNS; c++) {
                // A cell exists only where column and half-row are both even or both odd, so
                // column 0 is walked as 0, 2, 4 and column 1 as 1, 3, 5.
                for (LONG r = c % 2; r < MAP_HALFROWS; r += 2) {
                    EXPECT_EQ(amap[c][r].iTerrain, 0) << HEXINDEX{c, r};
                }
            }
        }}),
        0);
}

TEST_F(GameTest, ProgramRunsWithoutItsBox)
{
    shell::UseResources(shell::Resources::NoInfoBox);
    // No mode is chosen here, so the presses act in the mode the program starts in, which is
    // targeting. The whole course of press, move and release must work while hwndInfoBox is null,
    // although targeting normally writes its range into that box.
    EXPECT_EQ(RunProgram({[] { EXPECT_EQ(hwndInfoBox, NULLHANDLE); },
                          [] {
                              PressCell({0, 0});
                          },
                          [] {
                              shell::MoveToCell({10, 10});
                          },
                          [] {
                              EXPECT_TRUE(target.fActive);
                              EXPECT_EQ(target.hiEnd, (HEXINDEX{10, 10}));
                          },
                          [] {
                              shell::ReleaseOnCell({10, 10});
                          },
                          [] { EXPECT_FALSE(target.fActive); }}),
              0);
}

TEST(GameExitDeathTest, NormalCloseExitsZeroSaysNothing)
{
    // EXPECT_EXIT runs the block in a child process, so the reset and the run leave this process
    // untouched. The pattern "^$" is matched against the child's error output and demands that it
    // be empty.
    EXPECT_EXIT(
        {
            shell::ResetProgram();
            std::exit(RunProgram({})); // NOLINT(concurrency-mt-unsafe): the child ends here
        },
        testing::ExitedWithCode(0), "^$");
}

TEST(GameExitDeathTest, StartUpWithoutItsWindowExitsOneWithOneLine)
{
    EXPECT_EXIT(
        {
            shell::UseResources(shell::Resources::NoMenu);
            shell::ResetProgram();
            RunProgram({});
            std::exit(0); // NOLINT(concurrency-mt-unsafe): the death test's child ends here
        },
        testing::ExitedWithCode(1), "^zandrel: cannot create the main window\n$");
}

// ---- Shutdown.

TEST_F(GameTest, CloseDuringTargetingStopsTheHighlightAndReleasesEverything)
{
    // No step releases the button, so the close at the end of the run arrives while targeting is
    // active. The clean-up can only be judged after RunProgram has returned, through the globals
    // it leaves.
    EXPECT_EQ(RunProgram({[] {
                              PressCell({0, 0});
                          },
                          [] {
                              shell::MoveToCell({12, 20});
                          },
                          [] { EXPECT_TRUE(target.fActive); }}),
              0);
    EXPECT_FALSE(target.fActive);
    // The thread id and all three presentation spaces must be back to null, as a handle left over
    // would be taken as live by whatever reads target next.
    EXPECT_EQ(target.tid, NULLHANDLE);
    EXPECT_EQ(target.hpsLine, NULLHANDLE);
    EXPECT_EQ(target.hpsHighlight, NULLHANDLE);
    EXPECT_EQ(target.hpsPath, NULLHANDLE);
    EXPECT_TRUE(pm::headless::KnownWindows().empty());
    EXPECT_TRUE(pm::TopLevelWindows().empty());
}

TEST_F(GameTest, ASecondRunStartsAsTheFirstDid)
{
    shell::Pixels first;
    shell::Pixels second;
    EXPECT_EQ(RunProgram({[&] { first = ClientPixels(); }}), 0);
    shell::ResetProgram();
    EXPECT_EQ(RunProgram({[&] { second = ClientPixels(); }}), 0);
    // Two empty captures would compare equal, so the first must be shown to hold pixels before the
    // comparison means anything.
    EXPECT_FALSE(first.empty());
    // Comparing inside EXPECT_TRUE reports only that the pictures differ; EXPECT_EQ would try to
    // print both pixel buffers.
    EXPECT_TRUE(first == second);
    EXPECT_TRUE(pm::headless::MessageBoxesShown().empty());
}

// ---- The client window procedure.

// What a press on a cell did, read back from the program's records.
struct Outcome {
    HEXINDEX hiUnit;
    LONG iDirection;
    LONG iTerrainPressed;
    BOOL fActive;
};

// Lets a failed comparison print the whole outcome in words. It has to stay in the same namespace
// as Outcome, because googletest finds it by the argument's type.
std::ostream& operator<<(std::ostream& os, const Outcome& o)
{
    return os << "{unit " << o.hiUnit << " facing " << o.iDirection << ", terrain "
              << o.iTerrainPressed << ", targeting " << o.fActive << "}";
}

// EXPECT_EQ on two outcomes uses this, so a field added to Outcome must be added here as well or a
// difference in it goes unnoticed.
bool operator==(const Outcome& a, const Outcome& b)
{
    return a.hiUnit == b.hiUnit && a.iDirection == b.iDirection &&
           a.iTerrainPressed == b.iTerrainPressed && a.fActive == b.fActive;
}

TEST_F(GameTest, PressActsByMode)
{
    // One row: the mode, the cell pressed, and the unit's cell, its facing, the pressed cell's
    // terrain and the targeting flag expected afterwards.
    struct Case {
        const char* name;
        USHORT usMode;
        HEXINDEX hiPressed;
        Outcome expected;
    };
    // The unit starts on (0, 0) facing up, towards (0, 2); Edit paints Water (index 2).
    const Case acase[] = {
        {"Move onto the faced neighbour steps", IDM_MOVE, {0, 2}, {{0, 2}, 2, 0, FALSE}},
        {"Move onto another neighbour turns", IDM_MOVE, {1, 1}, {{0, 0}, 1, 0, FALSE}},
        {"Move onto a far cell does nothing", IDM_MOVE, {6, 8}, {{0, 0}, 2, 0, FALSE}},
        {"Target on a far cell starts at the unit", IDM_TARGET, {16, 20}, {{0, 0}, 2, 0, TRUE}},
        {"Target on the unit's cell", IDM_TARGET, {0, 0}, {{0, 0}, 2, 0, TRUE}},
        {"Edit paints the cell", IDM_EDIT, {5, 7}, {{0, 0}, 2, 2, FALSE}},
        {"Edit paints the unit's cell", IDM_EDIT, {0, 0}, {{0, 0}, 2, 2, FALSE}},
    };
    for (const Case& cs : acase) {
        SCOPED_TRACE(cs.name);
        shell::ResetProgram();
        EXPECT_EQ(RunProgram({[&] {
                                  // Water is chosen in every mode, not only in Edit, so that a
                                  // press which painted by mistake would leave terrain 2 on the
                                  // cell instead of the 0 it starts with.
                                  MainCommand(IdmTerrain(2));
                                  MainCommand(cs.usMode);
                              },
                              [&] { PressCell(cs.hiPressed); },
                              [&] {
                                  // Pressing (1, 1) in Move mode shows the use of the whole
                                  // record: the unit stays on (0, 0) but its facing goes from 2 to
                                  // 1. Checking only the cell would not tell a turn from a press
                                  // that did nothing.
                                  const Outcome actual{
                                      zorv.hi, zorv.iDirection,
                                      amap[cs.hiPressed.c][cs.hiPressed.r].iTerrain,
                                      target.fActive.load()};
                                  EXPECT_EQ(actual, cs.expected);
                                  if (cs.expected.fActive) {
                                      // Targeting runs from the unit's cell, not from the cell
                                      // pressed: after a press on (16, 20) both ends are still (0,
                                      // 0), and only a later move carries the far end away.
                                      EXPECT_EQ(target.hiStart, (HEXINDEX{0, 0}));
                                      EXPECT_EQ(target.hiEnd, (HEXINDEX{0, 0}));
                                  }
                              }}),
                  0);
    }
}

TEST_F(GameTest, PressInAnUnknownModeDoesNothing)
{
    shell::Pixels before;
    EXPECT_EQ(RunProgram({[&] {
                              // Written straight into the variable, since no menu command selects
                              // this value. The press then lands on the faced neighbour, where
                              // Move would step, Edit would paint and Target would begin.
                              iMode = 204;
                              before = ClientPixels();
                          },
                          [] {
                              PressCell({0, 2});
                          },
                          [&] {
                              EXPECT_TRUE(ClientPixels() == before);
                              EXPECT_EQ(zorv.hi, (HEXINDEX{0, 0}));
                              EXPECT_FALSE(target.fActive);
                          }}),
              0);
}

// Runs the actions after a fresh start in each mode, with Water to paint, and expects that they
// changed nothing: the same pixels, no cell painted, the unit where it starts, no targeting.
void ExpectEveryModeIgnores(const std::vector<shell::Step>& actions)
{
    for (const USHORT usMode : {IDM_MOVE, IDM_TARGET, IDM_EDIT}) {
        SCOPED_TRACE(testing::Message() << "mode " << usMode);
        shell::ResetProgram();
        // Declared inside the loop and captured by reference: it has to outlive the steps, which
        // run only in the RunProgram call at the end of this pass.
        shell::Pixels before;
        std::vector<shell::Step> steps = {[&] {
            MainCommand(IdmTerrain(2));
            MainCommand(usMode);
            before = ClientPixels();
        }};
        steps.insert(steps.end(), actions.begin(), actions.end());
        steps.emplace_back([&] {
            EXPECT_FALSE(target.fActive);
            EXPECT_TRUE(ClientPixels() == before);
            EXPECT_EQ(zorv.hi, (HEXINDEX{0, 0}));
            EXPECT_EQ(zorv.iDirection, 2);
            // Every array element is checked, including those that belong to no cell, so a write
            // to a wrong index shows up too. The assertion leaves the step at the first painted
            // element rather than reporting each one.
            for (LONG c = 0; c < MAP_COLUMNS; c++) {
                for (LONG r = 0; r < MAP_HALFROWS; r++) {
                    ASSERT_EQ(amap[c][r].iTerrain, 0) << "cell " << HEXINDEX{c, r};
                }
            }
        });
        EXPECT_EQ(RunProgram(steps), 0);
    }
}

TEST_F(GameTest, MovesAndReleasesDoNothingUnlessTargeting)
{
    // The button is not pressed in any of these steps. A move to the faced neighbour (0, 2), a
    // move to a far cell and a release there must all pass without effect, even in Target mode.
    ExpectEveryModeIgnores({[] {
                                shell::MoveToCell({0, 2});
                            },
                            [] {
                                shell::MoveToCell({8, 12});
                            },
                            [] {
                                shell::ReleaseOnCell({8, 12});
                            }});
}

// A press paints its cell; moves once the button is up paint nothing.
TEST_F(GameTest, EditPaintsOnThePressOnlyAsARepaintWouldDrawIt)
{
    shell::Pixels before;
    shell::Pixels edited;
    EXPECT_EQ(RunProgram({[&] {
                              MainCommand(IdmTerrain(2));
                              MainCommand(IDM_EDIT);
                              // Taken after the terrain and the mode are chosen, so that the later
                              // difference can come from the press alone.
                              before = ClientPixels();
                          },
                          [] {
                              PressCell({4, 6});
                          },
                          [] {
                              shell::ReleaseOnCell({4, 6});
                          },
                          [] {
                              shell::MoveToCell({6, 6});
                          },
                          [] {
                              shell::MoveToCell({8, 6});
                          },
                          [&] {
                              EXPECT_EQ(amap[4][6].iTerrain, 2);
                              EXPECT_EQ(amap[6][6].iTerrain, 0);
                              EXPECT_EQ(amap[8][6].iTerrain, 0);
                              edited = ClientPixels();
                              // The edit must change something, and nothing outside the box around
                              // cell (4, 6). The count is needed because an edit that drew nothing
                              // would satisfy allInside as well.
                              const shell::PixelDiff diff =
                                  shell::ComparePixels(before, edited, shell::CellBox({4, 6}));
                              EXPECT_GT(diff.count, 0);
                              EXPECT_TRUE(diff.allInside);
                              // Forces a full repaint, and the next step expects the same picture.
                              // This ties the drawing done at the press to the drawing done on a
                              // repaint: a change to one without the other fails here.
                              shell::InvalidateClient();
                          },
                          [&] { EXPECT_TRUE(ClientPixels() == edited); }}),
              0);
}

TEST_F(GameTest, EditOnTheUnitsCellKeepsTheUnitOnTop)
{
    shell::Pixels edited;
    // Painting terrain under the unit covers the unit's picture unless it is drawn again on top.
    // The picture after the press is compared with that of a full repaint, so a lost or
    // differently drawn unit fails the test.
    EXPECT_EQ(RunProgram({[] {
                              MainCommand(IdmTerrain(2));
                              MainCommand(IDM_EDIT);
                          },
                          [] {
                              PressCell({0, 0});
                          },
                          [&] {
                              EXPECT_EQ(amap[0][0].iTerrain, 2);
                              edited = ClientPixels();
                              shell::InvalidateClient();
                          },
                          [&] { EXPECT_TRUE(ClientPixels() == edited); }}),
              0);
}

TEST_F(GameTest, TargetingFollowsMovesAndTheReleaseErasesIt)
{
    shell::Pixels before;
    // Follows one targeting from start to end in the start-up mode. The press on (6, 4) only
    // starts it, with the origin on the unit at (0, 0); the two moves then carry the far end, and
    // the last one, to (18, 22), is the one that must stand.
    EXPECT_EQ(
        RunProgram(
            {[&] { before = ClientPixels(); },
             [] {
                 PressCell({6, 4});
             },
             [] {
                 EXPECT_TRUE(target.fActive);
                 EXPECT_EQ(target.hiStart, (HEXINDEX{0, 0}));
             },
             [] {
                 shell::MoveToCell({10, 14});
             },
             [] {
                 shell::MoveToCell({18, 22});
             },
             [&] {
                 EXPECT_EQ(target.hiEnd, (HEXINDEX{18, 22}));
                 // Something must be drawn outside the unit's cell. Without this the check after
                 // the release could pass because no line was ever drawn.
                 EXPECT_FALSE(shell::ComparePixels(before, ClientPixels(), shell::CellBox({0, 0}))
                                  .allInside);
                 EXPECT_FALSE(pm::headless::DlgItemText(hwndInfoBox, IDT_RANGE).empty());
             },
             [] {
                 shell::ReleaseOnCell({18, 22});
             },
             [&] {
                 EXPECT_FALSE(target.fActive);
                 // Only the origin's final black outline is left.
                 EXPECT_TRUE(shell::ComparePixels(before, ClientPixels(), shell::CellBox({0, 0}))
                                 .allInside);
             }}),
        0);
}

TEST_F(GameTest, PressDuringTargetingIsIgnoredInEveryMode)
{
    for (const USHORT usMode : {IDM_MOVE, IDM_TARGET, IDM_EDIT}) {
        SCOPED_TRACE(testing::Message() << "mode " << usMode);
        shell::ResetProgram();
        EXPECT_EQ(RunProgram({[] { MainCommand(IdmTerrain(2)); },
                              [] {
                                  PressCell({4, 4});
                              },
                              [] {
                                  shell::MoveToCell({6, 10});
                              },
                              [&] { MainCommand(usMode); },
                              [] {
                                  // Cell (0, 2) would show a press that got through in each mode:
                                  // Move would step the unit onto it, Edit would paint it with
                                  // Water, and Target would start over with the far end back on
                                  // (0, 0) instead of (6, 10).
                                  PressCell({0, 2});
                              },
                              [] {
                                  EXPECT_TRUE(target.fActive);
                                  EXPECT_EQ(target.hiStart, (HEXINDEX{0, 0}));
                                  EXPECT_EQ(target.hiEnd, (HEXINDEX{6, 10}));
                                  EXPECT_EQ(zorv.hi, (HEXINDEX{0, 0}));
                                  EXPECT_EQ(zorv.iDirection, 2);
                                  EXPECT_EQ(amap[0][2].iTerrain, 0);
                              },
                              [] {
                                  // The release ends targeting whichever mode is now chosen, so
                                  // the button can come up after a mode change without leaving the
                                  // highlight running.
                                  shell::ReleaseOnCell({0, 2});
                              },
                              [] { EXPECT_FALSE(target.fActive); }}),
                  0);
    }
}

TEST_F(GameTest, ARepaintEndsTargetingSilently)
{
    shell::Pixels before;
    EXPECT_EQ(RunProgram({[&] { before = ClientPixels(); },
                          [] {
                              PressCell({2, 2});
                          },
                          [] {
                              shell::MoveToCell({14, 16});
                          },
                          [] { shell::InvalidateClient(); },
                          [&] {
                              EXPECT_FALSE(target.fActive);
                              EXPECT_TRUE(ClientPixels() == before);
                          },
                          [] {
                              // The button is still down after the repaint, so its release arrives
                              // late. It must draw nothing, which the last step checks against the
                              // first picture.
                              shell::ReleaseOnCell({14, 16});
                          },
                          [&] { EXPECT_TRUE(ClientPixels() == before); }}),
              0);
}

TEST_F(GameTest, PointsOnNoCellAreIgnored)
{
    // Beyond the last column (x from 483), beyond the last half-row (y from 378), and words of
    // all ones, read as 65535.
    const POINTL aptl[] = {{485, 200}, {221, 385}, {CLIENT_WIDTH - 1, CLIENT_HEIGHT - 1},
                           {-1, 200},  {200, -1},  {-1, -1}};
    for (const POINTL ptl : aptl) {
        SCOPED_TRACE(ptl);
        // Six points in three modes make eighteen runs. The step may capture the point by
        // reference because the call finishes its runs before the loop moves on.
        ExpectEveryModeIgnores({[&] { pm::headless::Press(hwndClient, ptl.x, ptl.y); }});
    }
}

TEST_F(GameTest, MessagesAnswerZeroAndCommandsUseTheLowWord)
{
    // The procedure is called directly, which shows its return value; input sent through the host
    // would not. Targeting is off, so the move and the release take the path that ignores them.
    EXPECT_EQ(RunProgram({[] {
                  for (const ULONG msg : {WM_MOUSEMOVE, WM_BUTTON1UP}) {
                      EXPECT_EQ(WinProc(hwndClient, msg, MPFROM2SHORT(40, 40), 0), 0u);
                  }
                  // The command's source in mp2 and the high word of mp1 are not read.
                  EXPECT_EQ(WinProc(hwndClient, WM_COMMAND, MPFROM2SHORT(IDM_EDIT, 0x1234),
                                    MPFROM2SHORT(2, 0)),
                            0u);
                  EXPECT_EQ(iMode, IDM_EDIT);
                  EXPECT_EQ(WinProc(hwndClient, WM_BUTTON1DOWN, MPFROM2SHORT(65535, 65535), 0), 0u);
              }}),
              0);
}

// ---- The question about unsaved edits, and the map named at start.

constexpr const char* kCloseQuestion =
    "The map has changes that are not saved. Save them before closing?";

// A scratch folder for map files, removed with the test.
class GameFileTest : public GameTest, protected shell::ScratchFolder {
  protected:
    // Overriding TearDown hides the base class's version, which therefore has to be called here,
    // or a changed resource setting would reach the next test.
    void TearDown() override
    {
        shell::ResetProgram();
        GameTest::TearDown();
    }
};

// Paints Water into cell (1, 1) in Edit mode: an edit that no file holds.
const std::vector<shell::Step> kPaintWater = {[] {
                                                  shell::Choose(IDM_EDIT);
                                                  shell::Choose(IdmTerrain(2));
                                              },
                                              [] {
                                                  PressCell({1, 1});
                                              }};

// Starts afresh and returns the first steps of a run: Water painted on a cell when fEdit.
std::vector<shell::Step> FreshStart(bool fEdit)
{
    shell::ResetProgram();
    return fEdit ? kPaintWater : std::vector<shell::Step>{};
}

// A file that cannot be opened gives an empty vector rather than an error, so callers assert the
// size before they index into the bytes.
std::vector<char> FileBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST_F(GameFileTest, CloseWithEditsAsksAndGoesOnOnlyWhenTheEditsAreSavedOrDiscarded)
{
    struct Case {
        const char* name;
        std::vector<pm::MessageBoxButton> answers;
        const char* savedAs; // the Save As dialog's answer; null: no dialog, "": cancelled
        bool fEnds;
        std::size_t cBoxes; // the question and any complaint of a failed save
    };
    // Only "discarded" and "saved" let the program end. Cancelling the question, cancelling the
    // file dialog and failing to write must each keep it running; in the last row the folder
    // "nowhere" does not exist, so the save fails and a second box reports it.
    const Case acase[] = {
        {"cancelled", {pm::MessageBoxButton::Cancel}, nullptr, false, 1},
        {"discarded", {pm::MessageBoxButton::No}, nullptr, true, 1},
        {"saved", {pm::MessageBoxButton::Yes}, "saved.map", true, 1},
        {"save cancelled", {pm::MessageBoxButton::Yes}, "", false, 1},
        {"save failed",
         {pm::MessageBoxButton::Yes, pm::MessageBoxButton::Enter},
         "nowhere/saved.map",
         false,
         2},
    };
    for (const Case& cs : acase) {
        SCOPED_TRACE(cs.name);
        shell::ResetProgram();
        std::vector<shell::Step> steps = kPaintWater;
        steps.push_back([&] {
            // Answers are queued before the close is requested, as the question and the file
            // dialog come up while the close is being handled. They are used in order: Yes for the
            // question, then Enter for the complaint.
            for (const pm::MessageBoxButton answer : cs.answers) {
                pm::headless::QueueMessageBoxAnswer(answer);
            }
            if (cs.savedAs != nullptr && *cs.savedAs == '\0') {
                pm::headless::QueueFileDialogCancel();
            } else if (cs.savedAs != nullptr) {
                pm::headless::QueueFileDialogAnswer(PathOf(cs.savedAs));
            }
            // True in every row, the cancelled ones included: it says that the close was
            // delivered, not that the program ended.
            EXPECT_TRUE(pm::headless::RequestClose(hwndFrame));
        });
        if (!cs.fEnds) {
            // Still running, the map and its edit as they were.
            steps.push_back([] {
                EXPECT_TRUE(pm::QueryWindow(hwndFrame).visible);
                EXPECT_EQ(amap[1][1].iTerrain, 2);
                EXPECT_TRUE(fMapEdited);
            });
        }
        EXPECT_EQ(RunProgram(steps), 0);

        const std::vector<pm::MessageBoxRequest> aBoxes = pm::headless::MessageBoxesShown();
        // The harness's own close of a run that goes on asks once more.
        ASSERT_EQ(aBoxes.size(), cs.cBoxes + (cs.fEnds ? 0 : 1));
        const pm::MessageBoxRequest& question = aBoxes[0];
        EXPECT_EQ(question.text, kCloseQuestion);
        EXPECT_EQ(question.caption, "Zandrel");
        EXPECT_EQ(question.owner, hwndFrame);
        EXPECT_EQ(question.buttons,
                  (std::vector{pm::MessageBoxButton::Yes, pm::MessageBoxButton::No,
                               pm::MessageBoxButton::Cancel}));
        EXPECT_EQ(question.defaultButton, pm::MessageBoxButton::Yes);
        // Escape must mean Cancel, so dismissing the question keeps both the program and the
        // edits, while Enter takes the default and saves.
        EXPECT_EQ(question.escapeButton, pm::MessageBoxButton::Cancel);
        if (cs.cBoxes == 2) {
            EXPECT_EQ(aBoxes[1].text, "Cannot save the map to " + PathOf(cs.savedAs) +
                                          ": there is no such folder.");
        }
        const std::vector<pm::FileDialogRequest> asked = pm::headless::FileDialogsAsked();
        // A cancelled dialog counts as asked, so the empty name expects one request just as a real
        // name does; only the null rows expect none.
        ASSERT_EQ(asked.size(), cs.savedAs != nullptr ? 1u : 0u);
        if (!asked.empty()) {
            EXPECT_TRUE(asked[0].save);
            EXPECT_EQ(asked[0].owner, hwndFrame);
        }
        if (cs.fEnds && cs.savedAs != nullptr) {
            const std::vector<char> ab = FileBytes(PathOf(cs.savedAs));
            // The sizes fit 21 columns of 29 half-rows at 8 bytes each, 21 * 29 * 8 = 4872, stored
            // column by column. Cell (1, 1) is then element 1 * 29 + 1 = 30 and starts at byte 30
            // * 8 = 240.
            ASSERT_EQ(ab.size(), 4872u);
            EXPECT_EQ(ab[240], 2); // cell (1, 1)
        }
    }
}

TEST_F(GameFileTest, CloseAsksNothingWithoutEditsSinceTheLastLoadOrSave)
{
    const std::string path = PathOf("water.map");
    struct Case {
        const char* name;
        std::vector<shell::Step> steps;
    };
    // The order of rows matters: "after a save" writes water.map and "after a load" reads that
    // same file, so the load row cannot run first or alone.
    const Case acase[] = {
        {"at start", {}},
        {"painting a cell with the terrain it has",
         {[] { shell::Choose(IDM_EDIT); },
          [] {
              // Edit mode is chosen but no terrain, so the press paints the terrain selected at
              // start, which cell (4, 4) already has. A paint that changes nothing must not count
              // as an edit.
              PressCell({4, 4});
          }}},
        {"moving the unit",
         {[] { shell::Choose(IDM_MOVE); },
          [] {
              // The unit starts facing (0, 2), so the first press on (1, 1) only turns it and the
              // second steps onto the cell. Neither changes the map.
              PressCell({1, 1});
          },
          [] {
              PressCell({1, 1});
          },
          [] {
              EXPECT_EQ(zorv.hi, (HEXINDEX{1, 1}));
          }}},
        {"after a save",
         {kPaintWater[0], kPaintWater[1],
          [&] {
              pm::headless::QueueFileDialogAnswer(path);
              shell::Choose(IDM_SAVEAS);
          }}},
        {"after a load",
         {kPaintWater[0], kPaintWater[1],
          [&] {
              // Loading over a painted map asks its own question first, and No lets the load go on
              // without saving. The file dialog answer after it names the map to load.
              pm::headless::QueueMessageBoxAnswer(pm::MessageBoxButton::No);
              pm::headless::QueueFileDialogAnswer(path);
              shell::Choose(IDM_LOAD);
          },
          [] { EXPECT_EQ(amap[1][1].iTerrain, 2); }}},
    };
    for (const Case& cs : acase) {
        SCOPED_TRACE(cs.name);
        shell::ResetProgram();
        std::vector<shell::Step> steps = cs.steps;
        steps.push_back([] { EXPECT_FALSE(fMapEdited); });
        EXPECT_EQ(RunProgram(steps), 0);
        for (const pm::MessageBoxRequest& box : pm::headless::MessageBoxesShown()) {
            // The load row does show a box, so the test cannot demand that there be none; it
            // demands that none carries the closing question.
            EXPECT_NE(box.text, kCloseQuestion);
        }
    }
}

// The unsaved records in this process's state folder.
std::vector<std::filesystem::path> UnsavedRecords()
{
    const char* pszState =
        std::getenv("XDG_STATE_HOME"); // NOLINT(concurrency-mt-unsafe): one thread
    const std::filesystem::path state = std::filesystem::path(pszState) / "zandrel";
    std::vector<std::filesystem::path> found;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(state, ignored)) {
        const std::string name = entry.path().filename().string();
        // Both ends of the name are tested, which leaves out the ".lock" file that can lie beside
        // a record and would otherwise be counted as a second one.
        if (name.starts_with("unsaved-") && name.ends_with(".keep")) {
            found.push_back(entry.path());
        }
    }
    return found;
}

// A save of the desktop's session (a checkpoint, or before its end) asks about edits as a close
// does; its answer says whether the session may end, and the program goes on running either way
// with its map and edits, or with them saved.
TEST_F(GameFileTest, SessionSaveAsksAboutEditsAndNeverEnds)
{
    struct Case {
        const char* name;
        bool fEdit;
        std::vector<pm::MessageBoxButton> answers;
        const char* savedAs; // the Save As dialog's answer; null: no dialog
        bool fMayEnd;
        bool fEditedAfter;
    };
    // fMayEnd and fEditedAfter are independent: answering No permits the session to end yet leaves
    // the map edited, while Cancel refuses and leaves it edited too. Only Yes with a file name
    // clears the edits.
    const Case acase[] = {
        {"no edits", false, {}, nullptr, true, false},
        {"edits left unsaved", true, {pm::MessageBoxButton::No}, nullptr, true, true},
        {"edits saved", true, {pm::MessageBoxButton::Yes}, "saved.map", true, false},
        {"cancelled", true, {pm::MessageBoxButton::Cancel}, nullptr, false, true},
    };
    for (const Case& cs : acase) {
        SCOPED_TRACE(cs.name);
        std::vector<shell::Step> steps = FreshStart(cs.fEdit);
        std::string title;
        steps.push_back([&] {
            title = pm::QueryWindow(hwndFrame).text;
            for (const pm::MessageBoxButton answer : cs.answers) {
                pm::headless::QueueMessageBoxAnswer(answer);
            }
            if (cs.savedAs != nullptr) {
                pm::headless::QueueFileDialogAnswer(PathOf(cs.savedAs));
            }
            // The call returns the program's answer once the question has been dealt with, so the
            // boxes can be examined in this same step.
            EXPECT_EQ(pm::headless::SaveSession(), cs.fMayEnd);
            const std::vector<pm::MessageBoxRequest> aBoxes = pm::headless::MessageBoxesShown();
            ASSERT_EQ(aBoxes.size(), cs.answers.size());
            if (!aBoxes.empty()) {
                EXPECT_EQ(aBoxes[0].text, kCloseQuestion);
                EXPECT_EQ(aBoxes[0].owner, hwndFrame);
            }
        });
        // Still running after the question: the next step runs, with the frame, its map and the
        // edit as they were.
        steps.push_back([&] {
            EXPECT_TRUE(pm::QueryWindow(hwndFrame).visible);
            EXPECT_EQ(amap[1][1].iTerrain, cs.fEdit ? 2 : 0);
            EXPECT_EQ(fMapEdited, cs.fEditedAfter ? TRUE : FALSE);
            // The title is compared only where nothing was saved, since a save gives the map a
            // file name.
            if (cs.savedAs == nullptr) {
                EXPECT_EQ(pm::QueryWindow(hwndFrame).text, title);
            }
        });
        EXPECT_EQ(RunProgram(steps), 0);
        if (cs.savedAs != nullptr) {
            const std::vector<char> ab = FileBytes(PathOf(cs.savedAs));
            ASSERT_EQ(ab.size(), 4872u);
            EXPECT_EQ(ab[240], 2); // cell (1, 1)
        }
    }
}

// The session's end ends the program at once with nothing asked, whether the save before it
// asked or was not let ask; edits that no file holds stay kept for the next start.
TEST_F(GameTest, SessionEndEndsWithoutAQuestionAndKeepsUnsavedEdits)
{
    struct Case {
        const char* name;
        bool fEdit;
        bool fSavedFirst; // a save that asked, answered No, came first
    };
    const Case acase[] = {
        {"no edits", false, false},
        {"edits asked about at the save", true, true},
        {"edits never asked about", true, false},
    };
    for (const Case& cs : acase) {
        SCOPED_TRACE(cs.name);
        std::vector<shell::Step> steps = FreshStart(cs.fEdit);
        if (cs.fSavedFirst) {
            steps.push_back([] {
                // Answering No leaves the edits unsaved but agrees to the end of the session, so
                // this row reaches EndSession with the question already put once.
                pm::headless::QueueMessageBoxAnswer(pm::MessageBoxButton::No);
                EXPECT_TRUE(pm::headless::SaveSession());
            });
        }
        steps.push_back([] { pm::headless::EndSession(); });
        EXPECT_EQ(RunProgram(steps), 0);
        // EndSession ends the run itself. If the program went on, the harness's close at the end
        // of the run would ask about the edits and raise this count.
        EXPECT_EQ(pm::headless::MessageBoxesShown().size(), cs.fSavedFirst ? 1u : 0u);
        const std::vector<std::filesystem::path> kept = UnsavedRecords();
        EXPECT_EQ(kept.size(), cs.fEdit ? 1u : 0u);
        // Each path is taken by copy because replace_extension alters it in place: the record is
        // removed under its ".keep" name first, then the lock beside it. Left behind, they would
        // be counted in the next row.
        for (std::filesystem::path path : kept) {
            std::filesystem::remove(path);
            std::filesystem::remove(path.replace_extension(".lock"));
        }
    }
}

TEST(GameExitDeathTest, CloseThatDiscardsEditsExitsZeroSaysNothing)
{
    EXPECT_EXIT(
        {
            shell::ResetProgram();
            std::exit(RunProgram(kPaintWater)); // NOLINT(concurrency-mt-unsafe): the child ends
        },
        testing::ExitedWithCode(0), "^$");
}

// Runs the program as `zandrel pszFile` would.
int RunWithStartFile(const std::string& file, std::vector<shell::Step> steps)
{
    static char szProgram[] = "zandrel";
    std::string arg = file;
    // The array ends with a null pointer as the argv of main does, and the count of 2 leaves that
    // entry out.
    char* argv[] = {szProgram, arg.data(), nullptr};
    GameCommandLine(2, argv);
    return RunProgram(std::move(steps));
}

TEST_F(GameFileTest, MapNamedAtStartIsLoadedAndShown)
{
    // Water on (1, 1), saved by a first run; the second starts with it.
    const std::string path = PathOf("water.map");
    shell::Pixels painted;
    std::vector<shell::Step> steps = kPaintWater;
    steps.push_back([&] {
        painted = ClientPixels();
        pm::headless::QueueFileDialogAnswer(path);
        shell::Choose(IDM_SAVEAS);
    });
    // An assertion rather than an expectation, as the second run has no file to load if the first
    // one failed.
    ASSERT_EQ(RunProgram(steps), 0);
    shell::ResetProgram();
    EXPECT_EQ(RunWithStartFile(path, {[&] {
                                   EXPECT_EQ(amap[1][1].iTerrain, 2);
                                   EXPECT_FALSE(fMapEdited);
                                   // The loaded map must look exactly as it did when it was
                                   // painted. The reset in between has dropped the first run's
                                   // map, so the Water can only have come from the file.
                                   EXPECT_TRUE(ClientPixels() == painted);
                               }}),
              0);
    EXPECT_TRUE(pm::headless::MessageBoxesShown().empty());
    EXPECT_TRUE(pm::headless::FileDialogsAsked().empty());
}

TEST_F(GameFileTest, RefusedMapNamedAtStartIsToldAndLeavesTheEmptyMap)
{
    {
        std::ofstream shortFile(PathOf("short.map"), std::ios::binary);
        // The length is given because the bytes contain zeros, at which a plain string output
        // would stop. Eight bytes fall far short of the 4872 of a saved map, and the leading 2
        // would show as terrain on cell (0, 0) if any of a refused file reached the map.
        shortFile.write("\2\0\0\0\0\0\0\0", 8);
    }
    struct Case {
        std::string file;
        std::string message;
    };
    // The name alone is CCHMAXPATH characters long, so with the folder in front the path exceeds
    // the limit wherever the scratch folder lies.
    const std::string tooLong = PathOf("") + std::string(CCHMAXPATH, 'n');
    const Case acase[] = {
        {PathOf("short.map"),
         "Cannot load the map from " + PathOf("short.map") + ": it is not a map file."},
        {PathOf("missing.map"), "Cannot load the map from " + PathOf("missing.map") +
                                    ": the file cannot be opened because there is no such file."},
        {tooLong, "the file cannot be opened because the name is too long."},
    };
    for (const Case& cs : acase) {
        SCOPED_TRACE(cs.file.substr(0, 80));
        shell::Pixels initial;
        shell::ResetProgram();
        // A run without a start file supplies the picture of the empty map, which the run with the
        // refused file must match.
        ASSERT_EQ(RunProgram({[&] { initial = ClientPixels(); }}), 0);
        shell::ResetProgram();
        EXPECT_EQ(RunWithStartFile(cs.file, {[&] {
                                       EXPECT_EQ(amap[0][0].iTerrain, 0);
                                       EXPECT_TRUE(ClientPixels() == initial);
                                   }}),
                  0);
        const std::vector<pm::MessageBoxRequest> aBoxes = pm::headless::MessageBoxesShown();
        ASSERT_EQ(aBoxes.size(), 1u);
        // Only the end of the text is compared, so that the row with the overlong name can leave
        // out how the message begins. The other two rows give the sentence from its start.
        EXPECT_TRUE(aBoxes[0].text.ends_with(cs.message)) << aBoxes[0].text;
        EXPECT_EQ(aBoxes[0].owner, hwndFrame);
        EXPECT_EQ(aBoxes[0].buttons, std::vector{pm::MessageBoxButton::Enter});
    }
}

// ---- Zoom.

bool Enabled(USHORT id)
{
    return (pm::headless::MenuAttribute(hwndMenu, id).value_or(MIA_DISABLED) & MIA_DISABLED) == 0;
}

// Each zoom from 1 to 4 shows the whole map, each map pixel a block of the zoom's size: the
// client is the zoom times 490 x 390, the map's pixels stay 490 x 390, the frame's top left
// corner stays, the box sits beside it tops level, the menu follows, and the zoom is remembered.
TEST_F(GameTest, ZoomSizesTheFrameToTheWholeMapAndKeepsTheBoxBeside)
{
    // Room for the largest frame: zoom 4 needs 1960 columns and 1560 rows plus the menu bar.
    pm::headless::SetDesktopSize({2200, 1800});
    std::vector<shell::Step> steps;
    RECTL rclBefore{};
    steps.push_back([&] { rclBefore = pm::headless::WindowRectOnDesktop(hwndFrame); });
    // Compares with the frame as the previous call left it and then stores the new one, so the
    // calls form a chain and must run in the order of the zoom changes, each one after its change.
    auto expectZoom = [&](LONG lZoom) {
        SCOPED_TRACE(testing::Message() << "zoom " << lZoom);
        EXPECT_EQ(WinQueryWindowZoom(hwndClient), lZoom);
        const RECTL rclFrame = pm::headless::WindowRectOnDesktop(hwndFrame);
        const RECTL rclClient = pm::headless::WindowRectOnDesktop(hwndClient);
        const RECTL rclBox = pm::headless::WindowRectOnDesktop(hwndInfoBox);
        EXPECT_EQ(Width(rclClient), CLIENT_WIDTH * lZoom);
        EXPECT_EQ(Height(rclClient), CLIENT_HEIGHT * lZoom);
        EXPECT_EQ(ClientPixels().size(), static_cast<std::size_t>(CLIENT_WIDTH * CLIENT_HEIGHT));
        // The top left corner stays but for the desktop's bottom edge, which the frame starts on.
        EXPECT_EQ(rclFrame.xLeft, rclBefore.xLeft);
        // With a menu bar of 20 rows the frame starts with its top at 410. Zoom 2 is 800 high, so
        // the top rises to 800 with the bottom on the desktop's edge, and zoom 4 raises it to
        // 1580. Back at zoom 3, 1190 high, the top stays at 1580 and the bottom moves up to 390.
        EXPECT_EQ(rclFrame.yTop, std::max(rclBefore.yTop, Height(rclFrame)));
        rclBefore = rclFrame;
        EXPECT_EQ(rclBox.xLeft, rclFrame.xRight + 10);
        EXPECT_EQ(rclBox.yTop, rclFrame.yTop);
        EXPECT_EQ(Enabled(IDM_ZOOMIN), lZoom < 4);
        EXPECT_EQ(Enabled(IDM_ZOOMOUT), lZoom > 1);
        EXPECT_EQ(Enabled(IDM_ACTUALSIZE), lZoom > 1);
        // The default of 0 is not a zoom, so a value that was never written cannot pass for a
        // remembered one.
        EXPECT_EQ(PrfQueryProfileInt(HINI_USERPROFILE, "zandrel", "zoom", 0), lZoom);
    };
    for (LONG lZoom = 2; lZoom <= 4; lZoom++) {
        steps.push_back([] { shell::Choose(IDM_ZOOMIN); });
        // The zoom is captured by value because the step runs after the loop has ended; expectZoom
        // and rclBefore are captured by reference and live until the run returns.
        steps.push_back([&, lZoom] { expectZoom(lZoom); });
    }
    // At zoom 4 the menu item is disabled, so choosing it is refused and the zoom stays where it
    // is for the steps that follow.
    steps.push_back([] { EXPECT_FALSE(pm::headless::ChooseMenuItem(hwndFrame, IDM_ZOOMIN)); });
    steps.push_back([] { shell::Choose(IDM_ZOOMOUT); });
    steps.push_back([&] { expectZoom(3); });
    steps.push_back([] { shell::Choose(IDM_ACTUALSIZE); });
    steps.push_back([&] { expectZoom(1); });
    EXPECT_EQ(RunProgram(steps), 0);
}

// The largest zoom that fits the desktop is the limit, and the frame is kept on it; a zoom
// remembered from the last run comes back as far as it fits.
TEST_F(GameTest, ZoomStopsAtTheLargestThatFitsTheDesktopAndComesBackNextRun)
{
    struct Case {
        SIZEL desktop;
        LONG lRemembered;
        LONG lAtStart;
        LONG lLargest;
    };
    // With a menu bar of 20 rows: 1280 x 1024 takes 2, 1960 x 1580 takes 4.
    const Case acase[] = {{{1280, 1024}, 3, 2, 2},
                          {{1960, 1580}, 3, 3, 4},
                          {{1960, 1579}, 9, 3, 3},
                          {{800, 600}, 2, 1, 1},
                          {{1960, 1580}, 0, 1, 4}};
    for (const Case& cs : acase) {
        SCOPED_TRACE(testing::Message() << cs.desktop.cx << " x " << cs.desktop.cy
                                        << ", remembered " << cs.lRemembered);
        shell::ResetProgram();
        pm::headless::SetDesktopSize(cs.desktop);
        // Stored after the reset and before the run, because the remembered zoom is taken up at
        // start.
        PrfWriteProfileString(HINI_USERPROFILE, "zandrel", "zoom",
                              std::to_string(cs.lRemembered).c_str());
        EXPECT_EQ(RunProgram({[&] {
                                  EXPECT_EQ(WinQueryWindowZoom(hwndClient), cs.lAtStart);
                                  // Asks for one more than the limit, even 5 where 4 fits. The
                                  // request must end at the largest zoom that fits instead of
                                  // being dropped, as the rows that start lower show.
                                  ZoomSet(cs.lLargest + 1);
                              },
                              [&] {
                                  EXPECT_EQ(WinQueryWindowZoom(hwndClient), cs.lLargest);
                                  EXPECT_FALSE(Enabled(IDM_ZOOMIN));
                                  const RECTL rclFrame =
                                      pm::headless::WindowRectOnDesktop(hwndFrame);
                                  EXPECT_GE(rclFrame.xLeft, 0);
                                  EXPECT_GE(rclFrame.yBottom, 0);
                                  EXPECT_LE(rclFrame.xRight, cs.desktop.cx);
                                  EXPECT_LE(rclFrame.yTop, cs.desktop.cy);
                              }}),
                  0);
    }
}

// At zoom 3 and 4 a press anywhere on the block of screen pixels that shows a map pixel hits the
// cell that the hit test finds for that map pixel, or none: along a row and a column through a
// cell, its outline, the gaps and its neighbours, at each corner of each block.
TEST_F(GameTest, ZoomedPressesHitTheCellsOfTheMapPixelTheyShow)
{
    for (const LONG lZoom : {LONG{3}, LONG{4}}) {
        SCOPED_TRACE(testing::Message() << "zoom " << lZoom);
        shell::ResetProgram();
        pm::headless::SetDesktopSize({2400, 2000});
        std::vector<POINTL> aptl;
        // Cell (5, 5) has its box at x = 23 * 5 = 115 and y = 13 * 5 = 65. The rows run from x 111
        // to 147 and the columns from y 62 to 92, which makes 37 * 2 + 31 * 2 = 136 map pixels.
        for (LONG x = 23 * 5 - 4; x <= 23 * 5 + 32; x++) {
            aptl.push_back({x, 13 * 5 + 12});
            aptl.push_back({x, 13 * 5});
        }
        for (LONG y = 13 * 5 - 3; y <= 13 * 5 + 27; y++) {
            aptl.push_back({23 * 5 + 14, y});
            aptl.push_back({23 * 5 - 1, y});
        }
        std::vector<shell::Step> steps = {[&] {
            // The zoom is set in a step of its own before any press, so all presses of this run
            // meet the enlarged window.
            ZoomSet(lZoom);
            MainCommand(IDM_EDIT);
            MainCommand(IdmTerrain(2));
        }};
        long cHits = 0;
        for (const POINTL ptl : aptl) {
            // The four corners of the block are the screen pixels where a rounding error in the
            // conversion would first give a neighbouring map pixel. At zoom 3, map pixel 111
            // covers window columns 333 to 335.
            for (const POINTL ptlIn : {POINTL{0, 0}, POINTL{lZoom - 1, lZoom - 1},
                                       POINTL{0, lZoom - 1}, POINTL{lZoom - 1, 0}}) {
                const LONG x = ptl.x * lZoom + ptlIn.x;
                const LONG y = ptl.y * lZoom + ptlIn.y;
                steps.push_back([x, y] {
                    // Press and release go together, so the button is up again before the next
                    // point is tried.
                    EXPECT_TRUE(pm::headless::Press(hwndClient, x, y));
                    EXPECT_TRUE(pm::headless::Release(hwndClient, x, y));
                });
                // The point is captured by value because the loops are over when the steps run,
                // whereas cHits is shared by reference and sums the hits of the whole run.
                steps.push_back([&, ptl, x, y] {
                    HEXINDEX hi{-1, -1};
                    std::vector<std::pair<LONG, LONG>> expected;
                    // The hit test gets the map pixel itself, with no zoom involved, and so gives
                    // the answer the zoomed press must match. On a gap it finds no cell and the
                    // expected list stays empty.
                    if (HexLocate(ptl, &hi)) {
                        expected.push_back({hi.c, hi.r});
                        cHits++;
                    }
                    // Collects all painted cells instead of looking at the expected one alone, so
                    // that a press which painted a neighbour, or painted where there is no cell,
                    // is caught as well.
                    std::vector<std::pair<LONG, LONG>> painted;
                    for (LONG c = 0; c < MAP_COLUMNS; c++) {
                        for (LONG r = c % 2; r < MAP_HALFROWS - c % 2; r += 2) {
                            if (amap[c][r].iTerrain == 2) {
                                painted.push_back({c, r});
                            }
                        }
                    }
                    EXPECT_EQ(painted, expected) << "window pixel " << x << ", " << y;
                    // Takes the paint back so that the next press starts on a map without Water.
                    // Otherwise each list would also hold the cells of earlier presses.
                    HistUndo();
                });
            }
        }
        EXPECT_EQ(RunProgram(steps), 0);
        // If the hit test found no cell at any point, all the empty lists would agree; at least
        // one hit shows that presses really painted.
        EXPECT_GT(cHits, 0);
    }
}

} // namespace
