// The read-back test's own connection to the X server: the person's keys and mouse through the
// XTest extension, the pixels the server shows, windows of its own laid over the program's, and
// what the window manager is asked to do.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <xcb/xcb.h>

// Reports a failure with the run's history and ends the process; the test defines it.
[[noreturn]] void Fail(const std::string& message);

class XSession {
  public:
    XSession(); // ends the process with a message when the display cannot be opened
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    QSize ScreenSize() const { return {screen_->width_in_pixels, screen_->height_in_pixels}; }

    // A key by its X name ("Escape", "Return", "a", "period"), with Alt or Shift held when asked;
    // returns once the server has taken it.
    void Key(const std::string& name, bool alt = false);
    // Types text of letters, digits and punctuation that the keyboard has keys for.
    void Type(const std::string& text);
    // The pointer to a place on the screen, and button 1 pressed or released there.
    void MoveTo(QPoint root);
    void Button1(bool press);

    // Where a window's point lies on the screen, or nothing when the window is gone.
    std::optional<QPoint> ToRoot(xcb_window_t window, QPoint point);
    // Whether the window is mapped and all its ancestors are.
    bool Viewable(xcb_window_t window);
    // The screen's pixels in a rectangle of the root window (0x00RRGGBB); a null image when the
    // rectangle is not wholly on the screen.
    QImage Read(const QRect& root);
    // The parts of a rectangle of the screen that windows stacked above the given one cover.
    std::vector<QRect> CoveredAbove(xcb_window_t window, const QRect& root);

    // Gives the keyboard focus to a window, as a desktop without a window manager lets a person
    // do by pointing at it.
    void Focus(xcb_window_t window);
    xcb_window_t FocusedWindow();
    // The innermost window under the pointer.
    xcb_window_t UnderPointer();
    // Whether the window is the ancestor or lies inside it.
    bool Inside(xcb_window_t window, xcb_window_t ancestor);
    // Asks a top-level window to close, as a window manager's close button does.
    void Close(xcb_window_t window);

    // A window of one colour over the others, placed by the test itself (no window manager frames
    // or moves it); Hide destroys it.
    xcb_window_t Cover(const QRect& root, std::uint32_t colour);
    void Hide(xcb_window_t window);

  private:
    xcb_keycode_t Keycode(std::uint32_t keysym, bool& shift);
    void Fake(std::uint8_t type, std::uint8_t detail, QPoint root = {});
    void Sync();
    xcb_atom_t Atom(const char* name);

    xcb_connection_t* connection_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    xcb_keycode_t minKeycode_ = 0;
    int symsPerCode_ = 0;
    std::vector<xcb_keysym_t> keymap_;
};

// Runs a command (xdotool, wmctrl) and returns whether it ended with code 0.
bool RunCommand(const std::vector<std::string>& argv);
