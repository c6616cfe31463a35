/*
 * Checks how live bars reach the push mailbox and how symbol metadata is kept per account. Live
 * tests work in one of two ways: they install a target and run cycles by hand, which makes each
 * step countable, or they set chart targets, which starts the live thread, and poll until its
 * effect shows. A cycle reads the newest bars, merges them into the pair's stored tail and queues
 * them if the pair is ready and something changed. The metadata tests warm up symbols and follow
 * the revision number that goes with the current account.
 */
#include "chart_feed_support.h"
#include "core/field_rules.h"

namespace vantrel {
namespace chart_feed_live_test {

using Access = LocalMetaChartFeedTestAccess;
using Step = Access::LiveStep;

// Divisible by 60, so the generated bars open on whole minutes.
constexpr qint64 kStart = 1'700'000'040;

class ChartFeedLiveTest : public test::ChartFeedFixture {
 protected:
  void SetUp() override {
    test::ChartFeedFixture::SetUp();
    // The scenario receives a copy of these rows. A later change to `rates_` reaches the terminal
    // through set_rates alone.
    rates_ = test::minute_rates(kStart, 10);
    make_feed(Json{{"EURUSD", Json{{"1", rates_}}}, {"XAUUSD", Json{{"1", test::minute_rates(kStart, 10)}}}});
    // Flushes wait for the event loop, so the mailbox can be looked at.
    feed_->set_push_coalesce_ms(500);
    set_context(account());
  }
  // Alters the newest bar without adding one, which is what a price move inside the running minute
  // looks like to the feed.
  void set_forming_close(double close) {
    rates_.back()["close"] = close;
    terminal_->set_rates("EURUSD", 1, rates_);
  }

