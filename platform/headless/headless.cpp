// The headless host: just enough of a desktop for the core to run on, with no display and no
// threads of its own. Widgets are the core's data; the test interface reads it and injects the
// person's input through the core's Input functions.
#include "headless.h"

#include "host.h"
#include "pm/pmwin.h"
#include "surface.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

namespace pm::headless {

namespace {

struct FileDialogAnswer {
    enum class Kind { Choose, Cancel, Fail } kind;
    std::string path;
};

class HeadlessHost final : public Host {
  public:
    void Reset()
    {
        colorCount = 16777216;
        menuBarHeight = 20;
        charBox = SIZEL{6, 12};
        desktopSize = SIZEL{1280, 1024};
        pointer = POINTL{0, 0};
        idleHandler = nullptr;
        answers.clear();
        fileDialogs.clear();
        messageBoxes.clear();
        known.clear();
        damageCount = 0;
        menuChangeCount = 0;
        std::lock_guard lock(wakeMutex_);
        wakePending_ = false;
    }

    void Initialize() override {}
    void Terminate() override {}

    SIZEL DesktopSize() override { return desktopSize; }
    LONG ColorCount() override { return colorCount; }
    SIZEL CharBox() override { return charBox; }
    LONG MenuBarHeight() override { return menuBarHeight; }
    POINTL PointerPosition() override { return pointer; }

    void WaitForEvents() override
    {
        if (TakeWake()) {
            return;
        }
        if (!idleHandler) {
            std::fputs("headless host: the program waits for input and the test has set no idle "
                       "handler\n",
                       stderr);
            std::abort();
        }
        // A copy: the handler may replace itself.
        const std::function<void()> handler = idleHandler;
        handler();
    }

    void Wake() override
    {
        {
            std::lock_guard lock(wakeMutex_);
            wakePending_ = true;
        }
        wakeCondition_.notify_all();
    }

    void WindowCreated(HWND hwnd) override { known.push_back(hwnd); }
    void WindowChanged(HWND) override {}
    void WindowDestroyed(HWND hwnd) override { std::erase(known, hwnd); }
    void MenuItemChanged(HWND, USHORT) override { ++menuChangeCount; }
    void SurfaceDamaged(HWND, const RECTL&) override { ++damageCount; }

    ULONG MessageBox(HWND hwndOwner, const std::string& text, const std::string& caption,
                     ULONG flStyle) override
    {
        messageBoxes.push_back(MessageBoxRecord{hwndOwner, text, caption, flStyle});
        constexpr ULONG kButtonsMask = 0x000F;
        return (flStyle & kButtonsMask) == MB_ENTER ? MBID_ENTER : MBID_OK;
    }

    bool FileDialog(HWND hwndOwner, FILEDLG& fild) override
    {
        fileDialogs.push_back(
            FileDialogRecord{hwndOwner, fild.fl, fild.pszTitle ? fild.pszTitle : "",
                             fild.pszOKButton ? fild.pszOKButton : "", fild.szFullFile});
        FileDialogAnswer answer{FileDialogAnswer::Kind::Cancel, {}};
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        switch (answer.kind) {
        case FileDialogAnswer::Kind::Fail:
            return false;
        case FileDialogAnswer::Kind::Choose:
            ChooseFile(fild, answer.path);
            return true;
        case FileDialogAnswer::Kind::Cancel:
            fild.lReturn = DID_CANCEL;
            return true;
        }
        return false;
    }

    bool TakeWake()
    {
        std::lock_guard lock(wakeMutex_);
        const bool pending = wakePending_;
        wakePending_ = false;
        return pending;
    }

    bool WaitForWake(std::chrono::milliseconds deadline)
    {
        std::unique_lock lock(wakeMutex_);
        if (!wakeCondition_.wait_for(lock, deadline, [this] { return wakePending_; })) {
            return false;
        }
        wakePending_ = false;
        return true;
    }

    // The test interface below reads and sets these directly, on the GUI thread.
    LONG colorCount = 16777216;
    LONG menuBarHeight = 20;
    SIZEL charBox{6, 12};
    SIZEL desktopSize{1280, 1024};
    POINTL pointer{0, 0};
    std::function<void()> idleHandler;
    std::deque<FileDialogAnswer> answers;
    std::vector<FileDialogRecord> fileDialogs;
    std::vector<MessageBoxRecord> messageBoxes;
    std::vector<HWND> known;
    std::atomic<long> damageCount{0};
    long menuChangeCount = 0;

