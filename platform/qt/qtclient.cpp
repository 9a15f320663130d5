// The client's presentation of its surface, copying only damage, its mouse and keyboard input and
// its focus outline.
#include "qtclient.h"

#include "handles.h"
#include "qtaccess.h"
#include "qtconvert.h"
#include "qtdirect.h"
#include "qtfocus.h"
#include "surface.h"

#include "pm/pmwin.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

namespace pm {

namespace {

// Rows painted through the strip at a time: a small buffer, few painter calls.
constexpr int kStripRows = 32;

} // namespace

ClientWidget::ClientWidget(HWND hwnd, std::shared_ptr<Surface> surface, DirectPresenter& direct,
                           QWidget* parent)
    : QWidget(parent), hwnd_(hwnd), surface_(std::move(surface)), direct_(direct),
      outlineWidget_(new FocusOutlineWidget(parent))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    InstallClientAccessibility();
    // On X the client is a native window of its own, so that what is sent into it is clipped by
    // the server to what of it is shown. Where the display takes the surface's pixels as they
    // are, it paints on screen: the presenter sends the window what it shows, and Qt keeps no
    // copy of it in the backing store. Sent so, the whole client reaches the server in 0.15 to
    // 0.6 of the time a paint through the backing store takes, and the origin's outline in 0.7
    // to 0.9 of it (bench_ways). Elsewhere Qt paints it.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        setAttribute(Qt::WA_NativeWindow);
        setAttribute(Qt::WA_PaintOnScreen, direct_.CanPaintOnScreen());
    }
}

ClientWidget::~ClientWidget()
{
    direct_.Revoke(hwnd_);
    delete outlineWidget_;
}

void ClientWidget::SetSurface(std::shared_ptr<Surface> surface)
{
    if (surface != surface_) {
        direct_.Revoke(hwnd_);
        surface_ = std::move(surface);
        update();
    }
}

void ClientWidget::SetFocusOutline(const std::vector<POINTL>& outline)
{
    if (outline != outline_) {
        outline_ = outline;
        PlaceOutline();
    }
}

void ClientWidget::SetAccessible(const AccessibleTable& table)
{
    if (table != accessible_) {
        const AccessibleTable before = std::exchange(accessible_, table);
        TellAccessibleChanges(this, before);
    }
}

void ClientWidget::PlaceOutline()
{
    if (outline_.empty() || !isVisible() || !hasFocus()) {
        outlineWidget_->SetPolygon(QPolygon());
        return;
    }
    QPolygon polygon;
    for (const POINTL& ptl : outline_) {
        polygon << QPoint(x() + static_cast<int>(ptl.x) * zoom_,
                          y() + height() - 1 - static_cast<int>(ptl.y) * zoom_);
    }
    outlineWidget_->SetPolygon(polygon);
}

void ClientWidget::SetZoom(int zoom)
{
    if (zoom == zoom_) {
        return;
    }
    // What the presenter was allowed holds the old scale.
    direct_.Revoke(hwnd_);
    zoom_ = zoom;
    PlaceOutline();
    update();
}

QRect ClientWidget::Zoomed(const QRect& rect) const
{
    return {rect.topLeft() * zoom_, rect.size() * zoom_};
}

void ClientWidget::UpdateSurfaceRect(const RECTL& rcl)
{
    assert(surface_ != nullptr);
    QSize surfaceSize;
    {
        const HandleTable::Guard guard = Handles().Lock();
        surfaceSize = QSize(surface_->Width(), surface_->Height());
    }
    if (surfaceSize * zoom_ != size()) {
        update();
        return;
    }
    // In surface pixels.
    const QRect rect = QtRectInParent(rcl, surfaceSize.height()) & QRect(QPoint(0, 0), surfaceSize);
    if (testAttribute(Qt::WA_PaintOnScreen)) {
        // A hidden window is painted whole when it is shown.
        if (!isVisible()) {
            return;
        }
        if (direct_.PresentNow(*this, *surface_, rect, zoom_)) {
            direct_.Allow(hwnd_, *this, surface_, zoom_);
            return;
        }
    }
    update(Zoomed(rect));
}

QPaintEngine* ClientWidget::paintEngine() const
{
    return testAttribute(Qt::WA_PaintOnScreen) ? nullptr : QWidget::paintEngine();
}

bool ClientWidget::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Paint:
    case QEvent::UpdateRequest:
    case QEvent::UpdateLater:
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::HoverMove:
    case QEvent::ToolTip:
    case QEvent::CursorChange:
    case QEvent::Timer:
    case QEvent::MetaCall:
        break;
    default:
        direct_.Revoke(hwnd_);
        break;
    }
    const bool handled = QWidget::event(event);
    // The outline follows the client's place and focus.
    switch (event->type()) {
    case QEvent::FocusIn:
        PlaceOutline();
        TellAccessibleFocus(this);
        break;
    case QEvent::FocusOut:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        PlaceOutline();
        break;
    default:
        break;
    }
    return handled;
}

