// Dialogs: layout from templates in dialog units, modeless and modal dialogs, the default dialog
// procedure, and item texts.
#include "testwin.h"

#include <functional>

using namespace testwin;

namespace {

// Loads dialogs from templates, modeless through WinLoadDlg or modal through WinDlgBox, on a
// headless desktop whose metrics and input the tests set. The two dialog procedures below hand
// what they do not answer to WinDefDlgProc; tests that pass a null procedure see default
// processing alone. WinDlgBox returns only when its dialog has ended, so a modal test queues its
// actions with SetIdleSteps first and they run from inside the loop. Messages that reach a
// recording procedure are compared through the shared Log().
constexpr ULONG kUserA = 0x1001;

// Records like the client class, then leaves everything to default dialog processing.
MRESULT RecordingDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    Log().push_back(Seen{hwnd, msg, mp1, mp2});
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// Dismisses with 77 on the OK button, as a program's own procedure would.
MRESULT OwnResultDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // The command id sits in the low half of mp1. The result 77 differs from DID_OK, so the value
    // WinDlgBox returns shows whether this procedure or the default one dismissed the box.
    if (msg == WM_COMMAND && SHORT1FROMMP(mp1) == DID_OK) {
        WinDismissDlg(hwnd, 77);
        return 0;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// Each wait for input runs the next step; running out of steps is a test failure that ends the
// loop with WM_QUIT instead of hanging.
void SetIdleSteps(std::vector<std::function<void()>> steps)
{
    // The handler is stored as a copyable function object; the shared counter keeps its copies at
    // the same step, and it can be advanced although the lambda's own captures are const.
    auto next = std::make_shared<std::size_t>(0);
    pm::headless::SetIdleHandler([steps = std::move(steps), next] {
        if (*next < steps.size()) {
            // The counter moves on before the step runs, so a step that itself led to another wait
            // would start the next step and not itself again.
            steps[(*next)++]();
            return;
        }
        ADD_FAILURE() << "the program waited for input more often than the test expected";
        // front() needs at least one top-level window, so a test must have a frame or a dialog
        // standing whenever the loop can run out of steps.
        WinPostMsg(pm::TopLevelWindows().front(), WM_QUIT, 0, 0);
    });
}

using DialogTest = WindowsTest;

// One template loaded under one character size and pointer position. The frame is expected in
// desktop coordinates, the item relative to the dialog's lower left corner.
struct LayoutCase {
    ULONG dialogId;
    SIZEL charBox;
    POINTL pointer;
    RECTL frame;
    ULONG itemId;
    RECTL item;
};

// Rounding down goes toward minus infinity, which shows for a box placed left of and below the
// pointer. With 7 x 15 characters the mouse box's -22 units across give -38.5, so -39, and 300 -
// 39 = 261; its -13 units up give -24.375, so -25, and 400 - 25 = 375. The fifth case ends at
// negative coordinates: the box is not pushed back onto the desktop.
TEST_F(DialogTest, TemplatesAreLaidOutInDialogUnits)
{
    // Pixels = units * character width / 4 across and units * character height / 8 up, rounded
    // down; FS_MOUSEALIGN counts from the pointer, the others from the desktop's lower left.
    const LayoutCase cases[] = {
        {kScreenBox, {6, 12}, {300, 400}, {15, 30, 165, 90}, kRangeText, {60, 42, 124, 54}},
        {kScreenBox, {7, 15}, {0, 0}, {17, 37, 192, 112}, kRangeText, {70, 52, 145, 67}},
        {kMouseBox, {6, 12}, {300, 400}, {267, 380, 447, 470}, DID_OK, {9, 6, 69, 27}},
        {kMouseBox, {7, 15}, {300, 400}, {261, 375, 471, 487}, DID_OK, {10, 7, 80, 33}},
        {kMouseBox, {6, 12}, {10, 5}, {-23, -15, 157, 75}, DID_CANCEL, {75, 6, 135, 27}},
        {kHiddenBox, {6, 12}, {300, 400}, {4, 7, 79, 37}, 5, {1, 1, 31, 13}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "dialog " << c.dialogId << ", char box " << c.charBox.cx
                                        << " x " << c.charBox.cy);
        // Both settings must be in place before the load, because the layout is worked out from
        // them there.
        pm::headless::SetCharBox(c.charBox);
        pm::headless::SetPointer(c.pointer);
        const HWND dialog =
            WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, NULLHANDLE, c.dialogId, nullptr);
        ASSERT_NE(dialog, NULLHANDLE);
        EXPECT_EQ(pm::QueryWindow(dialog).rect, c.frame);
        RECTL rcl{};
        EXPECT_TRUE(WinQueryWindowRect(dialog, &rcl));
        // WinQueryWindowRect answers in the window's own coordinates, so the lower left is 0, 0
        // and only the size is left of the frame.
        EXPECT_EQ(rcl,
                  (RECTL{0, 0, c.frame.xRight - c.frame.xLeft, c.frame.yTop - c.frame.yBottom}));
        EXPECT_EQ(pm::QueryWindow(WinWindowFromDlgItem(dialog, c.itemId)).rect, c.item);
        WinDestroyWindow(dialog);
    }
}

// The width needed is 6 * 6 = 36 pixels plus the extra. An extra of 114 makes exactly 150 and
// changes nothing; 115 makes 151 and moves the right edge to 166; 200 makes 236 and moves it to 15
// + 236 = 251.
TEST_F(DialogTest, BoxNarrowerThanItsTitleNeedsIsWidenedToTheRight)
{
    // "Screen" needs 6 characters of 6 pixels and what the title bar takes besides; the box is
    // 150 pixels wide from x 15.
    const struct {
        LONG titleBarExtra;
        LONG xRight;
    } cases[] = {{0, 165}, {114, 165}, {115, 166}, {200, 251}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "title bar extra " << c.titleBarExtra);
        pm::headless::SetTitleBarExtra(c.titleBarExtra);
        const HWND box =
            WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, NULLHANDLE, kScreenBox, nullptr);
        ASSERT_NE(box, NULLHANDLE);
        EXPECT_EQ(pm::QueryWindow(box).rect, (RECTL{15, 30, c.xRight, 90}));
        // Only the right edge of the box moves, so items keep the places the template gave them.
        EXPECT_EQ(pm::QueryWindow(WinWindowFromDlgItem(box, kRangeText)).rect,
                  (RECTL{60, 42, 124, 54}));
        WinDestroyWindow(box);
    }
}

