// Tests of the menu module on the headless host: the Mode and Terrain check marks and the state
// they stand for, the commands without an action, Load and Save As with their owner and the
// repaint after a load, the question about unsaved edits before a load, and the modal About box.
#include "shell_harness.h"

#include "dialog.h"
#include "explain.h"
#include "files.h"
#include "target.h"
#include "terrain.h"
#include "zoom.h"

#include "pm/pmres.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace {

using shell::ClientPixels;
using shell::RunProgram;

// The program keeps its mode, terrain, map and windows in globals, so each test starts with a
// reset. A test that runs the program a second time, or once for each of its cases, calls
// ResetProgram itself in between.
class MenuTest : public testing::Test {
  protected:
    void SetUp() override { shell::ResetProgram(); }
};

// The ids of the checked items among first..last.
std::vector<USHORT> CheckedItems(USHORT usFirst, USHORT usLast)
{
    // The ids come back in ascending order, so comparing with a list of one id requires exactly
    // that mark: a missing mark gives an empty list and a stale second mark gives two entries.
    // Both bounds are included.
    std::vector<USHORT> checked;
    for (USHORT id = usFirst; id <= usLast; id++) {
        const std::optional<USHORT> attribute = pm::headless::MenuAttribute(hwndMenu, id);
        // An id without a menu item fails the test but does not stop the scan; the test of the
        // optional below then skips it, so nothing is read from an empty value.
        EXPECT_TRUE(attribute.has_value()) << "no menu item " << id;
        if (attribute && (*attribute & MIA_CHECKED)) {
            checked.push_back(id);
        }
    }
    return checked;
}

using Ids = std::vector<USHORT>;

// Each choice takes two steps: one chooses the item, the next looks at the result once the choice
// has been handled. The table revisits each mode and has Edit twice in a row, which covers the
// case where the old and the new mark are the same item.
TEST_F(MenuTest, ModeCheckMarkMovesWithTheMode)
{
    struct Case {
        USHORT usChosen;
        // Written as numbers rather than as the IDM_ names, so the table also pins the value kept
        // for each mode: 201 after Move, 202 after Target, 203 after Edit.
        LONG iModeAfter;
    };
    // Choosing the checked item keeps its mark: the removal comes before the setting.
    const Case acase[] = {{IDM_TARGET, 202}, {IDM_EDIT, 203},   {IDM_EDIT, 203},
                          {IDM_MOVE, 201},   {IDM_TARGET, 202}, {IDM_MOVE, 201}};
    // The state before any choice: the program starts in mode 202 with Target checked. The first
    // row of the table then chooses Target again and must leave it so.
    std::vector<shell::Step> steps = {[] {
        EXPECT_EQ(iMode, 202);
        EXPECT_EQ(CheckedItems(IDM_MOVE, IDM_EDIT), Ids{IDM_TARGET});
    }};
    for (const Case& cs : acase) {
        // The steps run inside RunProgram, after this loop has ended. Capturing cs by reference
        // still works, because it refers to the element of acase and that array lives until the
        // end of the test.
        steps.push_back([&cs] { shell::Choose(cs.usChosen); });
        steps.push_back([&cs] {
            SCOPED_TRACE(testing::Message() << "after choosing " << cs.usChosen);
            EXPECT_EQ(iMode, cs.iModeAfter);
            EXPECT_EQ(CheckedItems(IDM_MOVE, IDM_EDIT), Ids{cs.usChosen});
            // A mode choice must not touch the terrain marks: through the whole table the terrain
            // group stays on the item it started with.
            EXPECT_EQ(CheckedItems(IdmTerrain(0), IdmTerrain(TERRAIN_COUNT - 1)),
                      Ids{IDM_CLEAR_GROUND});
        });
    }
    EXPECT_EQ(RunProgram(steps), 0);
}

// The counterpart of the mode test: the terrain marks move within their own group, while the mode
// and its mark stay as the program started. Here the state kept is the terrain's index, not the
// menu id, so choosing IdmTerrain(2) must leave 2 in iCurTer.
TEST_F(MenuTest, TerrainCheckMarkMovesWithTheTerrainAndLeavesTheMode)
{
    struct Case {
        USHORT usChosen;
        LONG iCurTerAfter;
    };
    // The rows take in a choice repeated at once (2, 2), the highest index used here (10), and the
    // way back to 0 twice, once from 10 and once from 9.
    const Case acase[] = {{IdmTerrain(2), 2}, {IdmTerrain(2), 2}, {IdmTerrain(10), 10},
                          {IdmTerrain(0), 0}, {IdmTerrain(7), 7}, {IdmTerrain(1), 1},
                          {IdmTerrain(9), 9}, {IdmTerrain(0), 0}};
    std::vector<shell::Step> steps;
    for (const Case& cs : acase) {
        steps.push_back([&cs] { shell::Choose(cs.usChosen); });
        steps.push_back([&cs] {
            SCOPED_TRACE(testing::Message() << "after choosing " << cs.usChosen);
            EXPECT_EQ(iCurTer, cs.iCurTerAfter);
            EXPECT_EQ(CheckedItems(IdmTerrain(0), IdmTerrain(TERRAIN_COUNT - 1)), Ids{cs.usChosen});
            EXPECT_EQ(iMode, 202);
            EXPECT_EQ(CheckedItems(IDM_MOVE, IDM_EDIT), Ids{IDM_TARGET});
        });
    }
    EXPECT_EQ(RunProgram(steps), 0);
}

