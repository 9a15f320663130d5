// The client's presentation of its surface, copying only damage, and its mouse input.
#include "qtclient.h"

#include "qtconvert.h"
#include "qtdirect.h"
#include "surface.h"

#include "pm/pmwin.h"

#include <QBackingStore>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QWindow>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <mutex>

namespace pm {

namespace {

// Rows painted through the strip at a time: a small buffer, few painter calls.
constexpr int kStripRows = 32;

} // namespace

ClientWidget::ClientWidget(HWND hwnd, Surface* surface, DirectPresenter& direct, QWidget* parent)
    : QWidget(parent), hwnd_(hwnd), surface_(surface), direct_(direct)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
}

ClientWidget::~ClientWidget()
{
    direct_.Revoke(hwnd_);
}

void ClientWidget::SetSurface(Surface* surface)
{
    if (surface != surface_) {
        direct_.Revoke(hwnd_);
        surface_ = surface;
        update();
    }
}

bool ClientWidget::UpdateSurfaceRect(const RECTL& rcl)
{
    assert(surface_ != nullptr);
    QSize surfaceSize;
    {
        std::lock_guard lock(surface_->Mutex());
        surfaceSize = QSize(surface_->Width(), surface_->Height());
    }
    if (surfaceSize != size()) {
        update();
        return false;
    }
    const QRect rect = QtRectInParent(rcl, surfaceSize.height()) & this->rect();
    if (!PresentInPlace(rect)) {
        update(rect);
        return false;
    }
    return true;
}

// Damage, which comes many times a second while the origin pulses, goes straight from the
// surface into the window's backing store and out to the display: no paint event, painter or
// repaint pass. Only a shown, unobscured rectangle of an unscaled 32-bit backing store picture
// qualifies; anything else takes the paint event.
bool ClientWidget::PresentInPlace(const QRect& rect)
{
    if (rect.isEmpty() || !isVisible() || !visibleRegion().contains(rect)) {
        return false;
    }
    QWidget* top = window();
    QWindow* handle = top->windowHandle();
    QBackingStore* store = top->backingStore();
    if (handle == nullptr || !handle->isExposed() || store == nullptr) {
        return false;
    }
    const QRect inTop = rect.translated(mapTo(top, QPoint(0, 0)));
    const QRegion region(inTop);
    store->beginPaint(region);
    auto* image = dynamic_cast<QImage*>(store->paintDevice());
    const bool plain =
        image != nullptr && image->devicePixelRatio() == 1.0 && image->rect().contains(inTop) &&
        (image->format() == QImage::Format_RGB32 || image->format() == QImage::Format_ARGB32 ||
         image->format() == QImage::Format_ARGB32_Premultiplied);
    bool copied = false;
    if (plain) {
        std::lock_guard lock(surface_->Mutex());
        // The surface may have been resized since the damage was reported.
        if (QSize(surface_->Width(), surface_->Height()) == size()) {
            CopySurfaceRect(*surface_, rect,
                            reinterpret_cast<QRgb*>(image->scanLine(inTop.top())) + inTop.left(),
                            image->bytesPerLine() / qsizetype{sizeof(QRgb)});
            copied = true;
        }
    }
    store->endPaint();
    if (copied) {
        store->flush(region, handle);
    }
    return copied;
}

// Paints the part asked for from the surface a strip of rows at a time, so that no copy of the
// whole surface is kept beside it and the backing store.
void ClientWidget::paintEvent(QPaintEvent* event)
{
    assert(surface_ != nullptr);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    std::unique_lock lock(surface_->Mutex());
    const QSize surfaceSize(surface_->Width(), surface_->Height());
    if (surfaceSize != size()) {
        // Shown scaled while a resize is under way: any pixel may reach the painted part.
        QImage picture(surfaceSize, QImage::Format_RGB32);
        CopySurfaceRect(*surface_, picture.rect(), reinterpret_cast<QRgb*>(picture.bits()),
                        picture.bytesPerLine() / qsizetype{sizeof(QRgb)});
        lock.unlock();
        painter.drawImage(rect(), picture);
        return;
    }
    lock.unlock();
    const QRect stale = event->rect() & rect();
    strip_.resize(static_cast<std::size_t>(stale.width()) * kStripRows);
    for (int top = stale.top(); top <= stale.bottom(); top += kStripRows) {
        const QRect strip(stale.left(), top, stale.width(),
                          std::min(kStripRows, stale.bottom() + 1 - top));
        lock.lock();
        // The surface may have been resized since the paint began; its repaint follows.
        if (QSize(surface_->Width(), surface_->Height()) != size()) {
            return;
        }
        CopySurfaceRect(*surface_, strip, strip_.data(), strip.width());
        lock.unlock();
        const QImage picture(reinterpret_cast<const uchar*>(strip_.data()), strip.width(),
                             strip.height(), strip.width() * qsizetype{sizeof(QRgb)},
                             QImage::Format_RGB32);
        painter.drawImage(strip.topLeft(), picture);
    }
}

// What the presenter took and had not sent yet is painted by the repaint that follows a resize, a
// move or a show.
void ClientWidget::resizeEvent(QResizeEvent* /*event*/)
{
    direct_.Revoke(hwnd_);
}

void ClientWidget::moveEvent(QMoveEvent* /*event*/)
{
    direct_.Revoke(hwnd_);
}

void ClientWidget::hideEvent(QHideEvent* /*event*/)
{
    direct_.Revoke(hwnd_);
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

// Qt grabs the mouse while a button is down; the core expects no capture, so whatever lies
// outside the client is dropped here.
void ClientWidget::SendMouse(ULONG msg, const QMouseEvent* event)
{
    const int x = static_cast<int>(std::floor(event->position().x()));
    const int y = static_cast<int>(std::floor(event->position().y()));
    if (!rect().contains(x, y)) {
        return;
    }
    InputMouse(hwnd_, msg, x, height() - 1 - y);
}

} // namespace pm
