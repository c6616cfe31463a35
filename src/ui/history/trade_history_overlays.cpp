/*
 * Matches closed-trade records to charts by symbol and hands the chart views their lists. The
 * switch handler stores the new state, then either clears the charts or runs the refresh. The
 * refresh converts the rows once and filters the resulting records for the panels. Row conversion
 * and hand-out run in guarded steps, so a failure there leaves the other rows and charts going.
 * During a chart gesture the refresh passes itself on to the window redraw.
 */
#include "ui/history/trade_history_overlays.h"

#include <QCheckBox>
#include <QSignalBlocker>

#include <memory>
#include <string>
#include <utility>

#include "application/trading_runtime/broker_time_context.h"
#include "charting/native/native_chart_view.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/history/trade_history_dock.h"
#include "ui/history/trade_history_feature.h"
#include "ui/history/trade_history_redraw.h"
#include "ui/trade_tables/trade_dock_frame.h"
#include "ui/trade_tables/trade_history_overlay_records.h"

namespace vantrel {
namespace trade_history_overlays_cpp {

template <class F>
bool overlay_step(const char* name, F&& step) {
  return capture(std::string("TradeHistoryOverlays.") + name, std::forward<F>(step));
}

// Copies the pointer list, so a loop over it is not disturbed if the feature's list changes
// meanwhile; the panels themselves are not owned. No list gives an empty one.
std::vector<ChartPanel*> panels_of(const TradeHistoryFeature& feature) {
  const std::vector<ChartPanel*>* panels = feature.dependencies().chart_panels;
  return panels ? *panels : std::vector<ChartPanel*>{};
}

}  // namespace trade_history_overlays_cpp
namespace mwtho = trade_history_overlays_cpp;

TradeHistoryOverlays::TradeHistoryOverlays(TradeHistoryFeature& feature, TradeHistoryDock& history)
    : feature_(feature), history_(history) {}

TradeHistoryOverlays::~TradeHistoryOverlays() = default;

long long TradeHistoryOverlays::broker_offset_seconds() const {
  long long offset = 0;
  // Without a readable context the trade keeps the clocks its row names.
  (void)mwtho::overlay_step("_current_broker_time_context", [&] {
    TradeHistoryReads& reads = feature_.reads();
    const Result<std::string> key = reads.monitor_account_key();
    // A failed key lookup goes on with an empty account key instead of giving up.
    const std::string account_key = key.ok ? trim(key.data) : std::string();
    const Json context = reads.broker_time_context(account_key);
    if (broker_time_context_has_offset(context))
      offset = to_int_or(json_member(context, "broker_utc_offset_sec"), 0);
  });
  return offset;
}

void TradeHistoryOverlays::_refresh_trade_history_chart_overlays() {
  const std::vector<ChartPanel*> panels = mwtho::panels_of(feature_);
  if (panels.empty()) return;
  if (!enabled_) {
    _clear_trade_history_chart_overlays();
    return;
  }
  TradeHistoryRedraw* redraw = history_.redraw();
  // Checked after the enabled state, so switching off clears the charts even in the middle of a
  // drag.
  if (redraw && redraw->_trade_history_chart_interaction_active()) {
    // The window redraw ends with this refresh again.
    redraw->_schedule_trade_history_window_refresh();
    return;
  }
  TradeHistoryOverlayContext context;
  context.selected_trade_id = history_.selected_trade_id();
  // At least one candle, even when the dock gives 0 or less.
  context.rr_candles = std::max(1, history_.rr_candles());
  context.light = feature_.frame() && feature_.frame()->theme_mode() == "light";
  context.broker_offset_sec = broker_offset_seconds();
  // Each row's record once, with its display symbol.
  std::vector<std::pair<std::string, Json>> records;
  for (const Json& row : feature_.rows()) {
    if (!row.is_object()) continue;
    // Stays empty when the step fails or yields no record; such a row is left out.
    std::optional<Json> record;
    (void)mwtho::overlay_step("_trade_history_overlay_item_for_row",
                              [&] { record = trade_history_overlay_item_for_row(row, context); });
    // The symbol becomes a string of its own before the pair takes the record: std::move is only a
    // cast, and the record moves inside emplace_back.
    if (record) records.emplace_back(json_member(*record, "symbol").get<std::string>(), std::move(*record));
  }
  // Counts the passes that get this far; cleared, deferred and panel-less calls do not add to it.
  ++refreshes_;
  for (ChartPanel* panel : panels) {
    charting::NativeChartView* view = panel ? panel->view() : nullptr;
    if (!view) continue;
    (void)mwtho::overlay_step("set_history_trade_overlays", [&] {
      const std::string symbol = trade_history_display_symbol(Json(panel->symbol().toStdString()));
      Json list = Json::array();
      // A chart without a symbol gets an empty list, not the records that lack a symbol too.
      if (!symbol.empty())
        for (const auto& [record_symbol, record] : records)
          if (record_symbol == symbol) list.push_back(record);
      view->trade_overlays().set_history_trade_overlays(list);
    });
  }
}

void TradeHistoryOverlays::_clear_trade_history_chart_overlays() {
  for (ChartPanel* panel : mwtho::panels_of(feature_)) {
    charting::NativeChartView* view = panel ? panel->view() : nullptr;
    if (view)
      (void)mwtho::overlay_step("clear_history_trade_overlays",
                                [&] { view->trade_overlays().clear_history_trade_overlays(); });
  }
}

void TradeHistoryOverlays::_on_trade_history_show_on_chart_toggled(bool checked) {
  // Set first, because the refresh below reads it to choose between drawing and clearing.
  enabled_ = checked;
  if (QCheckBox* check = history_.show_on_chart_check(); check && check->isChecked() != checked) {
    // Keeps setChecked from emitting toggled while the box is brought in line with the state.
    const QSignalBlocker quiet(check);
    check->setChecked(checked);
  }
  if (!checked) {
    // A table redraw that was due is dropped with it.
    if (TradeHistoryRedraw* redraw = history_.redraw()) redraw->cancel_pending_refresh();
    _clear_trade_history_chart_overlays();
    return;
  }
  _refresh_trade_history_chart_overlays();
}

}  // namespace vantrel
