// Client pixels sent straight to their X windows, inline or through shared memory.
#include "qtdirect.h"

#include "handles.h"
#include "qtconvert.h"
#include "surface.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <utility>

#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/shm.h>

namespace pm {

namespace {

// The X pixel format that holds the surface's 0x00RRGGBB pixels as they are: 24 bits of depth in
// 32-bit little-endian words, red in the high byte.
constexpr std::uint8_t kDepth = 24;
constexpr std::uint32_t kRedMask = 0xFF0000;
constexpr std::uint32_t kGreenMask = 0x00FF00;
constexpr std::uint32_t kBlueMask = 0x0000FF;
// Upper bounds are exclusive, so equal edges mean empty. A RECTL{} is therefore empty, which is
// how a target without pending damage is marked.
bool IsEmpty(const RECTL& rcl)
{
    return rcl.xLeft >= rcl.xRight || rcl.yBottom >= rcl.yTop;
}

// The bytes of a rectangle of surface pixels in the window, each pixel scale x scale.
std::size_t DeviceBytes(int width, int height, int scale)
{
    // The factors are widened before they are multiplied, so the product is not formed in int. A
    // 100 x 50 rectangle at scale 2 takes 100 * 50 * 2 * 2 * 4 = 80000 bytes.
    const auto side = static_cast<std::size_t>(scale);
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * side * side *
           sizeof(std::uint32_t);
}

xcb_connection_t* XConnection()
{
    // Null when Qt runs on another platform than X11; Connect then fails and direct presentation
    // stays off.
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

// True when the server takes images of kDepth as 32-bit words in this machine's byte order.
bool ServerImagesFit(xcb_connection_t* connection)
{
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const bool littleEndian = std::endian::native == std::endian::little;
    // Pixels are sent as they lie in memory, so the server's order must equal this machine's,
    // whichever of the two it is.
    if ((setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) != littleEndian) {
        return false;
    }
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0; xcb_format_next(&it)) {
        if (it.data->depth == kDepth) {
            // A depth of 24 may also be packed in 24 bits a pixel, which would not match the
            // surface's 32-bit words.
            return it.data->bits_per_pixel == 32;
        }
    }
    return false;
}

// True when the visual is true colour with the surface's channel masks.
bool VisualFits(xcb_connection_t* connection, xcb_visualid_t visual)
{
    // A visual is found only by walking screens, their depths and the visuals of each depth. An id
    // that none of them lists counts as not fitting.
    for (auto screen = xcb_setup_roots_iterator(xcb_get_setup(connection)); screen.rem > 0;
         xcb_screen_next(&screen)) {
        for (auto depth = xcb_screen_allowed_depths_iterator(screen.data); depth.rem > 0;
             xcb_depth_next(&depth)) {
            for (auto type = xcb_depth_visuals_iterator(depth.data); type.rem > 0;
                 xcb_visualtype_next(&type)) {
                if (type.data->visual_id == visual) {
                    return type.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR &&
                           type.data->red_mask == kRedMask && type.data->green_mask == kGreenMask &&
                           type.data->blue_mask == kBlueMask;
                }
            }
        }
    }
    return false;
}

// The first screen: Qt makes its windows there, as X servers of today have one screen a display.
const xcb_screen_t* FirstScreen(xcb_connection_t* connection)
{
    const auto screen = xcb_setup_roots_iterator(xcb_get_setup(connection));
    return screen.rem > 0 ? screen.data : nullptr;
}

// Shared memory works only with a server on this machine, reached through a local socket that
// can pass it the memory's file, and one that takes it so (version 1.2 of the extension).
bool SharedMemoryWorks(xcb_connection_t* connection)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(xcb_get_file_descriptor(connection), reinterpret_cast<sockaddr*>(&address),
                    &length) != 0 ||
        address.ss_family != AF_UNIX) {
        return false;
    }
    // This reply belongs to xcb's cache and must not be freed, unlike the version reply below.
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_shm_id);
    if (extension == nullptr || extension->present == 0) {
        return false;
    }
    xcb_shm_query_version_reply_t* version =
        xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr);
    // Version 1.2 and 2.0 pass, 1.1 does not; a failed query leaves version null and counts as not
    // fitting.
    const bool fits =
        version != nullptr && (version->major_version > 1 ||
                               (version->major_version == 1 && version->minor_version >= 2));
    std::free(version);
    return fits;
}

} // namespace

