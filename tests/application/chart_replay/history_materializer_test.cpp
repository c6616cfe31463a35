// The replay history materializer through the data-proxy feed against the
// local peer, with the real Store and day files in a temporary data folder
// and chart panels whose views give the context counts.
#include <gtest/gtest.h>

#include <QFile>

#include <QTest>
#include <QThread>

#include "application/chart_loading/coordinator.h"
#include "application/chart_loading/dp_feed_port.h"
#include "application/chart_replay/availability.h"
#include "application/chart_replay/history_feed.h"
#include "application/chart_replay/history_materializer.h"
#include "application/chart_replay/one_page_server.h"
#include "application/chart_replay/replay_feed_fixture.h"
#include "application/chart_replay/table_ports.h"
#include "application/workspace/chart_bar_guard.h"
#include "feeds/dp_chart_feed.h"
#include "storage/chart_cache_store_v2.h"
#include "storage/history_file_store.h"
#include "storage/sqlite.h"
#include "support/chart_loading_fakes.h"
#include "support/local_peer.h"
#include "support/local_peer_market.h"
#include "support/local_peer_wire.h"
#include "support/manual_scheduler.h"

namespace vantrel::chart_replay {

class ReplayHistoryMaterializerProbe {
 public:
  static int hydrate(ReplayHistoryMaterializer& m, const ReplayHistoryRequirement& r) { return m.hydrate(r); }
};

}  // namespace vantrel::chart_replay

namespace vantrel::chart_replay::test {
namespace history_materializer_test {

// Broker days as the peer and the day files count them.
constexpr qint64 kBrokerThursday = kThursday;
constexpr qint64 kBrokerWednesday = kThursday - 86'400;

class MaterializerTest : public ReplayFeedTest {
 protected:
  void SetUp() override {
    ReplayFeedTest::SetUp();
    guard = std::make_unique<ChartBarGuard>(clock);
    materializer = make_materializer(feed_port.get(), days.get());
  }
  void TearDown() override {
    materializer.reset();
    ReplayFeedTest::TearDown();
  }

  std::unique_ptr<ReplayHistoryMaterializer> make_materializer(ReplayHistoryFeed* port,
                                                               HistoryFileStore* files) {
    ReplayHistoryMaterializer::Options options;
    options.store = store.get();
    options.feed = port;
    options.history_store = files;
    options.sanitizer = [this](const std::string&, const std::string& tf, const std::vector<Bar>& bars) {
      if (on_sanitize) on_sanitize();
      return guard->sanitize_series(tf, bars);
    };
    options.scheduler = &scheduler;
    auto out = std::make_unique<ReplayHistoryMaterializer>(std::move(options));
    QObject::connect(out.get(), &ReplayHistoryMaterializer::materialization_finished, out.get(),
                     [this](const QString& token, const ReplayHistoryMaterializationResult& result) {
                       finished.emplace_back(token.toStdString(), result);
                     });
    QObject::connect(
        out.get(), &ReplayHistoryMaterializer::progress_changed, out.get(),
        [this](int value, const QString& message) { progress.emplace_back(value, message.toStdString()); });
    return out;
  }

  // Between the cases of a table: no charts, no bars, no requests, a fresh materializer.
  void reset_case() {
    panel_slots.clear();
    ASSERT_TRUE(store->clear_symbol_timeframe_history("FX:EURUSD", "M1").ok);
    peer->set_fault(vantrel::test::PeerFault::None);
    peer->server().clear_requests();
    materializer = make_materializer(feed_port.get(), days.get());
    finished.clear();
    progress.clear();
  }
  // A chart of the pair whose view holds a few bars, as an open chart does.
  void open_chart(const QString& symbol, const QString& timeframe = "M1") {
    add_chart(symbol, timeframe, stored_bars(minute(0), minute(5), 60));
  }
  std::vector<vantrel::test::LoopbackRequest> day_requests() { return requests_to(kDayPath); }
  bool wait_finished(int timeout_ms = 15'000) {
    return QTest::qWaitFor([&] { return !finished.empty(); }, timeout_ms);
  }
  std::string day_status(const std::string& symbol, qint64 day) {
    return days->day_status("FX:" + symbol, "M1", day).data.status;
  }

