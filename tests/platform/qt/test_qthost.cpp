// Tests of the Qt host, offscreen: the frame's menu bar and check marks, the client presenting
// its surface (also at a device pixel ratio of 2) and its mouse input, dialogs laid out from a
// template, the message box, the file dialog with its listing of folders by the bytes of their
// names off the window's thread, and the wait that another thread ends.
#include "qtclient.h"
#include "qtconvert.h"
#include "qtdamage.h"
#include "qtfiledialog.h"
#include "qtfolderlist.h"
#include "qthost.h"
#include "qtoffthread.h"
#include "qtplace.h"
#include "qtstatic.h"
#include "qttoplevel.h"
#include "surface.h"
#include "watchdog.h"

#include "pm.h"

#include <QAction>
#include <QApplication>
#include <QBackingStore>
#include <QCursor>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// ---- Resources of the tests' own -------------------------------------------------------------

constexpr ULONG kResources = 1; // menu and icon
constexpr ULONG kDialog = 10;   // a dialog of every kind of control
constexpr ULONG kIconWidth = 4;
constexpr ULONG kIconHeight = 4;
constexpr ULONG WM_TEST_SENTINEL = 0x1000;

const MENUITEMTEMPLATE kMenuItems[] = {
    {0, 100, "~File", 0},
    {1, 101, "~Load...", 0},
    {1, 102, "~Save", MIA_DISABLED},
    {1, 104, "Fish & ~Chips", 0},
    {0, 200, "~Mode", 0},
    {1, 201, "~Move", 0},
    {1, 202, "~Target", MIA_CHECKED},
    {1, 203, "~Edit", 0},
};
const MENUTEMPLATE kMenu = {kMenuItems, std::size(kMenuItems)};

constexpr ULONG kVisibleText = WS_VISIBLE | SS_TEXT;
const DLGITEMTEMPLATE kDialogItems[] = {
    {WC_FRAME, static_cast<LONG>(kDialog), "Sample", 40, 30, 120, 64,
     WS_VISIBLE | FS_BORDER | FS_SCREENALIGN, FCF_TITLEBAR},
    {WC_STATIC, 11, "Left", 4, 48, 40, 8, kVisibleText, 0},
    {WC_STATIC, 12, "Centred", 4, 36, 40, 8, kVisibleText | DT_CENTER, 0},
    {WC_STATIC, 13, "Right and wrapped", 48, 32, 32, 16, kVisibleText | DT_RIGHT | DT_WORDBREAK, 0},
    {WC_STATIC, -1, "", 84, 28, 32, 24, WS_VISIBLE | SS_FGNDFRAME, 0},
    {WC_STATIC, -1, "#1", 88, 32, 8, 8, WS_VISIBLE | SS_ICON, 0},
    {WC_BUTTON, 1, "~OK", 4, 4, 40, 14, WS_VISIBLE | BS_PUSHBUTTON | BS_DEFAULT | WS_TABSTOP, 0},
};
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

namespace {

// ---- Waiting with a deadline -------------------------------------------------------------------

// Runs Qt's events until the condition holds.
void ProcessUntil(const std::function<bool()>& condition)
{
    Watchdog watchdog;
    while (!condition()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

// Returns the modal widget of type T once a person could type into it: it is the active window
// and its focus widget has the keyboard focus. Before the window system's activation arrives,
// Qt may still move the focus inside the dialog, so answering earlier races with it.
template <typename T>
T* ReadyModal()
{
    T* modal = dynamic_cast<T*>(QApplication::activeModalWidget());
    if (modal == nullptr || QApplication::activeWindow() != modal) {
        return nullptr;
    }
    const QWidget* focus = modal->focusWidget();
    return focus == nullptr || focus->hasFocus() ? modal : nullptr;
}

// Fails the test and closes the dialog when it is still open once the events that the answer
// caused have run (a dialog of the core closes when its message is dispatched), so that the
// modal loop ends instead of waiting for the watchdog.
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
            dialog->close();
        }
    });
    timer->start();
}

// Calls answer with the modal widget of type T as soon as it is ready for input. The answer
// must close the dialog.
template <typename T>
void AnswerModal(const std::function<void(T*)>& answer)
{
    // Owned by the application, so that a timer still waiting when the test ends is freed.
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        if (T* modal = ReadyModal<T>()) {
            timer->stop();
            timer->deleteLater();
            answer(modal);
            ExpectClosedAfterAnswer(modal);
        }
    });
    timer->start();
}

// Answers a file dialog as a person does: types the name into the focused name field and
// presses Enter, which presses the dialog's default button.
void TypeNameAndAccept(QWidget* dialog, const QString& name)
{
    auto* field = qobject_cast<QLineEdit*>(dialog->focusWidget());
    ASSERT_NE(field, nullptr) << "the file dialog's name field does not have the focus";
    field->clear();
    QTest::keyClicks(field, name);
    QTest::keyClick(field, Qt::Key_Return);
}

// ---- The test window class --------------------------------------------------------------------

struct Received {
    HWND hwnd;
    ULONG msg;
    MPARAM mp1;
};

std::vector<Received> received;

MRESULT TestWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_COMMAND:
    case WM_CLOSE:
    case WM_MOUSEMOVE:
    case WM_BUTTON1DOWN:
    case WM_BUTTON1UP:
    case WM_TEST_SENTINEL:
        received.push_back(Received{hwnd, msg, mp1});
        return 0;
    default:
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

class QtHostTest : public testing::Test {
  protected:
    void SetUp() override
    {
        received.clear();
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        ASSERT_TRUE(WinRegisterClass(hab_, "TESTWIN", TestWindowProc, CS_SIZEREDRAW, 0));
    }

    void TearDown() override
    {
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
    }

    pm::QtHost& Host() { return dynamic_cast<pm::QtHost&>(pm::ActiveHost()); }

    // A shown frame with title bar, system menu, menu bar, minimize button and icon.
    void CreateFrame(LONG width = 160, LONG height = 120)
    {
        ULONG flags =
            FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_MINBUTTON | FCF_TASKLIST | FCF_ICON;
        frame_ = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "TESTWIN", "Test frame", 0, NULLHANDLE,
                                    kResources, &client_);
        ASSERT_NE(frame_, NULLHANDLE);
        WinSetWindowPos(frame_, NULLHANDLE, 100, 80, width, height,
                        SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ACTIVATE);
        menu_ = WinWindowFromID(frame_, FID_MENU);
    }

    // Fetches and dispatches messages until the sentinel posted now comes back.
    void DispatchPending()
    {
        WinPostMsg(client_, WM_TEST_SENTINEL, MPVOID, MPVOID);
        Watchdog watchdog;
        QMSG qmsg{};
        while (WinGetMsg(hab_, &qmsg, NULLHANDLE, 0, 0)) {
            WinDispatchMsg(hab_, &qmsg);
            if (qmsg.msg == WM_TEST_SENTINEL) {
                return;
            }
        }
        FAIL() << "WM_QUIT before the sentinel";
    }

    std::vector<Received> ReceivedExceptSentinels() const
    {
        std::vector<Received> result;
        for (const Received& r : received) {
            if (r.msg != WM_TEST_SENTINEL) {
                result.push_back(r);
            }
        }
        return result;
    }

    pm::ClientWidget* Client() { return dynamic_cast<pm::ClientWidget*>(Host().Widget(client_)); }

    HAB hab_ = NULLHANDLE;
    HMQ hmq_ = NULLHANDLE;
    HWND frame_ = NULLHANDLE;
    HWND client_ = NULLHANDLE;
    HWND menu_ = NULLHANDLE;
};

// ---- Conversions ------------------------------------------------------------------------------

TEST(QtConversions, MnemonicsBecomeAmpersandsAndLiteralAmpersandsDouble)
{
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"~File", "&File"},
        {"Save ~As...", "Save &As..."},
        {"Clear Ground", "Clear Ground"},
        {"Fish & ~Chips", "Fish && &Chips"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(pm::MnemonicText(c.text), QString::fromUtf8(c.expected));
    }
}

