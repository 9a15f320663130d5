// Top-level windows: the fixed size kept, resizes that keep the lower left corner, close requests
// asked of the core, placement inside the available area, and Enter and Escape in a modal dialog.
#include "qtfixture.h"

#include "qtconvert.h"
#include "qtplace.h"
#include "qttoplevel.h"

#include <QKeyEvent>

#include <vector>

namespace {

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

} // namespace
