// Damage sent from the drawing thread straight to the client's X window.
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

namespace pm {

namespace {

// The X pixel format that holds the surface's 0x00RRGGBB pixels as they are: 24 bits of depth in
// 32-bit little-endian words, red in the high byte.
constexpr std::uint8_t kDepth = 24;
constexpr std::uint32_t kRedMask = 0xFF0000;
constexpr std::uint32_t kGreenMask = 0x00FF00;
constexpr std::uint32_t kBlueMask = 0x0000FF;

bool IsEmpty(const RECTL& rcl)
{
    return rcl.xLeft >= rcl.xRight || rcl.yBottom >= rcl.yTop;
}

xcb_connection_t* XConnection()
{
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

// True when the server takes images of kDepth as 32-bit words in this machine's byte order.
bool ServerImagesFit(xcb_connection_t* connection)
{
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const bool littleEndian = std::endian::native == std::endian::little;
    if ((setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) != littleEndian) {
        return false;
    }
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0; xcb_format_next(&it)) {
        if (it.data->depth == kDepth) {
            return it.data->bits_per_pixel == 32;
        }
    }
    return false;
}

// True when the visual is true colour with the surface's channel masks.
bool VisualFits(xcb_connection_t* connection, xcb_visualid_t visual)
{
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

} // namespace

DirectPresenter::DirectPresenter(Unsent unsent) : unsent_(std::move(unsent)) {}

void DirectPresenter::Allow(HWND hwndClient, const QWidget& client,
                            std::shared_ptr<Surface> surface)
{
    {
        const std::lock_guard targets(targetsMutex_);
        if (targets_.contains(hwndClient)) {
            return;
        }
    }
    // Only a window of the client's own: the server clips what goes into it to what is shown.
    const QWindow* handle = client.windowHandle();
    if (handle == nullptr || client.internalWinId() == 0 || !handle->isExposed() ||
        !client.isVisible() || surface == nullptr) {
        return;
    }
    const qreal ratio = handle->devicePixelRatio();
    const int scale = static_cast<int>(ratio);
    if (scale < 1 || scale != ratio) {
        return;
    }
    const OutputGuard output = LockOutput();
    if (connection_ == nullptr) {
        xcb_connection_t* connection = XConnection();
        if (connection == nullptr || !ServerImagesFit(connection)) {
            return;
        }
        connection_ = connection;
        // In 4-byte units; what a request holds beside the image is kept out.
        maxRequestBytes_ = std::size_t{xcb_get_maximum_request_length(connection)} * 4 - 64;
    }
    const auto window = static_cast<xcb_window_t>(client.internalWinId());
    if (!PixelFormatFits(window)) {
        return;
    }
    if (gc_ == 0) {
        gc_ = xcb_generate_id(connection_);
        xcb_create_gc(connection_, gc_, window, 0, nullptr);
    }
    const int width = client.width();
    const int height = client.height();
    {
        const HandleTable::Guard guard = Handles().Lock();
        if (surface->Width() != width || surface->Height() != height) {
            return;
        }
    }
    const std::lock_guard targets(targetsMutex_);
    targets_[hwndClient] = Target{std::move(surface), window, width, height, scale, RECTL{}};
}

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
    if (!IsEmpty(pending)) {
        unsent_(hwndClient, pending);
    }
}

void DirectPresenter::Stop()
{
    const OutputGuard output = LockOutput();
    {
        const std::lock_guard targets(targetsMutex_);
        targets_.clear();
    }
    if (gc_ != 0) {
        xcb_free_gc(connection_, gc_);
        xcb_flush(connection_);
        gc_ = 0;
    }
    connection_ = nullptr;
    formatFits_.clear();
    outgoing_ = {};
}

bool DirectPresenter::Present(const HandleTable::Guard& /*guard*/, HWND hwndClient,
                              const RECTL& rcl)
{
    const std::lock_guard targets(targetsMutex_);
    const auto found = targets_.find(hwndClient);
    if (found == targets_.end()) {
        return false;
    }
    Target& target = found->second;
    if (target.surface->Width() != target.width || target.surface->Height() != target.height) {
        return false;
    }
    const RECTL clipped{std::max(0, rcl.xLeft), std::max(0, rcl.yBottom),
                        std::min(target.width, rcl.xRight), std::min(target.height, rcl.yTop)};
    if (IsEmpty(clipped)) {
        return true;
    }
    target.pending = IsEmpty(target.pending)
                         ? clipped
                         : RECTL{std::min(target.pending.xLeft, clipped.xLeft),
                                 std::min(target.pending.yBottom, clipped.yBottom),
                                 std::max(target.pending.xRight, clipped.xRight),
                                 std::max(target.pending.yTop, clipped.yTop)};
    return true;
}

void DirectPresenter::Flush()
{
    const OutputGuard output = LockOutput();
    std::size_t count = 0;
    {
        const HandleTable::Guard guard = Handles().Lock();
        const std::lock_guard targets(targetsMutex_);
        for (auto& [hwnd, target] : targets_) {
            const RECTL rcl = target.pending;
            target.pending = RECTL{};
            // The surface may have been resized since the damage was taken.
            const Surface& surface = *target.surface;
            if (IsEmpty(rcl) || surface.Width() != target.width ||
                surface.Height() != target.height) {
                continue;
            }
            if (outgoing_.size() == count) {
                outgoing_.emplace_back();
            }
            Outgoing& out = outgoing_[count++];
            const QRect rect = QtRectInParent(rcl, surface.Height());
            out.window = target.window;
            out.scale = target.scale;
            out.x = rect.x() * target.scale;
            out.y = rect.y() * target.scale;
            out.width = rect.width();
            out.height = rect.height();
            out.copied.resize(static_cast<std::size_t>(rect.width()) *
                              static_cast<std::size_t>(rect.height()));
            CopySurfaceRect(surface, rect, out.copied.data(), rect.width());
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        Send(output, outgoing_[i]);
    }
    if (count != 0) {
        xcb_flush(connection_);
    }
}

void DirectPresenter::Send(const OutputGuard& /*output*/, Outgoing& out)
{
    const std::uint32_t* pixels = out.copied.data();
    const int width = out.width * out.scale;
    const int height = out.height * out.scale;
    if (out.scale != 1) {
        out.scaled.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        ScalePixels(out.copied.data(), out.width, out.width, out.height, out.scale,
                    out.scaled.data(), width);
        pixels = out.scaled.data();
    }
    const std::size_t rowBytes = static_cast<std::size_t>(width) * sizeof(std::uint32_t);
    const int bandRows = static_cast<int>(std::max<std::size_t>(1, maxRequestBytes_ / rowBytes));
    for (int top = 0; top < height; top += bandRows) {
        const int rows = std::min(bandRows, height - top);
        xcb_put_image(
            connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, out.window, gc_,
            static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(rows),
            static_cast<std::int16_t>(out.x), static_cast<std::int16_t>(out.y + top), 0, kDepth,
            static_cast<std::uint32_t>(rowBytes * static_cast<std::size_t>(rows)),
            reinterpret_cast<const std::uint8_t*>(pixels + static_cast<std::size_t>(top) *
                                                               static_cast<std::size_t>(width)));
    }
}

// Asks the server once per window for its depth and visual.
bool DirectPresenter::PixelFormatFits(xcb_window_t window)
{
    const auto known = formatFits_.find(window);
    if (known != formatFits_.end()) {
        return known->second;
    }
    const xcb_get_geometry_cookie_t geometryCookie = xcb_get_geometry(connection_, window);
    const xcb_get_window_attributes_cookie_t attributesCookie =
        xcb_get_window_attributes(connection_, window);
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection_, geometryCookie, nullptr);
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(connection_, attributesCookie, nullptr);
    const bool fits = geometry != nullptr && attributes != nullptr && geometry->depth == kDepth &&
                      VisualFits(connection_, attributes->visual);
    std::free(geometry);
    std::free(attributes);
    formatFits_[window] = fits;
    return fits;
}

} // namespace pm
