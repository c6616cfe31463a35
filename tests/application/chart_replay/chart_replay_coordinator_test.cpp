// The replay session coordinator over real chart panels with offscreen
// views, the real Store and day files, and the data-proxy feed against the
// local peer, whose market gives the charts' bars: arming, the start choice,
// the checks, the ready session, playback and stop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <limits>

#include "application/chart_replay/availability.h"
#include "application/chart_replay/data_provider.h"
#include "application/chart_replay/history_materializer.h"
#include "application/chart_replay/intrabar.h"
#include "application/chart_replay/one_page_server.h"
#include "application/chart_replay/replay_feed_fixture.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/replay_controls.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/view_box.h"
#include "support/bar_fixtures.h"
#include "support/local_peer_market.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/chart_panel/live_feed_texts.h"
#include "ui/replay/chart_replay_coordinator.h"

namespace vantrel {

class ChartReplayCoordinatorProbe {
 public:
  explicit ChartReplayCoordinatorProbe(ChartReplayCoordinator& c) : c_(c) {}
  int interval_ms() const { return c_.play_timer_->interval(); }
  bool timer_active() const { return c_.play_timer_->isActive(); }
  void tick() { c_.on_tick(); }
  chart_replay::ReplayDataProvider& provider() { return *c_.provider_; }
  chart_replay::ReplayHistoryMaterializer& materializer() { return *c_.materializer_; }
  const std::string& pending_fetch_token() const { return c_.pending_fetch_token_; }
  bool has_intrabar(int panel_idx) const { return c_.intrabar_.count(panel_idx) > 0; }
  std::optional<chart_replay::PartialCandle> forming_candle(int panel_idx, qint64 cursor) const {
    for (const auto& p : c_.participants_)
      if (p.panel_idx == panel_idx) return c_.forming_candle(p, cursor);
    return std::nullopt;
  }

 private:
  ChartReplayCoordinator& c_;
};

namespace chart_replay::test {
namespace chart_replay_coordinator_test {

using vantrel::test::PeerBar;

constexpr qint64 kTen = kThursday + 10 * 3'600;     // Thursday 10:00 UTC
constexpr qint64 kNoon = kThursday + 12 * 3'600;    // the charts' bars end before it
constexpr qint64 kEight = kThursday + 8 * 3'600;
constexpr qint64 kStoreEnd = kNoon + 2 * 3'600;

Bar from_peer(const PeerBar& p) {
  Bar bar;
  bar.time = p.time;
  bar.broker_open_ts = p.broker_open_ts;
  bar.open_time_utc = p.time;
  bar.open = p.open;
  bar.high = p.high;
  bar.low = p.low;
  bar.close = p.close;
  bar.volume = p.volume;
  bar.source = "dp";
  return bar;
}

struct Recorded {
  std::vector<std::pair<std::string, int>> statuses;
  std::vector<std::string> checking_shown;
  int checking_hidden = 0;
  std::vector<std::pair<int, std::string>> progress;
  std::vector<ReplayAvailabilityResult> failures;
  std::vector<std::string> questions;

  bool said(const std::string& text) const {
    return std::any_of(statuses.begin(), statuses.end(), [&](const auto& s) { return s.first == text; });
  }
  int count(const std::string& text) const {
    return int(std::count_if(statuses.begin(), statuses.end(), [&](const auto& s) { return s.first == text; }));
  }
};

struct Wiring {
  bool feed = true;
  bool days = true;
  // Empty: no failure dialog.
  std::function<std::string(const ReplayAvailabilityResult&)> failure = {};
  // Empty: no question.
  std::function<bool(const std::string&)> confirm = {};
};

class CoordinatorTest : public ReplayFeedTest {
 protected:
  void TearDown() override {
    coordinator.reset();
    ReplayFeedTest::TearDown();
  }

  void make(Wiring setup = {}) {
    ChartReplayCoordinator::Options options;
    options.panels_provider = [this] {
      std::vector<ChartPanel*> out;
      for (ReplayPanelPort* slot : panel_slots)
        out.push_back(slot ? static_cast<ChartPanelReplayPort*>(slot)->panel() : nullptr);
      return out;
    };
    options.full_symbol_for = [](const std::string& symbol) { return "FX:" + symbol; };
    options.store = store.get();
    options.feed = setup.feed ? feed.get() : nullptr;
    options.history_store = setup.days ? days.get() : nullptr;
    options.status_message = [this](const std::string& text, int ms) { calls.statuses.emplace_back(text, ms); };
    options.show_checking = [this](const std::string& text) { calls.checking_shown.push_back(text); };
    options.set_checking_progress = [this](int value, const std::string& text) {
      calls.progress.emplace_back(value, text);
    };
    options.hide_checking = [this] { ++calls.checking_hidden; };
    if (setup.failure)
      options.show_failure = [this, answer = setup.failure](const ReplayAvailabilityResult& result) {
        calls.failures.push_back(result);
        return answer(result);
      };
    if (setup.confirm)
      options.confirm_change = [this, answer = setup.confirm](const std::string& text) {
        calls.questions.push_back(text);
        return answer(text);
      };
    coordinator = std::make_unique<ChartReplayCoordinator>(std::move(options));
    probe = std::make_unique<ChartReplayCoordinatorProbe>(*coordinator);
  }

