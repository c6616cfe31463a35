#include "platform/plot/bars_item.h"

#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/plot/plot_geometry.h"

namespace vantrel::plot {
namespace bars_item_cpp {

// Below a pixel of body several bars share a column: one stroke per column.
// From one pixel up every bar keeps its own body.
constexpr double kThinBodyPx = 1.0;
// A wick in the same single column as its body is drawn this much fainter,
// so that open and close still read.
constexpr double kSharedColumnWickAlpha = 0.45;
// Device coordinates are kept well inside int before rounding.
constexpr double kDeviceLimit = 1e7;

bool finiteBar(const OhlcBar& b) {
  return std::isfinite(b.x) && std::isfinite(b.open) && std::isfinite(b.high) && std::isfinite(b.low) &&
         std::isfinite(b.close);
}

int device(double v) {
  return static_cast<int>(std::lround(std::clamp(v, -kDeviceLimit, kDeviceLimit)));
}

bool byX(const OhlcBar& a, const OhlcBar& b) {
  return a.x < b.x;
}

// Wicks that share the single pixel column of their body, rising and
// falling; scratch kept between paints (GUI thread only) so that a paint
// allocates nothing.
std::vector<QLine>& faint_wicks(bool up) {
  static std::vector<QLine> rising, falling;
  return up ? rising : falling;
}

// Repaints all of an item, a cached one from scratch.
void repaintWhole(QGraphicsItem& item) {
  // Qt's device cache of an item larger than the view keeps its old pixels
  // whenever the transform only moved, shifting them by how far the item's
  // edge moved and repainting just the strip that came in, even after a
  // whole update. When bars or bounds changed as well (the window moved, a
  // narrower price axis widened the plot) candles stayed where the old
  // mapping put them. Setting the mode again drops the cache, so the next
  // paint starts from an empty pixmap.
  if (item.cacheMode() != QGraphicsItem::NoCache) item.setCacheMode(item.cacheMode());
  item.update();
}

}  // namespace bars_item_cpp

std::pair<std::size_t, std::size_t> BarSource::indexRange(double x0, double x1) const {
  if (x1 < x0) std::swap(x0, x1);
  std::size_t lo = 0, hi = barCount();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (barAt(mid).x < x0)
      lo = mid + 1;
    else
      hi = mid;
  }
  const std::size_t first = lo;
  hi = barCount();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (x1 < barAt(mid).x)
      hi = mid;
    else
      lo = mid + 1;
  }
  return {first, lo};
}

BarsItem::BarsItem(QGraphicsItem* parent) : GraphicsObject(parent) {
  setFlag(ItemUsesExtendedStyleOption, true);
  setAcceptedMouseButtons(Qt::NoButton);
  setColors(QColor(38, 166, 154), QColor(239, 83, 80));
}

void BarsItem::setBars(std::vector<OhlcBar> bars) {
  source_ = nullptr;
  first_ = last_ = 0;
  if (!std::is_sorted(bars.begin(), bars.end(), bars_item_cpp::byX))
    std::stable_sort(bars.begin(), bars.end(), bars_item_cpp::byX);
  bars_ = std::move(bars);
  recomputeBounds();
  bars_item_cpp::repaintWhole(*this);
}

void BarsItem::setSource(const BarSource* source, std::size_t first, std::size_t last) {
  source_ = source;
  if (source) {
    bars_.clear();
    bars_.shrink_to_fit();
    last_ = std::min(last, source->barCount());
    first_ = std::min(first, last_);
  } else {
    first_ = last_ = 0;
  }
  recomputeBounds();
  bars_item_cpp::repaintWhole(*this);
}

void BarsItem::sourceBarChanged(std::size_t index, const OhlcBar& before) {
  if (!source_ || index < first_ || index >= last_) return;
  const OhlcBar bar = source_->barAt(index);
  growBounds(bar);
  update(barRect(before).united(barRect(bar)));
}

