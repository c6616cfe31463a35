// A zoomed chart reopens where the user left it: the window as the program
// builds it, against the local peer on 127.0.0.1, zoomed with the wheel,
// closed and opened again over the same store, and switched to a plan and
// back. The stored view state is applied, and is not overwritten by the
// default view afterwards.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "charting/native/native_chart_view.h"
#include "core/general_settings.h"
#include "core/json.h"
#include "platform/plot/plot_widget.h"
#include "storage/sqlite_store.h"
#include "support/peer_data_server.h"
#include "support/temp_store.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/main_window.h"
#include "ui/main_window_menus.h"
#include "ui/widgets/better_combo_box.h"

namespace vantrel {
namespace view_restore_test {

constexpr const char* kRow = "view_state:XAUUSD:M1";

using Span = std::pair<double, double>;

std::optional<Span> x_time_of(const std::string& text) {
  const std::optional<Json> state = parse_json(text);
  if (!state || !state->is_object()) return std::nullopt;
  const Json x = state->value("x_time", Json::array());
  if (!x.is_array() || x.size() != 2 || !x[0].is_number() || !x[1].is_number()) return std::nullopt;
  return Span{std::min(x[0].get<double>(), x[1].get<double>()),
              std::max(x[0].get<double>(), x[1].get<double>())};
}

// Within one bar at each edge.
bool same_range(const std::optional<Span>& a, const std::optional<Span>& b) {
  return a && b && std::abs(a->first - b->first) <= 60 && std::abs(a->second - b->second) <= 60;
}

class ViewRestoreTest : public test::TempStoreTest {
 protected:
  // Built and shown as the program does it, its chart loaded.
  void open_window() {
    window = std::make_unique<MainWindow>(*store);
    window->showMaximized();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    wait_until_live();
  }
  // The chart's history is in and its live feed runs.
  void wait_until_live() {
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          const std::vector<ChartPanel*>& panels = window->chart_panels();
          return panels.size() == 1 && view() && view()->bars().all().size() > 100 &&
                 !panels.front()->is_reload_in_progress() &&
                 panels.front()->live_feed_status_kind() == QLatin1String("live");
        },
        30'000));
  }
  // File → Exit closes the window; the next start opens a new one.
  void close_window() {
    window->close();
    window.reset();
  }
  charting::NativeChartView* view() const {
    const std::vector<ChartPanel*>& panels = window->chart_panels();
    return panels.empty() ? nullptr : panels.front()->view();
  }
  std::optional<Span> shown() const { return x_time_of(view()->view_state().json().toStdString()); }
  std::optional<Span> stored() const { return x_time_of(store->get_kv(kRow).value_or("")); }
  // Wheel steps over the chart, left of its middle.
  void zoom_in(int steps) {
    QWidget* area = view()->scene().plot()->viewport();
    const QPoint at(area->width() / 3, area->height() / 2);
    for (int i = 0; i < steps; ++i) {
      QWheelEvent wheel(at, area->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                        Qt::NoScrollPhase, false);
      QApplication::sendEvent(area, &wheel);
    }
  }
  // The view's next report of its range, when one comes within a few save
  // intervals: the row then holds what it reported.
  void wait_for_next_report() {
    QSignalSpy reports(view()->chart_bridge(), &charting::NativeChartBridge::view_state_changed);
    (void)reports.wait(5'000);
  }

  test::PeerDataServer server;
  std::unique_ptr<MainWindow> window;
};

TEST_F(ViewRestoreTest, AZoomedChartReopensAtItsStoredViewAfterARestartAndAPlanSwitch) {
  // A plan to switch to; the last run ended on the single chart.
  ASSERT_TRUE(store->create_plan("Pair", "HC2").ok);
  ASSERT_TRUE(store->set_state("mode", "single"));
  // The user's auto-save interval, shorter than the 10 s default.
  general_settings::set_viewstate_save_interval_s(*store, 1.0);
  open_window();
  const std::optional<Span> first = shown();
  ASSERT_TRUE(first);
  zoom_in(4);
  const std::optional<Span> zoomed = shown();
  ASSERT_TRUE(zoomed);
  ASSERT_LT(zoomed->second - zoomed->first, 0.8 * (first->second - first->first)) << "the wheel zoomed in";
  ASSERT_TRUE(QTest::qWaitFor([&] { return same_range(stored(), zoomed); }, 15'000))
      << "the zoom is stored: " << store->get_kv(kRow).value_or("<none>");

  struct Step {
    const char* name;
    std::function<void()> reopen;
  };
  const Step steps[] = {
      {"a restart",
       [&] {
         close_window();
         open_window();
       }},
      {"a plan switch and back",
       [&] {
         QComboBox* plans = window->menus().plan_combo();
         const int single = plans->currentIndex();
         plans->setCurrentIndex(plans->findText(QStringLiteral("Pair")));
         ASSERT_TRUE(QTest::qWaitFor([&] { return window->chart_panels().size() == 2; }, 10'000));
         plans->setCurrentIndex(single);
         wait_until_live();
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.reopen();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(QTest::qWaitFor([&] { return same_range(shown(), zoomed); }, 15'000))
        << "shown " << (shown() ? shown()->first : 0) << ".." << (shown() ? shown()->second : 0)
        << ", stored " << zoomed->first << ".." << zoomed->second;
    wait_for_next_report();
    EXPECT_TRUE(same_range(stored(), zoomed)) << store->get_kv(kRow).value_or("");
    EXPECT_TRUE(same_range(shown(), zoomed));
  }
  close_window();
}

}  // namespace view_restore_test
}  // namespace vantrel
