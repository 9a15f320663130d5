// The headless host's test driver: a listener that records what the host is told, answers for
// the person from what the test queued, and injects input through the core's Input functions.
#include "headless_driver.h"

#include "pm/pmwin.h"
#include "surface.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace pm {

// An absent title or OK label prints as "(none)", so a failed comparison tells it apart from one
// that is present but empty. The centred mark appears only when it is set.
std::ostream& operator<<(std::ostream& os, const FileDialogRequest& request)
{
    return os << "{owner " << request.owner << (request.save ? ", save" : ", open")
              << (request.centred ? ", centred" : "") << ", title \""
              << request.title.value_or("(none)") << "\", ok \""
              << request.okButton.value_or("(none)") << "\", initial \"" << request.initialName
              << "\"}";
}

// The switch has no default: a value outside the three enumerators falls past it and prints as its
// number, so a stray value still shows in a test's output.
std::ostream& operator<<(std::ostream& os, MessageBoxIcon icon)
{
    switch (icon) {
    case MessageBoxIcon::None:
        return os << "no icon";
    case MessageBoxIcon::Warning:
        return os << "warning";
    case MessageBoxIcon::Error:
        return os << "error";
    }
    return os << "icon " << static_cast<int>(icon);
}

std::ostream& operator<<(std::ostream& os, MessageBoxButton button)
{
    switch (button) {
    case MessageBoxButton::Ok:
        return os << "OK";
    case MessageBoxButton::Enter:
        return os << "Enter";
    case MessageBoxButton::Yes:
        return os << "Yes";
    case MessageBoxButton::No:
        return os << "No";
    case MessageBoxButton::Cancel:
        return os << "Cancel";
    }
    return os << "button " << static_cast<int>(button);
}

// Builds on the icon and button printers above. The buttons are listed in the order the request
// holds them, which matters because a test may compare them as a vector.
std::ostream& operator<<(std::ostream& os, const MessageBoxRequest& request)
{
    os << "{owner " << request.owner << ", text \"" << request.text << "\", caption \""
       << request.caption << "\", " << request.icon << ", buttons";
    for (const MessageBoxButton button : request.buttons) {
        os << " " << button;
    }
    return os << ", default " << request.defaultButton << ", escape " << request.escapeButton
              << "}";
}

} // namespace pm

namespace pm::headless {

namespace {

// Every test process keeps unsaved work in a state folder of its own, gone when the process ends,
// so that no test finds another's, or the person's.
class OwnStateFolder {
  public:
    // mkdtemp replaces the XXXXXX in the buffer of made itself, so the folder's real name is known
    // only after the call. When it fails, path_ stays empty and the environment is left as it was.
    OwnStateFolder()
    {
        std::string made =
            (std::filesystem::temp_directory_path() / "zandrel-state-XXXXXX").string();
        if (mkdtemp(made.data()) != nullptr) {
            path_ = made;
            // The last argument, 1, makes the new folder replace an XDG_STATE_HOME that the
            // process inherited.
            setenv("XDG_STATE_HOME", path_.c_str(), 1); // NOLINT(concurrency-mt-unsafe): at load
        }
    }
    OwnStateFolder(const OwnStateFolder&) = delete;
    OwnStateFolder& operator=(const OwnStateFolder&) = delete;
    ~OwnStateFolder()
    {
        // The overload taking an error_code reports a failed removal there instead of throwing,
        // which a destructor run at process exit must not do.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

  private:
    std::string path_;
};

// Being an object at namespace scope, it is built during static initialisation and destroyed at
// normal exit; no test has to name it.
const OwnStateFolder ownStateFolder;

// One queued reply to a file dialog. path and type are read only for Choose; Cancel and Fail leave
// them empty and 0.
struct FileDialogAnswer {
    enum class Kind { Choose, Cancel, Fail } kind;
    std::string path;
    std::size_t type = 0;
};

// The single listener the host reports to. Its data is public because the free functions below
// fill the queues and read the records directly. Queued answers are used up front first, one for
// each dialog, while the records of what was asked grow until Reset.
class Driver final : public Listener {
  public:
    // Must cover every field of the class, or one test's answers, counts or handlers would leak
    // into the next. Clearing known only forgets the windows; it destroys none.
    void Reset()
    {
        idleHandler = nullptr;
        answers.clear();
        buttonAnswers.clear();
        fileDialogs.clear();
        messageBoxes.clear();
        known.clear();
        damageCount = 0;
        damageHandler = nullptr;
        menuChangeCount = 0;
        picturesEncoded = true;
    }

