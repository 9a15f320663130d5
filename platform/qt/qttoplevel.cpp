// Top-level placement under a window manager, close requests, keys, and the fixed size.
#include "qttoplevel.h"

#include "qtconvert.h"
#include "qtplace.h"
#include "qtx11.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QWindow>

namespace pm {

namespace {

// How often a window is moved again after a window manager put its frame, not its inside,
// where the window was asked to be.
constexpr int kMaxCorrections = 2;

constexpr Qt::WindowStates kSizeChangingStates = Qt::WindowMaximized | Qt::WindowFullScreen;

} // namespace

TopLevelWidget::TopLevelWidget(HWND hwnd, ULONG frameFlags, QWidget* owner)
    : QWidget(owner, TopLevelFlags(frameFlags)), hwnd_(hwnd), frameFlags_(frameFlags)
{
}

void TopLevelWidget::Place(const QRect& rect)
{
    setFixedSize(rect.size());
    if (rect.topLeft() != wanted_.topLeft()) {
        corrections_ = 0;
    }
    wanted_ = rect;
    FitWanted();
    if (geometry().topLeft() != wanted_.topLeft()) {
        MoveInside();
    }
}

void TopLevelWidget::ShowPlaced()
{
    placing_ = true;
    // The native window of this window alone. QWidget::winId() would make the widget native and,
    // unless the application forbids it, its siblings too: for an owned window those are the
    // owner's client and menu bar, which then lay X windows of their own over the owner's.
    create();
    SetWindowManagerHints(*windowHandle(), frameFlags_);
    show();
    FitWanted();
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

void TopLevelWidget::FitWanted()
{
    const QMargins margins = DecorationMargins(this);
    const QRect fitted =
        MovedInside(wanted_.marginsAdded(margins), AvailableArea(this)).marginsRemoved(margins);
    if (fitted.topLeft() == wanted_.topLeft()) {
        return;
    }
    wanted_ = fitted;
    corrections_ = 0;
    InputMoved(hwnd_, DesktopOrigin(wanted_));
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
    if (SettlePlacement()) {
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
    if (windowState() & kSizeChangingStates) {
        return; // the window manager's own, undone with the state
    }
    placeBeforeMove_ = wanted_.topLeft();
    lastMove_ = std::chrono::steady_clock::now();
    wanted_.moveTopLeft(inside.topLeft());
    InputMoved(hwnd_, DesktopOrigin(inside));
    if (placing_) {
        // The window manager chose a place of its own, partly off screen.
        FitWanted();
        if (wanted_.topLeft() != inside.topLeft()) {
            MoveInside();
        }
    }
}

bool TopLevelWidget::SettlePlacement()
{
    if (!placing_ || !isVisible()) {
        return false;
    }
    const QPoint before = wanted_.topLeft();
    FitWanted();
    if (wanted_.topLeft() != before) {
        MoveInside();
        return true;
    }
    // Framed where it should be: from now on moves are the person's.
    if (geometry().topLeft() == wanted_.topLeft() && frameGeometry() != geometry()) {
        placing_ = false;
    }
    return false;
}

// A window manager may frame the window without moving its inside, so no move tells of the
// frame; by the first paint it is framed.
bool TopLevelWidget::event(QEvent* event)
{
    if (placing_ && event->type() == QEvent::Paint) {
        QMetaObject::invokeMethod(
            this, [this] { SettlePlacement(); }, Qt::QueuedConnection);
    }
    return QWidget::event(event);
}

void TopLevelWidget::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && defaultButton_ != nullptr && defaultButton_->isEnabled() &&
        defaultButton_->isVisible()) {
        defaultButton_->click();
        return;
    }
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        InputKey(hwnd_, Key::Escape);
        return;
    }
    QWidget::keyPressEvent(event);
}

// The program fixes the window's size: a window manager's maximize or full screen is undone.
void TopLevelWidget::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && (windowState() & kSizeChangingStates)) {
        setWindowState(windowState() & ~kSizeChangingStates);
        // A move just before the state came with it (icewm and xfwm4 move to the corner first).
        constexpr std::chrono::milliseconds kSameRequest(500);
        if (std::chrono::steady_clock::now() - lastMove_ < kSameRequest &&
            placeBeforeMove_ != wanted_.topLeft()) {
            wanted_.moveTopLeft(placeBeforeMove_);
            corrections_ = 0;
            InputMoved(hwnd_, DesktopOrigin(wanted_));
        }
        MoveInside();
    }
}

} // namespace pm
