#pragma once
// The chart's price alerts: one item per alert record, their flash, the
// trigger area beside the price axis, and the add request a right click
// there sends. Owned by the view; it reads the view's axis areas, context,
// theme and tool state through its public calls and nothing else of it.
#include <QPointF>
#include <QtGlobal>

#include <map>
#include <optional>
#include <vector>

#include "core/json.h"

class QGraphicsItem;

namespace vantrel {
class Clock;
}

namespace vantrel::charting {

class ChartBars;
class ChartLook;
class ChartScene;
class NativeChartView;
class PriceAlertOverlayItem;

class ChartPriceAlerts {
 public:
  ChartPriceAlerts(NativeChartView& view, const Clock& clock);
  ChartPriceAlerts(const ChartPriceAlerts&) = delete;
  ChartPriceAlerts& operator=(const ChartPriceAlerts&) = delete;

  // Alert records {"id", "price"}; records without a positive id and price are skipped.
  void set_alerts(const Json& alerts);
  void flash(qint64 id);
  PriceAlertOverlayItem* item(qint64 id) const;
  std::size_t count() const { return items_.size(); }
  // The items, for the scene items the drawing purge spares.
  std::vector<QGraphicsItem*> scene_items() const;
  // Theme and geometry again after the window, theme or axis changed.
  void refresh_items();

  bool in_trigger_area(const QPointF& scene_pos) const;
  bool hits_alert(const QPointF& scene_pos) const;
  // A right click at the point asks for an alert there; true when asked.
  bool request_add_at(std::optional<QPointF> scene_pos);
  // No add request until the duration has passed.
  void arm_context_menu_guard(int duration_ms = 240);

 private:
  NativeChartView& view_;
  const ChartBars& bars_;
  const ChartLook& look_;
  const ChartScene& scene_;
  const Clock& clock_;
  int context_width_ = 112;
  qint64 context_menu_guard_until_ms_ = 0;
  // The plot scene owns the items.
  std::map<qint64, PriceAlertOverlayItem*> items_;
};

}  // namespace vantrel::charting