TEST(QtConversions, RectanglesFlipFromLowerLeftToTopLeft)
{
    // A parent 100 rows high: the bottom row of the platform is Qt's row 99.
    EXPECT_EQ(pm::QtRectInParent(RECTL{0, 0, 10, 5}, 100), QRect(0, 95, 10, 5));
    EXPECT_EQ(pm::QtRectInParent(RECTL{3, 90, 13, 100}, 100), QRect(3, 0, 10, 10));
    const QRect desktop = pm::DesktopGeometry();
    EXPECT_EQ(pm::QtRectOnDesktop(RECTL{0, 0, 490, 400}),
              QRect(desktop.left(), desktop.top() + desktop.height() - 400, 490, 400));
}

TEST(QtConversions, FrameFlagsGiveTheTypeAndExactlyTheirDecorations)
{
    constexpr Qt::WindowFlags kHints = Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                       Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                                       Qt::WindowMaximizeButtonHint;
    const struct {
        const char* what;
        ULONG frameFlags;
        Qt::WindowFlags hints;
    } cases[] = {
        {"title bar only", FCF_TITLEBAR, Qt::WindowTitleHint},
        {"nothing", 0, {}},
        {"the program's frame",
         FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_MINBUTTON | FCF_TASKLIST | FCF_ICON,
         Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
             Qt::WindowMinimizeButtonHint},
        {"maximize button", FCF_TITLEBAR | FCF_MAXBUTTON | FCF_TASKLIST,
         Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Qt::WindowFlags flags = pm::TopLevelFlags(c.frameFlags);
        EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Window);
        EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
        EXPECT_EQ(flags & kHints, c.hints);
    }
}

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

// Box sizes are counted in the widths of the text's own pieces, so the cases hold in any font.
TEST(QtStatics, TextTooWideForItsBoxTakesTheLinesTheBoxHas)
{
    const QFont font = QApplication::font();
    const QFontMetrics metrics(font);
    const auto width = [&metrics](const char* text) {
        return metrics.horizontalAdvance(QString::fromUtf8(text));
    };
    const int line = metrics.lineSpacing();
    const struct {
        const char* what;
        const char* text;
        QSize box;
        const char* expected; // null: the text as it stands
    } cases[] = {
        {"fits on one line", "Free software", QSize(width("Free software"), line), nullptr},
        {"broken at spaces", "By the Zandrel developers", QSize(width("developers") + 1, 4 * line),
         "By the\nZandrel\ndevelopers"},
        {"more lines than the box holds", "one two three four", QSize(width("three") + 1, 2 * line),
         nullptr},
        {"a word wider than the box", "Targetting", QSize(width("Target"), 3 * line), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString text = QString::fromUtf8(c.text);
        const QString fitted = pm::FittedText(text, font, c.box);
        const QStringList lines = fitted.split(QLatin1Char('\n'));
        EXPECT_LE(lines.size() * line, std::max(line, c.box.height()));
        for (const QString& l : lines) {
            EXPECT_LE(metrics.horizontalAdvance(l), c.box.width()) << l.toStdString();
        }
        if (c.expected != nullptr) {
            EXPECT_EQ(fitted, QString::fromUtf8(c.expected));
        }
    }
    // Nothing is lost but what the last line elides.
    EXPECT_EQ(pm::FittedText(QStringLiteral("Free software"), font,
                             QSize(width("software") + 1, line * 3)),
              QStringLiteral("Free\nsoftware"));
    const QString elided = pm::FittedText(QStringLiteral("one two three four"), font,
                                          QSize(width("three") + 1, 2 * line));
    EXPECT_TRUE(elided.startsWith(QStringLiteral("one two\n")) ||
                elided.startsWith(QStringLiteral("one\n")))
        << elided.toStdString();
    EXPECT_TRUE(elided.endsWith(QChar(0x2026))) << elided.toStdString();
    const QString broken =
        pm::FittedText(QStringLiteral("Targetting"), font, QSize(width("Target"), 3 * line));
    EXPECT_EQ(QString(broken).remove(QLatin1Char('\n')), QStringLiteral("Targetting"));
    EXPECT_GT(broken.count(QLatin1Char('\n')), 0);
}

// ---- Frame and menu bar -----------------------------------------------------------------------

TEST_F(QtHostTest, FrameHoldsMenuBarAtTopAndClientBelowWithFixedSize)
{
    CreateFrame(160, 120);
    QWidget* frame = Host().Widget(frame_);
    ASSERT_NE(frame, nullptr);
    auto* bar = qobject_cast<QMenuBar*>(Host().Widget(menu_));
    ASSERT_NE(bar, nullptr);
    const int barHeight = Host().MenuBarHeight();
    EXPECT_EQ(barHeight, bar->sizeHint().height());
    EXPECT_EQ(bar->geometry(), QRect(0, 0, 160, barHeight));
    EXPECT_EQ(Client()->geometry(), QRect(0, barHeight, 160, 120 - barHeight));
    EXPECT_EQ(frame->size(), QSize(160, 120));
    EXPECT_EQ(frame->minimumSize(), QSize(160, 120));
    EXPECT_EQ(frame->maximumSize(), QSize(160, 120));
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Test frame"));

    const Qt::WindowFlags flags = frame->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(frame->testAttribute(Qt::WA_ShowWithoutActivating));
}

// The program fixes the size: what a window manager asks of the window is undone.
TEST_F(QtHostTest, FrameDeclinesMaximizeAndFullScreen)
{
    CreateFrame(160, 120);
    QWidget* frame = Host().Widget(frame_);
    const QRect before = frame->geometry();
    for (const Qt::WindowState state : {Qt::WindowMaximized, Qt::WindowFullScreen}) {
        SCOPED_TRACE(state);
        frame->setWindowState(state);
        QCoreApplication::processEvents();
        EXPECT_EQ(frame->windowState(), Qt::WindowNoState);
        EXPECT_EQ(frame->geometry(), before);
    }
    frame->setWindowState(Qt::WindowMinimized);
    EXPECT_EQ(frame->windowState(), Qt::WindowMinimized) << "minimizing changes no size";
}

TEST_F(QtHostTest, FrameTextChangeRetitlesAndResizeKeepsLowerLeftCorner)
{
    CreateFrame(160, 120);
    QWidget* frame = Host().Widget(frame_);
    const int bottom = frame->geometry().bottom();
    WinSetWindowText(frame_, "Renamed");
    WinSetWindowPos(frame_, NULLHANDLE, 0, 0, 160, 150, SWP_SIZE);
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Renamed"));
    EXPECT_EQ(frame->size(), QSize(160, 150));
    EXPECT_EQ(frame->geometry().bottom(), bottom);
    EXPECT_EQ(Client()->size(), QSize(160, 150 - Host().MenuBarHeight()));
}

TEST_F(QtHostTest, FrameShowsTheIconResource)
{
    CreateFrame();
    const QImage icon = Host().Widget(frame_)->windowIcon().pixmap(QSize(4, 4)).toImage();
    ASSERT_EQ(icon.size(), QSize(4, 4));
    // Qt's rows run from the top: the platform's lower left pixel is Qt's (0, 3).
    EXPECT_EQ(qAlpha(icon.pixel(0, 3)), 0);
    EXPECT_EQ(icon.pixel(1, 3), qRgb(255, 0, 0));
    EXPECT_EQ(icon.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(icon.pixel(3, 0), qRgb(0, 0, 255));
}

TEST_F(QtHostTest, MenuBarShowsItemsMnemonicsCheckMarksAndDisabledItems)
{
    CreateFrame();
    auto* bar = qobject_cast<QMenuBar*>(Host().Widget(menu_));
    ASSERT_NE(bar, nullptr);
    const QList<QAction*> top = bar->actions();
    ASSERT_EQ(top.size(), 2);
    EXPECT_EQ(top[0]->text(), QStringLiteral("&File"));
    EXPECT_EQ(top[1]->text(), QStringLiteral("&Mode"));
    ASSERT_NE(top[1]->menu(), nullptr);
    EXPECT_EQ(top[1]->menu()->actions().size(), 3);

    const struct {
        USHORT id;
        const char* text;
        bool checked;
        bool enabled;
    } cases[] = {
        {101, "&Load...", false, true},       {102, "&Save", false, false},
        {104, "Fish && &Chips", false, true}, {201, "&Move", false, true},
        {202, "&Target", true, true},         {203, "&Edit", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        QAction* action = Host().MenuAction(menu_, c.id);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(action->isChecked(), c.checked);
        EXPECT_EQ(action->isEnabled(), c.enabled);
    }
}

TEST_F(QtHostTest, MenuItemAttributesFollowTheCore)
{
    CreateFrame();
    WinSendMsg(menu_, MM_SETITEMATTR, MPFROM2SHORT(202, TRUE), MPFROM2SHORT(MIA_CHECKED, 0));
    WinSendMsg(menu_, MM_SETITEMATTR, MPFROM2SHORT(201, TRUE),
               MPFROM2SHORT(MIA_CHECKED, MIA_CHECKED));
    WinSendMsg(menu_, MM_SETITEMATTR, MPFROM2SHORT(101, TRUE),
               MPFROM2SHORT(MIA_DISABLED, MIA_DISABLED));
    EXPECT_TRUE(Host().MenuAction(menu_, 201)->isChecked());
    EXPECT_FALSE(Host().MenuAction(menu_, 202)->isChecked());
    EXPECT_FALSE(Host().MenuAction(menu_, 101)->isEnabled());
}

TEST_F(QtHostTest, TriggeredActionKeepsTheCoresCheckMarkAndSendsItsCommand)
{
    CreateFrame();
    QAction* target = Host().MenuAction(menu_, 202);
    QAction* move = Host().MenuAction(menu_, 201);
    target->trigger();
    move->trigger();
    EXPECT_TRUE(target->isChecked());
    EXPECT_FALSE(move->isChecked());

    DispatchPending();
    const std::vector<Received> got = ReceivedExceptSentinels();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].hwnd, client_);
    EXPECT_EQ(got[0].msg, WM_COMMAND);
    EXPECT_EQ(SHORT1FROMMP(got[0].mp1), 202);
    EXPECT_EQ(SHORT1FROMMP(got[1].mp1), 201);
}

TEST_F(QtHostTest, ClosingTheFrameAsksTheCoreAndKeepsTheWindow)
{
    CreateFrame();
    QWidget* frame = Host().Widget(frame_);
    EXPECT_FALSE(frame->close());
    EXPECT_TRUE(frame->isVisible());
    DispatchPending();
    const std::vector<Received> got = ReceivedExceptSentinels();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].msg, WM_CLOSE);
    EXPECT_EQ(got[0].hwnd, client_);
}