    // With no handler nothing could supply the input the program waits for, so the process ends
    // with a message. The handler runs from a local copy because assigning idleHandler during the
    // call would otherwise destroy the function being executed.
    void Idle() override
    {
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

    void WindowCreated(HWND hwnd) override { known.push_back(hwnd); }
    void WindowDestroyed(HWND hwnd) override { std::erase(known, hwnd); }
    void MenuItemChanged(HWND, USHORT) override { ++menuChangeCount; }
    void SurfaceDamaged(HWND hwndClient, const RECTL& rcl) override
    {
        ++damageCount;
        if (damageHandler) {
            damageHandler(hwndClient, rcl);
        }
    }

    // The request is recorded before any answer is chosen, so boxes answered by default show up in
    // MessageBoxesShown too. An empty queue gives the default button. A queued button the box does
    // not offer, such as No for a box with Enter alone, ends the process, since the program could
    // never receive that answer from a person.
    MessageBoxButton AnswerMessageBox(const MessageBoxRequest& request) override
    {
        messageBoxes.push_back(request);
        if (buttonAnswers.empty()) {
            return request.defaultButton;
        }
        const MessageBoxButton answer = buttonAnswers.front();
        buttonAnswers.pop_front();
        if (std::find(request.buttons.begin(), request.buttons.end(), answer) ==
            request.buttons.end()) {
            std::fputs("headless host: the answer queued for a message box is none of its "
                       "buttons\n",
                       stderr);
            std::abort();
        }
        return answer;
    }

    // An empty queue counts as the person cancelling, so a test that forgets to queue a path gets
    // no file rather than an abort.
    FileDialogResult AnswerFileDialog(const FileDialogRequest& request) override
    {
        fileDialogs.push_back(request);
        if (answers.empty()) {
            return FileDialogResult::Cancelled();
        }
        const FileDialogAnswer answer = answers.front();
        answers.pop_front();
        switch (answer.kind) {
        case FileDialogAnswer::Kind::Choose:
            return FileDialogResult::Chosen(answer.path, answer.type);
        case FileDialogAnswer::Kind::Cancel:
            return FileDialogResult::Cancelled();
        case FileDialogAnswer::Kind::Fail:
            return FileDialogResult::NotShown();
        }
        // Reached only if kind holds none of its enumerators; the dialog then counts as not shown.
        return FileDialogResult::NotShown();
    }

    // The driver's pictures are binary PPM files, which a test reads back in a few lines.
    std::vector<std::uint8_t> EncodePicture(const std::vector<std::uint32_t>& pixels, LONG width,
                                            LONG height) override
    {
        // An empty result stands for a picture that could not be encoded;
        // SetPicturesEncoded(false) lets a test provoke it.
        if (!picturesEncoded) {
            return {};
        }
        // For 2 x 1 pixels the header is 11 bytes and the colours 6, so the picture takes 17.
        // DecodePicture builds the same text to check it, so the two must change together.
        const std::string header =
            "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
        std::vector<std::uint8_t> bytes(header.begin(), header.end());
        // Red, green and blue are taken from the low 24 bits and the top byte is dropped:
        // 0x00123456 becomes 0x12, 0x34, 0x56. Pixels are written in the order given, and
        // DecodePicture takes the first row as the top one.
        for (const std::uint32_t pixel : pixels) {
            bytes.push_back(static_cast<std::uint8_t>(pixel >> 16));
            bytes.push_back(static_cast<std::uint8_t>(pixel >> 8));
            bytes.push_back(static_cast<std::uint8_t>(pixel));
        }
        return bytes;
    }

    bool picturesEncoded = true;
    std::function<void()> idleHandler;
    std::deque<FileDialogAnswer> answers;
    std::deque<MessageBoxButton> buttonAnswers;
    std::vector<FileDialogRequest> fileDialogs;
    std::vector<MessageBoxRequest> messageBoxes;
    std::vector<HWND> known;
    std::atomic<long> damageCount{0}; // damage comes from drawing threads too
    std::function<void(HWND, const RECTL&)> damageHandler;
    long menuChangeCount = 0;
};

Driver& TheDriver()
{
    static Driver driver;
    // The comma expression attaches the driver once, on the first call. Later calls do not attach
    // it again, which is why Reset calls SetListener itself.
    static const bool attached = (SetListener(&driver), true);
    (void)attached;
    return driver;
}

// Reads the whole display, lets change alter its part and sets it back, so the other settings keep
// their values. Calling TheDriver first makes sure the listener is attached before the display
// changes.
void UpdateDisplay(const std::function<void(Display&)>& change)
{
    TheDriver();
    Display display = CurrentDisplay();
    change(display);
    SetDisplay(display);
}

// Right and top edges are exclusive: a rectangle from 0 to 10 contains 9 but not 10, so two
// windows side by side never both claim a point.
bool Contains(const RECTL& rcl, POINTL ptl)
{
    return ptl.x >= rcl.xLeft && ptl.x < rcl.xRight && ptl.y >= rcl.yBottom && ptl.y < rcl.yTop;
}

// The driver's mouse and keyboard: button 1 is held from a press to a release, wherever they
// land, and Shift while a test holds it.
bool fButton1Held = false;
bool fShiftHeld = false;

// Updates the button before composing the flags, so a press already carries KC_BUTTON1 and its
// release no longer does. It changes state, so call it once for each event.
USHORT MouseState(ULONG msg)
{
    if (msg == WM_BUTTON1DOWN) {
        fButton1Held = true;
    } else if (msg == WM_BUTTON1UP) {
        fButton1Held = false;
    }
    return static_cast<USHORT>((fButton1Held ? KC_BUTTON1 : 0) | (fShiftHeld ? KC_SHIFT : 0));
}

// Takes client coordinates and does not check them against the client's size, so a test can aim
// outside it. The pointer moves before the message goes in, so the two agree: with the client at
// (100, 50), the point (5, 7) puts the pointer at (105, 57). A handle that is no client changes
// nothing, the held button included.
bool MouseOnClient(HWND hwndClient, ULONG msg, LONG x, LONG y)
{
    if (QueryWindow(hwndClient).kind != WindowKind::Client) {
        return false;
    }
    const RECTL rcl = WindowRectOnDesktop(hwndClient);
    SetPointer(POINTL{rcl.xLeft + x, rcl.yBottom + y});
    InputMouse(hwndClient, msg, x, y, MouseState(msg));
    return true;
}

// Finds the window from a desktop point. The button state and the pointer change even when no
// client is hit, as they would for a real mouse.
bool MouseAt(ULONG msg, POINTL ptl)
{
    const USHORT fsInput = MouseState(msg);
    SetPointer(ptl);
    const std::vector<HWND> windows = TopLevelWindows();
    // Walked from the back, so the last window listed counts as topmost. The first visible one
    // containing the point decides: if the point misses its client, the result is false and
    // windows beneath are not tried.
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
        InputMouse(client, msg, ptl.x - rcl.xLeft, ptl.y - rcl.yBottom, fsInput);
        return true;
    }
    return false;
}

} // namespace

// The button and Shift flags live outside the Driver, so they are cleared here as well as its own
// state.
void Reset()
{
    TheDriver().Reset();
    fButton1Held = false;
    fShiftHeld = false;
    SetListener(&TheDriver()); // again, should a test have detached it
    SetDisplay(Display{});
    SetRestoredSession(std::nullopt);
    ClearSettings();
    WaitForWake(std::chrono::milliseconds(0));
}

void SetColorCount(LONG colors)
{
    UpdateDisplay([colors](Display& display) { display.colorCount = colors; });
}

void SetMenuBarHeight(LONG pixels)
{
    UpdateDisplay([pixels](Display& display) { display.menuBarHeight = pixels; });
}

void SetCharBox(SIZEL box)
{
    UpdateDisplay([box](Display& display) { display.charBox = box; });
}

void SetTitleBarExtra(LONG pixels)
{
    UpdateDisplay([pixels](Display& display) { display.titleBarExtra = pixels; });
}

void SetDesktopSize(SIZEL size)
{
    UpdateDisplay([size](Display& display) { display.desktopSize = size; });
}

void SetPointer(POINTL ptlDesktop)
{
    UpdateDisplay([ptlDesktop](Display& display) { display.pointer = ptlDesktop; });
}

// The handler stays until it is replaced or Reset runs. After a null handler, the next wait for
// input aborts the process.
void SetIdleHandler(std::function<void()> handler)
{
    TheDriver().idleHandler = std::move(handler);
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

// Unlike Press, which names its client, this takes desktop coordinates and lets MouseAt pick the
// window under the point.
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

void SetPicturesEncoded(bool encoded)
{
    TheDriver().picturesEncoded = encoded;
}

// The inverse of EncodePicture for a known size: a wrong length or header gives an empty vector.
// The length is compared first, so the header comparison cannot read past the end of ab.
std::vector<std::uint32_t> DecodePicture(const std::vector<std::uint8_t>& ab, LONG width,
                                         LONG height)
{
    const std::string header =
        "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    const auto cPixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (ab.size() != header.size() + 3 * cPixels ||
        !std::equal(header.begin(), header.end(), ab.begin())) {
        return {};
    }
    std::vector<std::uint32_t> pixels(cPixels);
    std::size_t ib = header.size();
    // The picture's first row is the top one, while the result starts with the bottom row. For 2 x
    // 2 pixels the first three bytes go to x 0, y 1, which is index 2.
    for (LONG y = height - 1; y >= 0; --y) {
        for (LONG x = 0; x < width; ++x, ib += 3) {
            pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                   static_cast<std::size_t>(x)] = static_cast<std::uint32_t>(ab[ib]) << 16 |
                                                  static_cast<std::uint32_t>(ab[ib + 1]) << 8 |
                                                  ab[ib + 2];
        }
    }
    return pixels;
}

// Affects mouse messages only; PressKey takes its own shift argument.
void HoldShift(bool held)
{
    fShiftHeld = held;
}

bool ChooseMenuItem(HWND hwndFrame, USHORT id)
{
    return InputMenuCommand(hwndFrame, id);
}

// True means that the request was delivered to a top-level window, not that the window closed: the
// program may still ask or refuse.
bool RequestClose(HWND hwndTopLevel)
{
    const std::vector<HWND> windows = TopLevelWindows();
    if (std::find(windows.begin(), windows.end(), hwndTopLevel) == windows.end()) {
        return false;
    }
    InputClose(hwndTopLevel);
    return true;
}

bool SaveSession()
{
    return InputSaveApplication();
}

void EndSession()
{
    InputSessionEnded();
}

// Accepts a top-level window or a client; any other handle is refused without sending the key.
bool PressKey(HWND hwnd, Key key, bool shift)
{
    const std::vector<HWND> windows = TopLevelWindows();
    if (std::find(windows.begin(), windows.end(), hwnd) == windows.end() &&
        QueryWindow(hwnd).kind != WindowKind::Client) {
        return false;
    }
    InputKey(hwnd, key, shift);
    return true;
}

std::vector<POINTL> FocusOutline(HWND hwndClient)
{
    return QueryWindow(hwndClient).focusOutline;
}

AccessibleTable Accessible(HWND hwndClient)
{
    return QueryWindow(hwndClient).accessible;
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

// Searches from the back, as MouseAt does, so of several nested modal dialogs the one listed last
// is returned.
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

// Choices, cancels and failures share one queue, so the dialogs get them in the order in which the
// three functions were called.
void QueueFileDialogAnswer(const std::string& path, std::size_t type)
{
    TheDriver().answers.push_back(FileDialogAnswer{FileDialogAnswer::Kind::Choose, path, type});
}

void QueueFileDialogCancel()
{
    TheDriver().answers.push_back(FileDialogAnswer{FileDialogAnswer::Kind::Cancel, {}});
}

void QueueFileDialogFailure()
{
    TheDriver().answers.push_back(FileDialogAnswer{FileDialogAnswer::Kind::Fail, {}});
}

// The button is not checked here; a mismatch shows only when the box that takes it is answered.
void QueueMessageBoxAnswer(MessageBoxButton button)
{
    TheDriver().buttonAnswers.push_back(button);
}

std::vector<FileDialogRequest> FileDialogsAsked()
{
    return TheDriver().fileDialogs;
}

std::vector<MessageBoxRequest> MessageBoxesShown()
{
    return TheDriver().messageBoxes;
}

// Gives 0 without a surface, which cannot be told from a pixel whose value is 0.
std::uint32_t Pixel(HWND hwndClient, LONG x, LONG y)
{
    const std::shared_ptr<Surface> surface = QueryWindow(hwndClient).surface;
    return surface ? surface->PixelAt(x, y) : 0;
}

std::vector<std::uint32_t> Snapshot(HWND hwndClient)
{
    const std::shared_ptr<Surface> surface = QueryWindow(hwndClient).surface;
    if (!surface) {
        return {};
    }
    pm::HandleTable& table = pm::Handles();
    // The guard is held from before FinishPending until the last row is copied, so pending work is
    // dealt with first and the rows are read under one lock. Pixel (x, y) ends up at index y *
    // width + x.
    const pm::HandleTable::Guard guard = table.Lock();
    table.FinishPending(guard);
    std::vector<std::uint32_t> pixels;
    pixels.reserve(static_cast<std::size_t>(surface->Width()) *
                   static_cast<std::size_t>(surface->Height()));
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
    // Kept in a local so that the item found in its menu stays valid until the attribute is copied
    // out. nullopt means no such item, which differs from an item whose attribute is 0.
    const WindowInfo menu = QueryWindow(hwndMenu);
    const MenuItem* item = FindMenuItem(menu.menu, id);
    if (!item) {
        return std::nullopt;
    }
    return item->attribute;
}

std::optional<std::string> MenuText(HWND hwndMenu, USHORT id)
{
    const WindowInfo menu = QueryWindow(hwndMenu);
    const MenuItem* item = FindMenuItem(menu.menu, id);
    if (!item) {
        return std::nullopt;
    }
    return item->text;
}

// A child's rectangle is relative to its parent, so each step up adds the parent's left and bottom
// edges and the size stays the same. A client at {4, 5, 104, 85} in a frame whose corner is (100,
// 50) gives {104, 55, 204, 135}. A top-level window's rectangle is returned as it is.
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

// The handler runs inside the damage report, on whichever thread made it, so it may be called from
// a drawing thread.
void SetDamageHandler(std::function<void(HWND hwndClient, const RECTL& rcl)> handler)
{
    TheDriver().damageHandler = std::move(handler);
}

long SurfaceDamageCount()
{
    return TheDriver().damageCount;
}

long MenuItemChangeCount()
{
    return TheDriver().menuChangeCount;
}

// Lists windows in order of creation, without those destroyed since and without those made before
// the last Reset.
std::vector<HWND> KnownWindows()
{
    return TheDriver().known;
}

} // namespace pm::headless
