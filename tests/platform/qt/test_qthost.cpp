// The Qt host's widgets kept in step with the core (the frame with its menu bar and client,
// dialogs laid out from their template, owned dialogs), the wait that another thread ends, and
// the display's facts.
#include "qtfixture.h"

#include "qtconvert.h"
#include "qtstatic.h"
#include "qttoplevel.h"

#include <QCursor>
#include <QFontMetrics>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

// The size passed to CreateFrame covers the menu bar as well as the client. With a bar 22 pixels
// high, the client starts at y 22 and is 98 high, so both together fill the 120.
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
    // Equal minimum and maximum sizes are what keep the user from resizing the frame; the size
    // alone would not.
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

TEST_F(QtHostTest, FrameShowsTheIconResource)
{
    CreateFrame();
    // The size asked for is the icon's own, so the colours below can be compared exactly, with no
    // blending from scaling.
    const QImage icon = Host().Widget(frame_)->windowIcon().pixmap(QSize(4, 4)).toImage();
    ASSERT_EQ(icon.size(), QSize(4, 4));
    // Qt's rows run from the top: the platform's lower left pixel is Qt's (0, 3).
    EXPECT_EQ(qAlpha(icon.pixel(0, 3)), 0);
    // qRgb gives full alpha, so this also checks that the pixel beside the transparent corner is
    // opaque.
    EXPECT_EQ(icon.pixel(1, 3), qRgb(255, 0, 0));
    EXPECT_EQ(icon.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(icon.pixel(3, 0), qRgb(0, 0, 255));
}

// Dialog units of the template in pixels, as the host's character box makes them.
QRect ExpectedChild(const DLGITEMTEMPLATE& item, SIZEL box, int dialogHeight)
{
    // A horizontal unit is a quarter of the box width, a vertical one an eighth of its height.
    // Multiplying comes first because the division drops the remainder: x 10 in a box 7 wide gives
    // 70 / 4 = 17, while 7 / 4 first would give 10.
    const int x = item.x * box.cx / 4;
    const int y = item.y * box.cy / 8;
    const int width = item.cx * box.cx / 4;
    const int height = item.cy * box.cy / 8;
    // The template measures y up from the dialog's bottom edge, Qt down from the top, so the
    // item's upper edge is subtracted from the height. In a dialog 128 high, an item at y 16 and
    // 16 high has its Qt top at 128 - 32 = 96.
    return QRect(x, dialogHeight - (y + height), width, height);
}

TEST_F(QtHostTest, DialogIsLaidOutFromItsTemplate)
{
    // The desktop is the owner here, which is why the widget is expected to have no Qt parent
    // further down.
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
    // CustomizeWindowHint turns off Qt's default title bar hints, so that only those named
    // explicitly apply and no close button appears.
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(widget->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(widget->parentWidget(), nullptr);

    const std::vector<HWND> children = pm::QueryWindow(dialog).children;
    // The first entry of kDialogItems has no child window, so child i belongs to entry i + 1. The
    // count is asserted because the fixed indexes up to 5 below rely on it.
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
        // The label's text may differ from the template's once fitted to the label, so the
        // expected text is computed with the font and size in use instead of being written out.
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
    // With SWP_MOVE alone the two zero sizes are ignored, so the dialog moves without shrinking.
    WinSetWindowPos(dialog, NULLHANDLE, 30, 20, 0, 0, SWP_MOVE);
    const RECTL rect = pm::QueryWindow(dialog).rect;
    EXPECT_EQ(rect.xLeft, 30);
    EXPECT_EQ(Host().Widget(dialog)->geometry(), pm::QtRectOnDesktop(rect));
    WinSetWindowPos(dialog, NULLHANDLE, 0, 0, 0, 0, SWP_HIDE);
    EXPECT_FALSE(Host().Widget(dialog)->isVisible());
}

// The sample dialog has a title bar only: it offers no close, so the desktop's close of it is

// Dialogs take the frame's icon: the desktop shows the program's icon for each of its windows.
TEST_F(QtHostTest, DialogShowsTheProgramsIcon)
{
    CreateFrame();
    const HWND dialog =
        WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, NULLHANDLE, kDialog, nullptr);
    ASSERT_NE(dialog, NULLHANDLE);
    const QImage frameIcon = Host().Widget(frame_)->windowIcon().pixmap(QSize(4, 4)).toImage();
    const QImage dialogIcon = Host().Widget(dialog)->windowIcon().pixmap(QSize(4, 4)).toImage();
    // Two null images compare equal, so without this check the comparison would also pass if
    // neither window had an icon.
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
    // Deletions asked for with deleteLater wait for the event loop. Running them now makes the
    // test meaningful: Qt deletes children with their parent, so the dialog survives only if it
    // was detached from the frame's widget first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    WinSetDlgItemText(dialog, 11, "Still here");
    // The widget is looked up again by its handle; a pointer kept from before the frame's
    // destruction might no longer be valid.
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
    // Dismissal hides the dialog without destroying it, so its handle and the widget pointer taken
    // earlier can still be queried.
    EXPECT_FALSE(pm::QueryWindow(dialog).visible);
    EXPECT_FALSE(widget->isVisible());
}

// The state the kernel shows of a thread of this process: 'S' while it sleeps.
char ThreadState(pid_t tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The thread's name stands in parentheses before the state and may itself contain spaces or
    // parentheses, so the last one is searched for. In "12 (a) b) S 1" the state is two characters
    // after it.
    const std::size_t end = line.rfind(')');
    // The npos test must come first, since npos + 2 wraps round to 1 and could pass the length
    // test. An unreadable or short line gives '?', which the waiting loop treats as not yet
    // asleep.
    return end != std::string::npos && end + 2 < line.size() ? line[end + 2] : '?';
}

// The wake comes only once the GUI thread sleeps in the wait, and the wait must not end before
// it: a wait that ends on its own, or a wake that is lost (the watchdog), fails.
TEST_F(QtHostTest, WakeFromAnotherThreadEndsTheWait)
{
    // Events already queued are handled first, as they could end the wait before the wake.
    QCoreApplication::processEvents();
    Watchdog watchdog;
    // Taken here because gettid names the calling thread; inside the lambda it would give the
    // waker's own id.
    const pid_t gui = gettid();
    std::atomic<bool> woken{false};
    std::thread waker([this, gui, &woken] {
        while (ThreadState(gui) != 'S') {
            std::this_thread::yield();
        }
        // Set before the wake: in the other order the GUI thread could return and read false
        // although the wake had ended its wait.
        woken = true;
        Host().Wake();
    });
    Host().WaitForEvents();
    EXPECT_TRUE(woken) << "the wait ended before the wake";
    waker.join();
}

TEST_F(QtHostTest, MessagePostedFromAnotherThreadEndsTheWaitOfWinGetMsg)
{
    CreateFrame();
    // Clears what creating the frame has queued, so that little besides the posted message is left
    // for the loop below.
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

TEST_F(QtHostTest, DisplayFactsComeFromThePrimaryScreenAndTheApplicationFont)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const SIZEL desktop = Host().DesktopSize();
    EXPECT_EQ(desktop.cx, screen->geometry().width());
    EXPECT_EQ(desktop.cy, screen->geometry().height());
    // A depth of 16 gives 65536 colours. From 24 up the count stays at 2 to the 24th, as the
    // further bits of a 32-bit pixel add no colours.
    const LONG expectedColors = screen->depth() >= 24 ? 16777216 : LONG{1} << screen->depth();
    EXPECT_EQ(Host().ColorCount(), expectedColors);
    const QFontMetrics metrics(QApplication::font());
    EXPECT_EQ(Host().CharBox().cx, metrics.averageCharWidth());
    EXPECT_EQ(Host().CharBox().cy, metrics.height());

    // The offset from topLeft matters where the primary screen does not start at (0, 0) of the
    // virtual desktop.
    QCursor::setPos(screen->geometry().topLeft() + QPoint(30, 40));
    const POINTL pointer = Host().PointerPosition();
    EXPECT_EQ(pointer.x, 30);
    // The core counts rows up from 0 at the bottom, so the top row is the height less 1. On a
    // screen 1080 high, Qt's row 40 is 1080 - 1 - 40 = 1039.
    EXPECT_EQ(pointer.y, desktop.cy - 1 - 40);
}

} // namespace
