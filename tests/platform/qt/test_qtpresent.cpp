// Tests of what the X server shows of a client (run under Xvfb): after each thing the host does
// around a client, the pixels read back from the screen are the client's surface.
#include "dispatch.h"
#include "privatehome.h"
#include "qthost.h"
#include "surface.h"
#include "watchdog.h"

#include "pm.h"

#include <QPointer>
#include <QTest>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <xcb/xcb.h>

namespace {

constexpr ULONG kDialog = 10;
constexpr LONG kClientWidth = 120;
constexpr LONG kClientHeight = 90;
constexpr ULONG kSentinel = 0x1000;

const DLGITEMTEMPLATE kDialogItems[] = {
    {WC_FRAME, static_cast<LONG>(kDialog), "Owned", 40, 30, 80, 40,
     WS_VISIBLE | FS_BORDER | FS_SCREENALIGN, FCF_TITLEBAR},
    {WC_STATIC, 11, "Text", 4, 24, 40, 8, WS_VISIBLE | SS_TEXT, 0},
    {WC_BUTTON, 1, "~OK", 4, 4, 40, 14, WS_VISIBLE | BS_PUSHBUTTON | BS_DEFAULT | WS_TABSTOP, 0},
};
const DLGTEMPLATE kDialogTemplate = {kDialogItems, std::size(kDialogItems)};

} // namespace

const RESOURCEMODULE& ProgramResources()
{
    static const RESOURCE items[] = {
        {RT_DIALOG, kDialog, &kDialogTemplate, sizeof kDialogTemplate},
    };
    static const RESOURCEMODULE module = {items, std::size(items)};
    return module;
}

namespace {

MRESULT TestWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

xcb_connection_t* Connection()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

// The client's pixels as the X server shows them on the screen, in device pixels, bottom row
// first like a surface.
std::vector<std::uint32_t> ScreenPixels(const QWidget& client, int scale)
{
    xcb_connection_t* connection = Connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const QPoint corner = client.mapToGlobal(QPoint(0, 0)) * scale;
    const int width = client.width() * scale;
    const int height = client.height() * scale;
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root,
                      static_cast<std::int16_t>(corner.x()), static_cast<std::int16_t>(corner.y()),
                      static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                      0xFFFFFFFF),
        nullptr);
    std::vector<std::uint32_t> pixels;
    const auto count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (reply != nullptr && xcb_get_image_data_length(reply) >= static_cast<int>(count * 4)) {
        const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(reply));
        pixels.resize(count);
        for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
            const std::uint32_t* row =
                data + (static_cast<std::size_t>(height) - 1 - y) * static_cast<std::size_t>(width);
            for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
                pixels[y * static_cast<std::size_t>(width) + x] = row[x] & 0xFFFFFF;
            }
        }
    }
    std::free(reply);
    return pixels;
}

// The surface's pixels, each as a block of scale x scale, bottom row first.
std::vector<std::uint32_t> SurfacePixels(pm::Surface& surface, int scale)
{
    const pm::HandleTable::Guard guard = pm::Handles().Lock();
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < surface.Height() * scale; ++y) {
        const std::uint32_t* row = surface.Row(y / scale);
        for (int x = 0; x < surface.Width() * scale; ++x) {
            pixels.push_back(row[x / scale]);
        }
    }
    return pixels;
}

class QtPresentTest : public testing::Test {
  protected:
    void SetUp() override
    {
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        ASSERT_TRUE(WinRegisterClass(hab_, "TESTWIN", TestWindowProc, CS_SIZEREDRAW, 0));
        ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_TASKLIST;
        frame_ = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "TESTWIN", "Test frame", 0, NULLHANDLE,
                                    0, &client_);
        ASSERT_NE(frame_, NULLHANDLE);
        WinSetWindowPos(frame_, NULLHANDLE, 400, 300, kClientWidth, kClientHeight,
                        SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ACTIVATE);
        Dispatch();
    }

    void TearDown() override
    {
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
    }

    pm::QtHost& Host() { return dynamic_cast<pm::QtHost&>(pm::ActiveHost()); }

    // Handles what the core has queued until a message posted now comes back, twice, so that
    // the paints the first round made due come too; then what Qt has queued.
    void Dispatch()
    {
        for (int round = 0; round < 2; ++round) {
            DispatchUntilPosted(hab_, frame_, kSentinel);
        }
        QCoreApplication::processEvents();
    }

    void Fill(const RECTL& rcl, LONG colour)
    {
        const HPS hps = WinGetPS(client_);
        RECTL area = rcl;
        WinFillRect(hps, &area, colour);
        WinReleasePS(hps);
    }

    // Runs Qt's events until the screen shows the client's surface; fails after a few seconds.
    void ExpectScreenShowsSurface(const char* after)
    {
        const QWidget* client = Host().Widget(client_);
        ASSERT_NE(client, nullptr);
        const std::shared_ptr<pm::Surface> surface = pm::QueryWindow(client_).surface;
        ASSERT_NE(surface, nullptr);
        const auto scale = static_cast<int>(client->devicePixelRatio());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::vector<std::uint32_t> shown;
        std::vector<std::uint32_t> drawn;
        do {
            Dispatch();
            drawn = SurfacePixels(*surface, scale);
            shown = ScreenPixels(*client, scale);
            if (shown == drawn) {
                return;
            }
        } while (std::chrono::steady_clock::now() < deadline);
        std::size_t differing = 0;
        for (std::size_t i = 0; i < drawn.size() && i < shown.size(); ++i) {
            if (drawn[i] != shown[i]) {
                ++differing;
            }
        }
        ADD_FAILURE() << "after " << after << " the screen still shows " << differing
                      << " device pixels other than the surface's, at a scale of " << scale;
    }

    Watchdog watchdog_;
    HAB hab_ = NULLHANDLE;
    HMQ hmq_ = NULLHANDLE;
    HWND frame_ = NULLHANDLE;
    HWND client_ = NULLHANDLE;
};