TEST_F(DialogTest, ModelessDialogIsATopLevelWindowOfItsTemplate)
{
    const HWND box =
        WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, NULLHANDLE, kScreenBox, nullptr);
    ASSERT_NE(box, NULLHANDLE);
    const pm::WindowInfo info = pm::QueryWindow(box);
    EXPECT_EQ(info.kind, pm::WindowKind::Dialog);
    EXPECT_EQ(info.parent, HWND_DESKTOP);
    // The desktop was passed as the owner, which counts as having none.
    EXPECT_EQ(info.owner, NULLHANDLE);
    EXPECT_EQ(info.text, "Screen");
    EXPECT_EQ(info.id, kScreenBox);
    EXPECT_EQ(info.frameFlags, FCF_TITLEBAR);
    EXPECT_TRUE(info.visible);
    EXPECT_FALSE(info.modal);
    ASSERT_EQ(info.children.size(), 2u);
    EXPECT_EQ(pm::QueryWindow(info.children[0]).kind, pm::WindowKind::Static);
    EXPECT_EQ(pm::QueryWindow(info.children[0]).text, "Range:");
    // The id is unsigned, so the template's -1 is compared as the value with all bits set.
    EXPECT_EQ(pm::QueryWindow(info.children[0]).id, ULONG(-1));
    // The two controls are not listed here; the desktop side knows the box alone.
    EXPECT_EQ(pm::headless::KnownWindows(), std::vector<HWND>{box});

    const HWND hidden =
        WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, NULLHANDLE, kHiddenBox, nullptr);
    EXPECT_FALSE(pm::QueryWindow(hidden).visible);
    // An item of a hidden box is reported hidden as well.
    EXPECT_FALSE(pm::QueryWindow(WinWindowFromDlgItem(hidden, 5)).visible);

    const HWND mouse =
        WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, NULLHANDLE, kMouseBox, nullptr);
    EXPECT_EQ(pm::QueryWindow(WinWindowFromDlgItem(mouse, DID_OK)).kind, pm::WindowKind::Button);
    EXPECT_EQ(pm::QueryWindow(WinWindowFromDlgItem(mouse, kIconItem)).iconId, 7u);
}

