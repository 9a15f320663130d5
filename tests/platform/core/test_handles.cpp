// The one handle table seen through the calls: every kind of object gets handles from one
// counter, and a handle of one kind passed to a call for another is refused with that call's
// invalid-handle answer and changes nothing.
#include "gpi_internal.h"
#include "testwin.h"
#include "watchdog.h"

#include "pm/pmdos.h"
#include "pm/pmgpi.h"

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

using namespace testwin;

namespace {

// Creating or replacing lets the open succeed whether or not a file of that name was left behind
// by an earlier process with the same id.
constexpr ULONG kSaveFlags = OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS;
constexpr ULONG kSaveMode = OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE;
constexpr ULONG kThreadFlags = CREATE_READY | STACK_SPARSE;

// The thread of the fixture waits on the semaphore whose handle it is given.
void WaitForRelease(ULONG hev)
{
    // No time limit, so the thread keeps running until the semaphore is posted. Both tests post it
    // and wait for the thread as their last steps, before TearDown closes the semaphore.
    DosWaitEventSem(hev, SEM_INDEFINITE_WAIT);
}

// One live object of every kind, each made by its own call.
class HandleKindsTest : public WindowsTest {
  protected:
    // The order follows what each object needs: the base fixture first, then the window for its
    // PS, the memory DC for the memory PS, and that PS for the bitmap. A failed ASSERT returns
    // early and leaves the later handles at their null initial values.
    void SetUp() override
    {
        WindowsTest::SetUp();
        w = CreateFrame(FCF_TITLEBAR);
        WinSetWindowPos(w.frame, NULLHANDLE, 0, 0, 40, 30, SWP_SIZE | SWP_MOVE | SWP_SHOW);
        windowPS = WinGetPS(w.client);
        memoryDC = DevOpenDC(hab, OD_MEMORY, "*", 0, nullptr, NULLHANDLE);
        SIZEL size{0, 0};
        memoryPS = GpiCreatePS(hab, memoryDC, &size, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
        // One white pixel is enough: the blit at the end of the first test must bring exactly this
        // pixel into a window area painted black.
        const std::uint32_t white = 0xFFFFFF;
        bitmap = pm::CreateBitmap(1, 1, &white);
        // GpiSetBitmap answers with the bitmap selected before, so NULLHANDLE here means the space
        // had none, whereas HBM_ERROR would mean refusal.
        ASSERT_EQ(GpiSetBitmap(memoryPS, bitmap), NULLHANDLE);
        // A name of the process's own: CTest runs the suite's tests side by side.
        path = std::filesystem::path(testing::TempDir()) /
               ("handles." + std::to_string(getpid()) + ".tmp");
        ULONG action = 0;
        ASSERT_EQ(
            DosOpen(path.c_str(), &file, &action, 0, FILE_NORMAL, kSaveFlags, kSaveMode, nullptr),
            NO_ERROR);
        ASSERT_EQ(DosCreateEventSem(nullptr, &sem, 0, FALSE), NO_ERROR);
        // The semaphore has to exist by now, because its handle is passed by value as the argument
        // of the thread.
        ASSERT_EQ(DosCreateThread(&thread, WaitForRelease, sem, kThreadFlags, 0), NO_ERROR);
    }
    // Undoes SetUp with dependents first: the file is closed before its path is removed, the
    // bitmap is deselected before it is deleted, and the memory PS goes before the DC it is
    // associated with.
    void TearDown() override
    {
        DosClose(file);
        std::filesystem::remove(path);
        DosCloseEventSem(sem);
        GpiSetBitmap(memoryPS, NULLHANDLE);
        GpiDeleteBitmap(bitmap);
        GpiDestroyPS(memoryPS);
        DevCloseDC(memoryDC);
        WinReleasePS(windowPS);
        WindowsTest::TearDown();
    }

    Frame w;
    HPS windowPS = NULLHANDLE;
    HDC memoryDC = NULLHANDLE;
    HPS memoryPS = NULLHANDLE;
    HBITMAP bitmap = NULLHANDLE;
    std::filesystem::path path;
    HFILE file = NULLHANDLE;
    HEV sem = NULLHANDLE;
    // Thread ids come from the same counter as the handles, so the tests put this value into sets
    // of LHANDLE next to the others.
    TID thread = 0;
};

// Runs the cross product of calls and kinds, leaving out the pairs a call accepts. WinTerminate
// accepts one of the ten kinds and so runs nine times, GpiSetColor accepts two and runs eight
// times, and WinEndPaint accepts none and runs with all ten. Afterwards the objects are used for
// real, to show that no refused call changed them.
TEST_F(HandleKindsTest, EachKindsCallsRefuseEveryOtherKindsHandles)
{
    Watchdog watchdog;
    struct Kind {
        const char* name;
        LHANDLE handle;
    };
    const std::vector<Kind> kinds = {
        {"anchor block", hab},   {"queue", hmq},          {"window", w.client},
        {"window PS", windowPS}, {"memory DC", memoryDC}, {"memory PS", memoryPS},
        {"bitmap", bitmap},      {"file", file},          {"semaphore", sem},
        {"thread", thread},
    };
    // Each call, the kinds whose handles it takes, and whether it refused h as it refuses a
    // handle that names nothing.
    struct Call {
        const char* name;
        // Matched by handle value, not by kind, so the skipping is right only while all handles
        // differ, which the other test checks.
        std::set<LHANDLE> accepts;
        // Returns true when the call gave its own invalid-handle answer; the answers differ, such
        // as FALSE, NULLHANDLE, GPI_ERROR or ERROR_INVALID_HANDLE.
        std::function<bool(LHANDLE)> refuses;
    };
    // The lambdas capture these locals by reference. box is also the output of WinQueryWindowRect
    // and is used again for the last fill, so a refused query must leave it alone.
    RECTL box{0, 0, 4, 4};
    POINTL ptl{2, 2};
    // Target lower left, target upper right and source corner. The upper right is exclusive, so
    // the blit covers the single pixel (0, 0).
    POINTL blit[3] = {{0, 0}, {1, 1}, {0, 0}};
    char buffer[4] = {};
    ULONG count = 0;
    const std::vector<Call> calls = {
        {"WinCreateMsgQueue",
         {hab},
         [](LHANDLE h) { return WinCreateMsgQueue(h, 0) == NULLHANDLE; }},
        {"WinRegisterClass",
         {hab},
         [](LHANDLE h) { return WinRegisterClass(h, "OTHER", RecordingProc, 0, 0) == FALSE; }},
        {"WinTerminate", {hab}, [](LHANDLE h) { return WinTerminate(h) == FALSE; }},
        {"WinDestroyMsgQueue", {hmq}, [](LHANDLE h) { return WinDestroyMsgQueue(h) == FALSE; }},
        {"WinSetWindowText",
         {w.client},
         [](LHANDLE h) { return WinSetWindowText(h, "x") == FALSE; }},
        {"WinQueryWindowRect",
         {w.client},
         [&](LHANDLE h) { return WinQueryWindowRect(h, &box) == FALSE; }},
        {"WinQueryWindowPos",
         {w.client},
         [](LHANDLE h) {
             SWP swp{};
             return WinQueryWindowPos(h, &swp) == FALSE;
         }},
        {"WinSetFocusOutline",
         {w.client},
         [&](LHANDLE h) { return WinSetFocusOutline(h, &ptl, 1) == FALSE; }},
        {"WinSetAccessibleTable",
         {w.client},
         [](LHANDLE h) { return WinSetAccessibleTable(h, "t", 0, 0, nullptr, 0, -1) == FALSE; }},
        {"WinGetPS", {w.client}, [](LHANDLE h) { return WinGetPS(h) == NULLHANDLE; }},
        {"WinOpenWindowDC", {w.client}, [](LHANDLE h) { return WinOpenWindowDC(h) == NULLHANDLE; }},
        {"WinPostMsg",
         {w.client},
         [](LHANDLE h) { return WinPostMsg(h, WM_COMMAND, MPVOID, MPVOID) == FALSE; }},
        {"WinDestroyWindow", {w.client}, [](LHANDLE h) { return WinDestroyWindow(h) == FALSE; }},
        {"WinFillRect",
         {windowPS},
         [&](LHANDLE h) { return WinFillRect(h, &box, CLR_RED) == FALSE; }},
        {"GpiLine", {windowPS}, [&](LHANDLE h) { return GpiLine(h, &ptl) == GPI_ERROR; }},
        {"GpiSetColor",
         {windowPS, memoryPS},
         [](LHANDLE h) { return GpiSetColor(h, CLR_RED) == FALSE; }},
        {"GpiMove", {windowPS, memoryPS}, [&](LHANDLE h) { return GpiMove(h, &ptl) == FALSE; }},
        {"GpiEndArea", {windowPS}, [](LHANDLE h) { return GpiEndArea(h) == GPI_ERROR; }},
        {"WinReleasePS", {windowPS}, [](LHANDLE h) { return WinReleasePS(h) == FALSE; }},
        {"WinEndPaint", {}, [](LHANDLE h) { return WinEndPaint(h) == FALSE; }},
        {"GpiBitBlt target",
         {windowPS},
         [&](LHANDLE h) {
             // The source is valid here, so a refusal can only be due to the target; the next
             // entry turns this round.
             return GpiBitBlt(h, memoryPS, 3, blit, ROP_SRCCOPY, BBO_OR) == GPI_ERROR;
         }},
        {"GpiBitBlt source",
         {memoryPS},
         [&](LHANDLE h) {
             return GpiBitBlt(windowPS, h, 3, blit, ROP_SRCCOPY, BBO_OR) == GPI_ERROR;
         }},
        {"GpiDestroyPS", {memoryPS}, [](LHANDLE h) { return GpiDestroyPS(h) == FALSE; }},
        {"GpiSetBitmap space",
         {memoryPS},
         [&](LHANDLE h) { return GpiSetBitmap(h, bitmap) == HBM_ERROR; }},
        {"GpiSetBitmap bitmap",
         {bitmap},
         [&](LHANDLE h) { return GpiSetBitmap(memoryPS, h) == HBM_ERROR; }},
        {"GpiDeleteBitmap", {bitmap}, [](LHANDLE h) { return GpiDeleteBitmap(h) == FALSE; }},
        {"DevQueryCaps",
         {memoryDC},
         [](LHANDLE h) {
             LONG colors = 0;
             return DevQueryCaps(h, CAPS_COLORS, 1, &colors) == FALSE;
         }},
        {"GpiCreatePS",
         {memoryDC},
         [&](LHANDLE h) {
             SIZEL size{0, 0};
             return GpiCreatePS(hab, h, &size, PU_PELS | GPIT_MICRO | GPIA_ASSOC) == NULLHANDLE;
         }},
        {"DevCloseDC", {memoryDC}, [](LHANDLE h) { return DevCloseDC(h) == NULLHANDLE; }},
        {"DosRead",
         {file},
         [&](LHANDLE h) { return DosRead(h, buffer, 1, &count) == ERROR_INVALID_HANDLE; }},
        {"DosWrite",
         {file},
         [&](LHANDLE h) { return DosWrite(h, "x", 1, &count) == ERROR_INVALID_HANDLE; }},
        {"DosClose", {file}, [](LHANDLE h) { return DosClose(h) == ERROR_INVALID_HANDLE; }},
        {"DosPostEventSem",
         {sem},
         [](LHANDLE h) { return DosPostEventSem(h) == ERROR_INVALID_HANDLE; }},
        {"DosResetEventSem",
         {sem},
         [&](LHANDLE h) { return DosResetEventSem(h, &count) == ERROR_INVALID_HANDLE; }},
        {"DosWaitEventSem",
         {sem},
         [](LHANDLE h) { return DosWaitEventSem(h, 0) == ERROR_INVALID_HANDLE; }},
        {"DosCloseEventSem",
         {sem},
         [](LHANDLE h) { return DosCloseEventSem(h) == ERROR_INVALID_HANDLE; }},
        {"DosWaitThread",
         {thread},
         [](LHANDLE h) {
             // DosWaitThread takes a pointer to the id, so it gets a local copy. With DCWW_NOWAIT
             // an id taken by mistake could not block the test.
             TID tid = h;
             return DosWaitThread(&tid, DCWW_NOWAIT) == ERROR_INVALID_THREADID;
         }},
    };
    for (const Call& call : calls) {
        for (const Kind& kind : kinds) {
            // Passing a call its own kind would really carry it out: DosClose or WinTerminate
            // would destroy an object that later pairs and TearDown still need.
            if (!call.accepts.contains(kind.handle)) {
                SCOPED_TRACE(testing::Message() << call.name << " given the " << kind.name);
                EXPECT_TRUE(call.refuses(kind.handle));
            }
        }
    }

    // Every object still works.
    EXPECT_EQ(WinCreateMsgQueue(hab, 0), hmq);
    EXPECT_EQ(WinSetWindowText(w.frame, "still here"), TRUE);
    EXPECT_EQ(pm::QueryWindow(w.frame).text, "still here");
    LONG colors = 0;
    EXPECT_EQ(DevQueryCaps(memoryDC, CAPS_COLORS, 1, &colors), TRUE);
    // Blackens the 4 x 4 corner first, so that the white found at (0, 0) afterwards can only come
    // from the blit, and the black at (1, 1) shows the blit stopped there.
    EXPECT_EQ(WinFillRect(windowPS, &box, CLR_BLACK), TRUE);
    EXPECT_EQ(GpiBitBlt(windowPS, memoryPS, 3, blit, ROP_SRCCOPY, BBO_OR), GPI_OK);
    EXPECT_EQ(pm::headless::Pixel(w.client, 0, 0), 0xFFFFFFu) << "the bitmap was blitted";
    EXPECT_EQ(pm::headless::Pixel(w.client, 1, 1), 0x000000u);
    EXPECT_EQ(DosWrite(file, "abc", 3, &count), NO_ERROR);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(DosPostEventSem(sem), NO_ERROR);
    // Waiting without a limit checks two objects at once: it returns only if the post reached the
    // semaphore and the thread then ended.
    TID tid = thread;
    EXPECT_EQ(DosWaitThread(&tid, DCWW_WAIT), NO_ERROR) << "the semaphore released the thread";
}

TEST_F(HandleKindsTest, HandlesOfAllKindsAreDistinctAndNeverHandedOutAgain)
{
    std::set<LHANDLE> seen = {hab,      hmq,    w.frame, w.client, windowPS, memoryDC,
                              memoryPS, bitmap, file,    sem,      thread};
    // A set drops duplicates, so a size of 11 means that the eleven handles, frame and client
    // window included, are all different.
    EXPECT_EQ(seen.size(), 11u);
    for (const LHANDLE reserved : {NULLHANDLE, HWND_DESKTOP, HWND_TOP, HWND_BOTTOM, HBM_ERROR}) {
        EXPECT_FALSE(seen.contains(reserved)) << reserved;
    }
    // Closing and making objects again never brings back a handle seen before.
    for (int i = 0; i < 20; ++i) {
        // Each round closes its semaphore and releases its PS before the next round makes new
        // ones, so a table that reused freed entries would repeat a value and insert would report
        // false. Twenty rounds add forty handles to the eleven.
        HEV hev = NULLHANDLE;
        ASSERT_EQ(DosCreateEventSem(nullptr, &hev, 0, FALSE), NO_ERROR);
        EXPECT_TRUE(seen.insert(hev).second) << hev;
        EXPECT_EQ(DosCloseEventSem(hev), NO_ERROR);
        const HPS hps = WinGetPS(w.client);
        EXPECT_TRUE(seen.insert(hps).second) << hps;
        EXPECT_EQ(WinReleasePS(hps), TRUE);
    }
    // Lets the fixture's thread finish before TearDown closes the semaphore it waits on.
    DosPostEventSem(sem);
    TID tid = thread;
    DosWaitThread(&tid, DCWW_WAIT);
}

} // namespace
