// Presentation of a client's damage straight from the thread that drew it to its X window. A
// thread other than the GUI thread that draws many small frames (the origin's pulse) would
// otherwise wake the GUI thread for every one of them only to pass the pixels on; written here,
// each frame costs that thread one request to the X server and nothing more.
//
// Why it stays right whatever happens around the client: on X the client is a native window of
// its own, and the pixels go into that window at its own origin, so the X server clips them to
// what of it is shown: moves, windows and dialogs over it, a hidden or unmapped window need
// nothing here. What the presenter relies on beyond that (the window, its size in surface
// pixels, its integer scale) is taken when the GUI thread allows the client, and the client's
// widget takes the allowance back at any event that may change one of them. Each presentation
// also checks that the surface still has the size it was allowed at.
//
// Present only notes the damage, under the handle table's lock that the drawing call holds;
// Flush, when the drawing thread blocks or ends, copies the pixels out under that lock and sends
// them to the X server after letting go of it. The window's backing store does not see these
// pixels: the damage still goes to the DamageQueue, marked as shown, which brings it into the
// backing store a little later.
//
// Everything that sends a client's pixels to the X server, here and from the GUI thread into
// the backing store, does so under the presenter's output lock, and copies them from the
// surface under that lock too: requests on the one connection reach the server in the order of
// the copies, so the last pixels sent are always the newest. The locks' order is in handles.h.
#pragma once

#include "handles.h"
#include "host.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <xcb/xcb.h>

class QWidget;

namespace pm {

class Surface;

class DirectPresenter {
  public:
    // Gets the damage that was taken and will not be sent (on Revoke), to present it another way.
    using Unsent = std::function<void(HWND hwndClient, const RECTL& rcl)>;

    // Held while pixels are copied out of a surface and sent to the X server.
    using OutputGuard = std::unique_lock<std::mutex>;

    explicit DirectPresenter(Unsent unsent);

    // Taken before the handle table's lock, never under it.
    OutputGuard LockOutput() { return OutputGuard(output_); }

    // Lets damage of the client be presented from here on when the client widget shows the
    // surface whole at an integer scale in an X window of its own of the surface's pixel format;
    // does nothing otherwise, and nothing more when it is allowed already. GUI thread.
    void Allow(HWND hwndClient, const QWidget& client, std::shared_ptr<Surface> surface);
    // Takes back what Allow gave; returns once no presentation to that client is under way, so
    // that its window may then change or go. Damage taken and not sent goes to Unsent. GUI
    // thread.
    void Revoke(HWND hwndClient);
    // Takes back everything and lets go of the X resources. GUI thread, before the application
    // object goes.
    void Stop();
    // Takes the rectangle (exclusive upper bounds) of the client's surface, just drawn under the
    // lock the caller holds, to be sent by the next Flush; true when it will be. Any thread.
    bool Present(const HandleTable::Guard& guard, HWND hwndClient, const RECTL& rcl);
    // Sends what Present took. Any thread; not under the handle table's lock.
    void Flush();

  private:
    struct Target {
        std::shared_ptr<Surface> surface;
        xcb_window_t window;
        int width; // in surface pixels
        int height;
        int scale;       // device pixels of the window per surface pixel, each way
        RECTL pending{}; // taken and not yet sent (client coordinates); empty when none
    };
    // Pixels copied out of a surface, on their way to a window.
    struct Outgoing {
        xcb_window_t window;
        int scale;
        int x; // the upper left corner in the window, in its device pixels
        int y;
        int width; // in surface pixels
        int height;
        std::vector<std::uint32_t> copied; // top row first
        std::vector<std::uint32_t> scaled; // the same scaled, when scale is not 1
    };

    bool PixelFormatFits(xcb_window_t window);
    // Sends the pixels, scaled, in bands that fit a request.
    void Send(const OutputGuard& output, Outgoing& outgoing);

    Unsent unsent_;
    std::mutex output_; // the X resources, and the order of what is sent
    xcb_connection_t* connection_ = nullptr;
    xcb_gcontext_t gc_ = 0;
    std::size_t maxRequestBytes_ = 0;
    std::vector<Outgoing> outgoing_; // kept, so that a flush allocates nothing once grown
    std::unordered_map<xcb_window_t, bool> formatFits_; // GUI thread only
    // Guards the targets; the innermost lock, taken under the handle table's by Present.
    std::mutex targetsMutex_;
    std::unordered_map<HWND, Target> targets_;
};

} // namespace pm