std::pair<std::size_t, std::size_t> BarsItem::paintRange(double x0, double x1) const {
  if (!source_) return indexRange(x0, x1);
  const auto [first, last] = source_->indexRange(x0, x1);
  const std::size_t a = std::clamp(first, first_, last_);
  const std::size_t b = std::clamp(last, a, last_);
  return {a - first_, b - first_};
}

void BarsItem::setBar(std::size_t index, const OhlcBar& bar) {
  if (source_ || index >= bars_.size()) return;
  const QRectF before = barRect(bars_[index]);
  bars_[index] = bar;
  const bool ordered = (index == 0 || bars_[index - 1].x <= bar.x) &&
                       (index + 1 == bars_.size() || bar.x <= bars_[index + 1].x);
  if (!ordered) std::stable_sort(bars_.begin(), bars_.end(), bars_item_cpp::byX);
  growBounds(bar);
  update(before.united(barRect(bar)));
}

void BarsItem::appendBar(const OhlcBar& bar) {
  if (source_) return;
  if (bars_.empty() || bars_.back().x <= bar.x) {
    bars_.push_back(bar);
  } else {
    bars_.insert(std::upper_bound(bars_.begin(), bars_.end(), bar, bars_item_cpp::byX), bar);
  }
  growBounds(bar);
  update(barRect(bar));
}

std::pair<std::size_t, std::size_t> BarsItem::indexRange(double x0, double x1) const {
  if (x1 < x0) std::swap(x0, x1);
  const auto first =
      std::lower_bound(bars_.begin(), bars_.end(), x0, [](const OhlcBar& b, double x) { return b.x < x; });
  const auto last =
      std::upper_bound(first, bars_.end(), x1, [](double x, const OhlcBar& b) { return x < b.x; });
  return {std::size_t(first - bars_.begin()), std::size_t(last - bars_.begin())};
}

void BarsItem::setBodyWidth(double width) {
  if (!std::isfinite(width) || width <= 0.0 || width == bodyWidth_) return;
  bodyWidth_ = width;
  recomputeBounds();
  bars_item_cpp::repaintWhole(*this);
}

void BarsItem::setColors(const QColor& up, const QColor& down) {
  upPen_ = cosmeticPen(QPen(up, 1.0));
  downPen_ = cosmeticPen(QPen(down, 1.0));
  upBrush_ = QBrush(up);
  downBrush_ = QBrush(down);
  bars_item_cpp::repaintWhole(*this);
}

void BarsItem::setUpPen(const QPen& pen) {
  upPen_ = cosmeticPen(pen);
  bars_item_cpp::repaintWhole(*this);
}

void BarsItem::setDownPen(const QPen& pen) {
  downPen_ = cosmeticPen(pen);
  bars_item_cpp::repaintWhole(*this);
}

void BarsItem::setUpBrush(const QBrush& brush) {
  upBrush_ = brush;
  bars_item_cpp::repaintWhole(*this);
}

void BarsItem::setDownBrush(const QBrush& brush) {
  downBrush_ = brush;
  bars_item_cpp::repaintWhole(*this);
}

void BarsItem::setHollowUp(bool hollow) {
  if (hollow == hollowUp_) return;
  hollowUp_ = hollow;
  bars_item_cpp::repaintWhole(*this);
}

QRectF BarsItem::barRect(const OhlcBar& b) const {
  const double hw = bodyWidth_ / 2.0;
  const double lo = std::min({b.low, b.high, b.open, b.close});
  const double hi = std::max({b.low, b.high, b.open, b.close});
  return grownByPixels(QRectF(QPointF(b.x - hw, lo), QPointF(b.x + hw, hi)), pixelSize(), 1.0);
}

void BarsItem::growBounds(const OhlcBar& b) {
  if (!bars_item_cpp::finiteBar(b)) return;
  const double hw = bodyWidth_ / 2.0;
  const QRectF r(QPointF(b.x - hw, std::min({b.low, b.high, b.open, b.close})),
                 QPointF(b.x + hw, std::max({b.low, b.high, b.open, b.close})));
  if (hasData_ && dataRect_.contains(r)) return;
  prepareGeometryChange();
  dataRect_ = hasData_ ? dataRect_.united(r) : r;
  hasData_ = true;
  bars_item_cpp::repaintWhole(*this);
}

