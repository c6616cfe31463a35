// Demo triggers: pending fills and stop-loss and take-profit closes, on the
// live quote and on the stored bars of the main database, which let an
// account catch up on what happened while the program was closed. There is
// no timer: the sync runs inside every desk operation and every accepted
// live bar, under the store lock.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/result.h"
#include "core/value_rules.h"
#include "storage/sqlite_counted.h"
#include "trading/demo_engine_query.h"
#include "trading/demo_engine_repo.h"
#include "trading/demo_engine_rows.h"

namespace vantrel {
namespace demo_engine_triggers_cpp {

// Demo quotes carry no spread.
constexpr double kHalfSpread = 0.0;

// Anything but the two buy kinds gives false, unknown text included.
// trigger_pending_with_spec_locked has already returned for unknown kinds by the time it picks the
// position type from this.
bool is_buy_kind(const std::string& kind) {
  return kind == "buy_limit" || kind == "buy_stop";
}

// The millisecond stamp wins when it is set, otherwise the seconds are scaled: (0, 1700) gives
// 1700000. Two unset stamps give 0, which the callers read as an unknown time.
qint64 ms_of(qint64 msc, qint64 sec) {
  return msc > 0 ? msc : sec * 1000;
}

// The price a stop-type trigger fills at: a bar that opened beyond the level
// after the level existed reached it only through a gap, and its open is the
// first price that traded there. A level stamped with the bar's own start (a
// fill inside the bar) did not exist at its open. `beyond` is +1 when prices above the
// level trigger it (a buy stop, a sell's stop-loss), -1 when prices below do.
double stop_fill_price(double level, int beyond, double open, qint64 bar_start_msc, qint64 since_msc,
                       double half) {
  // The negated test also turns away a NaN open. Without a usable open, or when the bar began no
  // later than the level, no gap can be shown and the level itself is the price.
  if (!(open > 0) || bar_start_msc <= since_msc) return level;
  // The open must lie more than half a point past the level. For a buy position's stop-loss at
  // 1.1000 with half = 0.00005, an open of 1.0950 becomes the fill price, while 1.09998 still
  // fills at 1.1000.
  const bool gapped = beyond > 0 ? open > level + half : open < level - half;
  return gapped ? open : level;
}

// The first bar whose end lies after the mark; bars are in ascending time.
std::size_t first_bar_after(const std::vector<DemoMarketBar>& bars, qint64 tf, qint64 mark_msc) {
  // The binary search relies on the ascending order of the bars. With tf = 60, a bar at second 600
  // ends at 660000 ms: a mark of 660000 skips it, a mark of 600000 still returns it. The scans
  // below store bar starts as their marks, so they meet the last scanned bar again.
  auto it = std::partition_point(bars.begin(), bars.end(),
                                 [&](const DemoMarketBar& b) { return (b.t + tf) * 1000 <= mark_msc; });
  return static_cast<std::size_t>(it - bars.begin());
}

}  // namespace demo_engine_triggers_cpp

// Tells whether a bar's range reached the order's price, with half a point of tolerance in favour
// of the fill. A buy_limit at 1.1000 with point 0.0001 triggers from a low of 1.10005 downwards,
// give or take rounding. The kind must arrive trimmed and in lower case, since any other text
// gives false.
bool _pending_trigger_from_range(std::string_view kind, double price, double low, double high, double point) {
  // Written as negated comparisons so that NaN is refused together with zero and negative prices.
  if (!(price > 0) || !(low > 0) || !(high > 0)) return false;
  if (high < low) std::swap(low, high);
  const double tol = std::max(0.0, 0.5 * point);
  if (kind == "buy_limit") return low <= price + tol;
  if (kind == "sell_limit") return high >= price - tol;
  if (kind == "buy_stop") return high >= price - tol;
  if (kind == "sell_stop") return low <= price + tol;
  return false;
}

namespace demo_engine_triggers_cpp {

// Falls back from the update milliseconds to the update seconds and then to the opening time. The
// stored signature and the comparison with it both use this function; if they derived the time
// differently, the cache would never match.
qint64 update_ms_of(const DemoPositionRow& row) {
  return row.time_update_msc > 0 ? row.time_update_msc
                                 : (row.time_update > 0 ? row.time_update : row.time) * 1000;
}

// The signature check of every position on every live bar, without building one.
bool same_signature(const DemoPositionSignature& s, std::string_view account_no, const DemoPositionRow& row) {
  // Compares the same fields that _position_history_signature fills in, so a field added there
  // must be added here too, or a change in it would leave old armed times in use. The account
  // number has to come in trimmed, because the signature keeps it trimmed. Prices are compared
  // exactly, so the smallest change of a level counts.
  return s.ticket == row.ticket && s.type == row.type && s.sl == row.sl && s.tp == row.tp &&
         s.initial_sl == row.initial_sl && s.initial_tp == row.initial_tp &&
         s.open_msc == ms_of(row.time_msc, row.time) && s.update_msc == update_ms_of(row) &&
         s.symbol == row.symbol && s.account_no == account_no;
}

}  // namespace demo_engine_triggers_cpp

DemoPositionSignature _position_history_signature(std::string_view account_no, const DemoPositionRow& row) {
  DemoPositionSignature s;
  s.account_no = trimmed(account_no);
  s.ticket = row.ticket;
  s.symbol = row.symbol;
  s.type = row.type;
  s.sl = row.sl;
  s.tp = row.tp;
  s.initial_sl = row.initial_sl;
  s.initial_tp = row.initial_tp;
  s.open_msc = demo_engine_triggers_cpp::ms_of(row.time_msc, row.time);
  s.update_msc = demo_engine_triggers_cpp::update_ms_of(row);
  return s;
}

// ---- armed times

DemoArmedTimes DemoRepo::_position_level_armed_times_locked(std::string_view account_no,
                                                            const DemoPositionRow& row,
                                                            const DemoSymbolSpec* spec) {
  // A quarter of a point separates a moved level from rounding noise: 0.000025 for a point of
  // 0.0001. Without a spec the tiny floor remains, which amounts to near equality.
  const double tol = std::max(0.25 * (spec ? spec->point : 0.0), 1e-12);
  const qint64 open_ms = demo_engine_triggers_cpp::ms_of(row.time_msc, row.time);
  const qint64 update_ms = demo_engine_triggers_cpp::update_ms_of(row);
  const double sl = std::max(0.0, row.sl);
  const double tp = std::max(0.0, row.tp);
  const double initial_sl = std::max(0.0, row.initial_sl);
  const double initial_tp = std::max(0.0, row.initial_tp);
  DemoArmedTimes armed;
  // A level that still equals its initial value has been in force since the opening, unless a
  // later modification below says otherwise.
  if (sl > 0 && initial_sl > 0 && std::fabs(sl - initial_sl) <= tol) armed.sl_armed_msc = open_ms;
  if (tp > 0 && initial_tp > 0 && std::fabs(tp - initial_tp) <= tol) armed.tp_armed_msc = open_ms;
  {
    // Read oldest first, with the id deciding between events of the same millisecond, so that the
    // last event that led to the present level determines its time.
    Query q(
        *this,
        "SELECT old_sl, new_sl, old_tp, new_tp, time, time_msc FROM demo_position_events "
        "WHERE account_no = ? AND position_id = ? AND event_type = 'modify' ORDER BY time_msc ASC, id ASC");
    q.bind({trimmed(account_no), row.ticket});
    while (q.step()) {
      const auto& st = q.statement();
      const double old_sl = st.column_double(0);
      const double new_sl = st.column_double(1);
      const double old_tp = st.column_double(2);
      const double new_tp = st.column_double(3);
      const qint64 at = demo_engine_triggers_cpp::ms_of(st.column_int64(5), st.column_int64(4));
      // Only an event that really moved the stop-loss, and moved it to the present value, counts.
      // With 1.10 at the opening, then 1.09, then 1.10 again, the opening time set above is
      // replaced by the time of the second change. An event that moved only the take-profit leaves
      // this time alone.
      if (std::fabs(new_sl - old_sl) > tol && sl > 0 && std::fabs(new_sl - sl) <= tol)
        armed.sl_armed_msc = at;
      // The same rule for the take-profit, kept apart because one event can change either level or
      // both.
      if (std::fabs(new_tp - old_tp) > tol && tp > 0 && std::fabs(new_tp - tp) <= tol)
        armed.tp_armed_msc = at;
    }
  }
  // No event explains the present level, so the later of opening and last update is taken. A later
  // time is the cautious choice: it keeps bars from before the level existed from triggering it.
  if (sl > 0 && armed.sl_armed_msc == 0) armed.sl_armed_msc = std::max(open_ms, update_ms);
  if (tp > 0 && armed.tp_armed_msc == 0) armed.tp_armed_msc = std::max(open_ms, update_ms);
  // A level that is not set reports 0, which the bar scan takes as not armed.
  if (!(sl > 0)) armed.sl_armed_msc = 0;
  if (!(tp > 0)) armed.tp_armed_msc = 0;
  return armed;
}

// Saves the event query while the position is unchanged. Entries are found by ticket but used only
// if the whole signature matches, so a changed level or update time leads to a new computation
// that overwrites the entry.
DemoArmedTimes DemoRepo::_cached_position_level_armed_times_locked(std::string_view account_no,
                                                                   const DemoPositionRow& row,
                                                                   const DemoSymbolSpec* spec) {
  const std::string number = trimmed(account_no);
  auto it = _armed_cache.find(row.ticket);
  if (it != _armed_cache.end() && demo_engine_triggers_cpp::same_signature(it->second.signature, number, row))
    return it->second.times;
  const DemoArmedTimes times = _position_level_armed_times_locked(number, row, spec);
  _armed_cache[row.ticket] = ArmedEntry{_position_history_signature(number, row), times};
  return times;
}

// Drops the remembered times of one ticket, so the next lookup reads the events again. A ticket
// without an entry is no error.
void DemoRepo::_invalidate_position_runtime_locked(qint64 ticket) {
  _armed_cache.erase(ticket);
}

// ---- history buffer

qint64 DemoRepo::_runtime_symbol_earliest_sec_locked(const DemoRuntimeAccount& rt,
                                                     const std::string& symbol) const {
  using demo_engine_triggers_cpp::ms_of;
  // 0 stands for nothing found yet and is also the result when no order or position has a usable
  // time; sync_symbol_locked then works without a buffer.
  qint64 earliest = 0;
  auto consider = [&](qint64 ms) {
    if (ms > 0 && (earliest == 0 || ms < earliest)) earliest = ms;
  };
  // An order matters from its placing on, so its setup time bounds how far back bars are needed.
  if (auto it = rt.pending_orders_by_symbol.find(symbol); it != rt.pending_orders_by_symbol.end())
    for (const auto& [ticket, p] : it->second) consider(ms_of(p.row.time_setup_msc, p.row.time_setup));
  if (auto it = rt.live_trades_by_symbol.find(symbol); it != rt.live_trades_by_symbol.end()) {
    // Three times are offered for a position, and the smallest one wins. The scan mark may lie
    // before the opening, as it is a bar start, and the buffer must reach back that far.
    for (const auto& [ticket, p] : it->second) {
      consider(ms_of(p.row.time_msc, p.row.time));
      consider(ms_of(p.row.time_update_msc, p.row.time_update));
      consider(p.last_processed_msc);
    }
  }
  // The division rounds down, 1700000123456 ms to second 1700000123, so the load starts a little
  // too early rather than too late.
  return earliest / 1000;
}

// Keeps one bar buffer for each symbol of the account and extends it instead of loading it anew.
// The returned reference points into the account's own map, and sync_symbol_locked holds on to it
// while it works through the symbol.
SymbolHistoryBuffer& DemoRepo::_runtime_history_buffer_locked(DemoRuntimeAccount& rt,
                                                              const std::string& symbol, qint64 since_sec) {
  const qint64 latest = _latest_completed_bar_time_locked(symbol);
  auto it = rt.history_buffer_by_symbol.find(symbol);
  // A buffer is reusable only if it reaches back at least to the requested second. An earlier
  // request, for instance after an older order turned up, falls through to a full load that
  // replaces it.
  if (it != rt.history_buffer_by_symbol.end() && it->second.loaded_from_sec <= since_sec && it->second.bars) {
    SymbolHistoryBuffer& buffer = it->second;
    if (buffer.latest_t >= latest) return buffer;
    // Reads from the newest known time itself, not from the one after it, so a bar that was stored
    // again with new values can replace the buffered one.
    DemoMarketBars read =
        _market_bars_from_db_locked(symbol, buffer.latest_t > 0 ? buffer.latest_t : since_sec);
    std::vector<DemoMarketBar>& bars = *buffer.bars;
    if (!read.bars.empty()) {
      // Only the tail can overlap what was read.
      const qint64 first_t = read.bars.front().t;
      // With bars at 60, 120 and 180 buffered and 180 and 240 read, the tail starts at 180. The
      // bars at 60 and 120 stay untouched, and the merge puts back the new 180 and 240.
      auto tail = std::lower_bound(bars.begin(), bars.end(), first_t,
                                   [](const DemoMarketBar& b, qint64 t) { return b.t < t; });
      std::map<qint64, DemoMarketBar> merged;
      for (auto i = tail; i != bars.end(); ++i) merged[i->t] = *i;
      // Inserted after the buffered tail, so what was just read wins for the same time. The map
      // also restores the ascending order without duplicates, which the binary searches need.
      for (const auto& b : read.bars) merged[b.t] = b;
      bars.erase(tail, bars.end());
      for (auto& [t, b] : merged) bars.push_back(b);
    }
    if (read.tf_sec > 0) buffer.tf_sec = read.tf_sec;
    // The newest time never moves backwards. Taking in the latest completed time as well ends the
    // rereading when the query brought nothing new.
    buffer.latest_t = std::max({buffer.latest_t, read.latest_t, latest});
    return buffer;
  }
  DemoMarketBars read = _market_bars_from_db_locked(symbol, since_sec);
  SymbolHistoryBuffer buffer;
  buffer.symbol = symbol;
  buffer.loaded_from_sec = since_sec;
  buffer.latest_t = read.latest_t > 0 ? read.latest_t : latest;
  buffer.tf_sec = read.tf_sec;
  buffer.bars = std::move(read.bars);
  SymbolHistoryBuffer& slot = rt.history_buffer_by_symbol[symbol];
  slot = std::move(buffer);
  return slot;
}

// ---- stored-bar scans

std::optional<DemoQuote> DemoRepo::_resolve_pending_from_history_buffer_locked(
    RuntimePending& pending, const SymbolHistoryBuffer& buffer, const DemoSymbolSpec* spec) {
  // Without a spec there is no point size for the tolerance, and without bars there is nothing to
  // scan. The scan mark is left as it was.
  if (!spec || !buffer.bars) return std::nullopt;
  const DemoPendingRow& row = pending.row;
  const qint64 setup = demo_engine_triggers_cpp::ms_of(row.time_setup_msc, row.time_setup);
  // An order without a setup time cannot be placed among the bars, so the stored bars never fill
  // it.
  if (setup <= 0) return std::nullopt;
  const qint64 tf = std::max<qint64>(1, buffer.tf_sec);
  const std::string kind = to_lower(trim(row.type_name));
  qint64 mark = pending.last_processed_msc;
  const auto& bars = *buffer.bars;
  for (std::size_t i =
           demo_engine_triggers_cpp::first_bar_after(bars, tf, std::max(setup, pending.last_processed_msc));
       i < bars.size(); ++i) {
    const DemoMarketBar& b = bars[i];
    // The running bar is left to the live quote, because its range can still grow.
    if (b.is_current || b.t <= 0) continue;
    const qint64 start = b.t * 1000;
    const qint64 end = (b.t + tf) * 1000;
    // A bar is passed over if it ended before the order was placed. The bar in which it was placed
    // does get through; trigger_pending_with_spec_locked tests the hit again with stricter rules
    // for that bar.
    if (end <= setup || end <= pending.last_processed_msc) continue;
    if (_pending_trigger_from_range(kind, row.price, b.l, b.h, spec->point)) {
      pending.last_processed_msc = std::max(mark, start);
      DemoQuote hit;
      hit.symbol = spec->symbol;
      // The bar is presented as a quote so that one fill routine serves both stored bars and live
      // prices. Bid and ask are equal, taken from the close, or from the order's price if the bar
      // has no close.
      hit.bid = hit.ask = hit.last = b.c > 0 ? b.c : row.price;
      hit.time = b.t;
      hit.time_msc = start;
      hit.open = b.o;
      hit.high = b.h;
      hit.low = b.l;
      hit.close = b.c;
      hit.tf_sec = tf;
      // With the receipt time equal to the bar's start, the freshness window in
      // trigger_pending_with_spec_locked is always met for a stored bar.
      hit.updated_msc = start;
      return hit;
    }
    mark = std::max(mark, start);
  }
  // The mark is the start of the last finished bar seen, not its end. That bar therefore still
  // ends after the mark and is tested again by the next scan.
  pending.last_processed_msc = std::max(pending.last_processed_msc, mark);
  return std::nullopt;
}

// Walks the finished bars until one reaches an armed level and returns the price and time to close
// at, without closing anything itself. The scan mark advances only when the walk ends without a
// hit; after a close or an ambiguous bar it stays, so a position that remains open meets that bar
// again.
DemoHistoryResolution DemoRepo::_resolve_position_from_history_buffer_locked(
    std::string_view account_no, RuntimePosition& position, const SymbolHistoryBuffer& buffer,
    const DemoSymbolSpec* spec) {
  using demo_engine_triggers_cpp::kHalfSpread;
  const DemoPositionRow& row = position.row;
  const double sl = std::max(0.0, row.sl);
  const double tp = std::max(0.0, row.tp);
  if (!spec || (!(sl > 0) && !(tp > 0)) || !buffer.bars) return {};
  const DemoArmedTimes armed = _cached_position_level_armed_times_locked(account_no, row, spec);
  const qint64 sl_since = sl > 0 ? armed.sl_armed_msc : 0;
  const qint64 tp_since = tp > 0 ? armed.tp_armed_msc : 0;
  if (sl_since == 0 && tp_since == 0) return {};

  const qint64 tf = std::max<qint64>(1, buffer.tf_sec);
  const double half = 0.5 * spec->point;
  // Everything that is not a sell is treated as a buy, the same split as in sync_position_locked.
  const bool buy = row.type != POSITION_TYPE_SELL;
  qint64 scanned_until = 0;
  qint64 mark = position.last_processed_msc;
  const auto& bars = *buffer.bars;
  auto close_at = [&](double level, int reason, const DemoMarketBar& b) {
    DemoHistoryResolution r;
    // Only the stop-loss can take the price of a gap. A take-profit closes at its level even if
    // the bar opened beyond it, so a gain is never raised by a gap.
    if (reason == DEAL_REASON_SL)
      level = demo_engine_triggers_cpp::stop_fill_price(level, buy ? -1 : 1, b.o, b.t * 1000, sl_since, half);
    r.close_price = demo_rows::round_to(level, spec->digits);
    r.reason = reason;
    r.time = b.t;
    r.time_msc = b.t * 1000;
    r.scanned_until = b.t;
    r.scanned_until_msc = b.t * 1000;
    return r;
  };
  for (std::size_t i = demo_engine_triggers_cpp::first_bar_after(bars, tf, position.last_processed_msc);
       i < bars.size(); ++i) {
    const DemoMarketBar& b = bars[i];
    if (b.is_current || b.t <= 0) continue;
    const qint64 start = b.t * 1000;
    const qint64 end = (b.t + tf) * 1000;
    if (end <= position.last_processed_msc) continue;
    // A level takes part only in bars that end after it was armed.
    const bool sl_active = sl > 0 && sl_since > 0 && end > sl_since;
    const bool tp_active = tp > 0 && tp_since > 0 && end > tp_since;
    // A level set inside a bar counts from the next bar on.
    const bool sl_overlap = sl_active && sl_since >= start && sl_since < end;
    // A level armed at 630000 ms falls inside the bar from 600000 to 660000 and is first tested in
    // the bar at 660000. A level armed exactly at 600000 also waits. This covers orders filled
    // from a stored bar: the position opens at that bar's start or later, so the filling bar does
    // not close it too.
    const bool tp_overlap = tp_active && tp_since >= start && tp_since < end;
    bool sl_hit = false;
    bool tp_hit = false;
    if (buy) {
      // Both comparisons lean towards the trigger by half a point. For a buy the low threatens the
      // stop-loss and the high reaches the take-profit; for a sell the roles are swapped.
      sl_hit = sl_active && !sl_overlap && b.l <= sl + kHalfSpread + half;
      tp_hit = tp_active && !tp_overlap && b.h >= tp + kHalfSpread - half;
    } else {
      sl_hit = sl_active && !sl_overlap && b.h >= sl - kHalfSpread - half;
      tp_hit = tp_active && !tp_overlap && b.l <= tp - kHalfSpread + half;
    }
    // An open beyond the stop-loss settles the order, as the stop-loss was then reached first.
    // stop_fill_price returns the level unchanged when there is no gap, so an unequal result is
    // the sign of one.
    if (sl_hit && tp_hit) {
      // Which came first inside the bar is unknown, unless the bar opened
      // through the stop-loss: positions rebuilt from the tables take the
      // stop-loss, live ones leave it to the live rule.
      const bool gapped =
          demo_engine_triggers_cpp::stop_fill_price(sl, buy ? -1 : 1, b.o, start, sl_since, half) != sl;
      if (position.conservative_history_replay || gapped) return close_at(sl, DEAL_REASON_SL, b);
      // No price is set here, so the caller does not close on this result and goes on to the live
      // quote. The time reached so far is still passed back.
      position.ambiguity_state = "sl_tp_same_bar";
      DemoHistoryResolution r;
      r.ambiguous = true;
      r.scanned_until = scanned_until;
      r.scanned_until_msc = mark;
      return r;
    }
    if (sl_hit) return close_at(sl, DEAL_REASON_SL, b);
    if (tp_hit) return close_at(tp, DEAL_REASON_TP, b);
    scanned_until = b.t;
    mark = std::max(mark, start);
  }
  position.last_processed_msc = std::max(position.last_processed_msc, mark);
  DemoHistoryResolution r;
  // Without a single bar scanned, the buffer's newest time is reported, so the caller can still
  // date a live close no earlier than the stored data.
  r.scanned_until = scanned_until > 0 ? scanned_until : buffer.latest_t;
  r.scanned_until_msc = mark > 0 ? mark : buffer.latest_t * 1000;
  return r;
}

// ---- pending fill

qint64 DemoRepo::_trigger_pending_locked(std::string_view account_no, const DemoPendingRow& row,
                                         const std::optional<DemoQuote>& tick,
                                         std::optional<std::pair<qint64, qint64>> when) {
  // Returns 0, meaning not filled, when the symbol has no spec or no quote can be had. A quote
  // handed in by the caller is preferred over looking one up.
  const auto spec = _spec_for_symbol_locked(row.symbol);
  if (!spec) return 0;
  std::optional<DemoQuote> quote = tick;
  if (!quote) quote = ok_value(_quote_locked(account_no, *spec));
  if (!quote) return 0;
  return trigger_pending_with_spec_locked(account_no, row, *spec, *quote, when);
}

// Decides whether the quote fills the order and, if so, turns it into a position, returning the
// new ticket or 0. The prices are tried first, then the range of the quote's bar. The runtime
// account is not updated here; sync_symbol_locked does that after a fill.
qint64 DemoRepo::trigger_pending_with_spec_locked(std::string_view account_no, const DemoPendingRow& row,
                                                  const DemoSymbolSpec& spec, const DemoQuote& q,
                                                  std::optional<std::pair<qint64, qint64>> when) {
  using demo_engine_triggers_cpp::ms_of;
  const std::string kind = to_lower(trim(row.type_name));
  const double price = row.price;
  const double half = 0.5 * spec.point;
  bool fills = false;
  // Buys are compared with the ask and sells with the bid. Limits need a price at least as good as
  // theirs, stops a price that has reached theirs, both with half a point of tolerance.
  if (kind == "buy_limit") {
    fills = q.ask <= price + half;
  } else if (kind == "sell_limit") {
    fills = q.bid >= price - half;
  } else if (kind == "buy_stop") {
    fills = q.ask >= price - half;
  } else if (kind == "sell_stop") {
    fills = q.bid <= price + half;
  } else {
    return 0;
  }
  const qint64 setup = ms_of(row.time_setup_msc, row.time_setup);
  // The price of the moment may have come back from a level it touched earlier in the bar, so the
  // bar's high and low get a say, but only as far as they can be tied to the time after the
  // placing.
  if (!fills) {
    const qint64 bar_start = ms_of(q.time_msc, q.time);
    const qint64 tf_sec = q.tf_sec > 1 ? q.tf_sec : _timeframe_seconds(q.tf.empty() ? "M1" : q.tf);
    const qint64 receipt = q.updated_msc;
    // At least five minutes, or two bar lengths if that is longer: 300000 ms for a 60-second bar,
    // 7200000 ms for an hourly one. A receipt time further from the bar's start makes the range
    // unusable here.
    const qint64 window = std::max<qint64>(300000, tf_sec * 2000);
    const bool comparable = bar_start > 0 && setup > 0 && setup <= bar_start &&
                            (receipt <= 0 || std::llabs(receipt - bar_start) <= window);
    if (comparable) {
      // The whole bar lies after the order's setup.
      fills = _pending_trigger_from_range(kind, price, q.low, q.high, spec.point);
    } else if (bar_start > 0 && row.has_setup_bar && bar_start == row.setup_bar_msc) {
      // Placed inside this very bar: only a move beyond what the bar had
      // reached at placement counts.
      const double tol = half;
      // What the bar had already reached when the order was placed. A value of 0 means no record,
      // and then touching the price is enough.
      const double rec_high = row.setup_high;
      const double rec_low = row.setup_low;
      if (kind == "buy_stop" || kind == "sell_limit") {
        // Take a buy stop at 1.2000 with tol = 0.00005. If the recorded high was 1.2010, the bar
        // must rise above 1.20105 to prove a new move. If it was 1.1990, the price had not been
        // reached yet, and a bar high of 1.2000 is enough.
        fills =
            q.high >= price - tol && (!(rec_high > 0) || rec_high < price - tol || q.high > rec_high + tol);
      } else {
        // The mirror image for buy limits and sell stops, which trigger on falling prices: the low
        // must reach the price and, if it had been there before the placing, fall clearly below
        // the recorded low.
        fills = q.low <= price + tol && (!(rec_low > 0) || rec_low > price + tol || q.low < rec_low - tol);
      }
    }
  }
  if (!fills) return 0;
  double fill_price = price;
  // A limit order fills at its own price. A stop order can fill at the bar's open if the price
  // jumped over it, provided the bar began after the order was placed.
  if (kind == "buy_stop" || kind == "sell_stop") {
    fill_price = demo_engine_triggers_cpp::stop_fill_price(price, kind == "buy_stop" ? 1 : -1, q.open,
                                                           ms_of(q.time_msc, q.time), setup, half);
  }

  // For a stored bar the caller passes the bar's time; for a live fill the quote's time is used,
  // and the clock only if the quote has none.
  qint64 sec = when ? when->first : q.time;
  qint64 msc = when ? when->second : q.time_msc;
  if (sec <= 0) {
    std::tie(sec, msc) = now_pair();
  } else if (msc <= 0) {
    msc = sec * 1000;
  }
  // Bar times can lie before the placing of an order filled inside the bar;
  // a position never opens before its order existed.
  if (setup > msc) {
    // An order placed at 630500 ms and filled by the bar that started at 600000 opens its position
    // at 630500, second 630. This also keeps the levels, armed at the opening, from counting
    // before the order existed.
    msc = setup;
    sec = setup / 1000;
  }

  const std::string number = trimmed(account_no);
  DemoPositionRow pos;
  pos.account_no = number;
  pos.symbol = demo_rows::upper_trimmed(row.symbol);
  pos.type = demo_engine_triggers_cpp::is_buy_kind(kind) ? POSITION_TYPE_BUY : POSITION_TYPE_SELL;
  pos.volume = row.volume;
  pos.price_open = demo_rows::round_to(fill_price, spec.digits);
  pos.sl = std::max(0.0, row.sl);
  pos.tp = std::max(0.0, row.tp);
  // Orders without a number of their own get the common default.
  pos.magic = row.magic != 0 ? row.magic : static_cast<qint64>(MAGIC);
  pos.comment = row.comment;
  pos.time = pos.time_update = sec;
  pos.time_msc = pos.time_update_msc = msc;
  pos.initial_volume = row.volume;
  // Initial and present levels start out equal, which is how _position_level_armed_times_locked
  // recognises them as armed since the opening.
  pos.initial_sl = pos.sl;
  pos.initial_tp = pos.tp;
  pos.source_order_id = row.ticket;

  // The new position, its entry deal and the removal of the order belong together. The commit is
  // reached only after the three steps have run, so a failure between them does not commit a
  // position whose order is still pending.
  begin_write_locked();
  sqlite::Transaction savepoint(db_);
  const qint64 ticket = insert_position_locked(pos);
  // The deal is built from this row, so the ticket has to be in it first.
  pos.ticket = ticket;
  _record_deal_locked(demo_rows::entry_deal(pos, row.ticket));
  {
    Query del(*this, "DELETE FROM demo_pending_orders WHERE account_no = ? AND ticket = ?");
    del.bind({number, row.ticket});
    del.run();
  }
  savepoint.commit();
  return ticket;
}

// ---- sync

void DemoRepo::_sync_locked(std::string_view account_no, const std::set<std::string>* live_symbols) {
  const std::string number = trimmed(account_no);
  if (number.empty()) return;
  begin_read_locked();
  ensure_account(number);
  // The reference is kept for the whole pass. Reconciling comes before the symbols are collected,
  // so the selection reflects the reconciled state.
  DemoRuntimeAccount& rt = _runtime_account_locked(number);
  _runtime_reconcile_account_locked(rt);
  std::set<std::string> symbols;
  const std::set<std::string> active = _runtime_active_symbols(rt);
  // With a live set, only symbols in which the account is active are synced. Without one, the
  // active symbols are joined by those marked dirty, even if nothing is open in them any more.
  if (live_symbols) {
    for (const auto& s : active)
      if (live_symbols->count(s)) symbols.insert(s);
  } else {
    symbols = active;
    symbols.insert(rt.dirty_symbols.begin(), rt.dirty_symbols.end());
  }
  // Iterates over a separate set because sync_symbol_locked erases from rt.dirty_symbols as it
  // goes.
  for (const auto& symbol : symbols) sync_symbol_locked(rt, symbol);
  commit_locked();
}

// Handles one symbol in the order of events: pending orders first, then positions, including those
// just filled. For both, stored bars come before the live quote, so what happened earlier is
// settled first.
void DemoRepo::sync_symbol_locked(DemoRuntimeAccount& rt, const std::string& symbol) {
  const std::string& number = rt.account_no;
  const std::optional<DemoSymbolSpec> spec = _spec_for_symbol_locked(symbol);
  const DemoSymbolSpec* sp = spec ? &*spec : nullptr;
  // The oldest time still of interest decides how far back the buffer must reach.
  const qint64 earliest = _runtime_symbol_earliest_sec_locked(rt, symbol);
  SymbolHistoryBuffer* buffer =
      earliest > 0 ? &_runtime_history_buffer_locked(rt, symbol, earliest) : nullptr;

  bool live_read = false;
  std::optional<DemoQuote> live;
  auto live_quote = [&]() -> const std::optional<DemoQuote>& {
    // The quote is fetched on first need and at most once, so the orders and positions of this
    // pass see the same prices. The flag is set before the read, so a missing quote or a failed
    // read is not tried again here.
    if (!live_read) {
      live_read = true;
      if (sp) live = market_quote_for_spec_locked(*sp);
    }
    return live;
  };

  std::set<qint64> freshly_filled;
  // The tickets are copied because a fill removes the order from the map that would otherwise be
  // walked.
  std::vector<qint64> pending_tickets;
  if (auto it = rt.pending_orders_by_symbol.find(symbol); it != rt.pending_orders_by_symbol.end())
    for (const auto& [ticket, p] : it->second) pending_tickets.push_back(ticket);
  for (const qint64 ticket : pending_tickets) {
    // Looked up afresh for each ticket, since removing the previous order may have changed the
    // map.
    auto sit = rt.pending_orders_by_symbol.find(symbol);
    if (sit == rt.pending_orders_by_symbol.end()) break;
    auto pit = sit->second.find(ticket);
    if (pit == sit->second.end()) continue;
    RuntimePending& pending = pit->second;
    if (!sp) continue;
    qint64 filled = 0;
    // On a failure the order stays pending; the next sync tries again.
    sqlite::counted("demo_engine_triggers.sync_symbol_locked", [&] {
      if (buffer) {
        // The fill is dated to the stored bar rather than to the present. The fill routine may
        // refuse the hit, and then the live quote below gets its turn.
        if (auto hit = _resolve_pending_from_history_buffer_locked(pending, *buffer, sp))
          filled = trigger_pending_with_spec_locked(number, pending.row, *sp, *hit,
                                                    std::make_pair(hit->time, hit->time_msc));
      }
      if (!filled) {
        const auto& q = live_quote();
        if (!q) return;
        filled = trigger_pending_with_spec_locked(number, pending.row, *sp, *q, std::nullopt);
      }
    });
    if (filled) {
      // The pending reference must not be used after this point, because its entry is removed. The
      // position is read back from the table, so the runtime account holds what was actually
      // stored.
      _runtime_remove_pending_locked(rt, ticket);
      if (auto row = open_position_row_locked(number, filled))
        _runtime_add_position_row_locked(rt, *row, false);
      freshly_filled.insert(filled);
    }
  }

  // Collected after the fills, so a position created above is included. An order filled by an old
  // bar can thus be closed by a later stored bar in the same pass.
  std::vector<qint64> position_tickets;
  if (auto it = rt.live_trades_by_symbol.find(symbol); it != rt.live_trades_by_symbol.end())
    for (const auto& [ticket, p] : it->second) position_tickets.push_back(ticket);
  for (const qint64 ticket : position_tickets) {
    if (!sp) break;
    auto sit = rt.live_trades_by_symbol.find(symbol);
    if (sit == rt.live_trades_by_symbol.end()) break;
    auto pit = sit->second.find(ticket);
    if (pit == sit->second.end()) continue;
    RuntimePosition& position = pit->second;
    // On a failure the position stays open; the next sync tests it again.
    sqlite::counted("demo_engine_triggers.sync_symbol_locked", [&] {
      sync_position_locked(rt, position, *sp, buffer, live_quote(), freshly_filled.count(ticket) > 0);
    });
  }
  rt.dirty_symbols.erase(symbol);
}

// Tests one position against the stored bars, then values it at the live quote and tests its
// levels there. It closes the position at most once, and removal from the runtime account always
// comes last.
void DemoRepo::sync_position_locked(DemoRuntimeAccount& rt, RuntimePosition& position,
                                    const DemoSymbolSpec& spec, SymbolHistoryBuffer* buffer,
                                    const std::optional<DemoQuote>& q, bool freshly_filled) {
  const std::string& number = rt.account_no;
  const DemoSymbolSpec* sp = &spec;
  const qint64 ticket = position.ticket;
  // A copy: closing drops the cache entry.
  const DemoPositionRow row = position.row;

  qint64 scanned_until = 0;
  if (buffer) {
    const DemoHistoryResolution res =
        _resolve_position_from_history_buffer_locked(number, position, *buffer, sp);
    if (res.close_price > 0 && (res.reason == DEAL_REASON_SL || res.reason == DEAL_REASON_TP)) {
      begin_write_locked();
      sqlite::Transaction savepoint(db_);
      const auto closed = _close_position_locked(number, row, res.close_price, res.reason, std::nullopt,
                                                 std::make_pair(res.time, res.time_msc));
      // If the close is refused, the savepoint is not committed and the live quote is tried
      // instead.
      if (closed.ok) {
        savepoint.commit();
        // The position parameter refers to the entry removed here, so nothing may touch it
        // afterwards. The ticket was copied at the start for this reason.
        _runtime_remove_position_locked(rt, ticket);
        return;
      }
    }
    scanned_until = res.scanned_until;
  }

  if (!q) return;
  position.floating_pl = demo_rows::round6(demo_rows::position_profit_at(*sp, row, q->bid, q->ask));
  // A position is valued at the price it would close at: the ask for a sell, the bid for a buy.
  position.price_current = row.type == POSITION_TYPE_SELL ? q->ask : q->bid;
  position.priced_live = true;
  // Its levels meet the live quote from the next sync on.
  if (freshly_filled) return;

  const double sl = std::max(0.0, row.sl);
  const double tp = std::max(0.0, row.tp);
  const DemoArmedTimes armed = _cached_position_level_armed_times_locked(number, row, sp);
  const qint64 effective = _tick_effective_msc(*q);
  // A quote older than the arming time, or without a usable time, must not trigger the level. An
  // armed time of 0 sets no such limit.
  const bool sl_ready = !(armed.sl_armed_msc > 0 && (effective == 0 || effective < armed.sl_armed_msc));
  const bool tp_ready = !(armed.tp_armed_msc > 0 && (effective == 0 || effective < armed.tp_armed_msc));
  if ((sl > 0 || tp > 0) && !((sl > 0 && sl_ready) || (tp > 0 && tp_ready))) return;

  const double half = 0.5 * sp->point;
  double level = 0.0;
  int reason = 0;
  if (row.type != POSITION_TYPE_SELL) {
    // The stop-loss is tested first, so it wins if both conditions hold for the same quote.
    if (sl > 0 && sl_ready && q->bid <= sl + half) {
      level = sl;
      reason = DEAL_REASON_SL;
    } else if (tp > 0 && tp_ready && q->bid >= tp - half) {
      level = tp;
      reason = DEAL_REASON_TP;
    }
  } else {
    if (sl > 0 && sl_ready && q->ask >= sl - half) {
      level = sl;
      reason = DEAL_REASON_SL;
    } else if (tp > 0 && tp_ready && q->ask <= tp + half) {
      level = tp;
      reason = DEAL_REASON_TP;
    }
  }
  if (reason == 0) return;
  if (reason == DEAL_REASON_SL) {
    const int beyond = row.type == POSITION_TYPE_SELL ? 1 : -1;
    // As with stored bars, only the stop-loss can move to the open of a gapped bar, and only if
    // that bar began after the level was armed.
    level = demo_engine_triggers_cpp::stop_fill_price(level, beyond, q->open,
                                                      demo_engine_triggers_cpp::ms_of(q->time_msc, q->time),
                                                      armed.sl_armed_msc, half);
  }
  // The close is not dated before the bars already scanned. With a quote at second 600 and a scan
  // up to 660, the close gets second 660, and the milliseconds are raised to 660000 to match.
  qint64 sec = std::max(q->time, scanned_until);
  qint64 msc = q->time_msc;
  if (sec <= 0) {
    std::tie(sec, msc) = now_pair();
  } else if (msc < sec * 1000) {
    msc = sec * 1000;
  }
  begin_write_locked();
  sqlite::Transaction savepoint(db_);
  // The position closes at the level, or at the gap price found above, and not at the quote that
  // set it off.
  const auto closed = _close_position_locked(number, row, demo_rows::round_to(level, sp->digits), reason,
                                             std::nullopt, std::make_pair(sec, msc));
  if (closed.ok) {
    savepoint.commit();
    _runtime_remove_position_locked(rt, ticket);
  }
}

// Finds the accounts with an open position or a placed order in the symbol and syncs each of them
// for that symbol alone. An unknown symbol that yields no display name ends the call at once.
void DemoRepo::_sync_symbol_accounts_locked(std::string_view symbol) {
  const std::string display = _canonical_display_symbol(symbol);
  if (display.empty()) return;
  // One index seek per account, however many positions each holds.
  begin_read_locked();
  std::set<std::string> accounts;
  // Each recursive step looks for the next account number above the last one. With rows for A, A,
  // A and B it finds A, then B, then NULL, which stops the recursion and is filtered out at the
  // end.
  for (
      const char* sql : {
          "WITH RECURSIVE a(account_no) AS ("
          "SELECT (SELECT account_no FROM demo_positions WHERE symbol = ?1 AND closed = 0 "
          "ORDER BY account_no LIMIT 1) "
          "UNION ALL SELECT (SELECT account_no FROM demo_positions WHERE symbol = ?1 AND closed = 0 "
          "AND account_no > a.account_no ORDER BY account_no LIMIT 1) FROM a WHERE a.account_no IS NOT NULL) "
          "SELECT account_no FROM a WHERE account_no IS NOT NULL",
          "WITH RECURSIVE a(account_no) AS ("
          "SELECT (SELECT account_no FROM demo_pending_orders WHERE symbol = ?1 AND state = 'placed' "
          "ORDER BY account_no LIMIT 1) "
          "UNION ALL SELECT (SELECT account_no FROM demo_pending_orders WHERE symbol = ?1 AND state = "
          "'placed' "
          "AND account_no > a.account_no ORDER BY account_no LIMIT 1) FROM a WHERE a.account_no IS NOT NULL) "
          "SELECT account_no FROM a WHERE account_no IS NOT NULL",
      }) {
    Query q(*this, sql);
    q.bind({display});
    while (q.step()) accounts.insert(q.statement().column_text(0));
  }
  const std::set<std::string> only{display};
  // The accounts were gathered completely beforehand, so no query is open while the syncs write,
  // and an account with both a position and an order is visited once.
  for (const auto& account : accounts) {
    // One account's failure is logged and rolled back; the others go on.
    const bool synced = capture("demo symbol sync", [&] {
      _runtime_mark_dirty_locked(account, display);
      _sync_locked(account, &only);
    });
    // A failed sync did not get to its own commit, so its open transaction is ended here before
    // the next account starts.
    if (!synced) rollback_locked();
  }
  commit_locked();
}

}  // namespace vantrel
