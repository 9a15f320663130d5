// Tests of the edit history on the headless host: what makes a step, the Edit menu's items, the
// map, its file and its edited state through undo and redo, what a new step does to the steps
// undone, the cells an undo redraws, and a history of many steps with its cost per cell.
#include "shell_harness.h"

#include "dialog.h"
#include "files.h"
#include "history.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using shell::ClientPixels;
using shell::RunProgram;
using shell::Step;

class HistoryTest : public testing::Test, protected shell::ScratchFolder {
  protected:
    void SetUp() override { shell::ResetProgram(); }
};

// One click of terrain iTerrain on hi in Edit mode: press and release, as steps.
std::vector<Step> Click(HEXINDEX hi, USHORT usTerrain)
{
    return {[=] {
                MainCommand(IDM_EDIT);
                MainCommand(usTerrain);
                shell::PressCell(hi);
            },
            [=] { shell::ReleaseOnCell(hi); }};
}

void Append(std::vector<Step>& steps, const std::vector<Step>& more)
{
    steps.insert(steps.end(), more.begin(), more.end());
}

// One turn through the history: the edited state the map must be in, then the commands chosen.
struct Turn {
    bool fEdited;
    std::vector<USHORT> ausCommand;
};

// Appends a step for each turn; a failure names the step.
void AppendTurns(std::vector<Step>& steps, const std::vector<Turn>& turns)
{
    for (const Turn& turn : turns) {
        steps.push_back([turn, step = steps.size()] {
            EXPECT_EQ(fMapEdited != FALSE, turn.fEdited) << "at step " << step;
            for (const USHORT usCommand : turn.ausCommand) {
                shell::Choose(usCommand);
            }
        });
    }
}

struct MenuState {
    std::string undo;
    bool undoEnabled;
    std::string redo;
    bool redoEnabled;
    bool operator==(const MenuState&) const = default;
};

std::ostream& operator<<(std::ostream& os, const MenuState& m)
{
    return os << "{\"" << m.undo << "\" " << (m.undoEnabled ? "enabled" : "disabled") << ", \""
              << m.redo << "\" " << (m.redoEnabled ? "enabled" : "disabled") << "}";
}

MenuState EditMenu()
{
    auto enabled = [](USHORT id) {
        return (pm::headless::MenuAttribute(hwndMenu, id).value_or(MIA_DISABLED) & MIA_DISABLED) ==
               0;
    };
    return {pm::headless::MenuText(hwndMenu, IDM_UNDO).value_or("?"), enabled(IDM_UNDO),
            pm::headless::MenuText(hwndMenu, IDM_REDO).value_or("?"), enabled(IDM_REDO)};
}

TEST_F(HistoryTest, AStrokeAFillAndALoadAreOneStepEachAndUnitMovesNone)
{
    const std::string woods = PathOf("woods.map");
    std::vector<Step> steps = {[] {
        EXPECT_EQ(EditMenu(), (MenuState{"~Undo", false, "~Redo", false}));
        MainCommand(IDM_EDIT);
        MainCommand(IdmTerrain(2));
        shell::PressCell({2, 2});
    }};
    steps.push_back([] { shell::MoveToCell({3, 3}); });
    steps.push_back([] { shell::MoveToCell({4, 4}); });
    steps.push_back([] { shell::ReleaseOnCell({4, 4}); });
    steps.push_back([] {
        EXPECT_EQ(HistUndoCount(), 1u);
        EXPECT_EQ(EditMenu(), (MenuState{"~Undo Paint", true, "~Redo", false}));
        // Unit moves are no steps.
        MainCommand(IDM_MOVE);
        shell::PressCell({0, 2});
    });
    steps.push_back([] { shell::ReleaseOnCell({0, 2}); });
    steps.push_back([] { EXPECT_EQ(HistUndoCount(), 1u); });
    // Four clicks are four steps; a click that changes nothing is none.
    for (const HEXINDEX hi : {HEXINDEX{6, 6}, HEXINDEX{7, 7}, HEXINDEX{8, 8}, HEXINDEX{9, 9}}) {
        Append(steps, Click(hi, IdmTerrain(3)));
    }
    Append(steps, Click({9, 9}, IdmTerrain(3)));
    steps.push_back([] {
        EXPECT_EQ(HistUndoCount(), 5u);
        pm::headless::HoldShift(true);
        shell::PressCell({10, 0});
        pm::headless::HoldShift(false);
    });
    steps.push_back([] { shell::ReleaseOnCell({10, 0}); });
    steps.push_back([&] {
        EXPECT_EQ(HistUndoCount(), 6u);
        EXPECT_EQ(EditMenu(), (MenuState{"~Undo Fill", true, "~Redo", false}));
        pm::headless::QueueFileDialogAnswer(woods);
        shell::Choose(IDM_SAVEAS);
    });
    steps.push_back([] {
        EXPECT_EQ(HistUndoCount(), 6u);
        MainCommand(IdmTerrain(4));
        shell::PressCell({0, 0});
    });
    steps.push_back([&] {
        shell::ReleaseOnCell({0, 0});
        pm::headless::QueueMessageBoxAnswer(pm::MessageBoxButton::No);
        pm::headless::QueueFileDialogAnswer(woods);
        shell::Choose(IDM_LOAD);
    });
    steps.push_back([] {
        EXPECT_EQ(HistUndoCount(), 8u);
        EXPECT_EQ(EditMenu(), (MenuState{"~Undo Load", true, "~Redo", false}));
        shell::Choose(IDM_UNDO);
    });
    steps.push_back([] {
        EXPECT_EQ(EditMenu(), (MenuState{"~Undo Paint", true, "~Redo Load", true}));
        EXPECT_EQ(amap[0][0].iTerrain, 4);
        for (int i = 0; i < 7; i++) {
            shell::Choose(IDM_UNDO);
        }
    });
    steps.push_back([] {
        EXPECT_EQ(EditMenu(), (MenuState{"~Undo", false, "~Redo Paint", true}));
        EXPECT_EQ(HistRedoCount(), 8u);
        EXPECT_FALSE(pm::headless::ChooseMenuItem(hwndFrame, IDM_UNDO));
        for (LONG c = 0; c < MAP_COLUMNS; c++) {
            for (LONG r = c % 2; r < MAP_HALFROWS - c % 2; r += 2) {
                EXPECT_EQ(amap[c][r].iTerrain, 0) << c << ", " << r;
            }
        }
        // Undoing moves no unit.
        EXPECT_EQ(zorv.hi, (HEXINDEX{0, 2}));
    });
    EXPECT_EQ(RunProgram(steps), 0);
}

