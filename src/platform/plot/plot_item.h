#pragma once
// The plot: a view box with a left, a bottom and a right axis and an optional
// title, laid out in the rectangle the plot widget gives it. The title is
// painted on the frame, above the view box's items and below the axes.
#include <QColor>
#include <QString>

#include "platform/plot/graphics_object.h"

namespace vantrel::plot {

class PlotItem : public GraphicsObject {
  Q_OBJECT
 public:
  enum class AxisSide { Left, Bottom, Right };

  // Missing parts are made here; the left axis starts hidden. Takes ownership.
  explicit PlotItem(ViewBox* viewBox = nullptr, AxisItem* bottomAxis = nullptr, AxisItem* rightAxis = nullptr,
                    AxisItem* leftAxis = nullptr, QGraphicsItem* parent = nullptr);

  ViewBox* viewBox() const { return viewBox_; }
  AxisItem* axis(AxisSide side) const;
  void showAxis(AxisSide side, bool show = true);
  void hideAxis(AxisSide side) { showAxis(side, false); }
  bool isAxisVisible(AxisSide side) const;

  void addItem(QGraphicsItem* item, bool ignoreBounds = false);
  void removeItem(QGraphicsItem* item);

  // An empty title takes no room.
  void setTitle(const QString& title, const QColor& color = QColor());
  QString title() const { return title_; }

  ViewRange viewRange() const;

  // Fills the plot outside the data area (axes, title, corner), so that items
  // reaching past the data area do not show there.
  void setBackground(const QColor& color);

  void setGeometry(const QRectF& rect);
  QRectF geometry() const { return geometry_; }
  void updateLayout();

  QRectF boundingRect() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

 private:
  void adopt(AxisItem* axis, bool visible);

  class Frame;

  ViewBox* viewBox_;
  AxisItem* left_;
  AxisItem* bottom_;
  AxisItem* right_;
  Frame* frame_;
  QString title_;
  QColor titleColor_;
  QRectF geometry_;
  QRectF titleRect_;
};

}  // namespace vantrel::plot
