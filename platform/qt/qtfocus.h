// The keyboard focus outline of a client: a ring drawn in a window of its own above the client,
// shaped to the ring, so that the client's pixels never hold it and the pointer goes through it.
#pragma once

#include <QPolygon>
#include <QWidget>

namespace pm {

class FocusOutlineWidget : public QWidget {
  public:
    // A sibling of the client, in the same parent; hidden until it has a polygon.
    explicit FocusOutlineWidget(QWidget* parent);

    // Shows the ring along polygon (in the parent's coordinates) above everything beneath, or
    // hides it for an empty polygon.
    void SetPolygon(const QPolygon& polygon);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QPolygon polygon_; // in the widget's own coordinates
};

} // namespace pm