// ---- The client's surface -----------------------------------------------------------------------

// A pattern in which every pixel differs from its neighbours and from its mirror image.
std::uint32_t PatternPixel(int x, int y)
{
    return static_cast<std::uint32_t>(x * 0x010203 + y * 0x30201 + 0x123456) & 0xFFFFFF;
}

void FillPattern(pm::Surface& surface)
{
    {
        std::lock_guard lock(surface.Mutex());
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
        std::lock_guard lock(surface.Mutex());
        surface.Row(4)[7] = 0xFFFFFF;
        surface.Row(top)[50] = 0x000000;
    }
    grab = Client()->grab().toImage();
    EXPECT_EQ(grab.pixel(7 * ratio, (height - 1 - 4) * ratio) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(grab.pixel(50 * ratio, (height - 1 - top) * ratio) & 0xFFFFFF, 0x000000u);
    EXPECT_EQ(grab.pixel(8 * ratio, (height - 1 - 4) * ratio) & 0xFFFFFF, PatternPixel(8, 4));
}

// The colour a client pixel (Qt's rows) shows in its window's backing store: what was last
// presented there, whether through a paint event or straight from the surface.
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
            std::lock_guard lock(surface.Mutex());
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
                std::lock_guard lock(surface.Mutex());
                surface.Row(rcl.yBottom)[rcl.xLeft] = colour;
            }
            surface.ReportDamage(rcl);
        });
        drawer.join();
        ProcessUntil(
            [&] { return Presented(Client(), QPoint(rcl.xLeft, height - rcl.yTop)) == colour; });
    }
}

// Damage that is on the display already is handed over all the same, later; damage that is not
// joins it and is handed over with it, as one rectangle per client.
TEST_F(QtHostTest, DamageOnTheDisplayAlreadyIsHandedOverWithWhatIsNot)
{
    pm::DamageQueue queue;
    std::vector<std::pair<HWND, RECTL>> presented;
    queue.Start([&presented](HWND hwnd, const RECTL& rcl) { presented.emplace_back(hwnd, rcl); });
    queue.Add(1, RECTL{0, 0, 2, 2}, true);
    queue.Add(2, RECTL{5, 5, 6, 6}, true);
    ProcessUntil([&presented] { return presented.size() == 2; });

    presented.clear();
    queue.Add(1, RECTL{0, 0, 1, 1}, true);
    queue.Add(1, RECTL{3, 3, 4, 4}, false);
    ProcessUntil([&presented] { return !presented.empty(); });
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_EQ(presented[0].first, HWND{1});
    const RECTL& rcl = presented[0].second;
    EXPECT_EQ(std::tie(rcl.xLeft, rcl.yBottom, rcl.xRight, rcl.yTop), std::make_tuple(0, 0, 4, 4));
    queue.Stop();
}

// ---- Mouse
// ----------------------------------------------------------------------------------------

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

// ---- Dialogs
// ----------------------------------------------------------------------------------------

// Dialog units of the template in pixels, as the host's character box makes them.
QRect ExpectedChild(const DLGITEMTEMPLATE& item, SIZEL box, int dialogHeight)
{
    const int x = item.x * box.cx / 4;
    const int y = item.y * box.cy / 8;
    const int width = item.cx * box.cx / 4;
    const int height = item.cy * box.cy / 8;
    return QRect(x, dialogHeight - (y + height), width, height);
}

TEST_F(QtHostTest, DialogIsLaidOutFromItsTemplate)
{
    const HWND dialog =
        WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, NULLHANDLE, kDialog, nullptr);
    ASSERT_NE(dialog, NULLHANDLE);
    auto* widget = dynamic_cast<pm::TopLevelWidget*>(Host().Widget(dialog));
    ASSERT_NE(widget, nullptr);
    const SIZEL box = Host().CharBox();
    const RECTL rect = pm::QueryWindow(dialog).rect;
    EXPECT_EQ(rect.xRight - rect.xLeft, 120 * box.cx / 4);
    EXPECT_EQ(rect.yTop - rect.yBottom, 64 * box.cy / 8);
    EXPECT_EQ(widget->geometry(), pm::QtRectOnDesktop(rect));
    EXPECT_TRUE(widget->isVisible());
    EXPECT_EQ(widget->windowTitle(), QStringLiteral("Sample"));
    EXPECT_EQ(widget->windowModality(), Qt::NonModal);
    const Qt::WindowFlags flags = widget->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(widget->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(widget->parentWidget(), nullptr);

    const std::vector<HWND> children = pm::QueryWindow(dialog).children;
    ASSERT_EQ(children.size(), std::size(kDialogItems) - 1);
    for (std::size_t i = 0; i < children.size(); ++i) {
        SCOPED_TRACE(kDialogItems[i + 1].text);
        QWidget* child = Host().Widget(children[i]);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->parentWidget(), widget);
        EXPECT_EQ(child->geometry(), ExpectedChild(kDialogItems[i + 1], box, widget->height()));
        EXPECT_TRUE(child->isVisible());
    }

    const struct {
        std::size_t child;
        const char* text;
        Qt::Alignment alignment;
    } labels[] = {
        {0, "Left", Qt::AlignLeft | Qt::AlignTop},
        {1, "Centred", Qt::AlignHCenter | Qt::AlignTop},
        {2, "Right and wrapped", Qt::AlignRight | Qt::AlignTop},
    };
    for (const auto& l : labels) {
        SCOPED_TRACE(l.text);
        auto* label = qobject_cast<QLabel*>(Host().Widget(children[l.child]));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(),
                  pm::FittedText(QString::fromUtf8(l.text), widget->font(), label->size()));
        EXPECT_EQ(label->alignment(), l.alignment);
        EXPECT_EQ(label->font(), widget->font()) << "every static is in the dialog's font";
    }

    auto* frameLine = qobject_cast<QFrame*>(Host().Widget(children[3]));
    ASSERT_NE(frameLine, nullptr);
    EXPECT_EQ(frameLine->frameShape(), QFrame::Box);
    auto* icon = qobject_cast<QLabel*>(Host().Widget(children[4]));
    ASSERT_NE(icon, nullptr);
    const QImage iconImage = icon->pixmap().toImage();
    ASSERT_EQ(iconImage.size(), QSize(4, 4));
    EXPECT_EQ(qAlpha(iconImage.pixel(0, 3)), 0);
    EXPECT_EQ(iconImage.pixel(3, 3), qRgb(0, 0, 255));
    auto* button = qobject_cast<QPushButton*>(Host().Widget(children[5]));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("&OK"));
    EXPECT_TRUE(button->isDefault());
}