// A dialog owned by the frame is a window inside the frame's widget; showing it must leave the
// client presented where the person sees it, while the dialog is up and after it is gone.
TEST_F(QtPresentTest, DrawingWhileAndAfterAnOwnedDialogIsShownReachesTheScreen)
{
    Fill(RECTL{0, 0, kClientWidth, kClientHeight}, CLR_BLUE);
    ExpectScreenShowsSurface("the first fill");

    const HWND dialog = WinLoadDlg(HWND_DESKTOP, frame_, nullptr, NULLHANDLE, kDialog, nullptr);
    ASSERT_NE(dialog, NULLHANDLE);
    Dispatch();
    Fill(RECTL{80, 50, 110, 80}, CLR_RED);
    ExpectScreenShowsSurface("a fill with the owned dialog shown");

    WinDestroyWindow(dialog);
    Dispatch();
    Fill(RECTL{10, 10, 40, 30}, CLR_YELLOW);
    ExpectScreenShowsSurface("a fill after the owned dialog went");
}

// The highlight thread's way of drawing: fills through a presentation space of its own, then
// sleeps, which sends what it drew to the display, until told to stop.
struct Drawer {
    HPS hps = NULLHANDLE;
    RECTL rcl{};
    std::atomic<bool> stop{false};
    std::atomic<int> frames{0};
};

// The thread's argument is 32 bits wide: the drawer is found here.
Drawer* runningDrawer = nullptr;

void DrawUntilStopped(ULONG /*param*/)
{
    Drawer* drawer = runningDrawer;
    LONG colour = CLR_RED;
    while (!drawer->stop.load()) {
        RECTL area = drawer->rcl;
        WinFillRect(drawer->hps, &area, colour);
        colour = colour == CLR_RED ? CLR_GREEN : CLR_RED;
        drawer->frames.fetch_add(1);
        DosSleep(2);
    }
}

TID StartDrawer(Drawer& drawer)
{
    TID tid = 0;
    runningDrawer = &drawer;
    EXPECT_EQ(DosCreateThread(&tid, DrawUntilStopped, 0, CREATE_READY | STACK_SPARSE, 65536),
              NO_ERROR);
    return tid;
}

// What another thread draws, many frames a second, reaches the screen as the surface holds it
// once the thread stops, also after an owned dialog came and went meanwhile.
TEST_F(QtPresentTest, WhatAnotherThreadDrawsReachesTheScreen)
{
    Fill(RECTL{0, 0, kClientWidth, kClientHeight}, CLR_BLUE);
    ExpectScreenShowsSurface("the first fill");
    Drawer drawer;
    drawer.hps = WinGetPS(client_);
    drawer.rcl = RECTL{20, 20, 50, 45};
    TID tid = StartDrawer(drawer);
    const HWND dialog = WinLoadDlg(HWND_DESKTOP, frame_, nullptr, NULLHANDLE, kDialog, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&drawer] { return drawer.frames.load() > 20; }));
    WinDestroyWindow(dialog);
    const int shown = drawer.frames.load();
    ASSERT_TRUE(QTest::qWaitFor([&] { return drawer.frames.load() > shown + 20; }));
    drawer.stop = true;
    EXPECT_EQ(DosWaitThread(&tid, DCWW_WAIT), NO_ERROR);
    WinReleasePS(drawer.hps);
    ExpectScreenShowsSurface("another thread drew and stopped");
}

// A client destroyed while its frame stays, while another thread draws into it: the host hears of
// it, stops showing it and lets go of its surface only once nothing of its own reads it (clean
// under AddressSanitizer); the drawing thread's calls fail from then on.
TEST_F(QtPresentTest, ClientDestroyedWhileItsFrameStaysAndAnotherThreadDrawsIsLetGo)
{
    Fill(RECTL{0, 0, kClientWidth, kClientHeight}, CLR_BLUE);
    ExpectScreenShowsSurface("the first fill");
    QPointer<QWidget> widget = Host().Widget(client_);
    ASSERT_FALSE(widget.isNull());
    Drawer drawer;
    drawer.hps = WinGetPS(client_);
    drawer.rcl = RECTL{0, 0, kClientWidth, kClientHeight};
    TID tid = StartDrawer(drawer);
    ASSERT_TRUE(QTest::qWaitFor([&drawer] { return drawer.frames.load() > 10; }));

    WinDestroyWindow(client_);
    EXPECT_EQ(Host().Widget(client_), nullptr);
    // Expose the frame again and let every paint, presentation and deferred delete happen.
    QWidget* frame = Host().Widget(frame_);
    frame->hide();
    frame->show();
    const int destroyedAt = drawer.frames.load();
    ASSERT_TRUE(QTest::qWaitFor([&] { return drawer.frames.load() > destroyedAt + 20; }));
    Dispatch();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(widget.isNull()) << "the destroyed client's widget is still there";
    RECTL area{0, 0, 4, 4};
    EXPECT_FALSE(WinFillRect(drawer.hps, &area, CLR_RED)) << "drew into a destroyed window";
    drawer.stop = true;
    EXPECT_EQ(DosWaitThread(&tid, DCWW_WAIT), NO_ERROR);
}

} // namespace

int main(int argc, char** argv)
{
    return RunQtTests(argc, argv, "xcb");
}
