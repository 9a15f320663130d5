// A top-level window (frame or dialog) that keeps itself where the core placed it under a window
// manager and on screen, keeps its fixed size, asks the core before closing, and tells it of
// moves the person made and of the keys it acts on.
#pragma once

#include "host.h"

#include <chrono>

#include <QPoint>
#include <QRect>
#include <QWidget>

class QPushButton;

namespace pm {

// A frame or dialog: a top-level window of fixed size. Closing it asks the core; a move that the
// window manager made on its own or that the person made is told to the core.
class TopLevelWidget : public QWidget {
  public:
    TopLevelWidget(HWND hwnd, ULONG frameFlags, QWidget* owner);

    // Fixes the size and puts the inside of the window at rect (Qt global coordinates), or just
    // far enough from it for the frame to lie inside the screen's available area.
    void Place(const QRect& rect);
    // Shows the window and places it again, as a window manager may have framed it meanwhile.
    void ShowPlaced();
    // The button that Enter presses, or null.
    void SetDefaultButton(QPushButton* button) { defaultButton_ = button; }

  protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void MoveInside();
    // Moves wanted_ so that the frame around it lies inside the available area; tells the core
    // when that moved it.
    void FitWanted();
    // While the window is being placed: fits it into the available area once more; true when
    // that moved it.
    bool SettlePlacement();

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
};

} // namespace pm
