// The Darid-Izor chart feed on the simulated terminal: a preload of 200,000
// M1 bars to `history_batch`, read from the terminal and again from the
// 2-second rate cache; one live cycle over 16 pairs with nothing changed; and
// the position diff of 200 positions.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <ctime>
#include <memory>

#include "core/async.h"
#include "core/clock.h"
#include "local_meta/activity_gate.h"
#include "local_meta/chart_feed.h"
#include "local_meta/pollers.h"
#include "platform/simulated_mt5_terminal.h"
#include "storage/sqlite_store.h"

namespace vantrel {

// Measures the feed at three depths. The preload benchmarks send a chart handshake to a World,
// which owns the simulated terminal, the store and the feed, and wait for the batch signal, so
// their wall time includes the hand-over to the worker. The live benchmark plants its targets
// through the access class and runs the cycle directly on the bench thread. The diff benchmark
// needs no World and compares two prepared position sets. World's clock moves only when a
// benchmark advances it, and that decides whether a preload finds its rates still cached.
class LocalMetaChartFeedTestAccess {
 public:
  // Targets, context and generation change under one hold of the live lock, so code that takes the
  // same lock sees either the old set or the new one, never a mixture.
  static void install_live(LocalMetaChartFeed& feed, std::vector<std::pair<FeedPair, std::string>> targets,
                           const LocalMetaChartContext& context) {
    std::lock_guard live(feed.live_lock_);
    feed.live_targets_ = std::move(targets);
    feed.live_context_ = context;
    ++feed.live_generation_;
  }
  static void cycle(LocalMetaChartFeed& feed) { (void)feed._local_live_cycle(); }
};

namespace local_meta_chart_feed_bench {

const char* const kSymbols[] = {"EURUSD", "GBPUSD", "USDJPY", "AUDUSD", "USDCAD", "USDCHF",
                                "NZDUSD", "EURGBP", "EURJPY", "GBPJPY", "XAUUSD", "XAGUSD",
                                "US30",   "US500",  "BTCUSD", "ETHUSD"};

// The feed gets raw pointers to the clock and the store, so it is declared after them and is
// destroyed before them. The temporary folder comes first and is therefore removed last.
struct World {
  explicit World(qint64 m1_count) {
    path = QDir(dir.path()).filePath("terminal64.exe").toStdString();
    QFile exe(QString::fromStdString(path));
    (void)exe.open(QIODevice::WriteOnly);
    exe.write("MZ");
    exe.close();
    Json rates = Json::object();
    Json symbols = Json::array();
    for (const char* name : kSymbols) {
      // The end, 1'700'000'040, is a multiple of 60, so each bar opens on a whole minute. With
      // 200,000 bars the first opens at 1'688'000'040 and the last at 1'699'999'980, one step
      // before the end. The key "1" is the value given to TIMEFRAME_M1 below.
      rates[name] =
          Json{{"1", Json{{"start", 1'700'000'040 - m1_count * 60}, {"step", 60}, {"count", m1_count}}}};
      symbols.push_back(Json{{"name", name}, {"point", 0.00001}, {"digits", 5}});
    }
    // The login, server and offset here must agree with what context() returns, where the account
    // number is the same login written as a string.
    const Json scenario = {{"terminal_path", path},
                           {"broker_utc_offset_seconds", 7'200},
                           {"accounts", Json::array({Json{{"login", 12345}, {"server", "Broker-Live"}}})},
                           {"symbols", symbols},
                           {"constants", Json{{"TIMEFRAME_M1", 1}}},
                           {"rates", rates}};
    terminal = std::make_shared<SimulatedMt5Terminal>(scenario, clock);
    store = std::make_unique<CandleStore>(QDir(dir.path()).filePath("cache.sqlite"));
    (void)quiesce_local_meta_activity();
    (void)resume_local_meta_activity();
    LocalMetaChartFeedOptions options;
    options.base.clock = &clock;
    options.mt5_module = terminal;
    options.history_workers = 1;
    feed = std::make_unique<LocalMetaChartFeed>(
        store.get(), [] { return std::string(); }, options);
    // The provider and the batch handler both capture this World, so it must stay at its address
    // while the feed lives. Both are in place before start().
    feed->set_local_meta_context_provider(
        [this]() -> std::optional<LocalMetaChartContext> { return context(); });
    // A direct connection runs the handler in the thread that emits, without an event loop to
    // deliver it. The counter is atomic because the bench thread reads it meanwhile.
    QObject::connect(
        feed.get(), &DpChartFeed::history_batch, feed.get(),
        [this](const QString&, const QString&, const Json&) { ++batches; }, Qt::DirectConnection);
    feed->start();
  }
  // The runtime epoch is not filled in here; the live cycle benchmark sets it on its own copy.
  LocalMetaChartContext context() const {
    LocalMetaChartContext c;
    c.active = true;
    c.account_id = 7;
    c.terminal_path = path;
    c.account_number = "12345";
    c.server_name = "Broker-Live";
    c.selected_symbols = {"EURUSD"};
    c.time_context = Json{{"broker_utc_offset_sec", 7'200}};
    return c;
  }
  void preload(benchmark::State& state) {
    // The count is taken before the handshake, so a batch that arrives at once still ends the
    // wait. Any new batch ends it, whatever it contains.
    const int before = batches.load();
    feed->send_chart_handshake("EURUSD", "M1", 200'000);
    if (!wait_until([&] { return batches.load() > before; }, 60'000, 1)) state.SkipWithError("no batch");
  }

  QTemporaryDir dir;
  std::string path;
  ManualClock clock;
  std::shared_ptr<SimulatedMt5Terminal> terminal;
  std::unique_ptr<CandleStore> store;
  std::unique_ptr<LocalMetaChartFeed> feed;
  std::atomic<int> batches{0};
};

// The work runs on the history worker: the CPU column of the bench thread
// misses it, so the process CPU time per preload is reported as a counter.
double process_cpu_ms() {
  // This clock adds up the CPU time of all threads in the process. For example, 2 s and
  // 500'000'000 ns give 2500 ms.
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

void report_process_cpu(benchmark::State& state, double spent_ms) {
  // The library divides the sum by the iterations: 900 ms over 3 preloads is reported as 300.
  state.counters["process_cpu_ms"] = benchmark::Counter(spent_ms, benchmark::Counter::kAvgIterations);
}

void BM_Preload200kFromTheTerminal(benchmark::State& state) {
  World world(200'000);
  double spent_ms = 0;
  for (auto _ : state) {
    world.clock.advance_ms(3'000);  // the rate cache has expired
    const double before = process_cpu_ms();
    world.preload(state);
    spent_ms += process_cpu_ms() - before;
  }
  report_process_cpu(state, spent_ms);
}
BENCHMARK(BM_Preload200kFromTheTerminal)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Preload200kFromTheRateCache(benchmark::State& state) {
  World world(200'000);
  // This untimed preload fills the cache. The clock is not moved afterwards, so the cached rates
  // do not age and each timed preload falls within their 2 seconds.
  world.preload(state);
  double spent_ms = 0;
  for (auto _ : state) {
    const double before = process_cpu_ms();
    world.preload(state);
    spent_ms += process_cpu_ms() - before;
  }
  report_process_cpu(state, spent_ms);
}
BENCHMARK(BM_Preload200kFromTheRateCache)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LiveCycle16PairsUnchanged(benchmark::State& state) {
  World world(100);
  std::vector<std::pair<FeedPair, std::string>> targets;
  for (const char* name : kSymbols) targets.push_back({FeedPair{name, "M1"}, name});
  LocalMetaChartContext context = world.context();
  // The epoch is read after World's constructor has quiesced and resumed the activity, so it is
  // the one in force when the cycles run.
  context.runtime_epoch = current_local_meta_activity_epoch();
  LocalMetaChartFeedTestAccess::install_live(*world.feed, targets, context);
  // The first cycle meets the new targets and stays outside the timing. After it neither the clock
  // nor the terminal's data moves, so the timed cycles find nothing new.
  LocalMetaChartFeedTestAccess::cycle(*world.feed);
  for (auto _ : state) LocalMetaChartFeedTestAccess::cycle(*world.feed);
}
BENCHMARK(BM_LiveCycle16PairsUnchanged)->Unit(benchmark::kMicrosecond);

void BM_DiffPositions200(benchmark::State& state) {
  Json previous = Json::object();
  Json rows = Json::array();
  for (int i = 1; i <= 200; ++i) {
    Json row = {{"ticket", i},       {"symbol", "EURUSD"},   {"type", i % 2},  {"volume", 0.1},
                {"price_open", 1.1}, {"price_current", 1.1}, {"profit", 1.0},  {"sl", 1.0},
                {"tp", 1.2},         {"swap", 0.0},          {"comment", "x"}, {"magic", 7}};
    // The row is stored before its profit changes. Position 1 goes from 1.0 to 2.0 and position
    // 200 from 1.0 to 201.0, so each of the 200 differs, and in profit alone.
    previous[std::to_string(i)] = row;
    row["profit"] = 1.0 + i;
    rows.push_back(row);
  }
  for (auto _ : state) benchmark::DoNotOptimize(diff_positions(previous, rows));
}
BENCHMARK(BM_DiffPositions200)->Unit(benchmark::kMicrosecond);

}  // namespace local_meta_chart_feed_bench
}  // namespace vantrel

int main(int argc, char** argv) {
  // The application object exists before any benchmark builds a feed and outlives them all.
  // Initialize then takes the library's own flags out of the arguments.
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
