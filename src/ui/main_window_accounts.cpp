// The window's side of the accounts features: the records they are built on.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"
#include "ui/accounts/darid_izor/dependencies.h"
#include "ui/accounts/darid_izor/positions.h"
#include "ui/accounts/darid_izor/trade_lines.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/main_window.h"
#include "ui/main_window_drawings_glue.h"
#include "ui/main_window_menus.h"
#include "ui/main_window_money_management.h"
#include "ui/main_window_positions.h"
#include "ui/main_window_trade_execution.h"
#include "ui/main_window_trade_sources.h"
#include "ui/positions/positions_monitor.h"

namespace vantrel {

DaridIzorPollerDependencies darid_izor_poller_dependencies(MainWindow& window) {
  MainWindow* w = &window;
  return DaridIzorPollerDependencies{
      .store = window.store(),
      .clock = window.clock(),
      .scheduler = window.scheduler(),
      .cadence = window.polling_cadence(),
      .panels = window.chart_panels(),
      .guarded = [w](const std::string& name,
                     const std::function<void()>& step) { return w->_safe_call(name, step); },
      .track_worker =
          [w](QThread* thread, std::function<void()> request_stop, const std::string& slot) {
            w->track_background_thread(thread, std::move(request_stop), slot);
          },
      .trade_accounts = [w]() -> MainWindowTradeAccounts& { return w->trade_accounts(); },
      .darid_izor_context = [w] { return w->darid_izor_context_if_built(); },
      .trade_lines = [w]() -> MainWindowLocalMetaTradeLines& { return w->local_meta_trade_lines(); },
      .positions = [w]() -> MainWindowLocalMetaPositions& { return w->local_meta_positions(); },
      .money_management = [w]() -> MainWindowMoneyManagement& { return w->money_management(); },
      .journal = [w]() -> JournalFeature& { return w->journal(); },
      .trade_history = [w]() -> TradeHistoryFeature& { return w->trade_history_feature(); },
      .trade_history_dock = [w]() -> const TradeHistoryDock* { return w->trade_history_if_built(); },
      .trade_rays = [w]() -> TradeRays& { return w->trade_rays(); },
      .quote_lines = [w]() -> MainWindowQuoteLines& { return w->quote_lines(); },
      .drawings_glue = [w]() -> MainWindowDrawingsGlue& { return w->drawings_glue(); },
      .single_symbol_combo = [w]() -> const BetterComboBox* { return w->menus().single_symbol_combo(); },
      .primary_chart_symbol = [w] { return window_primary_chart_symbol(*w); },
      .monitor = [w] { return installed_positions_monitor(*w); },
  };
}

// ---- the Darid-Izor trade lines

std::unique_ptr<MainWindowLocalMetaTradeLines> make_local_meta_trade_lines(MainWindow& window) {
  MainWindow* w = &window;
  LocalMetaTradeLinesServices s;
  s.clock = &window.clock();
  s.scheduler = window.scheduler();
  s.trade_rays = [w] { return w->drawings_glue().trade_rays(); };
  s.panels = [w] { return w->chart_panels(); };
  s.monitor_account_key = [w] {
    const Result<std::string> key = w->trade_sources().trade_monitor_account_key();
    return key.ok ? key.data : std::string();
  };
  s.money_management_settings = [w] { return w->money_management()._money_management_state_payload(); };
  s.symbol_trade_math = [w](const std::string& symbol) {
    return w->money_management()._mm_symbol_metadata_trade_math(symbol);
  };
  s.chart_ids_for_position = [w](long long ticket, const std::string& key, const std::string& symbol,
                                 const Json& row) {
    return w->local_meta_positions()._local_meta_chart_ids_for_position(ticket, key, symbol, row);
  };
  s.symbol_aliases = [w](const std::string& symbol, const std::string& key) {
    PositionsMonitor* monitor = installed_positions_monitor(*w);
    return monitor ? monitor->_local_meta_symbol_aliases_for_account(symbol, key)
                   : std::vector<std::string>{symbol};
  };
  s.modify = [w](long long ticket, const std::string& symbol, std::optional<double> sl,
                 std::optional<double> tp, std::function<void(bool, const std::string&)> done) {
    const auto answered = [done](bool ok) { done(ok, ok ? std::string() : std::string("modify failed")); };
    if (!modify_position_via_trade_family(
            *w, MainWindowTradeExecution::ModifyRequest::of(ticket, symbol, sl, tp, false), answered))
      done(false, "no position modify");
  };
  s.apply_local_position_level_hint = [w](long long ticket, std::optional<double> sl,
                                          std::optional<double> tp) {
    if (PositionsMonitor* monitor = installed_positions_monitor(*w))
      monitor->_apply_local_position_level_hint(ticket, sl, tp);
  };
  s.guarded = [w](const std::string& name, const std::function<void()>& step) {
    return w->_safe_call(name, step);
  };
  s.chart_routing_stamp = [w] { return w->local_meta_positions().chart_routing_stamp(); };
  return std::make_unique<MainWindowLocalMetaTradeLines>(std::move(s));
}

}  // namespace vantrel
