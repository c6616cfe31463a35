/*
 * Folds a list of raw deals into rows of closed trades. Each usable deal is read into a plain
 * record and handed, in time order, to a folder that keeps one running state per position: entries
 * build its volume, average price and cost, exits take from them and gather in a close record held
 * by that state. A row goes out when the position is used up or reversed, or at once when its
 * opening was not seen. Rows outside the asked time range are dropped, the others sorted by
 * opening, newest first. Time order matters: an exit read before its entry would pass for one
 * without an opening.
 */
#include "application/trading_runtime/closed_trade_rows.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "application/trading_runtime/trade_risk_texts.h"
#include "core/value_rules.h"

namespace vantrel {

namespace closed_trade_rows_cpp {

// Serves twice: as the least volume a deal can have, which keeps divisions by it off zero, and as
// the remainder up to which a position counts as closed.
constexpr double kMinVolume = 1e-9;

// The numbers are those of MT5's deal entry field and are compared with it directly, so they must
// keep their values.
enum Entry { kIn = 0, kOut = 1, kInOut = 2, kOutBy = 3 };

// The fields of one deal, read in one walk over its members (a deal list of
// a long range holds tens of thousands of them).
struct Deal {
  // Points into the caller's deal list, which has to outlive this record; the snapshot is read
  // through it on demand.
  const Json* source = nullptr;
  long long type = -1;
  long long entry = -1;
  long long position_id = 0;
  std::string symbol;
  double volume = 0.0;
  double price = 0.0;
  long long time_s = 0;
  long long time_ms = 0;
  double cost = 0.0;
  double swap = 0.0;
  double profit = 0.0;
  std::string comment;
  long long ticket = 0;
  long long reason = -1;
  bool has_risk_keys = false;  // a money-management snapshot may be there

