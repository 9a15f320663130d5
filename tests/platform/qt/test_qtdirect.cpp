// Tests of the direct presentation on an X display (run under Xvfb): what the GUI thread presents
// reaches the client's X window at once, small and large alike; damage drawn on another thread
// reaches it while the GUI thread does nothing, once it is allowed and only while it is, only for
// a shown client that paints on screen in a window of its own, and only where it is shown.
#include "handles.h"
#include "pm/pmres.h"
#include "privatehome.h"
#include "qtdirect.h"
#include "surface.h"
#include "watchdog.h"

#include <QPalette>
#include <QTest>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <xcb/xcb.h>

namespace {

constexpr HWND kClient = 0x1234;
constexpr int kWidth = 40;
constexpr int kHeight = 30;
// Large enough to go through memory shared with the server.
constexpr int kLargeWidth = 200;
constexpr int kLargeHeight = 120;
constexpr QPoint kCorner{5, 7}; // the client in its window
constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kOrange = 0xFF8000;

xcb_connection_t* Connection()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

// A client as the host makes it on X: a window of its own that paints on screen, through the
// presenter only.
class OnScreenClient : public QWidget {
  public:
    explicit OnScreenClient(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_NativeWindow);
        setAttribute(Qt::WA_PaintOnScreen);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    QPaintEngine* paintEngine() const override { return nullptr; }

  protected:
    void paintEvent(QPaintEvent* /*event*/) override {}
};

class QtDirectTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        QPalette palette;
        palette.setColor(QPalette::Window, Qt::black);
        top_.setPalette(palette);
        top_.setAutoFillBackground(true);
        top_.setFixedSize(kLargeWidth + 20, kLargeHeight + 20);
        client_ = new OnScreenClient(&top_);
        client_->setGeometry(QRect(kCorner, QSize(kWidth, kHeight)));
        top_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&top_));
        QCoreApplication::processEvents();
    }

    void TearDown() override { direct_.Stop(); }

    // Fills a surface rectangle (exclusive upper bounds) and hands it to the presenter on a
    // thread of its own, as the highlight thread does, and flushes when flush is set; returns
    // what Present said. The GUI thread handles no events meanwhile.
    bool DrawElsewhere(const RECTL& rcl, std::uint32_t colour, bool flush = true)
    {
        bool taken = false;
        std::thread drawer([&] {
            {
                const pm::HandleTable::Guard guard = pm::Handles().Lock();
                for (int y = rcl.yBottom; y < rcl.yTop; ++y) {
                    std::fill(surface_->Row(y) + rcl.xLeft, surface_->Row(y) + rcl.xRight, colour);
                }
                taken = direct_.Present(guard, kClient, rcl);
            }
            if (flush) {
                direct_.Flush();
            }
        });
        drawer.join();
        return taken;
    }

    void Fill(const RECTL& rcl, std::uint32_t colour)
    {
        const pm::HandleTable::Guard guard = pm::Handles().Lock();
        for (int y = rcl.yBottom; y < rcl.yTop; ++y) {
            std::fill(surface_->Row(y) + rcl.xLeft, surface_->Row(y) + rcl.xRight, colour);
        }
    }

    // The colour the screen shows at client pixel x, y (lower left origin).
    std::uint32_t Shown(int x, int y)
    {
        xcb_connection_t* connection = Connection();
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        const QPoint at = client_->mapToGlobal(QPoint(x, client_->height() - 1 - y));
        xcb_get_image_reply_t* reply =
            xcb_get_image_reply(connection,
                                xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root,
                                              static_cast<std::int16_t>(at.x()),
                                              static_cast<std::int16_t>(at.y()), 1, 1, 0xFFFFFFFF),
                                nullptr);
        std::uint32_t pixel = 0xDEADBEEF;
        if (reply != nullptr && xcb_get_image_data_length(reply) >= 4) {
            std::memcpy(&pixel, xcb_get_image_data(reply), sizeof pixel);
            pixel &= 0xFFFFFF;
        }
        std::free(reply);
        return pixel;
    }

    Watchdog watchdog_;
    QWidget top_;
    OnScreenClient* client_ = nullptr;
    std::shared_ptr<pm::Surface> surface_ = std::make_shared<pm::Surface>(kWidth, kHeight);
    std::vector<RECTL> unsent_;
    pm::DirectPresenter direct_{[this](HWND, const RECTL& rcl) { unsent_.push_back(rcl); }};
};