  private:
    std::mutex wakeMutex_;
    std::condition_variable wakeCondition_;
    bool wakePending_ = false;
};

HeadlessHost& TheHost()
{
    static HeadlessHost host;
    return host;
}

bool Contains(const RECTL& rcl, POINTL ptl)
{
    return ptl.x >= rcl.xLeft && ptl.x < rcl.xRight && ptl.y >= rcl.yBottom && ptl.y < rcl.yTop;
}

bool MouseOnClient(HWND hwndClient, ULONG msg, LONG x, LONG y)
{
    if (QueryWindow(hwndClient).kind != WindowKind::Client) {
        return false;
    }
    const RECTL rcl = WindowRectOnDesktop(hwndClient);
    TheHost().pointer = POINTL{rcl.xLeft + x, rcl.yBottom + y};
    InputMouse(hwndClient, msg, x, y);
    return true;
}

bool MouseAt(ULONG msg, POINTL ptl)
{
    TheHost().pointer = ptl;
    const std::vector<HWND> windows = TopLevelWindows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        const WindowInfo top = QueryWindow(*it);
        if (!top.visible || !Contains(top.rect, ptl)) {
            continue;
        }
        const HWND client = WinWindowFromID(top.hwnd, FID_CLIENT);
        const RECTL rcl = WindowRectOnDesktop(client);
        if (client == NULLHANDLE || !Contains(rcl, ptl)) {
            return false;
        }
        InputMouse(client, msg, ptl.x - rcl.xLeft, ptl.y - rcl.yBottom);
        return true;
    }
    return false;
}

const MenuItem* FindItem(const std::vector<MenuItem>& items, USHORT id)
{
    for (const MenuItem& item : items) {
        if (item.id == id) {
            return &item;
        }
        if (const MenuItem* found = FindItem(item.submenu, id)) {
            return found;
        }
    }
    return nullptr;
}

} // namespace

void Reset()
{
    TheHost().Reset();
}

void SetColorCount(LONG colors)
{
    TheHost().colorCount = colors;
}

void SetMenuBarHeight(LONG pixels)
{
    TheHost().menuBarHeight = pixels;
}

void SetCharBox(SIZEL box)
{
    TheHost().charBox = box;
}

void SetDesktopSize(SIZEL size)
{
    TheHost().desktopSize = size;
}

void SetPointer(POINTL ptlDesktop)
{
    TheHost().pointer = ptlDesktop;
}

void SetIdleHandler(std::function<void()> handler)
{
    TheHost().idleHandler = std::move(handler);
}

bool WaitForWake(std::chrono::milliseconds deadline)
{
    return TheHost().WaitForWake(deadline);
}

bool Press(HWND hwndClient, LONG x, LONG y)
{
    return MouseOnClient(hwndClient, WM_BUTTON1DOWN, x, y);
}

bool Move(HWND hwndClient, LONG x, LONG y)
{
    return MouseOnClient(hwndClient, WM_MOUSEMOVE, x, y);
}

bool Release(HWND hwndClient, LONG x, LONG y)
{
    return MouseOnClient(hwndClient, WM_BUTTON1UP, x, y);
}

bool PressAt(POINTL ptlDesktop)
{
    return MouseAt(WM_BUTTON1DOWN, ptlDesktop);
}

bool MoveAt(POINTL ptlDesktop)
{
    return MouseAt(WM_MOUSEMOVE, ptlDesktop);
}

bool ReleaseAt(POINTL ptlDesktop)
{
    return MouseAt(WM_BUTTON1UP, ptlDesktop);
}

bool ChooseMenuItem(HWND hwndFrame, USHORT id)
{
    const WindowInfo menu = QueryWindow(WinWindowFromID(hwndFrame, FID_MENU));
    const MenuItem* item = FindItem(menu.menu, id);
    if (!item || (item->attribute & MIA_DISABLED) || !item->submenu.empty()) {
        return false;
    }
    InputMenuCommand(hwndFrame, id);
    return true;
}

