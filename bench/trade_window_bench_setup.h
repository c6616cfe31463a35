#pragma once
// The shown main window of the trade benchmarks: one chart per symbol, in
// slot order (chart ids 1, 2, ...), and a wait that lets its deferred
// flushes land. Needs the tests folder on the include path.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

#include <initializer_list>

#include "support/main_window_test_access.h"
#include "ui/chart_panel.h"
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

inline void settle_events(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace vantrel::bench
