// The message loop: creation messages, posted order, generated WM_PAINT, the close-to-quit
// flow, posting from another thread, mouse words, and a clean restart after WinTerminate.
#include "testwin.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace testwin;

namespace {

// The three values only need to differ from one another and from the system messages expected
// here, so that a list of fetched numbers shows which post arrived where.
constexpr ULONG kUserA = 0x1001;
constexpr ULONG kUserB = 0x1002;
constexpr ULONG kUserC = 0x1003;

// Keeps the message numbers in fetch order, so that one comparison checks count, kind and order at
// once. Asserting on it first also makes the later indexing into fetched valid.
std::vector<ULONG> MessagesOf(const std::vector<QMSG>& fetched)
{
    std::vector<ULONG> out;
    out.reserve(fetched.size());
    for (const QMSG& qmsg : fetched) {
        out.push_back(qmsg.msg);
    }
    return out;
}

using MessageTest = WindowsTest;

TEST_F(MessageTest, CreateIsHandledInsideCreationBeforeTheClientHandleIsStored)
{
    HWND stored = NULLHANDLE;
    // Must be set before the creation call, because WM_CREATE runs inside that call. The second
    // log entry then holds the value stored had at that moment, still NULLHANDLE.
    WatchedHandle() = &stored;
    ULONG flags = FCF_TITLEBAR | FCF_MENU;
    const HWND frame =
        WinCreateStdWindow(HWND_DESKTOP, 0, &flags, kClass, "", 0, NULLHANDLE, kMenu, &stored);

    ASSERT_NE(frame, NULLHANDLE);
    ASSERT_NE(stored, NULLHANDLE);
    // WM_CREATE came first, and when it came the handle had not been stored.
    const std::vector<Seen> expected = {
        {stored, WM_CREATE, 0, 0},
        {NULLHANDLE, WM_NULL, 0, 0},
    };
    EXPECT_EQ(Log(), expected);
    EXPECT_EQ(WinWindowFromID(frame, FID_CLIENT), stored);
    // The host hears of the frame once it is complete.
    EXPECT_EQ(pm::headless::KnownWindows(), std::vector<HWND>{frame});
}

TEST_F(MessageTest, CreateAnsweredNonZeroRefusesCreation)
{
    // The procedure's answer to WM_CREATE; it has to be in place before the window is created.
    CreateResult() = 1;
    // A marker that is not NULLHANDLE, so that a refused creation that wrote anything to the
    // output, even a null handle, would be noticed.
    HWND client = 0xBAD;
    ULONG flags = FCF_TITLEBAR | FCF_MENU;
    const HWND frame =
        WinCreateStdWindow(HWND_DESKTOP, 0, &flags, kClass, "", 0, NULLHANDLE, kMenu, &client);

    EXPECT_EQ(frame, NULLHANDLE);
    EXPECT_EQ(client, HWND{0xBAD});
    ASSERT_EQ(Log().size(), 2u);
    EXPECT_EQ(Log()[0].msg, WM_CREATE);
    // The refused client is still destroyed in the ordinary way. Its handle can only be taken from
    // the log, since creation handed none out.
    EXPECT_EQ(Log()[1], (Seen{Log()[0].hwnd, WM_DESTROY, 0, 0}));
    EXPECT_TRUE(pm::TopLevelWindows().empty());
    EXPECT_TRUE(pm::headless::KnownWindows().empty());
}

TEST_F(MessageTest, UnknownClassCreatesNothing)
{
    HWND client = NULLHANDLE;
    ULONG flags = FCF_TITLEBAR;
    EXPECT_EQ(
        WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "NOSUCH", "", 0, NULLHANDLE, kMenu, &client),
        NULLHANDLE);
    EXPECT_EQ(client, NULLHANDLE);
    EXPECT_TRUE(pm::TopLevelWindows().empty());
}

