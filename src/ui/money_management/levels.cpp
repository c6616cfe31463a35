// Money management's level automations on the window: the default take
// profit and the trailing stop of a managed position, their modifies sent
// through the window's position modify, and the lines and trade-sync burst
// that follow a success.
#include <optional>
#include <string>
#include <utility>

#include "application/trading_runtime/managed_levels.h"
#include "core/clock.h"
#include "core/value_rules.h"
#include "local_meta/pollers.h"
#include "trading/money/mm_position_state.h"
#include "ui/main_window.h"
#include "ui/accounts/darid_izor/trade_lines.h"
#include "ui/money_management/money_management.h"
#include "ui/main_window_positions.h"
#include "ui/main_window_trade_execution.h"

namespace vantrel {

namespace main_window_money_management_levels_cpp {

std::string mm_levels_uid(const Json& state) {
  return _mm_position_uid(state.value("account_key", Json()), state.value("ticket", Json()));
}

long long mm_levels_ticket(const Json& state) {
  return to_whole_int(state.value("ticket", Json())).value_or(0);
}

std::string mm_levels_account_key(const Json& state) {
  const Json key = state.value("account_key", Json());
  return key.is_null() ? std::string() : trim(to_text(key));
}

}  // namespace main_window_money_management_levels_cpp

namespace mmlv = main_window_money_management_levels_cpp;

bool MainWindowMoneyManagement::_mm_adopt_local_meta_confirmed_default_tp(Json& state, const Json& row) {
  return adopt_local_meta_confirmed_default_tp(state, row);
}

void MainWindowMoneyManagement::keep_pass_state(const Json& state) {
  const std::string uid = mmlv::mm_levels_uid(state);
  if (has_position_state(uid)) set_position_state(uid, state);
}

void MainWindowMoneyManagement::send_level_modify(const Json& state, std::optional<double> sl,
                                                  std::optional<double> tp,
                                                  std::function<void(Json& record)> on_success) {
  const long long ticket = mmlv::mm_levels_ticket(state);
  if (!level_hooks.modify || ticket <= 0) return;
  const std::string uid = mmlv::mm_levels_uid(state);
  const std::string symbol = to_upper(trim(to_text(state.value("symbol", Json()))));
  level_hooks.modify(ticket, symbol, sl, tp,
                     [this, uid, on_success = std::move(on_success)](bool ok) {
                       // A failure keeps the flags; the attempt time holds the next try back.
                       if (!ok) return;
                       Json record = position_state(uid);
                       if (!record.empty()) {
                         on_success(record);
                         set_position_state(uid, record);
                         _mm_save_persisted_position_state(uid, record);
                       }
                       if (level_hooks.kick_trade_sync_burst) level_hooks.kick_trade_sync_burst();
                     });
}

void MainWindowMoneyManagement::_mm_apply_default_tp_for_state(Json& state, const Json& row) {
  if (!state.is_object()) return;
  std::optional<LocalMetaTakeProfitView> local_meta;
  const std::string account_key = mmlv::mm_levels_account_key(state);
  if (is_local_meta_account_key(Json(account_key))) {
    local_meta.emplace();
    const long long ticket = mmlv::mm_levels_ticket(state);
    const std::string rows_key =
        level_hooks.local_meta_terminal_account_key ? trim(level_hooks.local_meta_terminal_account_key()) : "";
    const bool same_account = account_key.empty() || rows_key.empty() ||
                              PositionsMonitor::_local_meta_account_keys_match(account_key, rows_key);
    if (ticket > 0 && same_account && level_hooks.local_meta_terminal_row)
      local_meta->confirmed_row = level_hooks.local_meta_terminal_row(ticket);
    if (level_hooks.materialized_default_tp)
      local_meta->materialized_tp = level_hooks.materialized_default_tp(account_key, ticket);
  }
  const std::optional<ManagedModify> modify = default_tp_step(state, row, local_meta, w_.clock().wall_ms());
  keep_pass_state(state);
  if (!modify || !modify->tp) return;
  const double tp = *modify->tp;
  send_level_modify(state, modify->sl, modify->tp, [tp](Json& record) { default_tp_sent(record, tp); });
}

void MainWindowMoneyManagement::_mm_apply_trail_for_state(Json& state, const Json& row) {
  if (!state.is_object()) return;
  const std::optional<TrailModify> modify = trail_step(state, row, w_.clock().wall_ms());
  keep_pass_state(state);
  if (!modify || !modify->levels.sl) return;
  const long long steps = modify->steps;
  const double sl = *modify->levels.sl;
  send_level_modify(state, modify->levels.sl, modify->levels.tp,
                    [steps, sl](Json& record) { trail_sent(record, steps, sl); });
}

void install_money_management_levels(MainWindow& window) {
  MainWindow* w = &window;
  MoneyManagementLevelHooks& hooks = window.money_management().level_hooks;
  // Looked up at each call: the window may install other families.
  hooks.modify = [w](long long ticket, const std::string& symbol, std::optional<double> sl,
                     std::optional<double> tp, std::function<void(bool)> done) {
    if (!modify_position_via_trade_family(
            *w, MainWindowTradeExecution::ModifyRequest::of(ticket, symbol, sl, tp), done) &&
        done)
      done(false);
  };
  hooks.local_meta_terminal_row = [w](long long ticket) { return w->local_meta_trade_lines().local_meta_pl_row(ticket); };
  hooks.local_meta_terminal_account_key = [w] { return w->local_meta_trade_lines().local_meta_pl_account_key(); };
  hooks.materialized_default_tp = [w](const std::string& key, long long ticket) {
    return w->local_meta_trade_lines()._local_meta_materialized_default_tp_for_ticket(key, ticket);
  };
  hooks.kick_trade_sync_burst = [w] {
    if (PositionsMonitor* monitor = installed_positions_monitor(*w)) monitor->_kick_trade_sync_burst();
  };
}

}  // namespace vantrel
