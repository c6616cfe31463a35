#pragma once
// A test case with a window on a stored layout plan: the plan's slots get
// their symbols and timeframes, the window is built on the temporary store
// without its collaborators and its chart bodies are attached at once; it
// is closed like a user closes it before the store goes.
#include <QCloseEvent>
#include <QCoreApplication>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/main_window_test_access.h"
#include "support/temp_store.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/main_window.h"

namespace vantrel::test {

class PlanWindowTest : public TempStoreTest {
 protected:
  std::unique_ptr<MainWindow> window;

  // Slot i shows charts[i] (symbol, timeframe).
  void open_plan(const std::string& layout, const std::vector<std::pair<std::string, std::string>>& charts,
                 MainWindow::Options options = MainWindowTestAccess::quiet()) {
    const auto plan = store->create_plan("Plan " + layout, layout);
    ASSERT_TRUE(plan.ok) << plan.error;
    for (std::size_t slot = 0; slot < charts.size(); ++slot)
      ASSERT_TRUE(
          store->set_plan_chart(plan.data, static_cast<int>(slot), charts[slot].first, charts[slot].second)
              .ok);
    window = std::make_unique<MainWindow>(*store, std::move(options));
    MainWindowTestAccess::attach_bodies(*window);
  }
  void close_window() {
    if (!window) return;
    QCloseEvent event;
    QCoreApplication::sendEvent(window.get(), &event);
  }
  void TearDown() override {
    close_window();
    window.reset();
    TempStoreTest::TearDown();
  }
  ChartPanel& panel(int i) { return *window->chart_panels()[static_cast<std::size_t>(i)]; }
};

}  // namespace vantrel::test
