// The stream reducer's quote step: the positions of the quoted symbol valued
// at the broker's common quote, the account's floating profit and equity
// recomputed from them, and a row the quote carried past its take profit or
// stop loss shown closing until the broker confirms the close.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "application/trading_runtime/gateway_position_rows.h"
#include "application/trading_runtime/gateway_stream_internal.h"
#include "application/trading_runtime/gateway_stream_reducer.h"
#include "core/attempt.h"
#include "core/value_rules.h"
#include "domain/symbols.h"
#include "trading/money/mm_trade_math.h"

namespace vantrel {

namespace gateway_stream_quote_cpp {

// A finite number above 0, else 0.
double positive_of(const Json& value) {
  // Null and booleans are turned away before to_finite sees them, so a flag never stands in for a
  // price or a volume.
  if (value.is_null() || value.is_boolean()) return 0.0;
  const std::optional<double> n = to_finite(value);
  return n && *n > 0.0 ? *n : 0.0;
}

// The first value under the keys that is a finite number above 0; 0 when none.
double quote_first_positive(const Json& record, std::initializer_list<const char*> keys) {
  // A zero or unusable value does not end the search: {"volume": 0, "qty": 0.5} read under
  // "volume", "qty" gives 0.5.
  for (const char* key : keys)
    if (const double n = positive_of(json_member(record, key)); n > 0.0) return n;
  return 0.0;
}

// Trimmed and upper-cased because it is compared with the state's quote symbol, which _apply_quote
// brings to the same form.
std::string quote_symbol_of(const Json& row) {
  return to_upper(trim(to_text(json_member(row, "symbol"))));
}

// The numbers a row is valued with, each the first positive under its names
// in this order.
enum class QuoteInput { Entry, Volume, Tp, Sl, Point, PointValue, TickSize, TickValue, ContractSize };
// Sizes the arrays that are indexed by QuoteInput, so it must grow with that enum. It also serves
// as the "nothing found yet" rank, which works while no input has this many names.
constexpr int QUOTE_INPUT_COUNT = 9;

// The members a valuation writes, in the order of the inputs' slots.
enum QuoteWrittenField {
  // The enumerators index WRITTEN_KEYS and member_at, so their order and that of the keys must
  // stay the same.
  QUOTE_FIELD_PRICE_CURRENT,
  QUOTE_FIELD_LAST,
  QUOTE_FIELD_UPDATE_MS,
  QUOTE_FIELD_PROFIT,
  QUOTE_FIELD_PL,
  QUOTE_FIELD_PROFIT_CALCULATED,
  QUOTE_FIELD_PROFIT_SOURCE
};
constexpr std::string_view WRITTEN_KEYS[GATEWAY_QUOTE_WRITTEN_FIELDS] = {
    "price_current", "last", "quote_update_ms", "profit", "pl", "profit_calculated", "profit_source"};

// What a member name means to a valuation: -1 in input or written says it plays no such part. A
// lower rank is the preferred name.
struct MemberRole {
  int input = -1;  // an Input, else -1
  int rank = 0;    // its place among the input's names
  int written = -1;
};

// Built once, on first use. The keys are views of string literals, which live as long as the
// program, so no view can dangle.
const std::unordered_map<std::string_view, MemberRole>& member_roles() {
  static const std::unordered_map<std::string_view, MemberRole> roles = [] {
    std::unordered_map<std::string_view, MemberRole> out;
    const auto names = [&out](QuoteInput input, std::initializer_list<const char*> keys) {
      int rank = 0;
      for (const char* key : keys) out[key] = MemberRole{static_cast<int>(input), rank++, -1};
    };
    names(QuoteInput::Entry, {"price_open", "price", "avgPrice"});
    names(QuoteInput::Volume, {"volume", "qty"});
    names(QuoteInput::Tp, {"tp", "takeProfit", "take_profit", "PriceTP"});
    names(QuoteInput::Sl, {"sl", "stopLoss", "stop_loss", "PriceSL"});
    names(QuoteInput::Point, {"point", "Point"});
    names(QuoteInput::PointValue, {"point_value_usd", "pointValue"});
    names(QuoteInput::TickSize, {"trade_tick_size", "tick_size", "TickSize"});
    names(QuoteInput::TickValue, {"trade_tick_value", "tick_value", "TickValue"});
    names(QuoteInput::ContractSize, {"trade_contract_size", "contract_size", "ContractSize"});
    // Indexing adds an entry with input -1 for a name that is no input, and only sets the slot
    // where the name already has a role.
    for (int i = 0; i < GATEWAY_QUOTE_WRITTEN_FIELDS; ++i) out[WRITTEN_KEYS[i]].written = i;
    return out;
  }();
  return roles;
}

// One pass over the row's members.
GatewayQuoteRowInputs quote_row_inputs(const Json& row) {
  GatewayQuoteRowInputs in;
  in.symbol = quote_symbol_of(row);
  in.side = _broker_gateway_position_side_type(row);
  if (!row.is_object()) return in;
  // The pointers stand in the order of QuoteInput, whose values index them; an input added to the
  // enum needs its pointer at the same place here.
  double* inputs[QUOTE_INPUT_COUNT] = {&in.entry,     &in.volume,     &in.tp,
                                       &in.sl,        &in.point,      &in.point_value,
                                       &in.tick_size, &in.tick_value, &in.contract_size};
  int best[QUOTE_INPUT_COUNT];
  std::fill(std::begin(best), std::end(best), QUOTE_INPUT_COUNT);
  const auto& roles = member_roles();
  int index = 0;
  for (const auto& [key, value] : row.get_ref<const Json::object_t&>()) {
    // Counts every member, also those without a role, because the number is later used as an
    // offset from the first member of the row.
    const int at = index++;
    const auto role = roles.find(key);
    if (role == roles.end()) continue;
    const MemberRole& r = role->second;
    // The member order of the row does not matter: with both "price" 1.1 and "price_open" 1.2
    // present, entry ends as 1.2, since rank 0 beats rank 1. A value that is not positive leaves
    // the rank open, so a less preferred name can still supply the input.
    if (r.input >= 0 && r.rank < best[r.input]) {
      if (const double n = positive_of(value); n > 0.0) {
        *inputs[r.input] = n;
        best[r.input] = r.rank;
      }
    }
    if (r.written < 0) continue;
    in.member_at[r.written] = at;
    GatewayQuoteRowInputs::Written& w = in.written;
    // The digits, 10 for prices and 2 for money, are the ones _apply_quote_to_positions uses for
    // the new values, so both sides of its comparison are formed alike.
    switch (r.written) {
      case QUOTE_FIELD_PRICE_CURRENT:
        w.price_current = _broker_gateway_sig_float(value, 10);
        break;
      case QUOTE_FIELD_LAST:
        w.last = _broker_gateway_sig_float(value, 10);
        break;
      case QUOTE_FIELD_PROFIT:
        w.profit = _broker_gateway_sig_float(value, 2);
        // The number itself is kept beside its signature form, because the account total is summed
        // from it. A row without a usable profit leaves it empty and does not count in the total.
        if (!value.is_null() && !value.is_boolean()) in.profit = to_finite(value);
        break;
      case QUOTE_FIELD_PL:
        w.pl = _broker_gateway_sig_float(value, 2);
        break;
      case QUOTE_FIELD_PROFIT_CALCULATED:
        w.profit_calculated = _broker_gateway_sig_float(value, 2);
        break;
      case QUOTE_FIELD_PROFIT_SOURCE:
        w.profit_source = to_text(value);
        break;
      // The update stamp ends here: its place is remembered but not its value, so a newer stamp
      // alone never makes a row count as moved.
      default:
        break;
    }
  }
  return in;
}

// A member the valuation writes, found where the row was last seen to hold it.
void write_member(Json& row, GatewayQuoteRowInputs& in, int field, Json value) {
  // The remembered slot is only a hint that saves a search by name. It is used when it lies within
  // the row and the member there still has the expected key; otherwise the member is found or
  // added by name and the slot is learned again.
  auto& members = row.get_ref<Json::object_t&>();
  const std::string_view key = WRITTEN_KEYS[field];
  int& slot = in.member_at[field];
  if (slot >= 0 && static_cast<std::size_t>(slot) < members.size()) {
    auto& member = *(members.begin() + slot);
    if (member.first == key) {
      member.second = std::move(value);
      return;
    }
  }
  row[std::string(key)] = std::move(value);
  // Searched after the assignment, since a member that was missing has only now received its
  // place.
  for (std::size_t i = 0; i < members.size(); ++i)
    if ((members.begin() + static_cast<std::ptrdiff_t>(i))->first == key) slot = static_cast<int>(i);
}

// What a symbol's rows are valued with besides their own fields, read once
// per quote: the trade math, and the contract size and currency of the symbol.
struct SymbolMath {
  // A 0 means the trade math gave no such number. profit_at prefers the row's own value over each
  // of these.
  double point = 0.0, point_value = 0.0, tick_size = 0.0, tick_value = 0.0, contract_size = 0.0;
  bool usd_base = false;  // six letters beginning "USD": a profit in the quote currency
};

// The fallback when neither the row nor the trade math gives a contract size. The metals are
// tested first, so XAUUSD gets 100 whatever the pair test would say of its six letters.
double symbol_contract_size(const std::string& symbol) {
  if (symbol.rfind("XAU", 0) == 0) return 100.0;
  if (symbol.rfind("XAG", 0) == 0) return 5000.0;
  // Only a currency pair trades 100,000 units a lot: BTCUSD or US30USD do not.
  if (is_probable_spot_fx_symbol(symbol)) return 100000.0;
  return 1.0;
}

// The contract size is above 0 on return, so profit_at can fall back to it even with an empty
// trade math record.
SymbolMath symbol_math(const Json& math, const std::string& symbol) {
  SymbolMath out{quote_first_positive(math, {"point"}), quote_first_positive(math, {"point_value_usd"}),
                 quote_first_positive(math, {"trade_tick_size", "tick_size"}),
                 quote_first_positive(math, {"trade_tick_value", "tick_value"}),
                 quote_first_positive(math, {"trade_contract_size", "contract_size", "ContractSize"})};
  if (!(out.contract_size > 0.0)) out.contract_size = symbol_contract_size(symbol);
  // Six characters, each from A to Z: USDJPY qualifies, while US30USD fails on both its length and
  // its digits, and EURUSD passes as letters but does not begin with USD.
  bool letters = symbol.size() == 6;
  for (const char c : symbol) letters = letters && c >= 'A' && c <= 'Z';
  out.usd_base = letters && symbol.rfind("USD", 0) == 0;
  return out;
}

// The quote's three prices, read once for every row it values.
struct QuotePrices {
  double bid = 0.0, ask = 0.0, last = 0.0;
};

// These are the names by which stream_quote_has_price admits a quote, so the two lists must change
// together. A name known only there would let in a quote that no row can be valued at.
QuotePrices quote_prices(const Json& quote) {
  return {quote_first_positive(quote, {"bid", "Bid", "]"}), quote_first_positive(quote, {"ask", "Ask", "{"}),
          quote_first_positive(quote, {"last", "Last", "}", "price", "Price"})};
}

std::optional<double> close_price_at(int side, const QuotePrices& prices) {
  if (side == 0 && prices.bid > 0.0) return prices.bid;
  if (side == 1 && prices.ask > 0.0) return prices.ask;
  if (prices.last > 0.0) return prices.last;
  return std::nullopt;
}

// Both comparisons are strict, so touching the level is not a crossing: a buy with take profit
// 1.2000 crosses at 1.2001 but not at 1.2000. A level of 0 means none is set. The take profit is
// tested first and names the reason if both levels would match.
std::optional<GatewayQuoteCrossing> crossing_at(const GatewayQuoteRowInputs& in, double close) {
  if (in.side != 0 && in.side != 1) return std::nullopt;
  const bool buy = in.side == 0;
  if (in.tp > 0.0 && (buy ? close > in.tp : close < in.tp)) return GatewayQuoteCrossing{"tp", in.tp, close};
  if (in.sl > 0.0 && (buy ? close < in.sl : close > in.sl)) return GatewayQuoteCrossing{"sl", in.sl, close};
  return std::nullopt;
}

std::optional<double> profit_at(const GatewayQuoteRowInputs& in, double close, const SymbolMath& math) {
  if (!(in.entry > 0.0) || !(in.volume > 0.0) || (in.side != 0 && in.side != 1)) return std::nullopt;
  const double difference = in.side == 0 ? close - in.entry : in.entry - close;
  // Each number is chosen by itself, so a row's own tick size may be paired with the symbol's tick
  // value.
  const auto either = [](double own, double theirs) { return own > 0.0 ? own : theirs; };
  const double point = either(in.point, math.point);
  const double point_value = either(in.point_value, math.point_value);
  const double tick_size = either(in.tick_size, math.tick_size);
  const double tick_value = either(in.tick_value, math.tick_value);
  double profit = 0.0;
  if (point > 0.0 && point_value > 0.0) {
    profit = difference / point * point_value * in.volume;
  } else if (tick_size > 0.0 && tick_value > 0.0) {
    profit = difference / tick_size * tick_value * in.volume;
  } else {
    profit = difference * either(in.contract_size, math.contract_size) * in.volume;
    // With USD as the base the product is in the quote currency, and dividing by the close turns
    // it into USD: one lot of USDJPY bought at 150.00 and closed at 151.50 makes 150000 JPY, or
    // 990.10 USD.
    if (math.usd_base) profit /= close;
  }
  // Without a finite result the row keeps its old profit, though its price is still updated.
  if (!std::isfinite(profit)) return std::nullopt;
  return round_half_even(profit, 2);
}

// Reasons other than "tp" read the stop loss; crossing_at produces only "tp" and "sl".
double level_of(const GatewayQuoteRowInputs& in, const std::string& reason) {
  return reason == "tp" ? in.tp : in.sl;
}

// An entry describes the row as it was when first read. Code that replaces a row must therefore
// erase its entry, as _store_position and _drop_position do, or write both together as the quote
// step does.
GatewayQuoteRowInputs& cached_inputs(GatewayStreamState& state, long long ticket, const Json& row) {
  auto it = state.quote_inputs.find(ticket);
  if (it == state.quote_inputs.end()) it = state.quote_inputs.emplace(ticket, quote_row_inputs(row)).first;
  return it->second;
}

// Walks the inputs beside the rows, both in ticket order, reading a row's
// inputs where it has none yet.
class InputsCursor {
 public:
  explicit InputsCursor(std::map<long long, GatewayQuoteRowInputs>& inputs)
      : inputs_(inputs), at_(inputs.begin()) {}
  GatewayQuoteRowInputs& at(long long ticket, const Json& row) {
    while (at_ != inputs_.end() && at_->first < ticket) ++at_;
    if (at_ == inputs_.end() || at_->first != ticket)
      at_ = inputs_.emplace_hint(at_, ticket, quote_row_inputs(row));
    // Steps past the entry it hands out, so the next call starts at the following ticket. The
    // returned reference stays valid, because a std::map does not move its elements when others
    // are inserted.
    return (at_++)->second;
  }

