/*
 * Runs pair sessions through the loading fixture and checks what panels show, which requests reach
 * the feed and how the session's bar helpers decide. Tests build the loader with make(), add
 * panels, call load_panel and then look the session up by its pair key. The broker clock, wall
 * clock, zoom and recorded requests are shared fixture state, so they are set before the call that
 * depends on them.
 */
#include <gtest/gtest.h>

#include "application/chart_loading/loading_fixture.h"

namespace vantrel::chart_loading {
namespace pair_session_test {

using test::contains;
using test::make_bar;

using test::kDay;
using test::kDay0;

class PairSessionTest : public test::LoadingFixture {};

TEST_F(PairSessionTest, MaturityTable) {
  auto& c = make();
  auto& panel = add_panel("EURUSD", "M1");
  c.load_panel(0, true, true, "load");
  PairSession* s = c.session(PairKey::make(":EURUSD", "M1"));
  ASSERT_NE(s, nullptr);
  const qint64 noon = kDay0 + 12 * 3600;
  Bar bar = make_bar(noon, 1.1, false);
  bar.broker_open_ts = noon;
  struct Case {
    const char* name;
    qint64 broker_clock_s;
    qint64 wall_s;
    qint64 health_latest;
    bool mature;
  };
  // The cases put the limit for this M1 bar at 120 s after its opening: 119 s is too early, 120 s
  // is enough. A newer bar known to health makes it mature after only 10 s.
  const std::vector<Case> cases = {
      {"broker clock 1 min 59 s later", noon + 119, 0, 0, false},
      {"broker clock 2 min later", noon + 120, 0, 0, true},
      {"health knows a newer bar", noon + 10, 0, noon + 60, true},
      {"no broker clock: wall clock too early", 0, noon + 100, 0, false},
      {"no broker clock: wall clock late enough", 0, noon + 120, 0, true},
  };
  for (const Case& k : cases) {
    broker_clock.msc = k.broker_clock_s * 1000;
    // Wall time is written only by cases that give one, so it otherwise carries over. In those
    // cases the broker clock is 0, which makes the wall clock the fallback.
    if (k.wall_s > 0) clock.set_wall_ms(k.wall_s * 1000);
    s->health.latest_broker_open_ts = k.health_latest;
    EXPECT_EQ(ChartLoadingTestAccess::bar_is_mature(*s, bar), k.mature) << k.name;
  }
  // The last case left the clocks late enough for a mature bar, so the zero time alone causes this
  // refusal, although broker_open_ts is still set.
  Bar unknown_time = bar;
  unknown_time.time = 0;
  EXPECT_FALSE(ChartLoadingTestAccess::bar_is_mature(*s, unknown_time));

  broker_clock.msc = (noon + 600) * 1000;
  s->health.latest_broker_open_ts = 0;
  // All three bars share one opening time, which the window counts once. A confirmed bar alone
  // gives no window.
  Bar twin = bar;
  Bar confirmed = bar;
  confirmed.confirmed = true;
  auto window = ChartLoadingTestAccess::mature_window(*s, {bar, twin, confirmed});
  ASSERT_TRUE(window);
  EXPECT_EQ(window->count, 1);
  EXPECT_EQ(window->first_t, noon);
  EXPECT_FALSE(ChartLoadingTestAccess::mature_window(*s, {confirmed}));
  (void)panel;
}

TEST_F(PairSessionTest, SeriesHelpers) {
  auto& c = make();
  add_panel("EURUSD", "M5");
  c.load_panel(0);
  PairSession& s = *c.session(PairKey::make(":EURUSD", "M5"));
  auto run = [](std::vector<qint64> times) {
    std::vector<Bar> out;
    for (qint64 t : times) out.push_back(make_bar(t));
    return out;
  };
  // M5 bars lie 300 s apart, so the 600 s step from 600 to 1200 breaks the run and only the bars
  // from 1200 on remain.
  EXPECT_EQ(test::times_of(ChartLoadingTestAccess::contiguous_tail(s, run({300, 600, 1200, 1500, 1800}))),
            (std::vector<qint64>{1200, 1500, 1800}));
  EXPECT_EQ(ChartLoadingTestAccess::contiguous_tail(s, run({300})).size(), 1u);

  // Recovery marks: explicitly confirmed, provisional while young, sources kept.
  clock.set_wall_ms((kDay0 + 30) * 1000);
  // With no broker clock the age comes from the wall clock: the bar at kDay0 is 30 s old and stays
  // provisional, the one before it is 330 s old.
  broker_clock.msc = 0;
  Bar young = make_bar(kDay0, 1.1, false, "");
  Bar closed = make_bar(kDay0 - 300, 1.1, true, "");
  Bar sourced = make_bar(kDay0, 1.1, false, "dp-current-pack");
  const auto marked = ChartLoadingTestAccess::recovery_tail(s, {young, closed, sourced});
  EXPECT_FALSE(marked[0].confirmed);
  EXPECT_EQ(marked[0].source, "dp-live-tail");
  EXPECT_TRUE(marked[1].confirmed);
  EXPECT_EQ(marked[1].source, "dp-recovery");
  EXPECT_EQ(marked[2].source, "dp-current-pack");

  // Broker cursor: exact time without broker time fails; else the newest older bar.
  s.base_snapshot = run({1000, 1300, 1600});
  // The bar at 1300 gets no broker time. Asking for exactly 1300 gives 0, while 1400 matches no
  // bar and falls back past 1300 to the bar at 1000. At 900 nothing is older, yet the first bar's
  // 4600 is still the answer.
  s.base_snapshot[0].broker_open_ts = 4600;
  s.base_snapshot[2].broker_open_ts = 5200;
  EXPECT_EQ(ChartLoadingTestAccess::lookup_broker_before(s, 1300), 0);
  EXPECT_EQ(ChartLoadingTestAccess::lookup_broker_before(s, 1400), 4600);
  EXPECT_EQ(ChartLoadingTestAccess::lookup_broker_before(s, 900), 4600);

  // A page ending one bar before the view's oldest bar attaches.
  s.base_snapshot = {make_bar(3600)};
  s.base_snapshot[0].broker_open_ts = 3600;
  EXPECT_TRUE(ChartLoadingTestAccess::attaches_before(s, {make_bar(3300)}, 3600));
  EXPECT_FALSE(ChartLoadingTestAccess::attaches_before(s, {make_bar(3000)}, 3600));

  // Memory page: newest 300 of 500 older bars, more behind.
  s.base_snapshot = test::bar_run(300, 600, 300);
  // The cursor is the time of bar 500, which is itself excluded. Bars 200 to 499 fill the page,
  // and the 200 before them make has_more true.
  const auto page = ChartLoadingTestAccess::memory_page(s, 300 + 500 * 300, 300);
  EXPECT_EQ(page.bars.size(), 300u);
  EXPECT_TRUE(page.has_more);
  EXPECT_EQ(page.bars.back().time, 300 + 499 * 300);

  // Live fold: an old bar outside the recent span is dropped, one inside replaces.
  const auto before = s.base_snapshot;
  ChartLoadingTestAccess::merge_live_into_base(s, {make_bar(300 + 10 * 300, 9.0)});
  EXPECT_EQ(s.base_snapshot, before);
  ChartLoadingTestAccess::merge_live_into_base(s, {make_bar(300 + 590 * 300, 9.0)});
  EXPECT_EQ(s.base_snapshot.size(), before.size());
  EXPECT_DOUBLE_EQ(s.base_snapshot[590].open, 9.0);

  // One demo push per distinct quote.
  const std::vector<Bar> quote = {make_bar(5000)};
  ChartLoadingTestAccess::push_quote(s, quote);
  ChartLoadingTestAccess::push_quote(s, quote);
  EXPECT_EQ(demo_quotes.size(), 1u);
}

TEST_F(PairSessionTest, InitialM5LoadRendersDayFileSeedAndAsksOneBootstrap) {
  store_complete_days(":EURUSD", "M5", kDay0, 2);
  broker_clock.msc = (kDay0 + 2 * kDay + 3600) * 1000;
  auto& c = make();
  auto& panel = add_panel("EURUSD", "M5");
  c.load_panel(0, true, true, "initial-load");

  ASSERT_EQ(panel.rendered.size(), 1u);
  EXPECT_EQ(panel.rendered[0].size(), 576u);  // two stored days of 288
  EXPECT_EQ(panel.rendered[0].front().broker_open_ts, kDay0);
  EXPECT_TRUE(contains(panel.statuses, "Refreshing today and bridge history from server..."));
  EXPECT_TRUE(contains(panel.messages, "Loading local history cache..."));
  const auto boots = feed.of("handshake");
  ASSERT_EQ(boots.size(), 1u);
  EXPECT_EQ(boots[0].count, 600);
  EXPECT_EQ(boots[0].symbol, ":EURUSD");
  PairSession* s = c.session(PairKey::make(":EURUSD", "M5"));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->state, SessionState::preloading);
  EXPECT_TRUE(s->base_ready);
  EXPECT_EQ(s->expected_remote_request_id, boots[0].req_id);

