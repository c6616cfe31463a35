/*
 * Keeps one overlay item per valid alert record and decides whether a click beside the price axis
 * may ask for a new alert. set_alerts() rebuilds the whole item map from JSON and wires each
 * item's move, delete and edit signals to the view's bridge. The other methods look items up in
 * that map or test a scene point against them. request_add_at() runs in two stages, cheap state
 * first and geometry second, and arms the same time guard that it checks, so one accepted request
 * blocks the next for a short while.
 */
#include "charting/native/chart_price_alerts.h"

#include <QGraphicsScene>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "charting/native/chart_drawing_editor.h"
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

ChartPriceAlerts::ChartPriceAlerts(NativeChartView& view, const Clock& clock)
    : view_(view), bars_(view.bars()), look_(view.look()), scene_(view.scene()), clock_(clock) {}

// Replaces the full set: a payload that is not an array leaves no alerts. Item pointers handed out
// earlier by item() or scene_items() dangle after this call.
void ChartPriceAlerts::set_alerts(const Json& alerts) {
  for (auto& [id, item] : items_) {
    // removeItem() hands ownership back to the caller, which is why the delete follows here.
    if (item->scene()) item->scene()->removeItem(item);
    delete item;
  }
  items_.clear();
  if (alerts.is_array()) {
    NativeChartBridge* bridge = view_.chart_bridge();
    for (const Json& a : alerts) {
      if (!a.is_object()) continue;
      const auto id = to_int(a.value("id", Json()));
      const auto price = to_number(a.value("price", Json()));
      if (!id || *id <= 0 || !price || !std::isfinite(*price) || *price <= 0) continue;
      auto* item = new PriceAlertOverlayItem(&view_, *id, *price, look_.theme());
      QObject::connect(item, &PriceAlertOverlayItem::move_finished, bridge,
                       &NativeChartBridge::price_alert_update_requested);
      QObject::connect(item, &PriceAlertOverlayItem::delete_requested, bridge,
                       &NativeChartBridge::price_alert_delete_requested);
      QObject::connect(item, &PriceAlertOverlayItem::edit_requested, bridge,
                       &NativeChartBridge::price_alert_edit_requested);
      scene_.plot()->plotScene()->addItem(item);
      // With a repeated id the last record wins. The earlier item is deleted, or it would stay in
      // the scene with no map entry to reach it.
      if (auto old = items_.find(*id); old != items_.end()) delete old->second;
      items_[*id] = item;
    }
  }
  refresh_items();
}

PriceAlertOverlayItem* ChartPriceAlerts::item(qint64 id) const {
  const auto it = items_.find(id);
  return it == items_.end() ? nullptr : it->second;
}

std::vector<QGraphicsItem*> ChartPriceAlerts::scene_items() const {
  std::vector<QGraphicsItem*> out;
  out.reserve(items_.size());
  for (const auto& [id, item] : items_)
    if (item) out.push_back(item);
  return out;
}

void ChartPriceAlerts::refresh_items() {
  const QString theme = look_.theme();
  for (auto& [id, item] : items_) {
    item->set_theme(theme);
    item->sync_geometry();
  }
}

void ChartPriceAlerts::flash(qint64 id) {
  PriceAlertOverlayItem* alert = item(id);
  if (!alert) return;
  alert->set_flash(true);
  // set_alerts() may delete the item within the 900 ms; the QPointer then reads null and the
  // callback does nothing.
  QPointer<PriceAlertOverlayItem> guard(alert);
  QTimer::singleShot(900, &view_, [guard] {
    if (guard) guard->set_flash(false);
  });
}

bool ChartPriceAlerts::in_trigger_area(const QPointF& scene_pos) const {
  QRectF axis = scene_.right_axis_scene_rect();
  if (axis.isEmpty()) return false;
  // The area grows leftwards from the axis's right edge to the widest of the three. With a right
  // edge at 800, an axis 60 wide and an interaction width of 80, context_width_ of 112 wins and
  // the area starts at 688.
  const double width =
      std::max({axis.width(), double(context_width_), double(view_.price_scale_interaction_width())});
  axis.setLeft(axis.right() - width);
  return axis.contains(scene_pos);
}

bool ChartPriceAlerts::hits_alert(const QPointF& scene_pos) const {
  for (QGraphicsItem* hit : scene_.plot()->plotScene()->items(scene_pos))
    for (QGraphicsItem* p = hit; p; p = p->parentItem())
      if (dynamic_cast<PriceAlertOverlayItem*>(p)) return true;
  return false;
}

void ChartPriceAlerts::arm_context_menu_guard(int duration_ms) {
  // Monotonic: a clock change must not open or extend the guard.
  context_menu_guard_until_ms_ = clock_.monotonic_ms() + std::max(0, duration_ms);
}

bool ChartPriceAlerts::request_add_at(std::optional<QPointF> scene_pos) {
  AlertPreflightInput first;
  first.scene_pos_present = scene_pos.has_value();
  first.context_menu_guard_active = clock_.monotonic_ms() < context_menu_guard_until_ms_;
  first.draft_active = view_.drawing_editor().has_drawing_draft();
  first.tool_mode = view_.tool_mode();
  // Assumed true here so that the guard, draft and tool mode alone decide before any hit testing
  // is done.
  first.in_trigger_area = true;
  if (price_alert_add_preflight_plan(first) != "resolve_price") return false;
  AlertPreflightInput second;
  second.scene_pos_present = true;
  second.tool_mode = first.tool_mode;
  // Dereferencing the point relies on the first plan refusing when scene_pos_present is false.
  second.in_trigger_area = in_trigger_area(*scene_pos);
  second.hits_existing_alert = second.in_trigger_area && hits_alert(*scene_pos);
  if (price_alert_add_preflight_plan(second) != "resolve_price") return false;
  const double y = scene_.plot()->viewBox()->mapSceneToView(*scene_pos).y();
  const AlertEmitPlan plan =
      price_alert_add_emit_plan(bars_.quantize_price(y), bars_.symbol(), bars_.timeframe());
  if (!plan.should_emit) return false;
  // Armed before the signal, so a slot that re-enters this method directly already meets the
  // guard.
  arm_context_menu_guard(240);
  Q_EMIT view_.chart_bridge()->price_alert_add_requested(plan.symbol, plan.timeframe, plan.price);
  return true;
}

}  // namespace vantrel::charting
