// Keeping windows on screen: the least move into the available area, and a shown window's frame.
#include "qtfixture.h"

#include "qtplace.h"

namespace {

TEST(QtPlacement, RectanglesMoveTheLeastDistanceIntoTheArea)
{
    const QRect area(0, 30, 800, 570); // a panel takes the top 30 rows
    const struct {
        QRect rect;
        QPoint expected;
    } cases[] = {
        {QRect(100, 100, 200, 100), QPoint(100, 100)}, // inside already
        {QRect(100, -231, 200, 300), QPoint(100, 30)}, // above the top, under the panel
        {QRect(-20, 550, 200, 100), QPoint(0, 500)},   // off the left and the bottom
        {QRect(700, 100, 200, 100), QPoint(600, 100)}, // off the right
        {QRect(0, 30, 800, 570), QPoint(0, 30)},       // exactly the area
        {QRect(50, 50, 900, 700), QPoint(0, 30)},      // larger: its top left in the area's
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rect.x() << "," << c.rect.y());
        EXPECT_EQ(pm::MovedInside(c.rect, area), QRect(c.expected, c.rect.size()));
    }
}

TEST(QtPlacement, ShownWindowMovesItsFrameInsideTheAvailableArea)
{
    QWidget window;
    window.setFixedSize(120, 80);
    const QRect area = pm::AvailableArea(&window);
    window.move(area.left() - 40, area.top() - 60);
    window.show();
    pm::MoveInsideAvailableArea(&window);
    EXPECT_TRUE(area.contains(window.frameGeometry()))
        << window.frameGeometry().x() << "," << window.frameGeometry().y();
    EXPECT_EQ(window.frameGeometry().topLeft(), area.topLeft());
}

} // namespace
