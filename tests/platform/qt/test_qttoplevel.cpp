// Top-level windows: the fixed size kept, resizes that keep the lower left corner, close requests
// asked of the core, placement inside the available area, an unowned box kept beside the main
// window, the cascade of a second copy, and Enter and Escape in a modal dialog.
#include "qtfixture.h"

#include "qtconvert.h"
#include "qtplace.h"
#include "qttoplevel.h"

#include <QKeyEvent>
#include <QStyle>
#include <QWindow>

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

// Another program resizes the fixed-size frame: it asks for its own size back.
TEST_F(QtHostTest, FrameGivenAnotherSizeAsksForItsOwnBack)
{
    CreateFrame(160, 120);
    QWidget* frame = Host().Widget(frame_);
    const QSize own = frame->size();
    frame->windowHandle()->resize(own + QSize(60, 40));
    ProcessUntil([frame, own] { return frame->size() != own; }, "the other size");
    EXPECT_TRUE(ProcessUntil([frame, own] { return frame->size() == own; }, "the own size back"));
    EXPECT_EQ(pm::QtRectOnDesktop(pm::QueryWindow(frame_).rect), frame->geometry());
}

// The sample dialog loaded as the program loads its readout box: owned by nobody, modeless.
class QtBoxBesideTest : public QtHostTest {
  protected:
    void SetUp() override
    {
        QtHostTest::SetUp();
        CreateFrame(100, 60);
        WinSetWindowPos(frame_, NULLHANDLE, 0, 0, 0, 0, SWP_MOVE);
        box_ = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, NULLHANDLE, kDialog, nullptr);
        ASSERT_NE(box_, NULLHANDLE);
        frame = Host().Widget(frame_);
        box = Host().Widget(box_);
    }

    // Asks the core to put the box with its lower left corner at x, y of the desktop.
    void PutBox(LONG x, LONG y) { WinSetWindowPos(box_, NULLHANDLE, x, y, 0, 0, SWP_MOVE); }

    // Fails unless the box lies inside the available area, covers nothing of the frame, and
    // stands where the core thinks it is.
    void ExpectBeside() const
    {
        EXPECT_TRUE(pm::AvailableArea(box).contains(box->frameGeometry()))
            << testing::PrintToString(box->geometry());
        EXPECT_FALSE(box->frameGeometry().intersects(frame->frameGeometry()))
            << testing::PrintToString(box->geometry()) << " over "
            << testing::PrintToString(frame->geometry());
        EXPECT_EQ(pm::QtRectOnDesktop(pm::QueryWindow(box_).rect), box->geometry());
    }

    HWND box_ = NULLHANDLE;
    QWidget* frame = nullptr;
    QWidget* box = nullptr;
};

TEST_F(QtBoxBesideTest, BoxWhereNothingIsInTheWayStaysWhereTheCorePutsIt)
{
    const LONG x = pm::QueryWindow(frame_).rect.xRight + 40;
    PutBox(x, 20);
    EXPECT_EQ(pm::QueryWindow(box_).rect.xLeft, x);
    EXPECT_EQ(pm::QueryWindow(box_).rect.yBottom, 20);
    EXPECT_EQ(pm::QtRectOnDesktop(pm::QueryWindow(box_).rect), box->geometry());
}

