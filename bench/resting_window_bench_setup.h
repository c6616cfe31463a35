#pragma once
// The main window as the program starts it (collaborators running) against
// the local peer, over a data folder of its own, shown at 1600 x 1000 with
// its charts loaded and live packs arriving; and the GUI thread's CPU share
// of one core while the event loop is left alone. Needs the tests folder on
// the include path and the local peer linked.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "charting/native/native_chart_view.h"
#include "core/config.h"
#include "storage/sqlite_store.h"
#include "support/peer_data_server.h"
#include "support/scoped_env.h"
#include "trading/demo_engine.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/main_window.h"

namespace vantrel::bench {

inline double gui_thread_cpu_s() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The event loop left alone for `ms`, as the running program is.
inline void rest(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Rests in steps of 100 ms until `done` or `timeout_ms`; the last answer of `done`.
template <class Done>
bool rest_until(Done&& done, int timeout_ms) {
  for (int waited = 0; waited < timeout_ms && !done(); waited += 100) rest(100);
  return done();
}

// The longest gap between the 10 ms ticks of a timer on the GUI thread
// while `ms` pass after `start` ran: the longest the event loop was held up.
inline qint64 longest_stall_ms(const std::function<void()>& start, int ms) {
  QElapsedTimer clock;
  clock.start();
  qint64 last = 0;
  qint64 longest = 0;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    longest = std::max(longest, now - last);
    last = now;
  });
  tick.start(10);
  start();
  rest(ms);
  return std::max(longest, clock.elapsed() - last);
}

inline bool charts_loaded(const MainWindow& window, std::size_t charts) {
  if (window.chart_panels().size() != charts) return false;
  for (ChartPanel* panel : window.chart_panels()) {
    if (!panel || !panel->view() || panel->view()->bars().all().empty()) return false;
  }
  return true;
}

// One chart, or the first `charts` default symbols in a GRID4X2 plan.
struct RestingWindow {
  explicit RestingWindow(int charts, test::LocalPeer::Options peer_options = {}) : server(std::move(peer_options)) {
    // The demo broker of this data folder, whatever an earlier benchmark opened.
    _install_repo(nullptr);
    if (charts > 1) {
      const auto plan = store->create_plan("Eight", "GRID4X2");
      for (int slot = 0; slot < charts; ++slot)
        (void)store->set_plan_chart(plan.data, slot, config::DEFAULT_SYMBOLS[std::size_t(slot)], "M1");
      store->set_state("mode", "plan");
      store->set_state("last_plan_id", std::to_string(plan.data));
    }
    MainWindow::Options options;
    options.start_collaborators = true;
    window = std::make_unique<MainWindow>(*store, options);
    window->resize(1600, 1000);
    window->show();
    (void)rest_until([&] { return charts_loaded(*window, std::size_t(charts)); }, 60'000);
    const int frames = server.peer.live_frames_sent();
    (void)rest_until([&] { return server.peer.live_frames_sent() >= frames + 2 * charts; }, 10'000);
    ready = charts_loaded(*window, std::size_t(charts));
    rest(3'000);  // start-up's deferred work lands
  }
  ~RestingWindow() {
    window->close();
    window.reset();
    store.reset();
    _install_repo(nullptr);
  }

  QTemporaryDir home;
  test::ScopedEnv home_env{"HOME", home.path().toStdString()};
  test::ScopedEnv profile_env{"VANTREL_RUNTIME_PROFILE_JSON", std::nullopt};
  test::PeerDataServer server;
  std::unique_ptr<CandleStore> store = std::make_unique<CandleStore>(config::db_file());
  std::unique_ptr<MainWindow> window;
  bool ready = false;
};

// The GUI thread's share of one core over `ms` of rest, as the counter
// "gui_core_pct", with the live frames the peer sent meanwhile.
inline void measure_rest(benchmark::State& state, RestingWindow& resting, int ms) {
  if (!resting.ready) {
    state.SkipWithError("the charts did not load from the local peer");
    return;
  }
  const int frames0 = resting.server.peer.live_frames_sent();
  double share = 0.0;
  double rested_s = ms / 1000.0;
  for (auto _ : state) {
    // The rest's own timer is coarse (a few per cent either way), so the share is of the time really rested.
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = gui_thread_cpu_s();
    rest(ms);
    const double used = gui_thread_cpu_s() - cpu0;
    rested_s = double(wall.nsecsElapsed()) / 1e9;
    share = 100.0 * used / rested_s;
    state.SetIterationTime(used);
  }
  const int frames = resting.server.peer.live_frames_sent() - frames0;
  state.counters["gui_core_pct"] = share;
  state.counters["live_frames"] = frames;
  state.counters["live_frames_per_s"] = frames / rested_s;
}

}  // namespace vantrel::bench
