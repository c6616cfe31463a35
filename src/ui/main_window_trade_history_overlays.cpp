/*
 * Draws the closed trades of the history table on the charts while the "show on chart" switch is
 * on. install() hooks into both ends: a wrapper around the window's trade sources answers the
 * overlay calls, and a hook on the history dock reports the switch. Both lead to one refresh,
 * which turns the table's rows into overlay records and gives every chart view those of its own
 * symbol. The switch state lives in enabled_, and a refresh while it is off clears the charts
 * instead.
 */
#include "ui/main_window_trade_history_overlays.h"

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
#include "ui/forwarding_trade_sources.h"
#include "ui/history/trade_history_feature.h"
#include "ui/main_window.h"
#include "ui/main_window_theme.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/main_window_trade_history.h"
#include "ui/main_window_trade_history_window.h"
#include "ui/main_window_trade_sources.h"
#include "ui/trade_tables/trade_history_overlay_records.h"

namespace vantrel {
namespace main_window_trade_history_overlays_cpp {

template <class F>
bool overlay_step(const char* name, F&& step) {
  // Callers discard the returned bool and set their fallback value before the step, so they carry
  // on with that value when the step does not complete.
  return capture(std::string("MainWindow.") + name, std::forward<F>(step));
}

// The overlay calls are answered here; every other call goes to the
// sources the overlays were installed over.
class HistoryOverlaySources final : public ForwardingTradeSources {
 public:
  // Keeps a plain reference, so the overlays object must outlive any use of these sources.
  HistoryOverlaySources(std::shared_ptr<ShellTradeSources> inner, MainWindowTradeHistoryOverlays& overlays)
      : ForwardingTradeSources(std::move(inner)), overlays_(overlays) {}
  bool trade_history_show_on_chart_enabled() const override { return overlays_.enabled(); }
  void refresh_trade_history_chart_overlays(MainWindow&) override {
    overlays_._refresh_trade_history_chart_overlays();
  }

