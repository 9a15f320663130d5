// Painting: the paint bracket, window presentation spaces on the client's surface, the damage
// reports to the host, invalidation, and the window device context.
#include "gpi_internal.h"
#include "testwin.h"

using namespace testwin;

namespace {

// Each test starts from a shown frame whose client is 40 x 30, with an empty log, so any paint
// seen later comes from the test's own invalidation.
class PaintTest : public WindowsTest {
  protected:
    void SetUp() override
    {
        WindowsTest::SetUp();
        w = CreateFrame();
        // The 20 added to the height is the headless host's default menu bar, which leaves 30 for
        // the client.
        WinSetWindowPos(w.frame, NULLHANDLE, 0, 0, 40, 30 + 20, SWP_SIZE | SWP_MOVE | SWP_SHOW);
        // Showing the frame makes the client invalid. Its first paint is used up here, before the
        // log is cleared.
        RunUntilIdle(true);
        Log().clear();
    }

    Frame w;
};

TEST_F(PaintTest, PaintBracketDrawsIntoTheClientAndValidatesAtTheEnd)
{
    WinInvalidateRect(w.client, nullptr, FALSE);
    RECTL paint{};
    const HPS hps = WinBeginPaint(w.client, NULLHANDLE, &paint);
    ASSERT_NE(hps, NULLHANDLE);
    EXPECT_EQ(paint, (RECTL{0, 0, 40, 30}));
    EXPECT_EQ(pm::SurfaceOfPS(hps), pm::QueryWindow(w.client).surface.get());
    // Still invalid until the bracket closes.
    QMSG qmsg{};
    // The message is fetched but not dispatched, so the bracket stays open and the drawing below
    // still belongs to it.
    ASSERT_TRUE(WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0));
    EXPECT_EQ(qmsg.msg, WM_PAINT);

    const long damageBefore = pm::headless::SurfaceDamageCount();
    RECTL box{2, 3, 5, 7};
    EXPECT_TRUE(WinFillRect(hps, &box, CLR_WHITE));
    EXPECT_GT(pm::headless::SurfaceDamageCount(), damageBefore);
    EXPECT_EQ(pm::headless::Pixel(w.client, 2, 3), 0x00FFFFFFu);
    // The box starts at x = 2, so the pixel just left of it must keep its 0.
    EXPECT_EQ(pm::headless::Pixel(w.client, 1, 3), 0u);

    // The refusal must also leave the bracket open, or the WinEndPaint that follows would fail.
    EXPECT_FALSE(WinReleasePS(hps)) << "a paint bracket ends with WinEndPaint";
    EXPECT_TRUE(WinEndPaint(hps));
    EXPECT_FALSE(pm::IsPresentationSpace(hps));
    EXPECT_FALSE(WinEndPaint(hps));
    EXPECT_TRUE(RunUntilIdle(true).empty());
}

TEST_F(PaintTest, GetPSLastsUntilReleaseAndDoesNotValidate)
{
    WinInvalidateRect(w.client, nullptr, FALSE);
    const HPS hps = WinGetPS(w.client);
    ASSERT_NE(hps, NULLHANDLE);
    EXPECT_EQ(pm::SurfaceOfPS(hps), pm::QueryWindow(w.client).surface.get());
    EXPECT_FALSE(WinEndPaint(hps)) << "not a paint bracket";
    EXPECT_TRUE(WinReleasePS(hps));
    EXPECT_FALSE(pm::IsPresentationSpace(hps));
    EXPECT_FALSE(WinReleasePS(hps));
    // The one message is the paint asked for at the top; neither getting nor releasing the space
    // used it up.
    EXPECT_EQ(RunUntilIdle(true).size(), 1u) << "the client is still invalid";
}