// The terrain is chosen before the mode, so this also shows that the choice survives the change to
// Edit mode. The press alone paints the cell; no release is needed before the map is looked at in
// the next step.
TEST_F(MenuTest, ChosenTerrainIsWhatTheNextEditPaints)
{
    EXPECT_EQ(RunProgram({[] { shell::Choose(IdmTerrain(4)); }, [] { shell::Choose(IDM_EDIT); },
                          [] {
                              shell::PressCell({3, 5});
                          },
                          [] { EXPECT_EQ(amap[3][5].iTerrain, 4); }}),
              0);
}

// Quit asks about unsaved edits as closing does: a cancel keeps the program; with no edits it
// ends at once.
TEST_F(MenuTest, QuitAsksAboutEditsAsClosingDoes)
{
    // Painting a cell is what makes the map edited, and so makes Quit ask. The terrain has to
    // differ from the cell's own, since a click that changes nothing is no edit.
    EXPECT_EQ(RunProgram({[] { shell::Choose(IDM_EDIT); }, [] { shell::Choose(IdmTerrain(2)); },
                          [] {
                              shell::PressCell({1, 1});
                          },
                          [] {
                              // The answer is queued before the command, because the box takes it
                              // as soon as it is asked. That the step after this one runs at all
                              // shows that the cancel kept the program going.
                              pm::headless::QueueMessageBoxAnswer(pm::MessageBoxButton::Cancel);
                              shell::Choose(IDM_QUIT);
                          },
                          [] {
                              // The boxes are counted here, inside the run, and not after it: the
                              // map is still edited when the steps run out, and the closing that
                              // follows may ask again.
                              const std::vector<pm::MessageBoxRequest> aBoxes =
                                  pm::headless::MessageBoxesShown();
                              // An ASSERT leaves just the lambda it stands in, which is enough to
                              // keep the next line from indexing an empty list.
                              ASSERT_EQ(aBoxes.size(), 1u);
                              EXPECT_EQ(aBoxes[0].text, "The map has changes that are not saved. "
                                                        "Save them before closing?");
                              EXPECT_TRUE(fMapEdited);
                          }}),
              0);
    // The second run needs a fresh program, with the edit gone and no box on record; otherwise
    // Quit would ask again and the list would not be empty.
    shell::ResetProgram();
    EXPECT_EQ(RunProgram({[] { shell::Choose(IDM_QUIT); }}), 0);
    EXPECT_TRUE(pm::headless::MessageBoxesShown().empty());
}

// The menu bar's items as the program's resources hold them.
std::span<const MENUITEMTEMPLATE> MenuItems()
{
    // Looks the menu up among the resources and not in the live window, so it can be called before
    // RunProgram has created one.
    const RESOURCE* resource = PmFindResource(RT_MENU, ID_RESOURCE);
    if (resource == nullptr) {
        // ADD_FAILURE records the failure and goes on, which a function that returns a value
        // needs. The empty span makes the callers' loops run zero times instead of reading through
        // null.
        ADD_FAILURE() << "no menu bar among the resources";
        return {};
    }
    // The span points into the resource's own data and copies nothing.
    const auto& menu = *static_cast<const MENUTEMPLATE*>(resource->data);
    return {menu.items, menu.count};
}

// Whether two file dialogs ask for the same kind of file.
bool SameDialog(const pm::FileDialogRequest& a, const pm::FileDialogRequest& b)
{
    // The owner is left out on purpose of the comparison: what counts is what the user sees asked.
    // EveryCommandReachesItsHandler uses this to tell Save, which must match Save As, from Export,
    // which also saves but must not.
    return a.save == b.save && a.title == b.title && a.types == b.types &&
           a.initialName == b.initialName;
}