TEST_F(QtHostTest, DialogItemTextsAndVisibilityFollowTheCore)
{
    const HWND dialog =
        WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, NULLHANDLE, kDialog, nullptr);
    ASSERT_NE(dialog, NULLHANDLE);
    WinSetDlgItemText(dialog, 11, "12");
    EXPECT_EQ(qobject_cast<QLabel*>(Host().Widget(WinWindowFromDlgItem(dialog, 11)))->text(),
              QStringLiteral("12"));
    WinSetWindowPos(dialog, NULLHANDLE, 30, 20, 0, 0, SWP_MOVE);
    const RECTL rect = pm::QueryWindow(dialog).rect;
    EXPECT_EQ(rect.xLeft, 30);
    EXPECT_EQ(Host().Widget(dialog)->geometry(), pm::QtRectOnDesktop(rect));
    WinSetWindowPos(dialog, NULLHANDLE, 0, 0, 0, 0, SWP_HIDE);
    EXPECT_FALSE(Host().Widget(dialog)->isVisible());
}

// The sample dialog has a title bar only: it offers no close, so the desktop's close of it is
// ignored and it stays.
TEST_F(QtHostTest, ClosingADialogWithoutSystemMenuKeepsIt)
{
    CreateFrame();
    const HWND dialog =
        WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, NULLHANDLE, kDialog, nullptr);
    ASSERT_NE(dialog, NULLHANDLE);
    QWidget* widget = Host().Widget(dialog);
    EXPECT_FALSE(widget->close());
    DispatchPending();
    EXPECT_TRUE(widget->isVisible());
    EXPECT_TRUE(pm::QueryWindow(dialog).visible);
}

// The core places the dialog (here partly above and left of the screen); the host moves it just
// inside the available area and tells the core where it ended.
TEST_F(QtHostTest, DialogPlacedOffScreenEndsInsideTheAvailableArea)
{
    const HWND dialog =
        WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, NULLHANDLE, kDialog, nullptr);
    ASSERT_NE(dialog, NULLHANDLE);
    QWidget* widget = Host().Widget(dialog);
    const LONG desktopHeight = Host().DesktopSize().cy;
    WinSetWindowPos(dialog, NULLHANDLE, -50, desktopHeight - 20, 0, 0, SWP_MOVE);
    const QRect area = pm::AvailableArea(widget);
    EXPECT_TRUE(area.contains(widget->frameGeometry()));
    EXPECT_EQ(widget->frameGeometry().topLeft(), area.topLeft());
    EXPECT_EQ(widget->geometry(), pm::QtRectOnDesktop(pm::QueryWindow(dialog).rect));
}

// Dialogs take the frame's icon: the desktop shows the program's icon for each of its windows.
TEST_F(QtHostTest, DialogShowsTheProgramsIcon)
{
    CreateFrame();
    const HWND dialog =
        WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, NULLHANDLE, kDialog, nullptr);
    ASSERT_NE(dialog, NULLHANDLE);
    const QImage frameIcon = Host().Widget(frame_)->windowIcon().pixmap(QSize(4, 4)).toImage();
    const QImage dialogIcon = Host().Widget(dialog)->windowIcon().pixmap(QSize(4, 4)).toImage();
    EXPECT_FALSE(dialogIcon.isNull());
    EXPECT_EQ(dialogIcon, frameIcon);
}

TEST_F(QtHostTest, OwnedDialogStaysAboveItsOwnerAndOutlivesIt)
{
    CreateFrame();
    const HWND dialog = WinLoadDlg(HWND_DESKTOP, frame_, nullptr, NULLHANDLE, kDialog, nullptr);
    ASSERT_NE(dialog, NULLHANDLE);
    EXPECT_EQ(Host().Widget(dialog)->parentWidget(), Host().Widget(frame_));
    WinDestroyWindow(frame_);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    WinSetDlgItemText(dialog, 11, "Still here");
    QWidget* widget = Host().Widget(dialog);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->parentWidget(), nullptr);
    EXPECT_TRUE(widget->isVisible());
    EXPECT_EQ(qobject_cast<QLabel*>(Host().Widget(WinWindowFromDlgItem(dialog, 11)))->text(),
              QStringLiteral("Still here"));
}

TEST_F(QtHostTest, ButtonPressDismissesTheDialogThroughTheCore)
{
    CreateFrame();
    const HWND dialog =
        WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, NULLHANDLE, kDialog, nullptr);
    ASSERT_NE(dialog, NULLHANDLE);
    QWidget* widget = Host().Widget(dialog);
    qobject_cast<QPushButton*>(Host().Widget(WinWindowFromDlgItem(dialog, 1)))->click();
    EXPECT_TRUE(widget->isVisible()); // the core decides, once the message is dispatched
    DispatchPending();
    EXPECT_FALSE(pm::QueryWindow(dialog).visible);
    EXPECT_FALSE(widget->isVisible());
}

TEST_F(QtHostTest, ModalDialogIsApplicationModalAndEnterPressesItsDefaultButton)
{
    bool modalSeen = false;
    AnswerModal<pm::TopLevelWidget>([&modalSeen](pm::TopLevelWidget* dialog) {
        modalSeen = dialog->windowModality() == Qt::ApplicationModal;
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(dialog, &enter);
    });
    Watchdog watchdog;
    const ULONG result =
        WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, nullptr, NULLHANDLE, kDialog, nullptr);
    EXPECT_TRUE(modalSeen);
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(QtHostTest, EscapeCancelsAModalDialogThroughTheCore)
{
    bool activated = false;
    AnswerModal<pm::TopLevelWidget>([&activated](pm::TopLevelWidget* dialog) {
        activated = !dialog->testAttribute(Qt::WA_ShowWithoutActivating);
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(dialog, &escape);
    });
    Watchdog watchdog;
    const ULONG result =
        WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, nullptr, NULLHANDLE, kDialog, nullptr);
    EXPECT_TRUE(activated);
    EXPECT_EQ(result, ULONG{DID_CANCEL});
}

// ---- Message box and file dialog ---------------------------------------------------------------

