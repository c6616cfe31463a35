// The window filters every event of the application, so an event of an
// object it does not watch must cost next to nothing; and Qt's own dock tab
// bars are looked for after every dock step. Goals: an unrelated event under
// 100 ns in the filter; hiding the tab bars with four chart panels and five
// docks under 0.5 ms.
#include <benchmark/benchmark.h>

#include "widget_bench_main.h"

#include <QApplication>
#include <QDockWidget>
#include <QEvent>
#include <QLabel>
#include <QTemporaryDir>

#include <memory>

#include "core/config.h"
#include "storage/sqlite_store.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/main_window.h"
#include "ui/shell/docks.h"

namespace main_window_docks_bench {

vantrel::MainWindow::Options quiet() {
  vantrel::MainWindow::Options options;
  options.start_collaborators = false;
  return options;
}

// Four chart panels (the window's own and three more) and the five docks,
// the bottom three tabified so Qt makes its tab bar.
struct Fixture {
  vantrel::CandleStore store{vantrel::config::db_file()};
  vantrel::MainWindow window{store, quiet()};
  Fixture() {
    for (int i = 0; i < 3; ++i) new vantrel::ChartPanel({"EURUSD", "XAUUSD"}, {}, window.centralWidget());
    struct Spec {
      const char *key, *title, *name;
      Qt::DockWidgetArea area;
    };
    const Spec specs[] = {{"symbols", "Symbols", "symbolListDock", Qt::LeftDockWidgetArea},
                          {"accounts", "Accounts", "tradeAccountsDock", Qt::LeftDockWidgetArea},
                          {"live", "Live Trades", "liveTradesDock", Qt::BottomDockWidgetArea},
                          {"pendings", "Pendings", "pendingOrdersDock", Qt::BottomDockWidgetArea},
                          {"history", "Trade History", "tradeHistoryDock", Qt::BottomDockWidgetArea}};
    QDockWidget* previous = nullptr;
    for (const Spec& s : specs) {
      auto* dock = new QDockWidget(QString::fromLatin1(s.title), &window);
      dock->setObjectName(QString::fromLatin1(s.name));
      dock->setWidget(new QLabel(QStringLiteral("rows")));
      window.docks().set_dock(s.key, dock);
      window.docks().configure_dock_widget(dock, s.area);
      if (previous && window.dockWidgetArea(previous) == s.area) window.tabifyDockWidget(previous, dock);
      previous = dock;
    }
    window.resize(1600, 1000);
    window.show();
    QCoreApplication::processEvents();
  }
};

void BM_EventFilterUnrelatedObject(benchmark::State& state) {
  Fixture f;
  QLabel other;
  QEvent paint(QEvent::Paint);
  QEvent resize(QEvent::Resize);
  QEvent* events[] = {&paint, &resize};
  std::size_t i = 0;
  QObject* filter = &f.window;  // the filter as Qt calls it
  for (auto _ : state) {
    benchmark::DoNotOptimize(filter->eventFilter(&other, events[i++ & 1]));
  }
}
BENCHMARK(BM_EventFilterUnrelatedObject);

void BM_HideRedundantDockTabBars(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) f.window.docks().hide_redundant_dock_tab_bars();
}
BENCHMARK(BM_HideRedundantDockTabBars)->Unit(benchmark::kMicrosecond);

}  // namespace main_window_docks_bench

int main(int argc, char** argv) { return run_widget_benchmarks(argc, argv); }
