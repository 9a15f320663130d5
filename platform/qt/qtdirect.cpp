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

namespace pm {

namespace {

// The X pixel format that holds the surface's 0x00RRGGBB pixels as they are: 24 bits of depth in
// 32-bit little-endian words, red in the high byte.
constexpr std::uint8_t kDepth = 24;
constexpr std::uint32_t kRedMask = 0xFF0000;
constexpr std::uint32_t kGreenMask = 0x00FF00;
constexpr std::uint32_t kBlueMask = 0x0000FF;
// Damage taken is sent at the latest with the next damage this long after it.
constexpr std::chrono::milliseconds kFrame{16};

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

// True when no other widget paints over any of the client: no child of its own, and no sibling of
// it or of a widget it lies in stacked above and overlapping. (The widget's visible region leaves
// out only opaque widgets; a direct presentation would paint over any widget.)
bool PaintedOverByNone(const QWidget* client)
{
    for (const QObject* child : client->children()) {
        const auto* widget = qobject_cast<const QWidget*>(child);
        if (widget != nullptr && widget->isVisible()) {
            return false;
        }
    }
    QRect area = client->rect();
    for (const QWidget* widget = client; !widget->isWindow(); widget = widget->parentWidget()) {
        area.translate(widget->pos());
        const QObjectList& siblings = widget->parentWidget()->children();
        for (auto it = siblings.begin() + siblings.indexOf(widget) + 1; it != siblings.end();
             ++it) {
            const auto* sibling = qobject_cast<const QWidget*>(*it);
            if (sibling != nullptr && !sibling->isWindow() && sibling->isVisible() &&
                sibling->geometry().intersects(area)) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

void DirectPresenter::Allow(HWND hwndClient, QWidget* client, Surface* surface)
{
    {
        const std::lock_guard lock(mutex_);
        if (targets_.contains(hwndClient)) {
            return;
        }
    }
    QWidget* top = client->window();
    const QWindow* handle = top->windowHandle();
    if (handle == nullptr || !handle->isExposed() || handle->devicePixelRatio() != 1.0 ||
        !client->isVisible() || !client->visibleRegion().contains(client->rect()) ||
        !PaintedOverByNone(client)) {
        return;
    }
    if (connection_ == nullptr) {
        xcb_connection_t* connection = XConnection();
        if (connection == nullptr || !ServerImagesFit(connection)) {
            return;
        }
        const std::lock_guard lock(mutex_);
        connection_ = connection;
        // In 4-byte units; what a request holds beside the image is kept out.
        maxRequestBytes_ = std::size_t{xcb_get_maximum_request_length(connection)} * 4 - 64;
    }
    const auto window = static_cast<xcb_window_t>(top->winId());
    if (!PixelFormatFits(window)) {
        return;
    }
    const QPoint corner = client->mapTo(top, QPoint(0, 0));
    const std::lock_guard lock(mutex_);
    if (gc_ == 0) {
        gc_ = xcb_generate_id(connection_);
        xcb_create_gc(connection_, gc_, window, 0, nullptr);
    }
    rows_.reserve(static_cast<std::size_t>(client->width()) *
                  static_cast<std::size_t>(client->height()));
    targets_[hwndClient] = Target{surface,         window,           corner.x(), corner.y(),
                                  client->width(), client->height(), RECTL{},    {}};
}

std::optional<RECTL> DirectPresenter::Revoke(HWND hwndClient)
{
    const std::lock_guard lock(mutex_);
    const auto found = targets_.find(hwndClient);
    if (found == targets_.end()) {
        return std::nullopt;
    }
    const RECTL pending = found->second.pending;
    targets_.erase(found);
    return IsEmpty(pending) ? std::nullopt : std::optional<RECTL>(pending);
}

void DirectPresenter::Stop()
{
    const std::lock_guard lock(mutex_);
    targets_.clear();
    if (gc_ != 0) {
        xcb_free_gc(connection_, gc_);
        xcb_flush(connection_);
        gc_ = 0;
    }
    connection_ = nullptr;
    formatFits_.clear();
    rows_ = {};
}

bool DirectPresenter::Present(HWND hwndClient, const RECTL& rcl)
{
    const std::lock_guard lock(mutex_);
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
    const auto now = std::chrono::steady_clock::now();
    if (IsEmpty(target.pending)) {
        target.pending = clipped;
        target.pendingSince = now;
    } else {
        target.pending = RECTL{std::min(target.pending.xLeft, clipped.xLeft),
                               std::min(target.pending.yBottom, clipped.yBottom),
                               std::max(target.pending.xRight, clipped.xRight),
                               std::max(target.pending.yTop, clipped.yTop)};
    }
    const auto bytes = static_cast<std::size_t>(target.pending.xRight - target.pending.xLeft) *
                       static_cast<std::size_t>(target.pending.yTop - target.pending.yBottom) *
                       sizeof(std::uint32_t);
    if (bytes > maxRequestBytes_) {
        target.pending = RECTL{};
        return false;
    }
    if (now - target.pendingSince >= kFrame) {
        Send(target);
    }
    return true;
}

void DirectPresenter::Flush()
{
    const HandleTable::Guard guard = Handles().Lock();
    const std::lock_guard lock(mutex_);
    for (auto& [hwnd, target] : targets_) {
        if (!IsEmpty(target.pending)) {
            Send(target);
        }
    }
}

void DirectPresenter::Send(Target& target)
{
    const RECTL rcl = target.pending;
    target.pending = RECTL{};
    // The surface may have been resized since the damage was taken.
    const Surface& surface = *target.surface;
    if (surface.Width() != target.width || surface.Height() != target.height) {
        return;
    }
    const auto width = static_cast<std::size_t>(rcl.xRight - rcl.xLeft);
    const auto height = static_cast<std::size_t>(rcl.yTop - rcl.yBottom);
    rows_.resize(width * height);
    CopySurfaceRect(surface, QtRectInParent(rcl, surface.Height()), rows_.data(),
                    static_cast<qsizetype>(width));
    xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, target.window, gc_,
                  static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                  static_cast<std::int16_t>(target.x + rcl.xLeft),
                  static_cast<std::int16_t>(target.y + target.height - rcl.yTop), 0, kDepth,
                  static_cast<std::uint32_t>(rows_.size() * sizeof(std::uint32_t)),
                  reinterpret_cast<const std::uint8_t*>(rows_.data()));
    xcb_flush(connection_);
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
