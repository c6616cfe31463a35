// Drag-to-modify: a dragged stop loss or take profit checked against the
// price (a first level above the price takes the role that belongs there; a
// level the market would trigger at once is refused and the lines go back),
// queued under a token and sent 260 ms after the last drag with the default
// take profit where a stop goes alone, and held on the chart while queued,
// in flight and 5 s after the account took it. A failure puts the previous
// levels back and ignores the chart's echo of them for 800 ms.
#include <QPointer>

#include <algorithm>

#include "application/drawings/payloads.h"
#include "application/trading_runtime/live_trade_lists.h"
#include "application/trading_runtime/market_open.h"
#include "application/trading_runtime/trade_command_rules.h"
#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "core/result.h"
#include "core/scheduler.h"
#include "core/value_rules.h"
#include "local_meta/pollers.h"
#include "trading/money/volume_sizing.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/money_management/money_management.h"
#include "ui/money_management/money_management_reads.h"
#include "ui/trade_rays/trade_rays.h"

namespace vantrel {

namespace trade_rays_drag_cpp {

std::string drag_text(const Json& record, const char* key) {
  return trim(to_text(record_field(record, key)));
}

std::optional<double> positive(const Json& record, const char* key) {
  const std::optional<double> value = to_finite(record_field(record, key));
  return value && *value > 0.0 ? value : std::nullopt;
}

Json level_value(std::optional<double> level) {
  return level ? Json(*level) : Json();
}

TradeRays::Levels normalized(const TradeRays::Levels& levels) {
  return {trade_rays::normalize_level(level_value(levels.sl)),
          trade_rays::normalize_level(level_value(levels.tp))};
}

bool same_levels(const TradeRays::Levels& a, const TradeRays::Levels& b) {
  return !trade_rays::levels_changed(a.sl, b.sl) && !trade_rays::levels_changed(a.tp, b.tp);
}

// Queued always; in flight and held until the record's hold ends.
bool holds_chart(const TradeRays::DragState& state, qint64 now) {
  return state.dirty || state.hold_until_ms > now;
}

std::string buy_or_sell(const std::string& text) {
  const std::string side = to_lower(trim(text));
  return side == "buy" || side == "sell" ? side : std::string();
}

}  // namespace trade_rays_drag_cpp

namespace trdrag = trade_rays_drag_cpp;

Scheduler& TradeRays::_scheduler() const {
  return deps_.scheduler ? *deps_.scheduler : qt_scheduler();
}

// ---- the drag check

void TradeRays::_check_position_drag(const DragCheck& check) {
  const DraggedPosition& at = check.position;
  const Json row = _position_snapshot_for_modify(at.ticket, at.symbol, at.account_key);
  const Json info = {{"symbol", at.symbol}, {"account_key", at.account_key}};
  const ModifyPrices prices = _position_side_and_price_for_modify(at.chart_id, at.uid, info, row);
  trade_rays::DraggedLevels drag;
  drag.side = prices.side;
  drag.entry = check.entry_line ? check.entry_line : prices.open_price;
  drag.point = prices.point;
  // A role the chart did not report keeps its level: a drag never removes one.
  drag.desired = {check.sl.present ? check.sl.level : check.previous.sl,
                  check.tp.present ? check.tp.level : check.previous.tp};
  drag.previous = check.previous;
  drag.sl_changed = check.sl_changed;
  drag.tp_changed = check.tp_changed;
  drag.current_price = prices.current_price;
  const Levels canonical = trade_rays::canonicalize_trade_levels_for_side(drag);
  if (trade_rays::levels_would_trigger_immediately(prices.side, prices.current_price, canonical, prices.point,
                                                   check.sl_changed, check.tp_changed)) {
    refresh_position_lines(at.ticket, at.account_key, record_field(row, "sl"), record_field(row, "tp"), 0);
    emit status_wanted("Ignored immediate-trigger trade level for ticket=" + std::to_string(at.ticket) + ".",
                       REFUSED_LEVEL_STATUS_MS);
    return;
  }
  _queue_position_modify_from_drag(at, trdrag::normalized(canonical), trdrag::normalized(check.previous));
}

// ---- the queue and its flush

void TradeRays::_queue_position_modify_from_drag(const DraggedPosition& position, const Levels& desired,
                                                 const Levels& previous) {
  const std::string uid = trim(position.uid);
  const std::string symbol = to_upper(trim(position.symbol));
  const int chart_id = position.chart_id;
  if (chart_id <= 0 || uid.empty() || symbol.empty()) return;
  std::string account = trim(position.account_key);
  if (account.empty()) account = _get_active_account_key().value_or("");
  const long long token = ++position_drag_seq_;
  const ChartUid key{chart_id, uid};
  DragState& state = position_drag_state_[key];
  state.ticket = position.ticket;
  state.symbol = symbol;
  state.account_key = account;
  state.desired = trdrag::normalized(desired);
  state.previous = trdrag::normalized(previous);
  state.dirty = true;
  state.inflight = false;
  state.token = token;
  state.hold_until_ms = deps_.clock.wall_ms() + DRAG_QUEUED_HOLD_MS;
  last_prices_[key] = state.desired;
  // It waits while the drag holds the chart, so the line stays where the user left it.
  schedule_chart_flush(chart_id, account, 0);
  _scheduler().single_shot(DRAG_MODIFY_DELAY_MS, this, [this, chart_id, uid, token] {
    (void)capture("TradeRays._flush_position_modify_from_drag",
                  [&] { _flush_position_modify_from_drag(chart_id, uid, token); });
  });
}

void TradeRays::_flush_position_modify_from_drag(int chart_id, const std::string& uid, long long token) {
  const ChartUid key{chart_id, uid};
  DragState* state = position_drag_state_.find(key);
  // A later drag owns the record and has its own timer.
  if (!state || state->token != token || !state->dirty) return;
  if (state->ticket <= 0 || state->symbol.empty()) return;
  const std::string account =
      !state->account_key.empty() ? state->account_key : _get_active_account_key().value_or("");
  Levels send = trdrag::normalized(state->desired);
  bool added_level = false;
  const Json row = _position_snapshot_for_modify(state->ticket, state->symbol, account);
  const Json* meta = meta_.find(key);
  Json info = {{"symbol", state->symbol}, {"account_key", account}};
  if (meta) info["side"] = trdrag::drag_text(*meta, "side");
  const ModifyPrices prices = _position_side_and_price_for_modify(chart_id, uid, info, row);
  const std::optional<double> entry = prices.open_price ? prices.open_price
                                      : meta            ? trdrag::positive(*meta, "entry")
                                                        : std::nullopt;
  if (send.sl && !send.tp && entry) {
    const MoneyManagement* mm = features_.money_management;
    const Json settings = mm ? mm->_money_management_state_payload() : Json::object();
    if (truthy(record_field(settings, "default_tp_enabled"))) {
      // Measured from the stop the account keeps: the dragged one rounded to the symbol's digits.
      const double stop =
          prices.digits ? _round_price_for_digits(*send.sl, *prices.digits).value_or(*send.sl) : *send.sl;
      const std::optional<double> tp =
          _risk_trade_default_tp_price(*entry, stop, prices.side, prices.digits, prices.point, settings);
      if (tp && *tp > 0.0) {
        send.tp = tp;
        state->desired.tp = tp;
        last_prices_[key].tp = tp;
        added_level = true;
      }
    }
  }
  state->dirty = false;
  state->inflight = true;
  state->hold_until_ms = deps_.clock.wall_ms() + DRAG_INFLIGHT_HOLD_MS;
  DragState sent = *state;
  sent.desired = send;
  sent.account_key = account;
  // The hold keeps this chart's pushes back; the take profit the modify adds
  // shows at once beside the dragged stop.
  if (added_level) _push_positions_now(chart_id, account);
  const QPointer<TradeRays> self(this);
  // The answer may come at once or much later; the token decides whether it still counts.
  std::function<void(bool)> done = [self, chart_id, uid, token, sent](bool ok) {
    if (!self) return;
    (void)capture("TradeRays._flush_position_modify_from_drag.done",
                  [&] { self->_finish_position_modify_from_drag(chart_id, uid, token, sent, ok); });
  };
  if (PositionLevelModify* actions = features_.position_actions)
    actions->modify_position_levels(sent.ticket, sent.symbol, send.sl, send.tp, std::move(done));
  else
    deps_.sources->modify_position(sent.ticket, sent.symbol, send.sl, send.tp, std::move(done));
}

void TradeRays::_finish_position_modify_from_drag(int chart_id, const std::string& uid, long long token,
                                                  const DragState& sent, bool ok) {
  const ChartUid key{chart_id, uid};
  DragState* state = position_drag_state_.find(key);
  if (state && state->token != token) return;  // a newer drag sends its own levels
  const qint64 now = deps_.clock.wall_ms();
  const std::string& account = sent.account_key;
  if (!ok) {
    const Levels previous = state ? state->previous : sent.previous;
    position_drag_state_.erase(key);
    pending_ignore_until_ms_[key] = now + DRAG_FAILURE_IGNORE_MS;
    last_prices_[key] = previous;
    schedule_chart_flush(chart_id, account, 0);
    return;
  }
  DragState held = state ? *state : sent;
  held.dirty = false;
  held.inflight = false;
  held.hold_until_ms = now + DRAG_SUCCESS_HOLD_MS;
  // A level the modify added beside the dragged one (its default take profit) stays.
  const Levels adopted = held.desired;
  held.desired = sent.desired;
  if (!held.desired.sl) held.desired.sl = adopted.sl;
  if (!held.desired.tp) held.desired.tp = adopted.tp;
  // A position whose lines went meanwhile has nothing left to hold.
  if (state || meta_.find(key)) {
    position_drag_state_[key] = held;
    last_prices_[key] = held.desired;
    // A level the modify added on its own way goes out now as well.
    if ((!sent.desired.sl && held.desired.sl) || (!sent.desired.tp && held.desired.tp))
      _push_positions_now(chart_id, account);
  }
  if (is_local_meta_context(Json(account), Json(), Json())) {
    refresh_position_lines(sent.ticket, account, trdrag::level_value(sent.desired.sl),
                           trdrag::level_value(sent.desired.tp), 0);
  } else {
    schedule_chart_flush(chart_id, account, 0);
  }
  emit trade_sync_burst_wanted();
}

void TradeRays::_push_positions_now(int chart_id, const std::string& account) {
  ChartPanel* panel = _panel_for(chart_id);
  if (charting::NativeChartView* view = panel ? panel->view() : nullptr)
    _push_positions_payload(chart_id, *view, account);
}

// ---- the hold on live levels

TradeRays::Levels TradeRays::_apply_position_drag_hold(int chart_id, const std::string& uid, Levels live,
                                                       std::optional<qint64> now_ms) {
  live = trdrag::normalized(live);
  const ChartUid key{chart_id, uid};
  const DragState* state = position_drag_state_.find(key);
  if (!state) return live;
  if (trdrag::same_levels(live, state->desired) && !state->dirty && !state->inflight) {
    position_drag_state_.erase(key);  // the account shows what was sent
    return live;
  }
  if (trdrag::holds_chart(*state, now_ms.value_or(deps_.clock.wall_ms()))) return state->desired;
  position_drag_state_.erase(key);
  return live;
}

bool TradeRays::_position_drag_active(int chart_id, const std::string& uid,
                                      std::optional<qint64> now_ms) const {
  const DragState* state = position_drag_state_.find({chart_id, uid});
  return state && trdrag::holds_chart(*state, now_ms.value_or(deps_.clock.wall_ms()));
}

bool TradeRays::position_drag_active_on_chart(int chart_id) const {
  if (chart_id <= 0) return false;
  const qint64 now = deps_.clock.wall_ms();
  for (const auto& [key, state] : position_drag_state_)
    if (key.first == chart_id && trdrag::holds_chart(state, now)) return true;
  return false;
}

// ---- what the modify reads

Json TradeRays::_position_snapshot_for_modify(long long ticket, const std::string& symbol,
                                              const std::string& account_key) const {
  const std::string sym = to_upper(trim(symbol));
  const LiveTradeLists* lists = features_.live_lists;
  if (!lists) return Json::object();
  // The open position as the monitor last listed it, without asking the account.
  const JsonSnapshot rows = lists->positions();
  if (!rows->is_array()) return Json::object();
  // In one pass: the row of the ticket and symbol, else, for an account, the
  // first of the ticket whose symbol, when it has one, is that symbol.
  const Json* loose = nullptr;
  for (const Json& row : *rows) {
    if (open_position_row_matches(row, ticket, sym)) return row;
    if (loose || !row.is_object()) continue;
    const Json& own = row.contains("ticket") ? row["ticket"] : record_field(row, "position");
    if (to_whole_int(own).value_or(0) != ticket) continue;
    const std::string row_symbol = to_upper(trdrag::drag_text(row, "symbol"));
    if (row_symbol.empty() || sym.empty() || row_symbol == sym) loose = &row;
  }
  if (!loose) return Json::object();
  const std::string account =
      !trim(account_key).empty() ? trim(account_key) : _get_active_account_key().value_or("");
  return account.empty() ? Json::object() : *loose;
}

TradeRays::ModifyPrices TradeRays::_position_side_and_price_for_modify(int chart_id, const std::string& uid,
                                                                       const Json& info,
                                                                       const Json& snapshot) {
  ModifyPrices out;
  out.side = trdrag::buy_or_sell(trdrag::drag_text(info, "side"));
  if (out.side.empty()) out.side = trdrag::buy_or_sell(trdrag::drag_text(snapshot, "side"));
  if (out.side.empty()) {
    const Json& type = snapshot.contains("type") ? snapshot["type"] : record_field(snapshot, "position_type");
    if (const std::optional<long long> code = to_whole_int(type); code && (*code == 0 || *code == 1))
      out.side = *code == 0 ? "buy" : "sell";
  }
  out.current_price = trdrag::positive(snapshot, "price_current");
  if (!out.current_price)
    if (const ChartPanel* panel = _panel_for(chart_id); panel && panel->last_price() > 0.0)
      out.current_price = panel->last_price();
  if (const Json* meta = meta_.find({chart_id, uid})) {
    out.point = trdrag::positive(*meta, "point");
    if (const long long digits = to_int(record_field(*meta, "digits")).value_or(0); digits > 0)
      out.digits = static_cast<int>(digits);
  }
  if (!out.point) {
    // Only what is known now: a relay lookup would come too late for this drag.
    const Json symbol_info = _get_symbol_info_cached(trdrag::drag_text(info, "symbol"),
                                                     trdrag::drag_text(info, "account_key"), false);
    out.point = trdrag::positive(symbol_info, "point");
    if (!out.digits)
      if (const long long digits = to_int(record_field(symbol_info, "digits")).value_or(0); digits > 0)
        out.digits = static_cast<int>(digits);
  }
  out.open_price = to_finite(record_field(snapshot, "price_open"));
  return out;
}

}  // namespace vantrel