 private:
  MainWindowTradeHistoryOverlays& overlays_;
};

}  // namespace main_window_trade_history_overlays_cpp
namespace mwtho = main_window_trade_history_overlays_cpp;

MainWindowTradeHistoryOverlays::MainWindowTradeHistoryOverlays(MainWindow& window,
                                                               MainWindowTradeHistory& history)
    : window_(window), history_(history) {}

MainWindowTradeHistoryOverlays::~MainWindowTradeHistoryOverlays() = default;

void MainWindowTradeHistoryOverlays::install() {
  // The current sources are taken before they are replaced, so the wrapper can forward to them.
  // Each further install() would add another layer.
  std::shared_ptr<ShellTradeSources> inner = window_.trade_sources_shared();
  window_.set_trade_sources(std::make_shared<mwtho::HistoryOverlaySources>(std::move(inner), *this));
  // The hooks are copied, changed in one place and set back, which keeps the dock's other hooks as
  // they were.
  MainWindowTradeHistory::Hooks hooks = history_.hooks();
  hooks.show_on_chart_toggled = [this](bool shown) { _on_trade_history_show_on_chart_toggled(shown); };
  history_.set_hooks(std::move(hooks));
}

// Tries the context of the monitored account first, then the general one, and gives 0 when neither
// has an offset.
long long MainWindowTradeHistoryOverlays::broker_offset_seconds() const {
  long long offset = 0;
  // Without a readable context the trade keeps the clocks its row names.
  (void)mwtho::overlay_step("_current_broker_time_context", [&] {
    const Result<std::string> key = window_.trade_sources().trade_monitor_account_key();
    const std::string account_key = key.ok ? trim(key.data) : std::string();
    const MainWindowTradeAccounts::Sources& sources = window_.trade_accounts().sources;
    Json context = Json::object();
    if (!account_key.empty() && sources.broker_time_context_for)
      context = sources.broker_time_context_for(account_key);
    // Reached with an empty context too, when there is no account key or no per-account source, so
    // the general source covers those cases as well.
    if (!broker_time_context_has_offset(context) && sources.broker_time_context)
      context = sources.broker_time_context();
    if (broker_time_context_has_offset(context))
      offset = to_int_or(json_member(context, "broker_utc_offset_sec"), 0);
  });
  return offset;
}

void MainWindowTradeHistoryOverlays::_refresh_trade_history_chart_overlays() {
  const std::vector<ChartPanel*>& panels = window_.chart_panels();
  if (panels.empty()) return;
  if (!enabled_) {
    _clear_trade_history_chart_overlays();
    return;
  }
  MainWindowTradeHistoryWindow* redraw = history_.redraw();
  // While the user is working a chart the overlays are left as they are and the work is put off to
  // a scheduled table redraw.
  if (redraw && redraw->_trade_history_chart_interaction_active()) {
    // The window redraw ends with this refresh again.
    redraw->_schedule_trade_history_window_refresh();
    return;
  }
  TradeHistoryOverlayContext context;
  context.selected_trade_id = history_.selected_trade_id();
  // At least one candle, even when the dock gives 0 or a negative count.
  context.rr_candles = std::max(1, history_.rr_candles());
  context.light = window_.theme_family().mode() == "light";
  context.broker_offset_sec = broker_offset_seconds();
  // Each row's record once, with its display symbol.
  std::vector<std::pair<std::string, Json>> records;
  // Rows are converted before the panel loop, so 200 rows on 3 charts cost 200 conversions and not
  // 600.
  for (const Json& row : window_.trade_history_feature().rows()) {
    if (!row.is_object()) continue;
    // Declared outside the step, so a row that yields no record leaves it empty and is skipped
    // without stopping the rest.
    std::optional<Json> record;
    (void)mwtho::overlay_step("_trade_history_overlay_item_for_row",
                              [&] { record = trade_history_overlay_item_for_row(row, context); });
    // The order in which the two arguments are evaluated does not matter: std::move only casts,
    // and the record is moved from once the symbol has been copied out.
    if (record) records.emplace_back(json_member(*record, "symbol").get<std::string>(), std::move(*record));
  }
  // Counts only refreshes that reach the drawing stage, not those that cleared the charts or were
  // put off.
  ++refreshes_;
  for (ChartPanel* panel : panels) {
    charting::NativeChartView* view = panel ? panel->view() : nullptr;
    if (!view) continue;
    (void)mwtho::overlay_step("set_history_trade_overlays", [&] {
      const std::string symbol = trade_history_display_symbol(Json(panel->symbol().toStdString()));
      Json list = Json::array();
      // A panel without a symbol gets an empty list; without this test it would match records
      // whose symbol is empty as well.
      if (!symbol.empty())
        for (const auto& [record_symbol, record] : records)
          if (record_symbol == symbol) list.push_back(record);
      view->set_history_trade_overlays(list);
    });
  }
}

void MainWindowTradeHistoryOverlays::_clear_trade_history_chart_overlays() {
  for (ChartPanel* panel : window_.chart_panels()) {
    charting::NativeChartView* view = panel ? panel->view() : nullptr;
    if (view)
      (void)mwtho::overlay_step("clear_history_trade_overlays",
                                [&] { view->clear_history_trade_overlays(); });
  }
}

void MainWindowTradeHistoryOverlays::_on_trade_history_show_on_chart_toggled(bool checked) {
  // Set before anything else, because the refresh at the end reads it and would clear the charts
  // on the old value.
  enabled_ = checked;
  if (QCheckBox* check = history_.show_on_chart_check(); check && check->isChecked() != checked) {
    // Blocks the box's toggled signal, which could otherwise lead back into this handler when the
    // change did not start at the box.
    const QSignalBlocker quiet(check);
    check->setChecked(checked);
  }
  if (!checked) {
    // A table redraw that was due is dropped with it.
    if (MainWindowTradeHistoryWindow* redraw = history_.redraw()) redraw->cancel_pending_refresh();
    _clear_trade_history_chart_overlays();
    return;
  }
  _refresh_trade_history_chart_overlays();
}

}  // namespace vantrel