TEST_F(QtHostTest, MessageBoxWarnsWithOneOkButton)
{
    CreateFrame();
    QString text, caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    AnswerModal<QMessageBox>([&](QMessageBox* box) {
        text = box->text();
        caption = box->windowTitle();
        icon = box->icon();
        for (QAbstractButton* button : box->buttons()) {
            buttons << button->text();
        }
        box->buttons().constFirst()->click();
    });
    Watchdog watchdog;
    const ULONG result = WinMessageBox(HWND_DESKTOP, client_, "Cannot load <b>bitmap</b> 7",
                                       "Zandrel", 0, MB_ENTER | MB_ICONEXCLAMATION);
    EXPECT_EQ(result, MBID_ENTER);
    // On a narrow screen (at a scale of 2) the text takes two lines.
    EXPECT_EQ(text.replace(QLatin1Char('\n'), QLatin1Char(' ')),
              QStringLiteral("Cannot load <b>bitmap</b> 7"));
    EXPECT_EQ(caption, QStringLiteral("Zandrel"));
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_EQ(buttons, QStringList{QStringLiteral("OK")});
}

// A question shows Qt's own Yes, No and Cancel buttons, Yes the default; each answers with its
// result, and Escape or the box's close button with Cancel's.
TEST_F(QtHostTest, QuestionBoxAnswersYesNoOrCancel)
{
    CreateFrame();
    struct Case {
        const char* name;
        std::function<void(QMessageBox*)> answer;
        ULONG result;
    };
    const auto click = [](QMessageBox::StandardButton which) {
        return [which](QMessageBox* box) { box->button(which)->click(); };
    };
    const auto key = [](Qt::Key which) {
        return [which](QMessageBox* box) {
            QKeyEvent press(QEvent::KeyPress, which, Qt::NoModifier);
            QCoreApplication::sendEvent(box, &press);
        };
    };
    const Case acase[] = {
        {"Yes", click(QMessageBox::Yes), MBID_YES},
        {"No", click(QMessageBox::No), MBID_NO},
        {"Cancel", click(QMessageBox::Cancel), MBID_CANCEL},
        {"Enter", key(Qt::Key_Return), MBID_YES},
        {"Escape", key(Qt::Key_Escape), MBID_CANCEL},
        {"close", [](QMessageBox* box) { box->close(); }, MBID_CANCEL},
    };
    for (const Case& cs : acase) {
        SCOPED_TRACE(cs.name);
        QStringList texts;
        QList<QMessageBox::ButtonRole> roles;
        QAbstractButton* defaultButton = nullptr;
        QAbstractButton* yesButton = nullptr;
        QWidget* parent = nullptr;
        AnswerModal<QMessageBox>([&](QMessageBox* box) {
            for (QAbstractButton* button : box->buttons()) {
                texts << button->text().remove(QLatin1Char('&'));
                roles << box->buttonRole(button);
            }
            defaultButton = box->defaultButton();
            yesButton = box->button(QMessageBox::Yes);
            parent = box->parentWidget();
            cs.answer(box);
        });
        Watchdog watchdog;
        const ULONG result = WinMessageBox(HWND_DESKTOP, frame_, "Save the changes?", "Zandrel", 0,
                                           MB_YESNOCANCEL | MB_ICONEXCLAMATION);
        EXPECT_EQ(result, cs.result);
        texts.sort();
        EXPECT_EQ(texts, (QStringList{QStringLiteral("Cancel"), QStringLiteral("No"),
                                      QStringLiteral("Yes")}));
        EXPECT_TRUE(roles.contains(QMessageBox::YesRole));
        EXPECT_TRUE(roles.contains(QMessageBox::NoRole));
        EXPECT_TRUE(roles.contains(QMessageBox::RejectRole));
        EXPECT_NE(yesButton, nullptr);
        EXPECT_EQ(defaultButton, yesButton);
        EXPECT_EQ(parent, Host().Widget(frame_));
    }
}

// Centred on its owner, as a dialog is, when that puts it inside the screen.
TEST_F(QtHostTest, MessageBoxComesUpCentredOnItsOwner)
{
    CreateFrame();
    const SIZEL desktop = Host().DesktopSize();
    WinSetWindowPos(frame_, NULLHANDLE, (desktop.cx - 160) / 2, (desktop.cy - 120) / 2, 0, 0,
                    SWP_MOVE);
    const QWidget* owner = Host().Widget(frame_);
    QPoint offset;
    AnswerModal<QMessageBox>([&](QMessageBox* box) {
        offset = box->frameGeometry().center() - owner->frameGeometry().center();
        box->buttons().constFirst()->click();
    });
    Watchdog watchdog;
    WinMessageBox(HWND_DESKTOP, client_, "Cannot load bitmap 7", nullptr, 0,
                  MB_ENTER | MB_ICONEXCLAMATION);
    // Qt's placement allows for a window manager's decoration it guesses.
    EXPECT_LE(offset.manhattanLength(), 60) << offset.x() << ", " << offset.y();
}

// A word wider than the message, such as a long path, is broken at the message's edge instead of
// running past it; the text is all there, and short lines stay as they are.
TEST_F(QtHostTest, MessageBoxBreaksAWordTooWideForIt)
{
    CreateFrame();
    const std::string path = "/" + std::string(300, 'a') + "/" + std::string(300, 'b') + ".map";
    const std::string message = "Cannot save the map to " + path + ": the name is too long.";
    QStringList lines;
    int widest = 0;
    int labelWidth = 0;
    int boxRight = 0;
    int screenRight = 0;
    AnswerModal<QMessageBox>([&](QMessageBox* box) {
        lines = box->text().split(QLatin1Char('\n'));
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        ASSERT_NE(label, nullptr);
        for (const QString& line : lines) {
            widest = std::max(widest, label->fontMetrics().horizontalAdvance(line));
        }
        labelWidth = label->contentsRect().width();
        boxRight = box->frameGeometry().right();
        screenRight = box->screen()->availableGeometry().right();
        box->buttons().constFirst()->click();
    });
    Watchdog watchdog;
    WinMessageBox(HWND_DESKTOP, client_, message.c_str(), "Zandrel", 0,
                  MB_ENTER | MB_ICONEXCLAMATION);
    EXPECT_GT(lines.size(), 2);
    EXPECT_LE(widest, labelWidth);
    EXPECT_LE(boxRight, screenRight);
    EXPECT_EQ(lines.join(QString()).remove(QLatin1Char(' ')).toStdString(),
              QString::fromStdString(message).remove(QLatin1Char(' ')).toStdString());
}

