// Keeping windows on screen.
#include "qtplace.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace pm {

namespace {

// Rectangle arithmetic that picks where a window's frame goes, and the widget queries that feed
// it. PlacedBeside runs its candidate places through MovedInside, and KeptBeside falls back on
// PlacedBeside. MoveInsideAvailableArea adds the decoration margins, clamps the whole frame and
// takes the margins off again before it moves the widget. QRect's right() and bottom() are the
// last pixel inside, hence the + 1 where the first pixel beyond is meant.
QMargins MarginsOf(const QWidget* window)
{
    const QRect frame = window->frameGeometry();
    const QRect inside = window->geometry();
    return QMargins(inside.left() - frame.left(), inside.top() - frame.top(),
                    frame.right() - inside.right(), frame.bottom() - inside.bottom());
}

int CoveredArea(const QRect& a, const QRect& b)
{
    const QRect common = a.intersected(b);
    return common.isEmpty() ? 0 : common.width() * common.height();
}

} // namespace

QRect PlacedBeside(const QRect& frame, const QSize& size, const QRect& area, int gap)
{
    const int right = frame.right() + 1 + gap;
    const int left = frame.left() - gap - size.width();
    const int above = frame.top() - gap - size.height();
    const int below = frame.bottom() + 1 + gap;
    // AvailableArea gives a null rectangle when there is no screen; MovedInside would pull the box
    // to 0, 0 in it, so here it stays unclamped.
    if (area.isEmpty()) {
        return QRect(QPoint(right, frame.top()), size);
    }
    const QPoint beside[] = {
        {right, frame.top()}, {left, frame.top()}, {frame.left(), above}, {frame.left(), below}};
    for (const QPoint& place : beside) {
        // Clamped before the test, so the gap may shrink: in an area 0 to 999 with the frame's
        // right() at 699 and a gap of 10, a box 300 wide moves from 710 to 700 and still fits; one
        // 320 wide lands at 680, over the frame, and the next place is tried.
        const QRect box = MovedInside(QRect(place, size), area);
        if (!box.intersects(frame)) {
            return box;
        }
    }
    // Nowhere beside it: the least covered of the places against the frame's edges and the
    // area's, the earlier of two that cover alike.
    const int xs[] = {right, left, frame.left(), area.right() + 1 - size.width(), area.left()};
    const int ys[] = {frame.top(), above, below, area.bottom() + 1 - size.height(), area.top()};
    QRect best = MovedInside(QRect(QPoint(right, frame.top()), size), area);
    int bestCovered = CoveredArea(best, frame);
    for (const int x : xs) {
        for (const int y : ys) {
            const QRect box = MovedInside(QRect(QPoint(x, y), size), area);
            const int covered = CoveredArea(box, frame);
            if (covered < bestCovered) {
                best = box;
                bestCovered = covered;
            }
        }
    }
    return best;
}

QRect KeptBeside(const QRect& box, const QRect& frame, const QRect& area, int gap)
{
    if (area.contains(box) && !box.intersects(frame)) {
        return box;
    }
    return PlacedBeside(frame, box.size(), area, gap);
}

QRect Cascaded(const QRect& frame, int steps, int step, const QRect& area)
{
    const int shift = steps * step;
    const QRect lower = frame.translated(shift, shift);
    if (shift == 0 || lower.bottom() <= area.bottom()) {
        return lower;
    }
    return frame.translated(shift, -shift);
}

QRect MovedInside(const QRect& rect, const QRect& area)
{
    // The max comes last so that the area's left edge wins: a width of 1200 in an area 0 to 999
    // gives -200, then 0.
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
        // move() takes a position that counts the decoration, while inside is the client's; the
        // widget's present offset between the two converts it, as margins may be the owner's.
        window->move(inside.topLeft() - (window->geometry().topLeft() - window->pos()));
    }
}

} // namespace pm