// Both ways of opening a dialog must fail with their own error value, NULLHANDLE or DID_ERROR, and
// the check at the end makes sure that no half-built window stays behind.
TEST_F(DialogTest, MissingOrUnusableTemplatesMakeNoDialog)
{
    for (const ULONG id : {kNoSuchBox, kBadBox}) {
        SCOPED_TRACE(testing::Message() << "dialog " << id);
        EXPECT_EQ(WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, NULLHANDLE, id, nullptr),
                  NULLHANDLE);
        EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, nullptr, NULLHANDLE, id, nullptr),
                  DID_ERROR);
    }
    EXPECT_TRUE(pm::TopLevelWindows().empty());
}

TEST_F(DialogTest, InitDialogCarriesTheCreationParameters)
{
    int params = 0;
    const HWND box =
        WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, RecordingDlgProc, NULLHANDLE, kScreenBox, &params);
    // The address passed to WinLoadDlg arrives unchanged in mp2. Comparing the whole log also
    // proves that WM_INITDLG was the only message sent to the procedure during the load.
    EXPECT_EQ(Log(), (std::vector<Seen>{{box, WM_INITDLG, 0, reinterpret_cast<MPARAM>(&params)}}));
}

TEST_F(DialogTest, ItemTextsAreSetAndReadBack)
{
    const HWND box =
        WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, NULLHANDLE, kScreenBox, nullptr);
    EXPECT_TRUE(WinSetDlgItemText(box, kRangeText, "12345"));
    EXPECT_EQ(pm::headless::DlgItemText(box, kRangeText), "12345");
    EXPECT_FALSE(WinSetDlgItemText(box, 999, "x"));
    EXPECT_EQ(WinWindowFromDlgItem(box, 999), NULLHANDLE);

    // cch is the buffer size with the terminating zero counted in; count is the number of
    // characters copied without it.
    struct Case {
        LONG cch;
        LONG count;
        std::string text;
    };
    // Five characters and their zero just fit into 6. A buffer of 5 cuts the text to "1234", and a
    // buffer of 1 has room for the zero alone.
    for (const Case& c :
         {Case{100, 5, "12345"}, Case{6, 5, "12345"}, Case{5, 4, "1234"}, Case{1, 0, ""}}) {
        SCOPED_TRACE(testing::Message() << "buffer of " << c.cch);
        // One more than the largest cch, so that buffer[c.cch] exists in each case and can show a
        // write past the end.
        char buffer[101];
        std::fill(std::begin(buffer), std::end(buffer), '#');
        EXPECT_EQ(WinQueryDlgItemText(box, kRangeText, c.cch, buffer), c.count);
        EXPECT_EQ(std::string(buffer), c.text);
        EXPECT_EQ(buffer[c.cch], '#') << "nothing written past the buffer";
    }
    // With a length of 0 not even the terminating zero may be written.
    char untouched = '#';
    EXPECT_EQ(WinQueryDlgItemText(box, kRangeText, 0, &untouched), 0);
    EXPECT_EQ(untouched, '#');
    // For an unknown item the old contents are replaced by an empty string, so a caller that
    // ignores the count does not read stale text.
    char unknown[8] = "abc";
    EXPECT_EQ(WinQueryDlgItemText(box, 999, 8, unknown), 0);
    EXPECT_STREQ(unknown, "");
}

TEST_F(DialogTest, ItemsAreFoundOnlyInDialogs)
{
    const Frame w = CreateFrame();
    // The frame does have a client with this id, but the dialog calls refuse a window that is no
    // dialog.
    EXPECT_EQ(WinWindowFromDlgItem(w.frame, FID_CLIENT), NULLHANDLE);
    EXPECT_FALSE(WinDismissDlg(w.frame, 1));
}

