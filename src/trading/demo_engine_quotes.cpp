// Demo quotes: live bars pushed by the charts, the stored bars of the main
// database as the fall-back price and as the history the triggers replay,
// and the quote, symbol-information and cost records.
#include <algorithm>
#include <tuple>

#include "core/result.h"
#include "core/clock.h"
#include "core/value_rules.h"
#include "domain/bars.h"
#include "domain/timeframes.h"
#include "infrastructure/storage/candle_query_repository.h"
#include "storage/sqlite_counted.h"
#include "trading/demo_engine_query.h"
#include "trading/demo_engine_repo.h"
#include "trading/demo_engine_rows.h"

namespace vantrel {
namespace demo_engine_quotes_cpp {

// Demo quotes carry no spread: bid and ask both equal the last price.
constexpr double kSpreadValue = 0.0;
// What the timeframe parser answers for a name it does not know.
constexpr qint64 kUnknownTimeframeSeconds = 1'000'000'000;
// A missing field, or one that is no finite number, reads as 0.0. The callers test prices with >
// 0, so 0.0 stands for "not given" and bad input never reaches a quote.
double bar_number(const Json& bar, const char* key) {
  auto it = bar.find(key);
  if (it == bar.end()) return 0.0;
  const auto v = to_finite(*it);
  return v ? *v : 0.0;
}

// A null counts as absent, so {"close": null, "c": 5} goes on to "c". A "close" of 0 is present,
// and "c" is then not looked at.
bool has_key(const Json& bar, const char* key) {
  auto it = bar.find(key);
  return it != bar.end() && !it->is_null();
}

// Reads 0 for a missing field or one that does not convert; push_live_bar takes a time not above 0
// as not given and tries the next source.
qint64 bar_integer(const Json& bar, const char* key) {
  auto it = bar.find(key);
  if (it == bar.end()) return 0;
  return to_int_or(*it, 0);
}

std::string ascii_upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

bool ends_with(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Any exchange before the display symbol: the symbols that end in ":" and
// it, letters compared without case as LIKE "%:<symbol>" would. Matched as
// `upper(substr(symbol, -length(?1))) = ?1`, because a bound LIKE pattern
// makes SQLite prepare the statement again at every new binding.
std::string suffix_key(const std::string& display) {
  return ":" + display;
}

// "EURUSD" gives "EURUSD" and ":EURUSD". The second form also ends in the suffix key, so a caller
// that adds the suffix matches as well meets that name twice and has to tolerate or remove the
// repeat.
std::vector<std::string> exact_aliases(const std::string& display) {
  std::vector<std::string> out{display};
  if (!display.empty()) out.push_back(":" + display);
  return out;
}

}  // namespace demo_engine_quotes_cpp

Json DemoQuote::to_json() const {
  return {{"symbol", symbol},
          {"bid", bid},
          {"ask", ask},
          {"last", last},
          {"time", time},
          {"time_msc", time_msc},
          {"open", open},
          {"high", high},
          {"low", low},
          {"close", close},
          {"tf", tf},
          {"tf_sec", tf_sec},
          {"prev_last", prev_last},
          {"prev_time", prev_time},
          {"prev_time_msc", prev_time_msc},
          {"warmup_count", warmup_count},
          {"updated_msc", updated_msc},
          {"volume", volume}};
}

// With time 100, time_msc 100,500 and updated_msc 100,200 the answer is 100,500: the fields
// compete by value, not by rank. Seconds are scaled first so that all three compare in one unit.
qint64 _tick_effective_msc(const DemoQuote& quote) {
  qint64 best = 0;
  if (quote.updated_msc > 0) best = std::max(best, quote.updated_msc);
  if (quote.time_msc > 0) best = std::max(best, quote.time_msc);
  if (quote.time > 0) best = std::max(best, quote.time * 1000);
  return best;
}

// ---- live bars

void DemoRepo::push_live_bar(std::string_view symbol, std::string_view timeframe, const Json& bar) {
  using namespace demo_engine_quotes_cpp;
  // A live bar never reports anything; the log hears of a failure.
  (void)capture("demo live bar", [&] {
    // The canonical name is the key of both _live_quotes and _live_quote_warmup, so every spelling
    // that maps to it shares one quote and one count.
    const std::string display = _canonical_display_symbol(symbol);
    if (display.empty() || !bar.is_object()) return;
    const qint64 time = bar_integer(bar, "time");
    // The open time in milliseconds comes from "time_msc", then "t_msc", then the seconds: a time
    // of 1,700,000,000 alone gives 1,700,000,000,000.
    qint64 msc = bar_integer(bar, "time_msc");
    if (msc <= 0) msc = bar_integer(bar, "t_msc");
    if (msc <= 0) msc = time * 1000;

    const double bid_in = bar_number(bar, "bid");
    const double ask_in = bar_number(bar, "ask");
    const double close_in = has_key(bar, "close") ? bar_number(bar, "close") : bar_number(bar, "c");
    // The price is the first positive one of last, close and the middle of bid and ask; bid 10 and
    // ask 12 with nothing else give 11. The bar's own bid and ask serve only here and are not
    // stored.
    double last = bar_number(bar, "last");
    if (last <= 0) last = close_in;
    if (last <= 0 && bid_in > 0 && ask_in > 0) last = (bid_in + ask_in) / 2.0;
    // A bar without a positive price leaves before the lock is taken, so it changes neither the
    // held quote nor the warm-up count.
    if (!(last > 0)) return;

    const double close = close_in > 0 ? close_in : last;
    double open = has_key(bar, "open") ? bar_number(bar, "open") : bar_number(bar, "o");
    if (open <= 0) open = close;
    double high = has_key(bar, "high") ? bar_number(bar, "high") : bar_number(bar, "h");
    double low = has_key(bar, "low") ? bar_number(bar, "low") : bar_number(bar, "l");
    // An absent high or low is made from the other prices. Given ones are then widened, so the
    // range always encloses open, close and last: open 10, close 12 and a reported high of 11
    // store a high of 12.
    if (high <= 0) high = std::max({open, close, last});
    if (low <= 0) low = std::min({open, close, last});
    high = std::max({high, open, close, last});
    low = std::min({low, open, close, last});

    DemoQuote rec;
    rec.symbol = display;
    rec.time = time;
    rec.time_msc = msc;
    rec.last = last;
    rec.bid = last;
    rec.ask = last;
    rec.open = open;
    rec.high = high;
    rec.low = low;
    rec.close = close;
    rec.tf = demo_rows::upper_trimmed(timeframe);
    // At least one second, so that the span worked out from it below is never zero or negative.
    rec.tf_sec = std::max<qint64>(1, _timeframe_seconds(rec.tf));

    // Parsing needs no shared state, so the lock starts here. It stays held through the sync
    // below, which expects it, and covers both the comparison with the held quote and its
    // replacement.
    auto guard = lock();
    qint64 accepted = clock_->wall_ms();
    auto held = _live_quotes.find(display);
    if (held != _live_quotes.end()) {
      const DemoQuote& prev = held->second;
      // A bar of another timeframe is older only when it had closed by the
      // time the held bar opened: a longer bar that opened earlier but still
      // forms is as fresh, and dropping it froze the quote after a switch.
      const qint64 span_ms =
          rec.tf == prev.tf || rec.tf_sec >= kUnknownTimeframeSeconds ? 1 : rec.tf_sec * 1000;
      // In the same timeframe the span is 1 ms, so a bar with the held open time passes as an
      // update and only an earlier one is dropped. Across timeframes the length counts: a one-hour
      // bar opened at 10:00 passes against a five-minute bar held from 10:55, as it runs until
      // 11:00, but is dropped once the held bar opened at 11:00. An unknown timeframe has no
      // usable length and gets the 1 ms too.
      if (msc > 0 && prev.time_msc > 0 && msc + span_ms <= prev.time_msc) return;
      // Acceptance times rise strictly for a symbol even when the clock stands still or steps
      // back: with 1,000 held and a clock at 990 the new bar gets 1,001.
      accepted = std::max(accepted, prev.updated_msc + 1);
      rec.prev_last = prev.last > 0 ? prev.last : 0.0;
      rec.prev_time = prev.time;
      rec.prev_time_msc = prev.time_msc;
    }
    rec.updated_msc = accepted;
    // Counts accepted bars only, since refused ones have returned by now. The entry starts from 0
    // at the first bar.
    const qint64 count = ++_live_quote_warmup[display];
    rec.warmup_count = count;
    _live_quotes[display] = rec;
    // The first accepted bar is only stored; from the second on, each one syncs the accounts. The
    // quote is already in the map when the sync runs, so the sync sees the new price. A failed
    // sync rolls back the database but leaves the quote and the count in memory.
    if (count >= 2 && !capture("demo live bar sync", [&] { _sync_symbol_accounts_locked(display); }))
      rollback_locked();
  });
}

// Takes the lock itself, which is re-entrant, so methods that already hold it may call this too.
// The answer is a copy: callers round and adjust it without touching the held quote.
std::optional<DemoQuote> DemoRepo::_live_quote(std::string_view symbol) {
  auto guard = lock();
  auto it = _live_quotes.find(_canonical_display_symbol(symbol));
  if (it == _live_quotes.end()) return std::nullopt;
  DemoQuote q = it->second;
  if (q.last <= 0 && q.bid > 0 && q.ask > 0) q.last = (q.bid + q.ask) / 2.0;
  if (!(q.last > 0)) return std::nullopt;
  if (!(q.bid > 0)) q.bid = 0.0;
  if (!(q.ask > 0)) q.ask = 0.0;
  return q;
}

// Answers from live bars alone and never falls back to stored ones, unlike _quote_locked. Prices
// are rounded to the digits of the specification, so the result can differ slightly from the held
// quote.
std::optional<DemoQuote> DemoRepo::live_quote_for_spec_locked(const DemoSymbolSpec& spec) {
  auto live = _live_quote(spec.symbol);
  if (!live) return std::nullopt;
  DemoQuote q = *live;
  const double half = std::max(0.0, demo_engine_quotes_cpp::kSpreadValue) / 2.0;
  if (q.last <= 0 && q.bid > 0 && q.ask > 0) q.last = (q.bid + q.ask) / 2.0;
  if (q.bid <= 0) q.bid = q.last - half;
  if (q.ask <= 0) q.ask = q.last + half;
  if (!(q.last > 0) || !(q.bid > 0) || !(q.ask > 0)) return std::nullopt;
  q.symbol = spec.symbol;
  q.bid = demo_rows::round_to(q.bid, spec.digits);
  q.ask = demo_rows::round_to(q.ask, spec.digits);
  q.last = demo_rows::round_to(q.last, spec.digits);
  // Runs after the rounding, so the returned pair keeps ask at or above bid whatever the rounding
  // did to either side.
  if (q.ask < q.bid) q.ask = q.bid;
  if (!(q.close > 0)) q.close = q.last;
  q.volume = 0.0;
  return q;
}

// Needs two accepted bars, the same threshold at which push_live_bar starts to sync. The lookup
// uses find, so asking about an unseen symbol does not create a count for it.
std::optional<DemoQuote> DemoRepo::market_quote_for_spec_locked(const DemoSymbolSpec& spec) {
  auto it = _live_quote_warmup.find(_canonical_display_symbol(spec.symbol));
  if (it == _live_quote_warmup.end() || it->second < 2) return std::nullopt;
  return live_quote_for_spec_locked(spec);
}

// The account plays no part in the price. A symbol without a specification gives no quote, even if
// live bars for it are held.
std::optional<DemoQuote> DemoRepo::_quote_from_live(std::string_view /*account_no*/,
                                                    std::string_view symbol) {
  auto guard = lock();
  const auto spec = _spec_for_symbol_locked(symbol);
  if (!spec) return std::nullopt;
  return live_quote_for_spec_locked(*spec);
}

// The warm-up is tested before the specification is looked up, so a symbol with fewer than two
// accepted bars is refused without that work.
std::optional<DemoQuote> DemoRepo::_quote_for_market_actions(std::string_view account_no,
                                                             std::string_view symbol) {
  auto guard = lock();
  auto it = _live_quote_warmup.find(_canonical_display_symbol(symbol));
  if (it == _live_quote_warmup.end() || it->second < 2) return std::nullopt;
  return _quote_from_live(account_no, symbol);
}

// ---- quote records

Result<DemoQuote> DemoRepo::_quote_locked(std::string_view /*account_no*/, const DemoSymbolSpec& spec) {
  const double half = std::max(0.0, demo_engine_quotes_cpp::kSpreadValue) / 2.0;
  DemoQuote q;
  // A live quote wins as soon as one bar was accepted; the warm-up is not required here, only
  // reported. The database is read only when there is no live quote.
  const auto live = _live_quote(spec.symbol);
  if (live) {
    q = *live;
    if (q.last <= 0 && q.bid > 0 && q.ask > 0) q.last = (q.bid + q.ask) / 2.0;
    if (q.bid <= 0) q.bid = q.last - half;
    if (q.ask <= 0) q.ask = q.last + half;
    if (!(q.close > 0)) q.close = q.last;
  } else {
    // A stored hit fills only prices and times. Open, high, low, close, timeframe and acceptance
    // time keep their zero or empty defaults, so such a record cannot be read as a full bar.
    const auto [mid, t, t_msc] = _mid_price_from_db(spec.symbol);
    if (!(mid > 0)) return Failure{"no market data for " + spec.symbol};
    q.last = mid;
    q.bid = mid - half;
    q.ask = mid + half;
    q.time = t;
    q.time_msc = t_msc;
  }
  q.symbol = spec.symbol;
  q.bid = demo_rows::round_to(q.bid, spec.digits);
  q.ask = demo_rows::round_to(q.ask, spec.digits);
  q.last = demo_rows::round_to(q.last > 0 ? q.last : (q.bid + q.ask) / 2.0, spec.digits);
  if (q.ask < q.bid) q.ask = q.bid;
  // 0 marks a price that came from stored bars; a live quote has a count of at least 1.
  q.warmup_count = live ? live->warmup_count : 0;
  q.volume = 0.0;
  return Result<DemoQuote>::success(q);
}

// A refusal from the body, an unknown symbol or no price, keeps its own text. Only a failure
// caught by guarded gets the "demo store failure" prefix.
Result<Json> DemoRepo::quote(std::string_view account_no, std::string_view symbol) {
  return guarded(Json::object(), [&]() -> Result<Json> {
    const auto spec = _spec_for_symbol_locked(symbol);
    if (!spec) return Failure{"symbol is not supported in Vantrel Demo"};
    const auto q = _quote_locked(account_no, *spec);
    if (!q.ok) return Failure{q.error};
    return Result<Json>::success(q.data.to_json());
  });
}

// Built from the specification alone, so it answers even when the symbol has no price at all.
Result<Json> DemoRepo::symbol_info(std::string_view /*account_no*/, std::string_view symbol) {
  return guarded(Json::object(), [&]() -> Result<Json> {
    const auto spec = _spec_for_symbol_locked(symbol);
    if (!spec) return Failure{"symbol is not supported in Vantrel Demo"};
    return Result<Json>::success({{"name", spec->symbol},
                                  {"symbol", spec->symbol},
                                  {"digits", spec->digits},
                                  {"point", spec->point},
                                  {"trade_tick_size", spec->trade_tick_size()},
                                  {"trade_tick_value", spec->trade_tick_value()},
                                  {"trade_contract_size", spec->contract_size},
                                  {"volume_min", spec->volume_min},
                                  {"volume_max", spec->volume_max},
                                  {"volume_step", spec->volume_step},
                                  {"spread", 0.0},
                                  {"spread_float", false},
                                  {"currency_profit", std::string(ACCOUNT_CURRENCY)},
                                  {"currency_margin", std::string(ACCOUNT_CURRENCY)}});
  });
}

Result<Json> DemoRepo::symbol_costs(std::string_view /*account_no*/, std::string_view symbol,
                                    const Json& lot) {
  return guarded(Json::object(), [&]() -> Result<Json> {
    const auto spec = _spec_for_symbol_locked(symbol);
    if (!spec) return Failure{"symbol is not supported in Vantrel Demo"};
    const auto n = to_finite(lot);
    // The sign is ignored and a zero or unusable lot counts as 1: a lot of -0.5 with a pip value
    // of 10 gives 5, and a null lot gives 10 where it yields no number.
    const double size = (n && *n != 0.0) ? std::fabs(*n) : 1.0;
    return Result<Json>::success({{"symbol", spec->symbol},
                                  {"pip_value", spec->pip_value * size},
                                  {"commission_per_lot", 0.0},
                                  {"symbol_info",
                                   {{"digits", spec->digits},
                                    {"point", spec->point},
                                    {"trade_tick_size", spec->trade_tick_size()},
                                    {"trade_tick_value", spec->trade_tick_value()}}}});
  });
}

// ---- stored bars

// The distinct values come from a walk of the index, one seek per value, in a
// single statement: a symbol with a million bars costs what one with ten does.
std::vector<std::string> DemoRepo::candle_timeframes_locked(const std::string& symbol) {
  std::vector<std::string> out;
  sqlite::counted("demo_engine_quotes.candle_timeframes_locked", [&] {
    // The seed finds the smallest timeframe name and each step seeks the next greater one. When
    // none is left the step yields NULL, which ends the recursion and is filtered out at the end.
    // Three names thus take four seeks. They come in text order, not by length, so "H1" precedes
    // "M5".
    Query q(*this,
            "WITH RECURSIVE tfs(tf) AS ("
            "SELECT (SELECT tf FROM candles WHERE symbol = ?1 ORDER BY tf LIMIT 1) "
            "UNION ALL SELECT (SELECT tf FROM candles WHERE symbol = ?1 AND tf > tfs.tf ORDER BY tf LIMIT 1) "
            "FROM tfs WHERE tfs.tf IS NOT NULL) "
            "SELECT tf FROM tfs WHERE tf IS NOT NULL");
    q.bind({symbol});
    while (q.step()) out.push_back(q.statement().column_text(0));
  });
  return out;
}

// Walks all distinct symbols and keeps those that end in the key. For "EURUSD" the key is
// ":EURUSD", so "FX:EURUSD" and ":EURUSD" match, while "EURUSD" and "FX:XEURUSD" do not.
std::vector<std::string> DemoRepo::candle_symbols_with_suffix_locked(const std::string& display) {
  std::vector<std::string> out;
  // An empty name would make the key a lone ":" and match any symbol ending in a colon.
  if (display.empty()) return out;
  sqlite::counted("demo_engine_quotes.candle_symbols_with_suffix_locked", [&] {
    Query q(*this,
            "WITH RECURSIVE s(symbol) AS ("
            "SELECT (SELECT symbol FROM candles WHERE symbol > '' ORDER BY symbol LIMIT 1) "
            "UNION ALL SELECT (SELECT symbol FROM candles WHERE symbol > s.symbol ORDER BY symbol LIMIT 1) "
            "FROM s WHERE s.symbol IS NOT NULL) "
            "SELECT symbol FROM s WHERE upper(substr(symbol, -length(?1))) = ?1");
    q.bind({demo_engine_quotes_cpp::suffix_key(display)});
    while (q.step()) out.push_back(q.statement().column_text(0));
  });
  return out;
}

std::tuple<double, qint64, qint64> DemoRepo::_mid_price_from_db(std::string_view symbol) {
  using namespace demo_engine_quotes_cpp;
  auto guard = lock();
  const std::string display = _canonical_display_symbol(symbol);
  bool have = false;
  // Candidates compare as (score, time, price) from left to right. A two-sided quote scores 2 and
  // a plain close 1, so (2, 100, 1.5) beats (1, 200, 1.6); time decides only within one score, and
  // price only at equal times.
  std::tuple<int, qint64, double> best{0, 0, 0.0};
  auto consider = [&](qint64 t, double c, double bid, double ask, bool with_quotes) {
    int score = 1;
    double price = c;
    // A pair with a missing side, or with ask below bid, does not count as a quote; the row then
    // competes with its close.
    if (with_quotes && bid > 0 && ask > 0 && ask >= bid) {
      score = 2;
      price = (bid + ask) / 2.0;
    }
    if (!(price > 0)) return;
    const std::tuple<int, qint64, double> candidate{score, t, price};
    if (!have || candidate > best) {
      best = candidate;
      have = true;
    }
  };
  auto current_rows = [&](const std::string& sql, const std::string& key) {
    sqlite::counted("demo_engine_quotes._mid_price_from_db", [&] {
      Query q(*this, sql);
      q.bind({key});
      while (q.step()) {
        const auto& st = q.statement();
        consider(st.column_int64(0), st.column_double(1), st.column_double(2), st.column_double(3), true);
      }
    });
  };
  // The newest completed rows of any timeframe: per timeframe through the
  // index, then merged.
  auto newest_candles = [&](const std::vector<std::string>& symbols, std::size_t limit) {
    std::vector<std::pair<qint64, double>> rows;
    for (const auto& s : symbols) {
      // The timeframes arrive as a finished list, so that walk's statement has been given back
      // before the row query starts.
      for (const auto& tf : candle_timeframes_locked(s)) {
        sqlite::counted("demo_engine_quotes._mid_price_from_db", [&] {
          Query q(*this, "SELECT t, c FROM candles WHERE symbol = ? AND tf = ? ORDER BY t DESC LIMIT ?");
          q.bind({s, tf, static_cast<qint64>(limit)});
          while (q.step()) rows.emplace_back(q.statement().column_int64(0), q.statement().column_double(1));
        });
      }
    }
    // Each timeframe gave up to the limit, so four timeframes at a limit of 3 leave up to 12 rows,
    // of which the 3 newest stay. More than one is kept because consider skips a row whose close
    // is not positive, and an older one can then stand in.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    if (rows.size() > limit) rows.resize(limit);
    for (const auto& [t, c] : rows) consider(t, c, 0.0, 0.0, false);
  };
  for (const auto& alias : _db_symbol_aliases(symbol)) {
    current_rows("SELECT t, c, bid, ask FROM bar_current WHERE symbol = ? ORDER BY t DESC", alias);
    newest_candles({alias}, 3);
  }
  // The suffix pass feeds the same best candidate as the aliases and is not a mere fall-back: a
  // better row under an exchange prefix wins. Rows met in both passes do no harm, as an equal
  // candidate replaces nothing.
  if (!display.empty()) {
    current_rows(
        "SELECT t, c, bid, ask FROM bar_current WHERE upper(substr(symbol, -length(?1))) = ?1 "
        "ORDER BY t DESC",
        suffix_key(display));
    newest_candles(candle_symbols_with_suffix_locked(display), 5);
  }
  // The zero price is the sign for "nothing stored"; _quote_locked turns it into a failure.
  if (!have) return {0.0, 0, 0};
  const auto& [score, t, price] = best;
  return {price, t, t * 1000};
}

std::vector<std::string> DemoRepo::_available_market_timeframes_locked(std::string_view symbol) {
  using namespace demo_engine_quotes_cpp;
  const std::string display = _canonical_display_symbol(symbol);
  std::vector<std::string> names;
  auto add = [&](const std::string& tf) {
    // Names are compared after trimming and upper-casing, so " m5" and "M5" make one entry.
    std::string name = demo_rows::upper_trimmed(tf);
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  };
  auto current_tfs = [&](const std::string& sql, const std::string& key) {
    sqlite::counted("demo_engine_quotes._available_market_timeframes_locked", [&] {
      Query q(*this, sql);
      q.bind({key});
      while (q.step()) add(q.statement().column_text(0));
    });
  };
  for (const auto& alias : _db_symbol_aliases(symbol)) {
    for (const auto& tf : candle_timeframes_locked(alias)) add(tf);
    current_tfs("SELECT DISTINCT tf FROM bar_current WHERE symbol = ?", alias);
  }
  if (!display.empty()) {
    for (const auto& s : candle_symbols_with_suffix_locked(display))
      for (const auto& tf : candle_timeframes_locked(s)) add(tf);
    current_tfs("SELECT DISTINCT tf FROM bar_current WHERE upper(substr(symbol, -length(?1))) = ?1",
                suffix_key(display));
  }
  // Shortest first is part of the contract: _market_bars_from_db_locked takes the front entry as
  // the finest timeframe. Names of equal length in seconds fall back to text order, which keeps
  // the result stable between calls.
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const long long sa = _timeframe_seconds(a);
    const long long sb = _timeframe_seconds(b);
    return sa != sb ? sa < sb : a < b;
  });
  return names;
}

