// The headless host: a display that shows nothing and has no threads of its own. On its own it
// answers as nobody would: a file dialog is cancelled, a message box returns its default button,
// and a wait for input lasts until a Wake. A test driver attaches a listener to see what the
// host is told and to answer for the person. Every call is for the GUI thread.
#pragma once

#include "host.h"

#include <chrono>

namespace pm::headless {

// Facts the host reports of its display.
struct Display {
    LONG colorCount = 16777216;
    LONG menuBarHeight = 20;
    SIZEL charBox{6, 12};   // average character width and height of the dialog font
    LONG titleBarExtra = 0; // what a title bar takes besides its text: a title needs its
                            // characters' average widths and this
    SIZEL desktopSize{1280, 1024};
    POINTL pointer{0, 0}; // desktop coordinates
};

// The session key the program is restarted with (RestoredSession); nothing until then, a start
// of the person's own.
void SetRestoredSession(std::optional<std::string> key);

// Forgets the user's settings: the host keeps them in memory for as long as it runs.
void ClearSettings();

// Replaces the facts; the defaults above until then.
void SetDisplay(const Display& display);
const Display& CurrentDisplay();

// What a test driver sees of the host and answers for the person: the host's own calls, passed
// on as they come.
class Listener {
  public:
    virtual ~Listener() = default;

    // The program waits for input and no Wake is pending: inject input (or a close) and return,
    // or return at once to be asked again.
    virtual void Idle() = 0;
    virtual void WindowCreated(HWND hwnd) = 0;
    virtual void WindowDestroyed(HWND hwnd) = 0;
    virtual void MenuItemChanged(HWND hwndMenu, USHORT id) = 0;
    // Any thread.
    virtual void SurfaceDamaged(HWND hwndClient, const RECTL& rcl) = 0;
    virtual MessageBoxButton AnswerMessageBox(const MessageBoxRequest& request) = 0;
    virtual FileDialogResult AnswerFileDialog(const FileDialogRequest& request) = 0;
    // The picture file's bytes for Host::EncodePicture, in a format of the driver's choosing.
    virtual std::vector<std::uint8_t> EncodePicture(const std::vector<std::uint32_t>& pixels,
                                                    LONG width, LONG height) = 0;
};

// Attaches the listener (null: none, the host answers on its own), while no window exists.
void SetListener(Listener* listener);

// Blocks until a Wake (a post from any thread) is pending and takes it; false when none came
// within the deadline.
bool WaitForWake(std::chrono::milliseconds deadline);

} // namespace pm::headless
