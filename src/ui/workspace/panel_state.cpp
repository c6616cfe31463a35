/*
 * Stores and restores small chart settings, forwards loading messages, and watches whether a
 * symbol change really brought candles onto a chart. For that watch a symbol and timeframe pair is
 * remembered, a delayed check is scheduled from it, and the check ends in nothing, a later retry
 * or one forced reload. The two maps keyed by slot, generation_ and fired_, decide which check
 * still counts. Texts are trimmed and case-folded before they are compared, so the scheduling and
 * the checking side have to use the same normalization.
 */
#include "ui/workspace/panel_state.h"

#include <algorithm>

#include "application/drawings/payloads.h"
#include "charting/native/chart_drawing_editor.h"
#include "charting/native/native_chart_view.h"
#include "core/result.h"
#include "core/scheduler.h"
#include "core/value_rules.h"
#include "storage/sqlite_store.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/common/guarded_connect.h"
#include "ui/drawings/drawings_glue.h"
#include "ui/workspace/chart_data.h"
#include "ui/workspace/chart_lifecycle.h"
#include "ui/workspace/workspace_feature.h"

namespace vantrel {
namespace panel_state_cpp {

std::string norm_timeframe(std::string_view timeframe) {
  std::string tf = to_upper(trim(timeframe));
  // A blank timeframe becomes M1 on both sides of the guard's comparison, so a panel with none set
  // still matches its remembered pair.
  return tf.empty() ? "M1" : tf;
}

std::string sync_tools_key(int slot) {
  return "sync_tools_enabled:" + std::to_string(slot);
}

}  // namespace panel_state_cpp

bool sync_tools_flag_from_text(const std::optional<std::string>& stored) {
  if (!stored) return true;
  const std::string value = to_lower(trim(*stored));
  return !(value == "0" || value == "false" || value == "off" || value == "no" || value == "disabled");
}

std::string trade_ui_key(int chart_id) {
  // Ids outside 1 to 8 share the nearest key: 0 gives "trade_ui:1" and 12 gives "trade_ui:8".
  const int id = std::clamp(chart_id, 1, 8);
  return "trade_ui:" + std::to_string(id);
}

Json normalize_trade_ui_state(const Json& state) {
  // Anything but an object is read as an empty one, so the result has both fields whatever comes
  // in.
  const Json s = state.is_object() ? state : Json::object();
  const bool open = s.contains("open") ? truthy(s.at("open")) : true;
  std::string type = s.contains("trade_type") ? to_lower(trim(to_text(s.at("trade_type")))) : std::string();
  // Only the two pending types are kept. " Limit " is folded to "limit", while an unknown or
  // missing type falls back to "market".
  if (type != "limit" && type != "stop") type = "market";
  return Json{{"open", open}, {"trade_type", type}};
}

Json trade_ui_state_from_text(const std::optional<std::string>& stored) {
  // Missing text, text that does not parse and JSON that is no object all end in the default
  // state.
  const std::optional<Json> parsed = stored ? parse_json(trim(*stored)) : std::nullopt;
  return normalize_trade_ui_state(parsed && parsed->is_object() ? *parsed : Json::object());
}

PanelState::PanelState(Dependencies dependencies) : d_(std::move(dependencies)) {}

ChartPanel* PanelState::panel_at(int slot) const {
  const std::vector<ChartPanel*>& panels = d_.panels;
  if (slot < 0 || slot >= static_cast<int>(panels.size())) return nullptr;
  return panels[static_cast<std::size_t>(slot)];
}

// ---- trade-account overlay

void PanelState::show_trade_account_loading(const std::string& message, const std::string& key) {
  std::string text = trim(message);
  if (text.empty()) text = TRADE_ACCOUNT_LOADING_MESSAGE;
  // The overlay is held under this owner name. Hiding builds the name the same way, so both calls
  // must pass the same key; a blank one counts as "account".
  const std::string owner = "trade_account:" + (trim(key).empty() ? std::string("account") : trim(key));
  d_.workspace.show_loading(owner, text);
  emit status_message(QString::fromStdString(text), TRADE_ACCOUNT_LOADING_STATUS_MS);
}

void PanelState::hide_trade_account_loading(const std::string& key, const std::string& message,
                                                      int timeout_ms) {
  const std::string owner = "trade_account:" + (trim(key).empty() ? std::string("account") : trim(key));
  d_.workspace.hide_loading(owner);
  const std::string text = trim(message);
  // Without a message the overlay still goes, and the status text is left as it is.
  if (text.empty()) return;
  // A timeout of 0 means the usual 3500 ms here, not a message without end.
  emit status_message(QString::fromStdString(text),
                      timeout_ms == 0 ? TRADE_ACCOUNT_LOADED_STATUS_MS : timeout_ms);
}

// ---- symbol-change reload guard

void PanelState::remember_panel_symbol_pair(int slot, const std::optional<std::string>& symbol,
                                                      const std::optional<std::string>& timeframe) {
  using namespace panel_state_cpp;
  std::string sym;
  std::string tf;
  // A given symbol is remembered with the given timeframe, or M1 without one, and the panel is not
  // asked. Without a symbol both values come from the panel, and a timeframe passed alone is
  // ignored.
  if (symbol) {
    sym = to_upper(trim(*symbol));
    tf = norm_timeframe(timeframe.value_or(""));
  } else {
    ChartPanel* panel = panel_at(slot);
    if (!panel) return;
    sym = to_upper(trim(panel->symbol().toStdString()));
    tf = norm_timeframe(panel->timeframe().toStdString());
  }
  d_.lifecycle.remember_symbol_change_pair(slot, sym, tf);
}

std::size_t PanelState::panel_rendered_candle_count(const ChartPanel& panel) {
  const charting::NativeChartView* view = panel.view();
  if (!view) return 0;
  // The larger of the two counts is taken, so a chart passes as rendered when either one reaches
  // the limit.
  return std::max(view->bars().all().size(), view->bars().shown_count());
}

void PanelState::schedule_symbol_change_reload_guard(int slot) {
  // The pair must have been remembered before this call; a slot without one gets no check.
  const SymbolPairs& pairs = d_.lifecycle.symbol_change_pairs();
  const auto it = pairs.find(slot);
  if (it == pairs.end()) return;
  schedule_symbol_change_reload_guard(slot, it->second.first, it->second.second);
}

void PanelState::schedule_symbol_change_reload_guard(int slot, const std::string& symbol,
                                                               const std::string& timeframe) {
  using namespace panel_state_cpp;
  if (!d_.data.loader_active()) return;
  const std::string sym = to_upper(trim(symbol));
  if (sym.empty()) return;
  // Raising the slot's number turns checks already waiting for it stale, so of several quick
  // symbol changes only the last is followed up.
  const qint64 generation = ++generation_[slot];
  fired_.erase(slot);
  schedule_check(SYMBOL_CHANGE_RELOAD_DELAY_MS, slot, sym, norm_timeframe(timeframe), generation, 0);
}

void PanelState::schedule_check(int delay_ms, int slot, const std::string& symbol,
                                          const std::string& timeframe, qint64 generation, int attempt) {
  Scheduler& scheduler = d_.scheduler ? *d_.scheduler : qt_scheduler();
  // A timer slot whose check may reload the chart through the load coordinator.
  (void)scheduler.single_shot(std::max(SYMBOL_CHANGE_RELOAD_MIN_MS, delay_ms), &context_,
                              [this, slot, symbol, timeframe, generation, attempt] {
                                (void)capture("PanelState._maybe_symbol_change_reload_guard", [&] {
                                  maybe_symbol_change_reload_guard(slot, symbol, timeframe, generation,
                                                                   attempt);
                                });
                              });
}

void PanelState::maybe_symbol_change_reload_guard(int slot, const std::string& symbol,
                                                            const std::string& timeframe, qint64 generation,
                                                            int attempt) {
  using namespace panel_state_cpp;
  // The conditions are tested again because the slot, its panel or its symbol may have changed
  // while the timer ran.
  if (const auto it = generation_.find(slot); it == generation_.end() || it->second != generation) return;
  if (!d_.data.loader_active()) return;
  ChartPanel* panel = panel_at(slot);
  if (!panel) return;
  // symbol and timeframe arrive already normalized, so the panel's values go through the same
  // steps; a raw "eurusd" would otherwise never equal "EURUSD".
  if (to_upper(trim(panel->symbol().toStdString())) != symbol ||
      norm_timeframe(panel->timeframe().toStdString()) != timeframe)
    return;
  if (const auto it = fired_.find(slot); it != fired_.end() && it->second == generation) return;
  if (panel_rendered_candle_count(*panel) >= SYMBOL_CHANGE_RENDERED_CANDLES) return;
  const bool busy = panel->is_reload_in_progress() || d_.lifecycle.panel_reload_guard_busy(slot);
  // A busy panel gets more time, but not forever. The first check comes after 1400 ms and up to
  // five more follow 650 ms apart, so at about 4650 ms attempt 5 reloads even if the panel is
  // still busy.
  if (busy && attempt < SYMBOL_CHANGE_RELOAD_MAX_WAIT_ATTEMPTS) {
    schedule_check(SYMBOL_CHANGE_RELOAD_RETRY_MS, slot, symbol, timeframe, generation, attempt + 1);
    return;
  }
  // Marked before the reload starts, so this generation cannot force a second one.
  fired_[slot] = generation;
  d_.lifecycle.reload_chart_data(slot, true, true, SYMBOL_CHANGE_RELOAD_REASON);
}

void PanelState::reset_workspace_reload_tracking() {
  generation_.clear();
  fired_.clear();
  // With the pairs gone, the call that takes only a slot does nothing until a new pair is
  // remembered.
  d_.lifecycle.clear_symbol_change_pairs();
}

// ---- sync tools and trade panel

bool PanelState::load_sync_tools_enabled(int slot) {
  using namespace panel_state_cpp;
  std::optional<std::string> stored;
  stored = d_.store.get_state(sync_tools_key(slot));
  return sync_tools_flag_from_text(stored);
}

void PanelState::on_sync_tools_toggled(int slot, bool enabled) {
  using namespace panel_state_cpp;
  (void)d_.store.set_state(sync_tools_key(slot), enabled ? "1" : "0");
  // The flag is stored before the panel is looked up, so the choice is kept even for a slot that
  // has no panel.
  ChartPanel* panel = panel_at(slot);
  if (!panel) return;
  const std::string symbol = to_upper(trim(panel->symbol().toStdString()));
  if (symbol.empty()) return;
  // Slots count from 0 and stored charts from 1, so slot 0 is written as chart 1.
  d_.store.upsert_chart(Json(slot + 1), symbol, panel->timeframe().toStdString(), enabled);
  if (enabled) {
    (void)d_.drawings.load_owned_drawings(slot, symbol);
  } else {
    // With sync off, the view is set back to the slot's own drawings, filtered for the active
    // account. An empty payload is swapped for the empty drawings JSON first, so the view is
    // handed a state in that case too.
    std::string own = d_.drawings.load_owned_drawings(slot, symbol);
    if (own.empty()) own = EMPTY_DRAWINGS_JSON;
    const std::string shown = d_.drawings.filter_runtime_drawings_payload_for_active_account(own);
    if (charting::NativeChartView* view = panel->view()) {
      view->drawing_editor().set_drawings_state(QString::fromStdString(shown), true);
    }
  }
  (void)d_.drawings.broadcast_synced_drawings(symbol);
}

Json PanelState::load_trade_ui_state(int chart_id) {
  std::optional<std::string> stored;
  stored = d_.store.get_state(trade_ui_key(chart_id));
  return trade_ui_state_from_text(stored);
}

void PanelState::on_trade_ui_changed(int chart_id, const Json& state) {
  if (!state.is_object()) return;
  const Json normal = normalize_trade_ui_state(state);
  (void)d_.store.set_state(trade_ui_key(chart_id), dump_spaced(normal));
}

void PanelState::connect_panel(ChartPanel& panel, int slot) {
  // A panel without a chart id uses its slot plus one, so slot 2 loads and saves its state as
  // chart 3.
  const int chart_id = panel.chart_id() > 0 ? panel.chart_id() : slot + 1;
  panel.set_trade_ui_state(load_trade_ui_state(chart_id), false);
  // Slot and chart id are captured by value: the handlers keep the numbers the panel had when it
  // was connected.
  guarded_connect(&panel, &ChartPanel::sync_tools_toggled, &context_, "PanelState._on_sync_tools_toggled",
                  [this, slot](bool enabled) { on_sync_tools_toggled(slot, enabled); });
  guarded_connect(&panel, &ChartPanel::trade_ui_changed, &context_, "PanelState._on_trade_ui_changed",
                  [this, chart_id](const Json& state) { on_trade_ui_changed(chart_id, state); });
}

}  // namespace vantrel