  std::unique_ptr<ChartBarGuard> guard;
  // Called as each page is sanitised, before it is written.
  std::function<void()> on_sanitize;
  std::unique_ptr<ReplayHistoryMaterializer> materializer;
  std::vector<std::pair<std::string, ReplayHistoryMaterializationResult>> finished;
  std::vector<std::pair<int, std::string>> progress;
};

// A one-hour M1 window half an hour into the broker's Thursday, its 340
// context bars reaching into Wednesday: the first page is Thursday so far,
// the next one Wednesday whole, which becomes a day file.
TEST_F(MaterializerTest, PagesBackToFullCoverageAndWritesTheListedDays) {
  open_chart("EURUSD");
  store_bars("EURUSD", "M1", stored_bars(kThursday + 20 * 3600, kThursday + 20 * 3600 + 300, 60));
  const qint64 start = kThursday + 1800, horizon = start + 3600;

  const std::string token = materializer->materialize(participants(), start, horizon);
  ASSERT_EQ(token.size(), 32u);
  EXPECT_TRUE(materializer->pending());
  ASSERT_TRUE(wait_finished());
  QTest::qWait(50);  // a second signal would be delivered by now
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].first, token);
  const ReplayHistoryMaterializationResult& result = finished[0].second;
  EXPECT_TRUE(result.ready);
  EXPECT_TRUE(result.failures.empty());
  EXPECT_EQ(result.horizon_time, horizon);
  EXPECT_GE(result.participant_latest.at(0), horizon);
  EXPECT_LE(result.earliest_common_start, start - 340 * 60 + 180);
  EXPECT_FALSE(materializer->pending());

  const auto requests = day_requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) EXPECT_EQ(request.query_value("count"), "500");
  EXPECT_EQ(requests[0].query_value("before_broker_open_ts"), std::to_string(horizon + 60 + kBrokerOffset));
  EXPECT_EQ(requests[1].query_value("before_broker_open_ts"), std::to_string(kBrokerThursday));

  EXPECT_EQ(day_status("EURUSD", kBrokerWednesday), DAY_STATUS_COMPLETE);
  EXPECT_NE(day_status("EURUSD", kBrokerThursday), DAY_STATUS_COMPLETE);  // only its first hours came
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), std::make_pair(0, std::string("Materializing replay history...")));
  EXPECT_EQ(progress.back(), std::make_pair(100, std::string("Replay history materialized.")));
  EXPECT_TRUE(ReplayAvailabilityChecker(store.get()).check(participants(), start, horizon).ready);
}

