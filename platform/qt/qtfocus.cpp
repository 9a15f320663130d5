// The focus ring: dark edges round a light middle, so that it shows on light and dark ground
// alike; the window is cut to the ring, so nothing of the client under the rest is covered.
#include "qtfocus.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRegion>
#include <QWindow>

namespace pm {

namespace {

// The ring's width across, in the client's pixels, and the width of its light middle.
constexpr int kRingWidth = 4;
constexpr int kMiddleWidth = 2;

} // namespace

FocusOutlineWidget::FocusOutlineWidget(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    // The client is a native window on X; only a native window of its own stacks above it.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        setAttribute(Qt::WA_NativeWindow);
        winId();
        windowHandle()->setFlag(Qt::WindowTransparentForInput);
    }
    hide();
}

void FocusOutlineWidget::SetPolygon(const QPolygon& polygon)
{
    if (polygon.isEmpty()) {
        hide();
        return;
    }
    const QRect bounds =
        polygon.boundingRect().adjusted(-kRingWidth, -kRingWidth, kRingWidth, kRingWidth);
    polygon_ = polygon.translated(-bounds.topLeft());
    QPainterPath path;
    path.addPolygon(polygon_);
    path.closeSubpath();
    QPainterPathStroker stroker;
    stroker.setWidth(kRingWidth);
    stroker.setJoinStyle(Qt::MiterJoin);
    const QRegion ring(stroker.createStroke(path).toFillPolygon().toPolygon(), Qt::WindingFill);
    setGeometry(bounds);
    setMask(ring);
    show();
    // The client's native window may have been made after this one, above it, while Qt's list of
    // children has this one on top already and so takes a raise for done.
    if (QWindow* handle = windowHandle()) {
        handle->raise();
    } else {
        raise();
    }
    update();
}

void FocusOutlineWidget::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    QPen pen(Qt::white, kMiddleWidth);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.drawPolygon(polygon_);
}

} // namespace pm