TEST_F(MessageTest, PostedOrderIsKeptAndPaintComesOnlyWhenTheQueueIsEmpty)
{
    const Frame w = CreateFrame();
    // The client needs painting before the first post is made, so WM_PAINT arriving last shows
    // that it gives way to posted messages rather than being queued in turn.
    WinSetWindowPos(w.frame, NULLHANDLE, 0, 0, 100, 80, SWP_SIZE | SWP_SHOW);
    WinPostMsg(w.client, kUserA, 1, 2);
    // Posted to the frame between two posts to the client: the order holds across windows, not
    // just within one.
    WinPostMsg(w.frame, kUserB, 3, 4);
    WinPostMsg(w.client, kUserC, 5, 6);

    const std::vector<QMSG> fetched = RunUntilIdle(true);

    ASSERT_EQ(MessagesOf(fetched), (std::vector<ULONG>{kUserA, kUserB, kUserC, WM_PAINT}));
    EXPECT_EQ(fetched[0].hwnd, w.client);
    EXPECT_EQ(fetched[0].mp1, 1u);
    EXPECT_EQ(fetched[0].mp2, 2u);
    EXPECT_EQ(fetched[1].hwnd, w.frame);
    EXPECT_EQ(fetched[3].hwnd, w.client);
    // Painting validated the client: nothing more is generated.
    EXPECT_TRUE(RunUntilIdle(true).empty());
}

TEST_F(MessageTest, PaintWaitsUntilTheWindowIsShownAndComesAgainWhenInvalidated)
{
    const Frame w = CreateFrame();
    WinSetWindowPos(w.frame, NULLHANDLE, 0, 0, 100, 80, SWP_SIZE);
    EXPECT_TRUE(RunUntilIdle(true).empty()) << "hidden windows are not painted";

    // Without SWP_SIZE the zeros are ignored and the frame keeps its 100 x 80.
    WinSetWindowPos(w.frame, NULLHANDLE, 0, 0, 0, 0, SWP_SHOW);
    EXPECT_EQ(MessagesOf(RunUntilIdle(true)), std::vector<ULONG>{WM_PAINT});

    // A null rectangle means the whole window. The paint before this was dispatched, so a second
    // WM_PAINT can only come from this call.
    WinInvalidateRect(w.client, nullptr, FALSE);
    EXPECT_EQ(MessagesOf(RunUntilIdle(true)), std::vector<ULONG>{WM_PAINT});
}

TEST_F(MessageTest, PaintLeftUndispatchedIsGeneratedAgain)
{
    const Frame w = CreateFrame();
    WinSetWindowPos(w.frame, NULLHANDLE, 0, 0, 100, 80, SWP_SIZE | SWP_SHOW);
    QMSG first{};
    QMSG second{};
    ASSERT_TRUE(WinGetMsg(hab, &first, NULLHANDLE, 0, 0));
    // No WinDispatchMsg stands between the two fetches. Fetching WM_PAINT does not validate the
    // window, only painting does, so a loop that drops the message gets it again.
    ASSERT_TRUE(WinGetMsg(hab, &second, NULLHANDLE, 0, 0));
    EXPECT_EQ(first.msg, WM_PAINT);
    EXPECT_EQ(second.msg, WM_PAINT);
    EXPECT_EQ(second.hwnd, w.client);
}

TEST_F(MessageTest, CloseRequestBecomesQuitAndEndsTheLoop)
{
    const Frame w = CreateFrame(FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU);
    ASSERT_TRUE(pm::headless::RequestClose(w.frame));

    QMSG qmsg{};
    ASSERT_TRUE(WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0));
    // The request named the frame, but the message goes to its client, whose procedure decides
    // what closing means.
    EXPECT_EQ(qmsg.hwnd, w.client);
    EXPECT_EQ(qmsg.msg, WM_CLOSE);
    WinDispatchMsg(hab, &qmsg);
    // WinGetMsg returns FALSE for WM_QUIT and still fills in qmsg, which is why the message can be
    // checked afterwards.
    EXPECT_FALSE(WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0));
    EXPECT_EQ(qmsg.msg, WM_QUIT);
    EXPECT_EQ(LogOf(WM_CLOSE), (std::vector<Seen>{{w.client, WM_CLOSE, 0, 0}}));
}

