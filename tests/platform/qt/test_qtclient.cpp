// The client presenting its surface (also at a device pixel ratio of 2), damage drawn on another
// thread reaching the window, and its mouse input in the core's pixels.
#include "qtfixture.h"

#include "surface.h"

#include <QBackingStore>
#include <QImage>
#include <QMouseEvent>

#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

// A pattern in which every pixel differs from its neighbours and from its mirror image.
std::uint32_t PatternPixel(int x, int y)
{
    return static_cast<std::uint32_t>(x * 0x010203 + y * 0x30201 + 0x123456) & 0xFFFFFF;
}

void FillPattern(pm::Surface& surface)
{
    {
        const pm::HandleTable::Guard lock = pm::Handles().Lock();
        for (int y = 0; y < surface.Height(); ++y) {
            for (int x = 0; x < surface.Width(); ++x) {
                surface.Row(y)[x] = PatternPixel(x, y);
            }
        }
    }
    surface.ReportDamage(RECTL{0, 0, surface.Width(), surface.Height()});
}

// Every surface pixel covers a scale x scale block of the image, row 0 at the image's bottom.
void ExpectExactBlocks(const QImage& image, pm::Surface& surface, int scale)
{
    ASSERT_EQ(image.size(), QSize(surface.Width() * scale, surface.Height() * scale));
    int wrong = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int sx = x / scale;
            const int sy = surface.Height() - 1 - y / scale;
            const std::uint32_t expected = PatternPixel(sx, sy);
            const std::uint32_t actual = image.pixel(x, y) & 0xFFFFFF;
            if (actual != expected && ++wrong <= 5) {
                ADD_FAILURE() << "image pixel (" << x << ", " << y << ") is " << std::hex << actual
                              << ", surface pixel (" << sx << ", " << sy << ") is " << expected;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(QtHostTest, ClientGrabEqualsTheSurfaceFlipped)
{
    CreateFrame(60, 50);
    pm::Surface& surface = *pm::QueryWindow(client_).surface;
    ASSERT_EQ(QSize(surface.Width(), surface.Height()), Client()->size());
    FillPattern(surface);
    const QImage grab = Client()->grab().toImage();
    const qreal ratio = grab.devicePixelRatio();
    ExpectExactBlocks(grab, surface, static_cast<int>(ratio));
}

TEST_F(QtHostTest, ClientAtPixelRatioTwoShowsExactTwoByTwoBlocks)
{
    CreateFrame(60, 50);
    pm::Surface& surface = *pm::QueryWindow(client_).surface;
    FillPattern(surface);
    QImage image(surface.Width() * 2, surface.Height() * 2, QImage::Format_RGB32);
    image.setDevicePixelRatio(2);
    image.fill(Qt::black);
    Client()->render(&image);
    ExpectExactBlocks(image, surface, 2);
}

// At a zoom the client shows each surface pixel as a block of the zoom times the screen's scale,
// and the pointer reaches the core in surface pixels, with Shift and button 1 as they are.
TEST_F(QtHostTest, ClientAtZoomThreeShowsExactBlocksAndTakesThePointerInSurfacePixels)
{
    CreateFrame(60, 90);
    RECTL rclFrame;
    RECTL rclClient;
    WinQueryWindowRect(frame_, &rclFrame);
    WinQueryWindowRect(client_, &rclClient);
    // 50 rows of client below the menu bar, at zoom 3.
    const LONG cyBars = rclFrame.yTop - rclClient.yTop;
    ASSERT_TRUE(WinSetWindowZoom(client_, 3));
    WinSetWindowPos(frame_, NULLHANDLE, 0, 0, 3 * 60, cyBars + 3 * 50, SWP_SIZE);
    DispatchPending();
    pm::Surface& surface = *pm::QueryWindow(client_).surface;
    ASSERT_EQ(QSize(surface.Width(), surface.Height()), QSize(60, 50));
    ASSERT_TRUE(ProcessUntil([&] { return Client()->size() == QSize(180, 150); }, "the zoom"));
    FillPattern(surface);
    const QImage grab = Client()->grab().toImage();
    ExpectExactBlocks(grab, surface, 3 * static_cast<int>(grab.devicePixelRatio()));

    const struct {
        QEvent::Type type;
        QPoint pos;
        Qt::KeyboardModifiers modifiers;
        USHORT x;
        USHORT y;
        USHORT fsInput;
    } cases[] = {
        {QEvent::MouseButtonPress, QPoint(0, 0), Qt::NoModifier, 0, 49, KC_BUTTON1},
        {QEvent::MouseMove, QPoint(179, 149), Qt::ShiftModifier, 59, 0, KC_BUTTON1 | KC_SHIFT},
        {QEvent::MouseMove, QPoint(5, 146), Qt::NoModifier, 1, 1, KC_BUTTON1},
        {QEvent::MouseButtonRelease, QPoint(6, 147), Qt::NoModifier, 2, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "at (" << c.pos.x() << ", " << c.pos.y() << ")");
        received.clear();
        const Qt::MouseButtons buttons =
            c.type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButton button = c.type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(c.type, QPointF(c.pos), Client()->mapToGlobal(QPointF(c.pos)), button,
                          buttons, c.modifiers);
        QCoreApplication::sendEvent(Client(), &event);
        DispatchPending();
        const std::vector<Received> got = ReceivedExceptSentinels();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(SHORT1FROMMP(got[0].mp1), c.x);
        EXPECT_EQ(SHORT2FROMMP(got[0].mp1), c.y);
        EXPECT_EQ(SHORT2FROMMP(got[0].mp2), c.fsInput);
    }
}

// The client keeps what it painted and copies only the part it paints from the surface: that
// part must show the surface as it is now, even pixels that changed without a report.
TEST_F(QtHostTest, APaintShowsTheSurfaceAsItIsNow)
{
    CreateFrame(60, 50);
    pm::Surface& surface = *pm::QueryWindow(client_).surface;
    FillPattern(surface);
    QImage grab = Client()->grab().toImage();
    const int ratio = static_cast<int>(grab.devicePixelRatio());
    const int height = Client()->height();
    const int top = surface.Height() - 1;
    {
        const pm::HandleTable::Guard lock = pm::Handles().Lock();
        surface.Row(4)[7] = 0xFFFFFF;
        surface.Row(top)[50] = 0x000000;
    }
    grab = Client()->grab().toImage();
    EXPECT_EQ(grab.pixel(7 * ratio, (height - 1 - 4) * ratio) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(grab.pixel(50 * ratio, (height - 1 - top) * ratio) & 0xFFFFFF, 0x000000u);
    EXPECT_EQ(grab.pixel(8 * ratio, (height - 1 - 4) * ratio) & 0xFFFFFF, PatternPixel(8, 4));
}

// The colour a client pixel (Qt's rows) shows in its window's backing store: what its last paint
// event presented there.
QRgb Presented(QWidget* client, const QPoint& pos)
{
    QWidget* top = client->window();
    const auto* image = dynamic_cast<const QImage*>(top->backingStore()->paintDevice());
    if (image == nullptr) {
        return 0;
    }
    const QPoint inTop = client->mapTo(top, pos) * static_cast<int>(image->devicePixelRatio());
    return image->valid(inTop) ? image->pixel(inTop) & 0xFFFFFF : 0;
}

TEST_F(QtHostTest, DamageFromAnotherThreadPresentsTheFlippedRectangles)
{
    CreateFrame(60, 50);
    pm::Surface& surface = *pm::QueryWindow(client_).surface;
    ProcessUntil([this] { return Client()->isVisible(); });
    QCoreApplication::processEvents();
    const int height = Client()->height();
    std::thread drawer([&surface] {
        {
            const pm::HandleTable::Guard lock = pm::Handles().Lock();
            surface.Row(2)[3] = 0xFFFFFF;
            surface.Row(8)[11] = 0x00FF00;
        }
        surface.ReportDamage(RECTL{3, 2, 4, 3});
        surface.ReportDamage(RECTL{10, 5, 12, 9});
    });
    drawer.join();
    // Both rectangles reach the window, in Qt's rows.
    ProcessUntil([&] {
        return Presented(Client(), QPoint(3, height - 3)) == 0xFFFFFFu &&
               Presented(Client(), QPoint(11, height - 9)) == 0x00FF00u;
    });
    const QImage grab = Client()->grab().toImage();
    const int ratio = static_cast<int>(grab.devicePixelRatio());
    EXPECT_EQ(grab.pixel(3 * ratio, (height - 3) * ratio) & 0xFFFFFF, 0xFFFFFFu);
}

// Damage is presented at most once a frame: damage that follows a presentation closely waits
// for the frame to end, and must then be presented, round after round.
TEST_F(QtHostTest, DamageRightAfterAPresentationIsPresentedToo)
{
    CreateFrame(60, 50);
    pm::Surface& surface = *pm::QueryWindow(client_).surface;
    ProcessUntil([this] { return Client()->isVisible(); });
    const int height = Client()->height();
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        const RECTL rcl{2 * round, 1, 2 * round + 1, 2};
        const std::uint32_t colour = 0x102030u * static_cast<std::uint32_t>(round + 1);
        std::thread drawer([&surface, rcl, colour] {
            {
                const pm::HandleTable::Guard lock = pm::Handles().Lock();
                surface.Row(rcl.yBottom)[rcl.xLeft] = colour;
            }
            surface.ReportDamage(rcl);
        });
        drawer.join();
        ProcessUntil(
            [&] { return Presented(Client(), QPoint(rcl.xLeft, height - rcl.yTop)) == colour; });
    }
}

TEST_F(QtHostTest, MouseOverTheClientReachesTheCoreInClientPixelsWithoutCapture)
{
    CreateFrame(60, 50);
    QWidget* client = Client();
    const int height = client->height();
    const struct {
        QEvent::Type type;
        Qt::MouseButton button;
        QPoint pos;
        std::optional<ULONG> msg; // nothing reaches the core when empty
    } cases[] = {
        {QEvent::MouseMove, Qt::NoButton, QPoint(5, 6), WM_MOUSEMOVE},
        {QEvent::MouseButtonPress, Qt::LeftButton, QPoint(10, 0), WM_BUTTON1DOWN},
        {QEvent::MouseMove, Qt::NoButton, QPoint(59, height - 1), WM_MOUSEMOVE},
        {QEvent::MouseMove, Qt::NoButton, QPoint(60, 3), std::nullopt},
        {QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(-1, 3), std::nullopt},
        {QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(7, height), std::nullopt},
        {QEvent::MouseButtonPress, Qt::RightButton, QPoint(7, 8), std::nullopt},
        {QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(7, 8), WM_BUTTON1UP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "at (" << c.pos.x() << ", " << c.pos.y() << ")");
        received.clear();
        const Qt::MouseButtons buttons =
            c.type == QEvent::MouseButtonPress ? Qt::MouseButtons(c.button) : Qt::NoButton;
        QMouseEvent event(c.type, QPointF(c.pos), client->mapToGlobal(QPointF(c.pos)), c.button,
                          buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(client, &event);
        DispatchPending();
        const std::vector<Received> got = ReceivedExceptSentinels();
        if (!c.msg) {
            EXPECT_TRUE(got.empty()) << got.size() << " messages";
            continue;
        }
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].hwnd, client_);
        EXPECT_EQ(got[0].msg, *c.msg);
        EXPECT_EQ(SHORT1FROMMP(got[0].mp1), c.pos.x());
        EXPECT_EQ(SHORT2FROMMP(got[0].mp1), height - 1 - c.pos.y());
    }
}

} // namespace
