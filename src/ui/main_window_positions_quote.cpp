// The stream reducer's quote step: the positions of the quoted symbol valued
// at the broker's common quote, the account's floating profit and equity
// recomputed from them, and a row the quote carried past its take profit or
// stop loss shown closing until the broker confirms the close.
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <utility>

#include "application/trading_runtime/gateway_position_rows.h"
#include "core/attempt.h"
#include "core/value_rules.h"
#include "trading/money/mm_trade_math.h"
#include "ui/main_window_positions_stream.h"
#include "ui/main_window_positions_stream_internal.h"
#include "ui/trade_rays/trade_rays_core.h"

namespace vantrel {

namespace main_window_positions_quote_cpp {

// The first value under the keys that is a finite number above 0; 0 when none.
double quote_first_positive(const Json& record, std::initializer_list<const char*> keys) {
  // The search goes on past a zero, so {"tp": 0, "takeProfit": 1.2} gives 1.2. Null and booleans
  // are skipped before the conversion, so a JSON true can never stand for a price of 1.
  for (const char* key : keys) {
    const Json& value = json_member(record, key);
    if (value.is_null() || value.is_boolean()) continue;
    if (const std::optional<double> n = to_finite(value); n && *n > 0.0) return *n;
  }
  return 0.0;
}

// Any reason other than "tp" reads the stop loss. A result of 0 means the row has no such level,
// which is why crossing_at tests each level for being above 0 before comparing.
double quote_level(const Json& position, const std::string& reason) {
  return reason == "tp" ? quote_first_positive(position, {"tp", "takeProfit", "take_profit", "PriceTP"})
                        : quote_first_positive(position, {"sl", "stopLoss", "stop_loss", "PriceSL"});
}

// What a valuation writes; a row is rewritten only when this moves.
struct PositionQuoteSignature {
  // Only these fields decide whether a valuation counts as a change; quote_update_ms is not among
  // them, so a newer time alone does not rewrite a row.
  SigValue price_current, last, profit, pl, profit_calculated;
  std::string profit_source;
  bool operator==(const PositionQuoteSignature&) const = default;
};

// The 10 for prices and the 2 for money must match what _apply_quote_to_positions passes for the
// new values, or equal figures could compare as different and rewrite the row on every quote.
PositionQuoteSignature position_quote_signature(const Json& row) {
  return {_broker_gateway_sig_float(json_member(row, "price_current"), 10),
          _broker_gateway_sig_float(json_member(row, "last"), 10),
          _broker_gateway_sig_float(json_member(row, "profit"), 2),
          _broker_gateway_sig_float(json_member(row, "pl"), 2),
          _broker_gateway_sig_float(json_member(row, "profit_calculated"), 2),
          to_text(json_member(row, "profit_source"))};
}

// _apply_quote_to_positions compares this with state.quote_symbol as it stands, so that one must
// already be trimmed and upper case for a row to match.
std::string quote_symbol_of(const Json& row) {
  return to_upper(trim(to_text(json_member(row, "symbol"))));
}

}  // namespace main_window_positions_quote_cpp

using namespace main_window_positions_quote_cpp;

// ---- the rules

namespace main_window_positions_quote_cpp {

// The quote's three prices, read once for every row it values.
struct QuotePrices {
  // A price of 0 means the quote did not carry it; close_price_at relies on that.
  double bid = 0.0, ask = 0.0, last = 0.0;
};

QuotePrices quote_prices(const Json& quote) {
  return {quote_first_positive(quote, {"bid", "Bid", "]"}), quote_first_positive(quote, {"ask", "Ask", "{"}),
          quote_first_positive(quote, {"last", "Last", "}", "price", "Price"})};
}

// A buy (side 0) closes at the bid and a sell (side 1) at the ask. The last price stands in when
// that side is missing: a buy with bid 0 and last 1.1050 closes at 1.1050. Any price returned is
// above 0, so profit_at may divide by it.
std::optional<double> close_price_at(int side, const QuotePrices& prices) {
  if (side == 0 && prices.bid > 0.0) return prices.bid;
  if (side == 1 && prices.ask > 0.0) return prices.ask;
  if (prices.last > 0.0) return prices.last;
  return std::nullopt;
}

// Take profit is tested first, so it wins if both levels are passed. A price exactly on the level
// is no crossing: a buy with a take profit of 1.1000 crosses at 1.1001, not at 1.1000.
std::optional<GatewayQuoteCrossing> crossing_at(const Json& position, int side, double close) {
  if (side != 0 && side != 1) return std::nullopt;
  const double tp = quote_level(position, "tp");
  const double sl = quote_level(position, "sl");
  const bool buy = side == 0;
  if (tp > 0.0 && (buy ? close > tp : close < tp)) return GatewayQuoteCrossing{"tp", tp, close};
  if (sl > 0.0 && (buy ? close < sl : close > sl)) return GatewayQuoteCrossing{"sl", sl, close};
  return std::nullopt;
}

std::optional<double> profit_at(const Json& position, int side, double close, const std::string& quote_symbol,
                                const Json& math) {
  const double entry = quote_first_positive(position, {"price_open", "price", "avgPrice"});
  const double volume = quote_first_positive(position, {"volume", "qty"});
  if (!(entry > 0.0) || !(volume > 0.0) || (side != 0 && side != 1)) return std::nullopt;
  const double difference = side == 0 ? close - entry : entry - close;
  std::string symbol = quote_symbol_of(position);
  if (symbol.empty()) symbol = quote_symbol;
  // The row's own figure wins over the symbol trade math, field by field, so a pair may combine
  // one value from the row with one from the math.
  const auto either = [&](std::initializer_list<const char*> own, std::initializer_list<const char*> theirs) {
    const double mine = quote_first_positive(position, own);
    return mine > 0.0 ? mine : quote_first_positive(math, theirs);
  };
  const double point = either({"point", "Point"}, {"point"});
  const double point_value = either({"point_value_usd", "pointValue"}, {"point_value_usd"});
  const double tick_size =
      either({"trade_tick_size", "tick_size", "TickSize"}, {"trade_tick_size", "tick_size"});
  const double tick_value =
      either({"trade_tick_value", "tick_value", "TickValue"}, {"trade_tick_value", "tick_value"});
  double profit = 0.0;
  // The point pair is preferred, then the tick pair, then the contract size. A pair is used only
  // when both of its numbers are above 0, which also keeps the divisor from being zero.
  if (point > 0.0 && point_value > 0.0) {
    profit = difference / point * point_value * volume;
  } else if (tick_size > 0.0 && tick_value > 0.0) {
    profit = difference / tick_size * tick_value * volume;
  } else {
    // This product is in the symbol's second currency, so a six-letter pair starting with USD is
    // divided by the close to get dollars. USDJPY bought at 150.00, closing at 150.30, volume 1
    // and contract size 100,000: 0.30 * 100,000 / 150.30 = 199.60.
    profit = difference * _position_contract_size(position, math, symbol) * volume;
    bool letters = symbol.size() == 6;
    for (const char c : symbol) letters = letters && c >= 'A' && c <= 'Z';
    if (letters && symbol.rfind("USD", 0) == 0) profit /= close;
  }
  // An overflow in the arithmetic ends as no profit, so the row keeps its earlier figure.
  if (!std::isfinite(profit)) return std::nullopt;
  return round_half_even(profit, 2);
}

}  // namespace main_window_positions_quote_cpp

std::optional<double> _quote_close_price(const Json& position, const Json& quote) {
  return close_price_at(_broker_gateway_position_side_type(position), quote_prices(quote));
}

std::optional<GatewayQuoteCrossing> _quote_tpsl_crossed_position(const Json& position, const Json& quote) {
  const int side = _broker_gateway_position_side_type(position);
  const std::optional<double> close = close_price_at(side, quote_prices(quote));
  return close ? crossing_at(position, side, *close) : std::nullopt;
}

// The row's own size comes first, then the trade math, then a default by symbol. The prefix tests
// are case-sensitive and expect an upper-case symbol.
double _position_contract_size(const Json& position, const Json& trade_math, const std::string& symbol) {
  for (const Json* source : {&position, &trade_math}) {
    const double size =
        quote_first_positive(*source, {"trade_contract_size", "contract_size", "ContractSize"});
    if (size > 0.0) return size;
  }
  // The metal prefixes are tested before the currency pair rule, so XAUUSD gets 100 whatever that
  // rule would answer.
  if (symbol.rfind("XAU", 0) == 0) return 100.0;
  if (symbol.rfind("XAG", 0) == 0) return 5000.0;
  // Only a currency pair trades 100,000 units a lot: BTCUSD or US30USD do not.
  if (trade_rays::is_probable_spot_fx_symbol(symbol)) return 100000.0;
  return 1.0;
}

// The close price can be set while the profit stays empty, for example when the row has no volume;
// callers must test the two separately.
GatewayQuoteValue _quote_profit_for_position(const Json& position, const Json& quote,
                                             const Json& trade_math) {
  GatewayQuoteValue out;
  const int side = _broker_gateway_position_side_type(position);
  out.close_price = close_price_at(side, quote_prices(quote));
  if (out.close_price)
    out.profit = profit_at(position, side, *out.close_price, quote_symbol_of(quote),
                           trade_math.is_object() ? trade_math : Json::object());
  return out;
}

// ---- the reducer's step

void GatewayStreamReducer::_apply_quote_to_positions(Pass& pass, qint64 at_ms) {
  GatewayStreamState& state = pass.state;
  const std::string& symbol = state.quote_symbol;
  if (symbol.empty() || state.positions_by_ticket.empty()) return;
  const QuotePrices prices = quote_prices(state.quote);
  // Filled at the first row that has a close price, so a quote that values no row makes no lookup.
  std::optional<Json> math;  // one lookup per quote: every row valued here has its symbol
  bool changed = false;
  for (auto& [ticket, row] : state.positions_by_ticket) {
    if (quote_symbol_of(row) != symbol) continue;
    const int side = _broker_gateway_position_side_type(row);
    const std::optional<double> close = close_price_at(side, prices);
    if (!close) continue;
    // The crossing is checked before the unchanged test further down, so a row whose figures do
    // not move can still be marked.
    if (const std::optional<GatewayQuoteCrossing> crossing = crossing_at(row, side, *close))
      _mark_quote_close(pass, ticket, row, *crossing, at_ms);
    if (!math) {
      Result<Json> answer = hooks_.trade_math ? attempt([&] { return hooks_.trade_math(symbol); })
                                              : Result<Json>::success(Json());
      // A failed or non-object answer becomes an empty object. That still fills the optional, so
      // the remaining rows do not repeat the lookup, and profit_at falls back to the rows' own
      // figures.
      math = answer.ok && answer.data.is_object() ? std::move(answer.data) : Json::object();
    }
    const std::optional<double> profit = profit_at(row, side, *close, symbol, *math);
    // The row is rewritten only when what a valuation writes moves.
    const PositionQuoteSignature before = position_quote_signature(row);
    // Starting from a copy means that without a new profit the money fields compare equal and the
    // price alone decides.
    PositionQuoteSignature after = before;
    after.price_current = after.last = _broker_gateway_sig_float(Json(*close), 10);
    if (profit) {
      after.profit = after.pl = after.profit_calculated = _broker_gateway_sig_float(Json(*profit), 2);
      after.profit_source = "common_quote";
    }
    if (after == before) continue;
    // Price and profit are no part of the positions signature, which stays.
    row["price_current"] = *close;
    row["last"] = *close;
    // Without a time the row keeps its previous stamp.
    if (at_ms > 0) row["quote_update_ms"] = at_ms;
    if (profit) {
      row["profit"] = *profit;
      row["pl"] = *profit;
      row["profit_calculated"] = *profit;
      row["profit_source"] = "common_quote";
    }
    changed = true;
  }
  // Marks made in the loop raise positions_changed themselves, so leaving here loses none of them.
  if (!changed) return;
  pass.flags.quote_pl_changed = true;
  _refresh_quote_calculated_account(state);
}

// Records a crossing beside the positions without touching the row, so the position stays in place
// until the broker removes it or _settle_quote_close_marks lets the mark go.
void GatewayStreamReducer::_mark_quote_close(Pass& pass, long long ticket, const Json& row,
                                             const GatewayQuoteCrossing& crossing, qint64 at_ms) {
  GatewayStreamState& state = pass.state;
  // A row being partially closed stays what the hold expects.
  if (_partial_hold(pass, ticket, at_ms)) return;
  if (const auto spent = state.quote_close_spent.find(ticket);
      spent != state.quote_close_spent.end() && spent->second == crossing)
    return;
  // An equal crossing leaves the existing mark alone, so repeated quotes do not push its deadline
  // back. A different one replaces the mark and starts a new deadline.
  if (const auto marked = state.quote_close_marks.find(ticket);
      marked != state.quote_close_marks.end() && marked->second.crossing == crossing)
    return;
  // The deadline runs on _now(), the clock _settle_quote_close_marks compares it with, not on the
  // quote's at_ms.
  state.quote_close_marks[ticket] = {crossing, _now() + GATEWAY_QUOTE_CLOSE_MARK_MS};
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

// Sums the profit of every position, not just those of the quoted symbol, because the account
// figure covers them all. Profits of 12.30 and -4.10 with a balance of 1000 give a floating profit
// of 8.20 and an equity of 1008.20.
void GatewayStreamReducer::_refresh_quote_calculated_account(GatewayStreamState& state) {
  if (!state.account_loaded) return;
  double total = 0.0;
  bool any = false;
  for (const auto& [ticket, row] : state.positions_by_ticket) {
    const Json& profit = json_member(row, "profit");
    if (profit.is_null() || profit.is_boolean()) continue;
    if (const std::optional<double> n = to_finite(profit)) {
      total += *n;
      any = true;
    }
  }
  // With no readable profit in any row the account keeps its figures instead of dropping to a
  // floating profit of 0.
  if (!any) return;
  const double floating = round_half_even(total, 2);
  Json account = state.account.is_object() ? state.account : Json::object();
  for (const char* key : {"profit", "floating", "profit_calculated", "floating_calculated"})
    account[key] = floating;
  account["profit_source"] = "common_quote";
  const Json& balance = json_member(account, "balance");
  // Without a numeric balance the equity already in the account stays as it was.
  if (const std::optional<double> b = balance.is_boolean() ? std::nullopt : to_finite(balance))
    account["equity"] = round_half_even(*b + floating, 2);
  // The signature has to be taken before the move on the next line empties the local account.
  state.account_signature = _broker_gateway_account_signature(account);
  state.account = std::move(account);
}

// Each mark is dropped because its row is gone, kept while its deadline runs, or released because
// the level moved or time ran out. The second loop then prunes the spent crossings.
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
    // Both numbers come from quote_level, so an exact comparison tells whether the level was
    // edited. An edited level releases the mark at once and is not noted as spent.
    const bool moved = quote_level(row->second, crossing.reason) != crossing.level;
    if (!moved && it->second.until_ms > now) {
      ++it;
      continue;
    }
    // The broker kept the position: it shows open again, and the same level
    // is not taken as crossed twice.
    if (!moved) state.quote_close_spent[it->first] = crossing;
    pass.flags.positions_changed = true;
    it = state.quote_close_marks.erase(it);
  }
  for (auto it = state.quote_close_spent.begin(); it != state.quote_close_spent.end();) {
    const auto row = state.positions_by_ticket.find(it->first);
    // A spent crossing lasts only while its row exists with the same level; once the level
    // changes, a new crossing can be marked. Entries added by the loop above survive this pass,
    // since their level has just been compared.
    const bool stale = row == state.positions_by_ticket.end() ||
                       quote_level(row->second, it->second.reason) != it->second.level;
    it = stale ? state.quote_close_spent.erase(it) : std::next(it);
  }
}

}  // namespace vantrel
