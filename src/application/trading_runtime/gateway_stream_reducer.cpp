/*
 * Folds batches of gateway events and a snapshot mirror into one lasting state per account and
 * session, and returns its positions, orders, account and quote with flags for what changed. A
 * call applies the events in their order, then the parts of the mirror that pass the stamp checks,
 * then settles the closing marks, and last patches or builds the result rows. Each slice keeps an
 * update stamp to turn away old input and signatures to tell a visible change from a repeat. A
 * position's row, signature, place in the order and cached quote inputs belong together, so rows
 * are stored and dropped through two helpers.
 */
#include "application/trading_runtime/gateway_stream_reducer.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <utility>

#include "application/trading_runtime/gateway_stream_internal.h"
#include "application/trading_runtime/symbol_mappings.h"
#include "application/trading_runtime/trade_rows.h"
#include "core/attempt.h"
#include "core/json_identical.h"
#include "core/clock.h"
#include "core/json_object_writer.h"
#include "core/value_rules.h"
#include "trading/pending/pending_order_model.h"

namespace vantrel {

namespace gateway_stream_reducer_cpp {

// Absorbs floating-point noise when volumes are compared: a reported 0.30000000000000004 still
// counts as having come down to a held 0.3.
constexpr double STREAM_VOLUME_EPSILON = 0.00000001;

// Selects only which events are traced on arrival; handling in _apply_event does not depend on
// this set.
const std::set<std::string>& stream_position_event_types() {
  static const std::set<std::string> types{"snapshot",        "snapshot.full",           "positions.snapshot",
                                           "position.upsert", "position.partial_closed", "position.closed"};
  return types;
}

// Gives a shared null for a missing key or a record that is no object, so lookups can be chained
// without checks. Otherwise the reference points into the record and lives no longer than it does.
const Json& stream_member(const Json& record, const char* key) {
  static const Json none;
  if (!record.is_object()) return none;
  const auto it = record.find(key);
  return it == record.end() ? none : *it;
}

std::string stream_text(const Json& record, const char* key) {
  return trim(to_text(stream_member(record, key)));
}

// Only a JSON true counts; the number 1 and the text "true" do not.
bool stream_flag(const Json& record, const char* key) { return stream_member(record, key) == Json(true); }

// A positive whole number, else 0.
qint64 stream_time(const Json& value) {
  const std::optional<double> n = value.is_boolean() ? std::nullopt : to_finite(value);
  // The upper bound keeps the cast within 64 bits, whose largest value is about 9.22e18. A
  // fraction is cut off, so 0.5 becomes 0, which callers take as no stamp.
  return n && *n > 0 && *n < 9e18 ? static_cast<qint64>(*n) : 0;
}

// A value an upsert carries over the stored one.
bool stream_value_given(const Json& value) {
  // A zero and a false are given values and overwrite the stored ones, while null, an empty text
  // and an empty list or object do not. An upsert therefore cannot clear a member by sending it
  // empty.
  if (value.is_null()) return false;
  if (value.is_string()) return !value.get_ref<const std::string&>().empty();
  if (value.is_array() || value.is_object()) return !value.empty();
  return true;
}

// Stored {volume 1.0, sl 1.1} with incoming {volume 0.5, sl null} gives {volume 0.5, sl 1.1}: an
// event needs to carry only what changed.
Json stream_overlay(const Json& base, const Json& incoming) {
  Json out = base.is_object() ? base : Json::object();
  JsonObjectWriter members(out);
  for (const auto& [key, value] : incoming.items())
    if (stream_value_given(value)) members[key] = value;
  return out;
}

std::optional<double> stream_row_volume(const Json& row) {
  for (const char* key : {"volume", "qty"}) {
    const Json& value = stream_member(row, key);
    if (value.is_null()) continue;
    // The first member that is not null decides. A volume that is no number gives no result, even
    // if qty holds one.
    return value.is_boolean() ? std::nullopt : to_finite(value);
  }
  return std::nullopt;
}

// Both names are set, so readers that prefer either one see the same volume.
Json stream_with_volume(Json row, double volume) {
  row["volume"] = volume;
  row["qty"] = volume;
  return row;
}

Json stream_sorted_tickets(const std::set<long long>& tickets, std::size_t last = 0) {
  Json out = Json::array();
  std::vector<long long> list(tickets.begin(), tickets.end());
  // The set is ascending, so cutting from the front keeps the highest tickets: {1, 2, 3} with last
  // 2 gives [2, 3]. A last of 0 keeps them all.
  const std::size_t from = last > 0 && list.size() > last ? list.size() - last : 0;
  for (std::size_t i = from; i < list.size(); ++i) out.push_back(list[i]);
  return out;
}

bool stream_quote_has_price(const Json& quote) {
  for (const char* key : {"bid", "Bid", "]", "ask", "Ask", "{", "last", "Last", "}", "price", "Price"}) {
    const Json& value = stream_member(quote, key);
    if (value.is_null() || value.is_boolean()) continue;
    // A blank text is passed over before to_number sees it, so it cannot count as a price.
    if (value.is_string() && trim(value.get_ref<const std::string&>()).empty()) continue;
    if (to_number(value)) return true;
  }
  return false;
}

// The first record among the keys, else null.
Json stream_first_record(const Json& record, std::initializer_list<const char*> keys) {
  for (const char* key : keys)
    if (const Json& value = stream_member(record, key); value.is_object()) return value;
  return Json();
}

// The ticket a removal names: its record's (read by `of_row`), else `ticket`, else `id`.
long long stream_removal_ticket(const Json& event, const char* record_key, long long (*of_row)(const Json&)) {
  for (const char* key : {record_key, "ticket", "id"}) {
    const Json& value = stream_member(event, key);
    // The first key that is not null decides, even when it yields no usable ticket. The record key
    // may hold the row itself or just its ticket number. A result of 0 makes the removal a no-op
    // later.
    if (value.is_null()) continue;
    return value.is_object() ? of_row(value) : _proxy_row_int(value, 0);
  }
  return 0;
}

// Newest `time_update` (else `time`) first; equal keys keep the map order.
// The result rows, built anew, and each ticket's place in them.
void build_result_positions(GatewayStreamState& state) {
  std::vector<std::pair<double, long long>> order;
  order.reserve(state.position_order.size());
  // Walks the tickets in the order they were first stored, which the stable sort then keeps for
  // rows with equal times.
  for (const long long ticket : state.position_order) {
    const auto it = state.positions_by_ticket.find(ticket);
    if (it == state.positions_by_ticket.end()) continue;
    const Json& row = it->second;
    double key = 0.0;
    const Json& update = stream_member(row, "time_update");
    // A time_update that is missing or no number falls back to time; with neither the key is 0,
    // and the row sorts behind all rows with a positive time. Keys 5, 9, 5 come out as the second,
    // first and third row.
    if (const std::optional<double> n = update.is_null() ? std::nullopt : to_finite(update); n) {
      key = *n;
    } else if (const std::optional<double> t = to_finite(stream_member(row, "time")); t) {
      key = *t;
    }
    order.emplace_back(key, ticket);
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  // A new array each time, so a caller that still holds the previous result keeps seeing it
  // unchanged.
  auto out = std::make_shared<Json>(Json::array());
  out->get_ref<Json::array_t&>().reserve(order.size());
  state.result_at.clear();
  for (const auto& [key, ticket] : order) {
    const Json& row = state.positions_by_ticket.find(ticket)->second;
    state.result_at[ticket] = out->size();
    out->push_back(row);
    if (state.quote_close_marks.empty()) continue;
    // The closing field goes only into the copy handed out. The stored row never carries it, so
    // signatures and later merges are not affected by a mark.
    const auto mark = state.quote_close_marks.find(_broker_gateway_row_ticket(row));
    if (mark != state.quote_close_marks.end())
      out->back()[GATEWAY_QUOTE_CLOSING_FIELD] = mark->second.crossing.reason;
  }
  state.result_positions = std::move(out);
}

// The stored rows are these, in this order, equal in type as well as value.
bool stream_same_rows(const GatewayStreamState& state, const std::vector<std::pair<long long, Json>>& next) {
  // Comparing both sizes also rules out an order list and a row map that differ in length.
  if (next.size() != state.position_order.size() || next.size() != state.positions_by_ticket.size())
    return false;
  for (std::size_t i = 0; i < next.size(); ++i) {
    if (next[i].first != state.position_order[i]) return false;
    const auto it = state.positions_by_ticket.find(next[i].first);
    if (it == state.positions_by_ticket.end() || !json_identical_deep(it->second, next[i].second))
      return false;
  }
  return true;
}

// The rows to hand out: those handed out last with the quotes' new values
// when only quotes revalued rows and no one holds them any more, else built anew.
std::shared_ptr<const Json> stream_result_positions(GatewayStreamState& state, bool positions_changed) {
  // The marks shown closing are part of the rows: a pass that changed them changed the positions.
  bool patched = !state.result_stale && !positions_changed && state.result_positions &&
                 state.result_positions.use_count() == 1;
  // Patching writes into the array handed out last. The use count of 1 shows that only the state
  // still holds it; any other holder would see its rows change under it.
  if (patched) {
    Json& rows = *state.result_positions;
    for (const long long ticket : state.quote_revalued) {
      const auto row = state.positions_by_ticket.find(ticket);
      const auto at = state.result_at.find(ticket);
      // A ticket without a row or a place cannot be patched. Rows already patched in this loop do
      // no harm, because the build below replaces the whole array.
      if (row == state.positions_by_ticket.end() || at == state.result_at.end() ||
          at->second >= rows.size()) {
        patched = false;
        break;
      }
      // A member new to a row shown closing would land after the closing
      // field, which a build puts last.
      if (!_copy_quote_written_members(row->second, rows[at->second]) &&
          state.quote_close_marks.count(ticket)) {
        patched = false;
        break;
      }
    }
  }
  if (!patched) build_result_positions(state);
  // Both ways leave the array holding the newest values, so the list and the stale flag can be
  // reset for the next call.
  state.quote_revalued.clear();
  state.result_stale = false;
  return state.result_positions;
}

}  // namespace gateway_stream_reducer_cpp

using namespace gateway_stream_reducer_cpp;

// Hooks may be left empty; each is tested before it is called.
GatewayStreamReducer::GatewayStreamReducer(GatewayStreamHooks hooks) : hooks_(std::move(hooks)) {}

qint64 GatewayStreamReducer::_now() const { return hooks_.clock ? hooks_.clock->wall_ms() : system_clock().wall_ms(); }

// Creates an empty state on first use. Both parts are trimmed, so stray blanks around the same
// account or session do not split its state in two.
GatewayStreamState& GatewayStreamReducer::_broker_gateway_stream_state(const std::string& session,
                                                                       const std::string& account_key) {
  return states_[trim(account_key) + "|" + trim(session)];
}

// A failing trace hook is swallowed, so tracing cannot interrupt a reduction halfway.
void GatewayStreamReducer::_trace(const Pass& pass, std::string_view stage, const Json& fields) {
  if (!pass.tracing || !hooks_.trace) return;
  (void)attempt([&] { hooks_.trace(stage, fields); });
}

void GatewayStreamReducer::_remember_time_context(Pass& pass, const Json& context) {
  if (!context.is_object() || !hooks_.remember_time_context) return;
  (void)attempt([&] { hooks_.remember_time_context(context, pass.account_key); });
  // Forgets the context read earlier in this call, so the next provisional row is rebased with the
  // one just remembered.
  pass.time_context.reset();
}

// Moves the times of a provisional row by the broker's time context and returns other rows
// unchanged. A failed lookup is kept as an empty object, so the hook is asked once per call and
// not once per row.
Json GatewayStreamReducer::_rebased(Pass& pass, const Json& row, qint64 at_ms) {
  if (!hooks_.cached_time_context || !_broker_gateway_position_event_is_provisional(row)) return row;
  if (!pass.time_context) {
    Result<Json> context = attempt([&] { return hooks_.cached_time_context(pass.account_key); });
    pass.time_context = context.ok && context.data.is_object() ? context.data : Json::object();
  }
  return _broker_gateway_rebase_provisional_position_time(row, *pass.time_context, Json(at_ms), _now());
}

// Nothing means no hold. A value above 0 is the volume expected to remain after a partial close,
// and any other value holds the row without saying what remains. A failing hook counts as no hold.
GatewayPartialHold GatewayStreamReducer::_partial_hold(const Pass& pass, long long ticket, qint64 at_ms) {
  if (!hooks_.partial_hold) return std::nullopt;
  Result<GatewayPartialHold> hold =
      attempt([&] { return hooks_.partial_hold(pass.account_key, ticket, at_ms > 0 ? at_ms : _now()); });
  return hold.ok ? hold.data : std::nullopt;
}

// Gives a position that has just appeared a grace period, counted from the event's stamp if it has
// one, during which a snapshot that lacks it may not drop it.
void GatewayStreamReducer::_hold_recent_upsert(GatewayStreamState& state, long long ticket, qint64 at_ms) {
  state.position_upsert_hold_until_ms[ticket] = (at_ms > 0 ? at_ms : _now()) + GATEWAY_RECENT_UPSERT_HOLD_MS;
}

// Not a pure query: an expired hold is erased when asked about. A hold whose deadline equals the
// given time has expired.
bool GatewayStreamReducer::_recent_upsert_hold_active(GatewayStreamState& state, long long ticket, qint64 at_ms) {
  const auto it = state.position_upsert_hold_until_ms.find(ticket);
  if (it == state.position_upsert_hold_until_ms.end()) return false;
  if (it->second > (at_ms > 0 ? at_ms : _now())) return true;
  state.position_upsert_hold_until_ms.erase(it);
  return false;
}

void GatewayStreamReducer::_store_position(GatewayStreamState& state, long long ticket, Json row) {
  // The signature must be taken before the row is moved into the map.
  state.position_signatures[ticket] = _broker_gateway_position_signature(row);
  // The cached inputs describe the row being replaced; kept, they would value the new one with the
  // old entry, volume or levels.
  state.quote_inputs.erase(ticket);
  state.result_stale = true;
  const auto [it, fresh] = state.positions_by_ticket.insert_or_assign(ticket, std::move(row));
  // A known ticket keeps its place in the order; only a new one is appended.
  if (fresh) state.position_order.push_back(ticket);
}

// Removes everything kept under the ticket except its recent-upsert hold, which _remove_position
// erases itself.
void GatewayStreamReducer::_drop_position(GatewayStreamState& state, long long ticket) {
  state.positions_by_ticket.erase(ticket);
  state.position_signatures.erase(ticket);
  state.quote_close_marks.erase(ticket);
  state.quote_close_spent.erase(ticket);
  state.quote_inputs.erase(ticket);
  state.result_stale = true;
  state.position_order.erase(std::remove(state.position_order.begin(), state.position_order.end(), ticket),
                             state.position_order.end());
}

// ---- one call

GatewayStreamResult GatewayStreamReducer::_broker_gateway_reduce_stream_events(const std::string& session,
                                                                               const std::string& account_key,
                                                                               long long account_id,
                                                                               const Json& events,
                                                                               const Json& snapshot) {
  // The state is held by reference, so the steps write straight into the lasting one, while the
  // flags start out clear for this call.
  Pass pass{_broker_gateway_stream_state(session, account_key), account_key, account_id,
            snapshot.is_object() ? snapshot : Json::object(), {}, std::nullopt, false, {}};
  if (hooks_.symbols && account_id > 0) {
    Result<GatewaySymbolResolver> symbols = attempt([&] { return hooks_.symbols(account_id); });
    if (symbols.ok) pass.symbols = std::move(symbols.data);
  }
  if (hooks_.tracing) pass.tracing = attempt([&] { return hooks_.tracing(); }).data;

  // Pointers into the caller's events avoid copying them, and the events outlive this call's use
  // of them.
  std::vector<const Json*> kept;
  if (events.is_array()) {
    for (const Json& event : events)
      if (event.is_object()) kept.push_back(&event);
  }
  // The oldest events are dropped from the front, so the newest ones survive and stay in order.
  if (kept.size() > GATEWAY_STREAM_EVENT_LIMIT) kept.erase(kept.begin(), kept.end() - GATEWAY_STREAM_EVENT_LIMIT);
  for (const Json* event : kept) _apply_event(pass, *event);
  // The mirror comes after the events, so a slice older than what they brought fails the stamp
  // check and cannot undo them.
  _snapshot_phase(pass, pass.mirror);
  _settle_quote_close_marks(pass);

  GatewayStreamResult result = std::move(pass.flags);
  GatewayStreamState& state = pass.state;
  // A new quote and quote-driven profits have flags of their own and do not count here.
  result.changed = result.positions_changed || result.orders_changed || result.account_changed;
  // Must follow the settling of the marks, since a mark lifted there sets positions_changed and so
  // rules out patching.
  result.positions = stream_result_positions(state, result.positions_changed);
  result.orders = state.orders;
  result.account = state.account;
  result.quote = state.quote;
  result.quote_symbol = state.quote_symbol;
  result.orders_ok = state.orders_loaded;
  result.account_ok = state.account_loaded;
  return result;
}

void GatewayStreamReducer::_apply_event(Pass& pass, const Json& event) {
  const std::string type = stream_text(event, "type");
  qint64 at = 0;
  // The first positive stamp in this order wins: with cache_updated_at_ms 0 and updated_at_ms 1700
  // the event counts as 1700. Without any stamp the current time is used.
  for (const char* key : {"cache_updated_at_ms", "updated_at_ms", "received_at_ms", "server_time_ms"}) {
    at = stream_time(stream_member(event, key));
    if (at > 0) break;
  }
  if (at <= 0) at = _now();

  if (pass.tracing && stream_position_event_types().count(type)) {
    const Json& position = stream_member(event, "position");
    Json ticket = stream_member(event, "ticket");
    if (ticket.is_null()) ticket = stream_member(event, "position_id");
    if (ticket.is_null()) ticket = stream_member(position, "ticket");
    // Some events carry only the ticket number under "position".
    if (ticket.is_null() && !position.is_object()) ticket = position;
    Json symbol = stream_member(event, "symbol");
    if (symbol.is_null()) symbol = stream_member(position, "symbol");
    Json volume = stream_member(position, "volume");
    if (volume.is_null()) volume = stream_member(position, "qty");
    const Json& positions = stream_member(event, "positions");
    _trace(pass, "windows.reducer.event.received",
           {{"account_key", pass.account_key},
            {"event_type", type},
            {"ticket", ticket},
            {"symbol", symbol},
            {"volume", volume},
            {"positions_count", positions.is_array() || positions.is_object() ? Json(positions.size()) : Json()},
            {"authoritative", stream_flag(event, "positions_authoritative") || stream_flag(event, "authoritative") ||
                                  stream_flag(event, "complete")},
            {"scope", stream_member(event, "scope")},
            {"reason", stream_member(event, "reason")},
            {"source", stream_member(event, "source")},
            {"update_ms", at}});
  }

  // The order matters: the time context comes first because provisional position rows are rebased
  // with it, and the quote comes last so that it values the new rows and recomputes the new
  // account.
  if (type == "snapshot" || type == "snapshot.full") {
    _remember_time_context(pass, stream_first_record(event, {"broker_time_context", "broker_time"}));
    // A slice the event does not contain leaves the stored one alone, whereas one that is present
    // but empty is applied as such.
    if (event.contains("positions")) _apply_positions_snapshot(pass, event["positions"], at, event);
    if (const Json& state = stream_member(event, "state"); state.is_object()) {
      _apply_account(pass, state, at);
    } else if (const Json& account = stream_member(event, "account"); account.is_object()) {
      _apply_account(pass, account, at);
    }
    if (event.contains("orders")) _apply_orders(pass, event["orders"], at);
    if (event.contains("quote")) _apply_quote(pass, event["quote"], stream_member(event, "symbol"), at);
  } else if (type == "positions.snapshot") {
    _apply_positions_snapshot(pass, stream_member(event, "positions"), at, event);
  } else if (type == "position.upsert") {
    (void)_upsert_position(pass, stream_member(event, "position"), at);
  } else if (type == "position.partial_closed") {
    // Without a row there is nothing to merge, and a partial close by itself never removes the
    // position.
    if (const Json& position = stream_member(event, "position"); position.is_object() && !position.empty())
      (void)_upsert_position(pass, position, at);
  } else if (type == "position.closed") {
    (void)_remove_position(pass, stream_removal_ticket(event, "position", _broker_gateway_row_ticket), at);
  } else if (type == "account.state") {
    _apply_account(pass, stream_member(event, "state"), at);
  } else if (type == "orders.snapshot") {
    const Json& orders = stream_member(event, "orders");
    // A missing list is taken as an empty one and clears the stored orders, unless the event is
    // older than they are.
    _apply_orders(pass, orders.is_null() ? Json::array() : orders, at);
  } else if (type == "order.upsert") {
    _upsert_order(pass, stream_member(event, "order"), at);
  } else if (type == "order.deleted") {
    _remove_order(pass, stream_removal_ticket(event, "order", _pending_order_row_ticket), at);
  } else if (type == "quote.tick") {
    _apply_quote(pass, stream_member(event, "quote"), stream_member(event, "symbol"), at);
  } else if (type == "broker.time") {
    // The context is sought in the event, then in its data, then taken to be the data itself, and
    // at last the event itself.
    Json context = stream_first_record(event, {"broker_time_context", "broker_time"});
    if (context.is_null()) {
      if (const Json& data = stream_member(event, "data"); data.is_object()) {
        context = stream_first_record(data, {"broker_time_context", "broker_time"});
        if (context.is_null()) context = data;
      }
    }
    _remember_time_context(pass, context.is_null() ? event : context);
  }
}

void GatewayStreamReducer::_snapshot_phase(Pass& pass, const Json& mirror) {
  // Only a mirror whose ok is exactly true is used, so a failed or missing one cannot empty the
  // state.
  if (stream_member(mirror, "ok") != Json(true)) return;
  _remember_time_context(pass, stream_first_record(mirror, {"broker_time_context", "broker_time"}));
  GatewayStreamState& state = pass.state;
  const qint64 positions_ms = stream_time(stream_member(mirror, "positions_update_ms"));
  const qint64 orders_ms = stream_time(stream_member(mirror, "orders_update_ms"));
  const qint64 account_ms = stream_time(stream_member(mirror, "account_update_ms"));
  const qint64 quote_ms = stream_time(stream_member(mirror, "quote_update_ms"));
  // A slice needs a stamp of its own to be applied. After the first load it must also be strictly
  // newer, so an unchanged mirror passed on every call is not applied again.
  if (positions_ms > 0 && (!state.positions_loaded || positions_ms > state.last_snapshot_positions_update_ms)) {
    const Json& rows = stream_member(mirror, "positions");
    _apply_positions_snapshot(pass, rows.is_array() ? rows : Json::array(), positions_ms, mirror);
  }
  if (orders_ms > 0 && (!state.orders_loaded || orders_ms > state.last_snapshot_orders_update_ms))
    _apply_orders(pass, stream_member(mirror, "orders"), orders_ms);
  if (account_ms > 0 && (!state.account_loaded || account_ms > state.last_snapshot_account_update_ms))
    _apply_account(pass, stream_member(mirror, "account"), account_ms);
  // The quote also passes with an equal stamp, and its signature in _apply_quote then decides
  // whether anything happens. It comes last so that it values the rows applied above.
  if (quote_ms > 0 && (!state.quote_loaded || quote_ms >= state.last_snapshot_quote_update_ms))
    _apply_quote(pass, stream_member(mirror, "quote"), stream_member(mirror, "symbol"), quote_ms);
}

// ---- positions

void GatewayStreamReducer::_apply_positions_snapshot(Pass& pass, const Json& raw_rows, qint64 at_ms,
                                                     const Json& source) {
  GatewayStreamState& state = pass.state;
  const Json rows = raw_rows.is_array() || raw_rows.is_object() ? raw_rows : Json::array();
  const std::size_t raw_count = rows.size();
  const std::string reason = stream_text(source, "reason");
  const std::string source_type = stream_text(source, "type");
  const bool authoritative_flag = stream_flag(source, "positions_authoritative") ||
                                  stream_flag(source, "authoritative") || stream_flag(source, "complete");
  GatewayPositionSnapshot slice =
      _broker_gateway_normalize_position_snapshot(rows, pass.symbols, &state.position_memo);
  // An invalid slice is dropped whole; the stored rows and the stamp stay as they were.
  if (!slice.valid) {
    _trace(pass, "windows.reducer.positions_snapshot.invalid",
           {{"account_key", pass.account_key},
            {"update_ms", at_ms},
            {"raw_count", raw_count},
            {"dropped", slice.dropped},
            {"source_type", source_type},
            {"reason", reason},
            {"authoritative", authoritative_flag}});
    return;
  }
  // Only a provisional row moves; the others are not copied.
  for (auto& [ticket, row] : slice.rows)
    if (hooks_.cached_time_context && _broker_gateway_position_event_is_provisional(row))
      row = _rebased(pass, row, at_ms);
  // A slice older than the newest known position change is ignored, while an equal stamp passes:
  // with 2000 held, 1990 is dropped and 2000 is applied.
  if (at_ms > 0 && state.last_snapshot_positions_update_ms > at_ms) {
    _trace(pass, "windows.reducer.positions_snapshot.stale",
           {{"account_key", pass.account_key},
            {"update_ms", at_ms},
            {"last_ms", state.last_snapshot_positions_update_ms},
            {"source_type", source_type},
            {"reason", reason}});
    return;
  }

  // What kind of slice this is.
  std::string marker = to_lower(reason.empty() ? stream_text(source, "source") : reason);
  // The slice counts as authoritative by one of its flags or by its reason, with the source
  // standing in when no reason is given.
  const bool authoritative = authoritative_flag || marker == "pl_authoritative" || marker == "position.closed" ||
                             marker == "positions.closed";
  // A bootstrap slice may be authoritative and still may not clear rows.
  const bool destructive = authoritative && to_lower(reason).rfind("pl_bootstrap", 0) != 0;
  std::string scope = stream_text(source, "positions_scope");
  if (scope.empty()) scope = stream_text(source, "scope");
  scope = to_lower(scope);
  const bool account_full = scope == "account" || scope == "pl_account" || scope == "account_full" ||
                            scope == "full_account";
  const std::string slice_symbol = to_upper(stream_text(source, "symbol"));
  std::string stream_symbol = state.quote_symbol;
  if (stream_symbol.empty()) stream_symbol = to_upper(stream_text(pass.mirror, "symbol"));
  // True when the slice is destructive and covers this stream: it spans the whole account, or its
  // symbol does not contradict the stream's. A EURUSD slice on a GBPUSD stream fails unless its
  // scope is the account. Only with this may an empty slice clear the rows.
  const bool identity = destructive && (account_full || slice_symbol.empty() || stream_symbol.empty() ||
                                        slice_symbol == stream_symbol);
  std::string words;
  // One "close" in any of these texts, such as the type "position.closed", marks the slice as
  // telling of a close, which lifts the protection of recent rows below.
  for (const char* key : {"type", "reason", "source", "buffer_reason"}) words += to_lower(stream_text(source, key)) + " ";
  const bool close = words.find("close") != std::string::npos;
  const bool opening = identity && !close;

  std::set<long long> listed;
  for (const auto& [ticket, row] : slice.rows) listed.insert(ticket);
  if (opening)
    for (const long long ticket : listed)
      if (!state.positions_by_ticket.count(ticket)) _hold_recent_upsert(state, ticket, at_ms);
  std::set<long long> recent;
  for (const long long ticket : listed)
    if (_recent_upsert_hold_active(state, ticket, at_ms)) recent.insert(ticket);
  // One recent ticket protects all others. Holding 1 and receiving an opening slice that lists
  // only the new ticket 2 gives 2 a hold, and 1 is then carried along, so a list that has not
  // caught up does not drop it.
  const bool protect_all = opening && !recent.empty();

  std::set<long long> held;
  std::set<long long> held_missing;
  std::vector<std::pair<long long, Json>> carried;
  // An empty slice that does not speak for this stream leaves the rows as they are.
  const bool keep_all_missing = !identity && slice.rows.empty() && !state.positions_by_ticket.empty();
  for (const long long ticket : state.position_order) {
    const Json& current = state.positions_by_ticket[ticket];
    if (listed.count(ticket)) {
      // The broker lists the ticket, so its grace period is over, except while it is itself the
      // reason for protecting the others.
      if (!(recent.count(ticket) && protect_all)) state.position_upsert_hold_until_ms.erase(ticket);
      continue;
    }
    // A partial hold comes first, even before a closing slice: the row stays at the expected
    // volume, or as it is when none is known. Missing tickets that match none of these cases are
    // dropped by not being carried.
    if (const GatewayPartialHold hold = _partial_hold(pass, ticket, at_ms)) {
      carried.emplace_back(ticket, *hold > 0 ? stream_with_volume(current, *hold) : current);
      held.insert(ticket);
      held_missing.insert(ticket);
    } else if (identity && !close && (protect_all || _recent_upsert_hold_active(state, ticket, at_ms))) {
      carried.emplace_back(ticket, current);
      held.insert(ticket);
    } else if (keep_all_missing) {
      carried.emplace_back(ticket, current);
      held.insert(ticket);
    }
  }

  std::vector<std::pair<long long, Json>> next;
  next.reserve(slice.rows.size() + carried.size());
  for (auto& entry : slice.rows) {
    // Named, not bound: clang 14 captures no structured binding in a lambda.
    const long long ticket = entry.first;
    Json& row = entry.second;
    const auto it = state.positions_by_ticket.find(ticket);
    // Rows already known keep their opening time through _preserve_existing_position_open_time.
    if (it != state.positions_by_ticket.end()) row = _preserve_existing_position_open_time(row, it->second);
    if (const GatewayPartialHold hold = _partial_hold(pass, ticket, at_ms)) {
      const std::optional<double> volume = stream_row_volume(row);
      // With 0.5 expected, a listed 1.0 is taken as not caught up and stored as 0.5, and the hold
      // stays. A listed 0.5 or less shows that the broker has arrived, and the hold is cleared.
      if (*hold > 0 && (!volume || *volume > *hold + STREAM_VOLUME_EPSILON)) {
        row = stream_with_volume(std::move(row), *hold);
        held.insert(ticket);
      } else if (hooks_.clear_partial_hold) {
        (void)attempt([&] { hooks_.clear_partial_hold(pass.account_key, ticket); });
      }
    }
    next.emplace_back(ticket, std::move(row));
  }
  // Carried rows follow the listed ones, so the stored order depends on the slice and not only on
  // when a ticket was first seen.
  for (auto& entry : carried) next.push_back(std::move(entry));

  const std::size_t previous_count = state.positions_by_ticket.size();
  std::set<long long> previous_tickets(state.position_order.begin(), state.position_order.end());
  // The same rows in the same order are not stored again, so the rows handed out last stay.
  const bool same_rows = stream_same_rows(state, next);
  bool signatures_changed = false;
  if (!same_rows) {
    // The old signatures are set aside before the reset, because _store_position fills the map
    // again and the two are then compared.
    std::map<long long, GatewayPositionSignature> previous_signature = std::move(state.position_signatures);
    state.positions_by_ticket.clear();
    state.position_signatures.clear();
    state.quote_inputs.clear();
    state.position_order.clear();
    state.result_stale = true;
    for (auto& [ticket, row] : next) _store_position(state, ticket, std::move(row));
    signatures_changed = previous_signature != state.position_signatures;
  }
  const bool was_loaded = state.positions_loaded;
  state.positions_loaded = true;
  if (at_ms > 0) state.last_snapshot_positions_update_ms = at_ms;
  // The first slice counts as a change even when it is empty. Rows that differ only in what the
  // signature leaves out do not count, though the result is still rebuilt through the stale flag.
  const bool changed = !was_loaded || signatures_changed;
  if (changed) pass.flags.positions_changed = true;

  if (changed || authoritative || !held.empty() || state.positions_by_ticket.empty() || identity) {
    // The ticket sets below serve only the trace, so they are not built without it.
    if (!pass.tracing) return;
    std::set<long long> new_tickets(state.position_order.begin(), state.position_order.end());
    _trace(pass, "windows.reducer.positions_snapshot.apply",
           {{"account_key", pass.account_key},
            {"update_ms", at_ms},
            {"source_type", source_type},
            {"reason", reason},
            {"authoritative", authoritative},
            {"account_full", account_full},
            {"close_snapshot", close || (identity && account_full)},
            {"destructive_identity_match", identity},
            {"previous_count", previous_count},
            {"new_count", state.positions_by_ticket.size()},
            {"raw_count", raw_count},
            {"dropped", slice.dropped},
            {"held_tickets", stream_sorted_tickets(held)},
            {"previous_tickets", stream_sorted_tickets(previous_tickets, 20)},
            {"new_tickets", stream_sorted_tickets(new_tickets, 20)},
            {"changed", changed}});
  }
}

bool GatewayStreamReducer::_upsert_position(Pass& pass, const Json& raw, qint64 at_ms) {
  GatewayStreamState& state = pass.state;
  if (!raw.is_object()) return false;
  std::optional<Json> row = _broker_gateway_normalize_position_partial(raw, pass.symbols);
  if (!row) return false;
  *row = _rebased(pass, *row, at_ms);
  const long long ticket = _broker_gateway_row_ticket(*row);
  const auto it = state.positions_by_ticket.find(ticket);
  // A copy, because _store_position overwrites the stored row while the old one is still needed
  // for the trace.
  const Json previous = it == state.positions_by_ticket.end() ? Json() : it->second;
  // The event may be partial, so it is laid over the stored row first and the merged row is what
  // must be valid. If it is not, the stored row stays untouched.
  std::optional<Json> merged = _broker_gateway_validate_position_row(stream_overlay(previous, *row), previous);
  if (!merged) return false;
  if (!previous.is_null()) *merged = _preserve_existing_position_open_time(*merged, previous);
  // Also copied before storing, which replaces the signature under this ticket.
  const std::optional<GatewayPositionSignature> previous_sig =
      previous.is_null() ? std::nullopt : std::optional<GatewayPositionSignature>(state.position_signatures[ticket]);
  const std::optional<double> new_volume = stream_row_volume(*merged);
  _store_position(state, ticket, *merged);
  // Only a new ticket gets the grace period; updates to a known one do not extend it.
  if (previous.is_null()) _hold_recent_upsert(state, ticket, at_ms);
  state.positions_loaded = true;
  const GatewayPartialHold hold = _partial_hold(pass, ticket, at_ms);
  // The hold ends once the volume has come down to the expected one, within the tolerance, or when
  // either volume is unknown.
  if (hold && (!(*hold > 0) || !new_volume || *new_volume <= *hold + STREAM_VOLUME_EPSILON) &&
      hooks_.clear_partial_hold)
    (void)attempt([&] { hooks_.clear_partial_hold(pass.account_key, ticket); });
  // An upsert is applied whatever its stamp, but the slice's stamp never goes back, so a late
  // event cannot reopen the way for older snapshots.
  state.last_snapshot_positions_update_ms = std::max(state.last_snapshot_positions_update_ms, at_ms);
  const bool changed = !previous_sig || *previous_sig != state.position_signatures[ticket];
  if (changed) pass.flags.positions_changed = true;
  if (changed || hold) {
    _trace(pass, "windows.reducer.position_upsert",
           {{"account_key", pass.account_key},
            {"ticket", ticket},
            {"symbol", stream_member(*merged, "symbol")},
            {"update_ms", at_ms},
            {"previous_volume", previous.is_null() ? Json() : stream_member(previous, "volume")},
            {"new_volume", new_volume ? Json(*new_volume) : Json()},
            {"hold_active", hold.has_value()},
            {"hold_expected", hold ? Json(*hold) : Json()},
            {"changed", changed}});
  }
  return changed;
}

bool GatewayStreamReducer::_remove_position(Pass& pass, long long ticket, qint64 at_ms) {
  GatewayStreamState& state = pass.state;
  if (ticket <= 0) return false;
  // Erased even when the position is not stored, so no grace period outlives the close.
  state.position_upsert_hold_until_ms.erase(ticket);
  const auto it = state.positions_by_ticket.find(ticket);
  if (it == state.positions_by_ticket.end()) return false;
  // Copied because the stored row is gone by the time the position_closed hook receives it.
  const Json last = it->second;
  const Json previous_volume = stream_member(last, "volume");
  // While a partial close is running, a close event does not remove the row. It stays at the
  // volume expected to remain, and the return value is false because nothing was removed, even if
  // that volume changed the row.
  if (const GatewayPartialHold hold = _partial_hold(pass, ticket, at_ms)) {
    const GatewayPositionSignature before = state.position_signatures[ticket];
    _store_position(state, ticket, *hold > 0 ? stream_with_volume(last, *hold) : last);
    state.last_snapshot_positions_update_ms = std::max(state.last_snapshot_positions_update_ms, at_ms);
    const bool changed = before != state.position_signatures[ticket];
    if (changed) pass.flags.positions_changed = true;
    _trace(pass, "windows.reducer.position_closed.ignored_by_hold",
           {{"account_key", pass.account_key},
            {"ticket", ticket},
            {"update_ms", at_ms},
            {"previous_volume", previous_volume},
            {"expected_volume", *hold},
            {"changed", changed}});
    return false;
  }
  _drop_position(state, ticket);
  // Called once the state no longer has the position; a failure in the hook does not bring it
  // back.
  if (hooks_.position_closed) (void)attempt([&] { hooks_.position_closed(ticket, last, pass.account_key); });
  state.last_snapshot_positions_update_ms = std::max(state.last_snapshot_positions_update_ms, at_ms);
  pass.flags.positions_changed = true;
  _trace(pass, "windows.reducer.position_closed.removed",
         {{"account_key", pass.account_key},
          {"ticket", ticket},
          {"update_ms", at_ms},
          {"previous_volume", previous_volume},
          {"hold_active", false}});
  return true;
}

// ---- account, orders and quote

void GatewayStreamReducer::_apply_account(Pass& pass, const Json& record, qint64 at_ms) {
  GatewayStreamState& state = pass.state;
  if (!record.is_object()) return;
  Result<Json> normalised = attempt([&] { return _normalize_proxy_account_info_fields(record); });
  // If the record cannot be normalised it is used as it came, so the account is not lost.
  Json account = normalised.ok && normalised.data.is_object() ? std::move(normalised.data) : record;
  if (at_ms > 0 && state.last_snapshot_account_update_ms > at_ms) return;
  const GatewayAccountSignature sig = _broker_gateway_account_signature(account);
  const bool changed = !state.account_loaded || !state.account_signature || *state.account_signature != sig;
  // Replaces the account whole, including figures that quotes had computed; those return with the
  // next quote that revalues a row.
  state.account = std::move(account);
  state.account_signature = sig;
  state.account_loaded = true;
  if (at_ms > 0) state.last_snapshot_account_update_ms = at_ms;
  if (changed) pass.flags.account_changed = true;
}

namespace gateway_stream_reducer_cpp {

// Falls back to the record as it came when normalising fails or gives no object.
Json stream_normalised_order(const Json& record) {
  Result<Json> normalised = attempt([&] { return _normalize_proxy_trade_row_fields(record); });
  return normalised.ok && normalised.data.is_object() ? std::move(normalised.data) : record;
}

// One order upserted or removed: the list keeps the newest stamp, and its
// signature says whether what the window shows changed.
bool orders_edited(GatewayStreamState& state, qint64 at_ms) {
  // Must run after the edit, as the new signature is built from the stored list and compared with
  // the one from before.
  GatewayOrdersSignature sig = _broker_gateway_orders_signature(state.orders);
  const bool changed = !state.orders_signature || *state.orders_signature != sig;
  state.orders_signature = std::move(sig);
  state.orders_loaded = true;
  // Single edits are applied whatever their stamp, and taking the larger one keeps an older list
  // from passing as new.
  state.last_snapshot_orders_update_ms = std::max(state.last_snapshot_orders_update_ms, at_ms);
  return changed;
}

}  // namespace gateway_stream_reducer_cpp

void GatewayStreamReducer::_apply_orders(Pass& pass, const Json& rows, qint64 at_ms) {
  GatewayStreamState& state = pass.state;
  Json kept = Json::array();
  // Anything but an array yields an empty list, which clears the stored orders if the stamp allows
  // it.
  if (rows.is_array()) {
    for (const Json& record : rows) {
      if (!record.is_object()) continue;
      Json row = stream_normalised_order(record);
      // Rows without a supported kind are left out before the signature is taken, so they can
      // never count as a change.
      if (!_pending_order_supported_kind(row).empty()) kept.push_back(std::move(row));
    }
  }
  if (at_ms > 0 && state.last_snapshot_orders_update_ms > at_ms) return;
  GatewayOrdersSignature sig = _broker_gateway_orders_signature(kept);
  // The first list counts as a change even when it is empty, as with positions.
  const bool changed = !state.orders_loaded || !state.orders_signature || *state.orders_signature != sig;
  state.orders = std::move(kept);
  state.orders_signature = std::move(sig);
  state.orders_loaded = true;
  if (at_ms > 0) state.last_snapshot_orders_update_ms = at_ms;
  if (changed) pass.flags.orders_changed = true;
}

void GatewayStreamReducer::_upsert_order(Pass& pass, const Json& record, qint64 at_ms) {
  GatewayStreamState& state = pass.state;
  if (!record.is_object()) return;
  const Json row = stream_normalised_order(record);
  const long long ticket = _pending_order_row_ticket(row);
  if (ticket <= 0) return;
  // An order already stored under this ticket has to go, since a row of this kind would not have
  // been kept in a full list either.
  if (_pending_order_supported_kind(row).empty()) {
    _remove_order(pass, ticket, at_ms);  // filled or otherwise no longer pending
    return;
  }
  bool found = false;
  for (Json& stored : state.orders) {
    if (_pending_order_row_ticket(stored) != ticket) continue;
    // Merged over the stored row, so members the event leaves empty keep their values.
    stored = stream_overlay(stored, row);
    found = true;
    break;
  }
  if (!found) state.orders.push_back(row);
  if (orders_edited(state, at_ms)) pass.flags.orders_changed = true;
}

void GatewayStreamReducer::_remove_order(Pass& pass, long long ticket, qint64 at_ms) {
  GatewayStreamState& state = pass.state;
  if (ticket <= 0 || !state.orders.is_array()) return;
  Json kept = Json::array();
  for (const Json& row : state.orders)
    if (_pending_order_row_ticket(row) != ticket) kept.push_back(row);
  // Nothing was removed, so the signature, the stamp and the flags stay as they are.
  if (kept.size() == state.orders.size()) return;
  state.orders = std::move(kept);
  if (orders_edited(state, at_ms)) pass.flags.orders_changed = true;
}

void GatewayStreamReducer::_apply_quote(Pass& pass, const Json& quote, const Json& given_symbol, qint64 at_ms) {
  GatewayStreamState& state = pass.state;
  if (!quote.is_object()) return;
  // The symbol given beside the quote wins over the one inside it. Upper case is what the rows'
  // symbols are compared in.
  std::string symbol = trim(to_text(given_symbol));
  if (symbol.empty()) symbol = stream_text(quote, "symbol");
  if (symbol.empty()) symbol = stream_text(quote, "Symbol");
  symbol = to_upper(symbol);
  if (symbol.empty() || !stream_quote_has_price(quote)) return;
  // Only an older quote is turned away; several ticks within one millisecond all pass.
  if (at_ms > 0 && state.last_snapshot_quote_update_ms > at_ms) return;
  Json stored = quote;
  stored["symbol"] = symbol;
  GatewayQuoteSignature sig = _broker_gateway_quote_signature(stored, symbol);
  const bool changed = !state.quote_loaded || !state.quote_signature || *state.quote_signature != sig;
  state.quote = std::move(stored);
  // The quote and its symbol must be stored before the positions are valued, because
  // _apply_quote_to_positions reads both from the state.
  state.quote_symbol = symbol;
  state.quote_signature = std::move(sig);
  state.quote_loaded = true;
  // Moves on for a repeated quote too, so anything older than the repeat is still refused.
  if (at_ms > 0) state.last_snapshot_quote_update_ms = at_ms;
  if (!changed) return;  // a repeated quote revalues nothing
  pass.flags.quote_changed = true;
  _apply_quote_to_positions(pass, at_ms);
}

}  // namespace vantrel
