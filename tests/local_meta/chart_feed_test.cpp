/*
 * Follows history requests from the call through a worker's terminal read to the emitted signals,
 * for preloads, older pages and recoveries, and covers what happens when a read fails, the queue
 * is full or the epoch ends midway. Other tests call the read and conversion methods directly,
 * without a worker. The number of copy_rates_from_pos calls shows whether a result came from the
 * cache or from the terminal. Holding that call keeps a request in flight for as long as a test
 * needs it there.
 */
#include <QElapsedTimer>

#include "chart_feed_support.h"
#include "core/field_rules.h"
#include "local_meta/client.h"

namespace vantrel {
namespace chart_feed_test {

using Access = LocalMetaChartFeedTestAccess;

constexpr qint64 kStart = 1'700'000'040;  // a whole minute, UTC

class ChartFeedTest : public test::ChartFeedFixture {
 protected:
  // The error text as a receiver gets it: prefix, epoch, account 7 and message. The epoch is read
  // when this is called, so it matches just those errors raised under the same epoch. With an
  // empty message it serves as the expected beginning of a longer text.
  std::string encoded(std::string_view message) const {
    return std::string(LOCAL_META_SNAPSHOT_ERROR_PREFIX) +
           std::to_string(current_local_meta_activity_epoch()) + ":7|" + std::string(message);
  }
};

TEST_F(ChartFeedTest, WithoutAnActiveAccountTheDataServersServe) {
  make_feed(Json{{"EURUSD", Json{{"1", test::minute_rates(kStart, 5)}}}});
  // Taken before any context is set, as the reference for what the feed reports without a local
  // account.
  const Json base = feed_->get_stats();
  for (auto context : {std::optional<LocalMetaChartContext>{}, std::optional(account())}) {
    if (context) context->active = false;
    set_context(context);
    EXPECT_FALSE(feed_->_local_context_snapshot());
  }
  LocalMetaChartContext no_path = account();
  no_path.terminal_path = "  ";
  set_context(no_path);
  EXPECT_FALSE(feed_->_local_context_snapshot());
  // A blank account number falls back to the login, which is trimmed: " 12345 " becomes "12345".
  LocalMetaChartContext login_only = account();
  login_only.account_number = " ";
  login_only.login = " 12345 ";
  set_context(login_only);
  ASSERT_TRUE(feed_->_local_context_snapshot());
  EXPECT_EQ(feed_->_local_context_snapshot()->account_number, "12345");
  // A provider that throws counts as having no account; the exception must not reach the caller.
  feed_->set_local_meta_context_provider(
      []() -> std::optional<LocalMetaChartContext> { throw std::runtime_error("provider broke"); });
  EXPECT_FALSE(feed_->_local_context_snapshot());
  EXPECT_EQ(feed_->get_stats()["source"], base["source"]);
  // No API base: the base feed rejects the request itself, the terminal is never asked.
  feed_->send_chart_handshake("EURUSD", "M1", 10);
  EXPECT_EQ(calls("copy_rates_from_pos"), 0);
}

TEST_F(ChartFeedTest, APreloadWithoutRatesSendsAnIdentitySnapshot) {
  // An empty list is a successful read without bars. A symbol with no entry at all, as XAUUSD in
  // other tests, is a failed read and ends in snapshot_failed.
  make_feed(Json{{"EURUSD", Json{{"1", Json::array()}}}});
  set_context(account());
  const std::string id = feed_->send_chart_handshake("eurusd", "m1", 50);
  ASSERT_TRUE(wait_until([&] { return recorder_.size() == 3; }, 5000));
  const auto emitted = recorder_.all();
  EXPECT_EQ(emitted[0].signal, "history_batch");
  EXPECT_EQ(emitted[0].payload["request_id"], id);
  EXPECT_EQ(emitted[0].payload["mode"], "preload");
  EXPECT_EQ(emitted[0].payload["source"], "darid-izor-history");
  EXPECT_EQ(emitted[0].payload["bars"], Json::array());
  EXPECT_EQ(emitted[0].payload["_local_meta_account_id"], 7);
  EXPECT_EQ(emitted[1].signal, "bars_snapshot");
  // With no bar to carry the stamps, the snapshot holds one element made of the stamps alone, so a
  // receiver can still tell which account and epoch it belongs to.
  EXPECT_EQ(emitted[1].payload,
            Json::array({Json{{"_local_meta_runtime_epoch", epoch_}, {"_local_meta_account_id", 7}}}));
  EXPECT_EQ(emitted[2].signal, "history_synced");
  // The request came in as "eurusd"; the signals carry the upper-case name.
  EXPECT_EQ(emitted[2].symbol, "EURUSD");
  EXPECT_FALSE(Access::pending(*feed_, id));
  const Json stats = feed_->get_stats();
  EXPECT_EQ(stats["source"], "local_meta");
  EXPECT_EQ(stats["mode"], "darid-izor-feed-simulator");
}

TEST_F(ChartFeedTest, APreloadAnswersTheNewestBarsStamped) {
  make_feed(Json{{"EURUSD", Json{{"1", test::minute_rates(kStart, 400)}}}});
  set_context(account());
  feed_->send_chart_handshake("EURUSD", "M1", 100);
  ASSERT_TRUE(wait_until([&] { return recorder_.size() == 3; }, 5000));
  const Json batch = recorder_.all()[0].payload;
  // Of bars 0 to 399 the newest hundred are 300 to 399. Older ones remain, hence has_more, and the
  // next cursor is the broker time of bar 300, the oldest one sent.
  ASSERT_EQ(batch["bars"].size(), 100u);
  EXPECT_EQ(batch["has_more"], true);
  // `time` is UTC, while broker_open_ts and both cursors are on the broker clock, 10,800 seconds
  // later.
  EXPECT_EQ(batch["bars"].back()["time"], kStart + 399 * 60);
  EXPECT_EQ(batch["bars"].back()["broker_open_ts"], kStart + 399 * 60 + kOffset);
  EXPECT_EQ(batch["latest_broker_open_ts"], kStart + 399 * 60 + kOffset);
  EXPECT_EQ(batch["next_cursor"], kStart + 300 * 60 + kOffset);
  EXPECT_EQ(batch["bars"][0]["_local_meta_runtime_epoch"], epoch_);
  EXPECT_EQ(recorder_.all()[1].payload.size(), 100u);
}

TEST_F(ChartFeedTest, APreloadAnsweredFromTheCacheAgainCarriesTheSameBars) {
  make_feed(Json{{"EURUSD", Json{{"1", test::minute_rates(kStart, 300)}}}});
  set_context(account());
  // `emitted` is the total number of signals expected so far, at three for each preload: batch,
  // snapshot, synced.
  const auto preload = [&](std::size_t emitted) {
    feed_->send_chart_handshake("EURUSD", "M1", 300);
    EXPECT_TRUE(wait_until([&] { return recorder_.size() == emitted; }, 5000));
    return recorder_.all();
  };
  const auto first = preload(3);
  ASSERT_EQ(first.size(), 3u);
  ASSERT_EQ(first[0].payload["bars"].size(), 300u);
  // Noted after the first preload, so the test depends on no further calls being made and not on
  // how many the first one took.
  const int reads = calls("copy_rates_from_pos");
  // The second and third preloads come from the same cached read.
  for (std::size_t round = 1; round <= 2; ++round) {
    const auto again = preload(3 * (round + 1));
    ASSERT_EQ(again.size(), 3 * (round + 1));
    // Signals are grouped in threes: round 1 has its batch at index 3 and its snapshot at 4, round
    // 2 at 6 and 7. The fourth preload, for account 8, starts at 9.
    const test::Emitted& batch = again[3 * round];
    EXPECT_EQ(batch.signal, "history_batch");
    // The bars are reused, but each answer carries the id of its own request.
    EXPECT_NE(batch.payload["request_id"], first[0].payload["request_id"]);
    EXPECT_EQ(batch.payload["bars"], first[0].payload["bars"]) << round;
    EXPECT_EQ(again[3 * round + 1].payload, first[1].payload) << round;
  }
  EXPECT_EQ(calls("copy_rates_from_pos"), reads);
  // Another account reads its own bars, stamped with its id.
  set_context(account(8));
  const auto other = preload(12);
  // The clock has not moved, so the cached read is still fresh; the stamp of 8 shows that bars of
  // account 7 are not handed to another account.
  ASSERT_EQ(other.size(), 12u);
  ASSERT_EQ(other[9].payload["bars"].size(), 300u);
  EXPECT_EQ(other[9].payload["bars"][0]["_local_meta_account_id"], 8);
  EXPECT_EQ(other[9].payload["bars"][0]["time"], first[0].payload["bars"][0]["time"]);
}

TEST_F(ChartFeedTest, APreloadAfterTheCacheExpiredRebuildsItsBarsFromTheNewRead) {
  make_feed(Json{{"EURUSD", Json{{"1", test::minute_rates(kStart, 300)}}}});
  const auto preload = [&](int count, std::size_t emitted) {
    feed_->send_chart_handshake("EURUSD", "M1", count);
    EXPECT_TRUE(wait_until([&] { return recorder_.size() == emitted; }, 5000));
    // The batch is the first of the last three signals.
    return recorder_.all()[emitted - 3].payload["bars"];
  };
  set_context(account());
  const Json first = preload(300, 3);
  ASSERT_EQ(first.size(), 300u);
  // The expected bars differ from the first ones in the account id alone. A value left over from
  // an earlier build would break the equality.
  const auto stamped = [](Json bars, qint64 account_id) {
    for (auto& bar : bars) bar["_local_meta_account_id"] = account_id;
    return bars;
  };
  // Each read after the cache expired is a new terminal call; its bars are
  // built anew, also where they take the place of the earlier ones.
  const int reads = calls("copy_rates_from_pos");
  // Just past the two seconds for which a read is reused. Each of the three advances in this test
  // therefore leads to one more terminal call.
  clock.advance_ms(2'100);
  set_context(account(8));
  EXPECT_EQ(preload(300, 6), stamped(first, 8));
  clock.advance_ms(2'100);
  const Json fewer = preload(120, 9);
  ASSERT_EQ(fewer.size(), 120u);
  // The newest 120 of 300 bars begin at index 180 and end at 299. The account is still 8 here.
  EXPECT_EQ(fewer.front(), stamped(first, 8)[180]);
  EXPECT_EQ(fewer.back(), stamped(first, 8).back());
  clock.advance_ms(2'100);
  set_context(account(9));
  EXPECT_EQ(preload(300, 12), stamped(first, 9));
  EXPECT_EQ(calls("copy_rates_from_pos"), reads + 3);
}

TEST_F(ChartFeedTest, ATerminalFailureIsReportedWithTheIdentity) {
  make_feed(Json{{"EURUSD", Json{{"1", test::minute_rates(kStart, 5)}}}});
  set_context(account());
  std::vector<Json> reports;
  std::mutex mu;
  // Runs in the thread that emits, which can be a worker, so the list needs its own mutex.
  QObject::connect(
      feed_.get(), &DpChartFeed::history_request_failed, feed_.get(),
      [&](const QString&, const QString&, const Json& report) {
        std::lock_guard lock(mu);
        reports.push_back(report);
      },
      Qt::DirectConnection);
  // XAUUSD has no rates in this scenario, so both requests fail in the terminal read.
  const std::string id = feed_->send_chart_handshake("XAUUSD", "M1", 10);
  feed_->request_history_before_broker("XAUUSD", "M1", kStart + kOffset, 10, "older-x");
  ASSERT_TRUE(wait_until([&] { return recorder_.size() == 2; }, 5000));
  // Two workers serve the requests, so the order of the answers is open and the checks go by
  // signal. A failed preload gives snapshot_failed, while a failed older page gives an empty
  // history_before.
  for (const auto& e : recorder_.all()) {
    if (e.signal == "snapshot_failed") {
      EXPECT_EQ(e.payload.get<std::string>().rfind(encoded(""), 0), 0u);
      // Longer than the bare prefix, so some error text follows it.
      EXPECT_GT(e.payload.get<std::string>().size(), encoded("").size());
    } else {
      EXPECT_EQ(e.signal, "history_before");
      EXPECT_EQ(e.payload["bars"], Json::array());
      EXPECT_EQ(e.payload["has_more"], false);
      EXPECT_EQ(e.payload["_local_meta_account_id"], 7);
    }
  }
  EXPECT_EQ(feed_->get_stats()["last_error"].get<std::string>().rfind("darid-izor history XAUUSD/M1: ", 0),
            0u);
  std::lock_guard lock(mu);
  // One report per request, in addition to the signals recorded above.
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_FALSE(Access::pending(*feed_, id));
  EXPECT_FALSE(Access::pending(*feed_, "older-x"));
}

TEST_F(ChartFeedTest, TheSeventeenthRequestIsTurnedAway) {
  make_feed(Json{{"EURUSD", Json{{"1", test::minute_rates(kStart, 50)}}}});
  set_context(account());
  // Held before the first request, so that none can finish and the pending count reaches its
  // limit.
  terminal_->hold("copy_rates_from_pos");
  std::vector<std::string> ids;
  for (int i = 0; i < LOCAL_META_HISTORY_MAX_PENDING; ++i) {
    ids.push_back("older-" + std::to_string(i));
    feed_->request_history_before_broker("EURUSD", "M1", kStart + kOffset + 600, 10, ids.back());
  }
  // Although the feed has two workers, a single call is waiting in the terminal.
  ASSERT_TRUE(wait_until([&] { return terminal_->waiting("copy_rates_from_pos") == 1; }, 5000));
  EXPECT_EQ(recorder_.size(), 0u);
  const std::string preload = feed_->send_chart_handshake("EURUSD", "M1", 10);
  feed_->request_history_before_broker("EURUSD", "M1", kStart + kOffset + 600, 10, "older-extra");
  // Read without waiting: a refusal is emitted before the request call returns. It comes as
  // snapshot_failed for an older page too, where a failed read would have given an empty
  // history_before.
  const auto emitted = recorder_.all();
  ASSERT_EQ(emitted.size(), 2u);
  for (const auto& e : emitted) {
    EXPECT_EQ(e.signal, "snapshot_failed");
    EXPECT_EQ(e.payload, encoded("darid-izor-history-backpressure"));
  }
  EXPECT_FALSE(Access::pending(*feed_, preload));
  EXPECT_FALSE(Access::pending(*feed_, "older-extra"));
  // The refusals must not push out a request that was already accepted.
  EXPECT_TRUE(Access::pending(*feed_, ids.back()));
  terminal_->release("copy_rates_from_pos");
  // A request leaves the pending map just before its answer is emitted.
  ASSERT_TRUE(wait_until(
      [&] {
        // Two refusals plus one answer for each accepted request. The equality after the wait
        // makes sure none was answered twice.
        return Access::pending_count(*feed_) == 0 && recorder_.size() >= 2u + LOCAL_META_HISTORY_MAX_PENDING;
      },
      10000));
  EXPECT_EQ(recorder_.size(), 2u + LOCAL_META_HISTORY_MAX_PENDING);
}

TEST_F(ChartFeedTest, AnOlderPageBeforeEveryBarGrowsEightTimesThenAnswersNone) {
  // Given as start, step and count in place of rows. The count exceeds the largest read of
  // 153,600, so running out of bars is not what ends the search.
  Json series = {{"start", kStart}, {"step", 60}, {"count", 160'000}};
  make_feed(Json{{"EURUSD", Json{{"1", series}}}});
  set_context(account());
  // A cursor of 1 lies before the first bar, so no page can match and the read keeps widening.
  feed_->request_history_before_broker("EURUSD", "M1", 1, 1, "deep");
  ASSERT_TRUE(wait_until([&] { return recorder_.size() == 1; }, 60000));
  const auto emitted = recorder_.all();
  EXPECT_EQ(emitted[0].signal, "history_before");
  EXPECT_EQ(emitted[0].payload["bars"], Json::array());
  EXPECT_EQ(emitted[0].payload["has_more"], false);
  EXPECT_EQ(emitted[0].payload["server_day_valid"], false);
  std::vector<qint64> counts;
  for (const auto& call : terminal_->call_log())
    if (call.operation == "copy_rates_from_pos") counts.push_back(call.arguments["count"].get<qint64>());
  // Each read doubles the one before: 1,200 times 2 to the seventh is 153,600, the eighth and
  // last. The answer then says that there is nothing older.
  EXPECT_EQ(counts, (std::vector<qint64>{1200, 2400, 4800, 9600, 19200, 38400, 76800, 153600}));
}

TEST_F(ChartFeedTest, RecoveryKeepsOnlyBarsAfterTheCursor) {
  make_feed(Json{{"EURUSD", Json{{"1", test::minute_rates(kStart, 100)}}}});
  set_context(account());
  // The cursor is bar 90 itself and is left out. Bars 91 to 99 follow it, which makes nine.
  const qint64 cursor = kStart + 90 * 60 + kOffset;
  const std::string id = feed_->request_chart_sync_broker("EURUSD", "M1", cursor, 5);
  ASSERT_TRUE(wait_until([&] { return recorder_.size() == 1; }, 5000));
  const Json batch = recorder_.all()[0].payload;
  EXPECT_EQ(batch["mode"], "recover");
  EXPECT_EQ(batch["request_id"], id);
  // The base asks for at least 600: all nine bars after the cursor.
  ASSERT_EQ(batch["bars"].size(), 9u);
  EXPECT_EQ(batch["bars"][0]["broker_open_ts"], cursor + 60);
  EXPECT_EQ(batch["has_more"], false);
  // The cursor names the oldest bar sent, here bar 91, as in a preload.
  EXPECT_EQ(batch["next_cursor"], cursor + 60);
}

TEST_F(ChartFeedTest, ANewEpochDropsARunningRequestSilently) {
  make_feed(Json{{"EURUSD", Json{{"1", test::minute_rates(kStart, 50)}}}});
  set_context(account());
  terminal_->hold("copy_rates_from_pos");
  const std::string id = feed_->send_chart_handshake("EURUSD", "M1", 10);
  ASSERT_TRUE(wait_until([&] { return terminal_->waiting("copy_rates_from_pos") == 1; }, 5000));
  // Closes the gate alone; the feed is not told. The worker comes back from the terminal with an
  // epoch that is no longer current, removes its request and emits nothing.
  const LocalMetaActivityDrain drain = quiesce_local_meta_activity();
  terminal_->release("copy_rates_from_pos");
  ASSERT_TRUE(wait_until([&] { return !Access::pending(*feed_, id); }, 5000));
  EXPECT_TRUE(wait_until([&] { return drain.done(); }, 5000));
  // Reopening succeeds once the worker's token is gone, which the wait on the drain provides for;
  // before that it would answer 0.
  EXPECT_GT(resume_local_meta_activity(), epoch_);
  EXPECT_EQ(recorder_.size(), 0u);
}

TEST_F(ChartFeedTest, QuiesceCancelsAWaitingRequest) {
  // A single worker, so the second request has to wait in the queue behind the held one.
  make_feed(Json{{"EURUSD", Json{{"1", test::minute_rates(kStart, 50)}}}}, 1);
  set_context(account());
  terminal_->hold("copy_rates_from_pos");
  const std::string running = feed_->send_chart_handshake("EURUSD", "M1", 10);
  ASSERT_TRUE(wait_until([&] { return terminal_->waiting("copy_rates_from_pos") == 1; }, 5000));
  feed_->request_history_before_broker("EURUSD", "M1", kStart + kOffset + 600, 10, "waiting");
  ASSERT_TRUE(Access::pending(*feed_, "waiting"));
  // A blank reason is replaced by the default text.
  const Json summary = feed_->quiesce_local_meta_runtime("  ");
  EXPECT_EQ(summary["reason"], "runtime_fallback");
  EXPECT_EQ(summary["history_futures"], 2);
  // Of the two requests the waiting one can be cancelled; the other is already running. Both leave
  // the pending map all the same.
  EXPECT_EQ(summary["history_cancelled"], 1);
  EXPECT_EQ(summary["history_generation"], 1);
  EXPECT_FALSE(Access::pending(*feed_, "waiting"));
  EXPECT_FALSE(Access::pending(*feed_, running));
  terminal_->release("copy_rates_from_pos");
  // Here the wait is meant to run out: for 300 ms after the release, the read that was running
  // must not emit an answer.
  EXPECT_FALSE(wait_until([&] { return recorder_.size() > 0; }, 300));
}

TEST_F(ChartFeedTest, TwoReadsWithinTwoSecondsMakeOneTerminalCall) {
  make_feed(Json{{"EURUSD", Json{{"1", test::minute_rates(kStart, 50)}}}});
  set_context(account());
  const LocalMetaChartContext c = current();
  EXPECT_EQ(feed_->_read_contract_bars(c, "EURUSD", "M1", 20).size(), 20u);
  // A smaller request is served from the cached twenty bars and gets all of them, not ten, so
  // callers have to cut the result themselves. The spelling of symbol and timeframe does not
  // matter for the lookup.
  EXPECT_EQ(feed_->_read_contract_bars(c, "eurusd", "m1", 10).size(), 20u);
  EXPECT_EQ(calls("copy_rates_from_pos"), 1);
  // Thirty bars are more than the cache holds, so the terminal is asked again even though the
  // entry is still fresh.
  EXPECT_EQ(feed_->_read_contract_bars(c, "EURUSD", "M1", 30).size(), 30u);
  EXPECT_EQ(calls("copy_rates_from_pos"), 2);
  // Another projection is another key.
  (void)feed_->_read_contract_bars(current(7, Json{{"broker_utc_offset_sec", 7200}}), "EURUSD", "M1", 10);
  EXPECT_EQ(calls("copy_rates_from_pos"), 3);
  // Past the two seconds, so even a request for ten bars goes back to the terminal.
  clock.advance_ms(2'100);
  (void)feed_->_read_contract_bars(c, "EURUSD", "M1", 10);
  EXPECT_EQ(calls("copy_rates_from_pos"), 4);
  // A symbol without rates: the read raises with the terminal's text.
  EXPECT_ANY_THROW((void)feed_->_read_contract_bars(c, "XAUUSD", "M1", 10));
}

TEST_F(ChartFeedTest, ConversionPutsUtcBesideTheBrokerClock) {
  make_feed(Json::object());
  const LocalMetaChartContext c = current(7, Json{{"broker_utc_offset_sec", 10'800}});
  LocalMetaRates reply;
  // Three rates, two bars: the one with time 0 is dropped. The third rate has an open that is not
  // a number, which becomes 0.0, and no tick volume, so its real volume of 40 is used.
  reply.rates = {LocalMetaRate{1'700'010'800, 1.1, 1.2, 1.0, 1.15, 12, 3, 0},
                 LocalMetaRate{0, 9, 9, 9, 9, 1, 0, 0},
                 LocalMetaRate{1'700'010'860, std::nan(""), 1.3, 1.0, 1.2, 0, 0, 40}};
  reply.tick = Json{{"bid", 1.19}, {"ask", 1.21}, {"last", 0.0}, {"time_msc", 1'700'010'870'500}};
  // Ten seconds after the last bar opened in UTC (1,700,000,060), so that minute is still running.
  reply.utc_now_msc = 1'700'000'070'000;
  const Json history = feed_->_contract_bars_from_rates(c, "eurusd", "EURUSD.x", "m1", reply,
                                                        LOCAL_META_HISTORY_SOURCE, false);
  ASSERT_EQ(history.size(), 2u);
  // 1,700,010,800 less the offset of 10,800. The offset fields are in minutes, hence 180.
  EXPECT_EQ(history[0]["time"], 1'700'000'000);
  EXPECT_EQ(history[0]["broker_open_ts"], 1'700'010'800);
  EXPECT_EQ(history[0]["broker_offset_minutes"], 180);
  EXPECT_EQ(history[0]["utc_offset"], 180);
  EXPECT_EQ(history[0]["open_time_utc_text"], "2023-11-14T22:13:20Z");
  EXPECT_EQ(history[0]["symbol"], "EURUSD");
  EXPECT_EQ(history[0]["broker_symbol"], "EURUSD.x");
  EXPECT_EQ(history[0]["spread"], 3);
  // A real volume of 0 leaves the field out altogether.
  EXPECT_FALSE(history[0].contains("real_volume"));
  EXPECT_EQ(history[1]["open"], 0.0);
  EXPECT_EQ(history[1]["volume"], 40.0);
  // A history conversion treats the newest bar as closed and adds no prices from the tick,
  // although the minute is still running.
  EXPECT_EQ(history[1]["confirmed"], true);
  EXPECT_EQ(history[1]["status"], "closed");
  EXPECT_FALSE(history[1].contains("bid"));

  const Json live =
      feed_->_contract_bars_from_rates(c, "EURUSD", "EURUSD", "M1", reply, LOCAL_META_LIVE_SOURCE, true);
  // The same rates read as live: the finished minute stays confirmed, and just the running one is
  // marked current and receives the tick.
  EXPECT_EQ(live[0]["confirmed"], true);
  EXPECT_EQ(live[1]["confirmed"], false);
  EXPECT_EQ(live[1]["status"], "current");
  EXPECT_EQ(live[1]["bid"], 1.19);
  // A last price of 0.0 is left out and not passed on as a price.
  EXPECT_FALSE(live[1].contains("last"));
  // The tick time stays on the broker clock; utc_time_msc takes the reply's UTC time.
  EXPECT_EQ(live[1]["tick_time_msc"], 1'700'010'870'500);
  EXPECT_EQ(live[1]["utc_time_msc"], 1'700'000'070'000);
  EXPECT_EQ(live[1]["source"], "darid-izor-current-pack");
}

// History bars are built straight from the rates; they must be exactly what
// the base's normaliser makes of the converted bars, key order included, also
// when written into the bars of an earlier build.
TEST_F(ChartFeedTest, PublishedHistoryBarsMatchTheNormalisedConversion) {
  make_feed(Json::object());
  // Four rates out of order: one with time 0 to be dropped, one with an open that is not a number,
  // and volumes that come from ticks or from real volume. Three bars remain, which the build has
  // to sort and clean as the normaliser does.
  const auto rates_at = [](qint64 first, double price) {
    return std::vector<LocalMetaRate>{
        LocalMetaRate{first + 120, price, price + 0.2, price - 0.1, price, 12, 3, 0},
        LocalMetaRate{0, 9, 9, 9, 9, 1, 0, 0},
        LocalMetaRate{first, std::nan(""), price, price, price, 0, 0, 40},
        LocalMetaRate{first + 60, price, price, price, price, 5, 0, 7}};
  };
  struct Case {
    const char* name;
    qint64 offset_sec;
    qint64 first_broker_time;
  };
  // The half-minute offsets test rounding to whole minutes: 7,230 seconds are 120.5 minutes and
  // give 120, while 19,770 are 329.5 and give 330. In the last case the first bar stays below
  // 10,000,000,000 and the next one reaches exactly that, so one read mixes both interpretations.
  const Case cases[] = {
      {"three hours ahead", 10'800, 1'700'010'800},
      {"behind, half hours", -16'200, 1'699'983'800},
      {"half a minute off, rounds to even", 7'230, 1'700'007'230},
      {"half a minute off, rounds up", 19'770, 1'700'019'770},
      {"no offset", 0, 1'700'000'000},
      {"over a week ahead", 700'000, 1'700'700'000},
      {"before 1970 in UTC", 10'800, 60},
      {"a time the normaliser reads as milliseconds", 0, 100'000'000'000},
      {"only the newer times read as milliseconds", 0, 9'999'999'940},
  };
  LocalMetaRates earlier;
  // Other prices, times, account and offset than in the cases, so a field that is not overwritten
  // shows up in the comparison. With the five rates added below, this build has eight bars against
  // the three needed.
  earlier.rates = rates_at(1'600'000'000, 2.5);
  for (int i = 0; i < 5; ++i)
    earlier.rates.push_back(LocalMetaRate{1'600'000'200 + 60 * i, 3, 3, 3, 3, 1, 0, 0});
  const LocalMetaChartContext other = current(8, Json{{"broker_utc_offset_sec", 3'600}});
  Json broken = Access::published(*feed_, other, earlier);
  // One spare bar lacks a key and another holds a fraction where an integer belongs. Neither has
  // the shape to be overwritten in place, yet the result must come out the same.
  broken[0].erase("status");
  broken[1]["time"] = 1.5;
  for (const Case& c : cases) {
    const LocalMetaChartContext context = current(7, Json{{"broker_utc_offset_sec", c.offset_sec}});
    LocalMetaRates reply;
    reply.rates = rates_at(c.first_broker_time, 1.1);
    const Json expected = Access::normalised(*feed_, context, reply);
    // Two empty arrays would match and prove nothing.
    ASSERT_FALSE(expected.empty()) << c.name;
    // Compared as text, which also shows key order and whether a number is an integer or a
    // fraction; as JSON values 1 and 1.0 are equal.
    EXPECT_EQ(dump_compact(Access::published(*feed_, context, reply)), dump_compact(expected)) << c.name;
    // Bars of an earlier build: more than needed, fewer than needed, and some not reusable.
    Json more = Access::published(*feed_, other, earlier);
    EXPECT_EQ(dump_compact(Access::published(*feed_, context, reply, more)), dump_compact(expected))
        << c.name;
    // One spare bar for three: the first can be reused and the others have to be made new.
    Json fewer = Json::array({Access::published(*feed_, other, earlier)[0]});
    EXPECT_EQ(dump_compact(Access::published(*feed_, context, reply, fewer)), dump_compact(expected))
        << c.name;
    EXPECT_EQ(dump_compact(Access::published(*feed_, context, reply, broken)), dump_compact(expected))
        << c.name;
  }
}

TEST_F(ChartFeedTest, AnEstimatedOffsetIsRememberedForTheAccount) {
  make_feed(Json::object());
  const LocalMetaChartContext c = current();
  LocalMetaRates reply;
  reply.rates = {LocalMetaRate{1'700'007'200, 1, 1, 1, 1, 1, 0, 0}};
  reply.tick = Json{{"time", 1'700'007'200}};
  reply.utc_now_msc = 1'700'000'000'000;
  // The tick is 7,200 seconds ahead of the reply's UTC time, and that difference is taken as the
  // broker offset.
  EXPECT_EQ(feed_->_context_offset_sec(c, reply), 7'200);
  // Without a tick there is nothing to estimate from, so the value has to come from memory. The
  // conversion below uses it too, while account 8 has no estimate of its own and gets 0.
  reply.tick = Json::object();
  EXPECT_EQ(feed_->_context_offset_sec(c, reply), 7'200);
  EXPECT_EQ(feed_->_contract_bars_from_rates(c, "EURUSD", "EURUSD", "M1", reply, LOCAL_META_HISTORY_SOURCE,
                                             false)[0]["time"],
            1'700'000'000);
  EXPECT_EQ(feed_->_context_offset_sec(current(8), reply), 0);
}

TEST(ChartFeedRules, CapsPenaltiesAndErrorText) {
  // Blanks and letter case around the timeframe are ignored.
  EXPECT_EQ(_history_fetch_cap(" m1 "), 200'000);
  EXPECT_EQ(_history_fetch_cap("M5"), 150'000);
  EXPECT_EQ(_history_fetch_cap("M30"), 100'000);
  EXPECT_EQ(_history_fetch_cap("H12"), 60'000);
  EXPECT_EQ(_history_fetch_cap("D1"), 12'000);
  EXPECT_EQ(_history_fetch_cap("W1"), 3'000);
  EXPECT_EQ(_history_fetch_cap("MN1"), 50'000);

  // A hole of ten missing minutes three bars before the end.
  Json bars = Json::array();
  for (int i = 0; i < 45; ++i) bars.push_back(Json{{"broker_open_ts", 60'000 + i * 60}});
  // Eleven minutes after the last of the 45 bars where one would be regular, so ten minutes are
  // missing.
  const qint64 after_hole = 60'000 + 44 * 60 + 11 * 60;
  for (int i = 0; i < 3; ++i) bars.push_back(Json{{"broker_open_ts", after_hole + i * 60}});
  EXPECT_EQ(_recent_history_gap_penalty(bars, "M1"), 10);
  // At the newest two bars a hole does not count.
  Json recent = bars;
  // Removing the last bar leaves two after the hole, which is too close to the end to count.
  recent.erase(recent.end() - 1);
  EXPECT_EQ(_recent_history_gap_penalty(recent, "M1"), 0);
  // A single bar has no neighbour to measure a distance to.
  EXPECT_EQ(_recent_history_gap_penalty(Json::array({Json{{"time", 60}}}), "M1"), 0);

  LocalMetaChartContext c;
  c.runtime_epoch = 4;
  c.account_id = 9;
  // The text has the form prefix:epoch:account|message; an empty message is replaced by a general
  // one.
  EXPECT_EQ(_local_meta_snapshot_error(c, ""),
            "__vantrel_local_meta_snapshot_error__:4:9|darid-izor-history-error");
  c.terminal_path = "C:\\MT5\\Terminal64.EXE";
  c.server_name = "Broker-LIVE";
  // Slashes and letter case are unified, so two spellings of the same path give the same
  // signature.
  EXPECT_EQ(std::get<2>(_account_signature(c)), "c:/mt5/terminal64.exe");
  EXPECT_EQ(std::get<3>(_account_signature(c)), "broker-live");
  EXPECT_EQ(_time_projection_signature(c).first, std::nullopt);
}

TEST_F(ChartFeedTest, AHoleInTheNewestBarsIsReadOnceMore) {
  Json rates = test::minute_rates(kStart, 45);
  // Starts 55 minutes after the first bar, which puts the ten missing minutes right before the
  // last three bars.
  for (const auto& bar : test::minute_rates(kStart + 44 * 60 + 11 * 60, 3)) rates.push_back(bar);
  make_feed(Json{{"EURUSD", Json{{"1", rates}}}});
  const LocalMetaChartContext c = current();
  QElapsedTimer timer;
  timer.start();
  const Json bars = feed_->_read_contract_bars(c, "EURUSD", "M1", 48);
  // The pause before the second read is real time, so it is measured with a timer and not with the
  // fixture's clock.
  EXPECT_GE(timer.elapsed(), 80);
  // The hole is still there on the second read. The bars are returned anyway, as a gap can be
  // genuine.
  EXPECT_EQ(bars.size(), 48u);
  EXPECT_EQ(calls("copy_rates_from_pos"), 2);
  // Live reads are never retried.
  (void)feed_->_read_contract_bars(c, "EURUSD", "M1", 48, LOCAL_META_LIVE_SOURCE, true, false);
  // One call more, although the history read of the same bars is still fresh: the live read does
  // not use it.
  EXPECT_EQ(calls("copy_rates_from_pos"), 3);
}

TEST_F(ChartFeedTest, AnH4ReadDeletesItsMisalignedStoredRows) {
  Json rates = {{"EURUSD", Json{{"16388", test::minute_rates(1'699'996'400, 5, 14'400)},
                                {"16385", test::minute_rates(1'699'996'400, 5, 3'600)},
                                {"16408", test::minute_rates(1'699'920'000, 5, 86'400)}}}};
  make_feed(rates);
  // `broker` goes into broker_open_ts, the value on whose grid a row is judged; `t` is the UTC
  // time, 10,800 seconds earlier.
  const auto insert = [&](const char* tf, qint64 broker, const char* source) {
    exec(
        "INSERT INTO candles(symbol, tf, t, o, h, l, c, broker_open_ts, source) VALUES(?, ?, ?, 1, 1, 1, 1, "
        "?, ?)",
        {"EURUSD", tf, broker - kOffset, broker, source});
  };
  insert("H4", 1'700'006'400, "darid-izor-history");  // 14,400 grid: on
  // 3,600 seconds past a multiple of 14,400. It is the one row of the five that is H4, off the
  // grid and from the feed's own source.
  insert("H4", 1'700'010'000, "darid-izor-history");  // off
  insert("H4", 1'700'013'600, "du_rir");              // off, another source
  insert("H1", 1'700'011'800, "darid-izor-history");  // off the hour
  insert("D1", 1'700'010'000, "darid-izor-history");
  const auto rows = [&](const char* tf) {
    return count("SELECT COUNT(*) FROM candles WHERE symbol = 'EURUSD' AND tf = ?", {tf});
  };
  const LocalMetaChartContext c = current();
  (void)feed_->_read_contract_bars(c, "EURUSD", "H1", 5);
  (void)feed_->_read_contract_bars(c, "EURUSD", "D1", 5);
  // Reading H1 or D1 cleans nothing: the H1 row half an hour off its grid is still there.
  EXPECT_EQ(rows("H1"), 1);
  EXPECT_EQ(rows("D1"), 1);
  (void)feed_->_read_contract_bars(c, "EURUSD", "H4", 5);
  // The aligned row and the row of the other source remain; the cleanup does not touch what
  // another source stored.
  EXPECT_EQ(rows("H4"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM candles WHERE tf = 'H4' AND broker_open_ts = 1700010000"), 0);
}

}  // namespace chart_feed_test
}  // namespace vantrel
