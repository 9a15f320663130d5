// The headless host and its test driver: the display facts, input at desktop coordinates going to
// the window under the point, the pointer following input, the loud failure of a wait nobody
// answers, and the host on its own answering as nobody would.
#include "testwin.h"

#include "watchdog.h"

#include <cstring>
#include <thread>

using namespace testwin;

namespace {

using HeadlessTest = WindowsTest;

TEST_F(HeadlessTest, DisplayFactsHaveDefaultsAndResetRestoresThem)
{
    // Taken once and used throughout: the setters and Reset must act on this same host, so a
    // reference held by a caller stays good.
    pm::Host& host = pm::ActiveHost();
    EXPECT_EQ(host.ColorCount(), 16777216);
    EXPECT_EQ(host.MenuBarHeight(), 20);
    EXPECT_EQ(host.CharBox().cx, 6);
    EXPECT_EQ(host.CharBox().cy, 12);
    EXPECT_EQ(host.DesktopSize().cx, 1280);
    EXPECT_EQ(host.DesktopSize().cy, 1024);
    EXPECT_EQ(host.PointerPosition(), (POINTL{0, 0}));

    // The values set here differ from the defaults, so a setter that did nothing could not pass
    // the checks below.
    pm::headless::SetColorCount(16);
    pm::headless::SetMenuBarHeight(31);
    pm::headless::SetCharBox(SIZEL{8, 16});
    pm::headless::SetDesktopSize(SIZEL{640, 480});
    pm::headless::SetPointer(POINTL{5, 6});
    EXPECT_EQ(host.ColorCount(), 16);
    EXPECT_EQ(host.MenuBarHeight(), 31);
    EXPECT_EQ(host.CharBox().cx, 8);
    EXPECT_EQ(host.DesktopSize().cy, 480);
    EXPECT_EQ(host.PointerPosition(), (POINTL{5, 6}));

    // The pointer position counts as state to restore too, not just the display facts.
    pm::headless::Reset();
    EXPECT_EQ(host.ColorCount(), 16777216);
    EXPECT_EQ(host.MenuBarHeight(), 20);
    EXPECT_EQ(host.PointerPosition(), (POINTL{0, 0}));
}

TEST_F(HeadlessTest, InputAtDesktopPointsGoesToTheClientUnderThePoint)
{
    // A frame at (100, 50), 200 x 100 under a 20-pixel menu bar; a dialog over its right part.
    const Frame w = CreateFrame();
    // Coordinates grow upwards from the lower left. The frame covers x 100 to 299 and y 50 to 169;
    // the menu bar takes the top 20 rows, which leaves the client y 50 to 149.
    WinSetWindowPos(w.frame, NULLHANDLE, 100, 50, 200, 120, SWP_SIZE | SWP_MOVE | SWP_SHOW);
    const HWND box =
        WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, NULLHANDLE, kScreenBox, nullptr);
    WinSetWindowPos(box, NULLHANDLE, 250, 0, 0, 0, SWP_MOVE);
    const HWND hidden =
        WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, NULLHANDLE, kHiddenBox, nullptr);
    // Lies at the client's own corner but is never shown, so input there must pass through to the
    // client.
    WinSetWindowPos(hidden, NULLHANDLE, 100, 50, 0, 0, SWP_MOVE);
    // Takes the pending paints out now, so that the log of each case below holds mouse messages
    // alone.
    RunUntilIdle(true);

    // client is the same point counted from the client's lower left corner, and is read only when
    // delivered is true: (299, 149) less (100, 50) gives (199, 99).
    struct Case {
        const char* what;
        POINTL desktop;
        bool delivered;
        POINTL client;
    };
    const Case cases[] = {
        {"lower left of the client", {100, 50}, true, {0, 0}},
        {"inside the client, under a hidden dialog", {150, 70}, true, {50, 20}},
        {"upper right pixel of the client", {299, 149}, true, {199, 99}},
        {"on the menu bar", {150, 160}, false, {}},
        {"on the dialog over the client", {260, 55}, false, {}},
        {"left of the frame", {99, 60}, false, {}},
        {"above the frame", {150, 170}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Log().clear();
        EXPECT_EQ(pm::headless::PressAt(c.desktop), c.delivered);
        EXPECT_EQ(pm::headless::MoveAt(c.desktop), c.delivered);
        EXPECT_EQ(pm::headless::ReleaseAt(c.desktop), c.delivered);
        // The pointer goes to the point even when no window took the input.
        EXPECT_EQ(pm::ActiveHost().PointerPosition(), c.desktop);
        RunUntilIdle(true);
        // Stays empty for a point that is not delivered, so the comparison also proves that no
        // other window's input reached the client's procedure.
        std::vector<Seen> expected;
        if (c.delivered) {
            const MPARAM mp1 =
                MPFROM2SHORT(static_cast<USHORT>(c.client.x), static_cast<USHORT>(c.client.y));
            // Button 1 is held from the press to the release.
            const MPARAM mp2Held = MPFROM2SHORT(0, KC_BUTTON1);
            // The release carries 0 in mp2 because the button is already up when it is reported.
            expected = {{w.client, WM_BUTTON1DOWN, mp1, mp2Held},
                        {w.client, WM_MOUSEMOVE, mp1, mp2Held},
                        {w.client, WM_BUTTON1UP, mp1, 0}};
        }
        EXPECT_EQ(Log(), expected);
    }
}

