// Tests of what the X server shows of a client (run under Xvfb): after each thing the host does
// around a client, the pixels read back from the screen are the client's surface.
#include "qthost.h"
#include "surface.h"
#include "watchdog.h"

#include "pm.h"

#include <QApplication>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <gtest/gtest.h>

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

// The client's pixels as the X server shows them on the screen, bottom row first like a surface.
std::vector<std::uint32_t> ScreenPixels(const QWidget& client)
{
    xcb_connection_t* connection = Connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const QPoint corner = client.mapToGlobal(QPoint(0, 0));
    const int width = client.width();
    const int height = client.height();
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
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                pixels[static_cast<std::size_t>(height - 1 - y) * static_cast<std::size_t>(width) +
                       static_cast<std::size_t>(x)] =
                    data[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                         static_cast<std::size_t>(x)] &
                    0xFFFFFF;
            }
        }
    }
    std::free(reply);
    return pixels;
}

std::vector<std::uint32_t> SurfacePixels(pm::Surface& surface)
{
    const pm::HandleTable::Guard guard = pm::Handles().Lock();
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < surface.Height(); ++y) {
        pixels.insert(pixels.end(), surface.Row(y), surface.Row(y) + surface.Width());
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
            WinPostMsg(client_, kSentinel, MPVOID, MPVOID);
            QMSG qmsg{};
            while (WinGetMsg(hab_, &qmsg, NULLHANDLE, 0, 0)) {
                WinDispatchMsg(hab_, &qmsg);
                if (qmsg.msg == kSentinel) {
                    break;
                }
            }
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
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::vector<std::uint32_t> shown;
        std::vector<std::uint32_t> drawn;
        do {
            Dispatch();
            drawn = SurfacePixels(*surface);
            shown = ScreenPixels(*client);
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
                      << " pixels other than the surface's";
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

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "cannot create a private home folder\n");
        return EXIT_FAILURE;
    }
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.path()));
    qputenv("QT_QPA_PLATFORM", "xcb");
    QStandardPaths::setTestModeEnabled(true);
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