// The edited state follows the history: back at the place where the map was saved or loaded it
// has no edits, and the title's mark and the question go with it.
TEST_F(HistoryTest, EditedStateFollowsTheHistoryToTheSavedAndLoadedMap)
{
    const std::string saved = PathOf("saved.map");
    const std::string other = PathOf("other.map");
    std::vector<Step> steps;
    // A new map counts as its own file: undoing its first edit leaves no edits.
    Append(steps, Click({1, 1}, IdmTerrain(2)));
    AppendTurns(steps, {{true, {IDM_UNDO}}, {false, {IDM_REDO}}});
    steps.push_back([&] {
        EXPECT_TRUE(fMapEdited);
        pm::headless::QueueFileDialogAnswer(saved);
        shell::Choose(IDM_SAVEAS);
    });
    Append(steps, Click({2, 2}, IdmTerrain(3)));
    Append(steps, Click({3, 3}, IdmTerrain(3)));
    AppendTurns(steps, {{true, {IDM_UNDO, IDM_UNDO}}});
    steps.push_back([] {
        EXPECT_FALSE(fMapEdited);
        EXPECT_EQ(pm::QueryWindow(hwndFrame).text, "saved.map[*] \u2014 Zandrel");
        shell::Choose(IDM_UNDO);
    });
    // Past the save, before it, and forward again through it; saved there again, the earlier
    // place is no longer the file's.
    AppendTurns(steps, {
                           {true, {IDM_REDO}},
                           {false, {IDM_REDO}},
                           {true, {IDM_SAVE}},
                           {false, {IDM_UNDO}},
                           {true, {IDM_UNDO}},
                           {true, {IDM_REDO, IDM_REDO}},
                       });
    // A load is undone back to the map before it and its file, with that map's edits.
    steps.push_back([&] {
        EXPECT_FALSE(fMapEdited);
        std::filesystem::copy_file(saved, other);
        pm::headless::QueueFileDialogAnswer(other);
        shell::Choose(IDM_LOAD);
    });
    steps.push_back([&] {
        EXPECT_EQ(std::string(MapQueryFile()), other);
        EXPECT_FALSE(fMapEdited);
        shell::Choose(IDM_UNDO);
    });
    steps.push_back([&] {
        EXPECT_EQ(std::string(MapQueryFile()), saved);
        EXPECT_EQ(pm::QueryWindow(hwndFrame).text, "saved.map[*] \u2014 Zandrel");
        EXPECT_FALSE(fMapEdited);
        shell::Choose(IDM_UNDO);
    });
    AppendTurns(steps, {{true, {IDM_REDO, IDM_REDO}}});
    steps.push_back([&] {
        EXPECT_EQ(std::string(MapQueryFile()), other);
        EXPECT_EQ(pm::QueryWindow(hwndFrame).text, "other.map[*] \u2014 Zandrel");
        EXPECT_FALSE(fMapEdited);
    });
    EXPECT_EQ(RunProgram(steps), 0);
}

