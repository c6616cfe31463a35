// The pending-order book and the Pendings table: 200 order states merged
// with 200 live orders (goal: under 5 ms), once tied by their comments' tags
// and once only by symbol, kind, volume and price (the matcher's worst
// case); and a refresh of the shown dock whose orders did not change (goal:
// under 1 ms), which must not rebuild the table (the bench fails if it does);
// and a poll of the shown dock over 100 orders where one order's stop
// moved, the idle poll of a busy account.
#include <benchmark/benchmark.h>

#include "widget_bench_main.h"

#include <QCoreApplication>
#include <QDockWidget>
#include <QTableView>

#include <string>

#include "application/trading_runtime/pending_order_book.h"
#include "core/config.h"
#include "core/json.h"
#include "storage/sqlite_store.h"
#include "support/main_window_test_access.h"
#include "ui/main_window.h"
#include "ui/shell/docks.h"
#include "ui/positions/pending_orders_dock.h"
#include "ui/positions/positions_monitor.h"
#include "ui/accounts/trade_accounts.h"

namespace pending_book_bench {

using vantrel::Json;

constexpr long long ORDERS = 200;
constexpr const char* KEY = "trade-account:vantrel:demo:1001";

std::string tag_of(long long i) {
  return "magic_" + std::to_string(100000 + i);
}

double price_of(long long i) {
  return 1.05 + 0.0005 * static_cast<double>(i);
}

// The window's states and the poll's live orders; `tagged` puts each
// state's tag in its order's comment.
struct Book {
  Json states = Json::object();
  Json live = Json::array();
};
Book book(bool tagged) {
  Book b;
  for (long long i = 1; i <= ORDERS; ++i) {
    const std::string tag = tag_of(i);
    b.states[tag] = {{"client_tag", tag},   {"state", "placed"},      {"symbol", i % 2 ? "EURUSD" : "GBPUSD"},
                     {"order_kind", "buy_limit"}, {"price", price_of(i)}, {"sl", price_of(i) - 0.002},
                     {"tp", price_of(i) + 0.004}, {"volume", 0.1},       {"side", "buy"},
                     {"account_key", KEY}};
    Json row{{"ticket", 5000 + i},      {"symbol", i % 2 ? "EURUSD" : "GBPUSD"}, {"type", 2},
             {"price_open", price_of(i)}, {"sl", price_of(i) - 0.002},         {"tp", price_of(i) + 0.004},
             {"volume_current", 0.1},    {"time_setup", 1'700'000'000 + i},     {"magic", 2026}};
    if (tagged) row["comment"] = "Vantrel-magic vantrel-kelm:" + tag;
    b.live.push_back(std::move(row));
  }
  return b;
}

void run_book(benchmark::State& state, bool tagged) {
  const Book b = book(tagged);
  vantrel::PendingBookSources sources;
  sources.states = &b.states;
  sources.live_orders = &b.live;
  sources.account_key = KEY;
  for (auto _ : state) {
    const Json rows = vantrel::pending_order_book_rows(sources);
    if (rows.size() != static_cast<std::size_t>(ORDERS)) state.SkipWithError("not one row per order");
    benchmark::DoNotOptimize(rows);
  }
}

void BM_Book200TaggedOrders(benchmark::State& state) {
  run_book(state, true);
}
BENCHMARK(BM_Book200TaggedOrders)->Unit(benchmark::kMicrosecond);

void BM_Book200OrdersMatchedByPrice(benchmark::State& state) {
  run_book(state, false);
}
BENCHMARK(BM_Book200OrdersMatchedByPrice)->Unit(benchmark::kMicrosecond);

// The window on a demo session with its Pendings dock shown.
struct ShownPendings {
  vantrel::CandleStore store{vantrel::config::db_file()};
  vantrel::MainWindow window{store, vantrel::MainWindowTestAccess::quiet()};
  ShownPendings() {
    window.resize(1600, 1000);
    window.show();
    (void)accounts()._set_selected_trade_account_state("vantrel:demo:1001", false);
    accounts().set_session(Json("demo:1001"), "demo-local", 1, 0);
    window.docks().show_dock(dock()._build_pending_orders_dock());
    QCoreApplication::processEvents();
  }
  vantrel::TradeAccounts& accounts() { return window.trade_accounts(); }
  vantrel::PendingOrdersDock& dock() { return *window.positions_monitor()->pending_orders_dock(); }
};

// The shown dock over the 200 orders, refreshed with nothing changed.
void BM_UnchangedRefreshOf200Rows(benchmark::State& state) {
  ShownPendings shown;
  vantrel::TradeAccounts& accounts = shown.accounts();
  vantrel::PendingOrdersDock& dock = shown.dock();
  Book b = book(true);
  accounts.live_trade_lists().publish_pending_order_states(std::move(b.states));
  accounts.live_trade_lists().publish_pending_orders(std::move(b.live));
  dock._refresh_pending_orders_window();
  const int rebuilds = dock.table_rebuilds();
  for (auto _ : state) dock._refresh_pending_orders_window();
  if (dock.table_rebuilds() != rebuilds) state.SkipWithError("an unchanged refresh rebuilt the table");
  state.counters["rows"] = dock.table() ? dock.table()->model()->rowCount() : 0;
}
BENCHMARK(BM_UnchangedRefreshOf200Rows)->Unit(benchmark::kMicrosecond);

// Each iteration the broker's list comes back with order 50's stop moved
// (there and back), the poll publishes it and the dock refreshes; the
// bench fails unless the stop shows and only that row is written.
void BM_PollWithOneChangedOrderOf100Rows(benchmark::State& state) {
  ShownPendings shown;
  vantrel::TradeAccounts& accounts = shown.accounts();
  vantrel::PendingOrdersDock& dock = shown.dock();
  // Orders placed elsewhere: no window states, so the broker's stop is what shows.
  Book b = book(false);
  Json live = Json::array();
  for (std::size_t i = 0; i < 100; ++i) live.push_back(b.live[i]);
  accounts.live_trade_lists().publish_pending_order_states(Json::object());
  accounts.live_trade_lists().publish_pending_orders(Json(live));
  dock._refresh_pending_orders_window();
  QCoreApplication::processEvents();
  const double sl = live[50]["sl"].get<double>();
  const QString ticket = QString::number(live[50]["ticket"].get<long long>());
  QAbstractItemModel* model = dock.table()->model();
  int at = 0;
  while (at < model->rowCount() && model->index(at, 0).data().toString() != ticket) ++at;
  QString stop = model->index(at, 5).data().toString();
  bool moved = false;
  const long long written = dock.rows_written();
  for (auto _ : state) {
    moved = !moved;
    live[50]["sl"] = moved ? sl - 0.001 : sl;
    accounts.live_trade_lists().publish_pending_orders(Json(live));
    dock._refresh_pending_orders_window();
    QCoreApplication::processEvents();
    const QString now = model->index(at, 5).data().toString();
    if (now == stop) state.SkipWithError("the moved stop does not show");
    stop = now;
  }
  if (dock.rows_written() - written != static_cast<long long>(state.iterations()))
    state.SkipWithError("a poll wrote other rows than the changed one");
  state.counters["rows"] = dock.table() ? dock.table()->model()->rowCount() : 0;
}
BENCHMARK(BM_PollWithOneChangedOrderOf100Rows)->Unit(benchmark::kMicrosecond);

}  // namespace pending_book_bench

int main(int argc, char** argv) {
  return run_widget_benchmarks(argc, argv);
}
