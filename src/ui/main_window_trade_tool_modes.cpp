/*
 * Tracks which charts have a trade line being dragged, so that trade sync can hold off redrawing
 * them. Chart events record the start and end of each gesture per chart id, and the suspension
 * query combines those records with the rays' own drag state and a short hold after release.
 * Entries expire by time or when the chart's view is replaced, which is checked on each event and
 * query, not by a timer. The rest wires the object to the window and routes chart and
 * pending-order events to it.
 */
#include "ui/main_window_trade_tool_modes.h"

#include <QStatusBar>
#include <QString>

#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/main_window.h"
#include "ui/drawings/drawings_glue.h"
#include "ui/main_window_positions.h"
#include "ui/main_window_trade_execution.h"
#include "ui/trade_rays/trade_rays_manager.h"
#include "ui/main_window_trade_sources.h"

namespace vantrel {

namespace main_window_trade_tool_modes_cpp {

bool is_line_gesture(const std::string& tool) {
  return tool == "trade_line_drag" || tool == "trade_bracket_drag";
}

}  // namespace main_window_trade_tool_modes_cpp

MainWindowTradeToolModes::MainWindowTradeToolModes(TradeToolModesServices services)
    : s_(std::move(services)) {}

qint64 MainWindowTradeToolModes::_now() const {
  // Wall-clock time, from the system clock when no clock was supplied. Start times and holds must
  // both come from here, as they are compared with each other.
  return (s_.clock ? *s_.clock : system_clock()).wall_ms();
}

// Null both when no panel has this id and when the panel has no view.
charting::NativeChartView* MainWindowTradeToolModes::_view_of(int chart_id) const {
  if (!s_.panels) return nullptr;
  for (ChartPanel* panel : s_.panels())
    if (panel && panel->chart_id() == chart_id) return panel->view();
  return nullptr;
}

// Has to run before the gesture map is consulted, since nothing else removes an entry whose end
// was never reported.
void MainWindowTradeToolModes::_forget_stale_gestures(int chart_id, qint64 now) {
  const auto at = trade_chart_sync_ui_modes_.find(chart_id);
  if (at == trade_chart_sync_ui_modes_.end()) return;
  ChartGestures& gestures = at->second;
  // A recreated chart body reports nothing of the old one's gestures.
  if (gestures.had_view && (gestures.view.isNull() || gestures.view.data() != _view_of(chart_id))) {
    trade_chart_sync_ui_modes_.erase(at);
    return;
  }
  for (auto it = gestures.started_ms.begin(); it != gestures.started_ms.end();) {
    // erase returns the next iterator, so the loop must not advance again. A gesture exactly
    // GESTURE_EXPIRY_MS old is already dropped.
    it = now - it->second >= GESTURE_EXPIRY_MS ? gestures.started_ms.erase(it) : std::next(it);
  }
  if (gestures.started_ms.empty()) trade_chart_sync_ui_modes_.erase(at);
}

void MainWindowTradeToolModes::on_chart_trade_tool_mode_changed(int panel_index, const std::string& tool_in,
                                                                bool active) {
  const std::string tool = to_lower(trim(tool_in));
  if (!main_window_trade_tool_modes_cpp::is_line_gesture(tool)) return;  // the Magic and Parallel tools
  // Falls back to the slot's position, so slot 0 means chart 1; a panel that has a positive id of
  // its own overrides this below. A slot of -1 gives 0 and is ignored.
  int chart_id = panel_index + 1;
  charting::NativeChartView* view = nullptr;
  bool has_panel = false;
  if (s_.panels) {
    const std::vector<ChartPanel*> panels = s_.panels();
    if (panel_index >= 0 && panel_index < static_cast<int>(panels.size()) && panels[panel_index]) {
      has_panel = true;
      view = panels[panel_index]->view();
      if (panels[panel_index]->chart_id() > 0) chart_id = panels[panel_index]->chart_id();
    }
  }
  if (chart_id <= 0) return;
  const qint64 now = _now();
  _forget_stale_gestures(chart_id, now);
  if (active) {
    ChartGestures& gestures = trade_chart_sync_ui_modes_[chart_id];
    // The view is noted only with the first gesture of an entry. A second one can rely on it,
    // because the stale check just above has dropped the entry if the view changed.
    if (gestures.started_ms.empty()) {
      gestures.view = view;
      gestures.had_view = has_panel && view;
    }
    // A repeated start of the same tool renews its time and so pushes its expiry back.
    gestures.started_ms[tool] = now;
    return;
  }
  const auto at = trade_chart_sync_ui_modes_.find(chart_id);
  if (at != trade_chart_sync_ui_modes_.end()) {
    at->second.started_ms.erase(tool);
    // With a line drag and a bracket drag both open, ending one keeps the chart suspended by the
    // other, and the hold starts only when the last one ends.
    if (!at->second.started_ms.empty()) return;
    trade_chart_sync_ui_modes_.erase(at);
  }
  // Set even if no start was on record, for example because the gesture had expired before its end
  // arrived.
  trade_chart_sync_ui_hold_until_ms_[chart_id] = now + GESTURE_HOLD_MS;
}

// Not a pure query: it drops stale gestures and a spent hold on the way. Any one of a drag in the
// rays, a recorded gesture or a running hold is enough to suspend.
bool MainWindowTradeToolModes::trade_chart_sync_is_suspended(int chart_id) {
  if (chart_id <= 0) return false;
  bool dragging = false;
  (void)capture("MainWindow._trade_chart_sync_is_suspended.drag_state", [&] {
    // A null manager, or a step that does not complete, leaves dragging false, and the answer then
    // rests on the recorded gestures and the hold.
    TradeRaysManager* rays = s_.trade_rays ? s_.trade_rays() : nullptr;
    dragging = rays && rays->position_drag_active_on_chart(chart_id);
  });
  if (dragging) return true;
  const qint64 now = _now();
  _forget_stale_gestures(chart_id, now);
  if (trade_chart_sync_ui_modes_.count(chart_id)) return true;
  const auto hold = trade_chart_sync_ui_hold_until_ms_.find(chart_id);
  if (hold == trade_chart_sync_ui_hold_until_ms_.end()) return false;
  // The end is exclusive: a release at 1000 with a hold of H ms suspends up to 999 + H, and the
  // first query at 1000 + H or later removes the entry.
  if (hold->second > now) return true;
  trade_chart_sync_ui_hold_until_ms_.erase(hold);
  return false;
}

// Places nothing: both arguments are ignored and the user is only pointed to the Magic tool in the
// status bar.
void MainWindowTradeToolModes::request_place_pending_order_from_chart(const std::string& client_tag,
                                                                      double price) {
  (void)client_tag, (void)price;
  if (s_.show_status)
    s_.show_status(
        "Chart SET controls for pending orders are disabled. Use the Magic tool to place pending orders.",
        SET_REFUSAL_STATUS_MS);
}

void MainWindowTradeToolModes::handle_pending_order_drawings_changed(int chart_id, const std::string& symbol,
                                                                     const std::string& payload) {
  // Stays empty when there is no account, and the handler is still called, so it must cope with an
  // empty account as well as an empty payload.
  std::optional<std::string> account;
  (void)capture("MainWindow._get_trade_monitor_account_key", [&] {
    if (s_.account_key) account = s_.account_key();
  });
  const std::optional<Json> parsed = trim(payload).empty() ? std::nullopt : parse_json(payload);
  if (process_pending_order_drawings_payload)
    process_pending_order_drawings_payload(chart_id, symbol, parsed, account);
}

// ---- the window's side

std::shared_ptr<MainWindowTradeToolModes> make_trade_tool_modes(MainWindow& window) {
  // The lambdas and the clock pointer refer to the window directly, so the tool modes must not be
  // used after the window is gone.
  MainWindow* w = &window;
  TradeToolModesServices services;
  services.clock = &window.clock();
  // Panels, rays and account key are looked up at each call, so later changes in the window are
  // seen.
  services.panels = [w] { return w->chart_panels(); };
  services.trade_rays = [w] { return w->drawings_glue().trade_rays(); };
  services.account_key = [w]() -> std::optional<std::string> {
    const Result<std::string> key = w->trade_sources().trade_monitor_account_key();
    // A key of blanks only counts as no account.
    if (!key.ok || trim(key.data).empty()) return std::nullopt;
    return key.data;
  };
  services.show_status = [w](const std::string& text, int timeout_ms) {
    w->statusBar()->showMessage(QString::fromStdString(text), timeout_ms);
  };
  return std::make_shared<MainWindowTradeToolModes>(std::move(services));
}

MainWindowTradeToolModes* installed_trade_tool_modes(const MainWindow& window) {
  // Null when the window's trade family is of another class, in which case callers simply skip the
  // tool modes.
  auto* family = dynamic_cast<MainWindowTradeExecution*>(&window.trade_family());
  return family ? family->tool_modes.get() : nullptr;
}

void MainWindowTradeExecution::on_chart_trade_tool_mode_changed(MainWindow&, int slot,
                                                                const std::string& tool, bool active) {
  if (tool_modes) tool_modes->on_chart_trade_tool_mode_changed(slot, tool, active);
}

void MainWindowTradeExecution::on_pending_order_set_requested(MainWindow&, int slot,
                                                              const std::string& client_tag, double price) {
  (void)slot;
  // Written as a negated comparison so that NaN is refused too; price <= 0.0 would let it through.
  if (!(price > 0.0) || !tool_modes) return;
  tool_modes->request_place_pending_order_from_chart(trim(client_tag), price);
}

void PositionsMonitorTradeSources::handle_pending_order_drawings_changed(MainWindow& window, int chart_id,
                                                                         const std::string& symbol,
                                                                         const std::string& payload) {
  if (MainWindowTradeToolModes* modes = installed_trade_tool_modes(window))
    modes->handle_pending_order_drawings_changed(chart_id, symbol, payload);
}

}  // namespace vantrel
