/*
 * Gives the chart feed tests a ready feed and a way to look inside it. The fixture opens the
 * activity gate in SetUp; a test then calls make_feed, which builds terminal and feed, attaches
 * the recorder and starts the feed, and set_context, which decides the account the feed sees from
 * then on. Requests run on the feed's workers, so tests wait on the recorder or on the access
 * helpers instead of expecting a result at once. TearDown lets held terminal calls go before it
 * destroys the feed.
 */
#pragma once
// The Darid-Izor chart feed on the simulated terminal and a real store: an
// account the provider reports active, rates on a broker clock three hours
// ahead, and a recorder of every signal the feed emits.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/async.h"
#include "core/clock.h"
#include "feeds/dp_history_executor.h"
#include "local_meta/activity_gate.h"
#include "local_meta/chart_feed.h"
#include "platform/simulated_mt5_terminal.h"
#include "support/store_fixture.h"
#include "support/terminal_fixture.h"

namespace vantrel {

// Static helpers over the feed's internals. Those that touch fields hold the mutex that goes with
// them, since workers or the live thread may be using the same fields; those that call a feed
// method take no lock first. Bars and counts are returned as copies, so they stay valid once the
// lock is released.
class LocalMetaChartFeedTestAccess {
 public:
  using LiveStep = LocalMetaChartFeed::LiveStep;
  static void set_live_targets(LocalMetaChartFeed& feed, const ChartTargets& targets,
                               const LocalMetaChartContext& context) {
    feed._set_local_live_chart_targets(targets, context);
  }
  static Json apply_live(LocalMetaChartFeed& feed, const FeedPair& pair, const Json& bars) {
    return feed._apply_local_live_direct_bars(pair, bars);
  }
  static bool pending(LocalMetaChartFeed& feed, const std::string& id) {
    std::lock_guard lock(feed.history_request_lock_);
    return feed.pending_requests_.count(id) > 0;
  }
  static std::size_t pending_count(LocalMetaChartFeed& feed) {
    std::lock_guard lock(feed.history_request_lock_);
    return feed.pending_requests_.size();
  }
  // Puts one target, its context and a new generation in place as a start would, but without a
  // thread. The test then drives cycle() itself, and the number of cycles is exact.
  static void install_live(LocalMetaChartFeed& feed, const FeedPair& pair,
                           const LocalMetaChartContext& context) {
    std::lock_guard live(feed.live_lock_);
    feed.live_targets_ = {{pair, pair.first}};
    feed.live_context_ = context;
    ++feed.live_generation_;
    // Taken while live_lock_ is held. Code that needs both mutexes must take them in this order,
    // or two threads can block each other.
    std::lock_guard stop(feed.live_stop_mutex_);
    feed.live_stop_ = false;
  }
  static LocalMetaChartFeed::LiveStep cycle(LocalMetaChartFeed& feed) { return feed._local_live_cycle(); }
  // Counts what was queued and not what was sent, so it can be checked while flushes are still
  // waiting for the event loop.
  static qint64 produced(LocalMetaChartFeed& feed) {
    std::lock_guard lock(feed.lock_);
    return feed.adaptive_produced_;
  }
  // Reads and clears the flag under one lock; a second call answers false until something urgent
  // is queued again.
  static bool take_urgent(LocalMetaChartFeed& feed) {
    std::lock_guard lock(feed.lock_);
    const bool urgent = feed.adaptive_flush_urgent_;
    feed.adaptive_flush_urgent_ = false;
    return urgent;
  }
  // The bars kept for a pair, whether or not it is ready. An unknown pair gives an empty array, so
  // callers can test the size without a separate lookup.
  static Json recent_tail(LocalMetaChartFeed& feed, const FeedPair& pair) {
    std::lock_guard lock(feed.lock_);
    const auto it = feed.pair_recent_tail_.find(pair);
    return it == feed.pair_recent_tail_.end() ? Json::array() : it->second;
  }
  // The bars waiting for the next flush; a pair with nothing queued gives an empty array.
  static Json pending_tail(LocalMetaChartFeed& feed, const FeedPair& pair) {
    std::lock_guard lock(feed.lock_);
    const auto it = feed.pending_live_tail_.find(pair);
    return it == feed.pending_live_tail_.end() ? Json::array() : it->second.records;
  }
  static bool live_running(LocalMetaChartFeed& feed) {
    std::lock_guard live(feed.live_lock_);
    // The pointer is tested first because there may be no thread at all, which counts as not
    // running.
    return feed.live_thread_ && feed.live_thread_->isRunning();
  }
  static std::size_t live_target_count(LocalMetaChartFeed& feed) {
    std::lock_guard live(feed.live_lock_);
    return feed.live_targets_.size();
  }
  // A history read's EURUSD M1 bars as published, built straight from the
  // rates (writing into `spare`, bars an earlier build left, where they fit),
  // and as the base's normaliser makes them of the converted bars.
  static Json published(LocalMetaChartFeed& feed, const LocalMetaChartContext& context,
                        const LocalMetaRates& reply, Json spare = Json::array()) {
    const auto read = feed.rate_read(context, "EURUSD", "EURUSD", "M1", reply);
    // The range from 0 to SIZE_MAX covers the whole read. `spare` is this function's own copy
    // unless the caller moves it in, so a test can pass the same array repeatedly.
    return feed.published_history_bars(read, 0, SIZE_MAX, context, {"EURUSD", "M1"}, std::move(spare)).bars;
  }
  static Json normalised(LocalMetaChartFeed& feed, const LocalMetaChartContext& context,
                         const LocalMetaRates& reply) {
    Json bars =
        feed._normalize_dp_bars(feed._contract_bars_from_rates(context, "EURUSD", "EURUSD", "M1", reply,
                                                               LOCAL_META_HISTORY_SOURCE, false),
                                FeedPair{"EURUSD", "M1"});
    // The stamps go in after normalising, the epoch before the account id. Callers compare the
    // dumped text, so this order has to match that of the published bars.
    for (auto& bar : bars) {
      bar[LOCAL_META_RUNTIME_EPOCH_FIELD] = context.runtime_epoch.value_or(0);
      bar[LOCAL_META_ACCOUNT_ID_FIELD] = context.account_id;
    }
    return bars;
  }
  static std::size_t metadata_accounts(LocalMetaChartFeed& feed) {
    std::lock_guard lock(feed.cache_lock_);
    return feed.symbol_metadata_.size();
  }
};

namespace test {

// One signal as received. The payload is null for history_synced and a plain string for
// snapshot_failed.
struct Emitted {
  std::string signal;
  std::string symbol;
  std::string timeframe;
  Json payload;
};

class FeedRecorder {
 public:
  // Direct connections run the lambdas in the emitting thread, so signals are recorded without an
  // event loop, and the mutex is needed because workers emit too. The lambdas hold `this`: the
  // recorder must outlive the feed's last signal.
  void attach(LocalMetaChartFeed& feed) {
    const auto direct = Qt::DirectConnection;
    QObject::connect(
        &feed, &DpChartFeed::history_batch, &feed,
        [this](const QString& s, const QString& t, const Json& p) { add("history_batch", s, t, p); }, direct);
    QObject::connect(
        &feed, &DpChartFeed::history_before, &feed,
        [this](const QString& s, const QString& t, const Json& p) { add("history_before", s, t, p); },
        direct);
    QObject::connect(
        &feed, &DpChartFeed::bars_snapshot, &feed,
        [this](const QString& s, const QString& t, const Json& p) { add("bars_snapshot", s, t, p); }, direct);
    QObject::connect(
        &feed, &DpChartFeed::history_synced, &feed,
        [this](const QString& s, const QString& t) { add("history_synced", s, t, Json()); }, direct);
    QObject::connect(
        &feed, &DpChartFeed::snapshot_failed, &feed,
        [this](const QString& s, const QString& t, const QString& r) {
          add("snapshot_failed", s, t, r.toStdString());
        },
        direct);
  }
  std::vector<Emitted> all() {
    std::lock_guard lock(mu_);
    return emitted_;
  }
  std::size_t size() {
    std::lock_guard lock(mu_);
    return emitted_.size();
  }

