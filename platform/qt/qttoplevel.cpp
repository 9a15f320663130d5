// Top-level placement under a window manager, close requests, keys, and the fixed size.
#include "qttoplevel.h"

#include "qtconvert.h"
#include "qtplace.h"
#include "qtx11.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QStyle>
#include <QWindow>

#include <cstdlib>

namespace pm {

namespace {

// How often a window is moved again after a window manager put its frame, not its inside,
// where the window was asked to be.
constexpr int kMaxCorrections = 2;

constexpr Qt::WindowStates kSizeChangingStates = Qt::WindowMaximized | Qt::WindowFullScreen;

// How soon after a request of the program the window manager's answer to it comes.
constexpr std::chrono::milliseconds kSameRequest(500);

// The gap between a main window's frame and a box placed beside it.
constexpr int kBesideGap = 10;

} // namespace

TopLevelWidget::TopLevelWidget(HWND hwnd, ULONG frameFlags, QWidget* owner)
    : QWidget(owner, TopLevelFlags(frameFlags)), hwnd_(hwnd), frameFlags_(frameFlags)
{
}

QRect TopLevelWidget::CascadedOnce(const QRect& rect)
{
    // At the first place the core gives the window, not the empty rectangle it is created with.
    if (cascadeSteps_ == 0 || rect.isEmpty()) {
        return rect;
    }
    // From where the first copy's would stand: on screen.
    const QMargins margins = DecorationMargins(this);
    const QRect area = AvailableArea(this);
    const QRect cascaded = Cascaded(MovedInside(rect.marginsAdded(margins), area), cascadeSteps_,
                                    TitleBarHeight(), area)
                               .marginsRemoved(margins);
    cascadeSteps_ = 0;
    InputMoved(hwnd_, DesktopOrigin(cascaded));
    return cascaded;
}

void TopLevelWidget::Place(const QRect& asked)
{
    const QRect rect = CascadedOnce(asked);
    if (rect.topLeft() != wanted_.topLeft()) {
        corrections_ = 0;
    }
    if (rect.size() != wanted_.size()) {
        resizes_ = 0;
    }
    // The size first, so that the resize it brings is not taken for another program's.
    wanted_.setSize(rect.size());
    setFixedSize(rect.size());
    wanted_ = rect;
    if (beside_ != nullptr) {
        besideAt_ = beside_->geometry().topLeft();
    }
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
    if (beside_ != nullptr &&
        QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        windowHandle()->setTransientParent(beside_->windowHandle());
    }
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
    const QRect area = AvailableArea(this);
    const QRect outside = wanted_.marginsAdded(margins);
    const bool keptBeside = beside_ != nullptr && beside_->isVisible() && !isModal();
    const QRect fitted =
        (keptBeside ? KeptBeside(outside, beside_->frameGeometry(), area, kBesideGap)
                    : MovedInside(outside, area))
            .marginsRemoved(margins);
    if (fitted.topLeft() == wanted_.topLeft()) {
        return;
    }
    wanted_ = fitted;
    corrections_ = 0;
    InputMoved(hwnd_, DesktopOrigin(wanted_));
}

void TopLevelWidget::KeepBeside(TopLevelWidget* frame)
{
    if (frame == beside_) {
        return;
    }
    if (beside_ != nullptr) {
        beside_->removeEventFilter(this);
    }
    beside_ = frame;
    if (frame != nullptr) {
        besideAt_ = frame->geometry().topLeft();
        frame->installEventFilter(this);
    }
}

void TopLevelWidget::FollowFrame()
{
    const QPoint at = beside_->geometry().topLeft();
    const QPoint moved = at - besideAt_;
    besideAt_ = at;
    if (moved.isNull() || !isVisible()) {
        return;
    }
    wanted_.translate(moved);
    corrections_ = 0;
    InputMoved(hwnd_, DesktopOrigin(wanted_));
    FitWanted();
    MoveInside();
}

int TopLevelWidget::TitleBarHeight() const
{
    const int framed = DecorationMargins(this).top();
    return framed > 0 ? framed : style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
}

bool TopLevelWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == beside_ && isVisible()) {
        if (event->type() == QEvent::Move) {
            FollowFrame();
        } else if (event->type() == QEvent::WindowActivate) {
            // A click on the map raises the frame: the box comes up with it instead of staying
            // behind other windows. The frame's activation that gives the focus back is not
            // another.
            if (givingBack_) {
                givingBack_ = false;
            } else {
                raisedWithFrame_ = std::chrono::steady_clock::now();
                raise();
            }
        } else if (event->type() == QEvent::WindowDeactivate) {
            // Qt activates the next window first: a raise's answer has come by now.
            raisedWithFrame_ = {};
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The size is fixed, but another program may still resize the window (icewm obeys a resize
// request for it): the window asks for its own size back, a few times at most in a row.
void TopLevelWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (size() == wanted_.size()) {
        resizes_ = 0;
        return;
    }
    if (!isVisible() || wanted_.isEmpty() || (windowState() & kSizeChangingStates) ||
        resizes_ >= kMaxCorrections) {
        return;
    }
    ++resizes_;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (size() != wanted_.size()) {
                resize(wanted_.size());
                TakeBackSizeChange();
            }
        },
        Qt::QueuedConnection);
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
    // The window manager put its frame where the inside was asked for: its top there, its left
    // there or a border's width off it (openbox, once the window is framed).
    const QPoint frameAt = frameGeometry().topLeft();
    const bool framedAtInside =
        frameAt.y() == wanted_.top() &&
        std::abs(frameAt.x() - wanted_.left()) <= inside.left() - frameAt.x();
    if (framedAtInside && corrections_ < kMaxCorrections) {
        ++corrections_;
        FitWanted();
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
    // A window manager that activates a window raised by its program (xfwm4) gave this box the
    // focus that the frame just had: it goes back, unless the frame went from the screen (a
    // minimize that came as the box rose).
    if (event->type() == QEvent::WindowActivate &&
        std::chrono::steady_clock::now() - raisedWithFrame_ < kSameRequest) {
        raisedWithFrame_ = {};
        QMetaObject::invokeMethod(
            this,
            [this] {
                QWidget* frame = beside_;
                if (frame != nullptr && frame->isVisible() && !frame->isMinimized() &&
                    IsViewable(*frame->windowHandle()) && isActiveWindow()) {
                    givingBack_ = true;
                    frame->activateWindow();
                }
            },
            Qt::QueuedConnection);
    }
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
        TakeBackSizeChange();
    }
}

// A move just before a change of size came with it (icewm and xfwm4 move a window to the corner
// as they maximize it): it goes back where it was.
void TopLevelWidget::TakeBackSizeChange()
{
    if (std::chrono::steady_clock::now() - lastMove_ < kSameRequest &&
        placeBeforeMove_ != wanted_.topLeft()) {
        wanted_.moveTopLeft(placeBeforeMove_);
        corrections_ = 0;
        InputMoved(hwnd_, DesktopOrigin(wanted_));
    }
    MoveInside();
}

} // namespace pm