class QtFileDialogTest : public QtHostTest {
  protected:
    void SetUp() override
    {
        QtHostTest::SetUp();
        ASSERT_TRUE(directory_.isValid());
        previous_ = QDir::currentPath();
        QDir::setCurrent(directory_.path());
        QFile file(directory_.filePath(QStringLiteral("map.bin")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        CreateFrame();
    }
    void TearDown() override
    {
        QDir::setCurrent(previous_);
        // Qt's own removal skips the names that are no UTF-8, and could not remove the folder.
        std::error_code error;
        std::filesystem::remove_all(QFile::encodeName(directory_.path()).toStdString(), error);
        EXPECT_FALSE(error) << error.message();
        QtHostTest::TearDown();
    }

    // Runs the dialog as a program would and answers it with answer.
    FILEDLG Run(ULONG fl, const std::function<void(pm::FileChooser*)>& answer)
    {
        FILEDLG fild{};
        fild.cbSize = sizeof fild;
        fild.fl = fl;
        fild.pszTitle = title_;
        fild.pszOKButton = okButton_;
        std::strcpy(fild.szFullFile, "*");
        AnswerModal<pm::FileChooser>([this, answer](pm::FileChooser* dialog) {
            directorySeen_ = FolderLine(dialog)->text();
            answer(dialog);
        });
        Watchdog watchdog;
        handle_ = WinFileDlg(HWND_DESKTOP, frame_, &fild);
        return fild;
    }

    static QLineEdit* FolderLine(pm::FileChooser* dialog)
    {
        return dialog->findChild<QLineEdit*>(QStringLiteral("folder"));
    }

    static void CreateEmptyFile(const std::string& path)
    {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << path;
        close(fd);
    }

    // The path of a name in the test's folder, in bytes.
    std::string PathOf(const QByteArray& name) const
    {
        return (QFile::encodeName(directory_.path()) + "/" + name).toStdString();
    }

    QTemporaryDir directory_;
    QString previous_;
    char title_[9] = "Load Map";
    char okButton_[5] = "Load";
    QString directorySeen_;
    HWND handle_ = NULLHANDLE;
};

pm::FolderModel* ListModel(pm::FileChooser* dialog)
{
    auto* list = dialog->findChild<QTreeView*>(QStringLiteral("list"));
    return list != nullptr ? dynamic_cast<pm::FolderModel*>(list->model()) : nullptr;
}

// Waits until the dialog shows the folder (in bytes) and has listed an entry of that name, and
// returns its row; -1 when the folder was listed without it. The folders of these tests are
// never empty.
int ListedRow(pm::FileChooser* dialog, const std::string& folder, const std::string& name)
{
    pm::FolderModel* model = ListModel(dialog);
    if (model == nullptr) {
        ADD_FAILURE() << "the file dialog has no list of its folder";
        return -1;
    }
    const QLineEdit* folderLine = dialog->findChild<QLineEdit*>(QStringLiteral("folder"));
    const QString shownFolder =
        QString::fromUtf8(folder.data(), static_cast<qsizetype>(folder.size()));
    ProcessUntil([&] { return folderLine->text() == shownFolder && !model->Entries().empty(); });
    const std::vector<pm::FolderEntry>& entries = model->Entries();
    const auto found = std::ranges::find(entries, name, &pm::FolderEntry::name);
    return found == entries.end() ? -1 : static_cast<int>(found - entries.begin());
}

// Makes the listed entry the list's current one, as a person's click does.
void SelectListed(pm::FileChooser* dialog, const std::string& folder, const std::string& name)
{
    const int row = ListedRow(dialog, folder, name);
    ASSERT_GE(row, 0) << name << " is not listed";
    auto* list = dialog->findChild<QTreeView*>(QStringLiteral("list"));
    list->setFocus();
    list->selectionModel()->setCurrentIndex(list->model()->index(row, 0),
                                            QItemSelectionModel::ClearAndSelect |
                                                QItemSelectionModel::Rows);
}

// Chooses a listed entry as a person does: selects it and presses Enter in the list.
void ChooseListed(pm::FileChooser* dialog, const std::string& folder, const std::string& name)
{
    SelectListed(dialog, folder, name);
    QTest::keyClick(dialog->findChild<QTreeView*>(QStringLiteral("list")), Qt::Key_Return);
}

TEST_F(QtFileDialogTest, OpenDialogReturnsTheChosenAbsolutePath)
{
    QString title, accept, focused;
    QWidget* parent = nullptr;
    const FILEDLG fild =
        Run(FDS_CENTER | FDS_PRELOAD_VOLINFO | FDS_OPEN_DIALOG, [&](pm::FileChooser* dialog) {
            title = dialog->windowTitle();
            accept = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->text();
            parent = dialog->parentWidget();
            focused = dialog->focusWidget()->objectName();
            TypeNameAndAccept(dialog, QStringLiteral("map.bin"));
        });
    EXPECT_NE(handle_, NULLHANDLE);
    EXPECT_EQ(fild.lReturn, static_cast<LONG>(DID_OK));
    EXPECT_EQ(fild.lSRC, FDS_SUCCESSFUL);
    EXPECT_EQ(std::string(fild.szFullFile), PathOf("map.bin"));
    EXPECT_EQ(directorySeen_, QDir(directory_.path()).absolutePath());
    EXPECT_EQ(title, QStringLiteral("Load Map"));
    EXPECT_EQ(accept, QStringLiteral("Load"));
    EXPECT_EQ(focused, QStringLiteral("fileName"));
    EXPECT_EQ(parent, Host().Widget(frame_));
}

// Centred on its owner, as a dialog is, when that puts it inside the screen.
TEST_F(QtFileDialogTest, DialogComesUpCentredOnItsOwner)
{
    const SIZEL desktop = Host().DesktopSize();
    WinSetWindowPos(frame_, NULLHANDLE, (desktop.cx - 160) / 2, (desktop.cy - 120) / 2, 0, 0,
                    SWP_MOVE);
    const QWidget* owner = Host().Widget(frame_);
    QPoint offset;
    bool fits = true;
    Run(FDS_CENTER | FDS_OPEN_DIALOG, [&](pm::FileChooser* dialog) {
        offset = dialog->frameGeometry().center() - owner->frameGeometry().center();
        fits = dialog->frameGeometry().width() < pm::AvailableArea(dialog).width() &&
               dialog->frameGeometry().height() < pm::AvailableArea(dialog).height();
        dialog->reject();
    });
    if (!fits) {
        GTEST_SKIP() << "the dialog is larger than the screen at this scale";
    }
    // Qt's placement allows for a window manager's decoration it guesses.
    EXPECT_LE(offset.manhattanLength(), 60) << offset.x() << ", " << offset.y();
}

// Open takes only a file that exists; save-as any name in a folder that exists, as it stands
// (no suffix added). A name refused keeps the dialog open and says why.
TEST_F(QtFileDialogTest, OpenTakesExistingFilesAndSaveAsNewNamesInExistingFolders)
{
    struct Case {
        ULONG fl;
        const char* typed;
        bool accepted;
    };
    const Case cases[] = {
        {FDS_OPEN_DIALOG, "new", false},           {FDS_SAVEAS_DIALOG, "new", true},
        {FDS_SAVEAS_DIALOG, "map.bin", true},      {FDS_OPEN_DIALOG, "nowhere/new", false},
        {FDS_SAVEAS_DIALOG, "nowhere/new", false}, {FDS_SAVEAS_DIALOG, "map.bin/new", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.fl == FDS_OPEN_DIALOG ? "open " : "save ") << c.typed);
        QString message;
        const FILEDLG fild = Run(FDS_CENTER | c.fl, [&](pm::FileChooser* dialog) {
            TypeNameAndAccept(dialog, QString::fromLatin1(c.typed));
            if (!c.accepted) {
                const auto* line = dialog->findChild<QLabel*>(QStringLiteral("message"));
                ProcessUntil([&] { return !line->text().isEmpty(); });
                message = line->text();
                EXPECT_TRUE(dialog->isVisible()) << "a refused name closed the dialog";
                dialog->reject();
            }
        });
        if (c.accepted) {
            EXPECT_EQ(fild.lReturn, static_cast<LONG>(DID_OK));
            EXPECT_EQ(std::string(fild.szFullFile), PathOf(c.typed));
        } else {
            EXPECT_EQ(fild.lReturn, static_cast<LONG>(DID_CANCEL));
            EXPECT_TRUE(message.contains(QString::fromLatin1(c.typed))) << message.toStdString();
        }
    }
}

TEST_F(QtFileDialogTest, CancelAndEscapeLeaveThePathAlone)
{
    const std::function<void(pm::FileChooser*)> answers[] = {
        [](pm::FileChooser* dialog) {
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
        },
        [](pm::FileChooser* dialog) { QTest::keyClick(dialog->focusWidget(), Qt::Key_Escape); },
    };
    for (const auto& answer : answers) {
        const FILEDLG fild = Run(FDS_CENTER | FDS_OPEN_DIALOG, answer);
        EXPECT_NE(handle_, NULLHANDLE);
        EXPECT_EQ(fild.lReturn, static_cast<LONG>(DID_CANCEL));
        EXPECT_EQ(fild.lSRC, FDS_SUCCESSFUL);
        EXPECT_STREQ(fild.szFullFile, "*");
    }
}

// Names beyond ASCII and names that are no valid UTF-8 at all are listed, shown with their
// invalid bytes visible, and handed back in the bytes they have on the disk: chosen in the list,
// or typed as they are shown once a click put them in the name field. Two names that show alike
// stay two files.
TEST_F(QtFileDialogTest, ListedFileIsChosenByItsExactBytes)
{
    const QByteArray names[] = {"caf\xC3\xA9-\xC3\xBF \xE2\x82\xAC.map", "a\xFF.map", "a\xFE.map",
                                "caf\xE9-\xFF.map"};
    for (const QByteArray& name : names) {
        CreateEmptyFile(PathOf(name));
    }
    const std::string folder = QFile::encodeName(directory_.path()).toStdString();
    for (const QByteArray& name : names) {
        for (const bool typed : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << name.toHex().toStdString() << (typed ? " typed" : " listed"));
            QString shown;
            const FILEDLG fild = Run(FDS_CENTER | FDS_OPEN_DIALOG, [&](pm::FileChooser* dialog) {
                if (!typed) {
                    const int row = ListedRow(dialog, folder, name.toStdString());
                    shown = ListModel(dialog)->index(row, 0).data().toString();
                    ChooseListed(dialog, folder, name.toStdString());
                    return;
                }
                SelectListed(dialog, folder, name.toStdString());
                auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileName"));
                shown = field->text();
                field->setFocus();
                QTest::keyClick(field, Qt::Key_Return);
            });
            EXPECT_EQ(shown, QString::fromUtf8(name));
            EXPECT_EQ(fild.lReturn, static_cast<LONG>(DID_OK));
            EXPECT_EQ(std::string(fild.szFullFile), PathOf(name));
        }
    }
}

