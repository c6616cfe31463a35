// The replay data provider through the data-proxy feed against the local
// peer, with the real Store and day files in a temporary data folder and
// chart panels whose views give the context counts.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include "application/chart_replay/availability.h"
#include "application/chart_replay/data_provider.h"
#include "application/chart_replay/history_feed.h"
#include "application/chart_replay/one_page_server.h"
#include "application/chart_replay/replay_feed_fixture.h"
#include "feeds/dp_chart_feed.h"
#include "storage/history_file_store.h"

namespace vantrel::chart_replay::test {
namespace data_provider_test {

constexpr qint64 kOffset = kBrokerOffset;
constexpr qint64 kStart = kThursday + 12 * 3'600;  // Thursday 12:00 UTC
constexpr const char* kBootstrapPath = "/api/proxy/history/v1/bootstrap/";

class DataProviderTest : public ReplayFeedTest {
 protected:
  void SetUp() override {
    ReplayFeedTest::SetUp();
    provider = make_provider(feed_port.get());
  }
  void TearDown() override {
    provider.reset();
    ReplayFeedTest::TearDown();
  }

  std::unique_ptr<ReplayDataProvider> make_provider(ReplayHistoryFeed* port) {
    ReplayDataProvider::Options options;
    options.store = store.get();
    options.feed = port;
    options.history_store = days.get();
    options.scheduler = &scheduler;
    auto out = std::make_unique<ReplayDataProvider>(std::move(options));
    QObject::connect(out.get(), &ReplayDataProvider::fetches_finished, out.get(),
                     [this](const QString& token) { finished.push_back(token.toStdString()); });
    QObject::connect(
        out.get(), &ReplayDataProvider::fetch_progress_changed, out.get(),
        [this](int value, const QString& message) { progress.emplace_back(value, message.toStdString()); });
    return out;
  }
  void reset_case() {
    panel_slots.clear();
    for (const char* tf : {"M1", "M5"})
      ASSERT_TRUE(store->clear_symbol_timeframe_history("FX:EURUSD", tf).ok);
    peer->set_fault(vantrel::test::PeerFault::None);
    peer->server().clear_requests();
    provider = make_provider(feed_port.get());
    finished.clear();
    progress.clear();
  }
  void open_chart(const QString& timeframe = "M1") {
    add_chart("EURUSD", timeframe, stored_bars(minute(0), minute(5), 60));
  }
  void store_far_bars(const std::string& timeframe = "M1") {
    ReplayFeedTest::store_far_bars("EURUSD", timeframe);
  }
  std::vector<vantrel::test::LoopbackRequest> requests(const char* path) { return requests_to(path); }
  bool wait_finished(int timeout_ms = 15'000) {
    return QTest::qWaitFor([&] { return !finished.empty(); }, timeout_ms);
  }
  ReplayFailure failure(const std::string& reason, qint64 horizon, qint64 first, qint64 last) {
    return ReplayFailure{participants().at(0), reason, kStart, horizon, first, last};
  }

