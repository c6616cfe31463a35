#pragma once
// An axis beside the data area: a line along the data edge and one label per
// tick. Tick values are chosen here; their texts come from tickStrings(),
// which subclasses replace.
#include <QFont>
#include <QList>
#include <QPen>
#include <QPointer>
#include <QStringList>

#include "platform/plot/graphics_object.h"

namespace vantrel::plot {

class AxisItem : public GraphicsObject {
  Q_OBJECT
 public:
  enum class Orientation { Left, Right, Bottom };

  explicit AxisItem(Orientation orientation, QGraphicsItem* parent = nullptr);

  Orientation orientation() const { return orientation_; }
  bool isVertical() const { return orientation_ != Orientation::Bottom; }

  // One text per value; scale is 1.0 here and spacing is the tick step.
  virtual QStringList tickStrings(const QList<double>& values, double scale, double spacing);
  // Ticks on a 1-2-5 grid inside [min, max], about one per minimum label gap.
  virtual QList<double> tickValues(double min, double max, double lengthPx) const;

  void setTickFont(const QFont& font);
  QFont tickFont() const { return font_; }
  bool hasTickFont() const { return hasFont_; }
  // Gap in pixels between the axis line and the label text.
  void setTickTextOffset(int px);
  int tickTextOffset() const { return textOffset_; }
  void setShowValues(bool show);
  bool showValues() const { return showValues_; }
  void setPen(const QPen& pen);
  QPen pen() const { return pen_; }
  void setTextPen(const QPen& pen);
  QPen textPen() const { return textPen_; }

  // The thickness of a vertical axis and of a horizontal one.
  void setWidth(double px);
  double width() const { return width_; }
  void setHeight(double px);
  double height() const { return height_; }
  // The other dimension, given by the plot's layout.
  void setLength(double px);

  // Asks the texts again at the next paint: what they show changed while the
  // range did not.
  void refreshLabels();

  struct Label {
    QRectF rect;  // in item coordinates
    QString text;
  };
  // The labels a paint draws: inside the axis and clear of each other. On the
  // bottom axis a label that would stick out past an edge is moved inside,
  // and two-line labels (a date above a time) win over one-line ones.
  QList<Label> visibleLabels();

  void linkToView(ViewBox* view);
  ViewBox* linkedView() const;

  QRectF boundingRect() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

  // Drags and wheel steps on an axis go to its view box.
  void mouseDragEvent(MouseDragEvent& event) override;

 Q_SIGNALS:
  // The axis's thickness changed; the plot lays itself out again.
  void sigSizeChanged();

 protected:
  void wheelEvent(QGraphicsSceneWheelEvent* event) override;
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;

 private:
  struct Tick {
    double pos;  // pixel along the axis
    QString text;
  };
  void invalidateTicks();
  const QList<Tick>& ticks();

  Orientation orientation_;
  QPointer<ViewBox> view_;
  QFont font_;
  bool hasFont_ = false;
  int textOffset_ = 5;
  bool showValues_ = true;
  QPen pen_;
  QPen textPen_;
  double width_ = 60.0;
  double height_ = 30.0;
  double length_ = 0.0;
  // Ticks are worked out once per range and size, not on every paint.
  QList<Tick> ticks_;
  bool ticksValid_ = false;
  double tickKey_[3] = {0, 0, 0};
};

}  // namespace vantrel::plot