TEST_F(QtFileDialogTest, PathLongerThanOtherSystemsAllowIsChosenWhole)
{
    // Three folders of 100 characters each: the path passes 260 bytes.
    QString deep = directory_.path();
    for (const char letter : {'a', 'b', 'c'}) {
        deep += QLatin1Char('/') + QString(100, QLatin1Char(letter));
    }
    ASSERT_TRUE(QDir().mkpath(deep));
    const QString path = deep + QStringLiteral("/map");
    const FILEDLG fild = Run(FDS_CENTER | FDS_SAVEAS_DIALOG,
                             [&path](pm::FileChooser* dialog) { TypeNameAndAccept(dialog, path); });
    EXPECT_EQ(fild.lReturn, static_cast<LONG>(DID_OK));
    EXPECT_EQ(fild.lSRC, FDS_SUCCESSFUL);
    EXPECT_EQ(std::string(fild.szFullFile), QFile::encodeName(path).toStdString());
}

// A folder is entered by Enter on its row, by its name typed in the name field and by its path
// typed in the folder line; Up goes back. A name typed then is the entered folder's.
TEST_F(QtFileDialogTest, FoldersAreEnteredFromTheListTheNameFieldAndTheFolderLine)
{
    const std::string top = QFile::encodeName(directory_.path()).toStdString();
    const std::string invalid = PathOf("sub\xFF");
    const std::string plain = PathOf("plain");
    for (const std::string& folder : {invalid, plain}) {
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        CreateEmptyFile(folder + "/inner.map");
    }
    const FILEDLG fild = Run(FDS_CENTER | FDS_OPEN_DIALOG, [&](pm::FileChooser* dialog) {
        auto* up = dialog->findChild<QToolButton*>(QStringLiteral("up"));
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileName"));
        ChooseListed(dialog, top, "sub\xFF");
        ASSERT_GE(ListedRow(dialog, invalid, "inner.map"), 0);
        up->click();
        ASSERT_GE(ListedRow(dialog, top, "sub\xFF"), 0);
        // As a name shows, which keys cannot type: the invalid byte is U+FFFD.
        name->setFocus();
        name->setText(QString::fromUtf8("sub\xFF"));
        QTest::keyClick(name, Qt::Key_Return);
        ASSERT_GE(ListedRow(dialog, invalid, "inner.map"), 0);
        EXPECT_TRUE(name->text().isEmpty());
        QLineEdit* folderLine = FolderLine(dialog);
        folderLine->setFocus();
        folderLine->setText(QString::fromStdString(top) + QStringLiteral("/./plain/"));
        QTest::keyClick(folderLine, Qt::Key_Return);
        ASSERT_GE(ListedRow(dialog, plain, "inner.map"), 0);
        name->setFocus();
        TypeNameAndAccept(dialog, QStringLiteral("inner.map"));
    });
    EXPECT_EQ(fild.lReturn, static_cast<LONG>(DID_OK));
    EXPECT_EQ(std::string(fild.szFullFile), plain + "/inner.map");
}

// A file held by a lease of another process: any open of it waits until the lease is given up
// or the system breaks it, long after the test's limit, as a read of a stalled network mount or
// of a device file under /proc waits.
class StalledFile {
  public:
    explicit StalledFile(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write("not a map, and no name type") < 0) {
            ADD_FAILURE() << "cannot write " << path.toStdString();
            return;
        }
        file.close();
        int ready[2];
        if (pipe(ready) != 0 || pipe(release_) != 0) {
            ADD_FAILURE() << "no pipes for the lease holder";
            return;
        }
        const QByteArray name = QFile::encodeName(path);
        holder_ = fork();
        if (holder_ == 0) {
            // Only calls that are safe in the child of a process with threads. Its own ends of
            // the pipes are closed, so that it ends with the test process whatever happens.
            close(ready[0]);
            close(release_[1]);
            signal(SIGIO, SIG_IGN);
            const int fd = open(name.constData(), O_WRONLY | O_CLOEXEC);
            const char held = fd >= 0 && fcntl(fd, F_SETLEASE, F_WRLCK) == 0 ? 'y' : 'n';
            char ignored = 0;
            if (write(ready[1], &held, 1) == 1) {
                (void)!read(release_[0], &ignored, 1);
            }
            _exit(0);
        }
        close(ready[1]);
        char held = 'n';
        EXPECT_EQ(read(ready[0], &held, 1), 1);
        EXPECT_EQ(held, 'y') << "the file could not be leased";
        close(ready[0]);
    }
    StalledFile(const StalledFile&) = delete;
    StalledFile& operator=(const StalledFile&) = delete;
    ~StalledFile()
    {
        if (holder_ > 0) {
            EXPECT_EQ(write(release_[1], "r", 1), 1);
            int status = 0;
            EXPECT_EQ(waitpid(holder_, &status, 0), holder_);
        }
        close(release_[0]);
        close(release_[1]);
    }

  private:
    pid_t holder_ = -1;
    int release_[2] = {-1, -1};
};

