// The chart view's price alerts and price-axis gestures: alert items, the
// add request from a right click on the price axis, and the price-scale
// drag that stretches the price range.
#include <QGraphicsScene>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "charting/native/native_chart_view.h"
#include "charting/native/price_alert_interaction_policy.h"
#include "charting/native/price_alert_item.h"
#include "core/clock.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "platform/plot/plot_scene.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/view_box.h"

namespace vantrel::charting {

void NativeChartView::set_price_alerts(const Json& alerts) {
  for (auto& [id, item] : price_alert_items_) {
    if (item->scene()) item->scene()->removeItem(item);
    delete item;
  }
  price_alert_items_.clear();
  if (alerts.is_array()) {
    for (const Json& a : alerts) {
      if (!a.is_object()) continue;
      const auto id = to_int(a.value("id", Json()));
      const auto price = to_number(a.value("price", Json()));
      if (!id || *id <= 0 || !price || !std::isfinite(*price) || *price <= 0) continue;
      auto* item = new PriceAlertOverlayItem(this, *id, *price, theme_);
      connect(item, &PriceAlertOverlayItem::move_finished, bridge_,
              &NativeChartBridge::price_alert_update_requested);
      connect(item, &PriceAlertOverlayItem::delete_requested, bridge_,
              &NativeChartBridge::price_alert_delete_requested);
      connect(item, &PriceAlertOverlayItem::edit_requested, bridge_,
              &NativeChartBridge::price_alert_edit_requested);
      plot_->plotScene()->addItem(item);
      if (auto old = price_alert_items_.find(*id); old != price_alert_items_.end()) delete old->second;
      price_alert_items_[*id] = item;
    }
  }
  _refresh_price_alert_items();
}

PriceAlertOverlayItem* NativeChartView::price_alert_item(qint64 id) const {
  const auto it = price_alert_items_.find(id);
  return it == price_alert_items_.end() ? nullptr : it->second;
}

void NativeChartView::_refresh_price_alert_items() {
  for (auto& [id, item] : price_alert_items_)
    capture("chart view: price alert item", [&] {
      item->set_theme(theme_);
      item->sync_geometry();
    });
}

void NativeChartView::flash_price_alert(qint64 id) {
  PriceAlertOverlayItem* item = price_alert_item(id);
  if (!item) return;
  item->set_flash(true);
  QPointer<PriceAlertOverlayItem> guard(item);
  QTimer::singleShot(900, this, [guard] {
    if (guard) guard->set_flash(false);
  });
}

bool NativeChartView::is_in_price_scale_area(const QPointF& scene_pos) const {
  QRectF axis = right_axis_scene_rect();
  if (axis.isEmpty()) return false;
  const double width = std::max<double>(axis.width(), price_scale_interaction_width_);
  axis.setLeft(axis.right() - width);
  const QRectF vp = plot_scene_rect();
  const double strip = std::clamp(price_scale_interaction_width_, 12, 96);
  return axis.contains(scene_pos) && vp.contains(scene_pos) && scene_pos.x() >= vp.right() - strip;
}

bool NativeChartView::is_in_price_alert_trigger_area(const QPointF& scene_pos) const {
  QRectF axis = right_axis_scene_rect();
  if (axis.isEmpty()) return false;
  const double width =
      std::max({axis.width(), double(price_alert_context_width_), double(price_scale_interaction_width_)});
  axis.setLeft(axis.right() - width);
  return axis.contains(scene_pos);
}

bool NativeChartView::scene_hits_price_alert(const QPointF& scene_pos) const {
  for (QGraphicsItem* item : plot_->plotScene()->items(scene_pos))
    for (QGraphicsItem* p = item; p; p = p->parentItem())
      if (dynamic_cast<PriceAlertOverlayItem*>(p)) return true;
  return false;
}

void NativeChartView::arm_context_menu_guard(int duration_ms) {
  // Monotonic: a clock change must not open or extend the guard.
  context_menu_guard_until_ms_ = clock_.monotonic_ms() + std::max(0, duration_ms);
}

bool NativeChartView::request_add_price_alert_at_scene_pos(std::optional<QPointF> scene_pos) {
  AlertPreflightInput first;
  first.scene_pos_present = scene_pos.has_value();
  first.context_menu_guard_active = clock_.monotonic_ms() < context_menu_guard_until_ms_;
  first.draft_active = has_drawing_draft();
  first.tool_mode = tool_mode_;
  first.in_trigger_area = true;
  if (price_alert_add_preflight_plan(first) != "resolve_price") return false;
  AlertPreflightInput second;
  second.scene_pos_present = true;
  second.tool_mode = first.tool_mode;
  second.in_trigger_area = is_in_price_alert_trigger_area(*scene_pos);
  second.hits_existing_alert = second.in_trigger_area && scene_hits_price_alert(*scene_pos);
  if (price_alert_add_preflight_plan(second) != "resolve_price") return false;
  const double y = plot_->viewBox()->mapSceneToView(*scene_pos).y();
  const AlertEmitPlan plan = price_alert_add_emit_plan(quantize_price(y), ctx_symbol_, ctx_tf_);
  if (!plan.should_emit) return false;
  arm_context_menu_guard(240);
  Q_EMIT bridge_->price_alert_add_requested(plan.symbol, plan.timeframe, plan.price);
  return true;
}

bool NativeChartView::start_price_scale_drag(const QPointF& scene_pos) {
  if (!is_in_price_scale_area(scene_pos) || scene_hits_price_alert(scene_pos)) return false;
  price_scale_drag_active_ = true;
  mark_chart_interaction();
  price_scale_drag_origin_ = scene_pos;
  const plot::ViewRange r = plot_->viewBox()->viewRange();
  price_scale_drag_start_range_ = std::isfinite(r[1][0]) && std::isfinite(r[1][1])
                                      ? std::optional(std::pair{r[1][0], r[1][1]})
                                      : std::nullopt;
  plot_->viewport()->setCursor(Qt::SizeVerCursor);
  return true;
}

void NativeChartView::apply_price_scale_drag(const QPointF& scene_pos) {
  if (!price_scale_drag_active_ || !price_scale_drag_start_range_) return;
  const auto [low0, high0] = *price_scale_drag_start_range_;
  const double span0 = std::max(high0 - low0, price_min_move_ > 0 ? price_min_move_ : 0.01);
  const int vp = plot_->viewport()->height();
  const double span_px = std::max(80.0, double(vp > 0 ? vp : (this->height() > 0 ? this->height() : 240)));
  const double scale =
      std::clamp(1 + (scene_pos.y() - price_scale_drag_origin_.y()) / span_px * 2.2, 0.12, 8.0);
  const double mid = (low0 + high0) / 2, span = span0 * scale;
  plot_->viewBox()->setYRange(mid - span / 2, mid + span / 2, 0.0);
}

void NativeChartView::finish_price_scale_drag() {
  if (!price_scale_drag_active_) return;
  price_scale_drag_active_ = false;
  price_scale_drag_start_range_.reset();
  _set_vertical_pan_enabled(true);
  plot_->viewport()->unsetCursor();
}

}  // namespace vantrel::charting
