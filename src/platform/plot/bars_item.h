#pragma once
// Candles drawn from one contiguous array, sorted by x. A paint finds the
// exposed x range by binary search and draws only the bars inside it, in a
// handful of batched calls per colour, so its cost follows the bars on
// screen, never the bars loaded. Pens are one device pixel wide.
#include <QBrush>
#include <QColor>
#include <QLine>
#include <QPen>
#include <QRect>
#include <cstddef>
#include <utility>
#include <vector>

#include "platform/plot/graphics_object.h"

namespace vantrel::plot {

struct OhlcBar {
  double x;
  double open;
  double high;
  double low;
  double close;
};

// Bars kept by the caller in its own layout, read in place so that a chart
// holding its data once needs no second copy for painting. Bars are in x
// order.
class BarSource {
 public:
  virtual ~BarSource() = default;
  virtual std::size_t barCount() const = 0;
  virtual OhlcBar barAt(std::size_t index) const = 0;
  // Indices [first, last) of the bars whose x lies in [x0, x1]; the default
  // binary-searches barAt().
  virtual std::pair<std::size_t, std::size_t> indexRange(double x0, double x1) const;
};

class BarsItem : public GraphicsObject {
  Q_OBJECT
 public:
  explicit BarsItem(QGraphicsItem* parent = nullptr);

  // Bars out of x order are sorted first.
  void setBars(std::vector<OhlcBar> bars);
  const std::vector<OhlcBar>& bars() const { return bars_; }
  // Replaces one bar in place (a live tick); repaints only its column.
  void setBar(std::size_t index, const OhlcBar& bar);
  // Adds a bar, normally after the last one.
  void appendBar(const OhlcBar& bar);
  void clear() { setBars({}); }

  // Indices [first, last) of the bars whose x lies in [x0, x1].
  std::pair<std::size_t, std::size_t> indexRange(double x0, double x1) const;

  // Paints bars [first, last) of a source the caller keeps alive instead of
  // its own list (which is emptied); null goes back to the own list. Bounds
  // are worked out over that window only.
  void setSource(const BarSource* source, std::size_t first, std::size_t last);
  const BarSource* source() const { return source_; }
  std::pair<std::size_t, std::size_t> sourceWindow() const { return {first_, last_}; }
  // Source bar `index` changed in place (a live tick): grows the bounds and
  // repaints its column only.
  void sourceBarChanged(std::size_t index, const OhlcBar& before);

  // Body width in view units (0.7 leaves gaps between bars one unit apart).
  void setBodyWidth(double width);
  double bodyWidth() const { return bodyWidth_; }
  // Sets the pens and brushes of rising (close >= open) and falling bars.
  void setColors(const QColor& up, const QColor& down);
  void setUpPen(const QPen& pen);
  void setDownPen(const QPen& pen);
  void setUpBrush(const QBrush& brush);
  void setDownBrush(const QBrush& brush);
  QPen upPen() const { return upPen_; }
  QPen downPen() const { return downPen_; }
  QBrush upBrush() const { return upBrush_; }
  QBrush downBrush() const { return downBrush_; }
  // Rising bodies as outlines only.
  void setHollowUp(bool hollow);
  bool hollowUp() const { return hollowUp_; }

  QRectF boundingRect() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
  void viewTransformChanged() override;

 Q_SIGNALS:
  // After each paint.
  void sigPainted();

 private:
  void growBounds(const OhlcBar& bar);
  void recomputeBounds();
  void paintFallback(QPainter* painter, std::size_t first, std::size_t last);
  QRectF barRect(const OhlcBar& bar) const;
  std::size_t barCount() const { return source_ ? last_ - first_ : bars_.size(); }
  OhlcBar barAt(std::size_t i) const { return source_ ? source_->barAt(first_ + i) : bars_[i]; }
  std::pair<std::size_t, std::size_t> paintRange(double x0, double x1) const;

  std::vector<OhlcBar> bars_;
  const BarSource* source_ = nullptr;
  std::size_t first_ = 0;
  std::size_t last_ = 0;
  double bodyWidth_ = 0.7;
  QPen upPen_;
  QPen downPen_;
  QBrush upBrush_;
  QBrush downBrush_;
  bool hollowUp_ = false;
  // Data extent; it only grows between whole replacements, so a live tick
  // inside it announces no geometry change.
  QRectF dataRect_;
  bool hasData_ = false;

  // Scratch buffers kept between paints so that a paint allocates nothing.
  std::vector<QLine> upLines_, downLines_;
  std::vector<QRect> upRects_, downRects_;
};

}  // namespace vantrel::plot