// Each item of the menu bar, run through MainCommand in turn, does what it names: a step before
// the command sees its effect absent, a step after sees it. The cases run in this order, each
// on the state the ones before left; the table covers the bar's items and no more.
TEST_F(MenuTest, EveryCommandReachesItsHandler)
{
    // The prepare steps run first. The condition in reached must then be false before the command
    // and true after it, so a condition that already holds would prove nothing and fails the case.
    // The step in after may be null; it undoes what would disturb the cases that follow.
    struct Case {
        USHORT usCmd;
        std::vector<shell::Step> prepare;
        std::function<bool()> reached;
        shell::Step after;
    };
    // These helpers are captured by reference in the cases, so they must stay in scope until
    // RunProgram returns.
    const auto dialogsAsked = [] { return pm::headless::FileDialogsAsked(); };
    const auto zoom = [] { return WinQueryWindowZoom(hwndClient); };
    // The order carries state. The dialog counts rise 1, 2, 3, 4 over the first four cases. Zoom
    // goes from 1 to 2 and back to 1, so the actual-size case first sets 2 again, or its condition
    // would hold beforehand. Load comes first, while there are no edits and hence no question,
    // which leaves the box asked by Quit as the first one counted.
    std::vector<Case> acase = {
        {IDM_LOAD,
         {[] { pm::headless::QueueFileDialogCancel(); }},
         [&] { return dialogsAsked().size() == 1 && !dialogsAsked()[0].save; },
         nullptr},
        {IDM_SAVEAS,
         {[] { pm::headless::QueueFileDialogCancel(); }},
         [&] { return dialogsAsked().size() == 2 && dialogsAsked()[1].save; },
         nullptr},
        // With no file named yet, Save asks as Save As does.
        {IDM_SAVE,
         {[] { pm::headless::QueueFileDialogCancel(); }},
         [&] {
             // The size is tested before the elements, so a command that asked nothing gives false
             // rather than an index out of range. Entry 1 is the Save As dialog of the case
             // before.
             const std::vector<pm::FileDialogRequest> asked = dialogsAsked();
             return asked.size() == 3 && SameDialog(asked[2], asked[1]);
         },
         nullptr},
        {IDM_EXPORT,
         {[] { pm::headless::QueueFileDialogCancel(); }},
         [&] {
             const std::vector<pm::FileDialogRequest> asked = dialogsAsked();
             // Export asks for a file to save as well, so the save flag alone would not tell it
             // from Save As; the title, the types or the initial name has to differ.
             return asked.size() == 4 && asked[3].save && !SameDialog(asked[3], asked[1]);
         },
         nullptr},
        {IDM_ABOUT,
         {},
         [] {
             const HWND hwnd = pm::headless::ActiveModalDialog();
             return hwnd != NULLHANDLE && pm::QueryWindow(hwnd).id == IDD_ABOUT;
         },
         [] {
             // The box is closed here, so that the cases after it run without a modal dialog in
             // front of the program.
             EXPECT_TRUE(
                 pm::headless::PressDialogButton(pm::headless::ActiveModalDialog(), DID_OK));
         }},
        {IDM_UNDO,
         {[] {
              // Leaves the mode on Edit and the terrain on 2. The mode cases further down rely on
              // this: Move is the first to be chosen there, and it must find another mode set.
              shell::Choose(IDM_EDIT);
              shell::Choose(IdmTerrain(2));
          },
          [] {
              shell::PressCell({1, 1});
          },
          [] {
              // The release completes the click, so the history holds a whole step for Undo to
              // take back. The cell then has terrain 2 and the condition, terrain 0, is still
              // false. Redo needs no preparation, as it takes up the step just undone.
              shell::ReleaseOnCell({1, 1});
          }},
         [] { return amap[1][1].iTerrain == 0; },
         nullptr},
        {IDM_REDO, {}, [] { return amap[1][1].iTerrain == 2; }, nullptr},
        {IDM_ZOOMIN, {}, [&] { return zoom() == 2; }, nullptr},
        {IDM_ZOOMOUT, {}, [&] { return zoom() == 1; }, nullptr},
        {IDM_ACTUALSIZE, {[] { ZoomSet(2); }}, [&] { return zoom() == 1; }, nullptr},
        {IDM_MOVE, {}, [] { return iMode == IDM_MOVE; }, nullptr},
        {IDM_TARGET, {}, [] { return iMode == IDM_TARGET; }, nullptr},
        {IDM_EDIT, {}, [] { return iMode == IDM_EDIT; }, nullptr},
        // Chosen again, it ends as it began, for the tests after this one.
        {IDM_EXPLAIN,
         {},
         [] { return fExplain == TRUE; },
         [] {
             MainCommand(IDM_EXPLAIN);
             EXPECT_FALSE(fExplain);
         }},
    };
    // Last to first, so that each terrain differs from the one chosen before it.
    for (LONG i = TERRAIN_COUNT - 1; i >= 0; i--) {
        const USHORT usCmd = IdmTerrain(i);
        // The lambda copies i and usCmd, since both are gone when the steps run.
        acase.push_back(
            {usCmd,
             {},
             [i, usCmd] { return iCurTer == i && CheckedItems(usCmd, usCmd) == Ids{usCmd}; },
             nullptr});
    }
    // Last: with the edits above unsaved, Quit asks about them; a cancel keeps the program.
    acase.push_back({IDM_QUIT,
                     {[] { pm::headless::QueueMessageBoxAnswer(pm::MessageBoxButton::Cancel); }},
                     [] { return pm::headless::MessageBoxesShown().size() == 1; },
                     nullptr});

    // Items at level 0 are the titles of the submenus, which carry no command; the items below
    // them are what the table has to cover.
    std::set<USHORT> commands;
    for (const MENUITEMTEMPLATE& item : MenuItems()) {
        if (item.level != 0) {
            commands.insert(item.id);
        }
    }
    std::set<USHORT> covered;
    std::vector<shell::Step> steps;
    // References to the cases are taken only now, after the last push_back: adding a case later
    // could move the vector's elements and leave the steps with dangling references.
    for (const Case& cs : acase) {
        // The insert reports false for an id already in the set, so a command listed twice is
        // noticed.
        EXPECT_TRUE(covered.insert(cs.usCmd).second) << "command " << cs.usCmd << " twice";
        steps.insert(steps.end(), cs.prepare.begin(), cs.prepare.end());
        steps.push_back([&cs] {
            SCOPED_TRACE(testing::Message() << "command " << cs.usCmd);
            EXPECT_FALSE(cs.reached()) << "before the command";
            // Calls the handler directly and not through the menu: Save is disabled while the map
            // has no file, and choosing its item would not reach the command.
            MainCommand(cs.usCmd);
        });
        steps.push_back([&cs] {
            SCOPED_TRACE(testing::Message() << "command " << cs.usCmd);
            EXPECT_TRUE(cs.reached()) << "after the command";
            if (cs.after) {
                cs.after();
            }
        });
    }
    // Equality works both ways: a menu item without a case fails, and so does a case whose command
    // is not on the bar.
    EXPECT_EQ(covered, commands);
    EXPECT_EQ(RunProgram(steps), 0);
}

