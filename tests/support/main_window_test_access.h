#pragma once
// What tests and benchmarks of the main window reach inside it: a further
// workspace panel with its chart body, as a plan activation builds them.
#include <functional>

#include "application/workspace/controller.h"
#include "ui/accounts/darid_izor.h"
#include "ui/accounts/trade_account_selection.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/drawings/drawings_glue.h"
#include "ui/drawings/shadow_drawings.h"
#include "ui/main_window.h"
#include "ui/workspace/workspace_activation.h"

namespace vantrel {

class MainWindowTestAccess {
 public:
  // A window without its server loop, feed or control thread.
  static MainWindow::Options quiet() {
    MainWindow::Options options;
    options.start_collaborators = false;
    return options;
  }
  // Panels attach their chart bodies a turn after activation; this does it now.
  static void attach_bodies(MainWindow& window) {
    for (ChartPanel* panel : window.panels_) panel->ensure_chart_body();
  }
  static ChartPanel* add_panel(MainWindow& window) {
    PanelWorkspaceSpec spec;
    spec.slot = static_cast<int>(window.panels_.size());
    spec.chart_id = spec.slot + 1;
    spec.symbol = "XAUUSD";
    spec.timeframe = "M1";
    ChartPanel* panel = window.workspace_activation().create_panel(spec, {"XAUUSD"});
    window.panels_.push_back(panel);
    attach_bodies(window);
    return panel;
  }
  static std::string full_symbol(const MainWindow& window, const std::string& symbol) {
    return window.chart_data().full_symbol(symbol);
  }
  // The stored plan as the workspace, as the plan combo activates it.
  static void activate_plan(MainWindow& window, qint64 plan_id) { window.workspace_activation().activate_plan(plan_id); }
  // A window whose workspace has no panel slot at all.
  static void clear_panels(MainWindow& window) { window.panels_.clear(); }
  // The Darid-Izor connection state and its recorded error, as the
  // connection lifecycle leaves them.
  static void set_local_meta_state(MainWindow& window, const std::string& state,
                                   const std::string& error = {}) {
    window.darid_izor_->set_connection_state(state);
    const long long id = window.persisted_trade_account_.local_account_id;
    window.darid_izor_->set_status_override(
        id, Json{{"connection_status", state}, {"last_error", error}, {"last_checked_at", 0}});
  }
  static void set_persisted(MainWindow& window, const std::string& key) {
    window.persisted_trade_account_ = parse_selected_trade_account_state(key);
  }
  // The runtime selection, as the accounts family would switch it.
  static void set_selected_trade_account(MainWindow& window, SelectedTradeAccount account) {
    window.selected_trade_account_ = std::move(account);
  }
  // The text of a loading-overlay owner; empty when it is not shown.
  // The window's drawings writer in another engine mode ("db", "shadow",
  // "shadow_read"), before any drawing is written.
  static void use_drawings_engine(MainWindow& window, std::string_view mode) {
    DrawingsGlue& glue = *window.drawings_glue_;
    glue.writer_->drain_and_stop();
    glue.writer_ = std::make_unique<ShadowDrawings>(window.store(), mode, &glue);
  }
  // Remote and broker accounts selectable, as a build without the release
  // switch has them.
  static void open_release_gate(MainWindow& window) { window.trade_accounts().selection_->release_gate_ = {}; }
  // The accounts' own flag of a broker-gateway connect on its worker.
  static void set_gateway_connect_inflight(MainWindow& window, bool inflight) {
    window.trade_accounts().gateway_connect_inflight_ = inflight;
  }
  static std::string app_loading_text(const MainWindow& window, const std::string& owner) {
    for (const auto& [key, text] : window.workspace().loading_owners()) {
      if (key == owner) return text;
    }
    return {};
  }
};

}  // namespace vantrel
