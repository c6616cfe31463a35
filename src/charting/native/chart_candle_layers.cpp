#include "charting/native/chart_candle_layers.h"

#include <algorithm>
#include <cmath>

#include "charting/native/chart_bars.h"
#include "charting/native/chart_look.h"
#include "charting/native/chart_render_gate.h"
#include "charting/native/chart_replay_controller.h"
#include "charting/native/chart_scene.h"
#include "charting/native/chart_themes.h"
#include "charting/native/chart_viewport.h"
#include "charting/native/native_chart_view.h"
#include "platform/plot/curve_item.h"
#include "platform/plot/plot_widget.h"

namespace vantrel::charting {

ChartCandleLayers::ChartCandleLayers(const NativeChartView& view, const ChartBars& bars,
                                     const ChartLook& look, const ChartScene& scene,
                                     const ChartViewport& viewport, const ChartReplayController& replay,
                                     ChartRenderGate& gate)
    : view_(view),
      bars_(bars),
      look_(look),
      scene_(scene),
      viewport_(viewport),
      replay_(replay),
      gate_(gate) {}

void ChartCandleLayers::build() {
  base_ = new CandleItem();
  tail_ = new CandleItem();
  newest_ = new CandleItem();
  tail_->hide();
  newest_->hide();
  for (CandleItem* layer : candle_items()) scene_.plot()->addItem(layer);
  line_ = new plot::CurveItem(QPen(chart_theme("dark").selection, 1.4));
  line_->hide();
  scene_.plot()->addItem(line_);
}

void ChartCandleLayers::cache_base() {
  if (base_->cacheMode() != QGraphicsItem::DeviceCoordinateCache)
    base_->setCacheMode(QGraphicsItem::DeviceCoordinateCache);
}

void ChartCandleLayers::invalidate() {
  ++revision_;
  base_key_.reset();
  line_mode_ = false;
  base_range_.reset();
  base_style_key_.reset();
  tail_key_.reset();
}

void ChartCandleLayers::hide_replay_newest() {
  newest_->hide();
}

std::pair<std::size_t, std::size_t> ChartCandleLayers::render_window_for_view(
    std::optional<std::pair<double, double>> x_range) const {
  const std::size_t total = bars_.shown().size();
  if (total == 0) return {0, 0};
  const long long buffer = std::max(24, buffer_bars_);
  if (!x_range) {
    const std::size_t count =
        std::min<std::size_t>(total, std::size_t(viewport_.max_visible_candles() + buffer));
    return {total - count, total};
  }
  double left = x_range->first, right = x_range->second;
  if (left > right) std::swap(left, right);
  const double step = bars_.bar_step() > 0 ? bars_.bar_step() : 1.0;
  left /= step, right /= step;
  const long long n = (long long)total;
  const long long start = std::clamp<long long>((long long)std::floor(left) - buffer, 0, n);
  long long end = std::clamp<long long>((long long)std::ceil(right) + buffer + 1, 0, n);
  if (end <= start) end = std::min(n, start + 1);
  return {std::size_t(start), std::size_t(end)};
}

bool ChartCandleLayers::render_window_covers_view(std::optional<std::pair<std::size_t, std::size_t>> window,
                                                  std::size_t total, double left, double right) const {
  if (!window || total == 0 || !std::isfinite(left) || !std::isfinite(right)) return false;
  if (left > right) std::swap(left, right);
  const long long n = (long long)total;
  const long long vis_start = std::max<long long>(0, (long long)std::floor(left));
  const long long vis_end = std::min<long long>(n, (long long)std::ceil(right) + 1);
  const long long ws = (long long)window->first, we = (long long)window->second;
  if (vis_start < ws || vis_end > we) return false;
  const long long margin = std::max(8, buffer_bars_ / 3);
  const bool left_safe = ws == 0 || vis_start - ws >= margin;
  const bool right_safe = we >= n || we - vis_end >= margin;
  return left_safe && right_safe;
}

CandleStyle ChartCandleLayers::style() const {
  CandleStyle style;
  style.candle_width = bars_.candle_width_seconds();
  style.bull_color = look_.up_color();
  style.bear_color = look_.down_color();
  style.flat_body_epsilon =
      std::max((bars_.price_min_move() > 0 ? bars_.price_min_move() : 0.01) * 0.1, 1e-12);
  style.chart_mode = look_.chart_type();
  return style;
}

void ChartCandleLayers::refresh(bool force) {
  if (replay_.active() && look_.chart_type() != "line") {
    refresh_replay(force);
    return;
  }
  if (gate_.defer()) return;
  const CandleStyle candle_style = style();
  const std::size_t total = bars_.shown().size();

  if (total == 0) {
    for (CandleItem* layer : {base_, tail_, newest_}) layer->set_data(bars_.shown(), 0, 0, candle_style);
    line_->clear();
    line_->hide();
    tail_->hide();
    newest_->hide();
    render_window_ = std::pair<std::size_t, std::size_t>{0, 0};
    base_key_.reset();
    line_mode_ = false;
    base_range_.reset();
    base_style_key_.reset();
    tail_key_.reset();
    line_key_.reset();
    return;
  }

  const auto range = scene_.x_view_range();
  std::pair<std::size_t, std::size_t> window = render_window_for_view(range);
  if (!force && range && render_window_ &&
      render_window_covers_view(render_window_, total, range->first, range->second))
    window = *render_window_;
  const auto [start, end] = window;

  if (look_.chart_type() == "line") {
    tail_->hide();
    newest_->hide();
    base_range_.reset();
    base_style_key_.reset();
    tail_key_.reset();
    if (force || !line_mode_) {
      base_->set_data(bars_.shown(), 0, 0, candle_style);
      base_key_.reset();
      line_mode_ = true;
    }
    const Candle newest = bars_.shown().candle(total - 1);
    const LineKey key{start, end, revision_, newest.time, newest.close, candle_style.bull_color.rgba()};
    if (force || line_key_ != key) {
      QList<QPointF> points;
      points.reserve(qsizetype(end - start));
      for (std::size_t i = start; i < end; ++i)
        points.append(QPointF(double(i) * bars_.bar_step(), bars_.shown().candle(i).close));
      line_->setData(points);
      line_key_ = key;
    }
    line_->show();
    render_window_ = window;
    return;
  }
  if (line_->isVisible() || line_key_) {
    line_->clear();
    line_->hide();
    line_key_.reset();
  }
  line_mode_ = false;

  const std::size_t last = total - 1;
  const std::size_t base_end = std::min(end, last);
  const StyleKey style_key{revision_,
                           look_.chart_type(),
                           candle_style.bull_color.rgba(),
                           candle_style.bear_color.rgba(),
                           candle_style.candle_width,
                           bars_.bar_step(),
                           candle_style.flat_body_epsilon};
  const int tail_limit =
      tail_limit_ != 32 ? std::max(1, tail_limit_) : 32 + (std::abs(view_.panel_id()) % 8) - 4;
  std::size_t window_start = start;
  const bool tail_ok = !force && base_range_ && base_style_key_ == style_key && base_key_ &&
                       base_range_->first <= start && base_range_->second <= base_end &&
                       base_end - base_range_->second <= std::size_t(tail_limit);
  if (tail_ok) {
    const std::size_t base_stop = base_range_->second;
    const LayerKey tail_key{base_stop, base_end, style_key};
    if (tail_key_ != tail_key) {
      tail_->set_data(bars_.shown(), base_stop, base_end, candle_style);
      tail_key_ = tail_key;
    }
    tail_->setVisible(base_end > base_stop);
    window_start = base_range_->first;
  } else {
    base_->set_data(bars_.shown(), start, base_end, candle_style);
    base_key_ = LayerKey{start, base_end, style_key};
    base_range_ = std::pair{start, base_end};
    base_style_key_ = style_key;
    tail_key_.reset();
    tail_->hide();
  }
  if (start <= last && last < end) {
    newest_->set_data(bars_.shown(), last, last + 1, candle_style);
    newest_->show();
  } else {
    newest_->hide();
  }
  render_window_ = std::pair{window_start, end};
}

void ChartCandleLayers::refresh_replay(bool force) {
  // A line chart stays a line while it replays: the line path draws the prefix.
  if (look_.chart_type() == QLatin1String("line")) {
    refresh(force);
    return;
  }
  if (gate_.defer()) return;
  const CandleStyle candle_style = style();
  const std::size_t total = bars_.shown().size();
  tail_->hide();
  if (line_->isVisible() || line_key_) {
    line_->clear();
    line_->hide();
    line_key_.reset();
  }
  if (total == 0) {
    base_->set_data(bars_.shown(), 0, 0, candle_style);
    newest_->set_data(bars_.shown(), 0, 0, candle_style);
    newest_->hide();
    render_window_ = std::pair<std::size_t, std::size_t>{0, 0};
    replay_key_.reset();
    return;
  }
  // Always the window the view needs: the prefix grows at every step.
  const auto [start, end] = render_window_for_view(scene_.x_view_range());
  const std::size_t last = total - 1;
  const std::size_t base_end = std::min(end, last);
  const ReplayRenderKey key{start,
                            base_end,
                            total,
                            look_.chart_type(),
                            candle_style.bull_color.rgba(),
                            candle_style.bear_color.rgba(),
                            candle_style.candle_width,
                            bars_.bar_step(),
                            candle_style.flat_body_epsilon,
                            base_end > start ? bars_.shown().candle(start).time : 0,
                            base_end > start ? bars_.shown().candle(base_end - 1).time : 0};
  if (force || replay_key_ != key) {
    base_->set_data(bars_.shown(), start, base_end, candle_style);
    replay_key_ = key;
    // The live layers' keys no longer describe what the base holds.
    base_key_.reset();
    base_range_.reset();
    tail_key_.reset();
  }
  if (start <= last && last < end) {
    newest_->set_data(bars_.shown(), last, last + 1, candle_style);
    newest_->show();
  } else {
    newest_->hide();
  }
  render_window_ = std::pair{start, end};
}

}  // namespace vantrel::charting