  // A second panel on the same pair joins the pending bootstrap.
  auto& second = add_panel("EURUSD", "M5");
  c.load_panel(1, true, true, "load");
  EXPECT_EQ(feed.of("handshake").size(), 1u);
  EXPECT_EQ(c.session_count(), 1u);
  EXPECT_FALSE(second.rendered.empty());
}

TEST_F(PairSessionTest, D1AsksAtLeastOneThousandBars) {
  // At the fixture's own zoom the D1 request is held at 1000. The larger zoom-aware count of the
  // W1 panel goes out unchanged.
  auto& c = make();
  auto& panel = add_panel("EURUSD", "D1");
  c.load_panel(0);
  auto boots = feed.of("handshake");
  ASSERT_EQ(boots.size(), 1u);
  EXPECT_EQ(boots[0].count, 1000);
  EXPECT_TRUE(contains(panel.statuses, "Loading latest 1000 bars from server..."));

  host.zoom = 1000;  // zoom-aware count 1,370
  add_panel("GBPUSD", "W1");
  c.load_panel(1);
  boots = feed.of("handshake");
  ASSERT_EQ(boots.size(), 2u);
  EXPECT_EQ(boots[1].count, 1370);
}

TEST_F(PairSessionTest, StaleSubscriberIsDropped) {
  auto& c = make();
  auto& a = add_panel("EURUSD", "D1");
  auto& b = add_panel("EURUSD", "D1");
  c.load_panel(0);
  c.load_panel(1);
  PairSession* s = c.session(PairKey::make(":EURUSD", "D1"));
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->subscribers.size(), 2u);

