// The positions monitor's holds: per-ticket deadlines on the injected clock
// that keep just-closed, just-opened, just-cancelled and partially closed
// trades steady while the account catches up, and the poll merge that puts
// held rows back. GUI thread only; nothing here is stored.
#include <algorithm>
#include <set>

#include "application/trading_runtime/trade_rows.h"
#include "core/clock.h"
#include "core/value_rules.h"
#include "trading/order_comments.h"
#include "ui/common/traces.h"
#include "ui/positions/positions_monitor.h"

namespace vantrel {

namespace ui_positions_monitor_holds_cpp {

// Marking and lookup both reach this through _pending_cancel_hold_keys, so " eurusd" and "EURUSD"
// meet in one key.
std::string upper_trimmed_hold_symbol(const std::string& text) { return to_upper(trim(text)); }

// Active while its deadline lies after now; a passed one is removed.
template <class Map, class Key>
bool hold_deadline_active(Map& table, const Key& key, qint64 now) {
  // Although it reads like a query, this may erase from the table, so it must not be called from a
  // loop over that same table.
  const auto at = table.find(key);
  if (at == table.end()) return false;
  // A deadline equal to now has passed: one of 5000 holds at 4999 and is gone at 5000. The
  // partial-close holds further down still count their end time as held.
  if (at->second > now) return true;
  table.erase(at);
  return false;
}

std::vector<long long> ascending_tickets(const std::set<long long>& tickets) {
  return {tickets.begin(), tickets.end()};
}

}  // namespace ui_positions_monitor_holds_cpp

using namespace ui_positions_monitor_holds_cpp;

// ---- recently closed

void PositionsMonitor::_mark_recently_closed_position_hold(long long ticket, qint64 hold_ms) {
  if (ticket <= 0) return;
  // A hold_ms below the minimum is raised to it, so 0 still gives a full minimum hold. Marking a
  // ticket again replaces its deadline, even with an earlier one.
  closed_holds_[ticket] = s_.clock->wall_ms() + std::max(RECENTLY_CLOSED_HOLD_MIN_MS, hold_ms);
}

// now_ms lets a caller test many rows against one moment; without it the clock's current time is
// used.
bool PositionsMonitor::_position_close_hold_active(long long ticket, std::optional<qint64> now_ms) {
  if (ticket <= 0) return false;
  return hold_deadline_active(closed_holds_, ticket, now_ms.value_or(s_.clock->wall_ms()));
}

// Drops rows whose ticket is held and rows that are not objects. A row without a ticket above 0
// cannot be matched to a hold and stays. Input that is no array gives an empty array.
Json PositionsMonitor::_filter_recently_closed_positions(const Json& rows) {
  Json out = Json::array();
  if (!rows.is_array()) return out;
  const qint64 now = s_.clock->wall_ms();
  for (const Json& row : rows) {
    if (!row.is_object()) continue;
    const long long ticket = position_row_ticket(row);
    if (ticket > 0 && _position_close_hold_active(ticket, now)) continue;
    out.push_back(row);
  }
  return out;
}

// ---- visual open

void PositionsMonitor::_remember_broker_visual_open_hold(const std::string& account_key,
                                                                   const std::vector<long long>& tickets,
                                                                   qint64 duration_ms) {
  const std::string key = trim(account_key);
  const qint64 until = s_.clock->wall_ms() + std::max(VISUAL_OPEN_HOLD_MIN_MS, duration_ms);
  for (const long long ticket : tickets) {
    if (ticket <= 0) continue;
    // Stored under the account and again under an empty account key with the same deadline, so a
    // lookup that comes with another account key still finds the ticket.
    visual_open_holds_[{key, ticket}] = until;
    visual_open_holds_[{std::string(), ticket}] = until;
  }
}

bool PositionsMonitor::_broker_visual_open_hold_active(const std::string& account_key, long long ticket,
                                                                 std::optional<qint64> now_ms) {
  if (ticket <= 0) return false;
  const qint64 now = now_ms.value_or(s_.clock->wall_ms());
  // Both entries are looked at, so a passed one goes even when the other holds.
  const bool own = hold_deadline_active(visual_open_holds_, std::make_pair(trim(account_key), ticket), now);
  const bool any = hold_deadline_active(visual_open_holds_, std::make_pair(std::string(), ticket), now);
  return own || any;
}

// Tells whether an empty snapshot should be distrusted: true when rows were shown before and at
// least one of their tickets still has a visual-open hold. One such ticket is enough, and the
// search stops there.
bool PositionsMonitor::_broker_should_hold_empty_position_snapshot(const std::string& account_key,
                                                                             const Json& previous_rows,
                                                                             const Json& incoming_rows,
                                                                             std::optional<qint64> now_ms) {
  // Incoming rows that are no array, such as null, are treated like an empty array.
  if (incoming_rows.is_array() && !incoming_rows.empty()) return false;
  if (!previous_rows.is_array() || previous_rows.empty()) return false;
  const qint64 now = now_ms.value_or(s_.clock->wall_ms());
  for (const Json& row : previous_rows) {
    const long long ticket = position_row_ticket(row);
    if (ticket > 0 && _broker_visual_open_hold_active(account_key, ticket, now)) return true;
  }
  return false;
}

// ---- cancelled pending orders

std::vector<PositionsMonitor::PendingCancelHoldKey> PositionsMonitor::_pending_cancel_hold_keys(
    const std::string& client_tag, long long order_ticket, const std::string& symbol,
    const std::string& account_key) {
  // An order with ticket 55, tag "t1" and account "A" gives four keys: the ticket and the tag,
  // each under "A" and under the empty account. Without its ticket it gives the two tag keys and
  // the symbol under "A". The symbol gets no copy under the empty account, since that would hold
  // other accounts' orders in the same symbol.
  const std::string key = trim(account_key);
  const std::string tag = trim(client_tag);
  const std::string sym = upper_trimmed_hold_symbol(symbol);
  std::vector<PendingCancelHoldKey> keys;
  if (order_ticket > 0) {
    keys.emplace_back("ticket", key, std::to_string(order_ticket));
    keys.emplace_back("ticket", std::string(), std::to_string(order_ticket));
  }
  if (!tag.empty()) {
    keys.emplace_back("tag", key, tag);
    keys.emplace_back("tag", std::string(), tag);
  }
  // Only an order known without its ticket is held by its symbol.
  if (order_ticket <= 0 && !sym.empty()) keys.emplace_back("symbol", key, sym);
  return keys;
}

void PositionsMonitor::_mark_recently_canceled_pending_hold(const std::string& client_tag,
                                                                      long long order_ticket,
                                                                      const std::string& symbol,
                                                                      const std::string& account_key,
                                                                      qint64 hold_ms) {
  const std::vector<PendingCancelHoldKey> keys = _pending_cancel_hold_keys(client_tag, order_ticket, symbol, account_key);
  // With no ticket, tag or symbol there is nothing to hold by, and the revision stays as it was.
  if (keys.empty()) return;
  const qint64 until = s_.clock->wall_ms() + std::max(CANCELED_PENDING_HOLD_MIN_MS, hold_ms);
  for (const PendingCancelHoldKey& key : keys) canceled_pending_holds_[key] = until;
  // Rises with each stored mark but not when a hold runs out; that moment has to be found through
  // next_pending_cancel_hold_deadline.
  ++canceled_pending_holds_revision_;
}

// Finds the earliest deadline strictly after after_ms: with deadlines 100, 250 and 400 and
// after_ms 100 the answer is 250. Passed entries are skipped, not removed, and with none left the
// result is empty.
std::optional<qint64> PositionsMonitor::next_pending_cancel_hold_deadline(qint64 after_ms) const {
  std::optional<qint64> next;
  for (const auto& [key, until] : canceled_pending_holds_)
    if (until > after_ms && (!next || until < *next)) next = until;
  return next;
}

bool PositionsMonitor::_pending_cancel_hold_active(const std::string& client_tag, long long order_ticket,
                                                             const std::string& symbol,
                                                             const std::string& account_key,
                                                             std::optional<qint64> now_ms) {
  const qint64 now = now_ms.value_or(s_.clock->wall_ms());
  bool held = false;
  // The lookup stands to the left of the || so that it runs for each key; the other way round, the
  // first held key would leave passed entries of the later keys in the table.
  for (const PendingCancelHoldKey& key : _pending_cancel_hold_keys(client_tag, order_ticket, symbol, account_key))
    held = hold_deadline_active(canceled_pending_holds_, key, now) || held;
  return held;
}

// Works out the order's identity from a row whose fields may vary: the tag from client_tag or else
// from the comment, the ticket from the first of three fields above 0, and the symbol from symbol
// or instrument.
bool PositionsMonitor::_pending_order_row_cancel_hold_active(const Json& row,
                                                                       const std::string& account_key,
                                                                       std::optional<qint64> now_ms) {
  if (!row.is_object()) return false;
  std::string tag = trim(to_text(row.value("client_tag", Json())));
  if (tag.empty()) tag = _extract_pending_client_tag_from_comment(row.value("comment", Json()));
  long long ticket = 0;
  for (const char* field : {"order_ticket", "ticket", "order"}) {
    ticket = _proxy_row_int(row.value(field, Json()), 0);
    if (ticket > 0) break;
  }
  std::string symbol = trim(to_text(row.value("symbol", Json())));
  if (symbol.empty()) symbol = trim(to_text(row.value("instrument", Json())));
  // The caller's account wins; the row's own is read only when the caller gave a blank one.
  std::string key = trim(account_key);
  if (key.empty()) key = trim(to_text(row.value("account_key", Json())));
  return _pending_cancel_hold_active(tag, ticket, symbol, key, now_ms);
}

Json PositionsMonitor::_filter_recently_canceled_pending_orders(const Json& rows,
                                                                          const std::string& account_key) {
  Json out = Json::array();
  if (!rows.is_array()) return out;
  // One time for the whole list, so a deadline cannot pass between two rows of the same result.
  const qint64 now = s_.clock->wall_ms();
  for (const Json& row : rows) {
    if (row.is_object() && !_pending_order_row_cancel_hold_active(row, account_key, now)) out.push_back(row);
  }
  return out;
}

// ---- partial close

void PositionsMonitor::_remember_broker_partial_close_hold(const std::string& account_key, long long ticket,
                                                                     double expected_volume, qint64 duration_ms) {
  // A negative volume becomes 0, and so does NaN, because std::max keeps its first argument when
  // the comparison fails. The check below then refuses both.
  const double volume = std::max(0.0, expected_volume);
  if (ticket <= 0 || !(volume > 0.0)) return;
  const qint64 duration = std::max(PARTIAL_CLOSE_HOLD_MIN_MS, duration_ms);
  // The account key is used as given, without the trimming done for the other holds, so setting,
  // finding and clearing need the same spelling.
  const PartialCloseHold hold{ticket, account_key, volume, s_.clock->wall_ms() + duration};
  partial_holds_[{0, account_key, ticket}] = hold;
  partial_holds_[{0, std::string(), ticket}] = hold;
  partial_holds_[{1, std::string(), ticket}] = hold;
  _broker_partial_trace("windows.partial_hold.set", {{"account_key", account_key},
                                                      {"ticket", ticket},
                                                      {"expected_volume", volume},
                                                      {"until_ms", hold.until_ms},
                                                      {"duration_ms", duration}});
}

// Looks under the account first and then under the two keys with an empty account. Callers test
// active() on the result, as a ticket without a hold gives a default one.
PartialCloseHold PositionsMonitor::_broker_partial_close_hold_for(const std::string& account_key,
                                                                            long long ticket,
                                                                            std::optional<qint64> now_ms) {
  const qint64 now = now_ms.value_or(s_.clock->wall_ms());
  for (const auto& key : {std::make_tuple(0, account_key, ticket), std::make_tuple(0, std::string(), ticket),
                          std::make_tuple(1, std::string(), ticket)}) {
    const auto at = partial_holds_.find(key);
    if (at == partial_holds_.end()) continue;
    // A copy, because the erases below destroy the map entry while its account and ticket are
    // still needed.
    const PartialCloseHold hold = at->second;
    if (hold.until_ms > 0 && hold.until_ms >= now) return hold;  // the end time itself still holds
    // Erases under the account stored in the hold, which may differ from the one asked for when
    // the hold was found through an empty-account key.
    partial_holds_.erase({0, hold.account_key, hold.ticket});
    partial_holds_.erase({0, std::string(), hold.ticket});
    partial_holds_.erase({1, std::string(), hold.ticket});
  }
  return {};
}

void PositionsMonitor::_clear_broker_partial_close_hold(const std::string& account_key, long long ticket) {
  partial_holds_.erase({0, account_key, ticket});
  partial_holds_.erase({0, std::string(), ticket});
  partial_holds_.erase({1, std::string(), ticket});
  _broker_partial_trace("windows.partial_hold.clear", {{"account_key", account_key}, {"ticket", ticket}});
}

// Merges a poll with the rows shown before. With tickets 1, 2 and 3 shown, only 1 coming in and a
// partial-close hold of 0.5 on 2, the rows are 1 and 2 with volume 0.5; held is 2, closed is 2 and
// 3, and effectively closed is only 3.
PollMerge PositionsMonitor::_broker_live_positions_with_partial_holds(const std::string& account_key,
                                                                                const Json& previous_rows,
                                                                                const Json& incoming_rows) {
  // Only a held row is copied, so the previous rows are looked at in place.
  std::map<long long, const Json*> previous;
  if (previous_rows.is_array()) {
    for (const Json& row : previous_rows) {
      // The map points into previous_rows, which must stay unchanged until the merge is done. If a
      // ticket occurs twice, its first row is kept.
      if (const long long ticket = position_row_ticket(row); ticket > 0) previous.emplace(ticket, &row);
    }
  }
  PollMerge merge;
  std::set<long long> fresh;
  if (incoming_rows.is_array()) {
    for (const Json& row : incoming_rows) {
      // Incoming rows pass through in their order, even those without a ticket; such rows just
      // take no part in the comparison.
      merge.rows.push_back(row);
      if (const long long ticket = position_row_ticket(row); ticket > 0) fresh.insert(ticket);
    }
  }
  const auto closed_now = [&] {
    std::set<long long> closed;
    for (const auto& [ticket, row] : previous)
      if (!fresh.count(ticket)) closed.insert(ticket);
    return closed;
  };
  // Takes the row by value, so the previous rows stay untouched, and writes the ticket into all
  // three fields. Adding it to fresh is what makes a later closed_now leave it out.
  const auto put_back = [&](long long ticket, Json row) {
    row["ticket"] = ticket;
    row["position"] = ticket;
    row["id"] = ticket;
    merge.rows.push_back(std::move(row));
    fresh.insert(ticket);
    merge.held_tickets.push_back(ticket);
  };
  std::set<long long> closed = closed_now();
  // The check passes on a single held ticket, but only tickets with a hold of their own return.
  // With 7 and 8 shown, an empty snapshot and a hold on 7, row 7 is put back and 8 stays closed.
  if (_broker_should_hold_empty_position_snapshot(account_key, previous_rows, incoming_rows)) {
    for (const long long ticket : closed) {
      if (_broker_visual_open_hold_active(account_key, ticket)) put_back(ticket, *previous[ticket]);
    }
    // Counted again so that rows just put back are not listed as closed. Rows put back by the
    // partial-close loop below do stay in closed_tickets and leave only the effective list.
    closed = closed_now();
  }
  const qint64 now = s_.clock->wall_ms();
  for (const long long ticket : closed) {
    const PartialCloseHold hold = _broker_partial_close_hold_for(account_key, ticket, now);
    if (!hold.active() || !(hold.expected_volume > 0.0)) continue;
    // The previous row still has the volume from before the partial close, so both volume fields
    // take the expected remainder: 1.0 becomes 0.4 when 0.4 is expected to be left.
    Json row = *previous[ticket];
    row["volume"] = hold.expected_volume;
    row["qty"] = hold.expected_volume;
    put_back(ticket, std::move(row));
  }
  std::set<long long> effective = closed;
  for (const long long ticket : merge.held_tickets) effective.erase(ticket);
  std::set<long long> previous_tickets;
  for (const auto& entry : previous) previous_tickets.insert(entry.first);
  merge.previous_tickets = ascending_tickets(previous_tickets);
  // Holds each ticket of the merged rows, the put-back ones included, and not just those that were
  // absent before.
  merge.new_tickets = ascending_tickets(fresh);
  merge.closed_tickets = ascending_tickets(closed);
  merge.effective_closed_tickets = ascending_tickets(effective);
  return merge;
}

}  // namespace vantrel
