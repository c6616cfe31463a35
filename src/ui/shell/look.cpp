// Wiring of the window's look families: display scaling, theme and
// performance tuning, and the registry of the widgets they restyle.
#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QSignalBlocker>
#include <QTimer>

#include "ui/widgets/better_combo_box.h"
#include "ui/main_window.h"
#include "ui/main_window_menus.h"
#include "ui/shell/status.h"
#include "ui/widgets/theme_toggle.h"
#include "ui/shell/perf.h"
#include "ui/notices/public_messages.h"
#include "ui/shell/scaling.h"
#include "ui/shell/theme.h"
#include "ui/shell/shell_widgets.h"
#include "ui/main_window_commands.h"
#include "ui/common/guarded_connect.h"
#include "ui/accounts/symbol_dock.h"
#include "ui/accounts/trade_accounts_dock.h"
#include "ui/history/trade_history_dock.h"
#include "ui/positions/positions_monitor.h"
#include "ui/settings/settings_feature.h"
#include "ui/shell/docks.h"
#include "ui/trade_tables/trade_columns.h"
#include "ui/workspace/workspace_feature.h"

namespace vantrel {

// The governor starts once the first paint and chart loads are under way.
inline constexpr int ADAPTIVE_GOVERNOR_START_DELAY_MS = 1800;

void MainWindow::_create_look_families() {
  look_.widgets = std::make_unique<ShellWidgets>();
  look_.scaling = std::make_unique<MainWindowScaling>(MainWindowScaling::Dependencies{
      .window = *this,
      .store = store_,
      .widgets = *look_.widgets,
      .panels = panels_,
      .theme_mode = [this] { return look_.theme->mode(); },
      .restyle_dock_tabs =
          [this] {
            apply_edge_dock_tabs_theme();
            docks().sync_edge_dock_tabs();
          },
      .fit_plan_combo =
          [this] {
            WorkspaceFeature* plans = workspace_if_built();
            if (!plans) return;
            plans->_ensure_plan_combo_text_capacity();
            plans->_enforce_plan_combo_text_alignment();
            QTimer::singleShot(0, this, [plans] { plans->_enforce_plan_combo_text_alignment(); });
          },
      .restyle_sidebar_rows =
          [this] {
            if (MainWindowSymbolDock* dock = symbol_dock_if_built()) {
              dock->_refresh_symbol_dock_row_styles();
              dock->_normalize_symbol_dock_button_widths();
            }
          },
      .restyle_trade_tables =
          [this] {
            if (TradeColumns* columns = trade_columns_if_built()) {
              columns->_refresh_live_trades_layout();
              columns->_refresh_pending_orders_layout();
              columns->_refresh_trade_history_layout();
            }
            if (PositionsMonitor* positions = positions_monitor()) positions->restyle_tables();
          },
      .dialog_availability_changed = [this] { refresh_command_availability(); },
      .restart = [this] { settings()._restart_app(); },
  });
  look_.theme = std::make_unique<MainWindowTheme>(MainWindowTheme::Dependencies{
      .window = *this,
      .widgets = *look_.widgets,
      .scaling = *look_.scaling,
      .panels = panels_,
      .restyle_docks =
          [this] {
            if (PositionsMonitor* positions = positions_monitor()) positions->apply_theme();
            if (TradeHistoryDock* history = trade_history_if_built()) history->_apply_trade_history_theme();
            apply_edge_dock_tabs_theme();
          },
      .apply_chart_panel_settings = [this] { settings()._apply_chart_panel_settings_to_all(); },
      .refresh_sidebars =
          [this] {
            if (MainWindowAccountsDock* dock = accounts_dock_if_built()) dock->_refresh_trade_accounts_dock();
            if (MainWindowSymbolDock* dock = symbol_dock_if_built()) {
              dock->apply_theme();
              dock->_refresh_symbol_dock();
            }
          },
      .restyle_status =
          [this] {
            if (MainWindowStatus* status = status_if_built()) status->refresh_connection_status_indicators();
          },
  });
  look_.perf = std::make_unique<MainWindowPerf>(MainWindowPerf::Dependencies{
      .store = store_,
      .runtime_profile = options_.runtime_profile,
      .feed = [this] { return feed(); },
      .panels = panels_,
      .refresh_session_context =
          [this](ChartPanel* panel, const QString& zone) {
            if (const auto& refresh = look_.widgets->refresh_panel_session_time_context) refresh(panel, zone);
          },
      .governor_parent = *this,
  });
  look_.public_messages = std::make_unique<PublicMessages>(PublicMessages::Dependencies{
      store_, this, [this](QThread* thread, const std::string& slot) { background_threads_->track(thread, {}, slot); },
      [this]() -> QWidget* { return look_.widgets->pubmsg_bar.data(); },
      [this]() -> QLabel* { return look_.widgets->pubmsg_label.data(); }});
  menus_->bind(CommandId::DisplaySettings, this, [this] { look_.scaling->_open_display_settings(); });
}

void register_window_shell_widgets(MainWindow& window) {
  MainWindow* self = &window;
  ShellWidgets& w = window.shell_widgets();
  const MainWindowMenus& m = window.menus();
  if (ThemeToggle* toggle = m.theme_switch()) {
    guarded_connect(toggle, &ThemeToggle::toggled, self, "MainWindow._on_theme_toggled",
                    [self](bool checked) { self->theme_family()._on_theme_toggled(checked); });
  }
  w.corner = m.corner();
  w.combo_group = m.combo_group();
  w.trade_shortcuts = m.trade_shortcuts();
  w.reply_plan_label = m.reply_plan_label();
  w.reply_btn = m.reply_btn();
  w.reply_action_btn = m.reply_action_btn();
  w.plan_combo = m.plan_combo();
  w.single_symbol_combo = m.single_symbol_combo();
  w.manage_btn = m.manage_btn();
  w.workspace_layout_reset_btn = m.workspace_layout_reset_btn();
  w.symbol_list_btn = m.symbol_list_btn();
  w.live_trades_btn = m.live_trades_btn();
  w.trade_history_btn = m.trade_history_btn();
  w.mm_setting_btn = m.mm_setting_btn();
  w.theme_switch = m.theme_switch();
  w.bug_report_btn = m.bug_report_button();
  w.pubmsg_bar = m.pubmsg_bar();
  w.pubmsg_label = m.pubmsg_label();
  if (MainWindowStatus* status = window.status_if_built()) w.status_speed = status->speed();
}

void finish_window_look(MainWindow& window) {
  MainWindow* w = &window;
  MainWindowTheme& theme = window.theme_family();
  if (QAbstractButton* toggle = window.shell_widgets().theme_switch) {
    const QSignalBlocker quiet(toggle);  // the stored mode, not a user's toggle
    toggle->setChecked(theme.mode() == "dark");
  }
  theme.apply_theme(theme.mode());
  // Until the workspace glue activates saved layouts, construction stands in
  // for the activation that tunes the panels.
  window.perf_tuning()._apply_perf_tuning_to_all();
  QTimer::singleShot(ADAPTIVE_GOVERNOR_START_DELAY_MS, w, [w] {
    if (!w->background_threads().shut_down()) w->perf_tuning()._start_adaptive_performance_governor();
  });
}

ShellWidgets& MainWindow::shell_widgets() {
  return *look_.widgets;
}
MainWindowScaling& MainWindow::display_scaling() {
  return *look_.scaling;
}
MainWindowTheme& MainWindow::theme_family() {
  return *look_.theme;
}
MainWindowPerf& MainWindow::perf_tuning() {
  return *look_.perf;
}
PublicMessages& MainWindow::public_messages() {
  return *look_.public_messages;
}
}  // namespace vantrel
