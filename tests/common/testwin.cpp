// The recording window class, the resource table and the fixture shared by the window
// services' tests.
#include "testwin.h"

#include <cstdlib>
#include <iomanip>

namespace {

// Builds the menu and dialog templates that ProgramResources hands out, and runs the tests'
// windows through one procedure that logs what it receives. SetUp resets the host and the shared
// state, then starts the window services and registers both classes; a test creates a frame, pumps
// the queue with RunUntilIdle and compares the log with what it expects. Log, CreateResult and
// WatchedHandle refer to statics that outlive a test, so SetUp has to restore them before a window
// exists.
const MENUITEMTEMPLATE kMenuItems[] = {
    {0, testwin::kFile, "~File", 0},
    {1, testwin::kLoad, "~Load...", 0},
    {1, testwin::kSave, "~Save", MIA_DISABLED},
    {0, testwin::kMode, "~Mode", 0},
    {1, testwin::kMove, "~Move", 0},
    {1, testwin::kTarget, "~Target", MIA_CHECKED},
    {1, testwin::kEdit, "~Edit", 0},
    {0, testwin::kHelp, "~Help", 0},
};
const MENUTEMPLATE kMenuTemplate{kMenuItems, std::size(kMenuItems)};

const MENUITEMTEMPLATE kBadMenuItems[] = {
    {1, 1, "Orphan", 0},
};
const MENUTEMPLATE kBadMenuTemplate{kBadMenuItems, std::size(kBadMenuItems)};

const DLGITEMTEMPLATE kScreenBoxItems[] = {
    {WC_FRAME, 10, "Screen", 10, 20, 100, 40, WS_VISIBLE | FS_BORDER | FS_SCREENALIGN,
     FCF_TITLEBAR},
    {WC_STATIC, -1, "Range:", 4, 28, 32, 8, WS_VISIBLE | SS_TEXT, 0},
    {WC_STATIC, static_cast<LONG>(testwin::kRangeText), "", 40, 28, 43, 8, WS_VISIBLE | SS_TEXT, 0},
};
const DLGTEMPLATE kScreenBox{kScreenBoxItems, std::size(kScreenBoxItems)};

// FS_MOUSEALIGN counts the origin from the pointer, so (-22, -13) leaves the pointer 22 right of
// and 13 above the dialog's corner, on the OK button, which spans 6 to 46 across and 4 to 18 up.
const DLGITEMTEMPLATE kMouseBoxItems[] = {
    {WC_FRAME, 11, "Mouse", -22, -13, 120, 60, WS_VISIBLE | FS_DLGBORDER | FS_MOUSEALIGN,
     FCF_TITLEBAR},
    {WC_BUTTON, DID_OK, "OK", 6, 4, 40, 14, WS_VISIBLE | BS_PUSHBUTTON | BS_DEFAULT | WS_TABSTOP,
     0},
    {WC_BUTTON, DID_CANCEL, "Cancel", 50, 4, 40, 14, WS_VISIBLE | BS_PUSHBUTTON, 0},
    {WC_STATIC, static_cast<LONG>(testwin::kIconItem), "#7", 20, 30, 21, 16, WS_VISIBLE | SS_ICON,
     0},
};
const DLGTEMPLATE kMouseBox{kMouseBoxItems, std::size(kMouseBoxItems)};

const DLGITEMTEMPLATE kHiddenBoxItems[] = {
    {WC_FRAME, 12, "Hidden", 3, 5, 50, 20, 0, FCF_TITLEBAR},
    {WC_STATIC, 5, "text", 1, 1, 20, 8, SS_TEXT, 0},
};
const DLGTEMPLATE kHiddenBox{kHiddenBoxItems, std::size(kHiddenBoxItems)};

const DLGITEMTEMPLATE kBadBoxItems[] = {
    {WC_FRAME, 13, "Bad", 0, 0, 50, 20, WS_VISIBLE, FCF_TITLEBAR},
    {WC_FRAME, 14, "Inner", 0, 0, 10, 10, WS_VISIBLE, 0},
};
const DLGTEMPLATE kBadBox{kBadBoxItems, std::size(kBadBoxItems)};

// Keeps the rectangle and frame style of kScreenBoxItems, so a difference between the two frames
// comes from FCF_SYSMENU.
const DLGITEMTEMPLATE kSysMenuBoxItems[] = {
    {WC_FRAME, 14, "System menu", 10, 20, 100, 40, WS_VISIBLE | FS_BORDER | FS_SCREENALIGN,
     FCF_TITLEBAR | FCF_SYSMENU},
    {WC_STATIC, -1, "Range:", 4, 28, 32, 8, WS_VISIBLE | SS_TEXT, 0},
};
const DLGTEMPLATE kSysMenuBox{kSysMenuBoxItems, std::size(kSysMenuBoxItems)};

// Each size is that of the template header, not of the item array it points to. kNoSuchMenu and
// kNoSuchBox must stay out of this table, or lookups meant to fail would succeed.
const RESOURCE kResources[] = {
    {RT_MENU, testwin::kMenu, &kMenuTemplate, sizeof kMenuTemplate},
    {RT_MENU, testwin::kBadMenu, &kBadMenuTemplate, sizeof kBadMenuTemplate},
    {RT_DIALOG, testwin::kScreenBox, &kScreenBox, sizeof kScreenBox},
    {RT_DIALOG, testwin::kMouseBox, &kMouseBox, sizeof kMouseBox},
    {RT_DIALOG, testwin::kHiddenBox, &kHiddenBox, sizeof kHiddenBox},
    {RT_DIALOG, testwin::kBadBox, &kBadBox, sizeof kBadBox},
    {RT_DIALOG, testwin::kSysMenuBox, &kSysMenuBox, sizeof kSysMenuBox},
};
const RESOURCEMODULE kModule{kResources, std::size(kResources)};

// Posted by the idle handler of FetchUntilIdle; never dispatched.
constexpr ULONG kIdleMarker = 0x7F00;

const char* MessageName(ULONG msg)
{
    switch (msg) {
    case WM_NULL:
        return "WM_NULL";
    case WM_CREATE:
        return "WM_CREATE";
    case WM_DESTROY:
        return "WM_DESTROY";
    case WM_SIZE:
        return "WM_SIZE";
    case WM_COMMAND:
        return "WM_COMMAND";
    case WM_PAINT:
        return "WM_PAINT";
    case WM_CLOSE:
        return "WM_CLOSE";
    case WM_QUIT:
        return "WM_QUIT";
    case WM_INITDLG:
        return "WM_INITDLG";
    case WM_MOUSEMOVE:
        return "WM_MOUSEMOVE";
    case WM_BUTTON1DOWN:
        return "WM_BUTTON1DOWN";
    case WM_BUTTON1UP:
        return "WM_BUTTON1UP";
    default:
        return "message";
    }
}

} // namespace

