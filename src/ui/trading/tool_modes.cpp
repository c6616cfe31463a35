/*
 * Keeps a per-chart record of running line and bracket gestures and answers from it whether trade
 * lines may be pushed into that chart. Start reports store a wall-clock time under the tool's
 * name; the end of the last one swaps the record for a short hold. Stale records have no timer:
 * they go when the next report or question for that chart arrives. Drawings reports take a
 * separate path, parsed and emitted without touching the gesture state.
 */
#include "ui/trading/tool_modes.h"

#include <QString>

#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/common/trade_rays_manager.h"
#include "ui/drawings/drawings_glue.h"
#include "ui/trading/monitor_reads.h"

namespace vantrel {

namespace trading_tool_modes_cpp {

bool is_line_gesture(const std::string& tool) {
  return tool == "trade_line_drag" || tool == "trade_bracket_drag";
}

}  // namespace trading_tool_modes_cpp

TradeToolModes::TradeToolModes(Dependencies dependencies, QObject* parent)
    : QObject(parent), s_(std::move(dependencies)) {}

qint64 TradeToolModes::_now() const {
  return (s_.clock ? *s_.clock : system_clock()).wall_ms();
}

charting::NativeChartView* TradeToolModes::_view_of(int chart_id) const {
  for (ChartPanel* panel : s_.panels)
    if (panel && panel->chart_id() == chart_id) return panel->view();
  return nullptr;
}

// Erases the whole record when its view was replaced, otherwise just the expired tools; neither
// case starts a hold. With a start at 1,000 ms, the gesture is dropped from 31,000 ms on. The map
// entry must go with its last tool, because the suspension check tests only that the entry exists.
void TradeToolModes::_forget_stale_gestures(int chart_id, qint64 now) {
  const auto at = trade_chart_sync_ui_modes_.find(chart_id);
  if (at == trade_chart_sync_ui_modes_.end()) return;
  ChartGestures& gestures = at->second;
  // A recreated chart body reports nothing of the old one's gestures.
  if (gestures.had_view && (gestures.view.isNull() || gestures.view.data() != _view_of(chart_id))) {
    trade_chart_sync_ui_modes_.erase(at);
    return;
  }
  for (auto it = gestures.started_ms.begin(); it != gestures.started_ms.end();) {
    it = now - it->second >= GESTURE_EXPIRY_MS ? gestures.started_ms.erase(it) : std::next(it);
  }
  if (gestures.started_ms.empty()) trade_chart_sync_ui_modes_.erase(at);
}

void TradeToolModes::on_chart_trade_tool_mode_changed(int panel_index, const std::string& tool_in,
                                                                bool active) {
  const std::string tool = to_lower(trim(tool_in));
  if (!trading_tool_modes_cpp::is_line_gesture(tool)) return;  // the Magic and Parallel tools
  // Slot-based fallback for a missing panel or one without a positive id: index 2 gives chart 3,
  // while -1 gives 0 and is rejected below.
  int chart_id = panel_index + 1;
  charting::NativeChartView* view = nullptr;
  bool has_panel = false;
  const std::vector<ChartPanel*>& panels = s_.panels;
  if (panel_index >= 0 && panel_index < static_cast<int>(panels.size()) && panels[panel_index]) {
    has_panel = true;
    view = panels[panel_index]->view();
    if (panels[panel_index]->chart_id() > 0) chart_id = panels[panel_index]->chart_id();
  }
  if (chart_id <= 0) return;
  const qint64 now = _now();
  _forget_stale_gestures(chart_id, now);
  if (active) {
    ChartGestures& gestures = trade_chart_sync_ui_modes_[chart_id];
    // The view is noted for the first gesture only; the stale check above has already removed a
    // record tied to another view.
    if (gestures.started_ms.empty()) {
      gestures.view = view;
      gestures.had_view = has_panel && view;
    }
    gestures.started_ms[tool] = now;
    return;
  }
  const auto at = trade_chart_sync_ui_modes_.find(chart_id);
  if (at != trade_chart_sync_ui_modes_.end()) {
    at->second.started_ms.erase(tool);
    // Another tool is still running, so the chart stays suspended and the hold waits for the last
    // end.
    if (!at->second.started_ms.empty()) return;
    trade_chart_sync_ui_modes_.erase(at);
  }
  // Also reached when no start is on record, for example after expiry. An end at 10,000 ms
  // suspends the chart through 10,649 ms.
  trade_chart_sync_ui_hold_until_ms_[chart_id] = now + GESTURE_HOLD_MS;
}

bool TradeToolModes::trade_chart_sync_is_suspended(int chart_id) {
  if (chart_id <= 0) return false;
  bool dragging = false;
  (void)capture("TradeToolModes._trade_chart_sync_is_suspended.drag_state", [&] {
    TradeRaysManager* rays = s_.drawings ? s_.drawings->trade_rays() : nullptr;
    dragging = rays && rays->position_drag_active_on_chart(chart_id);
  });
  if (dragging) return true;
  const qint64 now = _now();
  _forget_stale_gestures(chart_id, now);
  if (trade_chart_sync_ui_modes_.count(chart_id)) return true;
  const auto hold = trade_chart_sync_ui_hold_until_ms_.find(chart_id);
  if (hold == trade_chart_sync_ui_hold_until_ms_.end()) return false;
  if (hold->second > now) return true;
  trade_chart_sync_ui_hold_until_ms_.erase(hold);
  return false;
}

void TradeToolModes::handle_pending_order_drawings_changed(int chart_id, const std::string& symbol,
                                                                     const std::string& payload) {
  std::optional<std::string> account;
  (void)capture("TradeToolModes._get_trade_monitor_account_key",
                [&] { account = trade_monitor_key(s_.monitor, BlankMonitorKey::none); });
  // A blank payload skips the parser but is still emitted, as a report without a value.
  const std::optional<Json> parsed = trim(payload).empty() ? std::nullopt : parse_json(payload);
  emit pending_order_drawings_reported(chart_id, symbol, parsed, account);
}

// ---- the window's side: the trade family's routes to the tool modes

}  // namespace vantrel