 private:
  void add(const char* signal, const QString& s, const QString& t, Json payload) {
    std::lock_guard lock(mu_);
    emitted_.push_back({signal, s.toStdString(), t.toStdString(), std::move(payload)});
  }
  std::mutex mu_;
  std::vector<Emitted> emitted_;
};

// Rows in UTC, `step` seconds apart; the terminal adds the broker offset. Ten rows from
// `start_utc` end at start_utc + 540 with a tick volume of 19. Other steps serve other timeframes,
// such as 14,400 for H4.
inline Json minute_rates(qint64 start_utc, int n, qint64 step = 60) {
  Json rows = Json::array();
  for (int i = 0; i < n; ++i)
    rows.push_back(Json{{"time", start_utc + i * step},
                        {"open", 1.1},
                        {"high", 1.2},
                        {"low", 1.0},
                        {"close", 1.15},
                        {"tick_volume", 10 + i},
                        {"spread", 2},
                        {"real_volume", 0}});
  return rows;
}

class ChartFeedFixture : public StoreFixture {
 protected:
  static constexpr qint64 kOffset = 10'800;

  void SetUp() override {
    StoreFixture::SetUp();
    ASSERT_TRUE(terminal_dir_.isValid());
    terminal_path_ = make_terminal_file(terminal_dir_.path());
    detach_terminal_for_test();
    {
      // These caches belong to the process and outlast a test. Left filled, they would make the
      // number of symbol_info calls depend on which tests ran before.
      std::lock_guard<std::recursive_mutex> caches(local_meta_process::symbol_cache_lock());
      local_meta_process::symbol_names_cache().clear();
      local_meta_process::symbol_metadata_cache().clear();
    }
    (void)quiesce_local_meta_activity();
    // Resuming answers 0 while a call from an earlier test is still inside, hence the check below.
    // The stored number is the epoch at the start of the test and does not follow a later quiesce.
    epoch_ = resume_local_meta_activity();
    ASSERT_GT(epoch_, 0);
  }