TEST_F(PaintTest, OnlyClientsPaint)
{
    EXPECT_EQ(WinGetPS(w.frame), NULLHANDLE);
    EXPECT_EQ(WinGetPS(WinWindowFromID(w.frame, FID_MENU)), NULLHANDLE);
    EXPECT_EQ(WinBeginPaint(w.frame, NULLHANDLE, nullptr), NULLHANDLE);
    EXPECT_EQ(WinGetPS(0xDEAD), NULLHANDLE);
}

TEST_F(PaintTest, SurfaceFollowsTheClientSizeAndReportsDamageAfterResize)
{
    WinSetWindowPos(w.frame, NULLHANDLE, 0, 0, 64, 48 + 20, SWP_SIZE);
    const std::shared_ptr<pm::Surface> surface = pm::QueryWindow(w.client).surface;
    EXPECT_EQ(surface->Width(), 64);
    EXPECT_EQ(surface->Height(), 48);

    const HPS hps = WinGetPS(w.client);
    // This corner lies wholly outside the old 40 x 30 client, so a surface kept at its former size
    // could not show it.
    RECTL corner{60, 44, 64, 48};
    const long damageBefore = pm::headless::SurfaceDamageCount();
    WinFillRect(hps, &corner, CLR_WHITE);
    WinReleasePS(hps);
    EXPECT_GT(pm::headless::SurfaceDamageCount(), damageBefore);
    const std::vector<std::uint32_t> pixels = pm::headless::Snapshot(w.client);
    ASSERT_EQ(pixels.size(), 64u * 48u);
    // Snapshot rows run from the bottom up: 47 * 64 + 63 = 3071 is the last of 3072 pixels, the
    // upper right one, and index 0 is the lower left.
    EXPECT_EQ(pixels[47 * 64 + 63], 0x00FFFFFFu);
    EXPECT_EQ(pixels[0], 0u);
}

TEST_F(PaintTest, InvalidatingTheFrameReachesTheClientOnlyWithChildren)
{
    EXPECT_TRUE(WinInvalidateRect(w.frame, nullptr, FALSE));
    EXPECT_TRUE(RunUntilIdle(true).empty());
    EXPECT_TRUE(WinInvalidateRect(w.frame, nullptr, TRUE));
    // Invalidation only marks the client; the WM_PAINT is logged once the message loop runs.
    EXPECT_EQ(LogOf(WM_PAINT).size(), 0u);
    RunUntilIdle(true);
    EXPECT_EQ(LogOf(WM_PAINT), (std::vector<Seen>{{w.client, WM_PAINT, 0, 0}}));
    EXPECT_FALSE(WinInvalidateRect(0xDEAD, nullptr, FALSE));
}

TEST_F(PaintTest, PaintLeftToDefaultProcessingIsNotAskedAgain)
{
    WinInvalidateRect(w.client, nullptr, FALSE);
    QMSG qmsg{};
    ASSERT_TRUE(WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0));
    ASSERT_EQ(qmsg.msg, WM_PAINT);
    // Default processing has to validate the client although nothing is drawn. Otherwise the same
    // WM_PAINT would come back on each fetch and the loop would never go idle.
    WinDefWindowProc(qmsg.hwnd, qmsg.msg, qmsg.mp1, qmsg.mp2);
    EXPECT_TRUE(RunUntilIdle(false).empty());
}

TEST_F(PaintTest, WindowDeviceContextAnswersTheDisplaysColours)
{
    pm::headless::SetColorCount(16);
    const HDC hdc = WinOpenWindowDC(w.client);
    ASSERT_NE(hdc, NULLHANDLE);
    // Opening again while the first is open gives the same handle, not a second context.
    EXPECT_EQ(WinOpenWindowDC(w.client), hdc);
    LONG colors = 0;
    EXPECT_TRUE(DevQueryCaps(hdc, CAPS_COLORS, 1, &colors));
    EXPECT_EQ(colors, 16);
    EXPECT_EQ(WinOpenWindowDC(0xDEAD), NULLHANDLE);
}

} // namespace
