#pragma once
// The closed trades the Trade History hands a chart, drawn over its candles:
// a trade with a known initial stop as a short risk-reward ruler at its
// entry bar (stop, entry and target levels, the close marker, dots where
// the stop or target was moved), one without as two markers joined by a
// dashed line. Display only: no drawings, never saved or edited. The items
// are rebuilt from the records on every set and every time-index rebuild.
#include <QPointer>

#include <optional>
#include <string_view>
#include <vector>

#include "core/json.h"

class QGraphicsItem;
class QGraphicsObject;

namespace vantrel::charting {

class NativeChartView;

class ChartHistoryOverlays {
 public:
  explicit ChartHistoryOverlays(NativeChartView& view) : view_(view) {}
  ChartHistoryOverlays(const ChartHistoryOverlays&) = delete;
  ChartHistoryOverlays& operator=(const ChartHistoryOverlays&) = delete;

  // Copies of the mapping records (anything else dropped), then a rebuild;
  // an empty list clears the chart's overlays.
  void set_history_trade_overlays(const Json& records);
  // Nothing when no record is held.
  void refresh_history_trade_overlays();
  void clear_history_trade_overlays();

  const Json& payloads() const { return payloads_; }
  std::vector<QGraphicsItem*> items() const;
  // The items and the group that holds them, which the drawing purge leaves alone.
  std::vector<QGraphicsItem*> tracked_items() const;

  // Steps, public for the tests and benchmark.
  void _rebuild_history_trade_overlays_from_payloads();
  void _clear_history_trade_overlay_items();
  std::vector<QGraphicsItem*> _build_history_rr_overlay(const Json& record);
  std::vector<QGraphicsItem*> _build_history_simple_overlay(const Json& record);
  // The record's best candidate for the key, 0 when it has none.
  long long _history_overlay_time_for_payload(const Json& record, std::string_view key,
                                              std::optional<double> price = std::nullopt) const;

 private:
  void add(QGraphicsObject* item, std::vector<QGraphicsItem*>& out);

  NativeChartView& view_;
  Json payloads_ = Json::array();
  std::vector<QPointer<QGraphicsObject>> items_;
  QPointer<QGraphicsObject> group_;
  bool building_ = false;
};

}  // namespace vantrel::charting
