#pragma once
// A vertical band between two plot x values, bounded by two vertical lines.
#include <QBrush>
#include <array>

#include "platform/plot/graphics_object.h"

namespace vantrel::plot {

class InfiniteLine;

class LinearRegionItem : public GraphicsObject {
  Q_OBJECT
 public:
  explicit LinearRegionItem(double from = 0.0, double to = 1.0, const QBrush& brush = QBrush(),
                            bool movable = true, QGraphicsItem* parent = nullptr);

  // Ordered (low, high).
  std::array<double, 2> region() const;
  void setRegion(double from, double to);

  void setBrush(const QBrush& brush);
  QBrush brush() const { return brush_; }
  // Makes the band and both boundary lines draggable or fixed.
  void setMovable(bool movable);
  bool movable() const { return movable_; }
  const std::array<InfiniteLine*, 2>& lines() const { return lines_; }

  QRectF boundingRect() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
  void viewTransformChanged() override;
  void mouseDragEvent(MouseDragEvent& event) override;

 Q_SIGNALS:
  void sigRegionChanged(vantrel::plot::LinearRegionItem* region);
  void sigRegionChangeFinished(vantrel::plot::LinearRegionItem* region);

 protected:
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;

 private:
  void lineMoved();
  void updateBounds();

  std::array<InfiniteLine*, 2> lines_;
  QBrush brush_;
  bool movable_ = true;
  bool dragging_ = false;
  std::array<double, 2> dragStart_{0.0, 0.0};
  QRectF bounds_;
};

}  // namespace vantrel::plot
