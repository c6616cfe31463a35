#pragma once
// What the window hands the trade-rays manager, which draws the trade lines
// of the active account on the charts: every drawings report of a chart
// and the trade-position payload of its view. A window without the manager
// skips these calls.
#include <optional>
#include <set>
#include <string>

#include "core/json.h"

namespace vantrel {

namespace charting {
class NativeChartView;
}

class TradeRaysManager {
 public:
  // A chart flush waits this long, so a burst of changes draws once.
  static constexpr int CHART_FLUSH_DELAY_MS = 35;

  virtual ~TradeRaysManager() = default;
  // `payload` is the report's normalised drawings payload text.
  virtual void handle_drawings_changed(int chart_id, const std::string& symbol, const std::string& timeframe,
                                       const std::string& payload) = 0;
  virtual void handle_trade_positions_changed(int chart_id, const std::string& symbol,
                                              const std::string& payload) = 0;
  // What the position actions ask of the lines; each default does nothing.
  // A position's lines on every chart with these levels (null: no line).
  virtual void refresh_position_lines(long long ticket, const std::string& account_key, const Json& sl,
                                      const Json& tp, int flush_delay_ms = 0) {
    (void)ticket, (void)account_key, (void)sl, (void)tp, (void)flush_delay_ms;
  }
  // The charts under which the position had lines.
  virtual std::set<int> remove_position_lines(long long ticket, const std::string& account_key = {},
                                              int flush_delay_ms = CHART_FLUSH_DELAY_MS) {
    (void)ticket, (void)account_key, (void)flush_delay_ms;
    return {};
  }
  // What the lines know of a position (`entry`, `side`, `symbol`, `volume`,
  // `sl`, `tp`, each possibly null); empty when nothing.
  virtual Json get_position_snapshot(long long ticket, const std::string& account_key) const {
    (void)ticket, (void)account_key;
    return Json::object();
  }

  // What the Darid-Izor trade lines read and drive; each default answers
  // "nothing cached" and does nothing.
  // The position's cached levels under the chart (`sl`, `tp`, each possibly
  // null); nothing when the chart does not cache it.
  virtual std::optional<Json> cached_position_levels(int chart_id, long long ticket,
                                                     const std::string& account_key) const {
    (void)chart_id, (void)ticket, (void)account_key;
    return std::nullopt;
  }
  // A position row (the terminal's keys) into the chart's caches, with no
  // flush and no symbol lookup; whether anything changed.
  virtual bool upsert_position_cache_for_chart(int chart_id, const Json& row, const std::string& account_key) {
    (void)chart_id, (void)row, (void)account_key;
    return false;
  }
  // Keeps the position's caches under one chart; the charts whose entries went.
  virtual std::set<int> restrict_position_to_chart(long long ticket, const std::string& account_key, int chart_id,
                                                   int flush_delay_ms = 0) {
    (void)ticket, (void)account_key, (void)chart_id, (void)flush_delay_ms;
    return {};
  }
  // A flush that pushes the chart's payload even when its view holds it already.
  virtual void schedule_chart_ready_flush(int chart_id, const std::string& account_key = {}, int delay_ms = 0) {
    (void)chart_id, (void)account_key, (void)delay_ms;
  }
  // Whether the chart's last non-empty positions payload went to this view.
  virtual bool positions_delivered_to(int chart_id, const charting::NativeChartView* view) const {
    (void)chart_id, (void)view;
    return false;
  }
  // The next positions flush of the chart pushes even an unchanged payload.
  virtual void forget_pushed_positions(int chart_id) { (void)chart_id; }
  // Moves whenever a position's entry on a chart comes or goes or its levels
  // are written; its profit, volume and badges do not move it. None: the
  // manager keeps no count, so nothing read from it may be reused.
  virtual std::optional<unsigned long long> positions_revision() const { return std::nullopt; }
  // Whether a dragged stop loss or take profit of a position on the chart
  // is queued, in flight or held, so the chart's trade sync waits.
  virtual bool position_drag_active_on_chart(int chart_id) const {
    (void)chart_id;
    return false;
  }
};

}  // namespace vantrel
