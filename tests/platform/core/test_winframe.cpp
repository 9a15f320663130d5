// The standard frame: its controls, the geometry of title bar, menu bar and client, sizing and
// showing, stacking, texts, and destruction.
#include "gpi_internal.h"
#include "testwin.h"

using namespace testwin;

namespace {

// Creates frames from different flag sets and checks their controls, geometry, stacking, texts and
// destruction. RectOf gives a window's size in its own coordinates, while pm::QueryWindow gives
// its place in the parent; the tests compare the two views. Coordinates grow upward from the lower
// left, so the menu bar lies above the client. Messages are queued, so tests that check them first
// run the queue dry and clear Log().
RECTL RectOf(HWND hwnd)
{
    // A rectangle that no query returns, so a refused call cannot pass for an empty window.
    RECTL rcl{-1, -1, -1, -1};
    EXPECT_TRUE(WinQueryWindowRect(hwnd, &rcl));
    return rcl;
}

using FrameTest = WindowsTest;

TEST_F(FrameTest, FrameHasTheControlsItsFlagsAskFor)
{
    const Frame full = CreateFrame(FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_MINBUTTON |
                                   FCF_TASKLIST | FCF_ICON);
    ASSERT_NE(full.frame, NULLHANDLE);
    EXPECT_EQ(pm::QueryWindow(WinWindowFromID(full.frame, FID_TITLEBAR)).kind,
              pm::WindowKind::TitleBar);
    EXPECT_EQ(pm::QueryWindow(WinWindowFromID(full.frame, FID_MENU)).kind, pm::WindowKind::Menu);
    EXPECT_EQ(WinWindowFromID(full.frame, FID_CLIENT), full.client);
    const pm::WindowInfo info = pm::QueryWindow(full.frame);
    EXPECT_EQ(info.kind, pm::WindowKind::Frame);
    EXPECT_EQ(info.parent, HWND_DESKTOP);
    EXPECT_EQ(info.frameFlags,
              FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_MINBUTTON | FCF_TASKLIST | FCF_ICON);
    // The frame's icon is taken from the same resource id as its menu.
    EXPECT_EQ(info.iconId, kMenu);
    EXPECT_FALSE(info.visible) << "frame style 0 creates it hidden";
    EXPECT_EQ(pm::QueryWindow(full.client).kind, pm::WindowKind::Client);
    // The client has its pixel surface from creation on, before the frame is ever shown.
    EXPECT_NE(pm::QueryWindow(full.client).surface, nullptr);

    // The client is made whatever the flags say; only the title bar, the menu and the icon depend
    // on them.
    const Frame bare = CreateFrame(0);
    EXPECT_EQ(WinWindowFromID(bare.frame, FID_TITLEBAR), NULLHANDLE);
    EXPECT_EQ(WinWindowFromID(bare.frame, FID_MENU), NULLHANDLE);
    EXPECT_EQ(WinWindowFromID(bare.frame, FID_CLIENT), bare.client);
    EXPECT_EQ(pm::QueryWindow(bare.frame).iconId, 0u);
    EXPECT_EQ(WinWindowFromID(bare.frame, 0x1234), NULLHANDLE);
}

// Show at 490 x 390, read the two control heights, grow the frame by them: the client comes out
// at 490 x 390 whatever the menu bar measures.
TEST_F(FrameTest, StartUpSizingGivesAnExactClientWhateverTheMenuBarHeight)
{
    // With a bar of 20 the first sizing leaves the client 370 high; growing the frame to 390 + 0 +
    // 20 = 410 gives it back the full 390. The height 0 covers a menu bar that takes no room at
    // all.
    for (const LONG menuHeight : {0, 1, 20, 23, 57}) {
        SCOPED_TRACE(testing::Message() << "menu bar " << menuHeight << " pixels");
        pm::headless::SetMenuBarHeight(menuHeight);
        const Frame w = CreateFrame(FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_MINBUTTON |
                                    FCF_TASKLIST | FCF_ICON);
        ASSERT_TRUE(WinSetWindowPos(w.frame, NULLHANDLE, 0, 0, 490, 390,
                                    SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ACTIVATE));
        const RECTL title = RectOf(WinWindowFromID(w.frame, FID_TITLEBAR));
        const RECTL menu = RectOf(WinWindowFromID(w.frame, FID_MENU));
        // The title bar has the frame's width but no height: it takes no room inside the frame
        // rectangle, so only the menu bar adds to the sum below.
        EXPECT_EQ(title, (RECTL{0, 0, 490, 0}));
        EXPECT_EQ(menu, (RECTL{0, 0, 490, menuHeight}));
        ASSERT_TRUE(WinSetWindowPos(w.frame, NULLHANDLE, 0, 0, 490, 390 + title.yTop + menu.yTop,
                                    SWP_SIZE));

        EXPECT_EQ(RectOf(w.client), (RECTL{0, 0, 490, 390}));
        // The client starts at the frame's lower left, so its place in the parent equals its own
        // rectangle.
        EXPECT_EQ(pm::QueryWindow(w.client).rect, (RECTL{0, 0, 490, 390}));
        // The bar sits directly on top of the client and ends at the frame's upper edge.
        EXPECT_EQ(pm::QueryWindow(WinWindowFromID(w.frame, FID_MENU)).rect,
                  (RECTL{0, 390, 490, 390 + menuHeight}));
        EXPECT_EQ(pm::QueryWindow(w.frame).rect, (RECTL{0, 0, 490, 390 + menuHeight}));
        // The surface must follow the client's final size, not the smaller one from the first
        // sizing.
        const std::shared_ptr<pm::Surface> surface = pm::QueryWindow(w.client).surface;
        EXPECT_EQ(surface->Width(), 490);
        EXPECT_EQ(surface->Height(), 390);
        WinDestroyWindow(w.frame);
    }
}

TEST_F(FrameTest, WithoutAMenuTheClientFillsTheFrame)
{
    const Frame w = CreateFrame(FCF_TITLEBAR);
    WinSetWindowPos(w.frame, NULLHANDLE, 5, 6, 200, 100, SWP_SIZE | SWP_MOVE);
    EXPECT_EQ(pm::QueryWindow(w.frame).rect, (RECTL{5, 6, 205, 106}));
    EXPECT_EQ(RectOf(w.client), (RECTL{0, 0, 200, 100}));
}

TEST_F(FrameTest, AMenuBarTallerThanTheFrameLeavesAnEmptyClient)
{
    pm::headless::SetMenuBarHeight(30);
    const Frame w = CreateFrame();
    WinSetWindowPos(w.frame, NULLHANDLE, 0, 0, 100, 10, SWP_SIZE);
    // The bar is cut to the frame's 10 pixels, so the client's height comes out as 0 and not as
    // -20.
    EXPECT_EQ(RectOf(WinWindowFromID(w.frame, FID_MENU)), (RECTL{0, 0, 100, 10}));
    EXPECT_EQ(RectOf(w.client), (RECTL{0, 0, 100, 0}));
}

TEST_F(FrameTest, QueryWindowRectRefusesUnknownHandles)
{
    RECTL rcl{1, 2, 3, 4};
    EXPECT_FALSE(WinQueryWindowRect(NULLHANDLE, &rcl));
    EXPECT_FALSE(WinQueryWindowRect(0xDEAD, &rcl));
    // A refused query leaves the caller's rectangle as it was.
    EXPECT_EQ(rcl, (RECTL{1, 2, 3, 4}));
    const Frame w = CreateFrame();
    EXPECT_FALSE(WinQueryWindowRect(w.frame, nullptr));
    pm::headless::SetDesktopSize(SIZEL{800, 600});
    // The desktop handle is no created window, yet it answers with the desktop's size.
    EXPECT_EQ(RectOf(HWND_DESKTOP), (RECTL{0, 0, 800, 600}));
}

TEST_F(FrameTest, QueryWindowPosReadsThePlaceInTheParent)
{
    const Frame w = CreateFrame(FCF_TITLEBAR);
    WinSetWindowPos(w.frame, NULLHANDLE, 5, 6, 200, 100, SWP_SIZE | SWP_MOVE | SWP_SHOW);
    SWP swp{};
    ASSERT_TRUE(WinQueryWindowPos(w.frame, &swp));
    EXPECT_EQ(swp.x, 5);
    EXPECT_EQ(swp.y, 6);
    EXPECT_EQ(swp.cx, 200);
    EXPECT_EQ(swp.cy, 100);
    // The flags hold only the visibility, not the SWP_SIZE and SWP_MOVE of the call that placed
    // the window.
    EXPECT_EQ(swp.fl, SWP_SHOW);
    EXPECT_EQ(swp.hwnd, w.frame);
    // Only SWP_HIDE is given, so the zeros for place and size are ignored.
    WinSetWindowPos(w.frame, NULLHANDLE, 0, 0, 0, 0, SWP_HIDE);
    ASSERT_TRUE(WinQueryWindowPos(w.frame, &swp));
    EXPECT_EQ(swp.fl, SWP_HIDE);
    EXPECT_FALSE(WinQueryWindowPos(w.frame, nullptr));
    EXPECT_FALSE(WinQueryWindowPos(0xDEAD, &swp));
}

// A client's focus outline and its description for assistive technology: kept as given, refused
// for what is no client and for counts, cells or a focus that do not fit.
TEST_F(FrameTest, OnlyAClientTakesAnOutlineAndATableThatFit)
{
    const Frame w = CreateFrame(FCF_TITLEBAR);
    const POINTL aptl[] = {{1, 2}, {3, 4}, {5, 6}};
    EXPECT_TRUE(WinSetFocusOutline(w.client, aptl, 3));
    EXPECT_EQ(pm::QueryWindow(w.client).focusOutline,
              (std::vector<POINTL>{{1, 2}, {3, 4}, {5, 6}}));
    EXPECT_FALSE(WinSetFocusOutline(w.frame, aptl, 3));
    EXPECT_FALSE(WinSetFocusOutline(w.client, aptl, -1));
    // Null points are refused when the count promises some; with a count of 0 the same null
    // pointer is valid and removes the outline.
    EXPECT_FALSE(WinSetFocusOutline(w.client, nullptr, 2));
    EXPECT_TRUE(WinSetFocusOutline(w.client, nullptr, 0));
    EXPECT_TRUE(pm::QueryWindow(w.client).focusOutline.empty());

    // The null description of the first cell is expected back as an empty string.
    const ACCESSCELL acell[] = {{0, 0, RECTL{0, 10, 10, 20}, "a", nullptr},
                                {1, 1, RECTL{10, 0, 20, 10}, "b", "more"}};
    // After the name come the rows and columns, then the cells with their count, and last the
    // focus, which is an index into the cells: 1 means cell "b".
    EXPECT_TRUE(WinSetAccessibleTable(w.client, "Map", 2, 2, acell, 2, 1));
    // Kept as a copy, to be compared again after the refused calls.
    const pm::AccessibleTable table = pm::QueryWindow(w.client).accessible;
    EXPECT_EQ(table.name, "Map");
    EXPECT_EQ(table.rows, 2);
    EXPECT_EQ(table.columns, 2);
    EXPECT_EQ(table.focus, 1);
    ASSERT_EQ(table.cells.size(), 2u);
    EXPECT_EQ(table.cells[0], (pm::AccessibleCell{0, 0, RECTL{0, 10, 10, 20}, "a", ""}));
    EXPECT_EQ(table.cells[1], (pm::AccessibleCell{1, 1, RECTL{10, 0, 20, 10}, "b", "more"}));
    // Each case reuses the two cells from above. Cell "b" is at row 1 and column 1, so a table
    // with a single row or a single column cannot hold it; with two cells the highest valid focus
    // is 1.
    struct Refused {
        const char* what;
        HWND hwnd;
        LONG rows;
        LONG columns;
        LONG ccell;
        LONG focus;
    };
    const Refused arefused[] = {
        {"a frame", w.frame, 2, 2, 2, 1},
        {"a cell past the rows", w.client, 1, 2, 2, 1},
        {"a cell past the columns", w.client, 2, 1, 2, 1},
        {"a focus past the cells", w.client, 2, 2, 2, 2},
        {"a focus below -1", w.client, 2, 2, 2, -2},
        {"a negative count", w.client, 2, 2, -1, -1},
    };
    for (const Refused& r : arefused) {
        EXPECT_FALSE(WinSetAccessibleTable(r.hwnd, "X", r.rows, r.columns, acell, r.ccell, r.focus))
            << r.what;
    }
    // What was refused changed nothing.
    EXPECT_EQ(pm::QueryWindow(w.client).accessible, table);
}

TEST_F(FrameTest, ResizingSendsSizeAndRepaintsOnlySizeRedrawClasses)
{
    struct Case {
        PCSZ className;
        bool repaintExpected;
    };
    // The two classes differ in whether a size change makes them repaint.
    for (const Case& c : {Case{kClass, true}, Case{kPlainClass, false}}) {
        SCOPED_TRACE(c.className);
        const Frame w = CreateFrame(FCF_TITLEBAR, c.className);
        WinSetWindowPos(w.frame, NULLHANDLE, 0, 0, 100, 50, SWP_SIZE | SWP_SHOW);
        // Uses up the first size and paint messages, so that only the effect of the next sizing is
        // logged.
        RunUntilIdle(true);
        Log().clear();

        WinSetWindowPos(w.frame, NULLHANDLE, 0, 0, 120, 60, SWP_SIZE);
        WinSetWindowPos(w.frame, NULLHANDLE, 0, 0, 120, 60, SWP_SIZE); // no change: no message
        RunUntilIdle(true);

        // mp1 carries the old size and mp2 the new one. The frame has no menu, so the client's
        // size equals the frame's.
        std::vector<Seen> expected = {
            {w.client, WM_SIZE, MPFROM2SHORT(100, 50), MPFROM2SHORT(120, 60)}};
        if (c.repaintExpected) {
            expected.push_back(Seen{w.client, WM_PAINT, 0, 0});
        }
        EXPECT_EQ(Log(), expected);
        // The surface grows for both classes, whether or not a repaint follows.
        EXPECT_EQ(pm::QueryWindow(w.client).surface->Width(), 120);
        WinDestroyWindow(w.frame);
    }
}

TEST_F(FrameTest, MovingKeepsTheSizeAndHidingStopsPaint)
{
    const Frame w = CreateFrame();
    WinSetWindowPos(w.frame, NULLHANDLE, 10, 20, 300, 200, SWP_SIZE | SWP_MOVE | SWP_SHOW);
    RunUntilIdle(true);
    // Without SWP_SIZE the zeros do not shrink the frame: it stays 300 x 200, so its corner goes
    // to 340, 250.
    WinSetWindowPos(w.frame, NULLHANDLE, 40, 50, 0, 0, SWP_MOVE);
    EXPECT_EQ(pm::QueryWindow(w.frame).rect, (RECTL{40, 50, 340, 250}));
    // The client's upper edge is 20 pixels below the frame's 250, which is the room the menu bar
    // takes.
    EXPECT_EQ(pm::headless::WindowRectOnDesktop(w.client), (RECTL{40, 50, 340, 230}));

    WinSetWindowPos(w.frame, NULLHANDLE, 0, 0, 0, 0, SWP_HIDE);
    EXPECT_FALSE(pm::QueryWindow(w.frame).visible);
    // A hidden window may be invalidated, but no WM_PAINT comes of it while it stays hidden.
    WinInvalidateRect(w.client, nullptr, FALSE);
    EXPECT_TRUE(RunUntilIdle(true).empty());
    // A negative width is refused, as is an unknown window.
    EXPECT_FALSE(WinSetWindowPos(w.frame, NULLHANDLE, 0, 0, -1, 5, SWP_SIZE));
    EXPECT_FALSE(WinSetWindowPos(0xDEAD, NULLHANDLE, 0, 0, 1, 1, SWP_SIZE));
}

TEST_F(FrameTest, StackingOrderAndActivation)
{
    const HWND a = CreateFrame().frame;
    const HWND b = CreateFrame().frame;
    const HWND c = CreateFrame().frame;
    // The list runs from bottom to top, and a new frame goes on top.
    EXPECT_EQ(pm::TopLevelWindows(), (std::vector<HWND>{a, b, c}));

    WinSetWindowPos(c, HWND_BOTTOM, 0, 0, 0, 0, SWP_ZORDER);
    EXPECT_EQ(pm::TopLevelWindows(), (std::vector<HWND>{c, a, b}));
    WinSetWindowPos(c, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER);
    EXPECT_EQ(pm::TopLevelWindows(), (std::vector<HWND>{a, b, c}));
    // A window handle in place of HWND_TOP or HWND_BOTTOM puts the window directly behind that
    // one: a leaves the bottom and lands just below c.
    WinSetWindowPos(a, c, 0, 0, 0, 0, SWP_ZORDER);
    EXPECT_EQ(pm::TopLevelWindows(), (std::vector<HWND>{b, a, c}));

    // Activation alone raises b to the top, since SWP_ZORDER is not given.
    WinSetWindowPos(b, NULLHANDLE, 0, 0, 0, 0, SWP_SHOW | SWP_ACTIVATE);
    EXPECT_EQ(pm::TopLevelWindows(), (std::vector<HWND>{a, c, b}));
    EXPECT_TRUE(pm::QueryWindow(b).active);
    EXPECT_FALSE(pm::QueryWindow(a).active);
    WinSetWindowPos(a, NULLHANDLE, 0, 0, 0, 0, SWP_ACTIVATE);
    // Activating one window takes the active state from the one that had it.
    EXPECT_TRUE(pm::QueryWindow(a).active);
    EXPECT_FALSE(pm::QueryWindow(b).active);
}

TEST_F(FrameTest, WindowTextIsKept)
{
    const Frame w = CreateFrame();
    EXPECT_EQ(pm::QueryWindow(w.frame).text, "");
    EXPECT_TRUE(WinSetWindowText(w.frame, "Title"));
    EXPECT_EQ(pm::QueryWindow(w.frame).text, "Title");
    // A null text clears the title and still counts as success.
    EXPECT_TRUE(WinSetWindowText(w.frame, nullptr));
    EXPECT_EQ(pm::QueryWindow(w.frame).text, "");
    EXPECT_FALSE(WinSetWindowText(0xDEAD, "x"));
}

TEST_F(FrameTest, DestroyingTheFrameTakesItsTreeAndItsPresentationSpaces)
{
    const Frame w = CreateFrame();
    const Frame other = CreateFrame();
    const HWND menu = WinWindowFromID(w.frame, FID_MENU);
    // Taken before the destruction and not released, to show that a window's presentation spaces
    // end with it.
    const HPS hps = WinGetPS(w.client);
    ASSERT_TRUE(pm::IsPresentationSpace(hps));
    Log().clear();

    ASSERT_TRUE(WinDestroyWindow(w.frame));

    // The client is the only window of the tree whose procedure records, so its WM_DESTROY is the
    // whole log.
    EXPECT_EQ(Log(), (std::vector<Seen>{{w.client, WM_DESTROY, 0, 0}}));
    EXPECT_FALSE(pm::IsPresentationSpace(hps));
    EXPECT_EQ(pm::QueryWindow(menu).hwnd, NULLHANDLE);
    EXPECT_EQ(pm::QueryWindow(w.client).hwnd, NULLHANDLE);
    // The second frame is there to show that only the destroyed tree disappears.
    EXPECT_EQ(pm::TopLevelWindows(), std::vector<HWND>{other.frame});
    EXPECT_EQ(pm::headless::KnownWindows(), std::vector<HWND>{other.frame});
    // The handle is dead after the first call, so destroying it again is refused.
    EXPECT_FALSE(WinDestroyWindow(w.frame));
}

TEST_F(FrameTest, DestroyingTheClientAloneLeavesTheFrame)
{
    const Frame w = CreateFrame();
    ASSERT_TRUE(WinDestroyWindow(w.client));
    // The frame gives up its link to the destroyed client, so looking it up yields NULLHANDLE and
    // not a dead handle, while the menu stays.
    EXPECT_EQ(WinWindowFromID(w.frame, FID_CLIENT), NULLHANDLE);
    EXPECT_NE(WinWindowFromID(w.frame, FID_MENU), NULLHANDLE);
    EXPECT_EQ(pm::headless::KnownWindows(), std::vector<HWND>{w.frame});
}

} // namespace