// The last hour of the broker's Thursday, whose day file already exists:
// the reply names that day, which keeps its file, and the Store is filled
// from the reply and then from the file.
TEST_F(MaterializerTest, AListedDayWithACompleteFileKeepsIt) {
  open_chart("EURUSD");
  store_far_bars("EURUSD");
  const std::vector<Bar> own =
      stored_bars(kBrokerThursday - kBrokerOffset, kBrokerThursday - kBrokerOffset + 86'400, 60, 1.5);
  ASSERT_TRUE(
      days->write_complete_day("FX:EURUSD", "M1", kBrokerThursday, own, kBrokerThursday + 86'400).data);
  const std::string digest = days->day_status("FX:EURUSD", "M1", kBrokerThursday).data.data_hash;
  const qint64 horizon = kBrokerThursday - kBrokerOffset + 86'400 - 60, start = horizon - 3600;

  ASSERT_FALSE(materializer->materialize(participants(), start, horizon).empty());
  ASSERT_TRUE(wait_finished());
  EXPECT_TRUE(finished[0].second.ready);
  EXPECT_EQ(day_requests().size(), 1u);
  const DayStatus after = days->day_status("FX:EURUSD", "M1", kBrokerThursday).data;
  EXPECT_EQ(after.status, DAY_STATUS_COMPLETE);
  EXPECT_EQ(after.data_hash, digest);
  // The file's bars, copied after the reply's, are the ones the Store keeps.
  const auto kept = store->get_bars_range("FX:EURUSD", "M1", start, horizon + 60);
  ASSERT_TRUE(kept.ok);
  ASSERT_EQ(kept.data.size(), 61u);
  EXPECT_GT(kept.data.front().open, 1.5);
}

// Runs that end inside the call: an empty token, the result at once, no
// finished signal.
TEST_F(MaterializerTest, RunsThatNeedNoPageEndAtOnce) {
  const qint64 start = kThursday + 1800, horizon = start + 3600;
  struct Case {
    const char* name;
    bool chart;
    bool covered;
    bool ready;
    std::vector<std::pair<int, std::string>> progress;
  };
  const std::vector<Case> cases = {
      {"no chart", false, false, true, {}},
      {"store covers the window", true, true, true, {{100, "Replay history materialized."}}},
      {"no broker time anywhere", true, false, false, {{100, "Replay history materialized."}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_case();
    if (c.chart) open_chart("EURUSD");
    if (c.covered) store_bars("EURUSD", "M1", stored_bars(start - 400 * 60, horizon + 120, 60));
    EXPECT_EQ(materializer->materialize(participants(), start, horizon), "");
    EXPECT_FALSE(materializer->pending());
    const ReplayHistoryMaterializationResult& result = materializer->last_result();
    EXPECT_EQ(result.ready, c.ready);
    EXPECT_EQ(result.horizon_time, horizon);
    EXPECT_EQ(progress, c.progress);
    if (!c.ready) {
      ASSERT_EQ(result.failures.size(), 1u);
      EXPECT_EQ(result.failures[0].reason, REASON_MATERIALIZE_NOT_REQUESTED);
      EXPECT_EQ(result.to_availability_result().failures[0].reason, REASON_MATERIALIZE_NOT_REQUESTED);
    }
    QTest::qWait(100);
    EXPECT_TRUE(finished.empty());
    EXPECT_TRUE(day_requests().empty());
  }
}

// Two charts of one pair make one requirement, the wider window winning:
// a view with the reset counts asks 500 bars where one without asks 460.
TEST_F(MaterializerTest, TwoChartsOfOnePairMakeOneRequest) {
  TableView bare;
  TablePanel bare_panel(&bare, "EURUSD", "M1", 1, 9);
  panel_slots.push_back(&bare_panel);
  open_chart("EURUSD");
  store_far_bars("EURUSD");
  const qint64 horizon = kBrokerThursday - kBrokerOffset + 86'400 - 60, start = horizon - 3600;
  const auto requirements = build_replay_history_requirements(participants(), start, horizon);
  ASSERT_EQ(requirements.size(), 1u);
  EXPECT_EQ(requirements[0].participant.panel_idx, 1);
  EXPECT_EQ(requirements[0].context_bars, 340);

  ASSERT_FALSE(materializer->materialize(participants(), start, horizon).empty());
  ASSERT_TRUE(wait_finished());
  const auto requests = day_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].query_value("count"), "500");
}

// What the peer answers decides the failure: its silence the time-out,
// its errors the feed's reasons.
TEST_F(MaterializerTest, PeerFaultsEndTheRunWithTheirReasons) {
  const qint64 start = kThursday + 1800, horizon = start + 3600;
  struct Case {
    vantrel::test::PeerFault fault;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {vantrel::test::PeerFault::Silent, REASON_MATERIALIZE_TIMED_OUT},
      {vantrel::test::PeerFault::BadGateway, "http-502"},
      {vantrel::test::PeerFault::Garbage, "request-error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    reset_case();
    peer->set_fault(c.fault);
    open_chart("EURUSD");
    store_far_bars("EURUSD");
    ASSERT_FALSE(materializer->materialize(participants(), start, horizon, 1000).empty());
    if (c.fault == vantrel::test::PeerFault::Silent) {
      ASSERT_TRUE(peer->server().wait_for_requests(1, 5000));
      QTest::qWait(100);
      EXPECT_TRUE(finished.empty());
      scheduler.advance(999);
      EXPECT_TRUE(finished.empty());
      scheduler.advance(1);
    }
    ASSERT_TRUE(wait_finished());
    const ReplayHistoryMaterializationResult& result = finished[0].second;
    EXPECT_FALSE(result.ready);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].reason, c.reason);
    EXPECT_EQ(result.failures[0].start_time, start);
    EXPECT_EQ(finished.size(), 1u);
  }
}

// Paging ends when the feed has nothing older or names a cursor already
// asked; whether the start and horizon are held then decides.
TEST_F(MaterializerTest, PagingEndsAtTheLastPageOrARepeatedCursor) {
  const qint64 start = kThursday + 6 * 3600, horizon = start + 3600;
  const qint64 b_start = start + kBrokerOffset, b_end = horizon + kBrokerOffset + 120;
  struct Case {
    const char* name;
    qint64 first;
    bool has_older;
    std::size_t requests;
    const char* reason;  // null: ready
  };
  const std::vector<Case> cases = {
      {"last page holds start and horizon", b_start - 3600, false, 1, nullptr},
      {"repeated cursor, start and horizon held", b_start - 3600, true, 2, nullptr},
      {"repeated cursor, start missing", b_start + 600, true, 2, REASON_MATERIALIZE_NO_MORE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_case();
    OnePageServer data(c.first, b_end, c.has_older);
    const std::string base = data.server.base_url();
    std::unique_ptr<DpChartFeed> one_page_feed = make_feed([base] { return base; });
    DpReplayHistoryFeed port(*one_page_feed);
    materializer = make_materializer(&port, days.get());
    open_chart("EURUSD");
    store_far_bars("EURUSD");

    ASSERT_FALSE(materializer->materialize(participants(), start, horizon).empty());
    ASSERT_TRUE(wait_finished());
    const ReplayHistoryMaterializationResult& result = finished[0].second;
    EXPECT_EQ(data.server.request_count(kDayPath), int(c.requests));
    EXPECT_EQ(result.ready, c.reason == nullptr);
    if (c.reason) {
      ASSERT_EQ(result.failures.size(), 1u);
      EXPECT_EQ(result.failures[0].reason, c.reason);
    }
    materializer.reset();
    one_page_feed->stop();
  }
}

// The loading coordinator and a replay run share the feed: each takes only
// the replies to its own requests.
TEST_F(MaterializerTest, TheLoadingCoordinatorsLazyPagesGoOnDuringARun) {
  vantrel::test::RecordingHost host;
  vantrel::test::SettableBrokerClock broker_clock;
  broker_clock.msc = kPeerNowMs + kBrokerOffset * 1000;
  chart_loading::DpChartFeedPort loading_port(*feed);
  chart_loading::CoordinatorOptions options;
  options.clock = &clock;
  options.scheduler = &scheduler;
  options.progressive_bootstrap_enabled = true;
  options.demo_push_live_bar = [](const std::string&, const std::string&, const Bar&) {};
  chart_loading::DpLoadCoordinator loading(host, loading_port, broker_clock, config::db_file(), options);
  QObject context;
  chart_loading::connect_chart_feed(*feed, loading, &context);
  vantrel::test::RecordingPanel panel(":EURUSD", "M1");
  host.panel_list.push_back(&panel);
  loading.load_panel(0, true, true, "initial-load");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.rendered.empty(); }, 10'000));
  chart_loading::PairSession* session = loading.session(chart_loading::PairKey::make(":EURUSD", "M1"));
  ASSERT_NE(session, nullptr);
  const auto& prepends = panel.recording_view().prepends;
  ASSERT_TRUE(QTest::qWaitFor([&] { return !prepends.empty(); }, 10'000));

  materializer = make_materializer(feed_port.get(), loading.history_store());
  open_chart("EURUSD");
  std::vector<ReplayParticipant> charts = participants();
  charts[0].full_symbol = ":EURUSD";
  const qint64 start = kThursday + 1800, horizon = start + 3600;
  // The pair's broker offset, as the Store keeps it from earlier charts.
  ASSERT_TRUE(
      store->upsert_bars(":EURUSD", "M1", stored_bars(start - 21 * 86'400, start - 21 * 86'400 + 300, 60))
          .ok);
  ASSERT_FALSE(materializer->materialize(charts, start, horizon).empty())
      << materializer->last_result().failures.at(0).message_line();
  ASSERT_TRUE(
      loading.handle_lazy_request(0, ":EURUSD", "M1", session->base_snapshot.front().time, 300, "view-1"));

  ASSERT_TRUE(wait_finished());
  EXPECT_TRUE(finished[0].second.ready);
  ASSERT_TRUE(QTest::qWaitFor([&] { return prepends.size() >= 2; }, 10'000));
  EXPECT_EQ(prepends.back().req_id, "view-1");
  EXPECT_FALSE(prepends.back().bars.empty());
  QTest::qWait(100);
  EXPECT_EQ(prepends.size(), 2u);
  EXPECT_EQ(finished.size(), 1u);
  materializer.reset();
  feed->stop();
  loading.close();
}

// A cancelled run is forgotten: its late reply and its armed time-out
// change nothing.
TEST_F(MaterializerTest, CancelForgetsTheRun) {
  peer->set_fault(vantrel::test::PeerFault::Slow);
  open_chart("EURUSD");
  store_far_bars("EURUSD");
  int replies = 0;
  QObject::connect(feed.get(), &DpChartFeed::history_before, materializer.get(),
                   [&](const QString&, const QString&, const Json&) { ++replies; });
  const qint64 start = kThursday + 1800, horizon = start + 3600;
  ASSERT_FALSE(materializer->materialize(participants(), start, horizon, 1000).empty());
  const std::size_t progress_before = progress.size();
  materializer->cancel();
  EXPECT_FALSE(materializer->pending());
  ASSERT_TRUE(QTest::qWaitFor([&] { return replies > 0; }, 10'000));
  scheduler.advance(60'000);
  QTest::qWait(50);
  EXPECT_TRUE(finished.empty());
  EXPECT_EQ(progress.size(), progress_before);
  EXPECT_TRUE(materializer->last_result().ready);
  EXPECT_TRUE(materializer->last_result().participant_latest.empty());
  EXPECT_TRUE(store->get_bars_range("FX:EURUSD", "M1", start, horizon).data.empty());
}

// A timeframe the history API does not serve is rejected inside the
// request call: the run settles then and there with the feed's reason.
TEST_F(MaterializerTest, ARequestTheFeedRejectsAtOnceSettlesAtOnce) {
  TableView view;
  TablePanel panel(&view, "EURUSD", "M3", 3, 1);
  panel_slots.push_back(&panel);
  const qint64 start = kThursday + 1800, horizon = start + 3600;
  store_bars("EURUSD", "M3", stored_bars(kThursday + 20 * 3600, kThursday + 20 * 3600 + 900, 180));

  EXPECT_EQ(materializer->materialize(participants(), start, horizon), "");
  const ReplayHistoryMaterializationResult& result = materializer->last_result();
  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_EQ(result.failures[0].reason.rfind("history api unsupported timeframe", 0), 0u)
      << result.failures[0].reason;
  EXPECT_FALSE(materializer->pending());
  QTest::qWait(50);
  EXPECT_TRUE(finished.empty());
}

// A feed that offers neither request, or no day files: the replay goes on
// with what the Store has.
TEST_F(MaterializerTest, WithoutTheRequestsOrTheDayFilesItStepsAside) {
  open_chart("EURUSD");
  const qint64 start = kThursday + 1800, horizon = start + 3600;
  ReplayHistoryFeed offers_nothing;
  for (auto* built : {make_materializer(&offers_nothing, days.get()).release(),
                      make_materializer(feed_port.get(), nullptr).release()}) {
    std::unique_ptr<ReplayHistoryMaterializer> m(built);
    EXPECT_EQ(m->materialize(participants(), start, horizon), "");
    EXPECT_TRUE(m->last_result().ready);
    EXPECT_EQ(m->last_result().participant_latest, (std::map<int, qint64>{{0, horizon}}));
  }
  EXPECT_TRUE(progress.empty());
  EXPECT_TRUE(day_requests().empty());
}

// The coverage rules over what the Store holds, in bars from the start.
TEST_F(MaterializerTest, CoverageTable) {
  open_chart("EURUSD");
  const qint64 start = kThursday + 1800, horizon = start + 3600;
  const ReplayHistoryRequirement r = build_replay_history_requirements(participants(), start, horizon).at(0);
  ASSERT_EQ(r.coverage_start, start - 340 * 60);
  struct Case {
    const char* name;
    qint64 first;  // minutes from the start, [first, last)
    qint64 last;
    bool core;
    bool full;
  };
  const std::vector<Case> cases = {
      {"nothing", 0, 0, false, false},
      {"the whole window", -340, 61, true, true},
      {"context three bars short", -337, 61, true, true},
      {"context four bars short", -336, 61, true, false},
      {"from the start only", 0, 61, true, false},
      {"start one bar late", 1, 61, true, false},
      {"start two bars late", 2, 61, false, false},
      {"ends three bars early", -340, 58, false, false},
      {"ends two bars early", -340, 59, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(store->clear_symbol_timeframe_history("FX:EURUSD", "M1").ok);
    if (c.last > c.first)
      store_bars("EURUSD", "M1", stored_bars(start + 60 * c.first, start + 60 * c.last, 60));
    const ReplayHistoryCoverage coverage = replay_history_coverage(store.get(), r);
    EXPECT_EQ(coverage.core, c.core);
    EXPECT_EQ(coverage.full, c.full);
  }
}

// Hydration copies every day-file page the window needs in one write; the
// Store ends as a page-by-page copy of the sanitised pages leaves it, from
// an empty pair, a full one and one holding other versions of the bars.
TEST_F(MaterializerTest, HydrationLeavesWhatAPageByPageCopyLeaves) {
  constexpr int kDays = 8;  // three pages of three days
  const qint64 newest = kBrokerWednesday;
  std::vector<Bar> all;
  for (int d = kDays - 1; d >= 0; --d) {
    const qint64 day = newest - d * 86'400;
    std::vector<Bar> bars =
        stored_bars(day - kBrokerOffset, day - kBrokerOffset + 86'400, 60, 1.1 + d * 0.01);
    for (Bar& bar : bars) bar.source = "dp";
    ASSERT_TRUE(days->write_complete_day("FX:EURUSD", "M1", day, bars).data);
    all.insert(all.end(), bars.begin(), bars.end());
  }
  const qint64 horizon = newest - kBrokerOffset + 86'400 - 60;
  ReplayHistoryRequirement r;
  r.participant.symbol = r.participant.full_symbol = "FX:EURUSD";
  r.participant.timeframe = "M1";
  r.participant.timeframe_seconds = 60;
  r.start_time = horizon - 3600;
  r.horizon_time = horizon;
  r.context_bars = 340;

  // The page-by-page copy into another pair.
  const auto copy_pages = [&](const std::string& symbol, qint64 floor_utc) {
    qint64 cursor = horizon + kBrokerOffset + 60;
    for (int i = 0; i < 64; ++i) {
      auto page = days->get_bars_before_page("FX:EURUSD", "M1", cursor, 5000);
      ASSERT_TRUE(page.ok);
      if (page.data.bars.empty()) break;
      const qint64 oldest = order_time(page.data.bars.front());
      ASSERT_TRUE(store->upsert_bars(symbol, "M1", guard->sanitize_series("M1", page.data.bars)).ok);
      if (oldest <= floor_utc + kBrokerOffset || !page.data.has_more) break;
      cursor = oldest;
    }
  };
  std::vector<Bar> others = all;
  for (std::size_t i = 0; i < others.size(); i += 7) {
    others[i].close += 0.0001;
    others[i].high += 0.0001;
    others[i].source = "du_rir";
  }
  struct Case {
    const char* name;
    std::vector<Bar> held;
    qint64 coverage_start;
    // Another connection changes a bar of each older page while the first is written.
    bool changed_meanwhile = false;
  };
  const Case cases[] = {
      {"an empty pair, every day", {}, 0},
      {"an empty pair, four days back", {}, horizon - 4 * 86'400},
      {"the same bars", all, 0},
      {"other versions of some bars", others, 0},
      {"other versions, one page back", others, horizon - 3600},
      {"the bars as copied, older pages changed by another connection meanwhile", all, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    r.coverage_start = c.coverage_start;
    for (const char* symbol : {"FX:EURUSD", "FX:EXPECTED"}) {
      ASSERT_TRUE(store->clear_symbol_timeframe_history(symbol, "M1").ok);
      if (!c.held.empty()) { ASSERT_TRUE(store->upsert_bars(symbol, "M1", c.held).ok); }
      // The newest bar carries the broker offset the walk needs.
      ASSERT_TRUE(store->upsert_bars(symbol, "M1", stored_bars(horizon, horizon + 60, 60)).ok);
    }
    copy_pages("FX:EXPECTED", c.coverage_start);
    if (c.changed_meanwhile) {
      // A new run over a Store that holds what the first copy wrote, so its pages write nothing.
      ReplayHistoryMaterializerProbe::hydrate(*materializer, r);
      materializer->cancel();
    }
    int sanitized_pages = 0;
    on_sanitize = [&] {
      if (!c.changed_meanwhile || sanitized_pages++ > 0) return;
      // Time for the pages ahead and their stored rows to be read first.
      QThread::msleep(200);
      sqlite::Database other(store->db_path());
      for (std::size_t i : {std::size_t(10), all.size() / 2})
        other.execute("UPDATE candles SET c = c + 0.5 WHERE symbol = 'FX:EURUSD' AND t = ?", {all[i].time});
    };
    ReplayHistoryMaterializerProbe::hydrate(*materializer, r);
    on_sanitize = nullptr;
    const auto hydrated = store->get_bars("FX:EURUSD", "M1");
    const auto expected = store->get_bars("FX:EXPECTED", "M1");
    ASSERT_TRUE(hydrated.ok && expected.ok);
    EXPECT_EQ(hydrated.data.size(), expected.data.size());
    EXPECT_TRUE(hydrated.data == expected.data);
  }
}

// The next page is read while one is written, yet only a page the walk goes
// on to: a damaged day just past where the walk stops (at the window's start,
// or at the cap of 64 pages) is never read, so it keeps its state.
TEST_F(MaterializerTest, AWalkReadsNoPageBeyondWhereItStops) {
  struct Case {
    const char* name;
    const char* timeframe;
    qint64 step;
    int days;       // day files, newest first
    int back_days;  // how far the window reaches back, 0: to the first bar
    int damaged;    // the day past the stop, counted from the newest (0)
    int reads;
    std::size_t stored;
  };
  const Case cases[] = {
      // Pages of three days; the second holds the window's start.
      {"at the window's start", "M1", 60, 8, 4, 7, 2, 6 * 1440},
      // Pages of one day; the 64th page asks whether the day after it exists.
      {"at the cap", "D1", 86'400, 66, 0, 65, 64, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string symbol = std::string("FX:WALK") + c.timeframe;
    const qint64 newest = kBrokerWednesday;
    for (int d = 0; d < c.days; ++d) {
      const qint64 day = newest - d * 86'400;
      ASSERT_TRUE(days->write_complete_day(symbol, c.timeframe, day,
                                           stored_bars(day - kBrokerOffset, day - kBrokerOffset + 86'400,
                                                       c.step, 1.1 + d * 0.001))
                      .data);
    }
    const qint64 damaged = newest - c.damaged * 86'400;
    QFile file(days->day_file_path(symbol, c.timeframe, damaged));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("not a day");
    file.close();

    const qint64 horizon = newest - kBrokerOffset + 86'400 - c.step;
    ASSERT_TRUE(store->upsert_bars(symbol, c.timeframe, stored_bars(horizon, horizon + c.step, c.step)).ok);
    ReplayHistoryRequirement r;
    r.participant.symbol = r.participant.full_symbol = symbol;
    r.participant.timeframe = c.timeframe;
    r.participant.timeframe_seconds = int(c.step);
    r.start_time = horizon - 3600;
    r.horizon_time = horizon;
    r.context_bars = 300;
    r.coverage_start = c.back_days > 0 ? horizon - c.back_days * 86'400 : 0;
    EXPECT_EQ(ReplayHistoryMaterializerProbe::hydrate(*materializer, r), c.reads);
    EXPECT_EQ(days->day_status(symbol, c.timeframe, damaged).data.status, DAY_STATUS_COMPLETE);
    // And the walk did read what it stops at.
    const auto stored = store->get_bars(symbol, c.timeframe);
    ASSERT_TRUE(stored.ok);
    EXPECT_EQ(stored.data.size(), c.stored);
  }
}

// A run hydrates every window at its start and again after each reply.
// The later hydrations read again only the pages whose days or Store rows
// changed since, and leave what a whole hydration leaves: a twin pair with
// the same day files, hydrated whole each time by a materializer that
// forgets its run first, takes every change too.
TEST_F(MaterializerTest, RepeatedHydrationsReadAgainOnlyWhatChangedAndLeaveWhatAWholeOneLeaves) {
  const char* pairs[] = {"FX:EURUSD", "FX:TWIN"};
  const qint64 newest = kBrokerWednesday;  // eight days: pages of three, three and two
  const auto write_day = [&](qint64 day, double price) {
    for (const char* symbol : pairs)
      ASSERT_TRUE(
          days->write_complete_day(symbol, "M1", day,
                                   stored_bars(day - kBrokerOffset, day - kBrokerOffset + 86'400, 60, price))
              .data);
  };
  for (int d = 0; d < 8; ++d) write_day(newest - d * 86'400, 1.2 + d * 0.01);
  const qint64 horizon = newest - kBrokerOffset + 86'400 - 60;
  const auto window = [&](const char* symbol) {
    ReplayHistoryRequirement r;
    r.participant.symbol = r.participant.full_symbol = symbol;
    r.participant.timeframe = "M1";
    r.participant.timeframe_seconds = 60;
    r.start_time = horizon - 3600;
    r.horizon_time = horizon;
    r.context_bars = 340;
    return r;
  };
  // Both pairs alike, and the newest bar carries the broker offset the walk needs.
  const auto in_both = [&](const std::function<void(const char*)>& change) {
    for (const char* symbol : pairs) change(symbol);
  };
  const auto anchor = [&](const char* symbol) {
    ASSERT_TRUE(store->upsert_bars(symbol, "M1", stored_bars(horizon, horizon + 60, 60)).ok);
  };
  in_both(anchor);
  // Both materializers sanitise as the window does; a case may write from inside a walk.
  std::function<void(const std::string&, const std::vector<Bar>&)> during_walk;
  const auto build = [&] {
    ReplayHistoryMaterializer::Options options;
    options.store = store.get();
    options.feed = feed_port.get();
    options.history_store = days.get();
    options.sanitizer = [&](const std::string& symbol, const std::string& tf, const std::vector<Bar>& bars) {
      if (during_walk) during_walk(symbol, bars);
      return guard->sanitize_series(tf, bars);
    };
    return std::make_unique<ReplayHistoryMaterializer>(std::move(options));
  };
  std::unique_ptr<ReplayHistoryMaterializer> memo = build(), whole = build();
  ChartCacheStoreV2 other_connection(store->db_path());
  const qint64 middle = newest - 4 * 86'400 - kBrokerOffset;  // a time of the middle page
  const qint64 oldest = newest - 7 * 86'400 - kBrokerOffset;  // the oldest page's first time
  const auto over = [&](const char* s, qint64 first, double price) {
    ASSERT_TRUE(other_connection.upsert_bars(s, "M1", stored_bars(first, first + 600, 60, price)).ok);
  };

  struct Case {
    const char* name;
    std::function<void()> change;
    int reads;
  };
  const std::vector<Case> cases = {
      {"nothing changed", [] {}, 0},
      {"a reply over the newest page",
       [&] {
         in_both([&](const char* s) {
           ASSERT_TRUE(store->upsert_bars(s, "M1", stored_bars(horizon - 7200, horizon, 60, 1.7)).ok);
         });
       },
       1},
      {"another connection over the oldest page",
       [&] { in_both([&](const char* s) { over(s, oldest, 1.8); }); }, 1},
      // Rows written over the newest page while the oldest one is copied
      // again: the walk cannot tell them from its own, so it keeps nothing.
      {"another connection writing during the walk",
       [&] {
         in_both([&](const char* s) { over(s, oldest, 1.85); });
         during_walk = [&](const std::string& symbol, const std::vector<Bar>& bars) {
           if (bars.front().time < oldest + 86'400) over(symbol.c_str(), horizon - 3600, 1.6);
         };
       },
       1},
      {"and so the next hydration reads everything", [&] { during_walk = nullptr; }, 3},
      {"bars deleted from the middle page on",
       [&] { in_both([&](const char* s) { ASSERT_TRUE(store->delete_bars_after(s, "M1", middle).ok); }); },
       2},
      {"a day of the middle page written again", [&] { write_day(newest - 4 * 86'400, 1.9); }, 2},
      // Past the oldest page's three days: that page now reports more, and the walk goes on.
      {"an older day added", [&] { write_day(newest - 9 * 86'400, 1.95); }, 2},
      {"the pair cleared",
       [&] {
         in_both([&](const char* s) {
           ASSERT_TRUE(store->clear_symbol_timeframe_history(s, "M1").ok);
           anchor(s);
         });
       },
       4},
      {"the whole Store cleared",
       [&] {
         ASSERT_TRUE(store->clear_all_candle_cache().ok);
         in_both(anchor);
       },
       4},
      {"a new run", [&] { memo->cancel(); }, 4},
  };
  const ReplayHistoryRequirement memo_window = window("FX:EURUSD"), whole_window = window("FX:TWIN");
  EXPECT_EQ(ReplayHistoryMaterializerProbe::hydrate(*memo, memo_window), 3);
  EXPECT_EQ(ReplayHistoryMaterializerProbe::hydrate(*whole, whole_window), 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    EXPECT_EQ(ReplayHistoryMaterializerProbe::hydrate(*memo, memo_window), c.reads);
    whole->cancel();
    EXPECT_GE(ReplayHistoryMaterializerProbe::hydrate(*whole, whole_window), 3);
    const auto kept = store->get_bars("FX:EURUSD", "M1");
    const auto expected = store->get_bars("FX:TWIN", "M1");
    ASSERT_TRUE(kept.ok && expected.ok);
    EXPECT_EQ(kept.data.size(), expected.data.size());
    EXPECT_TRUE(kept.data == expected.data);
  }
}

}  // namespace history_materializer_test
}  // namespace vantrel::chart_replay::test
