// The client window's widget: presents the surface the program draws into and hands the mouse to
// the core.
#pragma once

#include "host.h"

#include <QImage>
#include <QWidget>

namespace pm {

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
    bool PresentInPlace(const QRect& rect);
    void SendMouse(ULONG msg, const QMouseEvent* event);

    HWND hwnd_;
    Surface* surface_;
    QImage picture_; // the surface as last painted, top row first
};

} // namespace pm