const RESOURCEMODULE& ProgramResources()
{
    return kModule;
}

namespace testwin {

bool operator==(const Seen& a, const Seen& b)
{
    return a.hwnd == b.hwnd && a.msg == b.msg && a.mp1 == b.mp1 && a.mp2 == b.mp2;
}

// std::hex sticks to the stream, so the closing std::dec keeps later numbers in the same output
// decimal.
std::ostream& operator<<(std::ostream& os, const Seen& seen)
{
    return os << "{hwnd 0x" << std::hex << seen.hwnd << ", " << MessageName(seen.msg) << " 0x"
              << seen.msg << ", mp1 0x" << seen.mp1 << ", mp2 0x" << seen.mp2 << std::dec << "}";
}

std::vector<Seen>& Log()
{
    static std::vector<Seen> log;
    return log;
}

std::vector<Seen> LogOf(ULONG msg)
{
    std::vector<Seen> out;
    for (const Seen& seen : Log()) {
        if (seen.msg == msg) {
            out.push_back(seen);
        }
    }
    return out;
}

MRESULT& CreateResult()
{
    static MRESULT result = 0;
    return result;
}

HWND*& WatchedHandle()
{
    static HWND* watched = nullptr;
    return watched;
}

MRESULT RecordingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    Log().push_back(Seen{hwnd, msg, mp1, mp2});
    switch (msg) {
    case WM_CREATE:
        // This entry directly follows the one for WM_CREATE and holds the watched variable at that
        // moment, which shows whether the creator had stored the handle by then. The variable must
        // outlive the creation.
        if (WatchedHandle()) {
            Log().push_back(Seen{*WatchedHandle(), WM_NULL, 0, 0});
        }
        return CreateResult();
    case WM_PAINT:
        // The begin and end pair validates the window; otherwise WM_PAINT would keep coming and
        // RunUntilIdle would not reach idle.
        WinEndPaint(WinBeginPaint(hwnd, NULLHANDLE, nullptr));
        return 0;
    default:
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

void WindowsTest::SetUp()
{
    pm::headless::Reset();
    Log().clear();
    CreateResult() = 0;
    WatchedHandle() = nullptr;
    hab = WinInitialize(0);
    hmq = WinCreateMsgQueue(hab, 0);
    ASSERT_TRUE(WinRegisterClass(hab, kClass, RecordingProc, CS_SIZEREDRAW, 0));
    ASSERT_TRUE(WinRegisterClass(hab, kPlainClass, RecordingProc, 0, 0));
}

void WindowsTest::TearDown()
{
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    // Comes after WinTerminate because Reset needs all windows gone; it also drops an idle handler
    // that may refer to locals of the finished test.
    pm::headless::Reset();
}

Frame WindowsTest::CreateFrame(ULONG flags, PCSZ className)
{
    Frame made;
    made.frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, className, "", 0, NULLHANDLE, kMenu,
                                    &made.client);
    return made;
}

// The idle handler runs only when nothing is left to fetch, so the marker it posts arrives behind
// all pending messages and ends the loop. Neither the marker nor a WM_QUIT appears in the result.
std::vector<QMSG> WindowsTest::RunUntilIdle(bool dispatch)
{
    pm::headless::SetIdleHandler([] {
        const std::vector<HWND> windows = pm::TopLevelWindows();
        if (windows.empty() || !WinPostMsg(windows.front(), kIdleMarker, 0, 0)) {
            ADD_FAILURE() << "running until idle needs a window to post the marker to";
            // ADD_FAILURE alone would not end the loop, which needs the marker to stop.
            std::abort();
        }
    });
    std::vector<QMSG> fetched;
    QMSG qmsg{};
    while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0) && qmsg.msg != kIdleMarker) {
        fetched.push_back(qmsg);
        if (dispatch) {
            WinDispatchMsg(hab, &qmsg);
        }
    }
    pm::headless::SetIdleHandler(nullptr);
    return fetched;
}

} // namespace testwin