TEST_F(DialogTest, ModalLoopRunsUntilAButtonDismissesIt)
{
    const Frame w = CreateFrame();
    // Drops what creating the frame logged, so the comparison below starts at the dialog.
    Log().clear();
    // Posted before the dialog exists, so it is still queued when the modal loop starts and must
    // be dispatched by that loop.
    WinPostMsg(w.client, kUserA, 0, 0);
    HWND seenModal = NULLHANDLE;
    SetIdleSteps({[&] {
        // The handle can only be picked up here: by the time WinDlgBox returns, the dialog has
        // been destroyed.
        seenModal = pm::headless::ActiveModalDialog();
        const pm::WindowInfo info = pm::QueryWindow(seenModal);
        EXPECT_TRUE(info.modal);
        EXPECT_TRUE(info.visible);
        EXPECT_EQ(info.owner, w.frame);
        EXPECT_TRUE(pm::headless::PressDialogButton(seenModal, DID_OK));
    }});

    const ULONG result =
        WinDlgBox(HWND_DESKTOP, w.frame, RecordingDlgProc, NULLHANDLE, kMouseBox, nullptr);

    EXPECT_EQ(result, DID_OK);
    ASSERT_NE(seenModal, NULLHANDLE);
    // The order matters: WM_INITDLG comes before the loop takes anything from the queue, and
    // WM_DESTROY comes before WinDlgBox returns.
    const std::vector<Seen> expected = {
        {seenModal, WM_INITDLG, 0, 0},
        {w.client, kUserA, 0, 0}, // the thread's other windows go on getting their messages
        {seenModal, WM_COMMAND, MPFROMSHORT(DID_OK), MPFROM2SHORT(CMDSRC_PUSHBUTTON, 0)},
        {seenModal, WM_DESTROY, 0, 0},
    };
    EXPECT_EQ(Log(), expected);
    // Querying a destroyed window yields a record whose hwnd is NULLHANDLE, which is how these
    // tests recognise a dead handle.
    EXPECT_EQ(pm::QueryWindow(seenModal).hwnd, NULLHANDLE);
    EXPECT_EQ(pm::headless::ActiveModalDialog(), NULLHANDLE);
    EXPECT_EQ(pm::headless::KnownWindows(), std::vector<HWND>{w.frame});
}

// Each case opens a modal dialog, performs one action on it while the loop waits, and compares
// what WinDlgBox returns.
TEST_F(DialogTest, DefaultProcessingDismissesWithTheCommandOrCancel)
{
    const Frame w = CreateFrame();
    struct Case {
        const char* what;
        ULONG dialogId;
        PFNWP proc;
        std::function<void(HWND)> act;
        ULONG result;
    };
    const auto press = [](ULONG id) {
        // The id is captured by value because the action runs long after press has returned.
        return [id](HWND d) { pm::headless::PressDialogButton(d, id); };
    };
    const auto escape = [](HWND d) { pm::headless::PressKey(d, pm::Key::Escape); };
    const Case cases[] = {
        {"OK pressed", kMouseBox, nullptr, press(DID_OK), DID_OK},
        {"Cancel pressed", kMouseBox, nullptr, press(DID_CANCEL), DID_CANCEL},
        {"Escape", kMouseBox, nullptr, escape, DID_CANCEL},
        {"closed through the system menu", kSysMenuBox, nullptr,
         [](HWND d) { pm::headless::RequestClose(d); }, DID_CANCEL},
        {"own procedure, OK", kMouseBox, OwnResultDlgProc, press(DID_OK), 77},
        {"own procedure, Cancel left to default", kMouseBox, OwnResultDlgProc, press(DID_CANCEL),
         DID_CANCEL},
        {"own procedure, Escape left to default", kMouseBox, OwnResultDlgProc, escape, DID_CANCEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // There is exactly one step, so an action that failed to end the dialog would make the
        // loop wait again and fail the test instead of hanging.
        SetIdleSteps({[&] { c.act(pm::headless::ActiveModalDialog()); }});
        EXPECT_EQ(WinDlgBox(HWND_DESKTOP, w.frame, c.proc, NULLHANDLE, c.dialogId, nullptr),
                  c.result);
    }
    // A frame is no dialog, so there is no button to press even though the id is a valid one.
    EXPECT_FALSE(pm::headless::PressDialogButton(w.frame, DID_OK));
}

TEST_F(DialogTest, EscapeIsCancelOnlyWhenPressed)
{
    // Only a key press with KC_VIRTUALKEY set and VK_ESC as its key may dismiss; each of the other
    // cases breaks one of these conditions.
    struct Case {
        const char* what;
        USHORT flags;
        USHORT key;
        bool dismissed;
    };
    const Case cases[] = {
        {"Escape pressed", KC_VIRTUALKEY, VK_ESC, true},
        {"Escape released", KC_VIRTUALKEY | KC_KEYUP, VK_ESC, false},
        {"another virtual key", KC_VIRTUALKEY, VK_ESC + 1, false},
        {"no virtual key", 0, VK_ESC, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HWND box =
            WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, NULLHANDLE, kScreenBox, nullptr);
        // Sent and not posted, so the outcome can be read on the next line. The flags are in the
        // low half of mp1 and the virtual key in the high half of mp2.
        WinSendMsg(box, WM_CHAR, MPFROM2SHORT(c.flags, 1), MPFROM2SHORT(0, c.key));
        // Dismissing a modeless box only hides it, so its visibility tells whether the key was
        // taken as Cancel.
        EXPECT_EQ(pm::QueryWindow(box).visible, !c.dismissed);
        WinDestroyWindow(box);
    }
}

// A window without a system menu offers the desktop no close, so its close requests come to
// nothing; the others are asked with WM_CLOSE.
TEST_F(DialogTest, CloseRequestsNeedASystemMenu)
{
    const Frame withMenu = CreateFrame(FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU);
    const Frame without = CreateFrame(FCF_TITLEBAR | FCF_MENU);
    const HWND box =
        WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, NULLHANDLE, kScreenBox, nullptr);
    const HWND sysMenuBox =
        WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, NULLHANDLE, kSysMenuBox, nullptr);
    for (const HWND hwnd : {withMenu.frame, without.frame, box, sysMenuBox}) {
        // The request is accepted for all four windows, even those without a system menu, so the
        // return value proves nothing and the messages have to be looked at.
        EXPECT_TRUE(pm::headless::RequestClose(hwnd));
    }
    std::vector<HWND> closed;
    for (const QMSG& qmsg : RunUntilIdle(false)) {
        if (qmsg.msg == WM_CLOSE) {
            closed.push_back(qmsg.hwnd);
        }
    }
    // A frame's close request arrives at its client, a dialog's at the dialog itself.
    EXPECT_EQ(closed, (std::vector<HWND>{withMenu.client, sysMenuBox}));
}

