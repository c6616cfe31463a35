/*
 * Keeps a copy of the points together with two rectangles derived from them: the plain extent of
 * the data, which changes only with the points, and the padded bounds reported to the scene, which
 * also depend on marker size, pen and zoom.
 */
#pragma once
// Markers of a fixed pixel size at points in view coordinates.
#include <QBrush>
#include <QList>
#include <QPen>
#include <QPointF>

#include "platform/plot/graphics_object.h"

namespace vantrel::plot {

class ScatterItem : public GraphicsObject {
  Q_OBJECT
 public:
  enum class Symbol { Circle, Square, Triangle, Diamond, Cross };

  explicit ScatterItem(QGraphicsItem* parent = nullptr);

  void setData(const QList<QPointF>& points);
  const QList<QPointF>& points() const { return points_; }
  void setSymbol(Symbol symbol);
  Symbol symbol() const { return symbol_; }
  // Marker size in pixels.
  void setSize(double px);
  double size() const { return size_; }
  void setPen(const QPen& pen);
  QPen pen() const { return pen_; }
  void setBrush(const QBrush& brush);
  QBrush brush() const { return brush_; }

  QRectF boundingRect() const override;
  QPainterPath shape() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
  void viewTransformChanged() override;

 private:
  void changed();
  QPainterPath symbolPath() const;

  QList<QPointF> points_;
  Symbol symbol_ = Symbol::Circle;
  double size_ = 8.0;
  QPen pen_;
  QBrush brush_;
  QRectF dataRect_;
  // False when there are no finite points; the bounds are then empty and nothing is painted.
  bool hasData_ = false;
  QRectF bounds_;
};

}  // namespace vantrel::plot