// The GUI thread's presentation shows at once, flipped, whether it is a whole frame (sent through
// shared memory) or a small rectangle (sent inline), frame after frame; where the surface is
// smaller than the client, the part they share.
TEST_F(QtDirectTest, PresentNowShowsWholeFramesAndSmallRectanglesAtOnce)
{
    client_->resize(kLargeWidth, kLargeHeight);
    surface_->Resize(kLargeWidth, kLargeHeight);
    const QRect whole(0, 0, kLargeWidth, kLargeHeight);
    for (const std::uint32_t colour : {kOrange, 0x00FF00u, 0x0000FFu}) {
        Fill(RECTL{0, 0, kLargeWidth, kLargeHeight}, colour);
        ASSERT_TRUE(direct_.PresentNow(*client_, *surface_, whole));
        Fill(RECTL{10, 20, 14, 22}, 0xFFFFFF);
        ASSERT_TRUE(direct_.PresentNow(*client_, *surface_, QRect(10, kLargeHeight - 22, 4, 2)));
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{kLargeWidth - 1, kLargeHeight - 1},
                                   std::pair{9, 20}, std::pair{14, 21}}) {
            EXPECT_EQ(Shown(x, y), colour) << x << ", " << y;
        }
        EXPECT_EQ(Shown(10, 20), 0xFFFFFFu);
        EXPECT_EQ(Shown(13, 21), 0xFFFFFFu);
    }

    Fill(RECTL{0, 0, kLargeWidth, kLargeHeight}, kBlack);
    direct_.PresentNow(*client_, *surface_, whole);
    surface_->Resize(kWidth, kHeight);
    Fill(RECTL{0, 0, kWidth, kHeight}, kOrange);
    ASSERT_TRUE(direct_.PresentNow(*client_, *surface_, whole));
    // The surface's bottom row is the client's row kHeight - 1 from the top.
    EXPECT_EQ(Shown(0, kLargeHeight - kHeight), kOrange);
    EXPECT_EQ(Shown(kWidth - 1, kLargeHeight - 1), kOrange);
    EXPECT_EQ(Shown(kWidth, kLargeHeight - 1), kBlack);
    EXPECT_EQ(Shown(0, kLargeHeight - kHeight - 1), kBlack);
}

// Once allowed, the rectangle shows at the flush and flipped: its bottom row is the client's
// row kHeight - 1 - yBottom counted from the top; the pixels around it stay as they were.
TEST_F(QtDirectTest, AllowedDamageFromAnotherThreadReachesTheWindowAtTheFlush)
{
    const RECTL rcl{3, 2, 9, 6};
    EXPECT_FALSE(DrawElsewhere(rcl, kOrange)) << "presented before it was allowed";
    EXPECT_EQ(Shown(3, 2), kBlack);

    direct_.Allow(kClient, *client_, surface_);
    EXPECT_TRUE(DrawElsewhere(rcl, kOrange, false));
    EXPECT_EQ(Shown(3, 2), kBlack) << "sent before the flush";
    direct_.Flush();
    for (const auto& [x, y] : {std::pair{3, 2}, std::pair{8, 5}, std::pair{5, 4}}) {
        EXPECT_EQ(Shown(x, y), kOrange) << x << ", " << y;
    }
    for (const auto& [x, y] :
         {std::pair{2, 2}, std::pair{9, 5}, std::pair{3, 1}, std::pair{3, 6}}) {
        EXPECT_EQ(Shown(x, y), kBlack) << x << ", " << y;
    }
}

// A drawing thread's frames large enough for the shared image show whole and flipped from the
// first on, the image made for them and then made larger on that thread, and so does a small
// rectangle sent inline after each.
TEST_F(QtDirectTest, ADrawingThreadsLargeFramesShowFromTheFirstOn)
{
    // Rows of the whole width: the first frame just large enough, the second larger.
    constexpr int kRowBytes = kLargeWidth * 4;
    constexpr int kFirstRows = static_cast<int>(pm::DirectPresenter::kSharedFrom) / kRowBytes + 1;
    static_assert(kFirstRows < kLargeHeight);
    for (const int rows : {kFirstRows, kLargeHeight}) {
        SCOPED_TRACE(rows);
        direct_.Revoke(kClient);
        client_->resize(kLargeWidth, rows);
        surface_->Resize(kLargeWidth, rows);
        QCoreApplication::processEvents();
        direct_.Allow(kClient, *client_, surface_);
        ASSERT_TRUE(DrawElsewhere(RECTL{0, 0, kLargeWidth, rows}, kOrange));
        ASSERT_TRUE(DrawElsewhere(RECTL{10, 1, 14, 3}, 0xFFFFFF));
        for (const auto& [x, y, colour] :
             {std::tuple{0, 0, kOrange}, std::tuple{kLargeWidth - 1, rows - 1, kOrange},
              std::tuple{9, 1, kOrange}, std::tuple{13, 2, 0xFFFFFFu}}) {
            EXPECT_EQ(Shown(x, y), colour) << x << ", " << y;
        }
    }
}

// Damage taken and not flushed yet is handed back when the presentation is taken back, for the
// GUI thread to present; nothing is taken from then on.
TEST_F(QtDirectTest, RevokeHandsBackWhatWasNotSentAndTakesNoMore)
{
    direct_.Allow(kClient, *client_, surface_);
    EXPECT_TRUE(DrawElsewhere(RECTL{1, 1, 4, 3}, kOrange, false));
    EXPECT_TRUE(DrawElsewhere(RECTL{10, 8, 12, 9}, kOrange, false));
    direct_.Revoke(kClient);
    ASSERT_EQ(unsent_.size(), 1u);
    EXPECT_EQ(unsent_[0].xLeft, 1);
    EXPECT_EQ(unsent_[0].yBottom, 1);
    EXPECT_EQ(unsent_[0].xRight, 12);
    EXPECT_EQ(unsent_[0].yTop, 9);
    direct_.Flush();
    EXPECT_EQ(Shown(1, 1), kBlack);
    EXPECT_FALSE(DrawElsewhere(RECTL{1, 1, 4, 3}, kOrange));
    EXPECT_EQ(Shown(1, 1), kBlack);
    direct_.Revoke(kClient);
    EXPECT_EQ(unsent_.size(), 1u);
}