  // The bars the peer's market has for [from, to), as the feed stores them.
  std::vector<Bar> market_bars(const std::string& symbol, const std::string& timeframe, qint64 from, qint64 to) {
    const vantrel::test::PeerSymbol* s = vantrel::test::find_peer_symbol(symbol);
    const qint64 step = vantrel::test::peer_timeframe_seconds(timeframe);
    std::vector<Bar> out;
    for (qint64 t = from; s && step > 0 && t < to; t += step)
      if (auto bar = peer->market().bucket_bar(*s, timeframe, peer->market().to_broker_s(t)))
        out.push_back(from_peer(*bar));
    return out;
  }
  // A shown panel whose view holds the market's bars of the morning.
  charting::NativeChartView* open(const char* symbol, const char* timeframe, qint64 from = kEight) {
    ChartPanelReplayPort& port = add_chart(symbol, timeframe, market_bars(symbol, timeframe, from, kNoon));
    port.panel()->resize(900, 500);
    port.panel()->show();
    return port.panel()->view();
  }
  // EURUSD M1, EURUSD H1 (from Wednesday on) and GBPUSD M5.
  void open_three() {
    views = {open("EURUSD", "M1"), open("EURUSD", "H1", kThursday - 86'400), open("GBPUSD", "M5")};
    QApplication::processEvents();
  }
  // As chart loading leaves the Store, with a few old GBPUSD M1 bars so the
  // feed knows that pair's broker offset.
  void store_what_the_charts_loaded() {
    store_bars("EURUSD", "M1", market_bars("EURUSD", "M1", kEight, kNoon));
    store_bars("EURUSD", "H1", market_bars("EURUSD", "H1", kThursday - 86'400, kNoon));
    store_bars("GBPUSD", "M5", market_bars("GBPUSD", "M5", kEight, kNoon));
    store_far_bars("GBPUSD");
  }
  // The Store holds everything the charts need, so nothing is fetched, and
  // two hours more than the views: the horizon is 13:59.
  void store_everything() {
    store_bars("EURUSD", "M1", market_bars("EURUSD", "M1", kThursday - 86'400, kStoreEnd));
    store_bars("EURUSD", "H1", market_bars("EURUSD", "H1", kThursday - 30 * 86'400, kStoreEnd));
    store_bars("GBPUSD", "M5", market_bars("GBPUSD", "M5", kThursday - 3 * 86'400, kStoreEnd));
    store_bars("GBPUSD", "M1", market_bars("GBPUSD", "M1", kThursday - 86'400, kStoreEnd));
  }
  bool wait_state(ReplaySessionState wanted, int timeout_ms = 30'000) {
    return QTest::qWaitFor([&] { return coordinator->state() == wanted; }, timeout_ms);
  }
  // Armed, the start picked on the M1 chart, then ready.
  void ready_at(qint64 start) {
    ASSERT_TRUE(coordinator->start_requested());
    ASSERT_TRUE(coordinator->select_replay_start_from_view(views[0], start));
    ASSERT_TRUE(wait_state(ReplaySessionState::ready));
  }
  void press(charting::NativeChartView* view, const QString& text) {
    ASSERT_TRUE(view->replay().controls());
    QToolButton* button = view->replay().controls()->button(text);
    ASSERT_NE(button, nullptr) << text.toStdString();
    button->click();
  }

  std::unique_ptr<ChartReplayCoordinator> coordinator;
  std::unique_ptr<ChartReplayCoordinatorProbe> probe;
  std::vector<charting::NativeChartView*> views;
  Recorded calls;
};

// The whole road: the Store holds what the open charts loaded and a few old
// GBPUSD M1 bars; the coordinator's materializer fetches the rest from the
// peer (the context before the start, and the GBPUSD M1 rows the M5 chart
// forms its candles from); a real click on the M1 chart picks the start.
TEST_F(CoordinatorTest, AClickLeadsToAReadySessionThatPlaysEveryChartAndCloseRestoresThem) {
  open_three();
  store_what_the_charts_loaded();
  make({.failure = [](const ReplayAvailabilityResult& r) {
    for (const auto& f : r.failures) ADD_FAILURE() << f.message_line();
    return std::string("close");
  }});
  std::vector<std::size_t> live_sizes;
  for (auto* view : views) live_sizes.push_back(view->bars().all().size());
  // The M1 chart's status line shows the live feed's last bar.
  ChartPanel* m1_panel = static_cast<ChartPanelReplayPort*>(panel_slots[0])->panel();
  ChartPanel* h1_panel = static_cast<ChartPanelReplayPort*>(panel_slots[1])->panel();
  const Bar live_bar = vantrel::test::price_bar(1.5, 1.6, 1.4, 1.55, kNoon);
  m1_panel->arm_live_feed();
  m1_panel->set_live_feed_status("EURUSD", "M1", live_bar);
  const QString live_text = m1_panel->live_feed_status_text();
  ASSERT_TRUE(live_text.endsWith(" | C 1.55 | Live")) << live_text.toStdString();
  const auto status_close = [](ChartPanel* panel) {
    const QString text = panel->live_feed_status_text();
    const qsizetype at = text.indexOf(" | C ");
    return at < 0 || !text.endsWith(" | Replay") ? QString() : text.mid(at + 5, text.size() - at - 5 - 9);
  };
  const auto price = [](double value) { return live_feed_texts::format_number(Json(value)); };

  ASSERT_TRUE(coordinator->start_requested());
  EXPECT_EQ(coordinator->state(), ReplaySessionState::armed);
  for (auto* view : views) EXPECT_TRUE(view->replay().state().selecting);
  EXPECT_EQ(calls.statuses.back(),
            std::make_pair(std::string("Replay is armed. Click any chart to choose the replay start time."), 7'000));

  // The line on the bar of 10:00 (bar 120 of the M1 chart), then a left click.
  views[0]->replay().update_preview_from_plot_x(120 * views[0]->bars().bar_step());
  QWidget* viewport = views[0]->scene().plot()->viewport();
  const auto scene = views[0]->scene().scene_pos_for_plot_point(120 * views[0]->bars().bar_step(), 1.07);
  ASSERT_TRUE(scene);
  QTest::mouseClick(viewport, Qt::LeftButton, {}, views[0]->scene().plot()->mapFromScene(*scene));
  EXPECT_EQ(coordinator->state(), ReplaySessionState::checking);
  EXPECT_EQ(coordinator->start_time(), kTen);
  EXPECT_EQ(coordinator->control_panel_idx(), 0);
  EXPECT_EQ(calls.checking_shown, std::vector<std::string>{"Checking data ..."});

  ASSERT_TRUE(wait_state(ReplaySessionState::ready));
  EXPECT_TRUE(calls.said("Replay is materializing history..."));
  EXPECT_EQ(calls.statuses.back(),
            std::make_pair(std::string("Replay is ready. Press Play to start the synchronized session."), 7'000));
  EXPECT_GE(calls.checking_hidden, 1);
  EXPECT_FALSE(calls.progress.empty());
  EXPECT_FALSE(store->get_bars_range("FX:GBPUSD", "M1", kTen - 300, kTen + 600).data.empty());
  EXPECT_FALSE(store->get_bars_before_page("FX:EURUSD", "M1", kEight, 10).data.bars.empty());
  EXPECT_EQ(coordinator->current_time(), kTen);
  for (std::size_t i = 0; i < views.size(); ++i) {
    EXPECT_TRUE(views[i]->replay().active()) << i;
    EXPECT_EQ(views[i]->replay().controls()->isVisible(), i == 0) << i;
  }
  // The H1 chart and the M5 chart of another pair form their candles from M1 rows.
  EXPECT_TRUE(probe->has_intrabar(1));
  EXPECT_TRUE(probe->has_intrabar(2));
  EXPECT_FALSE(probe->has_intrabar(0));
  // Paused on the start bar: the H1 chart's 10:00 bar only as its first
  // minute left it, never the rest of the hour.
  const Bar start_minute = store->get_bars_range("FX:EURUSD", "M1", kTen, kTen + 1).data.at(0);
  const std::optional<charting::Candle>& at_start = views[1]->replay().partial_candle();
  ASSERT_TRUE(at_start);
  EXPECT_EQ(at_start->time, kTen);
  EXPECT_NEAR(at_start->close, start_minute.close, 1e-9);
  EXPECT_NEAR(at_start->open, start_minute.open, 1e-9);
  // The status lines show the bars at the start, the H1 one as it stood.
  EXPECT_EQ(status_close(m1_panel), price(start_minute.close));
  EXPECT_EQ(status_close(h1_panel), price(start_minute.close));

  // Live bars sent now are kept aside.
  std::vector<std::size_t> replay_sizes;
  for (auto* view : views) replay_sizes.push_back(view->bars().all().size());
  const std::vector<Bar> later = market_bars("EURUSD", "M1", kNoon, kNoon + 600);
  views[0]->update_candles_batch(charting::candles_from_bars(later));
  views[1]->set_candles(charting::candles_from_bars(market_bars("EURUSD", "H1", kThursday, kNoon + 3'600)));
  for (std::size_t i = 0; i < views.size(); ++i)
    EXPECT_EQ(views[i]->bars().all().size(), replay_sizes[i]) << i;
  const Bar later_live = vantrel::test::price_bar(1.55, 1.7, 1.5, 1.65, kNoon + 60);
  m1_panel->set_live_feed_status("EURUSD", "M1", later_live);
  EXPECT_TRUE(m1_panel->live_feed_status_text().endsWith(" | Replay"))
      << m1_panel->live_feed_status_text().toStdString();

  press(views[0], "10x");
  EXPECT_EQ(coordinator->speed(), 10);
  press(views[0], "Play");
  EXPECT_EQ(coordinator->state(), ReplaySessionState::playing);
  EXPECT_EQ(probe->interval_ms(), 70);
  ASSERT_TRUE(QTest::qWaitFor([&] { return coordinator->current_time() >= kTen + 180; }, 10'000));
  press(views[0], "Pause");
  EXPECT_EQ(coordinator->state(), ReplaySessionState::paused);
  const qint64 cursor = coordinator->current_time();
  for (std::size_t i = 0; i < views.size(); ++i) EXPECT_EQ(views[i]->replay().cursor_time(), cursor) << i;

  // The H1 chart's 10:00 bar as it stood at the cursor, from the stored M1 rows.
  const std::optional<charting::Candle>& shown = views[1]->replay().partial_candle();
  ASSERT_TRUE(shown);
  const auto built = probe->forming_candle(1, cursor);
  ASSERT_TRUE(built);
  EXPECT_EQ(built->bar.source, "chart-replay-intrabar");
  EXPECT_EQ(built->status, "current");
  EXPECT_EQ(shown->time, kTen);
  const std::vector<Bar> rows = store->get_bars_range("FX:EURUSD", "M1", kTen, cursor + 1).data;
  ASSERT_EQ(rows.size(), std::size_t((cursor - kTen) / 60 + 1));
  EXPECT_NEAR(shown->open, rows.front().open, 1e-9);
  EXPECT_NEAR(shown->close, rows.back().close, 1e-9);
  double high = rows.front().open;
  for (const Bar& row : rows) high = std::max({high, row.high, row.open, row.close});
  EXPECT_NEAR(shown->high, high, 1e-9);
  const Bar full_hour = store->get_bars_range("FX:EURUSD", "H1", kTen, kTen + 1).data.at(0);
  EXPECT_NE(shown->close, full_hour.close);
  // Each status line shows its chart's bar at the cursor, the H1 one as it forms.
  EXPECT_EQ(status_close(m1_panel), price(rows.back().close));
  EXPECT_EQ(status_close(h1_panel), price(shown->close));
  EXPECT_TRUE(h1_panel->live_feed_status_text().contains(" | H " + price(shown->high) + " | "));

  press(views[0], "Close");
  EXPECT_EQ(coordinator->state(), ReplaySessionState::stopped);
  for (std::size_t i = 0; i < views.size(); ++i) {
    EXPECT_FALSE(views[i]->replay().active()) << i;
    EXPECT_FALSE(views[i]->replay().controls()->isVisible()) << i;
  }
  // The live bars and what came meanwhile are back, with the view on the chart's end.
  EXPECT_EQ(views[0]->bars().all().size(), live_sizes[0] + later.size());
  EXPECT_EQ(views[0]->bars().all().back().time, later.back().time);
  const plot::ViewRange full = views[0]->scene().plot()->viewBox()->viewRange();
  const double last_x = double(views[0]->bars().all().size() - 1) * views[0]->bars().bar_step();
  EXPECT_LT(full[0][0], last_x);
  EXPECT_GT(full[0][1], last_x);
  EXPECT_LT(full[0][1] - last_x, 20 * views[0]->bars().bar_step()) << full[0][0] << ".." << full[0][1];
  EXPECT_EQ(views[1]->bars().all().back().time, kNoon);
  EXPECT_EQ(views[2]->bars().all().size(), live_sizes[2]);
  // The live feed's last bar, the one that came during the replay.
  EXPECT_FALSE(m1_panel->shows_replay_bar_status());
  EXPECT_FALSE(h1_panel->shows_replay_bar_status());
  EXPECT_TRUE(m1_panel->live_feed_status_text().endsWith(" | C 1.65 | Live"))
      << m1_panel->live_feed_status_text().toStdString();
}

// A gold chart played at 10x from a click: the follow camera keeps the price
// axis on the candles it shows (near 2350), never stretched down to zero.
TEST_F(CoordinatorTest, PlaybackKeepsThePriceAxisOnTheCandles) {
  views = {open("XAUUSD", "M1")};
  QApplication::processEvents();
  store_bars("XAUUSD", "M1", market_bars("XAUUSD", "M1", kThursday - 86'400, kStoreEnd));
  make({.feed = false});
  ready_at(kTen);
  charting::NativeChartView* view = views[0];
  const auto prices_in_window = [&] {
    const plot::ViewRange r = view->scene().plot()->viewBox()->viewRange();
    double low = std::numeric_limits<double>::max(), high = std::numeric_limits<double>::lowest();
    for (const charting::Candle& c : view->viewport().covered_candles(r[0][0], r[0][1])) {
      low = std::min(low, c.low);
      high = std::max(high, c.high);
    }
    return std::pair{low, high};
  };
  const auto expect_axis_on_candles = [&](const char* when) {
    const plot::ViewRange r = view->scene().plot()->viewBox()->viewRange();
    const auto [low, high] = prices_in_window();
    ASSERT_LT(low, high) << when;
    EXPECT_GT(low, 2'000) << when;
    EXPECT_LE(r[1][0], low) << when;
    EXPECT_GE(r[1][1], high) << when;
    // Room around the candles, but not a range many times theirs.
    EXPECT_LT(r[1][1] - r[1][0], 4 * (high - low)) << when << ": " << r[1][0] << ".." << r[1][1];
  };
  expect_axis_on_candles("ready");

  press(view, "10x");
  press(view, "Play");
  ASSERT_TRUE(QTest::qWaitFor([&] { return coordinator->current_time() >= kTen + 40 * 60; }, 15'000));
  expect_axis_on_candles("playing");
  press(view, "Pause");
  QTest::qWait(100);
  expect_axis_on_candles("paused");
  // The cursor's candle stays inside the axis.
  const charting::Candle cursor = view->bars().shown_candle(view->bars().shown_count() - 1);
  EXPECT_EQ(cursor.time, coordinator->current_time());
  const plot::ViewRange r = view->scene().plot()->viewBox()->viewRange();
  EXPECT_LE(r[1][0], cursor.low);
  EXPECT_GE(r[1][1], cursor.high);
}

TEST_F(CoordinatorTest, RequestsArmCancelAndRearm) {
  open_three();
  store_everything();
  make({.feed = false});

  ASSERT_TRUE(coordinator->start_requested());
  ASSERT_TRUE(coordinator->start_requested());
  EXPECT_EQ(coordinator->state(), ReplaySessionState::stopped);
  EXPECT_EQ(calls.statuses.back(), std::make_pair(std::string("Replay selection cancelled."), 3'000));
  for (auto* view : views) EXPECT_FALSE(view->replay().state().selecting);
  // A click while not armed is the view's own.
  EXPECT_FALSE(coordinator->select_replay_start_from_view(views[0], kTen));

  ready_at(kTen);
  ASSERT_TRUE(coordinator->start_requested());
  EXPECT_EQ(coordinator->state(), ReplaySessionState::armed);
  for (auto* view : views) {
    EXPECT_FALSE(view->replay().active());
    EXPECT_TRUE(view->replay().state().selecting);
  }

  // "started" from a chart picks the start as a click does.
  EXPECT_FALSE(coordinator->handle_replay_event(2, "  ", kTen));
  EXPECT_FALSE(coordinator->handle_replay_event(2, "tick", kTen));
  EXPECT_TRUE(coordinator->handle_replay_event(2, " Started ", kTen));
  EXPECT_EQ(coordinator->control_panel_idx(), 2);
  ASSERT_TRUE(wait_state(ReplaySessionState::ready));
  EXPECT_TRUE(views[2]->replay().controls()->isVisible());
  EXPECT_FALSE(views[0]->replay().controls()->isVisible());
  EXPECT_TRUE(coordinator->handle_replay_event(1, "tick", kTen));
  EXPECT_EQ(coordinator->state(), ReplaySessionState::ready);
  // A view that stopped itself ends the session; the other charts go back to their live bars.
  views[2]->replay().stop(true, true);
  EXPECT_TRUE(coordinator->handle_replay_event(2, "stopped", kTen));
  EXPECT_EQ(coordinator->state(), ReplaySessionState::stopped);
  EXPECT_FALSE(coordinator->handle_replay_event(2, "stopped", kTen));
  for (auto* view : views) EXPECT_FALSE(view->replay().active());
  EXPECT_EQ(views[0]->bars().all().back().time, kNoon - 60);
}

TEST_F(CoordinatorTest, SpeedStepsAndTheEndsOfTheTimeline) {
  open_three();
  store_everything();
  make({.feed = false});
  ready_at(kNoon - 180);

  EXPECT_FALSE(coordinator->step_back_from_view());
  EXPECT_EQ(coordinator->current_time(), kNoon - 180);

  struct Case {
    int speed, interval_ms;
  };
  coordinator->toggle_play_from_view();
  ASSERT_EQ(coordinator->state(), ReplaySessionState::playing);
  for (const Case& c : {Case{0, 700}, Case{-4, 700}, Case{1, 700}, Case{3, 233}, Case{10, 70}, Case{20, 60}}) {
    coordinator->set_speed_from_view(c.speed);
    EXPECT_EQ(probe->interval_ms(), c.interval_ms) << c.speed;
    EXPECT_TRUE(probe->timer_active()) << c.speed;
  }
  coordinator->set_speed_from_view(3);
  coordinator->toggle_play_from_view();
  EXPECT_EQ(coordinator->state(), ReplaySessionState::paused);
  EXPECT_FALSE(probe->timer_active());
  EXPECT_EQ(views[0]->replay().controls()->checked_speed(), std::optional(3));

  // Stepping moves every chart; on the last bar Play pauses at the next tick.
  ASSERT_TRUE(coordinator->step_forward_from_view());
  for (auto* view : views) EXPECT_EQ(view->replay().cursor_time(), kNoon - 120);
  while (coordinator->step_forward_from_view()) {
  }
  const qint64 last = coordinator->current_time();
  EXPECT_GT(last, kNoon);
  EXPECT_LE(last, kStoreEnd - 60);
  coordinator->toggle_play_from_view();
  EXPECT_EQ(views[0]->replay().controls()->play_text(), "Pause");
  probe->tick();
  EXPECT_EQ(coordinator->state(), ReplaySessionState::paused);
  EXPECT_FALSE(probe->timer_active());
  EXPECT_EQ(coordinator->current_time(), last);
  EXPECT_EQ(views[0]->replay().controls()->play_text(), "Play");

  // A new session shows the speed chosen before.
  coordinator->request_stop_from_view();
  ready_at(kTen);
  EXPECT_EQ(coordinator->speed(), 3);
  EXPECT_EQ(views[0]->replay().controls()->checked_speed(), std::optional(3));
}

// A start inside the hour: before the first step the H1 chart shows its
// bar from the minutes up to the start and nothing later, as a step shows it.
TEST_F(CoordinatorTest, BeforeTheFirstStepAHigherTimeframeShowsNoLaterPrices) {
  open_three();
  store_everything();
  make({.feed = false});
  const qint64 start = kTen + 30 * 60;
  ready_at(start);
  const std::vector<Bar> minutes = store->get_bars_range("FX:EURUSD", "M1", kTen, start + 1).data;
  ASSERT_EQ(minutes.size(), 31u);
  double high = minutes.front().open, low = minutes.front().open;
  for (const Bar& m : minutes) {
    high = std::max({high, m.high, m.open, m.close});
    low = std::min({low, m.low, m.open, m.close});
  }
  const std::optional<charting::Candle>& shown = views[1]->replay().partial_candle();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->time, kTen);
  EXPECT_NEAR(shown->open, minutes.front().open, 1e-9);
  EXPECT_NEAR(shown->high, high, 1e-9);
  EXPECT_NEAR(shown->low, low, 1e-9);
  EXPECT_NEAR(shown->close, minutes.back().close, 1e-9);
  const Bar hour = store->get_bars_range("FX:EURUSD", "H1", kTen, kTen + 1).data.at(0);
  EXPECT_NE(shown->close, hour.close);
  // The same bar a step forward and back again gives.
  ASSERT_TRUE(coordinator->step_forward_from_view());
  ASSERT_TRUE(coordinator->step_back_from_view());
  ASSERT_TRUE(views[1]->replay().partial_candle());
  EXPECT_NEAR(views[1]->replay().partial_candle()->close, minutes.back().close, 1e-9);
  EXPECT_NEAR(views[1]->replay().partial_candle()->high, high, 1e-9);
  // The M5 chart of the other pair forms its bar the same way.
  EXPECT_TRUE(views[2]->replay().partial_candle());
}

// Charts whose views hold no bars, over an empty store and without a feed:
// the check fails, one fetch batch completes at once, the next check fails
// too and the failure dialog comes once.
TEST_F(CoordinatorTest, AnEmptyStoreFailsOnceAfterOneFetchBatch) {
  struct Case {
    const char* answer;
  };
  for (const Case& c : {Case{"close"}, Case{"earliest"}, Case{""}}) {
    SCOPED_TRACE(c.answer);
    add_chart("EURUSD", "M1", {});
    views = {static_cast<ChartPanelReplayPort*>(panel_slots.back())->panel()->view()};
    calls = {};
    make({.feed = false, .failure = [&](const ReplayAvailabilityResult&) { return std::string(c.answer); }});
    ASSERT_TRUE(coordinator->start_requested());
    ASSERT_TRUE(coordinator->select_replay_start_from_view(views[0], kTen));
    ASSERT_TRUE(wait_state(ReplaySessionState::stopped));
    ASSERT_EQ(calls.failures.size(), 1u);
    EXPECT_FALSE(calls.failures[0].ready);
    ASSERT_EQ(calls.failures[0].failures.size(), 1u);
    EXPECT_EQ(calls.failures[0].failures[0].reason, REASON_NO_LOCAL_CANDLES);
    EXPECT_EQ(calls.failures[0].earliest_common_start, 0);
    EXPECT_EQ(calls.count("Replay is checking remote data..."), 1);
    QTest::qWait(30);
    EXPECT_EQ(calls.failures.size(), 1u);
    coordinator.reset();
    panel_slots.clear();
  }
}

// The Store's EURUSD M1 bars begin at 10:00 while the start is 09:00:
// "earliest" restarts from 10:00 and the session becomes ready there.
TEST_F(CoordinatorTest, EarliestRestartsFromTheEarliestCommonStart) {
  add_chart("EURUSD", "M1", {});
  views = {static_cast<ChartPanelReplayPort*>(panel_slots.back())->panel()->view()};
  store_bars("EURUSD", "M1", market_bars("EURUSD", "M1", kTen, kNoon));
  make({.feed = false, .failure = [](const ReplayAvailabilityResult&) { return std::string(" Earliest "); }});
  ASSERT_TRUE(coordinator->start_requested());
  ASSERT_TRUE(coordinator->select_replay_start_from_view(views[0], kTen - 3'600));
  ASSERT_TRUE(wait_state(ReplaySessionState::ready));
  ASSERT_EQ(calls.failures.size(), 1u);
  EXPECT_EQ(calls.failures[0].earliest_common_start, kTen);
  EXPECT_EQ(coordinator->start_time(), kTen);
  EXPECT_EQ(coordinator->current_time(), kTen);
  EXPECT_EQ(calls.checking_shown.size(), 2u);
  EXPECT_TRUE(views[0]->replay().active());
}

// The Store holds 50 bars before the start: the check passes, one context
// fetch asks the peer for older bars, and the session starts after the next
// check.
TEST_F(CoordinatorTest, AReadyCheckShortOfContextMakesOnePrefetch) {
  add_chart("EURUSD", "M1", market_bars("EURUSD", "M1", kTen - 50 * 60, kNoon));
  views = {static_cast<ChartPanelReplayPort*>(panel_slots.back())->panel()->view()};
  store_bars("EURUSD", "M1", market_bars("EURUSD", "M1", kTen - 50 * 60, kNoon));
  make({.days = false, .failure = [](const ReplayAvailabilityResult&) { return std::string("close"); }});
  ready_at(kTen);
  EXPECT_TRUE(calls.failures.empty());
  EXPECT_EQ(calls.count("Replay is checking remote data..."), 1);
  const auto asked = requests_to(kDayPath);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].query_value("before_broker_open_ts"), std::to_string(kTen - 50 * 60 + kBrokerOffset));
  EXPECT_GE(store->get_bars_before_page("FX:EURUSD", "M1", kTen, 300).data.bars.size(), 300u);

  // A new start probes again, and finds the context now.
  peer->server().clear_requests();
  ready_at(kTen + 600);
  EXPECT_TRUE(requests_to(kDayPath).empty());
}

// Reports that come late, for another batch or outside a check change nothing.
TEST_F(CoordinatorTest, LateForeignAndOutOfStateReportsAreIgnored) {
  add_chart("EURUSD", "M1", {});
  views = {static_cast<ChartPanelReplayPort*>(panel_slots.back())->panel()->view()};
  store_far_bars("EURUSD");  // so the feed can put times on the broker's clock
  peer->set_fault(vantrel::test::PeerFault::Silent);
  make({.days = false, .failure = [](const ReplayAvailabilityResult&) { return std::string("close"); }});
  ASSERT_TRUE(coordinator->start_requested());
  ASSERT_TRUE(coordinator->select_replay_start_from_view(views[0], kTen));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !probe->pending_fetch_token().empty(); }, 5'000));
  ASSERT_EQ(coordinator->state(), ReplaySessionState::checking);

  Q_EMIT probe->provider().fetches_finished("foreign");
  // The materializer finished at once here, so no report of it is awaited.
  Q_EMIT probe->materializer().materialization_finished("foreign", ReplayHistoryMaterializationResult{});
  Q_EMIT probe->materializer().materialization_finished("", ReplayHistoryMaterializationResult{});
  EXPECT_EQ(coordinator->state(), ReplaySessionState::checking);
  EXPECT_TRUE(calls.failures.empty());
  Q_EMIT probe->provider().fetches_finished(QString::fromStdString(probe->pending_fetch_token()));
  EXPECT_EQ(coordinator->state(), ReplaySessionState::stopped);
  EXPECT_EQ(calls.failures.size(), 1u);

  // Outside a check: armed, and stopped.
  ASSERT_TRUE(coordinator->start_requested());
  Q_EMIT probe->provider().fetches_finished("");
  Q_EMIT probe->provider().fetch_progress_changed(50, "");
  EXPECT_EQ(coordinator->state(), ReplaySessionState::armed);
  coordinator->stop();
  Q_EMIT probe->provider().fetches_finished("");
  EXPECT_EQ(coordinator->state(), ReplaySessionState::stopped);
  EXPECT_EQ(calls.failures.size(), 1u);
  for (const auto& [value, text] : calls.progress) EXPECT_NE(value, 50);
}

// A stop while the materializer pages from a slow peer: its late reply
// neither ends a check nor shows a failure.
TEST_F(CoordinatorTest, StopDuringMaterialisationDropsItsResult) {
  open_three();
  store_what_the_charts_loaded();
  peer->set_fault(vantrel::test::PeerFault::Slow);
  make({.failure = [](const ReplayAvailabilityResult&) { return std::string("close"); }});
  ASSERT_TRUE(coordinator->start_requested());
  ASSERT_TRUE(coordinator->select_replay_start_from_view(views[0], kTen));
  ASSERT_TRUE(QTest::qWaitFor([&] { return calls.said("Replay is materializing history..."); }, 5'000));
  ASSERT_TRUE(probe->materializer().pending());
  coordinator->stop();
  const std::size_t statuses = calls.statuses.size();
  // The pages asked before the stop reach the slow peer and are answered late.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !peer->server().requests().empty(); }, 3'000));
  QTest::qWait(900);
  EXPECT_EQ(coordinator->state(), ReplaySessionState::stopped);
  EXPECT_TRUE(calls.failures.empty());
  EXPECT_EQ(calls.statuses.size(), statuses);
  for (auto* view : views) EXPECT_FALSE(view->replay().active());
}

TEST_F(CoordinatorTest, TheContextQuestionHoldsOnlyWhileASessionRuns) {
  open_three();
  store_everything();
  bool answer = false;
  make({.feed = false, .confirm = [&](const std::string&) { return answer; }});

  EXPECT_TRUE(coordinator->can_change_chart_context("Switch?"));
  ASSERT_TRUE(coordinator->start_requested());
  EXPECT_TRUE(coordinator->can_change_chart_context("Switch?"));
  EXPECT_EQ(coordinator->state(), ReplaySessionState::armed);
  EXPECT_TRUE(calls.questions.empty());

  ASSERT_TRUE(coordinator->select_replay_start_from_view(views[0], kTen));
  EXPECT_TRUE(coordinator->can_change_chart_context());  // checking
  ASSERT_TRUE(wait_state(ReplaySessionState::ready));
  coordinator->toggle_play_from_view();
  EXPECT_FALSE(coordinator->can_change_chart_context(""));
  EXPECT_EQ(coordinator->state(), ReplaySessionState::playing);
  EXPECT_TRUE(views[0]->replay().active());
  answer = true;
  EXPECT_TRUE(coordinator->can_change_chart_context("Reload?"));
  EXPECT_EQ(coordinator->state(), ReplaySessionState::stopped);
  EXPECT_FALSE(views[0]->replay().active());
  EXPECT_EQ(calls.questions,
            (std::vector<std::string>{
                "Changing this chart may break the active replay if enough data is not available.", "Reload?"}));

  // Without a question the session stops and the change goes ahead.
  coordinator.reset();
  make({.feed = false});
  ready_at(kTen);
  EXPECT_TRUE(coordinator->can_change_chart_context("Switch?"));
  EXPECT_EQ(coordinator->state(), ReplaySessionState::stopped);
}

TEST_F(CoordinatorTest, WithoutChartsTheRequestIsDeclined) {
  add_empty_slot();
  make();
  EXPECT_FALSE(coordinator->start_requested(0));
  EXPECT_EQ(coordinator->state(), ReplaySessionState::idle);
  EXPECT_EQ(calls.statuses, (std::vector<std::pair<std::string, int>>{{"Open a chart first to use replay.", 7'000}}));

  // A running session is left as it is.
  panel_slots.clear();
  views = {open("EURUSD", "M1")};
  store_bars("EURUSD", "M1", market_bars("EURUSD", "M1", kThursday - 86'400, kNoon));
  ready_at(kTen);
  panel_slots = {nullptr};
  EXPECT_FALSE(coordinator->start_requested());
  EXPECT_EQ(coordinator->state(), ReplaySessionState::ready);
  EXPECT_TRUE(views[0]->replay().active());
}

}  // namespace chart_replay_coordinator_test
}  // namespace chart_replay::test
}  // namespace vantrel
