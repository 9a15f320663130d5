// The client window's widget: presents the surface the program draws into and hands the mouse to
// the core.
#pragma once

#include "host.h"

#include <QColor>
#include <QWidget>

#include <vector>

namespace pm {

class DirectPresenter;

// A client window: shows its surface, scaled to the widget without smoothing, and reports
// button-1 presses, releases and moves over it in client pixels.
class ClientWidget : public QWidget {
  public:
    // Takes back what direct allowed for the client whenever the widget changes.
    ClientWidget(HWND hwnd, Surface* surface, DirectPresenter& direct, QWidget* parent);
    ClientWidget(const ClientWidget&) = delete;
    ClientWidget& operator=(const ClientWidget&) = delete;
    ~ClientWidget() override;

    // The surface to present from now on; another surface is painted whole at the next paint.
    void SetSurface(Surface* surface);
    Surface* PresentedSurface() const { return surface_; }
    // Presents a surface rectangle (client coordinates, exclusive upper bounds) at once or
    // schedules its repaint; true when it went to the display at once.
    bool UpdateSurfaceRect(const RECTL& rcl);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    bool PresentInPlace(const QRect& rect);
    void SendMouse(ULONG msg, const QMouseEvent* event);

    HWND hwnd_;
    Surface* surface_;
    DirectPresenter& direct_;
    std::vector<QRgb> strip_; // a few rows of the surface on their way to the painter
};

} // namespace pm