  // Releases before destroying: a worker stuck in a held call could not finish while the feed goes
  // down. The feed is reset here and not left to the member order, which would destroy the
  // recorder and the context first. `terminal_` is null if the test made no feed.
  void TearDown() override {
    if (terminal_) {
      terminal_->release("copy_rates_from_pos");
      terminal_->release("symbol_info");
    }
    feed_.reset();
    (void)quiesce_local_meta_activity();
  }

  // `rates` maps symbol to timeframe code to rows, for example EURUSD, then "1" for M1. Both
  // symbols exist whatever is passed, but reading one that has no rates fails. Login and server
  // match those of account().
  Json scenario(Json rates) const {
    return Json{
        {"terminal_path", terminal_path_},
        {"broker_utc_offset_seconds", kOffset},
        {"accounts", Json::array({Json{{"login", 12345}, {"server", "Broker-Live"}}})},
        {"symbols", Json::array({Json{{"name", "EURUSD"}, {"point", 0.00001}, {"digits", 5}},
                                 Json{{"name", "XAUUSD"}, {"point", 0.01}, {"digits", 2}}})},
        {"ticks", Json{{"EURUSD", Json{{"bid", 1.1}, {"ask", 1.1002}}}}},
        {"constants",
         Json{
             {"TIMEFRAME_M1", 1}, {"TIMEFRAME_H1", 16385}, {"TIMEFRAME_H4", 16388}, {"TIMEFRAME_D1", 16408}}},
        {"rates", std::move(rates)}};
  }

  void make_feed(Json rates, int workers = 2) {
    terminal_ = std::make_shared<SimulatedMt5Terminal>(scenario(std::move(rates)), clock);
    LocalMetaChartFeedOptions o;
    // The feed and the terminal share the fixture's clock, so advancing it lets cached reads
    // expire without real waiting.
    o.base.clock = &clock;
    o.mt5_module = terminal_;
    o.history_workers = workers;
    o.live_interval_ms = 100;
    feed_ = std::make_unique<LocalMetaChartFeed>(
        store.get(), [] { return std::string(); }, o);
    // The feed may ask from its own threads while the test replaces the context, so both sides
    // take context_mu_ and the answer is a copy.
    feed_->set_local_meta_context_provider([this]() -> std::optional<LocalMetaChartContext> {
      std::lock_guard lock(context_mu_);
      return context_;
    });
    recorder_.attach(*feed_);
    feed_->start();
  }

  // Does not notify the feed; the change takes effect when the provider is next asked. An empty
  // optional means no account.
  void set_context(std::optional<LocalMetaChartContext> context) {
    std::lock_guard lock(context_mu_);
    context_ = std::move(context);
  }

  // The context as a provider would give it, without an epoch. EURUSD is listed in two spellings
  // so that tests can see it treated as one symbol. With an empty `time_context` the feed has to
  // find the broker offset itself.
  LocalMetaChartContext account(qint64 id = 7, Json time_context = Json::object()) const {
    LocalMetaChartContext c;
    c.active = true;
    c.account_id = id;
    c.terminal_path = terminal_path_;
    c.account_number = "12345";
    c.server_name = "Broker-Live";
    c.selected_symbols = {"EURUSD", "eurusd", "XAUUSD"};
    c.time_context = std::move(time_context);
    return c;
  }

  // The context as the feed stamps it.
  LocalMetaChartContext current(qint64 id = 7, Json time_context = Json::object()) const {
    LocalMetaChartContext c = account(id, std::move(time_context));
    // Read at the time of the call: a context built before a quiesce carries a retired epoch
    // afterwards.
    c.runtime_epoch = current_local_meta_activity_epoch();
    return c;
  }

  // Counts over the terminal's whole log, so a test interested in later calls notes the number
  // first and compares.
  int calls(const std::string& operation) const {
    int n = 0;
    for (const auto& call : terminal_->call_log()) n += call.operation == operation ? 1 : 0;
    return n;
  }

  QTemporaryDir terminal_dir_;
  std::string terminal_path_;
  qint64 epoch_ = 0;
  std::shared_ptr<SimulatedMt5Terminal> terminal_;
  std::unique_ptr<LocalMetaChartFeed> feed_;
  FeedRecorder recorder_;
  std::mutex context_mu_;
  std::optional<LocalMetaChartContext> context_;
};

}  // namespace test
}  // namespace vantrel