// unsent receives the damage that Revoke finds still waiting. sharedFrom is the least size in
// bytes, measured at window scale, for which the shared image is used.
DirectPresenter::DirectPresenter(Unsent unsent, std::size_t sharedFrom)
    : unsent_(std::move(unsent)), sharedFrom_(sharedFrom)
{
}

// Judges the connection and the first screen only; a single window is still checked by
// DestinationOf before anything is sent to it.
bool DirectPresenter::CanPaintOnScreen()
{
    const OutputGuard output = LockOutput();
    return Connect(output);
}

// Copies and sends in one go, without the pending damage of targets_. False means that the window
// can't be written to directly and nothing was sent; true also covers a rectangle that lies
// outside the surface.
bool DirectPresenter::PresentNow(const QWidget& client, const Surface& surface, const QRect& rect,
                                 int zoom)
{
    const OutputGuard output = LockOutput();
    const std::optional<Destination> to = DestinationOf(output, client, zoom);
    if (!to.has_value()) {
        return false;
    }
    // Comes before the handle table's lock is taken, because it may wait for the server, and other
    // threads would then wait for that lock as well.
    const bool mayShare = UseShared(output, DeviceBytes(rect.width(), rect.height(), to->scale));
    {
        const HandleTable::Guard guard = Handles().Lock();
        const QRect common = rect & QRect(0, 0, surface.Width(), surface.Height());
        if (common.isEmpty()) {
            return true;
        }
        Copy(output, surface, common, *to, mayShare, 0);
    }
    // Buffer 0 is shared with Flush; the output lock, held from the copy to here, keeps the two
    // apart.
    Send(output, outgoing_[0]);
    xcb_flush(connection_);
    return true;
}

// Enters a client in targets_, from which point Present takes its damage. Each condition that
// fails leaves the client out without a word, so a later call can try again. Locks are taken in
// the order output, handle table, targets, here as in the other methods.
void DirectPresenter::Allow(HWND hwndClient, const QWidget& client,
                            std::shared_ptr<Surface> surface, int zoom)
{
    {
        // A client already entered returns before the output lock is asked for, so a repeated call
        // doesn't wait for a Flush under way.
        const std::lock_guard targets(targetsMutex_);
        if (targets_.contains(hwndClient)) {
            return;
        }
    }
    const QWindow* handle = client.windowHandle();
    if (handle == nullptr || !handle->isExposed() || !client.isVisible() || surface == nullptr) {
        return;
    }
    const OutputGuard output = LockOutput();
    const std::optional<Destination> to = DestinationOf(output, client, zoom);
    if (!to.has_value()) {
        return;
    }
    const int width = client.width() / zoom;
    const int height = client.height() / zoom;
    {
        const HandleTable::Guard guard = Handles().Lock();
        // The surface must cover the client exactly. A client 641 wide at zoom 2 gives width 320,
        // and since a surface of 320 covers only 640, it is refused. A resize after this check is
        // caught by Present and Flush, which compare the sizes again.
        if (surface->Width() * zoom != client.width() ||
            surface->Height() * zoom != client.height()) {
            return;
        }
    }
    const std::lock_guard targets(targetsMutex_);
    targets_[hwndClient] =
        Target{std::move(surface), to->window, width, height, to->scale, RECTL{}};
}

// Flush holds the output lock for its whole run, so once this returns no Flush is still sending to
// the client's window, and none will until Allow enters it again.
void DirectPresenter::Revoke(HWND hwndClient)
{
    RECTL pending{};
    {
        const OutputGuard output = LockOutput();
        const std::lock_guard targets(targetsMutex_);
        const auto found = targets_.find(hwndClient);
        if (found == targets_.end()) {
            return;
        }
        pending = found->second.pending;
        targets_.erase(found);
    }
    // Both locks are released by now, so unsent_ runs without them. Damage that Present had
    // accepted is passed on here and not lost.
    if (!IsEmpty(pending)) {
        unsent_(hwndClient, pending);
    }
}

// Pending damage is dropped here, not passed to unsent_ as Revoke does.
void DirectPresenter::Stop()
{
    const OutputGuard output = LockOutput();
    {
        const std::lock_guard targets(targetsMutex_);
        targets_.clear();
    }
    if (connection_ != nullptr) {
        // Must run while connection_ is still set, as it waits for the server and detaches through
        // it.
        ReleaseShared(output);
        xcb_free_gc(connection_, gc_);
        xcb_flush(connection_);
    }
    connection_ = nullptr;
    // Lets the next Connect examine the display afresh. The connection itself is Qt's and is not
    // closed here.
    connected_ = false;
    shmWorks_ = false;
    gc_ = 0;
    formatFits_.clear();
    outgoing_ = {};
}

