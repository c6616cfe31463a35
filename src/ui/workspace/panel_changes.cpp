// A workspace panel's symbol or timeframe change: the replay veto, the
// symbol as the selected account spells it, the stored selection, the
// reload and what depends on the panel's symbol; and the one-time wiring of
// a chart view's signals to the lifecycle's handlers and signals.
#include <QComboBox>
#include <QSignalBlocker>
#include <QVariant>

#include "application/chart_loading/coordinator.h"
#include "charting/native/native_chart_view.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "storage/sqlite_store.h"
#include "trading/account_selection.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/common/account_symbol_names.h"
#include "ui/common/guarded_connect.h"
#include "ui/workspace/chart_data.h"
#include "ui/workspace/chart_lifecycle.h"
#include "ui/workspace/chart_panel_ports.h"
#include "ui/workspace/view_states.h"
#include "ui/workspace/workspace_feature.h"

namespace vantrel {

namespace panel_changes_cpp {

constexpr const char* kViewSignalsWiredProperty = "_main_window_view_signals_wired";
constexpr const char* kForceResetViewProperty = "_force_reset_view_once";

QString q(const std::string& text) {
  return QString::fromStdString(text);
}

std::string s(const QString& text) {
  return text.toStdString();
}

// A store write whose failure ends the handling of a change; it is logged.
bool change_stored(bool ok, const char* what) {
  if (!ok) qWarning("ChartLifecycle: the chart change stops: %s", what);
  return ok;
}

}  // namespace panel_changes_cpp

std::string ChartLifecycle::normalized_change_symbol(const std::string& symbol) const {
  if (c_.data.selected_trade_context_is_local_meta()) {
    std::string exact;
    exact = trim(c_.account_symbols._local_meta_exact_symbol_for_account(
        symbol, c_.selected_account.local_account_id));
    if (!exact.empty()) return exact;
  }
  return to_upper(symbol);
}

bool ChartLifecycle::panel_sync_tools_flag(int slot) const {
  // The stored flag of a slot without a panel comes with the sync-tools family.
  const ChartPanel* panel = panel_at(slot);
  return panel ? panel->sync_tools_enabled() : true;
}

void ChartLifecycle::remember_symbol_change_pair(int slot, const std::string& symbol,
                                                 const std::string& timeframe) {
  symbol_change_pairs_[slot] = {symbol, timeframe};
}

void ChartLifecycle::after_change_refreshes(int slot, const std::string& symbol, bool symbol_dock) {
  if (const ChartPanel* panel = panel_at(slot)) emit chart_flush_requested(panel->chart_id());
  if (slot < static_cast<int>(c_.panel_ports.size())) {
    c_.data.refresh_panel_session_time_context(*c_.panel_ports[static_cast<std::size_t>(slot)]);
  }
  c_.data.refresh_price_alerts_for_symbol(symbol);
  if (symbol_dock) {
    emit symbol_shown(symbol);
  }
}

void ChartLifecycle::on_panel_changed(int slot, const std::string& symbol_in,
                                      const std::string& timeframe_in) {
  using namespace panel_changes_cpp;
  // Other files of a unity batch may bring their own q into view.
  using panel_changes_cpp::q;
  const std::string trimmed_symbol = trim(symbol_in);
  if (trimmed_symbol.empty()) return;
  const std::string symbol = normalized_change_symbol(trimmed_symbol);
  std::string timeframe = to_upper(trim(timeframe_in));
  if (timeframe.empty()) timeframe = "M1";
  std::optional<std::pair<std::string, std::string>> remembered;
  if (const auto it = symbol_change_pairs_.find(slot); it != symbol_change_pairs_.end())
    remembered = it->second;
  ChartPanel* panel = panel_at(slot);

  if (!replay_allows(slot, CONTEXT_CHANGE_REPLAY_QUESTION)) {
    if (remembered && panel) {
      panel->set_selection(q(remembered->first), q(remembered->second));
    }
    return;
  }
  const bool symbol_changed = remembered && to_upper(remembered->first) != to_upper(symbol);
  if (slot == 0) {
    if (QComboBox* combo = c_.workspace.single_symbol_combo()) {
      const QSignalBlocker quiet(combo);
      const int index = combo->findText(q(symbol));
      if (index >= 0) {
        combo->setCurrentIndex(index);
      } else if (combo->isEditable()) {
        combo->setEditText(q(symbol));
      }
    }
  }
  if (!suppress_force_reset_ && panel) panel->setProperty(kForceResetViewProperty, true);

  // The store writes, the reload and the guard end the change when they fail.
  const auto refresh_quotes = [&] { emit visible_symbols_changed(); };
  if (c_.workspace.active_mode() == "single") {
    if (!change_stored(c_.store.set_state("single_symbol", symbol), "single_symbol not stored") ||
        !change_stored(c_.store.set_state("single_tf", timeframe), "single_tf not stored"))
      return;
    c_.store.upsert_chart(Json(1), symbol, timeframe, panel_sync_tools_flag(0));
    load_panel_data(0, "context-change");
    remember_symbol_change_pair(0, symbol, timeframe);
    if (symbol_changed) emit symbol_change_reload_guard_requested(0);
    after_change_refreshes(0, symbol, true);
    refresh_quotes();
    return;
  }
  const std::optional<qint64> plan_id = c_.workspace.active_plan_id();
  if (!plan_id) return;
  const Result<> stored = c_.store.set_plan_chart(*plan_id, slot, symbol, timeframe);
  if (!change_stored(stored.ok, "plan chart not stored")) return;
  load_panel_data(slot, "context-change");
  remember_symbol_change_pair(slot, symbol, timeframe);
  if (symbol_changed) emit symbol_change_reload_guard_requested(slot);
  after_change_refreshes(slot, symbol, false);
  c_.store.upsert_chart(Json(slot + 1), symbol, timeframe, panel_sync_tools_flag(slot));
  if (slot == 0) {
    emit symbol_shown(symbol);
  }
  refresh_quotes();
}

void ChartLifecycle::on_single_symbol_changed() {
  using namespace panel_changes_cpp;
  // Other files of a unity batch may bring their own q into view.
  using panel_changes_cpp::q;
  if (c_.workspace.active_mode() != "single") return;
  ChartPanel* panel = panel_at(0);
  QComboBox* combo = c_.workspace.single_symbol_combo();
  if (!panel || !combo) return;
  const std::string text = trim(s(combo->currentText()));
  if (text.empty()) return;
  const std::string symbol = normalized_change_symbol(text);
  const std::string old_symbol = trim(s(panel->symbol()));
  const std::string old_tf = s(panel->timeframe());
  panel->set_selection(q(symbol), q(old_tf));
  if (!change_stored(c_.store.set_state("single_symbol", symbol), "single_symbol not stored")) return;
  load_panel_data(0, "context-change");
  remember_symbol_change_pair(0, symbol, old_tf);
  emit chart_flush_requested(panel->chart_id());
  if (!old_symbol.empty() && to_upper(old_symbol) != symbol) emit symbol_change_reload_guard_requested(0);
  emit symbol_shown(symbol);
  emit visible_symbols_changed();
}

bool ChartLifecycle::wire_panel_view_signals(ChartPanel* panel, int slot) {
  using namespace panel_changes_cpp;
  using charting::NativeChartBridge;
  using charting::NativeChartView;
  if (!panel || !panel->view() || panel->property(kViewSignalsWiredProperty).toBool()) return false;
  NativeChartView* view = panel->view();
  NativeChartBridge* bridge = view->chart_bridge();
  panel->set_panel_id(slot);
  if (bridge) {
    guarded_connect(bridge, &NativeChartBridge::price_alert_add_requested, panel,
                    "ChartLifecycle._on_price_alert_add_from_chart",
                    [this, slot](const QString& sym, const QString& tf, double price) {
                      on_price_alert_add_from_chart(slot, s(sym), s(tf), price);
                    });
    guarded_connect(
        bridge, &NativeChartBridge::price_alert_update_requested, panel,
        "ChartLifecycle._on_price_alert_update_from_chart",
        [this, slot](qint64 id, double price) { on_price_alert_update_from_chart(slot, id, price); });
    guarded_connect(bridge, &NativeChartBridge::price_alert_delete_requested, panel,
                    "ChartLifecycle._on_price_alert_delete_from_chart",
                    [this, slot](qint64 id) { on_price_alert_delete_from_chart(slot, id); });
    guarded_connect(bridge, &NativeChartBridge::price_alert_edit_requested, panel,
                    "ChartLifecycle._on_price_alert_edit_from_chart",
                    [this, slot](qint64 id) { on_price_alert_edit_from_chart(slot, id); });
    guarded_connect(
        bridge, &NativeChartBridge::history_before_requested, panel, "ChartLifecycle._on_lazy_load_requested",
        [this, slot](const QString& sym, const QString& tf, qint64 before, int count, const QString& req_id) {
          on_lazy_load_requested(slot, s(sym), s(tf), before, count, s(req_id));
        });
    guarded_connect(
        bridge, &NativeChartBridge::crosshair_moved, panel, "ChartLifecycle._on_panel_crosshair",
        [this, slot](const QString& sym, const QString& tf, qint64 time, double price, bool visible) {
          emit panel_crosshair(slot, s(sym), s(tf), time, price, visible);
        });
    guarded_connect(bridge, &NativeChartBridge::replay_event, panel, "ChartLifecycle._on_chart_replay_event",
                    [this, slot](const QString& sym, const QString& tf, const QString& event, qint64 time) {
                      emit replay_event(slot, s(sym), s(tf), s(event), time);
                    });
    guarded_connect(bridge, &NativeChartBridge::drawings_changed, panel, "ChartLifecycle._on_panel_drawings",
                    [this, slot](const QString& sym, const QString& tf, const QString& drawings) {
                      emit drawings_changed(slot, s(sym), s(tf), s(drawings));
                    });
    guarded_connect(bridge, &NativeChartBridge::drawing_move_state_changed, panel,
                    "ChartLifecycle._on_panel_drawing_move_state",
                    [this, slot](const QString& sym, const QString& tf, const QString& shape, bool active) {
                      emit drawing_move_state_changed(slot, s(sym), s(tf), s(shape), active);
                    });
    guarded_connect(bridge, &NativeChartBridge::pending_order_set_requested, panel,
                    "ChartLifecycle._on_pending_order_set_requested",
                    [this, slot](const QString& tag, double price) {
                      emit pending_order_set_requested(slot, s(tag), price);
                    });
  }
  guarded_connect(view->chart_bridge(), &NativeChartBridge::pending_order_cancel_requested, panel,
                  "ChartLifecycle._on_pending_order_cancel_requested",
                  [this, slot](const QString& tag, qint64 ticket, const QString& sym) {
                    emit pending_order_cancel_requested(slot, s(tag), ticket, s(sym));
                  });
  guarded_connect(view->chart_bridge(), &NativeChartBridge::pending_order_line_action_requested, panel,
                  "ChartLifecycle._on_pending_order_line_action",
                  [this, slot](const QString& tag, qint64 ticket, const QString& sym, const QString& action) {
                    emit pending_order_line_action_requested(slot, s(tag), ticket, s(sym), s(action));
                  });
  guarded_connect(view->chart_bridge(), &NativeChartBridge::trade_line_action_requested, panel,
                  "ChartLifecycle._on_trade_line_action",
                  [this, slot](qint64 ticket, const QString& sym, const QString& action) {
                    emit trade_line_action_requested(slot, ticket, s(sym), s(action));
                  });
  guarded_connect(view->chart_bridge(), &NativeChartBridge::trade_positions_changed, panel,
                  "ChartLifecycle._on_panel_trade_positions",
                  [this, slot](const QString& sym, const QString& positions) {
                    emit trade_positions_changed(slot, s(sym), s(positions));
                  });
  if (bridge) {
    guarded_connect(bridge, &NativeChartBridge::magic_trade_requested, panel,
                    "ChartLifecycle._on_magic_trade_requested",
                    [this, slot](double entry, double stop, const QString& type) {
                      emit magic_trade_requested(slot, entry, stop, s(type));
                    });
    guarded_connect(bridge, &NativeChartBridge::parallel_trade_requested, panel,
                    "ChartLifecycle._on_parallel_trade_requested",
                    [this, slot](double stop) { emit parallel_trade_requested(slot, stop); });
    guarded_connect(bridge, &NativeChartBridge::trade_tool_mode_changed, panel,
                    "ChartLifecycle._on_chart_trade_tool_mode_changed",
                    [this, slot](const QString& tool, bool active) {
                      emit trade_tool_mode_changed(slot, s(tool), active);
                    });
    guarded_connect(bridge, &NativeChartBridge::view_state_changed, panel,
                    "ChartLifecycle._on_panel_view_state",
                    [this, slot](const QString& sym, const QString& tf, const QString& state) {
                      c_.view_states.on_panel_view_state(slot, s(sym), s(tf), s(state));
                    });
  }
  panel->setProperty(kViewSignalsWiredProperty, true);
  return true;
}

}  // namespace vantrel