TEST_F(MenuTest, IdsWithoutAnActionChangeNothing)
{
    // 300 and 312..399 are terrain ids that no terrain carries; the rest have no action at all,
    // among them the titles of the submenus.
    std::vector<USHORT> aidIgnored = {IDM_TERRAINS_LOW,
                                      IdmTerrain(TERRAIN_COUNT),
                                      350,
                                      IDM_TERRAINS_HIGH,
                                      100,
                                      200,
                                      0,
                                      107,
                                      205,
                                      400,
                                      500,
                                      65535};
    // Besides collecting the titles, this pass checks two things the test rests on: no id occurs
    // twice on the bar, and no item below a title is in the list of ids expected to do nothing.
    std::set<USHORT> ids;
    for (const MENUITEMTEMPLATE& item : MenuItems()) {
        EXPECT_TRUE(ids.insert(item.id).second) << "id " << item.id << " is used twice";
        if (item.level == 0) {
            aidIgnored.push_back(item.id);
        } else {
            EXPECT_EQ(std::count(aidIgnored.begin(), aidIgnored.end(), item.id), 0)
                << "\"" << item.text << "\" is a command";
        }
    }
    // Declared outside the steps because one of them fills it and a later one compares with it.
    shell::Pixels before;
    // Terrain 3 and Move are not what the program starts with (terrain 0, mode 202), so an id that
    // put the starting state back would show up too.
    EXPECT_EQ(RunProgram({[] { shell::Choose(IdmTerrain(3)); }, [] { shell::Choose(IDM_MOVE); },
                          [&] {
                              before = ClientPixels();
                              for (const USHORT id : aidIgnored) {
                                  SCOPED_TRACE(testing::Message() << "command " << id);
                                  // The ids go straight to MainCommand, since the list has ids
                                  // that are no items to be chosen. The state is checked after
                                  // each one, and the trace names the id that changed it.
                                  MainCommand(id);
                                  EXPECT_EQ(iCurTer, 3);
                                  EXPECT_EQ(iMode, 201);
                                  EXPECT_EQ(
                                      CheckedItems(IdmTerrain(0), IdmTerrain(TERRAIN_COUNT - 1)),
                                      Ids{IdmTerrain(3)});
                                  EXPECT_EQ(CheckedItems(IDM_MOVE, IDM_EDIT), Ids{IDM_MOVE});
                              }
                          },
                          [&] {
                              // Nothing was asked, shown or repainted meanwhile.
                              EXPECT_TRUE(pm::headless::FileDialogsAsked().empty());
                              EXPECT_EQ(pm::headless::ActiveModalDialog(), NULLHANDLE);
                              EXPECT_TRUE(ClientPixels() == before);
                          }}),
              0);
}

