// The Qt host's tests' shared parts: their resources, waits and scripted answers, the fixture's
// window class, and the main that creates the application before the tests run.
#include "qtfixture.h"

#include "dispatch.h"

#include "privatehome.h"

#include <QDialog>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

void PrintTo(const RECTL& rcl, std::ostream* os)
{
    *os << "{" << rcl.xLeft << ", " << rcl.yBottom << ", " << rcl.xRight << ", " << rcl.yTop << "}";
}

QT_BEGIN_NAMESPACE
void PrintTo(const QRect& rect, std::ostream* os)
{
    *os << "QRect(" << rect.x() << ", " << rect.y() << " " << rect.width() << "x" << rect.height()
        << ")";
}
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

constexpr ULONG kIconWidth = 4;
constexpr ULONG kIconHeight = 4;

const MENUITEMTEMPLATE kMenuItems[] = {
    {0, 100, "~File", 0},
    {1, 101, "~Load...", 0, "Ctrl+O"},
    {1, 102, "~Save", MIA_DISABLED},
    {1, 104, "Fish & ~Chips", 0, "Ctrl+Shift+S"},
    {0, 200, "~Mode", 0},
    {1, 201, "~Move", 0},
    {1, 202, "~Target", MIA_CHECKED},
    {1, 203, "~Edit", 0, "Ctrl+Shift+Z; Ctrl+Y"},
};
const MENUTEMPLATE kMenu = {kMenuItems, std::size(kMenuItems)};

const DLGTEMPLATE kDialogTemplate = {kDialogItems, std::size(kDialogItems)};

// A colour icon of 4 x 4 pixels: the left half red, the right half blue, the lower left pixel
// transparent.
std::vector<std::uint8_t> MakeIcon()
{
    std::vector<std::uint8_t> data;
    auto put16 = [&data](std::uint16_t v) {
        data.push_back(static_cast<std::uint8_t>(v));
        data.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    auto put32 = [&](std::uint32_t v) {
        put16(static_cast<std::uint16_t>(v));
        put16(static_cast<std::uint16_t>(v >> 16));
    };
    constexpr std::uint32_t kHeaders = 14 + (14 + 16 + 8) * 2;
    constexpr std::uint32_t kRowBytes = 4; // one byte of bits, padded to four
    const auto header = [&](std::uint32_t height, std::uint32_t offBits) {
        put16(0x4943); // colour icon half
        put32(14 + 16);
        put16(2); // hot spot
        put16(2);
        put32(offBits);
        put32(16); // the short info header: size, planes and bit count
        put32(kIconWidth);
        put32(height);
        put16(1);
        put16(1);
    };
    put16(0x4142); // bitmap array entry
    put32(14 + 14 + 16);
    put32(0);
    put16(0);
    put16(0);
    header(kIconHeight * 2, kHeaders);
    put32(0x000000); // mask palette: black, white
    put32(0xFFFFFF);
    header(kIconHeight, kHeaders + kRowBytes * kIconHeight * 2);
    put32(0x00FF0000); // colour palette: red, blue (stored blue, green, red, options)
    put32(0x000000FF);
    // Mask rows from the bottom: the XOR mask (all 0), then the AND mask, 1 for the lower left.
    for (ULONG y = 0; y < kIconHeight * 2; ++y) {
        put32(y == kIconHeight ? 0x80 : 0x00);
    }
    // Colour rows: 0011 (red, red, blue, blue).
    for (ULONG y = 0; y < kIconHeight; ++y) {
        put32(0x30);
    }
    return data;
}

const std::vector<std::uint8_t>& IconBytes()
{
    static const std::vector<std::uint8_t> bytes = MakeIcon();
    return bytes;
}

} // namespace

const RESOURCEMODULE& ProgramResources()
{
    static const RESOURCE items[] = {
        {RT_MENU, kResources, &kMenu, sizeof kMenu},
        {RT_DIALOG, kDialog, &kDialogTemplate, sizeof kDialogTemplate},
        {RT_POINTER, kResources, IconBytes().data(), IconBytes().size()},
    };
    static const RESOURCEMODULE module = {items, std::size(items)};
    return module;
}
// ---- Waiting with a deadline -------------------------------------------------------------------

