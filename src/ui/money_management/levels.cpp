// Money management's level automations: the default take
// profit and the trailing stop of a managed position, their modifies sent
// through the position modify it is given, and the lines and trade-sync burst
// that follow a success.
#include <optional>
#include <string>
#include <utility>

#include "application/trading_runtime/local_meta_trade_lines.h"
#include "application/trading_runtime/managed_levels.h"
#include "core/clock.h"
#include "core/value_rules.h"
#include "local_meta/pollers.h"
#include "trading/money/mm_position_state.h"
#include "ui/money_management/money_management.h"

namespace vantrel {

namespace levels_cpp {

std::string mm_levels_uid(const Json& state) {
  return _mm_position_uid(state.value("account_key", Json()), state.value("ticket", Json()));
}

// A missing or unreadable ticket becomes 0, which send_level_modify refuses.
long long mm_levels_ticket(const Json& state) {
  return to_whole_int(state.value("ticket", Json())).value_or(0);
}

std::string mm_levels_account_key(const Json& state) {
  const Json key = state.value("account_key", Json());
  return key.is_null() ? std::string() : trim(to_text(key));
}

}  // namespace levels_cpp

namespace mmlv = levels_cpp;

bool MoneyManagement::_mm_adopt_local_meta_confirmed_default_tp(Json& state, const Json& row) {
  return adopt_local_meta_confirmed_default_tp(state, row);
}

// Updates a position already held and does nothing for an unknown uid, so a pass over a state
// whose position was erased does not put it back.
void MoneyManagement::keep_pass_state(const Json& state) {
  const std::string uid = mmlv::mm_levels_uid(state);
  if (has_position_state(uid)) set_position_state(uid, state);
}

// Sends one modify and leaves the bookkeeping to the reply. Without a modify port or a positive
// ticket it returns silently, and on_success never runs.
void MoneyManagement::send_level_modify(const Json& state, std::optional<double> sl,
                                                  std::optional<double> tp,
                                                  std::function<void(Json& record)> on_success) {
  const long long ticket = mmlv::mm_levels_ticket(state);
  if (!level_modify_ || ticket <= 0) return;
  const std::string uid = mmlv::mm_levels_uid(state);
  const std::string symbol = to_upper(trim(to_text(state.value("symbol", Json()))));
  const auto done = [this, uid, on_success = std::move(on_success)](bool ok) {
    // A failure keeps the flags; the attempt time holds the next try back.
    if (!ok) return;
    // The record is read again on reply, not captured at sending, so fields changed in between
    // survive. If the position is gone by then, position_state gives an empty object: nothing is
    // written back, but the burst is still emitted.
    Json record = position_state(uid);
    if (!record.empty()) {
      on_success(record);
      set_position_state(uid, record);
      _mm_save_persisted_position_state(uid, record);
    }
    emit trade_sync_burst_requested();
  };
  level_modify_->modify_position_levels(ticket, symbol, sl, tp, done);
}

void MoneyManagement::_mm_apply_default_tp_for_state(Json& state, const Json& row) {
  if (!state.is_object()) return;
  std::optional<LocalMetaTakeProfitView> local_meta;
  const std::string account_key = mmlv::mm_levels_account_key(state);
  if (is_local_meta_account_key(Json(account_key))) {
    // Engaged for a local meta account even when no rows are available, so default_tp_step can
    // tell that case from an ordinary account.
    local_meta.emplace();
    const long long ticket = mmlv::mm_levels_ticket(state);
    const DaridIzorTradeRows* rows = d_.local_meta_rows.get();
    const std::string rows_key = rows ? trim(rows->local_meta_pl_account_key()) : "";
    // An empty key on either side counts as a match; only two non-empty keys that
    // local_meta_account_keys_match rejects block the confirmed row.
    const bool same_account =
        account_key.empty() || rows_key.empty() || local_meta_account_keys_match(account_key, rows_key);
    if (ticket > 0 && same_account && rows) local_meta->confirmed_row = rows->local_meta_pl_row(ticket);
    if (rows) local_meta->materialized_tp = rows->materialized_default_tp(account_key, ticket);
  }
  const std::optional<ManagedModify> modify = default_tp_step(state, row, local_meta, d_.clock->wall_ms());
  // Kept before sending, and also when no modify is due: the reply edits the stored record, so
  // whatever the step wrote to state must already be there.
  keep_pass_state(state);
  if (!modify || !modify->tp) return;
  const double tp = *modify->tp;
  send_level_modify(state, modify->sl, modify->tp, [tp](Json& record) { default_tp_sent(record, tp); });
}

void MoneyManagement::_mm_apply_trail_for_state(Json& state, const Json& row) {
  if (!state.is_object()) return;
  const std::optional<TrailModify> modify = trail_step(state, row, d_.clock->wall_ms());
  keep_pass_state(state);
  if (!modify || !modify->levels.sl) return;
  // steps and sl are copied into the callback because modify is gone once this function returns,
  // and the reply may come after that.
  const long long steps = modify->steps;
  const double sl = *modify->levels.sl;
  send_level_modify(state, modify->levels.sl, modify->levels.tp,
                    [steps, sl](Json& record) { trail_sent(record, steps, sl); });
}

}  // namespace vantrel