bool RequestClose(HWND hwndTopLevel)
{
    const std::vector<HWND> windows = TopLevelWindows();
    if (std::find(windows.begin(), windows.end(), hwndTopLevel) == windows.end()) {
        return false;
    }
    InputClose(hwndTopLevel);
    return true;
}

bool PressDialogButton(HWND hwndDialog, ULONG id)
{
    const HWND button = WinWindowFromDlgItem(hwndDialog, id);
    if (QueryWindow(button).kind != WindowKind::Button) {
        return false;
    }
    InputButton(button);
    return true;
}

HWND ActiveModalDialog()
{
    const std::vector<HWND> windows = TopLevelWindows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        if (QueryWindow(*it).modal) {
            return *it;
        }
    }
    return NULLHANDLE;
}

void QueueFileDialogAnswer(const std::string& path)
{
    TheHost().answers.push_back(FileDialogAnswer{FileDialogAnswer::Kind::Choose, path});
}

void QueueFileDialogCancel()
{
    TheHost().answers.push_back(FileDialogAnswer{FileDialogAnswer::Kind::Cancel, {}});
}

void QueueFileDialogFailure()
{
    TheHost().answers.push_back(FileDialogAnswer{FileDialogAnswer::Kind::Fail, {}});
}

std::ostream& operator<<(std::ostream& os, const FileDialogRecord& record)
{
    return os << "{owner " << record.owner << ", fl 0x" << std::hex << record.fl << std::dec
              << ", title \"" << record.title << "\", ok \"" << record.okButton << "\", initial \""
              << record.initialFile << "\"}";
}

std::ostream& operator<<(std::ostream& os, const MessageBoxRecord& record)
{
    return os << "{owner " << record.owner << ", text \"" << record.text << "\", caption \""
              << record.caption << "\", style 0x" << std::hex << record.style << std::dec << "}";
}

std::vector<FileDialogRecord> FileDialogsAsked()
{
    return TheHost().fileDialogs;
}

std::vector<MessageBoxRecord> MessageBoxesShown()
{
    return TheHost().messageBoxes;
}

std::uint32_t Pixel(HWND hwndClient, LONG x, LONG y)
{
    Surface* surface = QueryWindow(hwndClient).surface;
    return surface ? surface->PixelAt(x, y) : 0;
}

std::vector<std::uint32_t> Snapshot(HWND hwndClient)
{
    Surface* surface = QueryWindow(hwndClient).surface;
    if (!surface) {
        return {};
    }
    std::lock_guard lock(surface->Mutex());
    std::vector<std::uint32_t> pixels;
    pixels.reserve(static_cast<std::size_t>(surface->Width()) * surface->Height());
    for (int y = 0; y < surface->Height(); ++y) {
        pixels.insert(pixels.end(), surface->Row(y), surface->Row(y) + surface->Width());
    }
    return pixels;
}

std::string DlgItemText(HWND hwndDialog, ULONG id)
{
    return QueryWindow(WinWindowFromDlgItem(hwndDialog, id)).text;
}

std::optional<USHORT> MenuAttribute(HWND hwndMenu, USHORT id)
{
    const WindowInfo menu = QueryWindow(hwndMenu);
    const MenuItem* item = FindItem(menu.menu, id);
    if (!item) {
        return std::nullopt;
    }
    return item->attribute;
}

RECTL WindowRectOnDesktop(HWND hwnd)
{
    WindowInfo info = QueryWindow(hwnd);
    RECTL rcl = info.rect;
    while (info.hwnd != NULLHANDLE && info.parent != HWND_DESKTOP) {
        info = QueryWindow(info.parent);
        rcl.xLeft += info.rect.xLeft;
        rcl.xRight += info.rect.xLeft;
        rcl.yBottom += info.rect.yBottom;
        rcl.yTop += info.rect.yBottom;
    }
    return rcl;
}

long SurfaceDamageCount()
{
    return TheHost().damageCount;
}

long MenuItemChangeCount()
{
    return TheHost().menuChangeCount;
}

std::vector<HWND> KnownWindows()
{
    return TheHost().known;
}

} // namespace pm::headless

namespace pm {

Host& ActiveHost()
{
    return headless::TheHost();
}

} // namespace pm
