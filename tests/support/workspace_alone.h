#pragma once
// The workspace's chart parts built without the window, for a test that
// drives them alone: the real panel jobs, drawings, view states, workspace
// feature, chart data and lifecycle on the test's store and feed, wired to
// each other as the window wires them. What the window's other families
// answer them is answered here as those families answer with nothing
// selected, or as the test sets it.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application/chart_loading/dp_feed_port.h"
#include "core/clock.h"
#include "core/json.h"
#include "core/result.h"
#include "storage/sqlite_store.h"
#include "trading/account_selection.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/common/account_symbol_names.h"
#include "ui/common/active_symbols.h"
#include "ui/common/api_base_source.h"
#include "ui/common/theme_mode.h"
#include "ui/drawings/drawings_glue.h"
#include "ui/replay/replay_feature.h"
#include "ui/workspace/chart_data.h"
#include "ui/workspace/chart_diagnostics.h"
#include "ui/workspace/chart_lifecycle.h"
#include "ui/workspace/chart_panel_ports.h"
#include "ui/workspace/chart_trading_context.h"
#include "ui/workspace/panel_jobs.h"
#include "ui/workspace/trade_history_marks.h"
#include "ui/workspace/view_states.h"
#include "ui/workspace/workspace_dialogs.h"
#include "ui/workspace/workspace_feature.h"

namespace vantrel::test {

// No positions monitor, or one whose account cannot trade.
struct NoMonitoredAccount final : MonitoredTradeAccount {
  Result<std::string> monitor_account_key() override {
    return Failure{"the positions monitor is not available"};
  }
};

// The window's other families as the chart parts read them.
struct WindowAnswersAlone {
  // Accounts that know no Darid-Izor spelling and map no symbol.
  struct SymbolNames final : AccountSymbolNames {
    std::string _local_meta_exact_symbol_for_account(std::string_view, long long) override { return {}; }
    std::string _resolve_system_symbol_for_account(std::string_view, long long) override { return {}; }
  };
  // The status bar's diagnostics, kept here.
  struct Diagnostics final : ChartDiagnostics {
    Json& chart_diag() override { return diag; }
    void set_chart_source_decision(std::optional<ChartSourceDecision> decision) override {
      source = std::move(decision);
    }
    void refresh_chart_diag_labels() override {}
    Json diag = Json::object();
    std::optional<ChartSourceDecision> source;
  };
  struct Theme final : ThemeModeSource {
    const std::string& mode() const override { return value; }
    std::string value = "dark";
  };
  // No settings for a panel to take; the sessions settings as the test sets them.
  struct Settings final : PanelSettings {
    void apply_panel_settings(ChartPanel&) override {}
    const Json& sessions_settings() const override { return sessions; }
    Json sessions = Json::object();
  };
  // A dialog no one answers.
  struct AlertDialogs final : PriceAlertDialogs {
    void open_price_alerts_dialog(const std::string&, std::optional<double>, std::optional<double>, int,
                                  const std::function<void()>&) override {}
    std::optional<Json> edit_price_alert(const Json&, std::optional<double>, std::optional<double>) override {
      return std::nullopt;
    }
  };
  // The Trade History dock, not built.
  struct HistoryMarks final : TradeHistoryMarks {
    bool overlays_shown() const override { return false; }
    void refresh_overlays() override {}
  };
  struct Api final : ApiBaseSource {
    std::string api_base_url() const override { return base; }
    std::string base;
  };
  // The symbols the chosen account offers, as the test sets them.
  struct Symbols final : ActiveSymbols {
    std::vector<std::string> active_symbols_for_ui() override { return list; }
    std::vector<std::string> list;
  };
  // The installed session and the Darid-Izor chart feed's context, as the test sets them.
  struct TradingContext final : ChartTradingContext {
    std::string trade_session() const override { return session; }
    bool local_meta_chart_feed_active() const override { return feed_active; }
    std::string session;
    bool feed_active = false;
  };

  NoMonitoredAccount account;
  SymbolNames symbol_names;
  Diagnostics diagnostics;
  Theme theme;
  Settings settings;
  AlertDialogs alert_dialogs;
  HistoryMarks history_marks;
  Api api;
  Symbols symbols;
  TradingContext trading;
};

// The chart parts on one store and feed, built in the window's order: the
// panels and their ports are the test's to add; the lifecycle is built on
// `build_lifecycle`, the coordinator (when there is one) by the test.
class ChartPartsAlone {
  // First: the parts below are built on them.
  CandleStore& store_;
  const Clock& clock_;
  DpChartFeed* feed_;
  ChartContextGate& replay_;

 public:
  ChartPartsAlone(CandleStore& store, const Clock& clock, DpChartFeed* feed, ChartContextGate& replay)
      : store_(store), clock_(clock), feed_(feed), replay_(replay) {
    data = std::make_unique<ChartData>(ChartData::Dependencies{
        .store = store,
        .clock = clock,
        .panels = panels,
        .panel_ports = ports,
        .view_states = view_states,
        .selected_account = selected,
        .feed = feed,
        .proxy_feed = nullptr,
        .jobs = jobs,
        .drawings = drawings,
        .api = answers.api,
    });
    data->set_trading_context(&answers.trading);
  }
  // The lifecycle goes before the panels, as in the window.
  ~ChartPartsAlone() {
    lifecycle.reset();
    clear_panels();
  }

  ChartLifecycle& build_lifecycle() {
    lifecycle = std::make_unique<ChartLifecycle>(ChartLifecycle::Dependencies{
        .store = store_,
        .clock = clock_,
        .data = *data,
        .feed = feed_,
        .proxy_feed = nullptr,
        .panels = panels,
        .panel_ports = ports,
        .jobs = jobs,
        .replay = replay_,
        .view_states = view_states,
        .drawings = drawings,
        .workspace = workspace,
        .selected_account = selected,
        .account_symbols = answers.symbol_names,
        .diagnostics = answers.diagnostics,
        .theme = answers.theme,
        .panel_settings = answers.settings,
        .alert_dialogs = answers.alert_dialogs,
        .history_marks = answers.history_marks,
    });
    data->set_lifecycle(*lifecycle);
    return *lifecycle;
  }

  // A deferred panel in the next slot showing the pair, with its loading port.
  ChartPanel& add_panel(const std::string& symbol, const std::string& timeframe) {
    auto* panel = new ChartPanel({"EURUSD", "GBPUSD", "XAUUSD"}, {}, nullptr, /*defer_view=*/true);
    panel->set_selection(QString::fromStdString(symbol), QString::fromStdString(timeframe));
    panels.push_back(panel);
    ports.push_back(std::make_unique<ChartPanelLoadingPort>(*panel));
    return *panel;
  }
  void clear_panels() {
    for (ChartPanel* panel : panels) delete panel;
    panels.clear();
    ports.clear();
  }

  WindowAnswersAlone answers;
  SelectedTradeAccount selected = parse_selected_trade_account_state(VANTREL_DATA_ONLY_KEY);
  std::vector<ChartPanel*> panels;
  std::vector<std::unique_ptr<ChartPanelLoadingPort>> ports;
  PanelJobs jobs{panels};
  DrawingsGlue drawings{{.store = store_, .panels = panels, .engine_mode = "db", .account = answers.account}};
  ViewStates view_states{{store_, panels, drawings}};
  WorkspaceFeature workspace{{.store = store_}};
  std::unique_ptr<ChartData> data;
  std::unique_ptr<ChartLifecycle> lifecycle;
};

}  // namespace vantrel::test