// On screen, sends what is asked for to the window; a window the presenter turns out not to fit
// (a scale that is no integer, a window of another visual) is painted through the backing store
// from then on. Otherwise paints the part asked for from the surface a strip of rows at a time:
// as fast as all at once, within a tenth (bench_ways), and it copies a few rows where all at
// once would copy the whole part, the whole client zoomed at most (12 MB at zoom 4).
void ClientWidget::paintEvent(QPaintEvent* event)
{
    assert(surface_ != nullptr);
    if (testAttribute(Qt::WA_PaintOnScreen)) {
        for (const QRect& rect : event->region()) {
            // The surface pixels the rectangle shows, whole.
            const QRect shown(QPoint(rect.left() / zoom_, rect.top() / zoom_),
                              QPoint(rect.right() / zoom_, rect.bottom() / zoom_));
            if (!direct_.PresentNow(*this, *surface_, shown, zoom_)) {
                setAttribute(Qt::WA_PaintOnScreen, false);
                update();
                return;
            }
        }
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    HandleTable::Guard lock = Handles().Lock();
    const QSize surfaceSize(surface_->Width(), surface_->Height());
    if (surfaceSize * zoom_ != size()) {
        // Shown scaled while a resize is under way: any pixel may reach the painted part.
        QImage picture(surfaceSize, QImage::Format_RGB32);
        CopySurfaceRect(*surface_, picture.rect(), reinterpret_cast<QRgb*>(picture.bits()),
                        picture.bytesPerLine() / qsizetype{sizeof(QRgb)});
        lock.unlock();
        painter.drawImage(rect(), picture);
        return;
    }
    lock.unlock();
    // The surface pixels the stale part shows, whole.
    const QRect shown = event->rect() & rect();
    const QRect stale(QPoint(shown.left() / zoom_, shown.top() / zoom_),
                      QPoint(shown.right() / zoom_, shown.bottom() / zoom_));
    strip_.resize(static_cast<std::size_t>(stale.width()) * kStripRows);
    zoomed_.resize(strip_.size() * static_cast<std::size_t>(zoom_ * zoom_));
    for (int top = stale.top(); top <= stale.bottom(); top += kStripRows) {
        const QRect strip(stale.left(), top, stale.width(),
                          std::min(kStripRows, stale.bottom() + 1 - top));
        lock.lock();
        // The surface may have been resized since the paint began; its repaint follows.
        if (QSize(surface_->Width(), surface_->Height()) * zoom_ != size()) {
            return;
        }
        CopySurfaceRect(*surface_, strip, strip_.data(), strip.width());
        lock.unlock();
        const QRgb* pixels = strip_.data();
        if (zoom_ != 1) {
            ScalePixels(strip_.data(), strip.width(), strip.width(), strip.height(), zoom_,
                        zoomed_.data(), qsizetype{strip.width()} * zoom_);
            pixels = zoomed_.data();
        }
        const QImage picture(
            reinterpret_cast<const uchar*>(pixels), strip.width() * zoom_, strip.height() * zoom_,
            qsizetype{strip.width()} * zoom_ * qsizetype{sizeof(QRgb)}, QImage::Format_RGB32);
        painter.drawImage(Zoomed(strip).topLeft(), picture);
    }
}

void ClientWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        SendMouse(WM_BUTTON1DOWN, event);
    }
}

void ClientWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        SendMouse(WM_BUTTON1UP, event);
    }
}

void ClientWidget::mouseMoveEvent(QMouseEvent* event)
{
    SendMouse(WM_MOUSEMOVE, event);
}

namespace {

// The keys the map acts on, as the core names them.
std::optional<Key> CoreKey(int key)
{
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return Key::Enter;
    case Qt::Key_Space:
        return Key::Space;
    case Qt::Key_Home:
        return Key::Home;
    case Qt::Key_Left:
        return Key::Left;
    case Qt::Key_Up:
        return Key::Up;
    case Qt::Key_Right:
        return Key::Right;
    case Qt::Key_Down:
        return Key::Down;
    default:
        return std::nullopt;
    }
}

} // namespace

// Keys with Ctrl or Alt, and the rest, go on to the window (Escape among them).
void ClientWidget::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers others =
        event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    const std::optional<Key> key = CoreKey(event->key());
    if (!key || others != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    InputKey(hwnd_, *key, (event->modifiers() & Qt::ShiftModifier) != 0);
}

// Qt grabs the mouse while a button is down; the core expects no capture, so whatever lies
// outside the client is dropped here.
void ClientWidget::SendMouse(ULONG msg, const QMouseEvent* event)
{
    const int x = static_cast<int>(std::floor(event->position().x()));
    const int y = static_cast<int>(std::floor(event->position().y()));
    if (!rect().contains(x, y)) {
        return;
    }
    USHORT fsInput = 0;
    if (event->modifiers() & Qt::ShiftModifier) {
        fsInput |= KC_SHIFT;
    }
    if (event->buttons() & Qt::LeftButton) {
        fsInput |= KC_BUTTON1;
    }
    InputMouse(hwnd_, msg, x, height() - 1 - y, fsInput);
}

} // namespace pm
