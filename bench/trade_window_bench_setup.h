#pragma once
// The shown main window of the trade benchmarks: one chart per symbol, in
// slot order (chart ids 1, 2, ...), a wait that lets its deferred flushes
// land, and the broker's pending-order rows they feed it. Needs the tests
// folder on the include path.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

#include <initializer_list>
#include <string>

#include "core/json.h"

#include "support/main_window_test_access.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/main_window.h"

namespace vantrel::bench {

inline void show_trade_window(MainWindow& window, std::initializer_list<const char*> symbols) {
  window.resize(1600, 1000);
  window.show();
  for (const char* symbol : symbols) {
    ChartPanel* panel = MainWindowTestAccess::add_panel(window);
    panel->set_selection(QString::fromLatin1(symbol), QStringLiteral("M1"));
  }
}

inline constexpr const char* BENCH_SYMBOLS[] = {"EURUSD", "GBPUSD", "XAUUSD", "USDJPY"};
inline constexpr double BENCH_PRICES[] = {1.1, 1.27, 2000.0, 150.0};

// `count` buy limits below the market over the four symbols, tickets from
// 5000; the odd ones carry the client tag "bench_<i>" in their comment.
inline Json bench_pending_order_rows(int count) {
  Json rows = Json::array();
  for (int i = 0; i < count; ++i) {
    const double price = BENCH_PRICES[i % 4] * (0.99 - 0.0001 * (i / 4));
    rows.push_back({{"ticket", 5000 + i},
                    {"symbol", BENCH_SYMBOLS[i % 4]},
                    {"type", 2},
                    {"volume_current", 0.2},
                    {"price_open", price},
                    {"sl", price * 0.99},
                    {"tp", price * 1.02},
                    {"comment", i % 2 ? "vantrel-kelm:bench_" + std::to_string(i) : std::string()}});
  }
  return rows;
}

inline void settle_events(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace vantrel::bench