 private:
  std::map<long long, GatewayQuoteRowInputs>& inputs_;
  std::map<long long, GatewayQuoteRowInputs>::iterator at_;
};

}  // namespace gateway_stream_quote_cpp

using namespace gateway_stream_quote_cpp;

// ---- the rules

std::optional<double> _quote_close_price(const Json& position, const Json& quote) {
  return close_price_at(_broker_gateway_position_side_type(position), quote_prices(quote));
}

std::optional<GatewayQuoteCrossing> _quote_tpsl_crossed_position(const Json& position, const Json& quote) {
  // Reads the row anew instead of going through the state's cache, so this rule needs nothing but
  // its two arguments.
  const GatewayQuoteRowInputs in = quote_row_inputs(position);
  const std::optional<double> close = close_price_at(in.side, quote_prices(quote));
  return close ? crossing_at(in, *close) : std::nullopt;
}

double _position_contract_size(const Json& position, const Json& trade_math, const std::string& symbol) {
  const double own = quote_first_positive(position, {"trade_contract_size", "contract_size", "ContractSize"});
  return own > 0.0 ? own : symbol_math(trade_math, symbol).contract_size;
}

GatewayQuoteValue _quote_profit_for_position(const Json& position, const Json& quote,
                                             const Json& trade_math) {
  GatewayQuoteValue out;
  const GatewayQuoteRowInputs in = quote_row_inputs(position);
  out.close_price = close_price_at(in.side, quote_prices(quote));
  if (out.close_price) {
    // A row without a symbol borrows the quote's for the contract size and the USD test. When no
    // profit can be computed, the close price is still returned.
    const std::string symbol = in.symbol.empty() ? quote_symbol_of(quote) : in.symbol;
    out.profit = profit_at(in, *out.close_price,
                           symbol_math(trade_math.is_object() ? trade_math : Json::object(), symbol));
  }
  return out;
}

bool _copy_quote_written_members(const Json& from, Json& to) {
  if (!from.is_object() || !to.is_object()) return true;
  bool in_place = true;
  // In the order the valuation adds them, so a copy keeps the row's member order.
  for (const std::string_view key : gateway_stream_quote_cpp::WRITTEN_KEYS) {
    const auto at = from.find(key);
    if (at == from.end()) continue;
    const auto own = to.find(key);
    if (own != to.end()) {
      *own = *at;
    } else {
      // The new member lands at the end of the copy. Reporting that lets stream_result_positions
      // rebuild when the closing field has to stay last.
      to[std::string(key)] = *at;
      in_place = false;
    }
  }
  return in_place;
}

// ---- the reducer's step

void GatewayStreamReducer::_apply_quote_to_positions(Pass& pass, qint64 at_ms) {
  GatewayStreamState& state = pass.state;
  const std::string& symbol = state.quote_symbol;
  // Rows of other symbols keep the values their own last quote gave them.
  if (symbol.empty() || state.positions_by_ticket.empty()) return;
  const QuotePrices prices = quote_prices(state.quote);
  std::optional<SymbolMath> math;  // one lookup per quote: every row valued here has its symbol
  bool changed = false;
  InputsCursor inputs(state.quote_inputs);
  for (auto& [ticket, row] : state.positions_by_ticket) {
    GatewayQuoteRowInputs& in = inputs.at(ticket, row);
    if (in.symbol != symbol || !row.is_object()) continue;
    const std::optional<double> close = close_price_at(in.side, prices);
    if (!close) continue;
    if (const std::optional<GatewayQuoteCrossing> crossing = crossing_at(in, *close))
      _mark_quote_close(pass, ticket, row, *crossing, at_ms);
    // Looked up only once a row with a close price turns up, so a quote nobody holds a position in
    // costs no lookup. A failing or absent hook counts as an empty record, which leaves the row's
    // own numbers and the contract size taken from the symbol.
    if (!math) {
      Result<Json> answer = hooks_.trade_math ? attempt([&] { return hooks_.trade_math(symbol); })
                                              : Result<Json>::success(Json());
      math = symbol_math(answer.ok && answer.data.is_object() ? answer.data : Json::object(), symbol);
    }
    const std::optional<double> profit = profit_at(in, *close, *math);
    // The row is rewritten only when what a valuation writes moves.
    GatewayQuoteRowInputs::Written after = in.written;
    after.price_current = after.last = _broker_gateway_sig_number(*close, 10);
    if (profit) {
      after.profit = after.pl = after.profit_calculated = _broker_gateway_sig_number(*profit, 2);
      after.profit_source = "common_quote";
    }
    // A tick that moves only the ask, for example, leaves a buy row untouched, and its update
    // stamp with it.
    if (after == in.written) continue;
    // Price and profit are no part of the positions signature, which stays.
    write_member(row, in, QUOTE_FIELD_PRICE_CURRENT, *close);
    write_member(row, in, QUOTE_FIELD_LAST, *close);
    if (at_ms > 0) write_member(row, in, QUOTE_FIELD_UPDATE_MS, at_ms);
    if (profit) {
      for (const int field : {QUOTE_FIELD_PROFIT, QUOTE_FIELD_PL, QUOTE_FIELD_PROFIT_CALCULATED})
        write_member(row, in, field, *profit);
      if (in.written.profit_source != "common_quote")
        write_member(row, in, QUOTE_FIELD_PROFIT_SOURCE, "common_quote");
      // The account total is summed from the cached profit and not from the row, so the cache must
      // follow each write.
      in.profit = *profit;
    }
    in.written = std::move(after);
    // Tells stream_result_positions which rows it may patch in the array handed out last instead
    // of building all of them again.
    state.quote_revalued.push_back(ticket);
    changed = true;
  }
  if (!changed) return;
  pass.flags.quote_pl_changed = true;
  _refresh_quote_calculated_account(state);
}

// Sets a mark beside the row and leaves the row itself alone, so the position stays stored until
// the broker reports it closed or _settle_quote_close_marks lifts the mark.
void GatewayStreamReducer::_mark_quote_close(Pass& pass, long long ticket, const Json& row,
                                             const GatewayQuoteCrossing& crossing, qint64 at_ms) {
  GatewayStreamState& state = pass.state;
  // A row being partially closed stays what the hold expects.
  if (_partial_hold(pass, ticket, at_ms)) return;
  // This crossing was already shown closing and the broker kept the position. It is not marked
  // again until _settle_quote_close_marks drops the entry.
  if (const auto spent = state.quote_close_spent.find(ticket);
      spent != state.quote_close_spent.end() && spent->second == crossing)
    return;
  // A mark equal to this one keeps its first deadline, so repeated ticks cannot push the deadline
  // out.
  if (const auto marked = state.quote_close_marks.find(ticket);
      marked != state.quote_close_marks.end() && marked->second.crossing == crossing)
    return;
  // The deadline counts from the clock and not from the quote's stamp, because
  // _settle_quote_close_marks compares it with _now().
  state.quote_close_marks[ticket] = {crossing, _now() + GATEWAY_QUOTE_CLOSE_MARK_MS};
  // No stored row changed, but the closing field is added only when the result rows are built, and
  // this flag forces that build.
  pass.flags.positions_changed = true;
  _trace(pass, "windows.reducer.position_closed.speculative_tpsl",
         {{"account_key", pass.account_key},
          {"ticket", ticket},
          {"symbol", json_member(row, "symbol")},
          {"reason", crossing.reason},
          {"level", crossing.level},
          {"close_price", crossing.close_price},
          {"update_ms", at_ms}});
}

void GatewayStreamReducer::_refresh_quote_calculated_account(GatewayStreamState& state) {
  // Without an account from the broker there is nothing to recompute, and a record made up of
  // floating figures alone must not pass for one.
  if (!state.account_loaded) return;
  double total = 0.0;
  bool any = false;
  InputsCursor inputs(state.quote_inputs);
  for (const auto& [ticket, row] : state.positions_by_ticket) {
    // Counts the positions of all symbols, each at its last known profit: 12.50, -3.25 and a row
    // without a profit total 9.25, and a balance of 1000 then gives equity 1009.25.
    if (const std::optional<double> profit = inputs.at(ticket, row).profit) {
      total += *profit;
      any = true;
    }
  }
  // If no row has a profit, the broker's own figures stay and are not overwritten with 0.
  if (!any) return;
  const double floating = round_half_even(total, 2);
  Json account = state.account.is_object() ? state.account : Json::object();
  for (const char* key : {"profit", "floating", "profit_calculated", "floating_calculated"})
    account[key] = floating;
  account["profit_source"] = "common_quote";
  const Json& balance = json_member(account, "balance");
  // The balance is read into a number before equity is assigned, since adding a member may move
  // the one the reference points to.
  if (const std::optional<double> b = balance.is_boolean() ? std::nullopt : to_finite(balance))
    account["equity"] = round_half_even(*b + floating, 2);
  // Taken from the recomputed account, so the next account record is compared with the figures now
  // held.
  state.account_signature = _broker_gateway_account_signature(account);
  state.account = std::move(account);
}

// Resolves each closing mark in one of four ways: the position is gone, its level moved, the
// deadline passed, or it goes on waiting. It runs after the events and the mirror have been
// applied, so a close reported in the same call already counts.
void GatewayStreamReducer::_settle_quote_close_marks(Pass& pass) {
  GatewayStreamState& state = pass.state;
  const qint64 now = _now();
  for (auto it = state.quote_close_marks.begin(); it != state.quote_close_marks.end();) {
    const auto row = state.positions_by_ticket.find(it->first);
    if (row == state.positions_by_ticket.end()) {
      it = state.quote_close_marks.erase(it);  // closed: its removal was the change
      continue;
    }
    const GatewayQuoteCrossing& crossing = it->second.crossing;
    // A changed level makes the crossing obsolete: a take profit moved from 1.2000 to 1.2100 lifts
    // the mark at once, without remembering the crossing as spent.
    const bool moved =
        level_of(cached_inputs(state, it->first, row->second), crossing.reason) != crossing.level;
    if (!moved && it->second.until_ms > now) {
      ++it;
      continue;
    }
    // The broker kept the position: it shows open again, and the same level
    // is not taken as crossed twice.
    if (!moved) state.quote_close_spent[it->first] = crossing;
    // The result rows must be rebuilt for the closing field to disappear.
    pass.flags.positions_changed = true;
    it = state.quote_close_marks.erase(it);
  }
  // A spent crossing lasts only as long as the position and its level. Once either changes, the
  // entry goes and a new crossing can be marked; one added by the loop above survives, as its
  // level is unchanged.
  for (auto it = state.quote_close_spent.begin(); it != state.quote_close_spent.end();) {
    const auto row = state.positions_by_ticket.find(it->first);
    const bool stale =
        row == state.positions_by_ticket.end() ||
        level_of(cached_inputs(state, it->first, row->second), it->second.reason) != it->second.level;
    it = stale ? state.quote_close_spent.erase(it) : std::next(it);
  }
}

}  // namespace vantrel