  std::unique_ptr<ReplayDataProvider> provider;
  std::vector<std::string> finished;
  std::vector<std::pair<int, std::string>> progress;
};

// What each reason asks of the feed, with what the Store holds: a chart
// without bars pages back from just after the start on the UTC clock, a
// missing start from the oldest stored broker time (not the bar after the
// start), data that stops short syncs forward from the newest one. Each
// first reply makes the context local, so one request settles the batch.
TEST_F(DataProviderTest, EachReasonAsksItsRequest) {
  const qint64 last = kStart + 540;
  struct Case {
    const char* name;
    const char* reason;
    qint64 horizon, first, last;
    bool near_bars;  // bars from 20,000 s before the start to `last`
    const char* path;
    std::map<std::string, std::string> query;
  };
  const std::vector<Case> cases = {
      {"no local candles",
       REASON_NO_LOCAL_CANDLES,
       kStart,
       0,
       0,
       false,
       kDayPath,
       {{"before_broker_open_ts", std::to_string(kStart + 60 + kOffset)}, {"count", "351"}}},
      {"missing start",
       REASON_MISSING_START,
       kStart + 3600,
       kStart - 600,
       last,
       true,
       kDayPath,
       {{"before_broker_open_ts", std::to_string(kThursday - 21 * 86'400 + kOffset)}, {"count", "340"}}},
      {"missing candles after start",
       REASON_MISSING_AFTER_START,
       kStart + 40'000,
       kStart - 19'980,
       last,
       true,
       kBootstrapPath,
       {{"from_broker_open_ts", std::to_string(last + kOffset)},
        {"limit", std::to_string(39'460 / 60 + 50)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_case();
    open_chart();
    store_far_bars();
    if (c.near_bars) store_bars("EURUSD", "M1", stored_bars(kStart - 19'980, last + 60, 60));

    const std::string token =
        provider->request_missing_failures({failure(c.reason, c.horizon, c.first, c.last)}, kStart);
    ASSERT_EQ(token.size(), 32u);
    EXPECT_TRUE(provider->pending());
    ASSERT_TRUE(wait_finished());
    QTest::qWait(50);
    EXPECT_EQ(finished, std::vector<std::string>{token});
    EXPECT_FALSE(provider->pending());
    const auto asked = requests(c.path);
    ASSERT_EQ(asked.size(), 1u);
    for (const auto& [key, value] : c.query) EXPECT_EQ(asked[0].query_value(key), value) << key;
    EXPECT_EQ(peer->server().requests().size(), 1u);
    EXPECT_TRUE(replay_context_local(store.get(), participants().at(0), kStart));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), std::make_pair(0, std::string("Fetching replay data...")));
    EXPECT_EQ(progress.back(), std::make_pair(100, std::string("Replay data check completed.")));
  }
}

// The request counts and cursors the rules give, read from bounded parts
// of the Store.
TEST_F(DataProviderTest, PlanTable) {
  open_chart();
  // Stored: a far run with broker times, then bars without one right after
  // the start, then a broker-timed run 10 minutes later.
  store_far_bars();
  std::vector<Bar> untimed = stored_bars(kStart + 60, kStart + 300, 60);
  for (Bar& bar : untimed) bar.broker_open_ts = 0;
  store_bars("EURUSD", "M1", untimed);
  store_bars("EURUSD", "M1", stored_bars(kStart + 600, kStart + 900, 60));
  const qint64 far_broker = kThursday - 21 * 86'400 + kOffset;
  struct Case {
    const char* reason;
    qint64 horizon, first, last;
    int count;
    bool utc, older, bridge;
    qint64 cursor;
  };
  const std::vector<Case> cases = {
      {"no local candles are available for replay", kStart, 0, 0, 351, true, false, false, 0},
      {"missing data", kStart + 36'000, 0, 0, 950, true, false, false, 0},
      {"Missing Replay Context", kStart, kStart - 600, kStart, 340, false, true, false, far_broker},
      {"missing start candle", kStart, kStart - 6'000, kStart, 300, false, true, false, far_broker},
      {"something else", kStart, kStart + 120, kStart + 900, 352, false, true, false, far_broker},
      // The first broker-timed bar after the start lies 10 minutes on.
      {"missing candles after start", kStart + 900, kStart - 60, kStart + 300, 360, false, false, true,
       kStart + 600 + kOffset},
      {"missing candles past horizon", kStart + 90'000, kStart - 60, kStart + 900, 1535, false, false, false,
       0},
      {"missing candles past horizon", kStart, kStart - 60, kStart + 900, 350, false, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.reason) + " " + std::to_string(c.horizon - kStart));
    const ReplayFetchPlan plan =
        plan_replay_fetch(store.get(), failure(c.reason, c.horizon, c.first, c.last), 0);
    EXPECT_EQ(plan.count, c.count);
    EXPECT_EQ(plan.needs_utc_cursor, c.utc);
    EXPECT_EQ(plan.needs_older, c.older);
    EXPECT_EQ(plan.needs_bridge, c.bridge);
    EXPECT_EQ(plan.older_cursor, c.cursor);
  }
}

// Paging older ends when the feed has nothing more, even though the context
// is still not local, and when it names a cursor already asked.
TEST_F(DataProviderTest, PagingEndsWithoutMoreOrAtARepeatedCursor) {
  const qint64 page_first = kStart - 39'960 + kOffset;
  struct Case {
    const char* name;
    bool has_older;
    int requests;
  };
  for (const Case& c : {Case{"no more", false, 1}, Case{"repeated cursor", true, 2}}) {
    SCOPED_TRACE(c.name);
    reset_case();
    OnePageServer data(page_first, page_first + 600, c.has_older);
    const std::string base = data.server.base_url();
    std::unique_ptr<DpChartFeed> one_page_feed = make_feed([base] { return base; });
    DpReplayHistoryFeed port(*one_page_feed);
    provider = make_provider(&port);
    open_chart();
    store_bars("EURUSD", "M1", stored_bars(kStart - 30'000, kStart - 29'700, 60));

    const std::string token = provider->request_missing_failures(
        {failure(REASON_MISSING_START, kStart + 3600, kStart - 30'000, kStart - 29'760)}, kStart);
    ASSERT_TRUE(wait_finished());
    QTest::qWait(50);
    EXPECT_EQ(finished, std::vector<std::string>{token});
    EXPECT_EQ(data.server.request_count(kDayPath), c.requests);
    EXPECT_FALSE(replay_context_local(store.get(), participants().at(0), kStart));
    provider.reset();
    one_page_feed->stop();
  }
}

// A chart and its lowest-timeframe companion share a panel index: each gets
// its own id and both are answered before any time-out.
TEST_F(DataProviderTest, AChartAndItsCompanionAreBothAnswered) {
  open_chart("M5");
  store_far_bars("M5");
  store_far_bars("M1");
  ReplayParticipant companion = participants().at(0);
  companion.timeframe = "M1";
  companion.timeframe_minutes = 1;
  companion.timeframe_seconds = 60;
  companion.local_timestamps.clear();
  const std::vector<ReplayFailure> failures = {
      failure(REASON_NO_LOCAL_CANDLES, kStart, 0, 0),
      ReplayFailure{companion, REASON_NO_LOCAL_CANDLES, kStart, kStart, 0, 0},
  };
  const std::string token = provider->request_missing_failures(failures, kStart);
  ASSERT_TRUE(wait_finished());
  EXPECT_EQ(finished, std::vector<std::string>{token});
  std::set<std::string> timeframes;
  for (const auto& request : requests(kDayPath)) timeframes.insert(request.query_value("timeframe"));
  EXPECT_EQ(timeframes, (std::set<std::string>{"M1", "M5"}));
  for (const char* tf : {"M1", "M5"})
    EXPECT_FALSE(store->get_bars_range("FX:EURUSD", tf, kStart - 3600, kStart + 1).data.empty()) << tf;
}

// With 32 requests outstanding the feed rejects the next one inside the
// call: the batch is settled when the call returns and reports on the next
// turn of the event loop, without waiting for its time-out.
TEST_F(DataProviderTest, ARequestRejectedAtOnceSettlesAtOnce) {
  peer->set_fault(vantrel::test::PeerFault::Silent);
  std::vector<std::string> rejected;
  QObject::connect(feed.get(), &DpChartFeed::history_request_failed, provider.get(),
                   [&](const QString&, const QString&, const Json& report) {
                     rejected.push_back(report.value("request_id", std::string()));
                   });
  for (int i = 0; i < 32; ++i)
    feed->request_history_before_broker("FX:GBPUSD", "M1", kStart + i * 60, 10,
                                        "filler_" + std::to_string(i));
  open_chart();
  store_far_bars();

  const std::string token =
      provider->request_missing_failures({failure(REASON_NO_LOCAL_CANDLES, kStart, 0, 0)}, kStart);
  EXPECT_EQ(rejected, std::vector<std::string>{"replay_" + token + "_0_0"});
  EXPECT_FALSE(provider->pending());
  EXPECT_TRUE(finished.empty());
  EXPECT_EQ(scheduler.pending_count(), 0u);
  QCoreApplication::processEvents();
  EXPECT_EQ(finished, std::vector<std::string>{token});
}

// A batch with nothing to ask still completes once, after its caller holds
// the token.
TEST_F(DataProviderTest, ABatchWithoutRequestsReportsAfterReturning) {
  ReplayDataProvider::Options no_feed;
  auto without_feed = std::make_unique<ReplayDataProvider>(no_feed);
  QObject::connect(without_feed.get(), &ReplayDataProvider::fetches_finished, without_feed.get(),
                   [this](const QString& token) { finished.push_back(token.toStdString()); });
  open_chart();
  struct Case {
    const char* name;
    ReplayDataProvider* provider;
    std::vector<ReplayFailure> failures;
  };
  for (const Case& c :
       {Case{"empty batch", provider.get(), {}},
        Case{"no feed", without_feed.get(), {failure(REASON_NO_LOCAL_CANDLES, kStart, 0, 0)}}}) {
    SCOPED_TRACE(c.name);
    finished.clear();
    const std::string token = c.provider->request_missing_failures(c.failures, kStart);
    EXPECT_EQ(token.size(), 32u);
    EXPECT_TRUE(finished.empty());
    QCoreApplication::processEvents();
    QTest::qWait(20);
    EXPECT_EQ(finished, std::vector<std::string>{token});
  }
  EXPECT_EQ(progress.back(), std::make_pair(100, std::string("Replay data check completed.")));
  EXPECT_TRUE(requests(kDayPath).empty());
}

// One completion per batch: a failed sync of another pair ends nothing, the
// answer ends the batch, and neither a later stray failure nor the timer
// that was armed for it reports again.
TEST_F(DataProviderTest, OneCompletionDespiteStrayFailuresAndALateTimer) {
  peer->set_fault(vantrel::test::PeerFault::Slow);
  open_chart();
  store_far_bars();
  const std::string token =
      provider->request_missing_failures({failure(REASON_NO_LOCAL_CANDLES, kStart, 0, 0)}, kStart, 1000);
  // An unsupported timeframe is refused inside the call, on this thread.
  feed->request_chart_sync_broker("FX:EURUSD", "M3", kStart + kOffset, 600, "stray-1");
  EXPECT_TRUE(provider->pending());
  ASSERT_TRUE(wait_finished());
  feed->request_chart_sync_broker("FX:EURUSD", "M1", 0, 600, "");  // a handshake: no request of the batch
  feed->request_chart_sync_broker("FX:EURUSD", "M3", kStart + kOffset, 600, "stray-2");
  scheduler.advance(60'000);
  QTest::qWait(600);
  EXPECT_EQ(finished, std::vector<std::string>{token});
}

// The peer's silence ends the batch at its time-out; a failed sync of the
// pair ends its requests at once.
TEST_F(DataProviderTest, TimeOutAndFailedSyncEndTheBatch) {
  const qint64 last = kStart + 540;
  struct Case {
    vantrel::test::PeerFault fault;
    bool waits_for_timer;
  };
  for (const Case& c :
       {Case{vantrel::test::PeerFault::Silent, true}, Case{vantrel::test::PeerFault::BadGateway, false}}) {
    SCOPED_TRACE(c.waits_for_timer ? "silent" : "502");
    reset_case();
    peer->set_fault(c.fault);
    open_chart();
    store_bars("EURUSD", "M1", stored_bars(kStart - 19'980, last + 60, 60));
    const std::string token = provider->request_missing_failures(
        {failure(REASON_MISSING_AFTER_START, kStart + 40'000, kStart - 19'980, last)}, kStart, 1000);
    ASSERT_TRUE(peer->server().wait_for_requests(1, 5000));
    if (c.waits_for_timer) {
      QTest::qWait(100);
      scheduler.advance(999);
      EXPECT_TRUE(finished.empty());
      scheduler.advance(1);
    }
    ASSERT_TRUE(wait_finished());
    EXPECT_EQ(finished, std::vector<std::string>{token});
    EXPECT_FALSE(provider->pending());
    scheduler.advance(5'000);
    EXPECT_EQ(finished.size(), 1u);
  }
}

// Every bars snapshot the feed emits is kept, outside any batch: in the
// Store, and as complete day files for the whole days before its newest
// one, never over a complete day nor for a first day it starts late in.
TEST_F(DataProviderTest, SnapshotsFillTheStoreAndTheMissingWholeDays) {
  const qint64 wednesday = kThursday - 86'400, friday = kThursday + 86'400, monday = kThursday + 4 * 86'400;
  const std::vector<Bar> own = stored_bars(kThursday - kOffset, kThursday - kOffset + 86'400, 60, 1.5);
  ASSERT_TRUE(days->write_complete_day("FX:EURUSD", "M1", kThursday, own, kThursday + 86'400).data);
  const std::string digest = days->day_status("FX:EURUSD", "M1", kThursday).data.data_hash;

  // 4,500 bars back from Monday 11:30 broker time begin Wednesday 08:30.
  feed->send_chart_handshake("FX:EURUSD", "M1", 4500);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return days->day_status("FX:EURUSD", "M1", friday).data.status == DAY_STATUS_COMPLETE; },
      15'000));
  const DayStatus thursday = days->day_status("FX:EURUSD", "M1", kThursday).data;
  EXPECT_EQ(thursday.status, DAY_STATUS_COMPLETE);
  EXPECT_EQ(thursday.data_hash, digest);
  EXPECT_EQ(days->day_status("FX:EURUSD", "M1", wednesday).data.status, DAY_STATUS_MISSING);
  EXPECT_EQ(days->day_status("FX:EURUSD", "M1", monday).data.status, DAY_STATUS_MISSING);
  const auto kept = store->get_bars_range("FX:EURUSD", "M1", wednesday, monday + 86'400);
  ASSERT_TRUE(kept.ok);
  EXPECT_GE(kept.data.size(), 4499u);
  EXPECT_TRUE(finished.empty());
}

}  // namespace data_provider_test
}  // namespace vantrel::chart_replay::test