// Only notes the damage; Flush copies and sends it. False leaves the rectangle to the caller. The
// caller holds the handle table's lock, so this must not ask for the output lock: Flush takes the
// two in the opposite order, and each could wait for the other.
bool DirectPresenter::Present(const HandleTable::Guard& /*guard*/, HWND hwndClient,
                              const RECTL& rcl)
{
    const std::lock_guard targets(targetsMutex_);
    const auto found = targets_.find(hwndClient);
    if (found == targets_.end()) {
        return false;
    }
    Target& target = found->second;
    // The surface has been resized since Allow, so the stored window scale and bounds no longer
    // describe it.
    if (target.surface->Width() != target.width || target.surface->Height() != target.height) {
        return false;
    }
    const RECTL clipped{std::max(0, rcl.xLeft), std::max(0, rcl.yBottom),
                        std::min(target.width, rcl.xRight), std::min(target.height, rcl.yTop)};
    if (IsEmpty(clipped)) {
        return true;
    }
    // One rectangle is kept for each client, so the gap between two is sent as well: 0 to 10
    // joined with 50 to 60 gives 0 to 60.
    target.pending = IsEmpty(target.pending)
                         ? clipped
                         : RECTL{std::min(target.pending.xLeft, clipped.xLeft),
                                 std::min(target.pending.yBottom, clipped.yBottom),
                                 std::max(target.pending.xRight, clipped.xRight),
                                 std::max(target.pending.yTop, clipped.yTop)};
    return true;
}

// Works in three steps: prepare the shared image, copy the pixels under the handle table's lock,
// and send them after that lock is released, so that drawing threads wait for the copying but not
// for the server.
void DirectPresenter::Flush()
{
    const OutputGuard output = LockOutput();
    // The largest rectangle taken so far: the shared image is made large enough for it here,
    // outside the handle table's lock, as for the GUI thread's presentation. Damage taken
    // meanwhile that makes a rectangle larger than that goes inline.
    std::size_t largest = 0;
    {
        const std::lock_guard targets(targetsMutex_);
        for (const auto& [hwnd, target] : targets_) {
            if (!IsEmpty(target.pending)) {
                largest =
                    std::max(largest, DeviceBytes(target.pending.xRight - target.pending.xLeft,
                                                  target.pending.yTop - target.pending.yBottom,
                                                  target.scale));
            }
        }
    }
    if (largest == 0) {
        return;
    }
    bool mayShare = UseShared(output, largest);
    std::size_t count = 0;
    {
        const HandleTable::Guard guard = Handles().Lock();
        const std::lock_guard targets(targetsMutex_);
        for (auto& [hwnd, target] : targets_) {
            const RECTL rcl = target.pending;
            // Cleared before the size check, so damage to a surface of another size is dropped,
            // not kept for a later Flush.
            target.pending = RECTL{};
            // The surface may have been resized since the damage was taken.
            const Surface& surface = *target.surface;
            if (IsEmpty(rcl) || surface.Width() != target.width ||
                surface.Height() != target.height) {
                continue;
            }
            // The rectangle is turned from bottom-up to Qt's top-down coordinates. Each client
            // gets a buffer of its own, as nothing is sent until all of them are copied.
            const Outgoing& out = Copy(output, surface, QtRectInParent(rcl, surface.Height()),
                                       Destination{target.window, target.scale}, mayShare, count++);
            // There is one shared image, and it is not read by the server before the sends below.
            // The first rectangle that takes it keeps it; the others go inline, or they would
            // overwrite its pixels.
            mayShare = mayShare && !out.shared;
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        Send(output, outgoing_[i]);
    }
    if (count != 0) {
        xcb_flush(connection_);
    }
}

// connected_ means that the attempt was made, not that it succeeded: a failure is remembered too,
// as a null connection_, and not tried again until Stop.
bool DirectPresenter::Connect(const OutputGuard& /*output*/)
{
    if (connected_) {
        return connection_ != nullptr;
    }
    connected_ = true;
    xcb_connection_t* connection = XConnection();
    const xcb_screen_t* screen = connection != nullptr ? FirstScreen(connection) : nullptr;
    if (screen == nullptr || !ServerImagesFit(connection) || screen->root_depth != kDepth ||
        !VisualFits(connection, screen->root_visual)) {
        return false;
    }
    connection_ = connection;
    root_ = screen->root;
    // In 4-byte units; what a request holds beside the image is kept out.
    maxRequestBytes_ = std::size_t{xcb_get_maximum_request_length(connection)} * 4 - 64;
    gc_ = xcb_generate_id(connection);
    // A graphics context serves only drawables of the root and depth it was made for, which is why
    // PixelFormatFits compares both for each window.
    xcb_create_gc(connection, gc_, screen->root, 0, nullptr);
    shmWorks_ = SharedMemoryWorks(connection);
    return true;
}

std::optional<DirectPresenter::Destination>
DirectPresenter::DestinationOf(const OutputGuard& output, const QWidget& client, int zoom)
{
    const QWindow* handle = client.windowHandle();
    // internalWinId only reports a window that exists, where winId would create one.
    if (!client.testAttribute(Qt::WA_PaintOnScreen) || client.internalWinId() == 0 ||
        handle == nullptr || !Connect(output)) {
        return std::nullopt;
    }
    const qreal ratio = handle->devicePixelRatio();
    const int scale = static_cast<int>(ratio);
    const auto window = static_cast<xcb_window_t>(client.internalWinId());
    // Only whole ratios can be reached by repeating pixels: 1.5 is cut to 1, differs and is
    // refused. Ratio 2 at zoom 3 gives a scale of 6.
    if (scale < 1 || scale != ratio || zoom < 1 || !PixelFormatFits(output, window)) {
        return std::nullopt;
    }
    return Destination{window, scale * zoom};
}

// Asks the server once per window for its depth and visual.
bool DirectPresenter::PixelFormatFits(const OutputGuard& /*output*/, xcb_window_t window)
{
    const auto known = formatFits_.find(window);
    if (known != formatFits_.end()) {
        return known->second;
    }
    // Both requests go out before either answer is awaited, so the two cost one round trip.
    const xcb_get_geometry_cookie_t geometryCookie = xcb_get_geometry(connection_, window);
    const xcb_get_window_attributes_cookie_t attributesCookie =
        xcb_get_window_attributes(connection_, window);
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection_, geometryCookie, nullptr);
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(connection_, attributesCookie, nullptr);
    const bool fits = geometry != nullptr && attributes != nullptr && geometry->root == root_ &&
                      geometry->depth == kDepth && VisualFits(connection_, attributes->visual);
    std::free(geometry);
    std::free(attributes);
    // A refusal is remembered as well, a failed query included, until Stop clears the table.
    formatFits_[window] = fits;
    return fits;
}

