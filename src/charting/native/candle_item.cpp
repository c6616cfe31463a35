/*
 * Presents a stored candle series to the plotting layer without copying it, and skips layouts that
 * would change nothing. CandleSource keeps a reference to the series, so the series must outlive
 * it; its limit and replacement alter what is read, not what is stored. set_data clips the window
 * to that limited count, compares a lone candle with the last one shown, and only then hands the
 * source's pointer to the base item.
 */
#include "charting/native/candle_item.h"

#include <algorithm>
#include <cmath>

namespace vantrel::charting {

std::size_t CandleSource::barCount() const {
  return limit_ ? std::min(*limit_, series_.size()) : series_.size();
}

Candle CandleSource::candle(std::size_t index) const {
  if (replacement_ && replacement_->first == index) return replacement_->second;
  return series_.at(index);
}

plot::OhlcBar CandleSource::barAt(std::size_t index) const {
  if (replacement_ && replacement_->first == index) {
    const Candle& c = replacement_->second;
    return {double(index) * step_, c.open, c.high, c.low, c.close};
  }
  return {double(index) * step_, series_.open(index), series_.high(index), series_.low(index),
          series_.close(index)};
}

std::pair<std::size_t, std::size_t> CandleSource::indexRange(double x0, double x1) const {
  // x is the index times the step: no search needed.
  if (x1 < x0) std::swap(x0, x1);
  const double n = double(barCount());
  const double s = step_ > 0.0 ? step_ : 1.0;
  // Gives the half-open range of bars inside [x0, x1]: with step 2, ten bars and x from 3 to 8,
  // ceil(1.5) = 2 and floor(4) + 1 = 5, so bars 2 to 4.
  const double a = std::clamp(std::ceil(x0 / s), 0.0, n);
  const double b = std::clamp(std::floor(x1 / s) + 1.0, a, n);
  return {std::size_t(a), std::size_t(b)};
}

CandleItem::CandleItem(QGraphicsItem* parent) : plot::BarsItem(parent) {}

void CandleItem::set_data(const CandleSource& source, std::size_t first, std::size_t last,
                          const CandleStyle& style) {
  last = std::min(last, source.size());
  first = std::min(first, last);
  const QString mode = style.chart_mode.trimmed().toLower();
  if (last - first <= 1) {
    Signature sig;
    sig.empty = last == first;
    if (!sig.empty) {
      sig.candle = source.candle(first);
      sig.x = double(first) * source.bar_step();
    }
    sig.width = style.candle_width;
    sig.bull = style.bull_color.rgba(), sig.bear = style.bear_color.rgba();
    sig.epsilon = sig.empty ? 0.0 : style.flat_body_epsilon;
    sig.mode = mode;
    if (last_signature_ && *last_signature_ == sig) return;
    last_signature_ = sig;
  } else {
    // Forgetting the signature here makes a later return to the same single candle lay out again.
    last_signature_.reset();
  }
  const std::pair<QRgb, QRgb> key{style.bull_color.rgba(), style.bear_color.rgba()};
  if (style_key_ != key) {
    setColors(style.bull_color, style.bear_color);
    style_key_ = key;
  }
  setHollowUp(mode == "hollow");
  setBodyWidth(std::max(0.1, style.candle_width));
  setSource(&source, first, last);
  ++record_count_;
}

}  // namespace vantrel::charting
