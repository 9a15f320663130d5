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

#include <cassert>
#include <cmath>
#include <cstdint>
#include <mutex>

namespace pm {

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
        picture_ = QImage();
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
            for (int y = rect.top(); y <= rect.bottom(); ++y) {
                const std::uint32_t* source = surface_->Row(height() - 1 - y) + rect.left();
                QRgb* target =
                    reinterpret_cast<QRgb*>(image->scanLine(y - rect.top() + inTop.top())) +
                    inTop.left();
                for (int x = 0; x < rect.width(); ++x) {
                    target[x] = source[x] | 0xFF000000u;
                }
            }
            copied = true;
        }
    }
    store->endPaint();
    if (copied) {
        store->flush(region, handle);
    }
    return copied;
}

// Brings the part of the picture that is to be painted up to date from the surface, then paints
// it. The picture keeps the rest from earlier paints, so that only damage is copied.
void ClientWidget::paintEvent(QPaintEvent* event)
{
    assert(surface_ != nullptr);
    QRect stale;
    {
        std::lock_guard lock(surface_->Mutex());
        const QSize surfaceSize(surface_->Width(), surface_->Height());
        if (picture_.size() != surfaceSize) {
            picture_ = QImage(surfaceSize, QImage::Format_RGB32);
            stale = picture_.rect();
        } else if (surfaceSize == size()) {
            stale = event->rect() & picture_.rect();
        } else {
            stale = picture_.rect(); // shown scaled: any pixel may reach the painted part
        }
        for (int y = stale.top(); y <= stale.bottom(); ++y) {
            const std::uint32_t* source =
                surface_->Row(surfaceSize.height() - 1 - y) + stale.left();
            QRgb* target = reinterpret_cast<QRgb*>(picture_.scanLine(y)) + stale.left();
            for (int x = 0; x < stale.width(); ++x) {
                target[x] = source[x] | 0xFF000000u;
            }
        }
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (picture_.size() == size()) {
        painter.drawImage(stale.topLeft(), picture_, stale);
    } else {
        painter.drawImage(rect(), picture_);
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
