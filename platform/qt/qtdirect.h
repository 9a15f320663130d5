// Presentation of client surfaces straight into their X windows, from the GUI thread and from
// the thread that drew: everything a client that paints on screen shows comes from here. Where
// each way is chosen, and why: the client widget's constructor (on screen or painted by Qt),
// QtHost::SurfaceDamaged (from the thread that drew), kSharedFrom (inline or shared).
//
// Why it stays right whatever happens around the client: the pixels go into the client's own
// window at its own origin, so the X server clips them to what of it is shown: moves, windows
// and dialogs over it, a hidden or unmapped window need nothing here. What a drawing thread's
// presentation relies on beyond that (the window, its size in surface pixels, its integer scale)
// is taken when the GUI thread allows the client, and the client's widget takes the allowance
// back at any event that may change one of them. Each presentation also checks that the surface
// still has the size it was allowed at.
//
// Present only notes the damage, under the handle table's lock that the drawing call holds;
// Flush, when the drawing thread blocks or ends, copies the pixels out under that lock and sends
// them to the X server after letting go of it. PresentNow does both at once for the GUI thread.
// Either makes the image shared with the server large enough for what it sends, before it takes
// the handle table's lock.
//
// Everything that sends a client's pixels to the X server does so under the presenter's output
// lock, and copies them from the surface under that lock too: requests on the one connection
// reach the server in the order of the copies, so the last pixels sent are always the newest.
// The locks' order is in handles.h.
#pragma once

#include "handles.h"
#include "host.h"

#include <QRect>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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
    // Gets the damage that was taken and will not be sent (on Revoke), to present it another way.
    using Unsent = std::function<void(HWND hwndClient, const RECTL& rcl)>;

    // Held while pixels are copied out of a surface and sent to the X server.
    using OutputGuard = std::unique_lock<std::mutex>;

    // Rectangles of at least this many bytes in the window go through the shared image, smaller
    // ones inline. Measured under Xvfb until the server has taken them (bench_ways): one at a
    // time (six runs), inline takes as long as shared up to 8 kB, up to 1.3 times as long from
    // 16 to 28 kB, and more from there on (1.1 to 1.9 times at 32 kB, 1.1 to 5.7 at 256 kB);
    // eight in a row (four runs), where each shared one first waits for the server to have read
    // the one before, inline takes a quarter of the time at 4 kB, 0.3 to 0.5 of it at 32 kB and
    // 0.7 to 2 times it at 256 kB. Below this size inline takes at most 1.3 times as long one at
    // a time, and under half as long in a row.
    static constexpr std::size_t kSharedFrom = std::size_t{32} * 1024;

    // sharedFrom replaces kSharedFrom (the benchmark of the two ways sets it).
    explicit DirectPresenter(Unsent unsent, std::size_t sharedFrom = kSharedFrom);

    // Taken before the handle table's lock, never under it.
    OutputGuard LockOutput() { return OutputGuard(output_); }

    // True when a client on this display can paint on screen through the presenter: an X
    // server that takes the surface's pixels as they are, into windows of its default visual.
    // GUI thread.
    bool CanPaintOnScreen();
    // Copies a rectangle of the surface (the client widget's own coordinates divided by its
    // zoom) and sends it to the widget's X window now, each pixel a block of the zoom times the
    // screen's scale. Where the surface is smaller than the widget only the part they share is
    // sent. False, with nothing sent, when the widget does not paint on screen in a window of
    // its own at an integer scale. GUI thread.
    bool PresentNow(const QWidget& client, const Surface& surface, const QRect& rect, int zoom = 1);

    // Lets damage of the client be presented from the drawing thread from here on when the
    // client widget paints on screen, shown, at the surface's size times its zoom; does nothing
    // otherwise, and
    // nothing more when it is allowed already. GUI thread.
    void Allow(HWND hwndClient, const QWidget& client, std::shared_ptr<Surface> surface,
               int zoom = 1);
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
        int scale;       // device pixels of the window per surface pixel, each way: the
                         // screen's scale times the client's zoom
        RECTL pending{}; // taken and not yet sent (client coordinates); empty when none
    };
    // Where a window's pixels are sent from.
    struct Destination {
        xcb_window_t window;
        int scale;
    };
    // Pixels copied out of a surface, on their way to a window.
    struct Outgoing {
        Destination to;
        int x; // the upper left corner in the window, in its device pixels
        int y;
        int width; // in surface pixels
        int height;
        bool shared;                       // in the shared image, scaled, when it is set
        std::vector<std::uint32_t> copied; // top row first
        std::vector<std::uint32_t> scaled; // the same scaled, when scale is not 1
    };
    // An image in memory shared with the server, for frames too large to send inline. The
    // server reads it while it handles the request; a request that answers, sent after it,
    // tells when it has.
    struct SharedImage {
        std::uint32_t* pixels = nullptr;
        std::size_t bytes = 0;
        std::uint32_t segment = 0;
        std::optional<xcb_get_input_focus_cookie_t> read; // answered once the server has read it
    };

    bool Connect(const OutputGuard& output);
    bool PixelFormatFits(const OutputGuard& output, xcb_window_t window);
    // The window and scale a client widget paints on screen at; none when it cannot.
    std::optional<Destination> DestinationOf(const OutputGuard& output, const QWidget& client,
                                             int zoom);
    // Waits until the server has read the shared image.
    void AwaitShared(const OutputGuard& output);
    // True when a rectangle of this many bytes in the window may go through the shared image,
    // which then holds at least that many and has been read by the server.
    bool UseShared(const OutputGuard& output, std::size_t bytes);
    // Copies a rectangle of the surface (Qt's rows) for the window into outgoing_[index]; the
    // caller holds the handle table's lock. The shared image is used when mayShare is set (the
    // caller's UseShared said so) and the rectangle is large enough for it.
    Outgoing& Copy(const OutputGuard& output, const Surface& surface, const QRect& rect,
                   Destination to, bool mayShare, std::size_t index);
    // Sends the pixels, scaled, inline in bands that fit a request or through the shared image.
    void Send(const OutputGuard& output, Outgoing& outgoing);
    void ReleaseShared(const OutputGuard& output);

    Unsent unsent_;
    std::size_t sharedFrom_;
    std::mutex output_; // the X resources, and the order of what is sent
    xcb_connection_t* connection_ = nullptr;
    bool connected_ = false; // connection_ was looked for; it is null when it did not fit
    bool shmWorks_ = false;  // the server takes images from shared memory
    xcb_window_t root_ = 0;  // of the screen the presenter sends to
    xcb_gcontext_t gc_ = 0;
    std::size_t maxRequestBytes_ = 0;
    SharedImage shared_;
    std::vector<Outgoing> outgoing_; // kept, so that a flush allocates nothing once grown
    std::unordered_map<xcb_window_t, bool> formatFits_;
    // Guards the targets; the innermost lock, taken under the handle table's by Present.
    std::mutex targetsMutex_;
    std::unordered_map<HWND, Target> targets_;
};

} // namespace pm