void BarsItem::recomputeBounds() {
  prepareGeometryChange();
  hasData_ = false;
  double left = 0, right = 0, top = 0, bottom = 0;
  const double hw = bodyWidth_ / 2.0;
  const std::size_t count = barCount();
  for (std::size_t i = 0; i < count; ++i) {
    const OhlcBar b = barAt(i);
    if (!bars_item_cpp::finiteBar(b)) continue;
    const double lo = std::min({b.low, b.high, b.open, b.close});
    const double hi = std::max({b.low, b.high, b.open, b.close});
    if (!hasData_) {
      left = b.x - hw, right = b.x + hw, top = lo, bottom = hi;
      hasData_ = true;
      continue;
    }
    left = std::min(left, b.x - hw), right = std::max(right, b.x + hw);
    top = std::min(top, lo), bottom = std::max(bottom, hi);
  }
  dataRect_ = hasData_ ? QRectF(QPointF(left, top), QPointF(right, bottom)) : QRectF();
}

void BarsItem::viewTransformChanged() {
  // The one-pixel margin is measured in view units.
  prepareGeometryChange();
  // A cached layer holds only what lay inside the data area when it was
  // painted; scrolled along with the view it would bring those unpainted or
  // stale strips into view. A new range paints it afresh.
  if (cacheMode() != NoCache) bars_item_cpp::repaintWhole(*this);
}

QRectF BarsItem::boundingRect() const {
  if (!hasData_) return {};
  return grownByPixels(dataRect_, pixelSize(), 1.0);
}

void BarsItem::paintFallback(QPainter* painter, std::size_t first, std::size_t last) {
  const double hw = bodyWidth_ / 2.0;
  painter->setRenderHint(QPainter::Antialiasing, false);
  for (std::size_t i = first; i < last; ++i) {
    const OhlcBar b = barAt(i);
    if (!bars_item_cpp::finiteBar(b)) continue;
    const bool up = b.close >= b.open;
    painter->setPen(up ? upPen_ : downPen_);
    painter->drawLine(QLineF(b.x, b.low, b.x, b.high));
    painter->setBrush(up && hollowUp_ ? QBrush(Qt::NoBrush) : (up ? upBrush_ : downBrush_));
    painter->drawRect(
        QRectF(QPointF(b.x - hw, std::min(b.open, b.close)), QPointF(b.x + hw, std::max(b.open, b.close))));
  }
}

void BarsItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*) {
  if (barCount() == 0) {
    Q_EMIT sigPainted();
    return;
  }
  const double hw = bodyWidth_ / 2.0;
  const QRectF exposed = paintableRect(painter, option);
  if (exposed.isEmpty()) {
    Q_EMIT sigPainted();
    return;
  }
  const auto [first, last] = paintRange(exposed.left() - hw, exposed.right() + hw);
  const QTransform t = painter->worldTransform();
  if (t.type() > QTransform::TxScale) {
    paintFallback(painter, first, last);
    Q_EMIT sigPainted();
    return;
  }

  const double sx = t.m11(), sy = t.m22(), dx = t.dx(), dy = t.dy();
  const double bodyPx = std::abs(sx) * bodyWidth_;
  const bool thin = bodyPx < bars_item_cpp::kThinBodyPx;
  upLines_.clear(), downLines_.clear(), upRects_.clear(), downRects_.clear();
  bars_item_cpp::faint_wicks(true).clear(), bars_item_cpp::faint_wicks(false).clear();

  int prevColumn = INT_MIN;
  bool prevUp = false;
  for (std::size_t i = first; i < last; ++i) {
    const OhlcBar b = barAt(i);
    if (!bars_item_cpp::finiteBar(b)) continue;
    const bool up = b.close >= b.open;
    std::vector<QLine>& lines = up ? upLines_ : downLines_;
    const double xc = sx * b.x + dx;
    const double yHigh = sy * b.high + dy, yLow = sy * b.low + dy;
    const double yOpen = sy * b.open + dy, yClose = sy * b.close + dy;
    const int wickTop = bars_item_cpp::device(std::min({yHigh, yLow, yOpen, yClose}));
    const int wickBottom = bars_item_cpp::device(std::max({yHigh, yLow, yOpen, yClose}));

    if (thin) {
      // Zoomed far out several bars share a pixel column: one stroke per column and colour.
      const int column = bars_item_cpp::device(xc);
      if (column == prevColumn && up == prevUp && !lines.empty()) {
        QLine& l = lines.back();
        l.setP1(QPoint(column, std::min(l.y1(), wickTop)));
        l.setP2(QPoint(column, std::max(l.y2(), wickBottom)));
      } else {
        lines.emplace_back(column, wickTop, column, wickBottom);
        prevColumn = column;
        prevUp = up;
      }
      continue;
    }

    const int left = bars_item_cpp::device(xc - bodyPx / 2.0);
    const int right = std::max(left + 1, bars_item_cpp::device(xc + bodyPx / 2.0));
    const int width = right - left;
    const int column = std::clamp(bars_item_cpp::device(xc), left, right - 1);
    const int bodyTop = bars_item_cpp::device(std::min(yOpen, yClose));
    const int bodyBottom = bars_item_cpp::device(std::max(yOpen, yClose));
    std::vector<QLine>& wicks = width > 1 ? lines : bars_item_cpp::faint_wicks(up);
    if (bodyBottom - bodyTop < 1) {
      if (wickTop < bodyTop) wicks.emplace_back(column, wickTop, column, bodyTop - 1);
      if (wickBottom > bodyTop) wicks.emplace_back(column, bodyTop + 1, column, wickBottom);
      lines.emplace_back(left, bodyTop, right - 1, bodyTop);
      continue;
    }
    // Wicks stop at the body so that hollow bodies stay empty.
    if (wickTop < bodyTop) wicks.emplace_back(column, wickTop, column, bodyTop - 1);
    if (wickBottom >= bodyBottom) wicks.emplace_back(column, bodyBottom, column, wickBottom);
    if (width == 1) {
      // A one-pixel body is a filled column, hollow or not.
      lines.emplace_back(left, bodyTop, left, bodyBottom - 1);
      continue;
    }
    // Outline and fill of QRect(x, y, w - 1, h - 1) cover exactly w × h pixels.
    (up ? upRects_ : downRects_).emplace_back(left, bodyTop, width - 1, bodyBottom - bodyTop - 1);
  }

  painter->save();
  painter->resetTransform();
  painter->setRenderHint(QPainter::Antialiasing, false);
  for (const auto& [faint, pen] : {std::pair{&bars_item_cpp::faint_wicks(true), upPen_},
                                   std::pair{&bars_item_cpp::faint_wicks(false), downPen_}}) {
    if (faint->empty()) continue;
    QPen wick = pen;
    QColor colour = wick.color();
    colour.setAlphaF(colour.alphaF() * bars_item_cpp::kSharedColumnWickAlpha);
    wick.setColor(colour);
    painter->setPen(wick);
    painter->drawLines(faint->data(), int(faint->size()));
  }
  if (!upLines_.empty()) {
    painter->setPen(upPen_);
    painter->drawLines(upLines_.data(), int(upLines_.size()));
  }
  if (!downLines_.empty()) {
    painter->setPen(downPen_);
    painter->drawLines(downLines_.data(), int(downLines_.size()));
  }
  if (!upRects_.empty()) {
    painter->setPen(upPen_);
    painter->setBrush(hollowUp_ ? QBrush(Qt::NoBrush) : upBrush_);
    painter->drawRects(upRects_.data(), int(upRects_.size()));
  }
  if (!downRects_.empty()) {
    painter->setPen(downPen_);
    painter->setBrush(downBrush_);
    painter->drawRects(downRects_.data(), int(downRects_.size()));
  }
  painter->restore();
  Q_EMIT sigPainted();
}

}  // namespace vantrel::plot
