// The price-axis gesture: the strip beside the axis where a drag
// stretches the price range (the alerts' layer is ChartPriceAlerts).
#include <algorithm>
#include <cmath>

#include "charting/native/native_chart_view.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/view_box.h"

namespace vantrel::charting {

// Lets a vertical drag on the price scale stretch or squeeze the visible price range around its
// middle. A press must fall in the strip at the plot's right edge and miss every price alert. The
// start step then keeps the pointer position and price range, and each move computes a new range
// from those two, so rounding does not build up. The finish step drops the kept range and unlocks
// vertical panning.
bool NativeChartView::is_in_price_scale_area(const QPointF& scene_pos) const {
  QRectF axis = scene_.right_axis_scene_rect();
  if (axis.isEmpty()) return false;
  const double width = std::max<double>(axis.width(), price_scale_interaction_width_);
  axis.setLeft(axis.right() - width);
  const QRectF vp = scene_.plot_scene_rect();
  const double strip = std::clamp(price_scale_interaction_width_, 12, 96);
  return axis.contains(scene_pos) && vp.contains(scene_pos) && scene_pos.x() >= vp.right() - strip;
}

bool NativeChartView::start_price_scale_drag(const QPointF& scene_pos) {
  if (!is_in_price_scale_area(scene_pos) || price_alerts_.hits_alert(scene_pos)) return false;
  price_scale_drag_active_ = true;
  mark_chart_interaction();
  price_scale_drag_origin_ = scene_pos;
  const plot::ViewRange r = scene_.plot()->viewBox()->viewRange();
  // A range that is not finite is not kept; the drag still counts as active, but its moves change
  // nothing.
  price_scale_drag_start_range_ = std::isfinite(r[1][0]) && std::isfinite(r[1][1])
                                      ? std::optional(std::pair{r[1][0], r[1][1]})
                                      : std::nullopt;
  scene_.plot()->viewport()->setCursor(Qt::SizeVerCursor);
  return true;
}

void NativeChartView::apply_price_scale_drag(const QPointF& scene_pos) {
  if (!price_scale_drag_active_ || !price_scale_drag_start_range_) return;
  const auto [low0, high0] = *price_scale_drag_start_range_;
  // The floor gives a flat range a span that can be scaled at all.
  const double span0 = std::max(high0 - low0, bars_.price_min_move() > 0 ? bars_.price_min_move() : 0.01);
  const int vp = scene_.plot()->viewport()->height();
  const double span_px = std::max(80.0, double(vp > 0 ? vp : (this->height() > 0 ? this->height() : 240)));
  // Dragging down widens the range: 100 px down on a 400 px viewport gives 1 + 0.25 * 2.2 = 1.55,
  // so 100 to 110 becomes 97.25 to 112.75.
  const double scale =
      std::clamp(1 + (scene_pos.y() - price_scale_drag_origin_.y()) / span_px * 2.2, 0.12, 8.0);
  const double mid = (low0 + high0) / 2, span = span0 * scale;
  scene_.plot()->viewBox()->setYRange(mid - span / 2, mid + span / 2, 0.0);
}

void NativeChartView::finish_price_scale_drag() {
  if (!price_scale_drag_active_) return;
  price_scale_drag_active_ = false;
  price_scale_drag_start_range_.reset();
  _set_vertical_pan_enabled(true);
  scene_.plot()->viewport()->unsetCursor();
  trade_overlays_->refresh_trade_cursor();
}

}  // namespace vantrel::charting
