// Keeping windows on screen: the least move into the available area, a shown window's frame, a box
// placed beside a main window on every screen, and the cascade of a second copy.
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

// The main window's frame and the box as the program makes them, title bars and borders
// included, in Qt's (device independent) pixels: the same at every scale.
constexpr QSize kFrame(492, 435);
constexpr QSize kBox(168, 103);
constexpr int kGap = 10;

TEST(QtPlacement, BoxGoesWhereItCoversNothingOfTheFrame)
{
    const struct {
        const char* what;
        QSize screen; // in the screen's own pixels
        int scale;
        int panel; // rows a panel takes at the bottom
        QPoint frame;
        QPoint expected;
    } cases[] = {
        {"beside at the lower left", {1280, 1024}, 1, 0, {0, 589}, {502, 589}},
        {"beside under a panel", {1280, 1024}, 1, 30, {0, 559}, {502, 559}},
        {"beside on a large screen at scale 2", {2560, 2048}, 2, 0, {0, 589}, {502, 589}},
        {"beside at scale 2 on a wide screen", {2560, 1440}, 2, 0, {0, 285}, {502, 285}},
        {"left of a frame at the right edge", {1920, 1080}, 1, 0, {1420, 300}, {1242, 300}},
        {"beside, moved up to stay on screen", {1920, 1080}, 1, 0, {200, 1000}, {702, 977}},
        {"beside on a small screen", {800, 600}, 1, 0, {0, 165}, {502, 165}},
        {"below on a tall narrow screen", {700, 1200}, 1, 0, {100, 0}, {100, 445}},
        {"above on a tall narrow screen", {700, 1200}, 1, 0, {100, 700}, {100, 587}},
        // No room around the frame: the box covers the least, a strip of the frame's title bar.
        {"least covered at scale 2 on 1280 x 1024", {1280, 1024}, 2, 0, {0, 77}, {472, 0}},
        {"least covered on 640 x 480", {640, 480}, 1, 0, {0, 45}, {472, 0}},
        {"beside a frame taller than the screen", {1366, 768}, 2, 0, {0, 0}, {502, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QRect area(0, 0, c.screen.width() / c.scale, c.screen.height() / c.scale - c.panel);
        const QRect frame(c.frame, kFrame);
        const QRect box = pm::PlacedBeside(frame, kBox, area, kGap);
        EXPECT_EQ(box, QRect(c.expected, kBox));
        EXPECT_TRUE(area.contains(box));
    }
}

// Wherever a frame stands on a screen with room for both, the box is on screen and beside it.
TEST(QtPlacement, BoxNeverCoversAFrameWhereThereIsRoom)
{
    const QRect area(0, 0, 1280, 1024);
    for (int x = area.left(); x + kFrame.width() <= area.right() + 1; x += 37) {
        for (int y = area.top(); y + kFrame.height() <= area.bottom() + 1; y += 29) {
            const QRect frame(QPoint(x, y), kFrame);
            const QRect box = pm::PlacedBeside(frame, kBox, area, kGap);
            ASSERT_TRUE(area.contains(box)) << x << "," << y;
            ASSERT_FALSE(box.intersects(frame)) << x << "," << y;
        }
    }
}

TEST(QtPlacement, BoxStaysWhereItIsUnlessItCoversTheFrameOrLeavesTheScreen)
{
    const QRect area(0, 0, 1280, 1024);
    const QRect frame(QPoint(100, 300), kFrame);
    const struct {
        const char* what;
        QPoint box;
        QPoint expected;
    } cases[] = {
        {"where the core put it, beside", {602, 300}, {602, 300}},
        {"where the person put it, below", {150, 800}, {150, 800}},
        {"over the map", {300, 400}, {602, 300}},
        {"touching the frame's right edge", {591, 300}, {602, 300}},
        {"partly off the screen", {1200, 300}, {602, 300}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(pm::KeptBeside(QRect(c.box, kBox), frame, area, kGap), QRect(c.expected, kBox));
    }
}

TEST(QtPlacement, CopiesCascadeByTitleBarsDownAndRightOrUpWhereThereIsNoRoom)
{
    const QRect area(0, 0, 1280, 1024);
    const struct {
        const char* what;
        QPoint frame;
        int steps;
        QPoint expected;
    } cases[] = {
        {"the first copy", {0, 589}, 0, {0, 589}},
        {"the second, at the bottom", {0, 589}, 1, {22, 567}},
        {"the third, at the bottom", {0, 589}, 2, {44, 545}},
        {"the second, with room below", {100, 100}, 1, {122, 122}},
        {"the second, just room below", {0, 567}, 1, {22, 589}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(pm::Cascaded(QRect(c.frame, kFrame), c.steps, 22, area),
                  QRect(c.expected, kFrame));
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