TEST_F(MessageTest, SendCallsTheProcedureAtOnceAndDispatchDeliversToTheWindow)
{
    const Frame w = CreateFrame();
    // Drops what creation logged, so the comparison below sees the sent message alone.
    Log().clear();
    EXPECT_EQ(WinSendMsg(w.client, kUserA, 7, 8), 0u);
    EXPECT_EQ(Log(), (std::vector<Seen>{{w.client, kUserA, 7, 8}}));

    // Built by hand and never queued: dispatch goes by the handle and parameters in the structure
    // alone.
    QMSG qmsg{w.client, kUserB, 9, 10, 0, {0, 0}};
    WinDispatchMsg(hab, &qmsg);
    EXPECT_EQ(Log().back(), (Seen{w.client, kUserB, 9, 10}));
}

TEST_F(MessageTest, PostsToUnknownOrDestroyedWindowsFailAndQueuedOnesAreDropped)
{
    const Frame kept = CreateFrame();
    const Frame gone = CreateFrame();
    EXPECT_FALSE(WinPostMsg(NULLHANDLE, kUserA, 0, 0));
    EXPECT_FALSE(WinPostMsg(0xDEAD, kUserA, 0, 0));
    // Accepted while the window still lives; the destruction below has to take it out of the queue
    // again.
    ASSERT_TRUE(WinPostMsg(gone.client, kUserA, 0, 0));
    ASSERT_TRUE(WinPostMsg(kept.client, kUserB, 0, 0));

    // Destroying the frame takes its client along, so gone.client is a dead handle from here on.
    ASSERT_TRUE(WinDestroyWindow(gone.frame));
    EXPECT_FALSE(WinPostMsg(gone.client, kUserC, 0, 0));
    EXPECT_EQ(WinSendMsg(gone.client, kUserC, 0, 0), 0u);

    const std::vector<QMSG> fetched = RunUntilIdle(false);
    ASSERT_EQ(MessagesOf(fetched), std::vector<ULONG>{kUserB});
    EXPECT_EQ(fetched[0].hwnd, kept.client);
}

TEST_F(MessageTest, PostFromAnotherThreadWakesTheWait)
{
    const Frame w = CreateFrame();
    std::thread poster;
    std::atomic<bool> woken{false};
    // The handler runs once WinGetMsg has nothing to return. Starting the thread in here makes
    // sure the post comes after the wait has begun and not before it.
    pm::headless::SetIdleHandler([&] {
        // A second call means the wait ended without a message. Returning here also avoids
        // assigning to a joinable std::thread, which would end the process.
        ASSERT_FALSE(poster.joinable()) << "the wait came back without the posted message";
        poster = std::thread([&] { WinPostMsg(w.client, kUserA, 42, 0); });
        // Watchdog: a post that does not wake fails here instead of hanging.
        woken = pm::headless::WaitForWake(std::chrono::seconds(30));
        // WM_QUIT makes WinGetMsg return FALSE, so a missed wake shows up as failed checks.
        if (!woken) {
            WinPostMsg(w.client, WM_QUIT, 0, 0);
        }
    });

    QMSG qmsg{};
    const BOOL got = WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0);
    poster.join();

    EXPECT_TRUE(woken);
    EXPECT_TRUE(got);
    EXPECT_EQ(qmsg.hwnd, w.client);
    EXPECT_EQ(qmsg.msg, kUserA);
    EXPECT_EQ(qmsg.mp1, 42u);
}

TEST_F(MessageTest, ManyThreadsPostingLoseNothing)
{
    const Frame w = CreateFrame();
    constexpr int kThreads = 4;
    constexpr int kEach = 250;
    std::vector<std::thread> posters;
    posters.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop goes on changing it; w may be a
        // reference since the threads are joined before it goes.
        posters.emplace_back([&w, t] {
            for (int i = 0; i < kEach; ++i) {
                WinPostMsg(w.client, kUserA, static_cast<MPARAM>(t), static_cast<MPARAM>(i));
            }
        });
    }
    // All posts must be in before the queue is read, or it could run empty while a thread is still
    // posting.
    for (std::thread& poster : posters) {
        poster.join();
    }
    const std::vector<QMSG> fetched = RunUntilIdle(false);
    ASSERT_EQ(fetched.size(), static_cast<std::size_t>(kThreads * kEach));
    // Each thread's messages keep their order.
    std::vector<MPARAM> next(kThreads, 0);
    for (const QMSG& qmsg : fetched) {
        // next holds the number due from each thread, while the threads may interleave freely.
        // After 0/0, 1/0, 0/1 it is {2, 1, 0, 0}, and thread 0 must bring 2 next.
        EXPECT_EQ(qmsg.mp2, next[qmsg.mp1]++);
    }
}

