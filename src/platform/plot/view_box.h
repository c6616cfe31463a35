#pragma once
// The data area of a plot: holds the visible range, maps between view
// coordinates (plot x, price) and the scene, pans and zooms, and keeps the
// range inside its limits. Items added to it live in view coordinates.
#include <QList>
#include <QRectF>
#include <optional>

#include "platform/plot/graphics_object.h"

class QGraphicsSceneWheelEvent;

namespace vantrel::plot {

// Horizontal limits that every range change respects, whoever asks for it.
struct ViewLimits {
  std::optional<double> xMin;
  std::optional<double> xMax;
  std::optional<double> minXRange;
  std::optional<double> maxXRange;
};

class ViewBox : public GraphicsObject {
  Q_OBJECT
 public:
  explicit ViewBox(QGraphicsItem* parent = nullptr);
  ~ViewBox() override;

  ViewRange viewRange() const;
  // (x0, y0, width, height) of the visible range in view coordinates.
  QRectF viewRect() const;

  // Each returns false and changes nothing for a range that is not finite.
  // padding is a fraction of the span added on each side.
  bool setRange(const ViewRange& range, double padding = 0.0);
  bool setRange(const QRectF& rect, double padding = 0.0);
  bool setXRange(double min, double max, double padding = 0.0);
  bool setYRange(double min, double max, double padding = 0.0);
  // Shifts by view units; scales the span around a view point (factor < 1 zooms in).
  void translateBy(double dx, double dy);
  void scaleBy(double sx, double sy, QPointF center);

  void setLimits(const ViewLimits& limits);
  const ViewLimits& limits() const { return limits_; }

  void setMouseEnabled(bool x, bool y);
  bool mouseEnabledX() const { return mouseX_; }
  bool mouseEnabledY() const { return mouseY_; }

  // The item becomes a child of the view's coordinate group; ignoreBounds
  // keeps it out of childrenBounds().
  void addItem(QGraphicsItem* item, bool ignoreBounds = false);
  void removeItem(QGraphicsItem* item);
  QList<QGraphicsItem*> addedItems() const;
  // Union of the view-coordinate bounds of the visible added items that count.
  std::optional<QRectF> childrenBounds() const;
  // Shows childrenBounds() (with padding); false when there is nothing to show.
  bool autoRange(double padding = 0.02);

  QPointF mapViewToScene(QPointF point) const;
  QPointF mapSceneToView(QPointF point) const;
  QRectF mapViewToScene(const QRectF& rect) const;
  QRectF mapSceneToView(const QRectF& rect) const;
  // View units per device pixel along x and y.
  QSizeF viewPixelSize() const;
  QGraphicsItem* childGroup() const;

  // Size in pixels, set by the plot's layout.
  void setSize(QSizeF size);
  QSizeF size() const { return size_; }

  QRectF boundingRect() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

  // Default drag: left or middle pans, right zooms, on the axes the mouse is
  // enabled for. Subclasses replace it and may call it for what they leave.
  void mouseDragEvent(MouseDragEvent& event) override;
  // Default wheel: zooms around the pointer on the enabled axes.
  void wheelEvent(QGraphicsSceneWheelEvent* event) override;

 Q_SIGNALS:
  void sigRangeChanged(vantrel::plot::ViewBox* viewBox, const vantrel::plot::ViewRange& range);
  void sigTransformChanged(vantrel::plot::ViewBox* viewBox);

 protected:
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;

 private:
  bool applyRange(double x0, double x1, double y0, double y1);
  void updateTransform();
  void notifyItems(QGraphicsItem* parent);

  class ChildGroup;
  ChildGroup* group_;
  QSizeF size_;
  double x0_ = 0.0, x1_ = 1.0, y0_ = 0.0, y1_ = 1.0;
  ViewLimits limits_;
  bool mouseX_ = true;
  bool mouseY_ = true;
};

}  // namespace vantrel::plot