// Listing and typing files never reads one: a folder holding a file whose open blocks (and a pipe
// with a writer that sends nothing) is listed, and the dialog answers at once.
TEST_F(QtFileDialogTest, ListingAFolderReadsNoFile)
{
    const std::string pipePath = PathOf("pipe");
    ASSERT_EQ(mkfifo(pipePath.c_str(), 0600), 0);
    // Reading and writing: the open does not wait for a reader, and the pipe has a writer.
    const int pipeWriter = open(pipePath.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(pipeWriter, 0);
    {
        const StalledFile stalled(directory_.filePath(QStringLiteral("stalled")));
        // Far less than the system waits before it breaks the lease.
        Watchdog watchdog(std::chrono::seconds(20), "the file dialog over a stalled file");
        const std::string folder = QFile::encodeName(directory_.path()).toStdString();
        const FILEDLG fild = Run(FDS_CENTER | FDS_OPEN_DIALOG, [&](pm::FileChooser* dialog) {
            for (const char* name : {"stalled", "pipe"}) {
                EXPECT_GE(ListedRow(dialog, folder, name), 0) << name << " is not listed";
            }
            TypeNameAndAccept(dialog, QStringLiteral("map.bin"));
        });
        EXPECT_EQ(fild.lReturn, static_cast<LONG>(DID_OK));
        EXPECT_EQ(std::string(fild.szFullFile), PathOf("map.bin"));
    }
    close(pipeWriter);
}

// ---- The file dialog's file system queries -----------------------------------------------------

class QtFolderListTest : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(directory_.isValid()); }

    std::string PathOf(const std::string& name) const
    {
        return QFile::encodeName(directory_.path()).toStdString() + "/" + name;
    }
    void Write(const std::string& name, const std::string& bytes) const
    {
        const int fd = open(PathOf(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << name;
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
    }
    void Folder(const std::string& name) const { ASSERT_EQ(mkdir(PathOf(name).c_str(), 0700), 0); }
    void Link(const std::string& name, const std::string& target) const
    {
        ASSERT_EQ(symlink(target.c_str(), PathOf(name).c_str()), 0);
    }

    QTemporaryDir directory_;
};

// Folders (and links to them) come first, then everything else, each by name whatever its case;
// hidden names are left out; a dangling link is a file of unknown size.
TEST_F(QtFolderListTest, ListsFoldersFirstThenFilesByNameWithoutHiddenOnes)
{
    Write("b.map", "abc");
    Write("A.map", "");
    Write(".hidden", "");
    Write("z\xFF", "");
    Folder("zdir");
    Folder("Cdir");
    Folder(".hiddendir");
    Link("link", "zdir");
    Link("dangling", "nowhere");
    struct Expected {
        std::string name;
        bool folder;
        std::optional<std::int64_t> size;
    };
    const Expected expected[] = {
        {"Cdir", true, std::nullopt}, {"link", true, std::nullopt},
        {"zdir", true, std::nullopt}, {"A.map", false, 0},
        {"b.map", false, 3},          {"dangling", false, std::nullopt},
        {"z\xFF", false, 0},
    };
    const pm::FolderListing listing =
        pm::ListFolder(QFile::encodeName(directory_.path()).toStdString());
    EXPECT_TRUE(listing.error.isEmpty()) << listing.error.toStdString();
    ASSERT_EQ(listing.entries.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const pm::FolderEntry& entry = listing.entries[i];
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(entry.name, expected[i].name);
        EXPECT_EQ(entry.shownName, QString::fromUtf8(expected[i].name.c_str()));
        EXPECT_EQ(entry.folder, expected[i].folder);
        EXPECT_EQ(entry.size, expected[i].size);
        EXPECT_EQ(entry.modified.has_value(), expected[i].name != "dangling");
    }
    EXPECT_EQ(listing.entries.back().shownName, QStringLiteral("z\uFFFD"));
}

TEST_F(QtFolderListTest, FolderThatCannotBeReadSaysWhy)
{
    Write("file", "");
    for (const char* name : {"missing", "file"}) {
        const pm::FolderListing listing = pm::ListFolder(PathOf(name));
        EXPECT_TRUE(listing.entries.empty()) << name;
        EXPECT_FALSE(listing.error.isEmpty()) << name;
    }
}

TEST_F(QtFolderListTest, StatusOfAPathTellsWhatIsThere)
{
    Write("file", "");
    Folder("folder");
    Link("link", "folder");
    ASSERT_EQ(mkfifo(PathOf("pipe").c_str(), 0600), 0); // no writer: an open would block
    using Kind = pm::PathStatus::Kind;
    const std::pair<const char*, Kind> cases[] = {
        {"file", Kind::File},
        {"folder", Kind::Folder},
        {"link", Kind::Folder},
        {"pipe", Kind::File},
        {"new", Kind::Missing},
        {"folder/new", Kind::Missing},
        {"nowhere/new", Kind::NoFolder},
        {"file/new", Kind::NoFolder},
    };
    Watchdog watchdog;
    for (const auto& [name, kind] : cases) {
        EXPECT_EQ(pm::StatusOf(PathOf(name)).kind, kind) << name;
    }
}

// A result reaches its receiver on the receiver's thread; once the receiver is gone, a result
// that arrives is dropped, and the reply is freed without running.
TEST(QtOffThreadReplies, ResultReachesTheReceiversThreadOrIsDroppedOnceItIsGone)
{
    Watchdog watchdog;
    {
        QObject receiver;
        pm::OffThreadReplies replies(&receiver);
        std::optional<std::thread::id> repliedOn;
        int result = 0;
        ASSERT_TRUE(replies.Run([] { return 42; },
                                [&](int value) {
                                    repliedOn = std::this_thread::get_id();
                                    result = value;
                                }));
        ProcessUntil([&] { return repliedOn.has_value(); });
        EXPECT_EQ(*repliedOn, std::this_thread::get_id());
        EXPECT_EQ(result, 42);
    }
    std::latch release(1);
    std::atomic<bool> freed = false;
    // Freed with the reply: by the worker when it drops the result, or else after the reply ran.
    auto token = std::shared_ptr<int>(new int(0), [&freed](const int* value) {
        delete value;
        freed = true;
    });
    bool replied = false;
    {
        QObject receiver;
        pm::OffThreadReplies replies(&receiver);
        ASSERT_TRUE(replies.Run(
            [&release] {
                release.wait();
                return 0;
            },
            [&replied, token = std::move(token)](int) { replied = *token == 0; }));
    }
    release.count_down();
    // Nothing may arrive to end a wait for events: a dropped result posts none.
    while (!freed) {
        QCoreApplication::processEvents();
        std::this_thread::yield();
    }
    EXPECT_FALSE(replied);
}

// ---- Waiting
// -------------------------------------------------------------------------------------

TEST_F(QtHostTest, WakeFromAnotherThreadEndsTheWait)
{
    QCoreApplication::processEvents();
    std::latch waiting(1);
    std::thread waker([this, &waiting] {
        waiting.wait();
        Host().Wake();
    });
    Watchdog watchdog;
    waiting.count_down();
    Host().WaitForEvents();
    waker.join();
}

TEST_F(QtHostTest, MessagePostedFromAnotherThreadEndsTheWaitOfWinGetMsg)
{
    CreateFrame();
    DispatchPending();
    std::thread poster([this] { WinPostMsg(client_, WM_TEST_SENTINEL, MPFROMLONG(7), MPVOID); });
    Watchdog watchdog;
    // The frame's first WM_PAINT may come first; the wait ends with the posted message.
    QMSG qmsg{};
    do {
        ASSERT_TRUE(WinGetMsg(hab_, &qmsg, NULLHANDLE, 0, 0));
        WinDispatchMsg(hab_, &qmsg);
    } while (qmsg.msg == WM_PAINT);
    poster.join();
    EXPECT_EQ(qmsg.msg, WM_TEST_SENTINEL);
    EXPECT_EQ(LONGFROMMP(qmsg.mp1), 7u);
}

// ---- Display facts ------------------------------------------------------------------------------

TEST_F(QtHostTest, DisplayFactsComeFromThePrimaryScreenAndTheApplicationFont)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const SIZEL desktop = Host().DesktopSize();
    EXPECT_EQ(desktop.cx, screen->geometry().width());
    EXPECT_EQ(desktop.cy, screen->geometry().height());
    const LONG expectedColors = screen->depth() >= 24 ? 16777216 : LONG{1} << screen->depth();
    EXPECT_EQ(Host().ColorCount(), expectedColors);
    const QFontMetrics metrics(QApplication::font());
    EXPECT_EQ(Host().CharBox().cx, metrics.averageCharWidth());
    EXPECT_EQ(Host().CharBox().cy, metrics.height());

    QCursor::setPos(screen->geometry().topLeft() + QPoint(30, 40));
    const POINTL pointer = Host().PointerPosition();
    EXPECT_EQ(pointer.x, 30);
    EXPECT_EQ(pointer.y, desktop.cy - 1 - 40);
}

} // namespace

int main(int argc, char** argv)
{
    // Tests are listed and run without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // A home of the process's own: the file dialog's history and Qt's settings lock stay out of
    // the developer's configuration and are not shared with tests running beside this one.
    QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "cannot create a private home folder\n");
        return EXIT_FAILURE;
    }
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath(QStringLiteral("cache"))));
    QStandardPaths::setTestModeEnabled(true);
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
