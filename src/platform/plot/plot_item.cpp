/*
 * Arranges a view box, three axes, a title and a background frame inside one rectangle. A new
 * title text, a shown or hidden axis, an axis that changes size and a new geometry all end in
 * updateLayout(), which works out the positions afresh from the current state. The frame lies
 * above the data and below the axes and has a hole where the data shows, so it masks items that
 * reach past the data area.
 */
#include "platform/plot/plot_item.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>

#include "platform/plot/axis_item.h"
#include "platform/plot/view_box.h"

namespace vantrel::plot {
namespace plot_item_cpp {

constexpr double kTitlePaddingPx = 6.0;
constexpr double kFrameZ = 1000.0;
constexpr double kAxisZ = 1001.0;

}  // namespace plot_item_cpp

// Everything of the plot but the data area, filled with the background.
class PlotItem::Frame final : public QGraphicsItem {
 public:
  explicit Frame(PlotItem* plot) : QGraphicsItem(plot), plot_(plot) {
    // With no accepted buttons the frame cannot become the mouse grabber, although it is stacked
    // above the view box.
    setAcceptedMouseButtons(Qt::NoButton);
    setZValue(plot_item_cpp::kFrameZ);
  }
  void setRects(const QRectF& outer, const QRectF& data, const QRectF& title) {
    prepareGeometryChange();
    outer_ = outer;
    path_ = QPainterPath();
    // Under the odd-even rule a point inside both rectangles counts as outside, so the fill leaves
    // the data area open and shape() excludes it.
    path_.setFillRule(Qt::OddEvenFill);
    path_.addRect(outer);
    path_.addRect(data);
    title_ = title;
  }
  void setBrush(const QBrush& brush) {
    brush_ = brush;
    update();
  }
  QRectF boundingRect() const override { return outer_; }
  QPainterPath shape() const override { return path_; }
  void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
    painter->fillPath(path_, brush_);
    if (plot_->title_.isEmpty()) return;
    // Without a valid title colour the title follows the right axis's text colour, read at each
    // paint, even while that axis is hidden.
    painter->setPen(plot_->titleColor_.isValid() ? plot_->titleColor_ : plot_->right_->textPen().color());
    painter->setFont(QApplication::font());
    painter->drawText(title_, Qt::AlignCenter, plot_->title_);
  }

 private:
  PlotItem* plot_;
  QRectF outer_;
  QRectF title_;
  QPainterPath path_;
  QBrush brush_ = QBrush(QColor(16, 19, 22));
};

PlotItem::PlotItem(ViewBox* viewBox, AxisItem* bottomAxis, AxisItem* rightAxis, AxisItem* leftAxis,
                   QGraphicsItem* parent)
    : GraphicsObject(parent),
      viewBox_(viewBox ? viewBox : new ViewBox()),
      left_(leftAxis ? leftAxis : new AxisItem(AxisItem::Orientation::Left)),
      bottom_(bottomAxis ? bottomAxis : new AxisItem(AxisItem::Orientation::Bottom)),
      right_(rightAxis ? rightAxis : new AxisItem(AxisItem::Orientation::Right)),
      frame_(new Frame(this)) {
  // Tells Qt to skip paint() for the plot itself; the children do the drawing.
  setFlag(ItemHasNoContents, true);
  viewBox_->setParentItem(this);
  adopt(left_, false);
  adopt(bottom_, true);
  adopt(right_, true);
}

void PlotItem::adopt(AxisItem* axis, bool visible) {
  axis->setParentItem(this);
  axis->linkToView(viewBox_);
  axis->setVisible(visible);
  axis->setZValue(plot_item_cpp::kAxisZ);
  connect(axis, &AxisItem::sigSizeChanged, this, &PlotItem::updateLayout);
}

AxisItem* PlotItem::axis(AxisSide side) const {
  switch (side) {
    case AxisSide::Left:
      return left_;
    case AxisSide::Bottom:
      return bottom_;
    case AxisSide::Right:
      return right_;
  }
  return nullptr;
}

void PlotItem::showAxis(AxisSide side, bool show) {
  AxisItem* a = axis(side);
  if (a->isVisible() == show) return;
  a->setVisible(show);
  updateLayout();
}

bool PlotItem::isAxisVisible(AxisSide side) const {
  return axis(side)->isVisible();
}

void PlotItem::addItem(QGraphicsItem* item, bool ignoreBounds) {
  viewBox_->addItem(item, ignoreBounds);
}
void PlotItem::removeItem(QGraphicsItem* item) {
  viewBox_->removeItem(item);
}

void PlotItem::setBackground(const QColor& color) {
  frame_->setBrush(color);
}

void PlotItem::setTitle(const QString& title, const QColor& color) {
  titleColor_ = color;
  // The same text needs the same room, so a colour change only has to repaint the frame.
  if (title == title_) return frame_->update();
  title_ = title;
  updateLayout();
}

ViewRange PlotItem::viewRange() const {
  return viewBox_->viewRange();
}

void PlotItem::setGeometry(const QRectF& rect) {
  if (rect == geometry_) return;
  // boundingRect() is derived from geometry_, so the scene must be told before the field changes.
  prepareGeometryChange();
  geometry_ = rect;
  setPos(rect.topLeft());
  updateLayout();
}

// Positions are relative to the plot, which setGeometry() has already moved to the rectangle's
// corner. For a plot of 800 by 400 without a title, with a right axis 60 wide and a bottom axis 20
// high, the data area is 740 by 380 at (0, 0), the right axis stands at x = 740 and the bottom one
// at y = 380.
void PlotItem::updateLayout() {
  const double w = geometry_.width(), h = geometry_.height();
  const double top = title_.isEmpty()
                         ? 0.0
                         : QFontMetricsF(QApplication::font()).height() + 2 * plot_item_cpp::kTitlePaddingPx;
  const double lw = left_->isVisible() ? left_->width() : 0.0;
  const double rw = right_->isVisible() ? right_->width() : 0.0;
  const double bh = bottom_->isVisible() ? bottom_->height() : 0.0;
  // Held at zero, so that a plot smaller than its axes gets an empty data area instead of a
  // negative size.
  const double dw = std::max(0.0, w - lw - rw), dh = std::max(0.0, h - top - bh);
  titleRect_ = QRectF(0, 0, w, top);
  viewBox_->setPos(lw, top);
  viewBox_->setSize(QSizeF(dw, dh));
  left_->setPos(0, top);
  left_->setLength(dh);
  right_->setPos(lw + dw, top);
  right_->setLength(dh);
  bottom_->setPos(lw, top + dh);
  bottom_->setLength(dw);
  frame_->setRects(QRectF(0, 0, w, h), QRectF(lw, top, dw, dh), titleRect_);
}

QRectF PlotItem::boundingRect() const {
  return {QPointF(0, 0), geometry_.size()};
}

void PlotItem::paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) {}

}  // namespace vantrel::plot
