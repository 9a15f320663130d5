// Runs the whole program in-process on the headless host: GameMain with an idle handler that
// plays a list of steps, one each time the program waits for input, and then closes the frame.
#pragma once

#include "dialog.h"
#include "game.h"
#include "header.h"
#include "headless_driver.h"
#include "host.h"
#include "menu.h"
#include "pixels.h"
#include "program_print.h"
#include "window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace shell {

using Step = std::function<void()>;
using Pixels = std::vector<std::uint32_t>;

// Waits after the last step before the run counts as hung: the program should have ended.
inline constexpr int kIdleLimitAfterClose = 1000;

// Puts the host and the program's globals back as they are when the process starts: no
// windows, no file named on the command line, no edits, mode Target and terrain Clear Ground
// (the commands reach no menu while hwndMenu is null, so only the state changes).
inline void ResetProgram()
{
    pm::headless::Reset();
    static char szProgram[] = "zandrel";
    char* argv[] = {szProgram, nullptr};
    GameCommandLine(1, argv);
    fMapEdited = FALSE;
    szMapFile[0] = '\0';
    hwndFrame = NULLHANDLE;
    hwndClient = NULLHANDLE;
    hwndMenu = NULLHANDLE;
    hwndInfoBox = NULLHANDLE;
    MainCommand(IdmTerrain(0));
    MainCommand(IDM_TARGET);
}

// Runs GameMain; each time it waits for input the next step runs, and after the last one the
// frame is closed as the desktop closes it, and edits that the question on closing asks about
// are discarded. Returns GameMain's result.
inline int RunProgram(std::vector<Step> steps)
{
    std::size_t next = 0;
    int idleAfterClose = 0;
    pm::headless::SetIdleHandler([&] {
        if (next < steps.size()) {
            steps[next++]();
            return;
        }
        if (idleAfterClose == 0) {
            if (fMapEdited) {
                pm::headless::QueueMessageBoxAnswer(pm::MessageBoxButton::No);
            }
            EXPECT_TRUE(pm::headless::RequestClose(hwndFrame));
        }
        // A watchdog, not a wait: a program that ignores the close would spin here for ever.
        if (++idleAfterClose > kIdleLimitAfterClose) {
            std::fputs("the program did not end after its frame was closed\n", stderr);
            std::abort();
        }
    });
    const int result = GameMain();
    pm::headless::SetIdleHandler(nullptr);
    EXPECT_EQ(next, steps.size()) << "the program ended before every step had run";
    return result;
}

// A scratch folder of the running test's own, named after the test and the process: made empty
// when the fixture that holds it is made, removed with it.
class ScratchFolder {
  public:
    ScratchFolder()
    {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::temp_directory_path() /
               (std::string("zandrel-") + info->test_suite_name() + "-" + info->name() + "-" +
                std::to_string(getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    std::string PathOf(const char* name) const { return (dir_ / name).string(); }

  private:
    std::filesystem::path dir_;
};

// The client's pixels, bottom row first.
inline Pixels ClientPixels()
{
    return pm::headless::Snapshot(hwndClient);
}

// Client coordinates of a cell's midpoint: 23c + 14, 13r + 12.
inline POINTL Midpoint(HEXINDEX hi)
{
    return POINTL{23 * hi.c + 14, 13 * hi.r + 12};
}

inline void PressCell(HEXINDEX hi)
{
    const POINTL ptl = Midpoint(hi);
    EXPECT_TRUE(pm::headless::Press(hwndClient, ptl.x, ptl.y));
}

inline void MoveToCell(HEXINDEX hi)
{
    const POINTL ptl = Midpoint(hi);
    EXPECT_TRUE(pm::headless::Move(hwndClient, ptl.x, ptl.y));
}

inline void ReleaseOnCell(HEXINDEX hi)
{
    const POINTL ptl = Midpoint(hi);
    EXPECT_TRUE(pm::headless::Release(hwndClient, ptl.x, ptl.y));
}

inline void Choose(USHORT id)
{
    EXPECT_TRUE(pm::headless::ChooseMenuItem(hwndFrame, id)) << "menu item " << id;
}

// Number of pixels that differ between two snapshots of the same size, and whether every
// difference lies inside rcl (client coordinates, exclusive upper bounds).
struct PixelDiff {
    long count = 0;
    bool allInside = true;
};

inline PixelDiff ComparePixels(const Pixels& a, const Pixels& b, const RECTL& rcl)
{
    PixelDiff diff;
    if (a.size() != b.size()) {
        ADD_FAILURE() << "snapshots of different sizes: " << a.size() << " and " << b.size();
        return diff;
    }
    const long width = CLIENT_WIDTH;
    for (std::size_t i = 0; i < a.size(); i++) {
        if (a[i] == b[i]) {
            continue;
        }
        const long x = static_cast<long>(i) % width;
        const long y = static_cast<long>(i) / width;
        diff.count++;
        if (x < rcl.xLeft || x >= rcl.xRight || y < rcl.yBottom || y >= rcl.yTop) {
            diff.allInside = false;
        }
    }
    return diff;
}

// The 29 x 25 box that a cell's outline fits in.
inline RECTL CellBox(HEXINDEX hi)
{
    return RECTL{23 * hi.c, 13 * hi.r, 23 * hi.c + 29, 13 * hi.r + 25};
}

// The client's pixels with the box of cell hi blacked out: where the origin highlight blinks
// while targeting runs, or anything else a comparison leaves out.
inline Pixels ClientPixelsWithout(HEXINDEX hi)
{
    Pixels apixels = ClientPixels();
    const RECTL rcl = CellBox(hi);
    for (LONG y = rcl.yBottom; y < rcl.yTop; y++) {
        for (LONG x = rcl.xLeft; x < rcl.xRight; x++) {
            apixels[PixelIndex(static_cast<int>(x), static_cast<int>(y), CLIENT_WIDTH)] = 0;
        }
    }
    return apixels;
}

// Marks the whole client for repainting, as a paint request from outside would.
inline void InvalidateClient()
{
    WinInvalidateRect(hwndClient, nullptr, FALSE);
}

} // namespace shell
