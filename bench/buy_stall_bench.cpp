// A Buy on the chart's trade panel with 5,000 closed demo trades in the
// store: the main window as the program starts it against the local peer,
// one XAUUSD chart, the demo account selected. The trades are opened and
// closed on the demo broker while the window runs (the first process after
// the rows arrive), or before a second window opens the same data folder
// (a later process). Five Buys, 3 s apart; reported is the longest time the
// GUI thread's event loop was held up from a click until 3 s after it, and
// the Buys' mean stall. Goal: no stall over 50 ms. Each Buy waits out the
// Trade History's throttle first and comes with the history refresh the
// positions poll asks for on a new ticket, so the refresh fetches and
// applies all 5,000 rows: the worst case, every run.
#include <benchmark/benchmark.h>

#include "widget_bench_main.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <string>

#include "core/json.h"
#include "core/value_rules.h"
#include "resting_window_bench_setup.h"
#include "ui/chart_panel/chart_panel_trade_panel.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/history/trade_history_feature.h"
#include "ui/history/trade_history_fetcher.h"
#include "ui/history/trade_history_dock.h"
#include "ui/history/trade_history_refresh.h"
#include "ui/positions/positions_monitor.h"

namespace buy_stall_bench {

using vantrel::Json;
using vantrel::bench::longest_stall_ms;
using vantrel::bench::rest;
using vantrel::bench::rest_until;
using vantrel::bench::RestingWindow;
constexpr int kClosedTrades = 5'000;
constexpr int kBuys = 5;
constexpr int kWatchMs = 3'000;
constexpr const char* kSession = "demo:1001";
constexpr const char* kSymbol = "XAUUSD";

bool quoted() {
  const vantrel::Result<Json> tick = vantrel::demo_symbol_tick_call(kSession, kSymbol);
  return tick.ok && tick.data.value("bid", 0.0) > 0.0;
}

void select_demo(RestingWindow& resting) {
  (void)resting.store->replace_demo_accounts_cache({Json{{"account_no", "1001"}, {"leverage", 100}}});
  resting.window->trade_accounts()._select_trade_account_demo("1001");
}

// Each trade opened and closed on the demo broker, as the user's round trips would.
std::string close_trades(int count) {
  for (int i = 0; i < count; ++i) {
    const vantrel::Result<Json> opened = vantrel::demo_order_create_call(kSession, kSymbol, "buy", Json(0.01));
    if (!opened.ok) return "the demo broker refused a buy: " + opened.error;
    const long long ticket = vantrel::to_int_or(opened.data.value("position", Json()), 0);
    const vantrel::Result<Json> closed = vantrel::demo_position_close_call(kSession, ticket, kSymbol);
    if (!closed.ok) return "the demo broker refused a close: " + closed.error;
  }
  return {};
}

// How many history fetches the window has started.
int fetches(const vantrel::MainWindow& window) {
  const vantrel::TradeHistoryDock* history = window.trade_history_if_built();
  return history && history->fetch() ? history->fetch()->fetches_started() : -1;
}

// Past the throttle after the last fetch: a refresh of the same range now fetches again.
bool history_unthrottled(const vantrel::MainWindow& window) {
  const vantrel::TradeHistoryFeature& history = window.trade_history_feature();
  const vantrel::TradeHistoryDock* dock = window.trade_history_if_built();
  if (dock && dock->fetch() && dock->fetch()->inflight()) return false;
  const qint64 since = QDateTime::currentMSecsSinceEpoch() - history.last_update_ms();
  return since > vantrel::TRADE_HISTORY_BOOTSTRAP_MIN_INTERVAL_MS + 500;
}

int open_positions(const vantrel::MainWindow& window) {
  return int((*window.trade_accounts().live_trade_lists().positions()).size());
}

// What the demo broker itself holds, whatever the window's poll has seen yet.
int broker_positions() {
  const vantrel::Result<Json> rows = vantrel::demo_positions_list_call(kSession, kSymbol);
  return rows.ok && rows.data.is_array() ? int(rows.data.size()) : -1;
}

void buys(benchmark::State& state, RestingWindow& resting) {
  vantrel::MainWindow& window = *resting.window;
  auto* trade_panel = window.chart_panels().front()->findChild<vantrel::ChartPanelTradePanel*>();
  if (!trade_panel) return state.SkipWithError("the chart has no trade panel");
  QPushButton* buy = trade_panel->buy_button();
  qint64 worst = 0;
  double sum = 0.0;
  int clicks = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBuys; ++i) {
      // The window and the broker agree before each click, so the next count is the Buy's alone.
      if (!rest_until([&] { return open_positions(window) == broker_positions(); }, 20'000))
        return state.SkipWithError(("the window shows " + std::to_string(open_positions(window)) +
                                    " positions, the demo broker holds " + std::to_string(broker_positions()))
                                       .c_str());
      if (!rest_until([&] { return history_unthrottled(window); }, 20'000))
        return state.SkipWithError("the Trade History kept fetching");
      const int before = broker_positions();
      const int fetched_before = fetches(window);
      if (!buy->isEnabled()) return state.SkipWithError("Buy is disabled");
      const qint64 stall = longest_stall_ms(
          [&] {
            buy->click();
            // What the positions poll asks for when it sees the Buy's ticket
            // first; the Buy's own insert often keeps the poll from seeing a change.
            window.trade_history_feature().schedule_refresh("bootstrap",
                                                            vantrel::TRADE_HISTORY_BOOTSTRAP_REFRESH_DELAY_MS);
          },
          kWatchMs);
      if (fetches(window) <= fetched_before)
        return state.SkipWithError("the Buy's history refresh fetched nothing");
      if (!rest_until([&] { return broker_positions() == before + 1; }, 5'000)) {
        const std::string said = window.statusBar()->currentMessage().toStdString();
        return state.SkipWithError(("a Buy opened no position; the status bar says: " + said).c_str());
      }
      if (!rest_until([&] { return open_positions(window) == before + 1; }, 5'000))
        return state.SkipWithError("the window did not show the Buy's position");
      worst = std::max(worst, stall);
      sum += double(stall);
      ++clicks;
    }
    state.SetIterationTime(double(worst) / 1000.0);
  }
  state.counters["worst_stall_ms"] = double(worst);
  state.counters["mean_stall_ms"] = clicks ? sum / clicks : 0.0;
}

void BM_BuyAfterTheClosedTradesArrived(benchmark::State& state) {
  RestingWindow resting(1);
  if (!resting.ready) return state.SkipWithError("the chart did not load from the local peer");
  select_demo(resting);
  if (!rest_until(quoted, 10'000)) return state.SkipWithError("no demo quote");
  if (const std::string failed = close_trades(kClosedTrades); !failed.empty())
    return state.SkipWithError(failed.c_str());
  rest(3'000);  // the monitor and the history take the closes in
  buys(state, resting);
}
BENCHMARK(BM_BuyAfterTheClosedTradesArrived)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BuyInALaterProcess(benchmark::State& state) {
  // The first window fills the data folder; the second one is the program started again.
  auto first = std::make_unique<RestingWindow>(1);
  if (!first->ready) return state.SkipWithError("the chart did not load from the local peer");
  select_demo(*first);
  if (!rest_until(quoted, 10'000)) return state.SkipWithError("no demo quote");
  if (const std::string failed = close_trades(kClosedTrades); !failed.empty())
    return state.SkipWithError(failed.c_str());
  first->window->close();
  first->window.reset();
  vantrel::_install_repo(nullptr);
  vantrel::MainWindow::Options options;
  options.start_collaborators = true;
  first->window = std::make_unique<vantrel::MainWindow>(*first->store, options);
  first->window->resize(1600, 1000);
  first->window->show();
  if (!rest_until([&] { return vantrel::bench::charts_loaded(*first->window, 1); }, 60'000))
    return state.SkipWithError("the chart did not load again");
  select_demo(*first);
  if (!rest_until(quoted, 10'000)) return state.SkipWithError("no demo quote after the restart");
  rest(3'000);
  buys(state, *first);
}
BENCHMARK(BM_BuyInALaterProcess)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace buy_stall_bench

int main(int argc, char** argv) { return run_widget_benchmarks(argc, argv); }