  const FeedPair eurusd_{"EURUSD", "M1"};
  Json rates_;
};

TEST_F(ChartFeedLiveTest, OnlyChangesAreQueuedAndANewBarIsUrgent) {
  // Without the mark a cycle would still store the tail but queue nothing, and the counts below
  // would stay at 0.
  feed_->mark_stream_ready("EURUSD", "M1");
  Access::install_live(*feed_, eurusd_, current());
  ASSERT_EQ(Access::cycle(*feed_), Step::wait_interval);
  EXPECT_EQ(Access::produced(*feed_), 1);
  // Taking the flag also clears it, so the later checks see what their own cycle set and not what
  // is left from this one.
  EXPECT_TRUE(Access::take_urgent(*feed_));
  const Json tail = Access::pending_tail(*feed_, eurusd_);
  ASSERT_EQ(tail.size(), 2u);
  EXPECT_EQ(tail[1]["status"], "current");
  EXPECT_EQ(tail[1]["source"], "darid-izor-current-pack");
  EXPECT_EQ(feed_->get_stats()["last_live_data_kind"], "local_meta_direct");

  ASSERT_EQ(Access::cycle(*feed_), Step::wait_interval);
  EXPECT_EQ(Access::produced(*feed_), 1);

  set_forming_close(1.17);
  ASSERT_EQ(Access::cycle(*feed_), Step::wait_interval);
  EXPECT_EQ(Access::produced(*feed_), 2);
  EXPECT_FALSE(Access::take_urgent(*feed_));

  rates_.push_back(test::minute_rates(kStart + 10 * 60, 1)[0]);
  terminal_->set_rates("EURUSD", 1, rates_);
  ASSERT_EQ(Access::cycle(*feed_), Step::wait_interval);
  EXPECT_EQ(Access::produced(*feed_), 3);
  EXPECT_TRUE(Access::take_urgent(*feed_));
  // The read after the new minute brings bars 9 and 10 (counted from 0) while the stored tail held
  // 8 and 9. They merge by bar, which gives three.
  EXPECT_EQ(Access::recent_tail(*feed_, eurusd_).size(), 3u);
}

TEST_F(ChartFeedLiveTest, APairNotReadyKeepsItsTailUntilMarked) {
  const FeedPair xau{"XAUUSD", "M1"};
  feed_->set_live_chart_targets({});  // an active context with no targets: no thread
  Access::install_live(*feed_, xau, current());
  ASSERT_EQ(Access::cycle(*feed_), Step::wait_interval);
  EXPECT_EQ(Access::produced(*feed_), 0);
  EXPECT_EQ(Access::recent_tail(*feed_, xau).size(), 2u);
  // The base queues the stored tail once a chart of the pair is ready.
  Access::set_live_targets(*feed_, {{"c1", xau}}, current());
  // No cycle runs between this call and the count, so the mark itself must queue the stored tail.
  // The chart id leads to the pair through the targets set just before.
  feed_->mark_stream_ready("c1");
  EXPECT_EQ(Access::produced(*feed_), 1);
  EXPECT_EQ(Access::pending_tail(*feed_, xau).size(), 2u);
}

TEST_F(ChartFeedLiveTest, AnOlderDeliveryNeverReplacesANewerBar) {
  const Json newer = {{"broker_open_ts", 100}, {"time", 90}, {"close", 2.0}, {"utc_time_msc", 2'000}};
  Json older = newer;
  older["close"] = 1.0;
  older["utc_time_msc"] = 1'000;
  (void)Access::apply_live(*feed_, eurusd_, Json::array({newer}));
  // Both deliveries carry broker_open_ts 100 and so are the same bar; the one stamped 1,000 ms
  // loses to the stored one at 2,000. The answer is the merged tail, not the delivery.
  const Json tail = Access::apply_live(*feed_, eurusd_, Json::array({older}));
  ASSERT_EQ(tail.size(), 1u);
  EXPECT_EQ(tail[0]["close"], 2.0);
  // An empty delivery answers empty even though the pair has a stored bar.
  EXPECT_EQ(Access::apply_live(*feed_, eurusd_, Json::array()), Json::array());
}

TEST_F(ChartFeedLiveTest, AnOffsetChangeRepublishesEveryPair) {
  feed_->mark_stream_ready("EURUSD", "M1");
  Access::install_live(*feed_, eurusd_, current());
  ASSERT_EQ(Access::cycle(*feed_), Step::wait_interval);
  ASSERT_EQ(Access::cycle(*feed_), Step::wait_interval);
  EXPECT_EQ(Access::produced(*feed_), 1);
  set_context(account(7, Json{{"broker_utc_offset_sec", 7'200}}));
  // The cycle that notices the new offset drops the tails and publishes nothing; the bars
  // converted with the new offset come one cycle later. Keeping the old tail would mix two
  // projections of the same bars.
  EXPECT_EQ(Access::cycle(*feed_), Step::again);
  EXPECT_TRUE(Access::recent_tail(*feed_, eurusd_).empty());
  ASSERT_EQ(Access::cycle(*feed_), Step::wait_interval);
  EXPECT_EQ(Access::produced(*feed_), 2);
  const Json tail = Access::pending_tail(*feed_, eurusd_);
  ASSERT_FALSE(tail.empty());
  EXPECT_EQ(tail.back()["utc_offset_sec"], 7'200);
  // The context's 7,200 wins over the terminal's simulated 10,800: the newest bar has broker time
  // 1,700,011,380 and so a `time` of 1,700,004,180.
  EXPECT_EQ(tail.back()["time"], tail.back()["broker_open_ts"].get<qint64>() - 7'200);
}

TEST_F(ChartFeedLiveTest, AnotherAccountEndsTheThread) {
  feed_->set_live_chart_targets({{"c1", eurusd_}});
  // A terminal call proves that the thread is at work before the account changes under it.
  ASSERT_TRUE(wait_until([&] { return calls("copy_rates_from_pos") > 0; }, 5000));
  const Json stats = feed_->get_stats();
  EXPECT_EQ(stats["stream_targets"], 1.0);
  EXPECT_EQ(stats["connected"], 1.0);
  set_context(account(8));
  ASSERT_TRUE(wait_until([&] { return !Access::live_running(*feed_); }, 5000));
  EXPECT_EQ(Access::live_target_count(*feed_), 0u);
}

TEST_F(ChartFeedLiveTest, WithoutAContextTheDataServersStreamAgain) {
  feed_->set_live_chart_targets({{"c1", eurusd_}});
  ASSERT_TRUE(wait_until([&] { return Access::live_running(*feed_); }, 5000));
  set_context(std::nullopt);
  feed_->set_live_chart_targets({{"c1", eurusd_}});
  EXPECT_EQ(Access::live_target_count(*feed_), 0u);
  EXPECT_TRUE(wait_until([&] { return !Access::live_running(*feed_); }, 5000));
}

TEST_F(ChartFeedLiveTest, TwoWorkersWarmUpWithOneMetadataCall) {
  terminal_->hold("symbol_info");
  feed_->send_chart_handshake("EURUSD", "M1", 5);
  ASSERT_TRUE(wait_until([&] { return terminal_->waiting("symbol_info") == 1; }, 5000));
  // The first worker is held inside its symbol_info call, so this request arrives while the
  // warm-up is unfinished and has to share it. Each successful preload then emits three signals,
  // six in all.
  feed_->send_chart_handshake("XAUUSD", "M1", 5);
  terminal_->release("symbol_info");
  ASSERT_TRUE(wait_until([&] { return recorder_.size() == 6; }, 10000));
  // EURUSD and XAUUSD ("eurusd" is the same symbol), once.
  EXPECT_EQ(calls("symbol_info"), 2);
  const auto [revision, rows] = feed_->local_meta_symbol_metadata_snapshot();
  EXPECT_EQ(revision, 1);
  EXPECT_EQ(rows["EURUSD"]["digits"], 5);
}

TEST_F(ChartFeedLiveTest, AFifthAccountEvictsTheEarliest) {
  for (qint64 id = 1; id <= 5; ++id) {
    set_context(account(id));
    ASSERT_TRUE(feed_->_ensure_symbol_warmup(current(id), std::nullopt)) << id;
  }
  // Four accounts are kept, so the fifth warm-up pushes out account 1. Revisions count on across
  // accounts: with one warm-up each, account 2 holds revision 2 and account 5 holds 5, while an
  // account without an entry reads 0.
  EXPECT_EQ(Access::metadata_accounts(*feed_), 4u);
  set_context(account(1));
  EXPECT_EQ(feed_->local_meta_symbol_metadata_revision(), 0);
  EXPECT_TRUE(feed_->local_meta_cached_symbol_metadata().empty());
  set_context(account(5));
  EXPECT_EQ(feed_->local_meta_symbol_metadata_revision(), 5);
  set_context(account(2));
  EXPECT_EQ(feed_->local_meta_symbol_metadata_revision(), 2);
}

TEST_F(ChartFeedLiveTest, InvalidateThenWarmUpRaiseTheRevisionTwice) {
  ASSERT_TRUE(feed_->_ensure_symbol_warmup(current(), std::nullopt));
  const qint64 first = feed_->local_meta_symbol_metadata_revision();
  // Dropping the rows raises the revision too, so that a reader comparing numbers notices the
  // loss. From a first revision of 1 the sequence is 2 here and 3 after the warm-up.
  feed_->invalidate_local_meta_symbol_cache();
  EXPECT_EQ(feed_->local_meta_symbol_metadata_revision(), first + 1);
  EXPECT_TRUE(feed_->local_meta_cached_symbol_metadata().empty());
  feed_->warmup_local_meta_async();
  ASSERT_TRUE(wait_until([&] { return feed_->local_meta_symbol_metadata_revision() == first + 2; }, 5000));
  EXPECT_FALSE(feed_->local_meta_cached_symbol_metadata().empty());
  // A warm-up with nothing selected stores nothing.
  LocalMetaChartContext none = account(9);
  none.selected_symbols = {" "};
  set_context(none);
  // Stamped by hand, because current() would bring back the three selected symbols.
  LocalMetaChartContext stamped = none;
  stamped.runtime_epoch = current_local_meta_activity_epoch();
  EXPECT_FALSE(feed_->_ensure_symbol_warmup(stamped, std::nullopt));
  EXPECT_EQ(feed_->local_meta_symbol_metadata_revision(), 0);
}

TEST_F(ChartFeedLiveTest, QuiesceClearsLiveStateAndMetadata) {
  ASSERT_TRUE(feed_->_ensure_symbol_warmup(current(), std::nullopt));
  feed_->set_live_chart_targets({{"c1", eurusd_}});
  // Waits until the live thread has stored bars; otherwise the emptiness checked after the quiesce
  // would prove nothing.
  ASSERT_TRUE(wait_until([&] { return !Access::recent_tail(*feed_, eurusd_).empty(); }, 5000));
  const Json summary = feed_->quiesce_local_meta_runtime("connect");
  EXPECT_EQ(summary["reason"], "connect");
  EXPECT_EQ(Access::live_target_count(*feed_), 0u);
  EXPECT_TRUE(Access::recent_tail(*feed_, eurusd_).empty());
  // The account has no entry left and reads 0, unlike after an invalidate, which leaves a higher
  // number.
  EXPECT_EQ(feed_->local_meta_symbol_metadata_revision(), 0);
  EXPECT_TRUE(wait_until([&] { return !Access::live_running(*feed_); }, 5000));
}

}  // namespace chart_feed_live_test
}  // namespace vantrel
