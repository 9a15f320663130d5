// The client window's widget: presents the surface the program draws into and hands the mouse to
// the core.
#pragma once

#include "host.h"

#include <QColor>
#include <QPolygon>
#include <QWidget>

#include <memory>
#include <vector>

namespace pm {

class DirectPresenter;
class FocusOutlineWidget;

// A client window: shows its surface, scaled to the widget without smoothing (each pixel a block of
// the client's zoom, an integer), and reports button-1 presses, releases and moves over it in
// client pixels. It takes the keyboard's focus, hands the core the keys it acts on, and shows the
// core's focus outline above itself while it has the focus. On X it is a native window of its
// own, which the presenter paints on screen where the display takes the surface's pixels as they
// are; elsewhere Qt paints it (the constructor says why).
class ClientWidget : public QWidget {
  public:
    ClientWidget(HWND hwnd, std::shared_ptr<Surface> surface, DirectPresenter& direct,
                 QWidget* parent);
    ClientWidget(const ClientWidget&) = delete;
    ClientWidget& operator=(const ClientWidget&) = delete;
    ~ClientWidget() override;

    // The surface to present from now on; another surface is painted whole at the next paint.
    void SetSurface(std::shared_ptr<Surface> surface);
    // The focus outline (client coordinates, lower left origin); empty for none.
    void SetFocusOutline(const std::vector<POINTL>& outline);
    // What the client tells assistive technology of itself, and the changes since it last did.
    void SetAccessible(const AccessibleTable& table);
    const AccessibleTable& Accessible() const { return accessible_; }
    // Shows each surface pixel as a zoom x zoom block (on top of the screen's scale) from now
    // on; the widget is then zoom times the surface's size.
    void SetZoom(int zoom);
    int Zoom() const { return zoom_; }
    // The widget's rectangle that shows a rectangle of surface pixels.
    QRect Zoomed(const QRect& rect) const;
    // Presents a surface rectangle (client coordinates, exclusive upper bounds) at once when the
    // client paints on screen, and then lets the presenter take damage drawn on other threads;
    // otherwise schedules its repaint.
    void UpdateSurfaceRect(const RECTL& rcl);
    // None while the client paints on screen: it paints through the presenter only.
    QPaintEngine* paintEngine() const override;

  protected:
    // Takes back the direct presentation at every event but those known to leave the window's
    // place, size and scale alone: whatever else changes about it is then safe by default. Puts
    // the focus outline where the client is after a move, a resize, a show, a hide or a change
    // of the focus.
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    // Puts the outline where the client now is, shown while the client shows and has the focus.
    void PlaceOutline();
    void SendMouse(ULONG msg, const QMouseEvent* event);

    HWND hwnd_;
    std::shared_ptr<Surface> surface_;
    DirectPresenter& direct_;
    int zoom_ = 1;
    std::vector<QRgb> strip_;  // a few rows of the surface on their way to the painter
    std::vector<QRgb> zoomed_; // the same rows zoomed
    std::vector<POINTL> outline_;
    AccessibleTable accessible_;
    FocusOutlineWidget* outlineWidget_; // a sibling, owned by the parent
};

} // namespace pm
