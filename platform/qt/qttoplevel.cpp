// Top-level placement under a window manager, close requests and the default button's Enter.
#include "qttoplevel.h"

#include "qtconvert.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>

namespace pm {

namespace {

// How often a window is moved again after a window manager put its frame, not its inside,
// where the window was asked to be.
constexpr int kMaxCorrections = 2;

} // namespace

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

} // namespace pm
