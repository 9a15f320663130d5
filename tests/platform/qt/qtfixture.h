// What the Qt host's tests share: the tests' own resources (a menu, a dialog of every kind of
// control, an icon), waits with a deadline, scripted answers to modal dialogs, and a fixture with
// a test window class and a frame of it. qtfixture.cpp holds the main that creates the
// application before the tests run.
#pragma once

#include "qtclient.h"
#include "qthost.h"
#include "watchdog.h"

#include "pm.h"

#include <QApplication>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <vector>

void PrintTo(const RECTL& rcl, std::ostream* os);

QT_BEGIN_NAMESPACE
void PrintTo(const QRect& rect, std::ostream* os);
void PrintTo(const QString& text, std::ostream* os);
QT_END_NAMESPACE

// ---- Resources of the tests' own -------------------------------------------------------------

constexpr ULONG kResources = 1; // menu and icon
constexpr ULONG kDialog = 10;   // a dialog of every kind of control
constexpr ULONG WM_TEST_SENTINEL = 0x1000;

constexpr ULONG kVisibleText = WS_VISIBLE | SS_TEXT;
inline const DLGITEMTEMPLATE kDialogItems[] = {
    {WC_FRAME, static_cast<LONG>(kDialog), "Sample", 40, 30, 120, 64,
     WS_VISIBLE | FS_BORDER | FS_SCREENALIGN, FCF_TITLEBAR},
    {WC_STATIC, 11, "Left", 4, 48, 40, 8, kVisibleText, 0},
    {WC_STATIC, 12, "Centred", 4, 36, 40, 8, kVisibleText | DT_CENTER, 0},
    {WC_STATIC, 13, "Right and wrapped", 48, 32, 32, 16, kVisibleText | DT_RIGHT | DT_WORDBREAK, 0},
    {WC_STATIC, -1, "", 84, 28, 32, 24, WS_VISIBLE | SS_FGNDFRAME, 0},
    {WC_STATIC, -1, "#1", 88, 32, 8, 8, WS_VISIBLE | SS_ICON, 0},
    {WC_BUTTON, 1, "~OK", 4, 4, 40, 14, WS_VISIBLE | BS_PUSHBUTTON | BS_DEFAULT | WS_TABSTOP, 0},
};

// ---- Waiting with a deadline -------------------------------------------------------------------

// How long a test waits for what it expects before it fails naming what it waited for: well
// inside the watchdog's limit, so that a wait that misses its moment fails the one test with a
// message instead of ending the whole run.
constexpr std::chrono::seconds kWaitLimit(10);

// Runs Qt's events until the condition holds and returns true; fails the test naming what it
// waited for and returns false once kWaitLimit has passed. The condition is checked again every
// 10 ms, also when no event comes to end the wait.
bool ProcessUntil(const std::function<bool()>& condition, const char* what = "the condition");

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
void ExpectClosedAfterAnswer(QWidget* modal);

// Fails the test, saying which window is modal, which is active and which has the focus, and
// closes the modal widget, when no modal widget of the kind the test answers became ready for
// input in time.
void GiveUpOnModal(const char* kind);

// Calls answer with the modal widget of type T as soon as it is ready for input, or gives up on
// it after kWaitLimit. The answer must close the dialog.
template <typename T>
void AnswerModal(const std::function<void(T*)>& answer)
{
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    // Owned by the application, so that a timer still waiting when the test ends is freed.
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, answer, deadline] {
        T* modal = ReadyModal<T>();
        if (modal == nullptr && std::chrono::steady_clock::now() <= deadline) {
            return;
        }
        timer->stop();
        timer->deleteLater();
        if (modal == nullptr) {
            GiveUpOnModal(T::staticMetaObject.className());
            return;
        }
        answer(modal);
        ExpectClosedAfterAnswer(modal);
    });
    timer->start();
}

// ---- The test window class --------------------------------------------------------------------

struct Received {
    HWND hwnd;
    ULONG msg;
    MPARAM mp1;
    MPARAM mp2;
};

// What the test window class received, in order, since the fixture's set-up.
extern std::vector<Received> received;

MRESULT TestWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

class QtHostTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    pm::QtHost& Host() { return dynamic_cast<pm::QtHost&>(pm::ActiveHost()); }

    // A shown frame with title bar, system menu, menu bar, minimize button and icon.
    void CreateFrame(LONG width = 160, LONG height = 120);

    // Fetches and dispatches messages until the sentinel posted now comes back.
    void DispatchPending();

    std::vector<Received> ReceivedExceptSentinels() const;

    pm::ClientWidget* Client() { return dynamic_cast<pm::ClientWidget*>(Host().Widget(client_)); }

    HAB hab_ = NULLHANDLE;
    HMQ hmq_ = NULLHANDLE;
    HWND frame_ = NULLHANDLE;
    HWND client_ = NULLHANDLE;
    HWND menu_ = NULLHANDLE;
};
