// Presentation of a client's damage straight from the thread that drew it to its X window. A
// thread other than the GUI thread that draws many small frames (the origin's pulse) would
// otherwise wake the GUI thread for every one of them only to pass the pixels on; written here,
// each frame costs that thread one request to the X server and nothing more. The damage of a
// frame is gathered and sent when the thread blocks or ends (Flush), or once it is a frame old.
//
// The GUI thread allows it per client once the client is shown whole, unscaled and in a window
// whose pixel format is the surface's, and takes it back before anything of that changes. The
// window's backing store does not see these pixels: the damage still goes to the DamageQueue,
// marked as shown, which brings it into the backing store a little later.
#pragma once

#include "host.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include <xcb/xcb.h>

class QWidget;

namespace pm {

class Surface;

class DirectPresenter {
  public:
    // Lets damage of the client be presented from here on when the client widget shows its
    // surface whole and unscaled in an X window of the surface's pixel format; does nothing
    // otherwise, and nothing more when it is allowed already. GUI thread.
    void Allow(HWND hwndClient, QWidget* client, Surface* surface);
    // Takes back what Allow gave; returns once no presentation to that client is under way, so
    // that its window may then go, with the damage taken and not sent. GUI thread.
    std::optional<RECTL> Revoke(HWND hwndClient);
    // Takes back everything and lets go of the X resources. GUI thread, before the application
    // object goes.
    void Stop();
    // Takes the rectangle (exclusive upper bounds) of the client's surface for its window when
    // that is allowed; true when it did. The caller holds the handle table's lock, under which
    // the surface was drawn. Any thread.
    bool Present(HWND hwndClient, const RECTL& rcl);
    // Sends what Present took. Any thread; not under the handle table's lock.
    void Flush();

  private:
    struct Target {
        Surface* surface;
        xcb_window_t window;
        int x; // the client's upper left corner in the window
        int y;
        int width;
        int height;
        RECTL pending{}; // taken and not yet sent; empty when none
        std::chrono::steady_clock::time_point pendingSince;
    };

    bool PixelFormatFits(xcb_window_t window);
    // Sends the target's pending rectangle; the caller holds mutex_ and the handle table's lock.
    void Send(Target& target);
    void SendAll();

    std::mutex mutex_; // guards what follows; held while a presentation is sent
    xcb_connection_t* connection_ = nullptr;
    xcb_gcontext_t gc_ = 0;
    std::size_t maxRequestBytes_ = 0;
    std::unordered_map<HWND, Target> targets_;
    std::unordered_map<xcb_window_t, bool> formatFits_; // GUI thread only
    std::vector<std::uint32_t> rows_;                   // the presented pixels, top row first
};

} // namespace pm
