// Keeping windows on screen.
#include "qtplace.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace pm {

namespace {

// Zero on all four sides while the frame and the inside coincide, which DecorationMargins takes as
// not framed yet.
QMargins MarginsOf(const QWidget* window)
{
    const QRect frame = window->frameGeometry();
    const QRect inside = window->geometry();
    return QMargins(inside.left() - frame.left(), inside.top() - frame.top(),
                    frame.right() - inside.right(), frame.bottom() - inside.bottom());
}

} // namespace

QRect MovedInside(const QRect& rect, const QRect& area)
{
    // QRect's right() is left + width - 1, hence the + 1: in an area from 0 to 1919, a rect 400
    // wide at 1700 moves to 1520. The outer max lets the left edge win when the rect is too wide.
    const int x = std::max(area.left(), std::min(rect.left(), area.right() + 1 - rect.width()));
    const int y = std::max(area.top(), std::min(rect.top(), area.bottom() + 1 - rect.height()));
    return QRect(QPoint(x, y), rect.size());
}

QRect AvailableArea(const QWidget* window)
{
    const QScreen* screen = window->screen();
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    // With no screen the empty rect makes MovedInside answer (0, 0).
    return screen != nullptr ? screen->availableGeometry() : QRect();
}

QMargins DecorationMargins(const QWidget* window)
{
    const QMargins own = MarginsOf(window);
    if (!own.isNull() || window->parentWidget() == nullptr) {
        return own;
    }
    return MarginsOf(window->parentWidget()->window());
}

void MoveInsideAvailableArea(QWidget* window)
{
    const QMargins margins = DecorationMargins(window);
    const QRect frame = window->geometry().marginsAdded(margins);
    const QRect inside = MovedInside(frame, AvailableArea(window)).marginsRemoved(margins);
    if (inside.topLeft() != window->geometry().topLeft()) {
        // move() places the frame, so the window's present frame offset is taken off, not the
        // margins, which may be the owner's.
        window->move(inside.topLeft() - (window->geometry().topLeft() - window->pos()));
    }
}

} // namespace pm
