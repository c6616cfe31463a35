/*
 * Draws an axis line with its labels and passes drags and wheel steps on to the linked view box. A
 * paint asks visibleLabels(), which takes the cached ticks() and drops or shifts labels that do
 * not fit; ticks() in turn reads the view's range, gets values from tickValues() and texts from
 * tickStrings(). Setters that affect values, texts or positions must invalidate that cache, while
 * those that affect only drawing just request a repaint.
 */
#include "platform/plot/axis_item.h"

#include <QFontMetricsF>
#include <QGraphicsSceneEvent>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <algorithm>
#include <cmath>

#include "platform/plot/mouse_events.h"
#include "platform/plot/view_box.h"

namespace vantrel::plot {
namespace axis_item_cpp {

// Smallest pixel gap between neighbouring ticks.
constexpr double kBottomTickGapPx = 100.0;
// A lower bound only: tickValues() widens it to 2.5 text heights for large fonts.
constexpr double kVerticalTickGapPx = 40.0;
constexpr int kMaxTicks = 200;

// Rounds a positive step up to 1, 2, 5 or 10 times a power of ten: 37 has magnitude 10 and norm
// 3.7, giving 50. Rounding up keeps ticks at least as far apart as the raw step asked.
double niceStep(double raw) {
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  const double norm = raw / mag;
  const double nice = norm <= 1.0 ? 1.0 : norm <= 2.0 ? 2.0 : norm <= 5.0 ? 5.0 : 10.0;
  return nice * mag;
}

}  // namespace axis_item_cpp

AxisItem::AxisItem(Orientation orientation, QGraphicsItem* parent)
    : GraphicsObject(parent), orientation_(orientation) {
  pen_ = QPen(QColor(138, 143, 152), 1.0);
  pen_.setCosmetic(true);
  textPen_ = QPen(QColor(200, 204, 210), 1.0);
  textPen_.setCosmetic(true);
  setAcceptedMouseButtons(Qt::AllButtons);
  // Without this flag Qt does not narrow exposedRect to the repainted area, and paint() uses it to
  // skip labels.
  setFlag(ItemUsesExtendedStyleOption, true);
}

QStringList AxisItem::tickStrings(const QList<double>& values, double /*scale*/, double spacing) {
  int decimals = 0;
  // Just enough decimals for the step: 0.05 gives 1.3, rounded up to 2. The small subtraction
  // keeps a logarithm that lands a hair above a whole number from adding a digit.
  if (spacing > 0.0 && spacing < 1.0) decimals = static_cast<int>(std::ceil(-std::log10(spacing) - 1e-9));
  QStringList out;
  out.reserve(values.size());
  for (double v : values) {
    if (std::abs(v) < spacing * 1e-9) v = 0.0;  // no "-0"
    out.append(QString::number(v, 'f', decimals));
  }
  return out;
}

// A bottom axis of 400 px over 0 to 100 has room for 4 gaps, so the raw step 25 becomes 50 and the
// ticks are 0, 50 and 100.
QList<double> AxisItem::tickValues(double min, double max, double lengthPx) const {
  QList<double> out;
  if (!std::isfinite(min) || !std::isfinite(max) || max <= min || lengthPx <= 1.0) return out;
  const double gap = isVertical()
                         ? std::max(axis_item_cpp::kVerticalTickGapPx, 2.5 * QFontMetricsF(font_).height())
                         : axis_item_cpp::kBottomTickGapPx;
  const double maxTicks = std::max(1.0, lengthPx / gap);
  const double step = axis_item_cpp::niceStep((max - min) / maxTicks);
  if (!std::isfinite(step) || step <= 0.0) return out;
  // Ticks are whole multiples of the step, so they keep their values while the view pans, and
  // multiplying avoids a growing rounding error. When no multiple lies in the range, first exceeds
  // last and the list stays empty.
  const double first = std::ceil(min / step), last = std::floor(max / step);
  if (last - first > axis_item_cpp::kMaxTicks) return out;
  for (double i = first; i <= last; i += 1.0) out.append(i * step);
  return out;
}

// The font height enters the vertical tick gap, so the values themselves may change, not only the
// drawing.
void AxisItem::setTickFont(const QFont& font) {
  font_ = font;
  hasFont_ = true;
  invalidateTicks();
}

void AxisItem::setTickTextOffset(int px) {
  if (px == textOffset_) return;
  textOffset_ = px;
  update();
}

void AxisItem::setShowValues(bool show) {
  if (show == showValues_) return;
  showValues_ = show;
  update();
}

void AxisItem::setPen(const QPen& pen) {
  pen_ = pen;
  pen_.setCosmetic(true);
  update();
}

void AxisItem::setTextPen(const QPen& pen) {
  textPen_ = pen;
  update();
}

// prepareGeometryChange() must come before the assignment because boundingRect() reads width_.
// Only a vertical axis signals, since width is its thickness; repeating the same value emits
// nothing.
void AxisItem::setWidth(double px) {
  if (px == width_ || !std::isfinite(px) || px < 0.0) return;
  prepareGeometryChange();
  width_ = px;
  invalidateTicks();
  if (isVertical()) Q_EMIT sigSizeChanged();
}

void AxisItem::setHeight(double px) {
  if (px == height_ || !std::isfinite(px) || px < 0.0) return;
  prepareGeometryChange();
  height_ = px;
  invalidateTicks();
  if (!isVertical()) Q_EMIT sigSizeChanged();
}

void AxisItem::setLength(double px) {
  if (px == length_) return;
  prepareGeometryChange();
  length_ = px;
  invalidateTicks();
}

// The old view is disconnected first, or its changes would go on invalidating this axis. Null
// unlinks, which leaves the axis without ticks.
void AxisItem::linkToView(ViewBox* view) {
  if (view_) disconnect(view_, nullptr, this, nullptr);
  view_ = view;
  if (view) connect(view, &ViewBox::sigTransformChanged, this, [this] { invalidateTicks(); });
  invalidateTicks();
}

QRectF AxisItem::boundingRect() const {
  return isVertical() ? QRectF(0, 0, width_, length_) : QRectF(0, 0, length_, height_);
}

void AxisItem::refreshLabels() {
  invalidateTicks();
}

QList<AxisItem::Label> AxisItem::visibleLabels() {
  QList<Label> out;
  if (!showValues_) return out;
  const QFontMetricsF fm(font_);
  const double th = fm.height();
  if (orientation_ != Orientation::Bottom) {
    for (const Tick& tick : ticks()) {
      if (tick.text.isEmpty()) continue;
      const double left = orientation_ == Orientation::Right ? textOffset_ : 0.0;
      const QRectF rect(left, tick.pos - th / 2.0, std::max(0.0, width_ - textOffset_), th);
      // A label that overhangs an end is dropped, not moved, so vertical texts stay centred on
      // their ticks.
      if (rect.top() < 0.0 || rect.bottom() > length_) continue;
      out.append({rect, tick.text});
    }
    return out;
  }
  QList<Label> candidates;
  for (const Tick& tick : ticks()) {
    if (tick.text.isEmpty()) continue;
    const QSizeF size =
        tick.text.contains('\n') ? fm.size(0, tick.text) : QSizeF(fm.horizontalAdvance(tick.text), th);
    if (size.width() > length_) continue;
    double left = tick.pos - size.width() / 2.0;
    // The width check above keeps the upper bound from going below zero, which std::clamp
    // requires. With length 300, a 60 px label at tick 290 moves from 260 to 240.
    left = std::clamp(left, 0.0, length_ - size.width());
    candidates.append({QRectF(left, textOffset_, size.width(), size.height()), tick.text});
  }
  constexpr double kGap = 4.0;
  const auto clear = [&](const QRectF& r) {
    for (const Label& placed : out)
      if (r.left() < placed.rect.right() + kGap && placed.rect.left() < r.right() + kGap) return false;
    return true;
  };
  // Two-line labels are placed first and one-line labels fill what room is left. This leaves the
  // list out of order, hence the sort by position afterwards.
  for (const bool dated : {true, false})
    for (const Label& c : candidates)
      if (c.text.contains('\n') == dated && clear(c.rect)) out.append(c);
  std::sort(out.begin(), out.end(), [](const Label& a, const Label& b) { return a.rect.left() < b.rect.left(); });
  return out;
}

void AxisItem::invalidateTicks() {
  ticksValid_ = false;
  update();
}

const QList<AxisItem::Tick>& AxisItem::ticks() {
  double a = 0.0, b = 1.0;
  if (view_) {
    const ViewRange r = view_->viewRange();
    const auto& span = isVertical() ? r[1] : r[0];
    a = span[0], b = span[1];
  }
  // The key catches a changed range or length; the flag covers what the key cannot show, such as a
  // new font or new texts.
  if (ticksValid_ && tickKey_[0] == a && tickKey_[1] == b && tickKey_[2] == length_) return ticks_;
  ticks_.clear();
  ticksValid_ = true;
  // Stored before the early returns below, so an empty result is cached as well.
  tickKey_[0] = a, tickKey_[1] = b, tickKey_[2] = length_;
  if (!view_ || b <= a) return ticks_;
  const QList<double> values = tickValues(a, b, length_);
  if (values.isEmpty()) return ticks_;
  // A single tick has no neighbour to measure from, so the whole span serves as its spacing.
  const double spacing = values.size() > 1 ? values[1] - values[0] : (b - a);
  const QStringList texts = tickStrings(values, 1.0, spacing);
  for (int i = 0; i < values.size(); ++i) {
    // Pixels grow downwards while values grow upwards, so vertical positions are flipped: 25 in 0
    // to 100 over 400 px lands at 300. If a subclass returns too few texts, the remaining ticks
    // get empty ones, which visibleLabels() skips.
    const double frac = (values[i] - a) / (b - a);
    ticks_.append(
        {isVertical() ? (1.0 - frac) * length_ : frac * length_, i < texts.size() ? texts[i] : QString()});
  }
  return ticks_;
}

void AxisItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*) {
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->setPen(pen_);
  switch (orientation_) {
    case Orientation::Bottom:
      painter->drawLine(QLineF(0, 0, length_, 0));
      break;
    case Orientation::Right:
      painter->drawLine(QLineF(0, 0, 0, length_));
      break;
    case Orientation::Left:
      painter->drawLine(QLineF(width_, 0, width_, length_));
      break;
  }
  if (!showValues_) return;
  painter->setFont(font_);
  painter->setPen(textPen_);
  for (const Label& label : visibleLabels()) {
    // A label outside the repainted strip would only be clipped away.
    if (orientation_ == Orientation::Right && option && !label.rect.intersects(option->exposedRect)) continue;
    const Qt::Alignment align = orientation_ == Orientation::Bottom ? Qt::AlignCenter
                                : orientation_ == Orientation::Right ? Qt::AlignLeft | Qt::AlignVCenter
                                                                     : Qt::AlignRight | Qt::AlignVCenter;
    painter->drawText(label.rect, align, label.text);
  }
}

void AxisItem::mouseDragEvent(MouseDragEvent& event) {
  if (!view_) return event.ignore();
  event.setCurrentItem(view_.data());
  view_->mouseDragEvent(event);
}

void AxisItem::wheelEvent(QGraphicsSceneWheelEvent* event) {
  if (!view_) return event->ignore();
  view_->wheelEvent(event);
}

// Ignoring the press keeps the axis from becoming the mouse grabber and lets Qt offer it to items
// beneath.
void AxisItem::mousePressEvent(QGraphicsSceneMouseEvent* event) {
  event->ignore();
}

ViewBox* AxisItem::linkedView() const {
  return view_.data();
}

}  // namespace vantrel::plot
