// The Qt widgets that stand for the core's windows: top-level placement under a window manager,
// close requests, the client's presentation of its surface and its mouse input.
#include "qtwindows.h"

#include "surface.h"

#include "pm/pmwin.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include <cassert>
#include <cmath>
#include <cstdint>
#include <mutex>

namespace pm {

namespace {

// How often a window is moved again after a window manager put its frame, not its inside,
// where the window was asked to be.
constexpr int kMaxCorrections = 2;

// The desktop position (lower left corner) of a rectangle in Qt's global coordinates.
POINTL DesktopOrigin(const QRect& rect)
{
    const QRect desktop = DesktopGeometry();
    return POINTL{rect.left() - desktop.left(),
                  desktop.top() + desktop.height() - (rect.top() + rect.height())};
}

} // namespace

QRect DesktopGeometry()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->geometry() : QRect();
}

QRect QtRectOnDesktop(const RECTL& rcl)
{
    const QRect desktop = DesktopGeometry();
    const QRect inDesktop = QtRectInParent(rcl, desktop.height());
    return inDesktop.translated(desktop.topLeft());
}

QRect QtRectInParent(const RECTL& rcl, int parentHeight)
{
    return QRect(rcl.xLeft, parentHeight - rcl.yTop, rcl.xRight - rcl.xLeft,
                 rcl.yTop - rcl.yBottom);
}

QString MnemonicText(const std::string& text)
{
    QString result;
    for (const QChar c : QString::fromUtf8(text)) {
        if (c == QLatin1Char('&')) {
            result += QStringLiteral("&&");
        } else if (c == QLatin1Char('~')) {
            result += QLatin1Char('&');
        } else {
            result += c;
        }
    }
    return result;
}

TopLevelWidget::TopLevelWidget(HWND hwnd, QWidget* owner, Qt::WindowFlags flags)
    : QWidget(owner, flags), hwnd_(hwnd)
{
}

void TopLevelWidget::Place(const QRect& rect)
{
    setFixedSize(rect.size());
    if (rect.topLeft() != wanted_.topLeft()) {
        corrections_ = 0;
    }
    wanted_ = rect;
    if (geometry().topLeft() != wanted_.topLeft()) {
        MoveInside();
    }
}

void TopLevelWidget::ShowPlaced()
{
    show();
    if (geometry().topLeft() != wanted_.topLeft()) {
        MoveInside();
    }
}

// Before the window is shown its geometry is the inside; once shown, move() places the frame.
void TopLevelWidget::MoveInside()
{
    if (!isVisible()) {
        setGeometry(wanted_);
        return;
    }
    const QPoint frameOffset = geometry().topLeft() - frameGeometry().topLeft();
    move(wanted_.topLeft() - frameOffset);
}

void TopLevelWidget::closeEvent(QCloseEvent* event)
{
    event->ignore();
    InputClose(hwnd_);
}

void TopLevelWidget::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (!isVisible()) {
        return;
    }
    const QRect inside = geometry();
    if (inside.topLeft() == wanted_.topLeft()) {
        return;
    }
    if (frameGeometry().topLeft() == wanted_.topLeft() && corrections_ < kMaxCorrections) {
        ++corrections_;
        MoveInside();
        return;
    }
    wanted_.moveTopLeft(inside.topLeft());
    InputMoved(hwnd_, DesktopOrigin(inside));
}

void TopLevelWidget::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && defaultButton_ != nullptr && defaultButton_->isEnabled() &&
        defaultButton_->isVisible()) {
        defaultButton_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

ClientWidget::ClientWidget(HWND hwnd, Surface* surface, QWidget* parent)
    : QWidget(parent), hwnd_(hwnd), surface_(surface)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
}

void ClientWidget::SetSurface(Surface* surface)
{
    if (surface != surface_) {
        surface_ = surface;
        picture_ = QImage();
        update();
    }
}

void ClientWidget::UpdateSurfaceRect(const RECTL& rcl)
{
    assert(surface_ != nullptr);
    QSize surfaceSize;
    {
        std::lock_guard lock(surface_->Mutex());
        surfaceSize = QSize(surface_->Width(), surface_->Height());
    }
    if (surfaceSize != size()) {
        update();
        return;
    }
    update(QtRectInParent(rcl, surfaceSize.height()));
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