DemoMarketBars DemoRepo::_market_bars_from_db_locked(std::string_view symbol, qint64 since_sec) {
  using namespace demo_engine_quotes_cpp;
  const std::string display = _canonical_display_symbol(symbol);
  const auto tfs = _available_market_timeframes_locked(symbol);
  // The empty answer has tf_sec 0, whereas an answer that found a timeframe but no bars carries
  // its length.
  if (tfs.empty() || display.empty()) return {};
  const std::string& tf = tfs.front();
  const qint64 tf_sec = std::max<qint64>(1, _timeframe_seconds(tf));
  // Starts one bar early, so the bar already open at since_sec is included: since 1,000 with
  // 60-second bars reads from 940, which covers a bar opened at 960. The start never goes below 0.
  const qint64 from = std::max<qint64>(0, since_sec - tf_sec);

  struct Held {
    DemoMarketBar bar;
    int priority;
  };
  // Keyed by open time: this leaves one bar per time and hands them out in ascending order without
  // a sort.
  std::map<qint64, Held> held;
  auto take = [&](DemoMarketBar b, int priority) {
    // A bar needs a positive time and close, and must not open before the start. The other prices
    // can be repaired from the close; a row with only a close of 5 becomes a flat bar at 5.
    if (b.t <= 0 || b.t < from || !(b.c > 0)) return;
    if (!(b.o > 0)) b.o = b.c;
    if (!(b.h > 0)) b.h = std::max(b.o, b.c);
    if (!(b.l > 0)) b.l = std::min(b.o, b.c);
    b.h = std::max({b.h, b.o, b.c});
    b.l = std::min({b.l, b.o, b.c});
    b.bid = std::max(0.0, b.bid);
    b.ask = std::max(0.0, b.ask);
    // For one open time the pair (priority, is_current) decides. An exact alias, at 3, beats an
    // exchange-prefixed symbol, at 1, even if the latter's bar is still forming; at equal priority
    // a forming bar beats a completed one. On a full tie the later one read wins.
    auto it = held.find(b.t);
    if (it == held.end()) {
      held.emplace(b.t, Held{b, priority});
    } else if (std::make_pair(priority, b.is_current) >=
               std::make_pair(it->second.priority, it->second.bar.is_current)) {
      it->second = Held{b, priority};
    }
  };
  // The store's own readers for the names it keeps; a failed read yields no rows.
  CandleQueryRepository bars(db_);
  // Completed bars carry no bid or ask here, so both are passed as 0.0.
  auto completed = [&](const std::string& symbol_name, int priority) {
    sqlite::counted("demo_engine_quotes._market_bars_from_db_locked", [&] {
      for (const Bar& bar : bars.get_bars(symbol_name, tf, from))
        take(DemoMarketBar{bar.time, bar.open, bar.high, bar.low, bar.close, 0.0, 0.0, false}, priority);
    });
  };
  for (const auto& alias : exact_aliases(display)) {
    completed(alias, 3);
    // This read takes no start time, so an old forming bar can come back; take drops it by its
    // time.
    sqlite::counted("demo_engine_quotes._market_bars_from_db_locked", [&] {
      if (const auto bar = bars.get_current_bar(alias, tf))
        take(DemoMarketBar{bar->time, bar->open, bar->high, bar->low, bar->close, bar->bid, bar->ask, true},
             3);
    });
  }
  // ":EURUSD" comes up again here at priority 1 and cannot displace the bars it already gave at
  // priority 3.
  for (const auto& s : candle_symbols_with_suffix_locked(display)) completed(s, 1);
  sqlite::counted("demo_engine_quotes._market_bars_from_db_locked", [&] {
    Query q(*this,
            "SELECT t, o, h, l, c, bid, ask FROM bar_current WHERE upper(substr(symbol, -length(?1))) = ?1 "
            "AND tf = ?2 AND t >= ?3 ORDER BY t ASC");
    q.bind({suffix_key(display), tf, from});
    while (q.step()) {
      const auto& st = q.statement();
      take(DemoMarketBar{st.column_int64(0), st.column_double(1), st.column_double(2), st.column_double(3),
                         st.column_double(4), st.column_double(5), st.column_double(6), true},
           1);
    }
  });

  DemoMarketBars out;
  out.tf_sec = tf_sec;
  out.bars.reserve(held.size());
  for (auto& [t, h] : held) out.bars.push_back(h.bar);
  // The last entry is the newest because the map is ordered. It may be a forming bar, so this can
  // be later than _latest_completed_bar_time_locked reports.
  out.latest_t = out.bars.empty() ? 0 : out.bars.back().t;
  return out;
}