bool ProcessUntil(const std::function<bool()>& condition, const char* what)
{
    Watchdog watchdog;
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    QTimer tick;
    tick.start(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "gave up waiting " << kWaitLimit.count() << " s for " << what;
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

namespace {

std::string Described(const QWidget* widget)
{
    if (widget == nullptr) {
        return "none";
    }
    return std::string(widget->metaObject()->className()) + " \"" +
           widget->windowTitle().toStdString() + "\" " + widget->objectName().toStdString();
}

void Close(QWidget* modal)
{
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        dialog->reject();
    } else {
        modal->close();
    }
}

// Closes the modal widgets stacked above modal (a question it asked), then modal itself, so that
// every modal loop ends.
void CloseWithWhatIsAbove(QWidget* modal)
{
    for (QWidget* above = QApplication::activeModalWidget(); above != nullptr && above != modal;
         above = QApplication::activeModalWidget()) {
        Close(above);
        if (QApplication::activeModalWidget() == above) {
            break;
        }
    }
    Close(modal);
}

} // namespace

void GiveUpOnModal(const char* kind)
{
    QWidget* modal = QApplication::activeModalWidget();
    const QWidget* focus = QApplication::focusWidget();
    ADD_FAILURE() << "no " << kind << " was ready for input within " << kWaitLimit.count()
                  << " s; modal: " << Described(modal)
                  << ", active: " << Described(QApplication::activeWindow())
                  << ", focus: " << Described(focus)
                  << (focus != nullptr && !focus->hasFocus() ? " (without the keyboard focus)"
                                                             : "");
    if (modal != nullptr) {
        CloseWithWhatIsAbove(modal);
    }
}

void ExpectClosedAfterAnswer(QWidget* modal)
{
    constexpr std::chrono::seconds kLimit(5);
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    // Owned by the application, so that a timer still waiting when the test ends is freed.
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, deadline, dialog = QPointer(modal)] {
        if (dialog == nullptr || !dialog->isVisible()) {
            timer->stop();
            timer->deleteLater();
        } else if (std::chrono::steady_clock::now() > deadline) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "the answer left the dialog \"" << dialog->windowTitle().toStdString()
                          << "\" open";
            CloseWithWhatIsAbove(dialog);
        }
    });
    timer->start();
}

// ---- The test window class --------------------------------------------------------------------

std::vector<Received> received;

MRESULT TestWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_COMMAND:
    case WM_CLOSE:
    case WM_MOUSEMOVE:
    case WM_BUTTON1DOWN:
    case WM_BUTTON1UP:
    case WM_CHAR:
    case WM_TEST_SENTINEL:
        received.push_back(Received{hwnd, msg, mp1, mp2});
        return 0;
    default:
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

void QtHostTest::SetUp()
{
    received.clear();
    hab_ = WinInitialize(0);
    hmq_ = WinCreateMsgQueue(hab_, 0);
    ASSERT_TRUE(WinRegisterClass(hab_, "TESTWIN", TestWindowProc, CS_SIZEREDRAW, 0));
}

void QtHostTest::TearDown()
{
    WinDestroyMsgQueue(hmq_);
    WinTerminate(hab_);
}

void QtHostTest::CreateFrame(LONG width, LONG height)
{
    ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_MINBUTTON | FCF_TASKLIST | FCF_ICON;
    frame_ = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "TESTWIN", "Test frame", 0, NULLHANDLE,
                                kResources, &client_);
    ASSERT_NE(frame_, NULLHANDLE);
    WinSetWindowPos(frame_, NULLHANDLE, 100, 80, width, height,
                    SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ACTIVATE);
    menu_ = WinWindowFromID(frame_, FID_MENU);
}

void QtHostTest::DispatchPending()
{
    Watchdog watchdog;
    if (!DispatchUntilPosted(hab_, client_, WM_TEST_SENTINEL)) {
        FAIL() << "WM_QUIT before the sentinel";
    }
}

std::vector<Received> QtHostTest::ReceivedExceptSentinels() const
{
    std::vector<Received> result;
    for (const Received& r : received) {
        if (r.msg != WM_TEST_SENTINEL) {
            result.push_back(r);
        }
    }
    return result;
}

int main(int argc, char** argv)
{
    return RunQtTests(argc, argv, nullptr);
}