TEST_F(HeadlessTest, InputAtClientPointsMovesThePointer)
{
    const Frame w = CreateFrame();
    WinSetWindowPos(w.frame, NULLHANDLE, 100, 50, 200, 120, SWP_SIZE | SWP_MOVE | SWP_SHOW);
    Log().clear();
    EXPECT_TRUE(pm::headless::Press(w.client, 7, 9));
    // The client's corner lies at (100, 50) on the desktop, so client point (7, 9) is desktop
    // point (107, 59).
    EXPECT_EQ(pm::ActiveHost().PointerPosition(), (POINTL{107, 59}));
    EXPECT_TRUE(pm::headless::Move(w.client, 8, 9));
    EXPECT_TRUE(pm::headless::Release(w.client, 8, 10));
    // The refused press queues nothing, which the count of four below relies on.
    EXPECT_FALSE(pm::headless::Press(w.frame, 1, 1)) << "only clients take mouse input";
    RunUntilIdle(true);
    EXPECT_EQ(Log().size(), 4u); // the three mouse messages and the first paint
}

TEST_F(HeadlessTest, RequestCloseNeedsATopLevelWindow)
{
    const Frame w = CreateFrame();
    EXPECT_FALSE(pm::headless::RequestClose(w.client));
    EXPECT_FALSE(pm::headless::RequestClose(0xDEAD));
    EXPECT_TRUE(pm::headless::RequestClose(w.frame));
}

// With no driver attached, questions get the answer of a person who is not there, and a wait
// lasts until another thread posts.
TEST_F(HeadlessTest, HostOnItsOwnAnswersAsNobodyWould)
{
    const Frame w = CreateFrame();
    RunUntilIdle(true);
    // Comes after the queue has been emptied with the driver still attached. From here on, a wait
    // on an empty queue ends only when another thread posts.
    pm::headless::SetListener(nullptr);

    EXPECT_EQ(
        WinMessageBox(HWND_DESKTOP, w.frame, "text", nullptr, 0, MB_ENTER | MB_ICONEXCLAMATION),
        MBID_ENTER);
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, w.frame, "text", nullptr, 0, MB_OK), MBID_OK);
    FILEDLG fdg{};
    fdg.cbSize = sizeof fdg;
    fdg.fl = FDS_CENTER | FDS_SAVEAS_DIALOG;
    std::strcpy(fdg.szFullFile, "*");
    // The returned handle says that the dialog ran, not that a file was chosen. A caller has to
    // look at lReturn, which is DID_CANCEL here, and the name it passed in stays as it was.
    EXPECT_NE(WinFileDlg(HWND_DESKTOP, w.frame, &fdg), NULLHANDLE);
    EXPECT_EQ(fdg.lReturn, LONG(DID_CANCEL));
    EXPECT_EQ(fdg.lSRC, FDS_SUCCESSFUL);
    EXPECT_STREQ(fdg.szFullFile, "*");

    constexpr ULONG kFromThread = 0x1234;
    // Set up before the wait, since a post that failed to wake WinGetMsg would otherwise leave
    // this test waiting for good.
    Watchdog watchdog;
    // The post may land before or after the wait begins; WinGetMsg has to return it either way.
    std::thread poster([&w] { WinPostMsg(w.client, kFromThread, 0, 0); });
    QMSG qmsg{};
    EXPECT_TRUE(WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0));
    poster.join();
    EXPECT_EQ(qmsg.msg, kFromThread);
    EXPECT_TRUE(pm::headless::MessageBoxesShown().empty()) << "the driver was not asked";
}

using HeadlessDeathTest = WindowsTest;

TEST_F(HeadlessDeathTest, WaitingWithNoIdleHandlerFailsLoudly)
{
    // This style starts the test program afresh for the child and runs the test again from its
    // beginning, rather than going on in a bare fork, which would copy only the calling thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The frame is never shown, so no WM_PAINT is due and WinGetMsg in the child really has to
    // wait. The text matched against the child's error output keeps some other crash from passing.
    ASSERT_NE(CreateFrame().frame, NULLHANDLE);
    EXPECT_DEATH(
        {
            QMSG qmsg{};
            WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0);
        },
        "no idle handler");
}

} // namespace