  // Panel 0 now shows another symbol, panel 1's widget is gone.
  a.show("GBPUSD", "D1");
  b.destroy_object();
  // Subscribers are checked before painting: one panel no longer shows this pair and the other's
  // object is gone. Both are removed, and with nobody painted the result is false.
  const bool rendered = ChartLoadingTestAccess::render_to_all(*s, test::bar_run(kDay0, 5, kDay));
  EXPECT_FALSE(rendered);
  EXPECT_TRUE(s->subscribers.empty());
  EXPECT_TRUE(a.rendered.empty() || a.rendered.back().empty());

  // A late clean-up with another panel object at the same index detaches nothing.
  auto& c2 = add_panel("EURUSD", "D1");
  c.load_panel(2);
  PairSession* again = c.session(PairKey::make(":EURUSD", "D1"));
  ASSERT_NE(again, nullptr);
  // The index matches but the object is not the one bound there, so the newer subscription stays.
  EXPECT_FALSE(again->remove_panel(2, &a));
  EXPECT_NE(again->subscriber_at(2), nullptr);
  (void)c2;
}

TEST_F(PairSessionTest, RenderingSkipsABrokenPanel) {
  auto& c = make();
  auto& first = add_panel("EURUSD", "D1");
  auto& second = add_panel("EURUSD", "D1");
  c.load_panel(0);
  c.load_panel(1);
  PairSession& s = *c.session(PairKey::make(":EURUSD", "D1"));
  first.throw_on_set_bars = true;
  second.reload_busy = true;
  // The first panel's exception does not leave the call, so the second still gets its five bars.
  // One painted panel is enough for true, and painting also clears reload_busy.
  EXPECT_TRUE(ChartLoadingTestAccess::render_to_all(s, test::bar_run(kDay0, 5, kDay)));
  EXPECT_EQ(second.rendered.back().size(), 5u);
  EXPECT_FALSE(second.reload_busy);
  EXPECT_STREQ(ChartLoadingTestAccess::state_label(s), "Preload");

  // Raising the overlay shows "Loading ..." but never over a reloading chart.
  second.recording_view().candles = test::bar_run(kDay0, 5, kDay);
  // The second panel holds candles and is bound again for a reload, so it gets no loading state.
  // The first shows the general text, not the message passed in.
  s.bind_panel(1, &second, false, "reload");
  ChartLoadingTestAccess::set_overlay(s, true, "History render failed. Reload to retry.");
  EXPECT_EQ(first.last_message(), "Loading ...");
  EXPECT_TRUE(first.loading);
  EXPECT_FALSE(second.loading);
}

}  // namespace pair_session_test
}  // namespace vantrel::chart_loading
