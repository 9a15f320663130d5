// The Qt widgets that stand for the core's windows: a top-level window (frame or dialog) that
// keeps itself where the core placed it, and the client that presents its surface and hands the
// mouse to the core. Also the conversions between the desktop's lower-left coordinates and Qt's.
#pragma once

#include "host.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

#include <string>

class QPushButton;

namespace pm {

// The desktop: the primary screen, in Qt's global coordinates.
QRect DesktopGeometry();
// A rectangle of the desktop (lower left origin) in Qt's global coordinates.
QRect QtRectOnDesktop(const RECTL& rcl);
// A rectangle within a parent of the given height (lower left origin) in the parent's Qt
// coordinates (top left origin).
QRect QtRectInParent(const RECTL& rcl, int parentHeight);
// A menu or button text with "~" before the mnemonic in Qt's form: "&" before the mnemonic and
// every literal "&" doubled.
QString MnemonicText(const std::string& text);

// A frame or dialog: a top-level window of fixed size. Closing it asks the core; a move that the
// window manager made on its own or that the person made is told to the core.
class TopLevelWidget : public QWidget {
  public:
    TopLevelWidget(HWND hwnd, QWidget* owner, Qt::WindowFlags flags);

    // Fixes the size and puts the inside of the window at rect (Qt global coordinates).
    void Place(const QRect& rect);
    // Shows the window and places it again, as a window manager may have framed it meanwhile.
    void ShowPlaced();
    // The button that Enter presses, or null.
    void SetDefaultButton(QPushButton* button) { defaultButton_ = button; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void MoveInside();

    HWND hwnd_;
    QRect wanted_;
    int corrections_ = 0;
    QPushButton* defaultButton_ = nullptr;
};

// A client window: shows its surface, scaled to the widget without smoothing, and reports
// button-1 presses, releases and moves over it in client pixels.
class ClientWidget : public QWidget {
  public:
    ClientWidget(HWND hwnd, Surface* surface, QWidget* parent);

    // The surface to present from now on; another surface is painted whole at the next paint.
    void SetSurface(Surface* surface);
    // Schedules the repaint of a surface rectangle (client coordinates, exclusive upper bounds).
    void UpdateSurfaceRect(const RECTL& rcl);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    void SendMouse(ULONG msg, const QMouseEvent* event);

    HWND hwnd_;
    Surface* surface_;
    QImage picture_; // the surface as last painted, top row first
};

} // namespace pm