TEST_F(DialogTest, QuitDuringAModalDialogEndsItAndReachesTheOuterLoop)
{
    const Frame w = CreateFrame();
    SetIdleSteps({[&] { WinPostMsg(w.client, WM_CLOSE, 0, 0); }});
    // The loop ends without any dismissal, so there is no command to return and the result is
    // DID_ERROR.
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, w.frame, nullptr, NULLHANDLE, kMouseBox, nullptr), DID_ERROR);
    EXPECT_EQ(pm::TopLevelWindows(), std::vector<HWND>{w.frame});
    QMSG qmsg{};
    // WinGetMsg returns FALSE only for WM_QUIT. The modal loop must not use the message up, or the
    // program's own loop would go on running.
    EXPECT_FALSE(WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0));
    EXPECT_EQ(qmsg.msg, WM_QUIT);
}

TEST_F(DialogTest, ModelessDismissHidesWithoutDestroying)
{
    const HWND box =
        WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, NULLHANDLE, kScreenBox, nullptr);
    ASSERT_TRUE(pm::headless::PressKey(box, pm::Key::Escape));
    // The key press has to be dispatched by a message loop before the box reacts to it.
    RunUntilIdle(true);
    EXPECT_FALSE(pm::QueryWindow(box).visible);
    // The dismissed box still exists, so its items can be filled and read while it is hidden.
    EXPECT_TRUE(WinSetDlgItemText(box, kRangeText, "3"));
    EXPECT_EQ(pm::headless::DlgItemText(box, kRangeText), "3");
}

TEST_F(DialogTest, UnownedBoxStaysWhereItIsWhenTheFrameMoves)
{
    const Frame w = CreateFrame();
    WinSetWindowPos(w.frame, NULLHANDLE, 0, 0, 490, 410, SWP_SIZE | SWP_MOVE | SWP_SHOW);
    const HWND box =
        WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, NULLHANDLE, kScreenBox, nullptr);
    // Without SWP_SIZE the two zeros for the size are ignored: the box stays 150 x 60 and reaches
    // 650 and 410.
    WinSetWindowPos(box, NULLHANDLE, 500, 350, 0, 0, SWP_MOVE | SWP_SHOW);
    const RECTL before = pm::QueryWindow(box).rect;
    EXPECT_EQ(before, (RECTL{500, 350, 650, 410}));
    // The frame is moved by both routes, the program's WinSetWindowPos and then pm::InputMoved,
    // and neither may take the unowned box along.
    WinSetWindowPos(w.frame, NULLHANDLE, 100, 100, 0, 0, SWP_MOVE);
    pm::InputMoved(w.frame, POINTL{200, 50});
    // The frame keeps its 490 x 410 pixels: 200 + 490 = 690 and 50 + 410 = 460.
    EXPECT_EQ(pm::QueryWindow(w.frame).rect, (RECTL{200, 50, 690, 460}));
    EXPECT_EQ(pm::QueryWindow(box).rect, before);
}

} // namespace
