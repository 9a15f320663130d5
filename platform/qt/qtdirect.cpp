// Damage sent from the drawing thread straight to the client's X window.
#include "qtdirect.h"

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
        !client->isVisible() || !client->visibleRegion().contains(client->rect())) {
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
    targets_[hwndClient] =
        Target{surface, window, corner.x(), corner.y(), client->width(), client->height()};
}

void DirectPresenter::Revoke(HWND hwndClient)
{
    const std::lock_guard lock(mutex_);
    targets_.erase(hwndClient);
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
    const Target& target = found->second;
    const Surface& surface = *target.surface;
    if (surface.Width() != target.width || surface.Height() != target.height) {
        return false;
    }
    const int xLeft = std::max(0, rcl.xLeft);
    const int xRight = std::min(target.width, rcl.xRight);
    const int yBottom = std::max(0, rcl.yBottom);
    const int yTop = std::min(target.height, rcl.yTop);
    if (xLeft >= xRight || yBottom >= yTop) {
        return true;
    }
    const auto width = static_cast<std::size_t>(xRight - xLeft);
    const auto height = static_cast<std::size_t>(yTop - yBottom);
    const std::size_t bytes = width * height * sizeof(std::uint32_t);
    if (bytes > maxRequestBytes_) {
        return false;
    }
    rows_.resize(width * height);
    auto out = rows_.begin();
    for (int y = yTop - 1; y >= yBottom; --y) {
        const std::uint32_t* row = surface.Row(y) + xLeft;
        out = std::copy(row, row + width, out);
    }
    xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, target.window, gc_,
                  static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                  static_cast<std::int16_t>(target.x + xLeft),
                  static_cast<std::int16_t>(target.y + target.height - yTop), 0, kDepth,
                  static_cast<std::uint32_t>(bytes),
                  reinterpret_cast<const std::uint8_t*>(rows_.data()));
    xcb_flush(connection_);
    return true;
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