// A new step after undoing drops what could have been redone; a click that changes nothing
// keeps it.
TEST_F(HistoryTest, NewStepDropsTheStepsUndone)
{
    std::vector<Step> steps;
    Append(steps, Click({1, 1}, IdmTerrain(2)));
    Append(steps, Click({2, 2}, IdmTerrain(2)));
    steps.push_back([] { shell::Choose(IDM_UNDO); });
    Append(steps, Click({1, 1}, IdmTerrain(2)));
    steps.push_back([] {
        EXPECT_EQ(HistRedoCount(), 1u);
        EXPECT_EQ(EditMenu(), (MenuState{"~Undo Paint", true, "~Redo Paint", true}));
    });
    Append(steps, Click({4, 4}, IdmTerrain(3)));
    steps.push_back([] {
        EXPECT_EQ(HistUndoCount(), 2u);
        EXPECT_EQ(HistRedoCount(), 0u);
        EXPECT_EQ(EditMenu(), (MenuState{"~Undo Paint", true, "~Redo", false}));
        EXPECT_FALSE(pm::headless::ChooseMenuItem(hwndFrame, IDM_REDO));
        EXPECT_EQ(amap[2][2].iTerrain, 0);
    });
    EXPECT_EQ(RunProgram(steps), 0);
}

// Undo and redo redraw exactly the cells they change, the unit on top of its own: what shows is
// the map as before the step and after it, and nothing else on the client changes.
TEST_F(HistoryTest, UndoAndRedoRedrawOnlyTheCellsTheyChange)
{
    shell::Pixels before;
    shell::Pixels after;
    long damageBefore = 0;
    std::vector<Step> steps = {[&] {
        MainCommand(IDM_EDIT);
        MainCommand(IdmTerrain(7));
        before = ClientPixels();
        shell::PressCell({0, 0});
    }};
    steps.push_back([] { shell::MoveToCell({0, 2}); });
    steps.push_back([] { shell::ReleaseOnCell({0, 2}); });
    steps.push_back([&] {
        after = ClientPixels();
        EXPECT_FALSE(after == before);
        damageBefore = pm::headless::SurfaceDamageCount();
        shell::Choose(IDM_UNDO);
    });
    steps.push_back([&] {
        EXPECT_TRUE(ClientPixels() == before);
        EXPECT_GT(pm::headless::SurfaceDamageCount(), damageBefore);
        // Scribbled outside the two cells, the client keeps the scribble through a redo.
        HPS hps = WinGetPS(hwndClient);
        RECTL rcl = {200, 200, 210, 210};
        WinFillRect(hps, &rcl, CLR_WHITE);
        WinReleasePS(hps);
        before = ClientPixels();
        shell::Choose(IDM_REDO);
    });
    steps.push_back([&] {
        const shell::PixelDiff diff = shell::ComparePixels(before, ClientPixels(), {0, 0, 29, 51});
        EXPECT_GT(diff.count, 0);
        EXPECT_TRUE(diff.allInside);
        const shell::Pixels redone = ClientPixels();
        for (std::size_t i = 0; i < redone.size(); i++) {
            const long x = static_cast<long>(i) % CLIENT_WIDTH;
            const long y = static_cast<long>(i) / CLIENT_WIDTH;
            if (x < 29 && y < 51) {
                ASSERT_EQ(redone[i], after[i]) << x << ", " << y;
            }
        }
    });
    EXPECT_EQ(RunProgram(steps), 0);
}

// Nothing limits the history but memory, and a cell costs it four bytes.
TEST_F(HistoryTest, ThousandsOfStepsUndoBackToTheStart)
{
    constexpr int kStrokes = 3000;
    std::vector<Step> steps = {[] {
        MainCommand(IDM_EDIT);
        for (int i = 0; i < kStrokes; i++) {
            const HEXINDEX hi = {(i / 15) % MAP_COLUMNS, 0};
            const HEXINDEX cell = {hi.c, hi.c % 2 + 2 * (i % (15 - hi.c % 2))};
            MainCommand(IdmTerrain(static_cast<LONG>(i % 10) + 1));
            HistBeginStep(HIST_PAINT);
            HistSetCell(cell, 1 + i % 10);
            HistEndStep();
        }
        EXPECT_EQ(HistUndoCount(), static_cast<ULONG>(kStrokes));
        EXPECT_LE(HistBytes(), 4u * kStrokes);
        for (int i = 0; i < kStrokes; i++) {
            HistUndo();
        }
        EXPECT_EQ(HistUndoCount(), 0u);
        EXPECT_EQ(HistRedoCount(), static_cast<ULONG>(kStrokes));
        for (LONG c = 0; c < MAP_COLUMNS; c++) {
            for (LONG r = c % 2; r < MAP_HALFROWS - c % 2; r += 2) {
                ASSERT_EQ(amap[c][r].iTerrain, 0) << c << ", " << r;
            }
        }
        EXPECT_FALSE(fMapEdited);
    }};
    EXPECT_EQ(RunProgram(steps), 0);
}

} // namespace
