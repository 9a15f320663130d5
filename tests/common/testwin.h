// Shared pieces of the window services' tests: a recording window class of the tests' own, the
// resources the tests' frames and dialogs are built from, a fixture that starts and ends the
// window services on the headless host.
#pragma once

#include "headless_driver.h"
#include "host.h"
#include "pm.h"
#include "pm_print.h"
#include "surface.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace testwin {

// Resource ids of the test table.
inline constexpr ULONG kMenu = 1;        // File (Load, Save disabled), Mode (Move, Target
                                         // checked, Edit), Help (no submenu)
inline constexpr ULONG kBadMenu = 2;     // its first item is not on level 0
inline constexpr ULONG kNoSuchMenu = 9;  // not in the table
inline constexpr ULONG kScreenBox = 10;  // FS_SCREENALIGN, visible, two statics
inline constexpr ULONG kMouseBox = 11;   // FS_MOUSEALIGN, OK and Cancel buttons, an icon
inline constexpr ULONG kHiddenBox = 12;  // no alignment, not WS_VISIBLE
inline constexpr ULONG kBadBox = 13;     // a second WC_FRAME among its controls
inline constexpr ULONG kSysMenuBox = 14; // FS_SCREENALIGN, visible, with a system menu
inline constexpr ULONG kNoSuchBox = 19;  // not in the table

inline constexpr USHORT kFile = 100, kLoad = 101, kSave = 102;
inline constexpr USHORT kMode = 200, kMove = 201, kTarget = 202, kEdit = 203;
inline constexpr USHORT kHelp = 400;
inline constexpr ULONG kRangeText = 201; // static of kScreenBox
inline constexpr ULONG kIconItem = 30;   // SS_ICON static of kMouseBox, icon "#7"

// One message as the recording procedure saw it.
struct Seen {
    HWND hwnd;
    ULONG msg;
    MPARAM mp1;
    MPARAM mp2;
};
bool operator==(const Seen& a, const Seen& b);
std::ostream& operator<<(std::ostream& os, const Seen& seen);

// What the recording procedure saw, in order; cleared by the fixture.
std::vector<Seen>& Log();
// The messages of one kind in the log.
std::vector<Seen> LogOf(ULONG msg);

// The class "TESTWIN" (CS_SIZEREDRAW) and "PLAINWIN" (no class style) record every message,
// paint with WinBeginPaint / WinEndPaint, answer WM_CREATE with CreateResult() and pass the
// rest to WinDefWindowProc.
inline constexpr PCSZ kClass = "TESTWIN";
inline constexpr PCSZ kPlainClass = "PLAINWIN";
MRESULT RecordingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT& CreateResult();
// When set, WM_CREATE records the value it points to, as a Seen with msg WM_NULL.
HWND*& WatchedHandle();

struct Frame {
    HWND frame = NULLHANDLE;
    HWND client = NULLHANDLE;
};

class WindowsTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A standard window of the tests' class, with the test menu when flags hold FCF_MENU.
    Frame CreateFrame(ULONG flags = FCF_TITLEBAR | FCF_MENU, PCSZ className = kClass);
    // Fetches messages, and dispatches them when asked, until the program would wait for
    // input or WinGetMsg returns FALSE; returns what it fetched before that.
    std::vector<QMSG> RunUntilIdle(bool dispatch);

    HAB hab = NULLHANDLE;
    HMQ hmq = NULLHANDLE;
};

} // namespace testwin
