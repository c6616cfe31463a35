// Wiring of the window's look families: display scaling, theme and
// performance tuning, and the registry of the widgets they restyle.
#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>

#include "ui/accounts/symbol_dock.h"
#include "ui/accounts/trade_accounts_dock.h"
#include "ui/common/command_table.h"
#include "ui/common/guarded_connect.h"
#include "ui/common/shell_widgets.h"
#include "ui/history/trade_history_dock.h"
#include "ui/history/trade_history_feature.h"
#include "ui/main_window.h"
#include "ui/main_window_menus.h"
#include "ui/notices/public_messages.h"
#include "ui/positions/positions_monitor.h"
#include "ui/settings/settings_feature.h"
#include "ui/shell/docks.h"
#include "ui/shell/perf.h"
#include "ui/shell/scaling.h"
#include "ui/shell/status.h"
#include "ui/shell/theme.h"
#include "ui/trade_tables/trade_columns.h"
#include "ui/widgets/better_combo_box.h"
#include "ui/widgets/theme_toggle.h"
#include "ui/workspace/workspace_feature.h"

namespace vantrel {

// The governor starts once the first paint and chart loads are under way.
inline constexpr int ADAPTIVE_GOVERNOR_START_DELAY_MS = 1800;

// Builds the look objects in dependency order: the widget registry first, then scaling, which
// takes the registry, then the theme, which takes both. The tuning and the public messages follow.
// `store_`, `background_threads_` and `menus_` must already exist, since the last two are
// dereferenced here. The accessors at the end of the file dereference what is built here, so none
// of them may be called earlier.
void MainWindow::_create_look_families() {
  look_.widgets = std::make_unique<ShellWidgets>();
  look_.scaling = std::make_unique<WindowScaling>(WindowScaling::Dependencies{
      .window = *this, .store = store_, .widgets = *look_.widgets, .panels = panels_});
  look_.theme = std::make_unique<WindowTheme>(WindowTheme::Dependencies{
      .window = *this, .widgets = *look_.widgets, .scaling = *look_.scaling, .panels = panels_});
  // Scaling and theme need each other. The theme gets scaling through its constructor, so scaling
  // can only be given the theme afterwards, and has none until this call.
  look_.scaling->set_theme(*look_.theme);
  look_.perf = std::make_unique<ChartPerfTuning>(
      ChartPerfTuning::Dependencies{.store = store_,
                                    .runtime_profile = options_.runtime_profile,
                                    .panels = panels_,
                                    .governor_parent = *this});
  look_.public_messages = std::make_unique<PublicMessages>(
      PublicMessages::Dependencies{store_, this, *background_threads_, *look_.widgets});
  // The Display Settings command opens a dialog owned by scaling, so a change in that dialog's
  // availability makes the window work out its command states again.
  connect(look_.scaling.get(), &WindowScaling::dialog_availability_changed, this,
          &MainWindow::refresh_command_availability);
  menus_->bind(CommandId::DisplaySettings, this, [this] { look_.scaling->_open_display_settings(); });
}

// Each listener in the order the look restyles: the plan combo after the
// header, the edge tabs, the sidebar rows and the trade tables after the
// dock content; the docks before the panels and the sidebars last.
void MainWindow::_connect_look() {
  // Qt runs the directly connected slots of one signal in the order of their connections, so
  // moving a connect in this function changes the restyle order. The receivers are fetched once as
  // plain pointers, which means that the workspace, docks, sidebars, trade columns, settings and
  // status have to be built before this runs.
  WindowScaling* scaling = look_.scaling.get();
  WorkspaceFeature* plans = workspace_.get();
  connect(scaling, &WindowScaling::header_rescaled, plans,
          &WorkspaceFeature::_ensure_plan_combo_text_capacity);
  connect(scaling, &WindowScaling::header_rescaled, plans,
          &WorkspaceFeature::_enforce_plan_combo_text_alignment);
  // Once more when the corner has taken its new sizes.
  connect(scaling, &WindowScaling::header_rescaled, plans,
          &WorkspaceFeature::_enforce_plan_combo_text_alignment, Qt::QueuedConnection);
  // Styles the tabs for the new scale before the sync on the same signal brings them in line with
  // the docks.
  connect(scaling, &WindowScaling::dock_tabs_rescaled, this, &MainWindow::apply_edge_dock_tabs_theme);
  connect(scaling, &WindowScaling::dock_tabs_rescaled, docks_.get(), &WindowDocks::sync_edge_dock_tabs);
  // Captured by value in the lambdas below, whose context is the window. Qt drops those
  // connections with the window, not with the dock, so the dock must stay in place for as long as
  // these signals can fire.
  SymbolDock* symbols = sidebar_docks_.symbols.get();
  connect(scaling, &WindowScaling::sidebar_rows_rescaled, this,
          [symbols] { symbols->_refresh_symbol_dock_row_styles(); });
  connect(scaling, &WindowScaling::sidebar_rows_rescaled, this,
          [symbols] { symbols->_normalize_symbol_dock_button_widths(); });
  TradeColumns* columns = trade_columns_.get();
  connect(scaling, &WindowScaling::trade_tables_rescaled, columns,
          &TradeColumns::_refresh_live_trades_layout);
  connect(scaling, &WindowScaling::trade_tables_rescaled, columns,
          &TradeColumns::_refresh_pending_orders_layout);
  connect(scaling, &WindowScaling::trade_tables_rescaled, columns,
          &TradeColumns::_refresh_trade_history_layout);
  // May be null. In that case both connections to the monitor, this one for scaling and the one
  // below for the theme, are left out, and a monitor built later is not picked up here.
  PositionsMonitor* positions = positions_monitor();
  if (positions)
    connect(scaling, &WindowScaling::trade_tables_rescaled, positions, &PositionsMonitor::restyle_tables);

  WindowTheme* theme = look_.theme.get();
  if (positions)
    connect(theme, &WindowTheme::docks_restyle_requested, positions, &PositionsMonitor::apply_theme);
  // Covers only a history dock that exists at this moment. The feature is the context, so the
  // connection ends with it.
  if (TradeHistoryDock* history = trade_history_if_built()) {
    connect(theme, &WindowTheme::docks_restyle_requested, trade_history_feature_.get(),
            [history] { history->_apply_trade_history_theme(); });
  }
  connect(theme, &WindowTheme::docks_restyle_requested, this, &MainWindow::apply_edge_dock_tabs_theme);
  connect(theme, &WindowTheme::chart_panel_settings_requested, settings_.get(),
          &SettingsFeature::_apply_chart_panel_settings_to_all);
  connect(theme, &WindowTheme::status_restyle_requested, status_.get(),
          &WindowStatus::refresh_connection_status_indicators);
  AccountsDock* accounts = sidebar_docks_.accounts.get();
  connect(theme, &WindowTheme::sidebars_refresh_requested, this,
          [accounts] { accounts->_refresh_trade_accounts_dock(); });
  // The dock takes its new theme before the next connection rebuilds its content on the same
  // signal.
  connect(theme, &WindowTheme::sidebars_refresh_requested, this, [symbols] { symbols->apply_theme(); });
  connect(theme, &WindowTheme::sidebars_refresh_requested, this,
          [symbols] { symbols->_refresh_symbol_dock(); });
}

// Copies the menu bar's widget pointers into the shared registry, through which the look objects
// reach them. It has to run after the look objects and the menus exist, and before
// `finish_window_look`, which reads `theme_switch` from the registry.
void register_window_shell_widgets(MainWindow& window) {
  MainWindow* self = &window;
  ShellWidgets& w = window.shell_widgets();
  const MainWindowMenus& m = window.menus();
  if (ThemeToggle* toggle = m.theme_switch()) {
    // The theme object is looked up at each toggle instead of being captured, so the handler
    // depends only on the window.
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
  // Without a built status the registry's `status_speed` entry keeps the value it had.
  if (WindowStatus* status = window.status_if_built()) w.status_speed = status->speed();
}

// Brings the finished window to its stored look: the toggle is set to match the mode, the theme is
// applied once, the panels are tuned, and the governor is scheduled.
void finish_window_look(MainWindow& window) {
  MainWindow* w = &window;
  WindowTheme& theme = window.theme_family();
  if (QAbstractButton* toggle = window.shell_widgets().theme_switch) {
    // Were the mode "dark" and the toggle still unchecked, `setChecked(true)` would emit `toggled`
    // and run `_on_theme_toggled` as if the user had clicked. The blocker lasts to the end of this
    // block, and the theme is then applied explicitly below.
    const QSignalBlocker quiet(toggle);  // the stored mode, not a user's toggle
    toggle->setChecked(theme.mode() == "dark");
  }
  theme.apply_theme(theme.mode());
  // Until the workspace glue activates saved layouts, construction stands in
  // for the activation that tunes the panels.
  window.perf_tuning()._apply_perf_tuning_to_all();
  // With the window as context, Qt drops the timer if the window is destroyed during the 1800 ms.
  // The check inside covers a window that still exists but has already shut its threads down,
  // where no governor should start.
  QTimer::singleShot(ADAPTIVE_GOVERNOR_START_DELAY_MS, w, [w] {
    if (!w->background_threads().shut_down()) w->perf_tuning()._start_adaptive_performance_governor();
  });
}

// Like the accessors below, returns a reference to an object the window owns, valid only between
// `_create_look_families` and the destruction of `look_`.
ShellWidgets& MainWindow::shell_widgets() {
  return *look_.widgets;
}
WindowScaling& MainWindow::display_scaling() {
  return *look_.scaling;
}
WindowTheme& MainWindow::theme_family() {
  return *look_.theme;
}
ChartPerfTuning& MainWindow::perf_tuning() {
  return *look_.perf;
}
PublicMessages& MainWindow::public_messages() {
  return *look_.public_messages;
}
}  // namespace vantrel