// The server handles a connection's requests in order, so the answer to the focus request sent
// after the image means that the image has been read. The answer's content is of no use and is
// thrown away. Until then the shared pixels must be neither overwritten nor unmapped.
void DirectPresenter::AwaitShared(const OutputGuard& /*output*/)
{
    if (shared_.read.has_value()) {
        std::free(xcb_get_input_focus_reply(connection_, *shared_.read, nullptr));
        shared_.read.reset();
    }
}

// Makes the shared image large enough when it is worth it: sized to the rectangle, which the
// first presentation of a client has whole.
bool DirectPresenter::UseShared(const OutputGuard& output, std::size_t bytes)
{
    if (!shmWorks_ || bytes < sharedFrom_) {
        return false;
    }
    // Needed even when the image is large enough, because the caller is about to write over it.
    AwaitShared(output);
    if (shared_.bytes >= bytes) {
        return true;
    }
    // The old image goes first. If making the new one fails below, shared_ is empty with 0 bytes,
    // and Copy goes inline.
    ReleaseShared(output);
    const int fd = memfd_create("zandrel-frame", MFD_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    void* mapped = MAP_FAILED;
    // A new memory file has no length; without this, touching the mapping would raise a bus error.
    if (ftruncate(fd, static_cast<off_t>(bytes)) == 0) {
        mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    if (mapped == MAP_FAILED) {
        ::close(fd);
        return false;
    }
    // The connection closes the file once it has passed it on.
    const std::uint32_t segment = xcb_generate_id(connection_);
    // The checked request waits for the server's verdict, so no image is sent from a segment that
    // it refused. The last argument attaches the memory read-only, as the server only reads from
    // it.
    xcb_generic_error_t* error =
        xcb_request_check(connection_, xcb_shm_attach_fd_checked(connection_, segment, fd, 1));
    if (error != nullptr) {
        std::free(error);
        munmap(mapped, bytes);
        // A server that refuses once is not asked again until a new Connect. Failures of memory
        // above leave the flag alone, so those are tried again next time.
        shmWorks_ = false;
        return false;
    }
    shared_.pixels = static_cast<std::uint32_t*>(mapped);
    shared_.bytes = bytes;
    shared_.segment = segment;
    return true;
}

void DirectPresenter::ReleaseShared(const OutputGuard& output)
{
    if (shared_.pixels == nullptr) {
        return;
    }
    // The server may still be reading the last image, so the memory is given up only after its
    // answer.
    AwaitShared(output);
    xcb_shm_detach(connection_, shared_.segment);
    munmap(shared_.pixels, shared_.bytes);
    shared_ = SharedImage{};
}

// Fills one buffer of outgoing_ while the caller holds the handle table's lock. Callers count
// index up from 0, so it is at most one past the end. The buffers outlive the call, and later
// frames reuse their memory.
DirectPresenter::Outgoing& DirectPresenter::Copy(const OutputGuard& /*output*/,
                                                 const Surface& surface, const QRect& rect,
                                                 Destination to, bool mayShare, std::size_t index)
{
    if (outgoing_.size() == index) {
        outgoing_.emplace_back();
    }
    Outgoing& out = outgoing_[index];
    out.to = to;
    // The position is already in window pixels, while width and height stay in surface pixels
    // until Send scales them.
    out.x = rect.x() * to.scale;
    out.y = rect.y() * to.scale;
    out.width = rect.width();
    out.height = rect.height();
    const std::size_t bytes = DeviceBytes(rect.width(), rect.height(), to.scale);
    // The size is checked again here, since damage that came after UseShared may have made the
    // rectangle larger than the image.
    out.shared = mayShare && bytes >= sharedFrom_ && shared_.bytes >= bytes;
    if (out.shared) {
        // Scaled, if need be, straight into the shared image.
        CopySurfaceRect(surface, rect, shared_.pixels, qsizetype{rect.width()} * to.scale,
                        to.scale);
    } else {
        // Kept at surface size, so that the lock is held for the smaller copy only; Send scales it
        // later. For 100 x 50 at scale 2 this holds 5000 pixels, and Send makes 20000 of them.
        out.copied.resize(static_cast<std::size_t>(rect.width()) *
                          static_cast<std::size_t>(rect.height()));
        CopySurfaceRect(surface, rect, out.copied.data(), rect.width());
    }
    return out;
}

void DirectPresenter::Send(const OutputGuard& /*output*/, Outgoing& out)
{
    const int width = out.width * out.to.scale;
    const int height = out.height * out.to.scale;
    if (out.shared) {
        xcb_shm_put_image(connection_, out.to.window, gc_, static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(height), 0, 0,
                          static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                          static_cast<std::int16_t>(out.x), static_cast<std::int16_t>(out.y),
                          kDepth, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, shared_.segment, 0);
        // Asks for an answer that follows the image in order; AwaitShared collects it before the
        // memory is next touched.
        shared_.read = xcb_get_input_focus(connection_);
        return;
    }
    const std::uint32_t* pixels = out.copied.data();
    if (out.to.scale != 1) {
        out.scaled.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        ScalePixels(out.copied.data(), out.width, out.width, out.height, out.to.scale,
                    out.scaled.data(), width);
        pixels = out.scaled.data();
    }
    const std::size_t rowBytes = static_cast<std::size_t>(width) * sizeof(std::uint32_t);
    // An image larger than one request is cut into bands of whole rows. With 262076 bytes a
    // request and a width of 800, a row takes 3200 bytes and a band 81 rows, so a height of 200
    // goes as 81, 81 and 38. The minimum of 1 keeps the loop below moving.
    const int bandRows = static_cast<int>(std::max<std::size_t>(1, maxRequestBytes_ / rowBytes));
    for (int top = 0; top < height; top += bandRows) {
        const int rows = std::min(bandRows, height - top);
        xcb_put_image(
            connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, out.to.window, gc_,
            static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(rows),
            static_cast<std::int16_t>(out.x), static_cast<std::int16_t>(out.y + top), 0, kDepth,
            static_cast<std::uint32_t>(rowBytes * static_cast<std::size_t>(rows)),
            reinterpret_cast<const std::uint8_t*>(pixels + static_cast<std::size_t>(top) *
                                                               static_cast<std::size_t>(width)));
    }
}

} // namespace pm