// Looks at the candles table only, across all timeframes of every matching symbol, and gives the
// open time of the newest bar in seconds, or 0 when there is none.
qint64 DemoRepo::_latest_completed_bar_time_locked(std::string_view symbol) {
  using namespace demo_engine_quotes_cpp;
  const std::string display = _canonical_display_symbol(symbol);
  if (display.empty()) return 0;
  std::vector<std::string> symbols = exact_aliases(display);
  // The repeat of ":" plus the name is left out, which saves a second run of the same query.
  for (auto& s : candle_symbols_with_suffix_locked(display))
    if (std::find(symbols.begin(), symbols.end(), s) == symbols.end()) symbols.push_back(std::move(s));
  qint64 latest = 0;
  for (const auto& s : symbols) {
    sqlite::counted("demo_engine_quotes._latest_completed_bar_time_locked", [&] {
      // Takes the newest bar of each timeframe by one seek and then the greatest of those, so the
      // cost follows the number of timeframes and not of bars.
      Query q(
          *this,
          "WITH RECURSIVE tfs(tf) AS ("
          "SELECT (SELECT tf FROM candles WHERE symbol = ?1 ORDER BY tf LIMIT 1) "
          "UNION ALL SELECT (SELECT tf FROM candles WHERE symbol = ?1 AND tf > tfs.tf ORDER BY tf LIMIT 1) "
          "FROM tfs WHERE tfs.tf IS NOT NULL) "
          "SELECT MAX((SELECT t FROM candles WHERE symbol = ?1 AND tf = tfs.tf ORDER BY t DESC LIMIT 1)) "
          "FROM tfs WHERE tf IS NOT NULL");
      q.bind({s});
      // MAX over no rows still returns one row holding NULL, which SQLite reads as the integer 0;
      // a symbol without bars therefore leaves the running maximum as it was.
      if (q.step()) latest = std::max<qint64>(latest, q.statement().column_int64(0));
    });
  }
  return latest;
}

}  // namespace vantrel
