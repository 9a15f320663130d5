// A top-level window (frame or dialog) that keeps itself where the core placed it under a window
// manager and on screen, keeps its fixed size, asks the core before closing, and tells it of
// moves the person made and of the keys it acts on. A box that goes with the main window keeps
// beside it.
#pragma once

#include "host.h"

#include <chrono>

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>

class QPushButton;

namespace pm {

// A frame or dialog: a top-level window of fixed size. Closing it asks the core; a move that the
// window manager made on its own or that the person made is told to the core.
class TopLevelWidget : public QWidget {
  public:
    TopLevelWidget(HWND hwnd, ULONG frameFlags, QWidget* owner);

    // Fixes the size and puts the inside of the window at asked (Qt global coordinates), or just
    // far enough from it for the frame to lie inside the screen's available area.
    void Place(const QRect& asked);
    // Shows the window and places it again, as a window manager may have framed it meanwhile.
    void ShowPlaced();
    // The button that Enter presses, or null.
    void SetDefaultButton(QPushButton* button) { defaultButton_ = button; }
    // Keeps this box beside the main window's frame, or nowhere in particular for null: it is
    // placed where it covers nothing of the frame, moves when the frame moves and is raised
    // when the frame is activated. It is not owned, so it does not minimize with the frame; on
    // Wayland, where the compositor places and stacks windows, the frame is made its transient
    // parent before it is first shown.
    void KeepBeside(TopLevelWidget* frame);
    // Places this main window steps title bars lower and to the right of where the core first
    // puts it (up instead of lower where the screen has no room below), for the steps-th other
    // copy of the program on the display. Before the core first places it.
    void Cascade(int steps) { cascadeSteps_ = steps; }

  protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void MoveInside();
    // The rectangle the core asks for, cascaded the first time the core places the window.
    QRect CascadedOnce(const QRect& rect);
    // Moves wanted_ so that the frame around it lies inside the available area; tells the core
    // when that moved it.
    void FitWanted();
    // While the window is being placed: fits it into the available area once more; true when
    // that moved it.
    bool SettlePlacement();
    // Takes back a move that came with a change of size that the program did not ask for.
    void TakeBackSizeChange();
    // Moves this box by as much as the frame it keeps beside moved, and beside it again where
    // that covers the frame or leaves the screen.
    void FollowFrame();
    // The height of the window manager's title bar: this window's once it is framed, before that
    // the style's.
    int TitleBarHeight() const;

    HWND hwnd_;
    ULONG frameFlags_;
    QRect wanted_;
    int corrections_ = 0;
    // From the show until the window manager has framed the window inside the available area.
    bool placing_ = false;
    // Where the window was before the latest move, and when that move came: a window manager
    // that maximizes or goes full screen may move the window first, and undoing the state puts
    // it back there.
    QPoint placeBeforeMove_;
    std::chrono::steady_clock::time_point lastMove_;
    QPushButton* defaultButton_ = nullptr;
    // How often in a row the window asked for its own size back after another program gave it
    // another.
    int resizes_ = 0;
    int cascadeSteps_ = 0;
    // The main window this box keeps beside, and where the frame's inside was when this box was
    // last placed or moved with it. Held as a QWidget: while the frame is destroyed, its last
    // events reach this box's filter when it is no longer a TopLevelWidget.
    QPointer<QWidget> beside_;
    QPoint besideAt_;
    // When this box last rose with the frame, and whether the focus is on its way back to the
    // frame from it.
    std::chrono::steady_clock::time_point raisedWithFrame_;
    bool givingBack_ = false;
};

} // namespace pm
