// Destroying a window while another thread draws big fills into its client through a window
// presentation space: the drawing thread's calls either finish on the pixels they started on or
// fail once the window is gone, and nothing is touched after it is freed (run under the address
// and thread sanitizers).
#include "testwin.h"
#include "watchdog.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace testwin;

namespace {

// What the drawing thread saw.
struct DrawerResult {
    long drawn = 0;            // calls that drew
    bool refused = false;      // a call failed: the window had gone
    bool stillRefuses = false; // every kind of drawing call failed after that
};

// Draws window-sized rectangles and area fills through hps until a call fails, then checks that
// the others fail too. started turns true after the first call that drew.
DrawerResult DrawUntilRefused(HPS hps, RECTL all, std::atomic<bool>& started)
{
    DrawerResult result;
    POINTL corners[3] = {{all.xRight - 1, 0}, {all.xRight - 1, all.yTop - 1}, {0, all.yTop - 1}};
    for (LONG color = CLR_BLUE;; color = color == CLR_BLUE ? CLR_RED : CLR_BLUE) {
        bool drew = WinFillRect(hps, &all, color) == TRUE;
        if (drew) {
            POINTL origin{0, 0};
            drew = GpiMove(hps, &origin) == TRUE &&
                   GpiBeginArea(hps, BA_NOBOUNDARY | BA_ALTERNATE) &&
                   GpiPolyLine(hps, 3, corners) == GPI_OK && GpiEndArea(hps) == GPI_OK;
        }
        if (!drew) {
            break;
        }
        ++result.drawn;
        started = true;
        // A drawing thread pauses between its frames, as the highlight thread does: the one lock
        // is not fair, and a thread that takes it again at once can keep the destroyer waiting
        // (the thread sanitizer's scheduling shows it).
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    result.refused = true;
    POINTL ptl{1, 1};
    result.stillRefuses = WinFillRect(hps, &all, CLR_RED) == FALSE &&
                          GpiLine(hps, &ptl) == GPI_ERROR && GpiMove(hps, &ptl) == FALSE &&
                          GpiSetColor(hps, CLR_RED) == FALSE && GpiEndArea(hps) == GPI_ERROR;
    return result;
}

class DestroyWhileDrawingTest : public WindowsTest {};

TEST_F(DestroyWhileDrawingTest, DrawingThreadNeverTouchesFreedPixelsAndThenFails)
{
    Watchdog watchdog(std::chrono::seconds(120));
    // Each round destroys the window at a different point of a fill in progress.
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const Frame w = CreateFrame(FCF_TITLEBAR);
        ASSERT_TRUE(
            WinSetWindowPos(w.frame, NULLHANDLE, 0, 0, 1600, 1200, SWP_SIZE | SWP_MOVE | SWP_SHOW));
        RECTL all{};
        ASSERT_TRUE(WinQueryWindowRect(w.client, &all));
        ASSERT_GE(all.xRight * all.yTop, 1000 * 1000) << "a fill takes a while";
        const HPS hps = WinGetPS(w.client);
        ASSERT_NE(hps, NULLHANDLE);

        std::atomic<bool> started{false};
        DrawerResult result;
        std::thread drawer([&] { result = DrawUntilRefused(hps, all, started); });
        while (!started) {
            std::this_thread::yield();
        }
        EXPECT_EQ(WinDestroyWindow(w.frame), TRUE);
        drawer.join();

        EXPECT_GT(result.drawn, 0);
        EXPECT_TRUE(result.refused);
        EXPECT_TRUE(result.stillRefuses);
        EXPECT_EQ(WinReleasePS(hps), FALSE) << "the window's presentation space went with it";
        EXPECT_EQ(pm::SurfaceOfPS(hps), nullptr);
    }
}

} // namespace
