#pragma once
// A horizontal or vertical line across the whole data area at one value (a
// price for a horizontal line, a plot x for a vertical one), optionally
// draggable, with an optional label along it.
#include <QColor>
#include <QPen>
#include <QString>

#include "platform/plot/graphics_object.h"

namespace vantrel::plot {

class InfiniteLine : public GraphicsObject {
  Q_OBJECT
 public:
  // Half width in pixels of the band that takes the mouse.
  static constexpr double kHitMarginPx = 5.0;

  explicit InfiniteLine(double value = 0.0, Qt::Orientation orientation = Qt::Vertical,
                        const QPen& pen = QPen(), bool movable = false, QGraphicsItem* parent = nullptr);

  Qt::Orientation orientation() const { return orientation_; }
  double value() const { return value_; }
  // Ignores a value that is not finite; emits sigPositionChanged on a change.
  void setValue(double value);

  // Pens are made cosmetic: widths count in device pixels.
  void setPen(const QPen& pen);
  QPen pen() const { return pen_; }
  void setHoverPen(const QPen& pen);
  QPen hoverPen() const { return hoverPen_; }
  // The hover pen while a movable line is hovered or dragged, else the pen.
  QPen currentPen() const;

  void setMovable(bool movable);
  bool movable() const { return movable_; }
  bool isMoving() const { return moving_; }

  // position is the fraction along the visible line (0 left or bottom, 1 right or top).
  void setLabel(const QString& text, double position = 0.5, const QColor& color = QColor());
  void clearLabel() { setLabel(QString()); }
  QString labelText() const { return label_; }

  QRectF boundingRect() const override;
  QPainterPath shape() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
  void viewTransformChanged() override;
  void mouseDragEvent(MouseDragEvent& event) override;
  void mouseClickEvent(MouseClickEvent& event) override;

 Q_SIGNALS:
  void sigDragged(vantrel::plot::InfiniteLine* line);
  void sigPositionChanged(vantrel::plot::InfiniteLine* line);
  void sigPositionChangeFinished(vantrel::plot::InfiniteLine* line);
  void sigClicked(vantrel::plot::InfiniteLine* line, vantrel::plot::MouseClickEvent* event);

 protected:
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;

 private:
  void updateBounds();
  double valueAt(QPointF scenePos) const;
  QRectF band(double marginPx) const;

  Qt::Orientation orientation_;
  double value_;
  QPen pen_;
  QPen hoverPen_;
  bool movable_ = false;
  bool moving_ = false;
  double dragOffset_ = 0.0;
  QString label_;
  double labelPosition_ = 0.5;
  QColor labelColor_;
  QRectF bounds_;
};

}  // namespace vantrel::plot