TEST_F(MenuTest, SaveCannotBeChosen)
{
    // In a program just started the map has no file to be saved to. A missing item would fail as
    // well: value_or gives 0, which has no disabled bit. The second check goes through the frame,
    // which must refuse the choice.
    EXPECT_EQ(RunProgram({[] {
                  EXPECT_EQ(pm::headless::MenuAttribute(hwndMenu, IDM_SAVE).value_or(0) &
                                MIA_DISABLED,
                            MIA_DISABLED);
                  EXPECT_FALSE(pm::headless::ChooseMenuItem(hwndFrame, IDM_SAVE));
              }}),
              0);
}

// A scratch folder for map files, removed with the test.
class MenuFileTest : public MenuTest, protected shell::ScratchFolder {};

// Scribbles over the client so that a repaint shows; returns the pixels it leaves.
shell::Pixels Scribble()
{
    // Draws past the program's own painting and invalidates nothing, so the white block of 200 by
    // 100 pixels stays until something else repaints the client. The presentation space has to be
    // released again after use.
    HPS hps = WinGetPS(hwndClient);
    RECTL rcl = {100, 100, 300, 200};
    WinFillRect(hps, &rcl, CLR_WHITE);
    WinReleasePS(hps);
    return ClientPixels();
}

// The steps that paint Water on cell (1, 1) in Edit mode, then the steps given.
std::vector<shell::Step> AfterWaterOnCell(std::initializer_list<shell::Step> then)
{
    // The button stays down after the last of these steps: the press paints, and no release
    // follows unless the caller adds one.
    std::vector<shell::Step> steps = {[] { shell::Choose(IdmTerrain(2)); },
                                      [] { shell::Choose(IDM_EDIT); },
                                      [] {
                                          shell::PressCell({1, 1});
                                      }};
    // The given steps are copied, because the array behind an initializer list is gone once the
    // caller's full expression ends.
    steps.insert(steps.end(), then.begin(), then.end());
    return steps;
}

TEST_F(MenuFileTest, SaveAsWritesTheMapAndDoesNotRepaint)
{
    const std::string path = PathOf("saved.map");
    shell::Pixels scribbled;
    EXPECT_EQ(RunProgram(AfterWaterOnCell({[&] {
                                               // The scribble goes on after the painted cell has
                                               // been drawn, and before the command, so the
                                               // comparison in the next step tells whether the
                                               // command repainted.
                                               scribbled = Scribble();
                                               pm::headless::QueueFileDialogAnswer(path);
                                               shell::Choose(IDM_SAVEAS);
                                           },
                                           [&] {
                                               EXPECT_TRUE(ClientPixels() == scribbled);
                                               const auto asked = pm::headless::FileDialogsAsked();
                                               ASSERT_EQ(asked.size(), 1u);
                                               EXPECT_EQ(asked[0].owner, hwndFrame);
                                               EXPECT_TRUE(asked[0].save);
                                           }})),
              0);
    // Stops here if there is no file, since file_size throws for a path that does not exist.
    ASSERT_TRUE(std::filesystem::exists(path));
    // 4872 bytes are 609 records of 8 bytes, or 21 times 29, with nothing in front: record 30
    // starts at 30 * 8 = 240.
    EXPECT_EQ(std::filesystem::file_size(path), 4872u);
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes(4872);
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Cell (1, 1) is record 1 * 29 + 1: its terrain at offset 240.
    EXPECT_EQ(std::vector<char>(bytes.begin() + 240, bytes.begin() + 244),
              (std::vector<char>{2, 0, 0, 0}));
}

