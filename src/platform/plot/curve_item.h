#pragma once
// A polyline through points in view coordinates, drawn with a cosmetic pen.
// Points that are not finite break the line. When x never decreases only the
// visible stretch is drawn.
#include <QList>
#include <QPen>
#include <QPointF>

#include "platform/plot/graphics_object.h"

namespace vantrel::plot {

class CurveItem : public GraphicsObject {
  Q_OBJECT
 public:
  explicit CurveItem(const QPen& pen = QPen(), QGraphicsItem* parent = nullptr);

  void setData(const QList<QPointF>& points);
  // Pairs x[i] with y[i]; the longer list is cut to the shorter.
  void setData(const QList<double>& x, const QList<double>& y);
  void clear() { setData(QList<QPointF>()); }
  const QList<QPointF>& points() const { return points_; }

  void setPen(const QPen& pen);
  QPen pen() const { return pen_; }

  QRectF boundingRect() const override;
  QPainterPath shape() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
  void viewTransformChanged() override;

 private:
  void updateBounds();

  QList<QPointF> points_;
  QPen pen_;
  bool sortedX_ = true;
  QRectF dataRect_;
  bool hasData_ = false;
  QRectF bounds_;
};

}  // namespace vantrel::plot