// The pixels go into the client's own window, which the X server clips: a window laid over the
// client keeps its pixels, and a client moved after the allowance is drawn where it is now.
TEST_F(QtDirectTest, TheServerKeepsDirectPixelsInsideWhatIsShownOfTheClient)
{
    direct_.Allow(kClient, *client_, surface_);
    client_->move(kCorner + QPoint(6, 4));
    QWidget cover(&top_);
    cover.setAttribute(Qt::WA_NativeWindow);
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::white);
    cover.setPalette(palette);
    cover.setAutoFillBackground(true);
    cover.setGeometry(QRect(client_->mapTo(&top_, QPoint(0, 0)), QSize(10, 10)));
    cover.show();
    cover.raise();
    ASSERT_TRUE(QTest::qWaitFor([this] { return Shown(0, kHeight - 1) == 0xFFFFFF; }));

    EXPECT_TRUE(DrawElsewhere(RECTL{0, 0, kWidth, kHeight}, kOrange));
    EXPECT_EQ(Shown(0, kHeight - 1), 0xFFFFFFu) << "drawn over the window laid over the client";
    EXPECT_EQ(Shown(9, kHeight - 10), 0xFFFFFFu);
    EXPECT_EQ(Shown(10, kHeight - 1), kOrange);
    EXPECT_EQ(Shown(kWidth - 1, 0), kOrange);
}

// A client without a window of its own, one Qt paints, or one not shown, is not allowed: its
// pixels would land where they do not belong or be painted over. A surface resized after the
// allowance is not presented either.
TEST_F(QtDirectTest, OnlyAShownClientInAWindowOfItsOwnAtTheSurfacesSizeIsPresented)
{
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    std::unique_ptr<QWidget> alien;
    const Case cases[] = {
        {"client hidden", [this] { client_->hide(); }},
        {"client smaller than the surface", [this] { client_->resize(kWidth - 1, kHeight); }},
        {"surface resized after the allowance",
         [this] {
             direct_.Allow(kClient, *client_, surface_);
             surface_->Resize(kWidth, kHeight + 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        client_->setGeometry(QRect(kCorner, QSize(kWidth, kHeight)));
        client_->show();
        surface_->Resize(kWidth, kHeight);
        direct_.Revoke(kClient);
        c.change();
        QCoreApplication::processEvents();
        direct_.Allow(kClient, *client_, surface_);
        EXPECT_FALSE(DrawElsewhere(RECTL{0, 0, 2, 2}, kOrange));
    }
    alien = std::make_unique<QWidget>(&top_);
    alien->setGeometry(QRect(kCorner, QSize(kWidth, kHeight)));
    alien->show();
    QCoreApplication::processEvents();
    ASSERT_EQ(alien->internalWinId(), WId{0});
    direct_.Allow(kClient, *alien, surface_);
    EXPECT_FALSE(DrawElsewhere(RECTL{0, 0, 2, 2}, kOrange))
        << "allowed without a window of its own";
    EXPECT_FALSE(direct_.PresentNow(*alien, *surface_, QRect(0, 0, 2, 2)));

    QWidget painted(&top_);
    painted.setAttribute(Qt::WA_NativeWindow);
    painted.setGeometry(QRect(kCorner, QSize(kWidth, kHeight)));
    painted.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(painted.windowHandle()));
    direct_.Allow(kClient, painted, surface_);
    EXPECT_FALSE(DrawElsewhere(RECTL{0, 0, 2, 2}, kOrange)) << "allowed where Qt paints";
    EXPECT_FALSE(direct_.PresentNow(painted, *surface_, QRect(0, 0, 2, 2)));

    // A window of another pixel format: 32 bits of depth, with alpha.
    QWidget translucent;
    translucent.setAttribute(Qt::WA_TranslucentBackground);
    OnScreenClient* other = new OnScreenClient(&translucent);
    other->setGeometry(QRect(QPoint(0, 0), QSize(kWidth, kHeight)));
    translucent.resize(kWidth, kHeight);
    translucent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&translucent));
    direct_.Allow(kClient, *other, surface_);
    EXPECT_FALSE(DrawElsewhere(RECTL{0, 0, 2, 2}, kOrange)) << "allowed in another format";
    EXPECT_FALSE(direct_.PresentNow(*other, *surface_, QRect(0, 0, 2, 2)));
}

} // namespace

// The core's resource lookup needs a table; these tests load nothing.
const RESOURCEMODULE& ProgramResources()
{
    static const RESOURCEMODULE module = {nullptr, 0};
    return module;
}

int main(int argc, char** argv)
{
    return RunQtTests(argc, argv, "xcb");
}