TEST_F(QtBoxBesideTest, BoxPutOverTheFrameOrOffTheScreenGoesBesideIt)
{
    const SIZEL desktop = Host().DesktopSize();
    const struct {
        const char* what;
        POINTL at;
    } cases[] = {
        {"over the frame", {20, 10}},
        {"over the frame's right edge", {90, 0}},
        {"off the screen's right edge", {desktop.cx - 20, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PutBox(c.at.x, c.at.y);
        ExpectBeside();
    }
}

// The person (or the window manager) moves the frame: the box goes with it, and to its other
// side where it would leave the screen.
TEST_F(QtBoxBesideTest, BoxMovesWithTheFrame)
{
    const RECTL rclFrame = pm::QueryWindow(frame_).rect;
    PutBox(rclFrame.xRight + 10, 0);
    const QPoint offset = box->pos() - frame->pos();
    const QPoint moved = frame->pos() + QPoint(40, -30);
    frame->move(moved);
    EXPECT_TRUE(ProcessUntil([&] { return box->pos() == moved + offset; }, "the box to follow"));
    ExpectBeside();

    const QRect area = pm::AvailableArea(frame);
    frame->move(area.right() + 1 - frame->frameGeometry().width(), moved.y());
    EXPECT_TRUE(ProcessUntil([&] { return box->geometry().right() < frame->geometry().left(); },
                             "the box left of the frame"));
    ExpectBeside();
}

// A dialog the frame owns is placed as the core asks, over the frame if need be.
TEST_F(QtHostTest, OwnedDialogIsNotKeptBesideTheFrame)
{
    CreateFrame(200, 150);
    const HWND dialog = WinLoadDlg(HWND_DESKTOP, frame_, nullptr, NULLHANDLE, kDialog, nullptr);
    ASSERT_NE(dialog, NULLHANDLE);
    const RECTL rclFrame = pm::QueryWindow(frame_).rect;
    WinSetWindowPos(dialog, NULLHANDLE, rclFrame.xLeft + 10, rclFrame.yBottom + 10, 0, 0, SWP_MOVE);
    EXPECT_EQ(pm::QueryWindow(dialog).rect.xLeft, rclFrame.xLeft + 10);
    EXPECT_TRUE(Host().Widget(dialog)->geometry().intersects(Host().Widget(frame_)->geometry()));
}

// A second copy's main window stands one title bar lower and to the right of where the core
// puts it, or higher where there is no room below; the core is told, and later places are
// taken as they come.
TEST_F(QtHostTest, SecondCopysMainWindowIsCascaded)
{
    CreateFrame(160, 120);
    const struct {
        const char* what;
        POINTL at;
        int down;
    } cases[] = {
        {"room below", {100, 200}, 1},
        {"at the bottom", {100, 0}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WinSetWindowPos(frame_, NULLHANDLE, c.at.x, c.at.y, 0, 0, SWP_MOVE);
        pm::TopLevelWidget copy(frame_, FCF_TITLEBAR, nullptr);
        const int step = copy.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &copy);
        ASSERT_GT(step, 0);
        copy.Cascade(1);
        const QRect asked = pm::QtRectOnDesktop(pm::QueryWindow(frame_).rect);
        copy.Place(asked);
        EXPECT_EQ(copy.geometry(), asked.translated(step, c.down * step));
        const QRect told = pm::QtRectOnDesktop(pm::QueryWindow(frame_).rect);
        EXPECT_EQ(told, copy.geometry());
        copy.Place(told);
        EXPECT_EQ(copy.geometry(), told) << "cascaded once";
    }
}

// A modal dialog comes up active and application modal; Enter presses its default button and
// Escape cancels it through the core.
TEST_F(QtHostTest, ModalDialogIsActiveApplicationModalAndEnterOrEscapeEndsIt)
{
    struct Case {
        const char* name;
        Qt::Key key;
        ULONG ulResult;
    };
    const Case acase[] = {{"Enter", Qt::Key_Return, 1}, {"Escape", Qt::Key_Escape, DID_CANCEL}};
    for (const Case& cs : acase) {
        SCOPED_TRACE(cs.name);
        bool activated = false;
        bool modalSeen = false;
        AnswerModal<pm::TopLevelWidget>([&](pm::TopLevelWidget* dialog) {
            activated = !dialog->testAttribute(Qt::WA_ShowWithoutActivating);
            modalSeen = dialog->windowModality() == Qt::ApplicationModal;
            QKeyEvent key(QEvent::KeyPress, cs.key, Qt::NoModifier);
            QCoreApplication::sendEvent(dialog, &key);
        });
        Watchdog watchdog;
        const ULONG result =
            WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, nullptr, NULLHANDLE, kDialog, nullptr);
        EXPECT_TRUE(activated);
        EXPECT_TRUE(modalSeen);
        EXPECT_EQ(result, cs.ulResult);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

} // namespace