// A point as given and the unsigned words expected in the message. Only the low 16 bits survive:
// -1 becomes 65535, the same as a real 65535, and 65536 + 7 becomes 7.
struct MouseCase {
    LONG x;
    LONG y;
    USHORT wordX;
    USHORT wordY;
};

TEST_F(MessageTest, MouseCoordinatesTravelAsSixteenBitWords)
{
    const Frame w = CreateFrame();
    const MouseCase cases[] = {
        {0, 0, 0, 0},         {489, 389, 489, 389},         {-1, 5, 65535, 5},
        {3, -1, 3, 65535},    {65535, 65535, 65535, 65535}, {65536 + 7, 2, 7, 2},
        {32768, 0, 32768, 0},
    };
    for (const MouseCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << ", y " << c.y);
        for (const ULONG msg : {WM_BUTTON1DOWN, WM_MOUSEMOVE, WM_BUTTON1UP}) {
            pm::InputMouse(w.client, msg, c.x, c.y, KC_SHIFT);
            const std::vector<QMSG> fetched = RunUntilIdle(false);
            ASSERT_EQ(MessagesOf(fetched), std::vector<ULONG>{msg});
            EXPECT_EQ(fetched[0].hwnd, w.client);
            EXPECT_EQ(SHORT1FROMMP(fetched[0].mp1), c.wordX);
            EXPECT_EQ(SHORT2FROMMP(fetched[0].mp1), c.wordY);
            // The high word of mp2 is exactly the flags passed in; InputMouse adds no button flag
            // of its own, not even for WM_BUTTON1DOWN.
            EXPECT_EQ(SHORT2FROMMP(fetched[0].mp2), KC_SHIFT);
        }
    }
}

TEST_F(MessageTest, TerminateLeavesNothingForTheNextStart)
{
    const Frame w = CreateFrame();
    // Left unreleased on purpose, as the post below is left unfetched and the frame undestroyed:
    // WinTerminate has to clear up all three.
    const HPS hps = WinGetPS(w.client);
    ASSERT_NE(hps, NULLHANDLE);
    WinPostMsg(w.client, kUserA, 0, 0);
    ASSERT_TRUE(WinTerminate(hab));
    EXPECT_TRUE(pm::headless::KnownWindows().empty());
    // One entry, for the client: the frame's own destruction does not pass through the recording
    // procedure.
    EXPECT_EQ(LogOf(WM_DESTROY), (std::vector<Seen>{{w.client, WM_DESTROY, 0, 0}}));
    EXPECT_EQ(pm::SurfaceOfPS(hps), nullptr);

    // The new handles go into the fixture's hab and hmq, replacing those that ended with
    // WinTerminate.
    hab = WinInitialize(0);
    hmq = WinCreateMsgQueue(hab, 0);
    RECTL rcl{};
    // Handles from the run before must be unknown now, even though the program may still hold
    // them.
    EXPECT_FALSE(WinQueryWindowRect(w.frame, &rcl));
    EXPECT_FALSE(WinQueryWindowRect(w.client, &rcl));
    EXPECT_TRUE(pm::TopLevelWindows().empty());
    EXPECT_EQ(CreateFrame().frame, NULLHANDLE) << "classes are forgotten";

    ASSERT_TRUE(WinRegisterClass(hab, kClass, RecordingProc, CS_SIZEREDRAW, 0));
    const Frame again = CreateFrame();
    ASSERT_NE(again.frame, NULLHANDLE);
    // The old post went with the old run.
    EXPECT_TRUE(RunUntilIdle(false).empty());
}

} // namespace