// The picture is the map as a repaint draws it: a targeting line being dragged is not in it, and
// the operation ends as with any repaint.
TEST_F(MenuFileTest, ExportPictureShowsTheMapWithoutTheTargetingLine)
{
    const std::string path = PathOf("map.png");
    shell::Pixels painted;
    shell::Pixels withLine;
    // A cell is painted first, so that the picture has to show an edited map and not merely the
    // one the program starts with.
    EXPECT_EQ(RunProgram({[] { shell::Choose(IDM_EDIT); }, [] { shell::Choose(IdmTerrain(7)); },
                          [] {
                              shell::PressCell({5, 5});
                          },
                          [] {
                              shell::ReleaseOnCell({5, 5});
                          },
                          [&] {
                              // Taken before the targeting starts: this is what both the picture
                              // and the client must look like afterwards.
                              painted = ClientPixels();
                              shell::Choose(IDM_TARGET);
                          },
                          [] {
                              shell::PressCell({0, 0});
                          },
                          [] {
                              // No release follows, so the line is still being dragged when Export
                              // is chosen.
                              shell::MoveToCell({12, 20});
                          },
                          [&] {
                              withLine = ClientPixels();
                              pm::headless::QueueFileDialogAnswer(path);
                              shell::Choose(IDM_EXPORT);
                          },
                          [&] {
                              EXPECT_FALSE(target.fActive);
                              std::ifstream file(path, std::ios::binary);
                              // The parentheses around the first iterator are needed: without them
                              // the line would declare a function instead of a vector.
                              const std::vector<std::uint8_t> ab(
                                  (std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
                              const shell::Pixels picture =
                                  pm::headless::DecodePicture(ab, CLIENT_WIDTH, CLIENT_HEIGHT);
                              // Makes sure that the line was visible at all; otherwise the two
                              // comparisons below would hold even if the export had left it in.
                              EXPECT_FALSE(withLine == painted);
                              EXPECT_TRUE(picture == painted);
                              EXPECT_TRUE(ClientPixels() == painted);
                          }}),
              0);
}

TEST_F(MenuFileTest, LoadRepaintsWhetherOrNotAMapWasRead)
{
    // A map with cell (7, 9) as Light Woods, the rest as the program starts.
    const std::string path = PathOf("woods.map");
    shell::Pixels initial;
    shell::Pixels woods;
    // Saves a map with the woods, then paints the cell back to terrain 0. That makes the client
    // look as at the start, but the map now differs from its file, so each load asks about the
    // edit first.
    EXPECT_EQ(RunProgram({[&] { initial = ClientPixels(); }, [] { shell::Choose(IdmTerrain(3)); },
                          [] { shell::Choose(IDM_EDIT); },
                          [] {
                              shell::PressCell({7, 9});
                          },
                          [&] {
                              woods = ClientPixels();
                              pm::headless::QueueFileDialogAnswer(path);
                              shell::Choose(IDM_SAVEAS);
                          },
                          [] { shell::Choose(IdmTerrain(0)); },
                          [] {
                              shell::PressCell({7, 9});
                          },
                          [&] {
                              EXPECT_TRUE(ClientPixels() == initial);
                              // A cancelled dialog repaints all the same; the edit is
                              // discarded each time it is asked about.
                              Scribble();
                              pm::headless::QueueMessageBoxAnswer(pm::MessageBoxButton::No);
                              pm::headless::QueueFileDialogCancel();
                              shell::Choose(IDM_LOAD);
                          },
                          [&] {
                              // The scribble is gone although no file was chosen. This differs
                              // from a cancel at the question about edits, where no load dialog
                              // comes up and the client is left alone.
                              EXPECT_TRUE(ClientPixels() == initial);
                              EXPECT_EQ(amap[7][9].iTerrain, 0);
                              Scribble();
                              // The cancelled load kept the edit, so the question comes a second
                              // time and needs its own answer.
                              pm::headless::QueueMessageBoxAnswer(pm::MessageBoxButton::No);
                              pm::headless::QueueFileDialogAnswer(path);
                              shell::Choose(IDM_LOAD);
                          },
                          [&] {
                              EXPECT_EQ(amap[7][9].iTerrain, 3);
                              EXPECT_TRUE(ClientPixels() == woods);
                              const auto asked = pm::headless::FileDialogsAsked();
                              // Three dialogs in all: Save As, the cancelled Load and the Load
                              // that read the file, which is the last one.
                              ASSERT_EQ(asked.size(), 3u);
                              EXPECT_EQ(asked[2].owner, hwndFrame);
                              EXPECT_FALSE(asked[2].save);
                          }}),
              0);
}

TEST_F(MenuFileTest, LoadEndsATargetingOperation)
{
    shell::Pixels initial;
    // No mode is chosen, since the program starts in Target mode, and a press there begins the
    // operation. The map has no edits either, so Load goes to its dialog without a question.
    EXPECT_EQ(RunProgram({[&] { initial = ClientPixels(); },
                          [] {
                              shell::PressCell({2, 4});
                          },
                          [] {
                              shell::MoveToCell({16, 18});
                          },
                          [] {
                              // Confirms that the operation is under way before the load; without
                              // this the check in the next step could hold for nothing. Even a
                              // cancelled dialog must end it.
                              EXPECT_TRUE(target.fActive);
                              pm::headless::QueueFileDialogCancel();
                              shell::Choose(IDM_LOAD);
                          },
                          [&] {
                              EXPECT_FALSE(target.fActive);
                              EXPECT_TRUE(ClientPixels() == initial);
                          }}),
              0);
}

TEST_F(MenuFileTest, LoadWithEditsAsksAndLoadsOnlyWhenTheEditsAreSavedOrDiscarded)
{
    // A file with Light Woods on (7, 9); the run paints Water on (1, 1) and then loads.
    const std::string woods = PathOf("woods.map");
    const std::string saved = PathOf("saved.map");
    std::vector<shell::Step> prepare = {[] { shell::Choose(IdmTerrain(3)); },
                                        [] { shell::Choose(IDM_EDIT); },
                                        [] {
                                            shell::PressCell({7, 9});
                                        },
                                        [&] {
                                            pm::headless::QueueFileDialogAnswer(woods);
                                            shell::Choose(IDM_SAVEAS);
                                        }};
    // The first run only makes the file to be loaded. The cases mean nothing without it, hence the
    // ASSERT.
    ASSERT_EQ(RunProgram(prepare), 0);

    struct Case {
        const char* name;
        pm::MessageBoxButton answer;
        const char* savedAs; // the Save As dialog's answer; null: no dialog, "": cancelled
        bool fLoads;
    };
    const Case acase[] = {
        {"cancelled", pm::MessageBoxButton::Cancel, nullptr, false},
        {"discarded", pm::MessageBoxButton::No, nullptr, true},
        {"saved", pm::MessageBoxButton::Yes, "saved.map", true},
        {"save cancelled", pm::MessageBoxButton::Yes, "", false},
    };
    for (const Case& cs : acase) {
        SCOPED_TRACE(cs.name);
        shell::ResetProgram();
        // Removes what an earlier case saved, so the check for the file at the end speaks for this
        // case alone. Removing a file that is not there is no error.
        std::filesystem::remove(saved);
        shell::Pixels scribbled;
        EXPECT_EQ(RunProgram(AfterWaterOnCell(
                      {[&] {
                           scribbled = Scribble();
                           pm::headless::QueueMessageBoxAnswer(cs.answer);
                           // The null test comes first, as the text may be looked at only when
                           // there is one.
                           if (cs.savedAs != nullptr && *cs.savedAs == '\0') {
                               pm::headless::QueueFileDialogCancel();
                           } else if (cs.savedAs != nullptr) {
                               pm::headless::QueueFileDialogAnswer(PathOf(cs.savedAs));
                           }
                           // Queued last, since the Save As dialog, where there is one, comes
                           // before the load's and takes the first answer. In the cases that do
                           // not load, this answer is left over.
                           pm::headless::QueueFileDialogAnswer(woods);
                           shell::Choose(IDM_LOAD);
                       },
                       [&] {
                           // The two cells tell the maps apart: the woods are only in the file and
                           // the water only in the edit, so a load must give 3 and 0, and no load
                           // 0 and 2.
                           EXPECT_EQ(amap[7][9].iTerrain, cs.fLoads ? 3 : 0);
                           EXPECT_EQ(amap[1][1].iTerrain, cs.fLoads ? 0 : 2);
                           EXPECT_EQ(fMapEdited, cs.fLoads ? FALSE : TRUE);
                           // Only a load repaints.
                           EXPECT_EQ(ClientPixels() == scribbled, !cs.fLoads);
                       }})),
                  0);
        const std::vector<pm::MessageBoxRequest> aBoxes = pm::headless::MessageBoxesShown();
        // A lower bound, because the count differs by case: where nothing is loaded the map stays
        // edited, and closing at the end of the run asks once more.
        ASSERT_GE(aBoxes.size(), 1u);
        EXPECT_EQ(aBoxes[0].text,
                  "The map has changes that are not saved. Save them before loading another map?");
        EXPECT_EQ(aBoxes[0].owner, hwndFrame);
        EXPECT_EQ(aBoxes[0].defaultButton, pm::MessageBoxButton::Yes);
        const std::vector<pm::FileDialogRequest> asked = pm::headless::FileDialogsAsked();
        // Gives 0 dialogs for cancelled, 1 for discarded, 2 for saved and 1 for save cancelled. In
        // the last of these the one dialog is Save As, and the load's must not follow.
        ASSERT_EQ(asked.size(), (cs.savedAs != nullptr ? 1u : 0u) + (cs.fLoads ? 1u : 0u));
        if (cs.savedAs != nullptr) {
            EXPECT_TRUE(asked[0].save);
        }
        if (cs.fLoads) {
            EXPECT_FALSE(asked.back().save);
        }
        EXPECT_EQ(std::filesystem::exists(saved), cs.savedAs != nullptr && *cs.savedAs != '\0');
    }
}

// Answering No does not itself throw the edits away: they go when another map takes their place. A
// load that fails must therefore leave both the cell and the edited state as they were.
TEST_F(MenuFileTest, LoadThatFailsKeepsTheEditsToBeAskedAbout)
{
    const std::string missing = PathOf("missing.map");
    EXPECT_EQ(RunProgram(AfterWaterOnCell({[&] {
                                               pm::headless::QueueMessageBoxAnswer(
                                                   pm::MessageBoxButton::No);
                                               pm::headless::QueueFileDialogAnswer(missing);
                                               shell::Choose(IDM_LOAD);
                                           },
                                           [] {
                                               EXPECT_EQ(amap[1][1].iTerrain, 2);
                                               EXPECT_TRUE(fMapEdited);
                                           }})),
              0);
    // The question, the failed load's complaint, and the question again on closing.
    const std::vector<pm::MessageBoxRequest> aBoxes = pm::headless::MessageBoxesShown();
    // Only this order and number of boxes makes the indexes below mean what they say.
    ASSERT_EQ(aBoxes.size(), 3u);
    // The complaint offers a single button, so there is nothing to decide; it is a message and not
    // a second question.
    EXPECT_EQ(aBoxes[1].buttons, std::vector{pm::MessageBoxButton::Enter});
    EXPECT_EQ(aBoxes[2].text, "The map has changes that are not saved. Save them before closing?");
}

TEST_F(MenuTest, AboutBoxOpensModalAndItsOkDismissesIt)
{
    // Kept outside the steps, so that the last one can ask about the same window after the box has
    // been dismissed.
    HWND hwndAbout = NULLHANDLE;
    EXPECT_EQ(RunProgram({[] {
                              // Edit and terrain 5 differ from the starting state, so the last
                              // step can show that opening and closing the box left both of them
                              // and their marks alone.
                              shell::Choose(IDM_EDIT);
                              shell::Choose(IdmTerrain(5));
                          },
                          [] { shell::Choose(IDM_ABOUT); },
                          [&] {
                              hwndAbout = pm::headless::ActiveModalDialog();
                              // Leaves the step if no box came up, before its handle is used.
                              ASSERT_NE(hwndAbout, NULLHANDLE);
                              const pm::WindowInfo about = pm::QueryWindow(hwndAbout);
                              EXPECT_EQ(about.id, IDD_ABOUT);
                              EXPECT_EQ(about.owner, hwndFrame);
                              // The desktop as parent keeps the box from being clipped to the
                              // frame, while the frame as owner is what it is modal to.
                              EXPECT_EQ(about.parent, HWND_DESKTOP);
                              EXPECT_TRUE(about.visible);
                              EXPECT_TRUE(pm::headless::PressDialogButton(hwndAbout, DID_OK));
                          },
                          [&] {
                              EXPECT_EQ(pm::headless::ActiveModalDialog(), NULLHANDLE);
                              EXPECT_FALSE(pm::QueryWindow(hwndAbout).visible);
                              EXPECT_EQ(iMode, 203);
                              EXPECT_EQ(iCurTer, 5);
                              EXPECT_EQ(CheckedItems(IDM_MOVE, IDM_EDIT), Ids{IDM_EDIT});
                              EXPECT_EQ(CheckedItems(IdmTerrain(0), IdmTerrain(TERRAIN_COUNT - 1)),
                                        Ids{IdmTerrain(5)});
                          }}),
              0);
}

TEST_F(MenuTest, AboutBoxLeavesOtherCommandsToDefaultProcessing)
{
    // The client goes on being served while the box is up; Cancel is the default's to handle.
    shell::Pixels initial;
    EXPECT_EQ(RunProgram({[&] {
                              initial = ClientPixels();
                              shell::Choose(IDM_ABOUT);
                          },
                          [] {
                              // The scribble alone would stay; it is the invalidation after it
                              // that asks for a repaint, and the next step finds the client
                              // restored while the box is still open.
                              Scribble();
                              shell::InvalidateClient();
                          },
                          [&] {
                              EXPECT_TRUE(ClientPixels() == initial);
                              EXPECT_NE(pm::headless::ActiveModalDialog(), NULLHANDLE);
                              // The message imitates the dialog's Cancel, with the command id in
                              // the first parameter. It is posted, not sent, so its effect is
                              // looked for in the step that follows.
                              WinPostMsg(pm::headless::ActiveModalDialog(), WM_COMMAND,
                                         MPFROMSHORT(DID_CANCEL), 0);
                          },
                          [] { EXPECT_EQ(pm::headless::ActiveModalDialog(), NULLHANDLE); }}),
              0);
}

} // namespace