  bool buy() const { return type == 0; }
  Json snapshot() const { return has_risk_keys ? _trade_row_mm_risk_snapshot(*source) : Json(); }
};

// Deals carry plain numbers; text and other forms take the general rules.
double number_or(const Json& value, double fallback) {
  if (value.is_number_float()) {
    const double v = value.get_ref<const Json::number_float_t&>();
    return std::isfinite(v) ? v : fallback;
  }
  // is_number_integer is also true for unsigned values, which the library stores as another type;
  // those go through the general rules below, here and in whole_or.
  if (value.is_number_integer() && !value.is_number_unsigned())
    return static_cast<double>(value.get_ref<const Json::number_integer_t&>());
  const auto n = to_finite(value);
  return n ? *n : fallback;
}

long long whole_or(const Json& value, long long fallback) {
  if (value.is_number_integer() && !value.is_number_unsigned())
    return value.get_ref<const Json::number_integer_t&>();
  return to_int(value).value_or(fallback);
}

// A new key has to get past two filters before the table: its first letter must be in "mractv",
// and read_deal does not ask here for names of 3 to 8 characters.
bool is_risk_key(std::string_view key) {
  // Every key starts with one of these; most members of a deal are not keys.
  if (key.empty() || std::string_view("mractv").find(key.front()) == std::string_view::npos) return false;
  static constexpr std::string_view keys[] = {
      "money_management", "moneyManagement",  "risk_sizing",         "riskSizing",
      "risk_actual",      "riskActual",       "actual_risk",         "risk_target",
      "riskTarget",       "target_risk",      "risk_calculation_ms", "riskCalculationMs",
      "calculation_ms",   "risk_volume_rule", "riskVolumeRule",      "volume_rule"};
  return std::find(std::begin(keys), std::end(keys), key) != std::end(keys);
}

// Terminals send symbols upper case and comments without outer spaces:
// such text is kept as it is (the general rules would give it unchanged).
bool ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// Text with a byte outside ASCII is refused, since it may hold spaces or letters that need the
// general rules.
bool plain_trimmed_text(std::string_view text) {
  if (!text.empty() && (ascii_space(text.front()) || ascii_space(text.back()))) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}
bool plain_upper_text(std::string_view text) {
  return plain_trimmed_text(text) && std::none_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// Gives nothing for a deal the fold cannot use: not an object, neither buy nor sell, without a
// positive position id or without a symbol.
std::optional<Deal> read_deal(const Json& item) {
  if (!item.is_object()) return std::nullopt;
  Deal d;
  d.source = &item;
  // These members are just noted during the walk, because which one wins must not depend on the
  // order they come in.
  const Json* position_id = nullptr;
  const Json* position = nullptr;
  const Json* time_msc = nullptr;
  const Json* time = nullptr;
  double commission = 0.0;
  double fee = 0.0;
  for (const auto& [name, value] : item.get_ref<const Json::object_t&>()) {
    const std::string_view key = name;
    const auto is = [&](std::string_view known) {
      // Compares as many bytes as the known name has, without looking at the key's length. A name
      // may therefore be tested only under the case of its own length, or the read could run past
      // the key.
      return std::memcmp(key.data(), known.data(), known.size()) == 0;
    };
    // By length first: most members of a deal are compared once.
    switch (key.size()) {
      case 3:
        if (is("fee")) fee = number_or(value, 0.0);
        break;
      case 4:
        if (is("type"))
          d.type = whole_or(value, -1);
        else if (is("time"))
          time = &value;
        else if (is("swap"))
          d.swap = number_or(value, 0.0);
        break;
      case 5:
        if (is("entry"))
          d.entry = whole_or(value, -1);
        else if (is("price"))
          d.price = number_or(value, 0.0);
        break;
      case 6:
        if (is("symbol"))
          d.symbol = value.is_string() ? value.get_ref<const std::string&>() : to_text(value);
        else if (is("volume"))
          d.volume = number_or(value, 0.0);
        else if (is("profit"))
          d.profit = number_or(value, 0.0);
        else if (is("ticket"))
          d.ticket = whole_or(value, 0);
        else if (is("reason"))
          d.reason = whole_or(value, -1);
        break;
      case 7:
        if (is("comment"))
          d.comment = value.is_string() ? value.get_ref<const std::string&>() : to_text(value);
        break;
      case 8:
        if (is("position"))
          position = &value;
        else if (is("time_msc"))
          time_msc = &value;
        break;
      case 10:
        if (is("commission"))
          commission = number_or(value, 0.0);
        else
          d.has_risk_keys = d.has_risk_keys || is_risk_key(key);
        break;
      case 11:
        if (is("position_id"))
          position_id = &value;
        else
          d.has_risk_keys = d.has_risk_keys || is_risk_key(key);
        break;
      default:
        d.has_risk_keys = d.has_risk_keys || is_risk_key(key);
        break;
    }
  }
  // MT5 lists balance operations among the deals, with type 2; they end here like other
  // non-trades.
  if (d.type != 0 && d.type != 1) return std::nullopt;
  d.position_id = position_id ? whole_or(*position_id, 0) : 0;
  if (d.position_id <= 0 && position) d.position_id = whole_or(*position, 0);
  if (d.position_id <= 0) return std::nullopt;
  if (!plain_upper_text(d.symbol)) d.symbol = to_upper(trim(d.symbol));
  if (d.symbol.empty()) return std::nullopt;
  if (!plain_trimmed_text(d.comment)) d.comment = trim(d.comment);
  // A missing, zero or negative volume becomes 1e-9, so the cost splits in the fold can divide by
  // it.
  d.volume = std::max(d.volume, kMinVolume);
  d.cost = commission + fee;
  const long long msc = time_msc ? whole_or(*time_msc, 0) : 0;
  const long long seconds = time ? whole_or(*time, 0) : 0;
  // Milliseconds win when present: time_msc 1700000000123 gives 1700000000 s and keeps its 123 ms,
  // while time 1700000000 alone gives 1700000000000 ms.
  d.time_s = msc > 0 ? msc / 1000 : seconds;
  d.time_ms = msc > 0 ? msc : seconds * 1000;
  return d;
}

// The comment decides before the reason code: "[tp 1.0925]" is a
// take-profit close whatever code the broker gave it.
const char* close_reason_name(const Deal& d) {
  // Words are runs of ASCII letters and digits, matched whole: "[tp 1.0925]" splits into tp, 1 and
  // 0925, while "tpx" sets nothing. Take with profit, or stop with loss, counts as a pair wherever
  // the two stand, so "stop out" is left to the reason code.
  bool tp = false, takeprofit = false, take = false, profit = false;
  bool sl = false, stoploss = false, stop = false, loss = false;
  std::string word;
  const auto finish = [&] {
    if (word == "tp")
      tp = true;
    else if (word == "takeprofit")
      takeprofit = true;
    else if (word == "take")
      take = true;
    else if (word == "profit")
      profit = true;
    else if (word == "sl")
      sl = true;
    else if (word == "stoploss")
      stoploss = true;
    else if (word == "stop")
      stop = true;
    else if (word == "loss")
      loss = true;
    word.clear();
  };
  for (char c : d.comment) {
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9'))
      word.push_back(lower);
    else if (!word.empty())
      finish();
  }
  // A word that runs to the end of the comment has no separator to finish it.
  if (!word.empty()) finish();
  if (tp || takeprofit || (take && profit)) return "tp";
  if (sl || stoploss || (stop && loss)) return "sl";
  // In MT5's deal reasons 5 is take-profit and 4 is stop-loss; other codes count as manual.
  if (d.reason == 5) return "tp";
  if (d.reason == 4) return "sl";
  return "manual";
}

const char* status_of(std::string_view name) {
  if (name == "tp") return "TP";
  if (name == "sl") return "SL";
  return "Manual";
}

// One exit's part in a close. The volume is what it really closed, which may be less than the
// deal's, and the commission includes its share of the entry cost.
struct CloseDeal {
  long long ticket = 0;
  long long time_s = 0;
  long long time_ms = 0;
  double volume = 0.0;
  double price = 0.0;
  double profit = 0.0;
  double swap = 0.0;
  double commission = 0.0;
  const char* status_key = "manual";
  long long reason = -1;
};

// Sums up the exits of one position until its row goes out; ticket, close times and reason follow
// the latest exit.
struct CloseAggregate {
  long long id = 0;
  long long deal_ticket = 0;
  std::string symbol;
  bool buy = true;  // the side of the position being closed
  double volume = 0.0;
  std::optional<double> entry_price;
  // Sum of price times closed volume over the priced exits; divided by exit_volume it gives the
  // average exit price.
  double exit_notional = 0.0;
  double exit_volume = 0.0;
  double swap = 0.0;
  double commission = 0.0;
  double profit = 0.0;
  long long open_time = 0;
  long long open_time_msc = 0;
  long long close_time = 0;
  long long close_time_msc = 0;
  long long close_reason = -1;
  const char* close_reason_name = "manual";
  std::vector<CloseDeal> close_deals;
  std::string comment;
  Json money_management;  // null or an empty mapping when none
};

// What is still open of one position. Its volume and entry cost shrink with each partial close,
// while the close record inside grows until the row is written.
struct OpenState {
  bool buy = true;
  double open_volume = 0.0;
  std::optional<double> avg_price;
  long long open_time = 0;
  long long open_time_msc = 0;
  double entry_cost_total = 0.0;
  std::string comment;
  Json money_management;
  std::optional<CloseAggregate> close;
};

bool empty_snapshot(const Json& snapshot) {
  return !snapshot.is_object() || snapshot.empty();
}

// Volume and cost are passed apart from the deal because a reversal opens with just a part of
// both.
OpenState fresh_state(const Deal& d, double volume, double cost) {
  OpenState s;
  s.buy = d.buy();
  s.open_volume = volume;
  if (d.price > 0.0) s.avg_price = d.price;
  s.open_time = d.time_s;
  s.open_time_msc = d.time_ms;
  s.entry_cost_total = cost;
  s.comment = d.comment;
  s.money_management = d.snapshot();
  return s;
}

// The average is weighted by volume: 0.1 at 1.1000 and 0.3 at 1.2000 give 0.47 / 0.4 = 1.1750.
// Times move to the earliest known, 0 meaning unknown, and the first comment and snapshot found
// are kept.
void scale_in(OpenState& s, const Deal& d) {
  const double volume = s.open_volume + d.volume;
  s.avg_price = (s.open_volume * s.avg_price.value_or(0.0) + d.volume * d.price) / volume;
  s.open_volume = volume;
  s.entry_cost_total += d.cost;
  if (d.time_s > 0 && (s.open_time <= 0 || d.time_s < s.open_time)) s.open_time = d.time_s;
  if (d.time_ms > 0 && (s.open_time_msc <= 0 || d.time_ms < s.open_time_msc)) s.open_time_msc = d.time_ms;
  if (s.comment.empty()) s.comment = d.comment;
  if (empty_snapshot(s.money_management)) s.money_management = d.snapshot();
}

// Members appended in order: every key of a row is written once, so the
// ordered map's search for an existing key is not needed.
// The value is built in its place: no temporary to move from and destroy.
template <std::size_t N, typename V>
void put(Json::object_t& row, const char (&key)[N], V&& value) {
  // N counts the literal's closing null, so the name is N - 1 characters long.
  row.Container::emplace_back(std::piecewise_construct, std::forward_as_tuple(key, N - 1),
                              std::forward_as_tuple(std::forward<V>(value)));
}

Json number_or_null(const std::optional<double>& value) {
  return value ? Json(*value) : Json();
}

Json close_deal_json(const CloseDeal& c) {
  Json out = Json::object();
  auto& o = out.get_ref<Json::object_t&>();
  o.reserve(11);
  put(o, "deal_ticket", c.ticket);
  put(o, "time", c.time_s);
  put(o, "time_msc", c.time_ms);
  put(o, "volume", c.volume);
  put(o, "price", c.price);
  put(o, "profit", c.profit);
  put(o, "swap", c.swap);
  put(o, "commission", c.commission);
  put(o, "status_key", c.status_key);
  put(o, "status", status_of(c.status_key));
  put(o, "reason", c.reason);
  return out;
}

// The fallback key is also tried when the first one holds zero, a negative number or no number.
std::optional<double> positive_risk(const Json& snapshot, const char* key, const char* fallback_key) {
  for (const char* k : {key, fallback_key}) {
    const auto it = snapshot.find(k);
    if (it == snapshot.end()) continue;
    if (const auto n = to_finite(*it); n && *n > 0.0) return n;
  }
  return std::nullopt;
}

Json row_of(const CloseAggregate& a) {
  Json out = Json::object();
  auto& row = out.get_ref<Json::object_t&>();
  // Room for the 24 members below, or 32 with the money-management ones, so the list is not moved
  // while it fills.
  row.reserve(empty_snapshot(a.money_management) ? 24 : 32);
  put(row, "id", a.id);
  put(row, "deal_ticket", a.deal_ticket);
  put(row, "symbol", a.symbol);
  put(row, "side", a.buy ? "BUY" : "SELL");
  put(row, "volume", a.volume);
  put(row, "entry_price", a.entry_price && *a.entry_price > 0.0 ? Json(*a.entry_price) : Json());
  // The average over priced exits: 0.2 at 1.2000 and 0.2 at 1.3000 give 0.5 / 0.4 = 1.2500.
  // Without a priced exit it is null.
  put(row, "exit_price",
      number_or_null(a.exit_volume > kMinVolume ? std::optional<double>(a.exit_notional / a.exit_volume)
                                                : std::nullopt));
  put(row, "swap", a.swap);
  put(row, "commission", a.commission);
  put(row, "profit", a.profit);
  put(row, "open_time", a.open_time);
  put(row, "open_time_msc", a.open_time_msc);
  put(row, "close_time", a.close_time);
  put(row, "close_time_msc", a.close_time_msc);
  put(row, "close_reason", a.close_reason);
  put(row, "close_reason_name", a.close_reason_name);
  put(row, "status_key", a.close_reason_name);
  put(row, "status", status_of(a.close_reason_name));
  // The last exit is the close itself, so just the ones before it are partials: three exits give
  // two, a single exit none.
  Json partials = Json::array();
  if (a.close_deals.size() >= 2) partials.get_ref<Json::array_t&>().reserve(a.close_deals.size() - 1);
  if (a.close_deals.size() >= 2)
    for (std::size_t i = 0; i + 1 < a.close_deals.size(); ++i)
      partials.push_back(close_deal_json(a.close_deals[i]));
  // Counted before the move below empties the list.
  const auto partial_count = static_cast<long long>(partials.size());
  put(row, "partials", std::move(partials));
  put(row, "partial_count", partial_count);
  put(row, "sl_move_count", 0);
  put(row, "sl_worse_count", 0);
  put(row, "tp_change_count", 0);
  put(row, "comment", a.comment);  // deal comments are trimmed when read
  const Json& mm = a.money_management;
  if (!empty_snapshot(mm)) {
    put(row, "money_management", mm);
    put(row, "moneyManagement", mm);
    if (const auto actual = positive_risk(mm, "actual_risk", "risk_actual")) {
      put(row, "risk_actual", *actual);
      put(row, "riskActual", *actual);
    }
    if (const auto target = positive_risk(mm, "target_risk", "risk_target")) {
      put(row, "risk_target", *target);
      put(row, "riskTarget", *target);
    }
    // The first finite number wins here, zero included, unlike the risks above; 0 is written when
    // there is none.
    double calc_ms = 0.0;
    for (const char* k : {"calculation_ms", "risk_calculation_ms"}) {
      const auto it = mm.find(k);
      if (it == mm.end()) continue;
      if (const auto n = to_finite(*it)) {
        calc_ms = *n;
        break;
      }
    }
    put(row, "risk_calculation_ms", calc_ms);
    put(row, "riskCalculationMs", calc_ms);
  }
  return out;
}

class Folder {
 public:
  Folder(long long from, long long to, std::size_t deals) : from_(from), to_(to) {
    // Closed positions leave the map, so it starts with room for a part of them: 300 deals reserve
    // 151 places, 50,000 just 4096.
    open_.reserve(std::min<std::size_t>(deals / 2 + 1, 4096));
  }

  void add(const Deal& d) {
    auto it = open_.find(d.position_id);
    OpenState* state = it == open_.end() ? nullptr : &it->second;
    // An exit code closes whatever the side. An unknown or missing code closes just when the deal
    // runs against the open position: code -1 on a sell closes an open buy, but opens a sell when
    // nothing is open.
    const bool closes = d.entry == kOut || d.entry == kInOut || d.entry == kOutBy ||
                        (d.entry != kIn && state && state->buy != d.buy());
    if (!closes) {
      if (state && state->buy == d.buy())
        scale_in(*state, d);
      else
        open_.insert_or_assign(d.position_id, fresh_state(d, d.volume, d.cost));
      return;
    }
    close(d, state);
  }

  // Each row with the time it sorts by: its opening, else its close, in milliseconds.
  std::vector<std::pair<long long, Json>> take_rows() { return std::move(rows_); }

 private:
  void close(const Deal& d, OpenState* state) {
    // Without a known opening the side is the reverse of the deal's: a sell that closes must have
    // closed a buy.
    const bool closed_buy = state ? state->buy : !d.buy();
    const double open_before = state ? state->open_volume : 0.0;
    // A deal can be larger than what is open, so the closed part is capped; a reversal turns the
    // excess into a new position further down.
    const double closed = state ? std::min(d.volume, open_before) : d.volume;
    // The entry cost is spread over the exits by volume: a cost of -7 on 1.0 gives -2.8 to an exit
    // of 0.4, and the -4.2 left goes to the last 0.6.
    const double ratio = open_before > 0.0 ? std::clamp(closed / open_before, 0.0, 1.0) : 0.0;
    const double shared = state ? state->entry_cost_total * ratio : 0.0;
    const bool reversal = d.entry == kInOut;
    // A reversing deal's cost is split between the leg it closes and the one it opens.
    const double own_cost = reversal ? d.cost * (closed / d.volume) : d.cost;

    // Holds the close record when there is no state to keep it in; it has to live as long as agg
    // points to it.
    std::optional<CloseAggregate> loose;
    // A record left by an earlier partial close is continued. The pointer goes into the map's
    // state, so it must not be used once that entry is replaced or erased.
    CloseAggregate* agg = state && state->close ? &*state->close : nullptr;
    if (!agg) {
      CloseAggregate* fresh = state ? &state->close.emplace() : &loose.emplace();
      fresh->close_deals.reserve(4);
      fresh->id = d.position_id;
      fresh->deal_ticket = d.ticket;
      fresh->symbol = d.symbol;
      fresh->buy = closed_buy;
      if (state) {
        fresh->entry_price = state->avg_price;
        fresh->open_time = state->open_time;
        fresh->open_time_msc = state->open_time_msc;
      }
      fresh->comment = !d.comment.empty() || !state ? d.comment : state->comment;
      fresh->money_management =
          state && !empty_snapshot(state->money_management) ? state->money_management : d.snapshot();
      agg = fresh;
    } else if (empty_snapshot(agg->money_management)) {
      agg->money_management = d.snapshot();
    }

    // Overwritten by each exit, so the row shows the last one, while volume, swap, profit and
    // commission add up.
    agg->deal_ticket = d.ticket;
    agg->symbol = d.symbol;
    agg->buy = closed_buy;
    agg->volume += closed;
    // An exit without a price counts in the volume but not in the average, which it would pull
    // towards 0.
    if (d.price > 0.0 && closed > kMinVolume) {
      agg->exit_notional += d.price * closed;
      agg->exit_volume += closed;
    }
    agg->swap += d.swap;
    agg->profit += d.profit;
    agg->commission += shared + own_cost;
    if (state) {
      if (!(agg->entry_price && *agg->entry_price != 0.0)) agg->entry_price = state->avg_price;
      if (agg->open_time <= 0) agg->open_time = state->open_time;
      if (agg->open_time_msc <= 0) agg->open_time_msc = state->open_time_msc;
    }
    agg->close_time = d.time_s;
    agg->close_time_msc = d.time_ms;
    agg->close_reason = d.reason;
    agg->close_reason_name = close_reason_name(d);
    agg->close_deals.push_back(CloseDeal{d.ticket, d.time_s, d.time_ms, closed, d.price, d.profit, d.swap,
                                         shared + own_cost, agg->close_reason_name, d.reason});
    if (!d.comment.empty()) agg->comment = d.comment;

    // Nothing is kept for an unknown opening, so two exits of the same such position give two
    // rows.
    if (!state) {
      emit_row(*agg);
      return;
    }
    // The row has to be written first, since replacing or erasing the entry destroys the record
    // agg points to.
    if (reversal) {
      emit_row(*agg);
      // A buy of 1.0 met by a reversing sell of 1.5 that cost -3: 1.0 is closed with -2 of it, and
      // a sell of 0.5 opens with -1.
      const double leftover = d.volume - closed;
      if (leftover > kMinVolume)
        open_.insert_or_assign(d.position_id, fresh_state(d, leftover, d.cost * (leftover / d.volume)));
      else
        open_.erase(d.position_id);
      return;
    }
    const double remaining = open_before - closed;
    // While volume is left the row waits for a later exit, and a position still open at the end of
    // the list gives none. Rounding remainders count as closed: 0.1 + 0.2 opened and 0.3 closed
    // leaves about 5.6e-17.
    if (remaining > kMinVolume) {
      state->open_volume = remaining;
      state->entry_cost_total -= shared;
      return;
    }
    emit_row(*agg);
    open_.erase(d.position_id);
  }

  void emit_row(const CloseAggregate& agg) {
    // The range is tested on the trade's close, start included and end excluded, not on single
    // deals: an opening before the range still gives its price, time and cost.
    const long long at = agg.close_time != 0 ? agg.close_time : agg.open_time;
    if (at < from_ || at >= to_) return;
    // 0 means unknown, so the sort time steps down from opening milliseconds to opening seconds
    // and then to the close, in milliseconds throughout.
    long long opening = agg.open_time_msc;
    if (opening == 0) opening = agg.open_time * 1000;
    if (opening == 0) opening = agg.close_time_msc;
    if (opening == 0) opening = agg.close_time * 1000;
    rows_.emplace_back(opening, row_of(agg));
  }

  long long from_;
  long long to_;
  std::unordered_map<long long, OpenState> open_;
  std::vector<std::pair<long long, Json>> rows_;
};

Json newest_opening_first(std::vector<std::pair<long long, Json>> rows) {
  // Sorting (time, index) pairs moves no rows about.
  std::vector<std::pair<long long, std::size_t>> order;
  order.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) order.emplace_back(rows[i].first, i);
  // Stable, so rows that opened at the same moment keep the order in which they were written.
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  Json out = Json::array();
  auto& list = out.get_ref<Json::array_t&>();
  list.reserve(rows.size());
  for (const auto& [time, i] : order) list.push_back(std::move(rows[i].second));
  return out;
}

}  // namespace closed_trade_rows_cpp

Json _build_closed_trade_rows_from_deals(const Json& deals, long long visible_from_ts,
                                         long long visible_to_ts) {
  using namespace closed_trade_rows_cpp;
  if (!deals.is_array()) return Json::array();
  // Terminals list deals in time order: then they fold as they are read,
  // and only a list out of order is read whole and sorted first.
  {
    // Dropped with its half-built rows when a deal turns out to be out of order, as a fold cannot
    // be undone.
    Folder folder(visible_from_ts, visible_to_ts, deals.size());
    bool in_order = true;
    std::pair<long long, long long> last{std::numeric_limits<long long>::min(), 0};
    for (const Json& item : deals) {
      const auto d = read_deal(item);
      // Unusable deals are skipped before the order test, so they cannot force the slower path.
      if (!d) continue;
      // The ticket breaks ties: equal times with ticket 7 before ticket 5 count as out of order.
      const std::pair<long long, long long> key{d->time_ms, d->ticket};
      if (key < last) {
        in_order = false;
        break;
      }
      last = key;
      folder.add(*d);
    }
    if (in_order) return newest_opening_first(folder.take_rows());
  }
  std::vector<Deal> read;
  read.reserve(deals.size());
  for (const Json& item : deals)
    if (auto d = read_deal(item)) read.push_back(std::move(*d));
  // The pointers go into read, which must not grow from here on.
  std::vector<const Deal*> order;
  order.reserve(read.size());
  for (const Deal& d : read) order.push_back(&d);
  // The same time and ticket order the first pass tests for, so both ways fold deals by one rule.
  std::stable_sort(order.begin(), order.end(), [](const Deal* a, const Deal* b) {
    return a->time_ms != b->time_ms ? a->time_ms < b->time_ms : a->ticket < b->ticket;
  });
  Folder folder(visible_from_ts, visible_to_ts, read.size());
  for (const Deal* d : order) folder.add(*d);
  return newest_opening_first(folder.take_rows());
}

}  // namespace vantrel
