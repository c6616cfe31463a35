#pragma once
// The window of an eight-chart GRID4X2 plan (resting_window_bench_setup.h)
// with the demo account selected and a book on it: 100 open demo positions
// spread over the eight symbols and one buy limit per symbol, each with
// stops either side, so every position gets its automatic risk-reward
// drawing. Needs what resting_window_bench_setup.h needs.
#include <string>

#include "core/json.h"
#include "resting_window_bench_setup.h"
#include "trading/money/mm_position_state.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/money_management/money_management.h"

namespace vantrel::bench::demo_book {

inline constexpr int CHARTS = 8;
inline constexpr int POSITIONS = 100;
inline constexpr const char* SESSION = "demo:1001";
inline constexpr const char* ACCOUNT_KEY = "trade-account:vantrel:demo:1001";

inline std::string symbol_of(int i) {
  return std::string(config::DEFAULT_SYMBOLS[std::size_t(i % CHARTS)]);
}

inline bool quoted(const std::string& symbol) {
  const Result<Json> tick = demo_symbol_tick_call(SESSION, symbol);
  return tick.ok && tick.data.value("bid", 0.0) > 0.0;
}

// The demo account selected and quoted by the charts' live packs, then the
// positions and the buy limits placed; an error text, or empty.
inline std::string open_demo_book(RestingWindow& resting) {
  (void)resting.store->replace_demo_accounts_cache({Json{{"account_no", "1001"}, {"leverage", 100}}});
  resting.window->trade_accounts()._select_trade_account_demo("1001");
  for (int c = 0; c < CHARTS; ++c)
    if (!rest_until([&] { return quoted(symbol_of(c)); }, 10'000)) return "no demo quote for " + symbol_of(c);
  for (int i = 0; i < POSITIONS + CHARTS; ++i) {
    const std::string symbol = symbol_of(i);
    const double bid = demo_symbol_tick_call(SESSION, symbol).data.value("bid", 0.0);
    const double lot = demo_symbol_info_call(SESSION, symbol).data.value("volume_min", 0.01);
    const bool pending = i >= POSITIONS;
    const double entry = pending ? bid * 0.99 : bid;
    const Result<Json> placed =
        demo_order_create_call(SESSION, symbol, pending ? "buy_limit" : "buy", Json(lot),
                               pending ? Json(entry) : Json(), Json(entry * 0.99), Json(entry * 1.02), "");
    if (!placed.ok) return "the demo broker refused an order on " + symbol + ": " + placed.error;
  }
  return {};
}

inline int shown_positions(const MainWindow& window) {
  return int((*window.trade_accounts().live_trade_lists().positions()).size());
}

inline int shown_pending_orders(const MainWindow& window) {
  return int((*window.trade_accounts().live_trade_lists().pending_orders()).size());
}

inline int auto_rr_drawn(const MainWindow& window) {
  int drawn = 0;
  for (const Json& row : (*window.trade_accounts().live_trade_lists().positions())) {
    const Json state =
        window.money_management().position_state(_mm_position_uid(ACCOUNT_KEY, row.value("ticket", 0LL)));
    if (state.value("auto_rr_created", false)) ++drawn;
  }
  return drawn;
}

// The whole book shown, and every position's drawing made.
inline bool book_settled(const MainWindow& window, int timeout_ms) {
  return rest_until(
      [&] {
        return shown_positions(window) == POSITIONS && shown_pending_orders(window) == CHARTS &&
               auto_rr_drawn(window) == POSITIONS;
      },
      timeout_ms);
}

}  // namespace vantrel::bench::demo_book
