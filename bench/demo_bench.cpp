// demo_push_live_bar on the GUI thread: microseconds per pushed live bar with
// 0, 10 and 100 open demo positions on the pushed symbol, over a store that
// holds 1,000,000 candles.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>

#include "core/clock.h"
#include "core/json.h"
#include "storage/schema.h"
#include "storage/sqlite.h"
#include "trading/demo_engine_repo.h"

namespace vantrel {
namespace demo_bench {

constexpr qint64 kEnd = 1'705'276'800;  // the newest stored minute
constexpr const char* kAccount = "1001";

struct Series {
  const char* symbol;
  const char* tf;
  int step;
  int count;
};
// 1,000,000 bars in all, the pushed symbol under two names and two timeframes.
constexpr Series kSeries[] = {
    {"EURUSD", "M1", 60, 400'000}, {"EURUSD", "M5", 300, 100'000}, {"FX:EURUSD", "M1", 60, 100'000},
    {"XAUUSD", "M1", 60, 200'000}, {"GBPUSD", "M1", 60, 200'000},
};

class World {
 public:
  World() {
    path_ = dir_.filePath("vantrel_cache.sqlite");
    main_ = std::make_unique<sqlite::Database>(path_);
    main_->pragma("journal_mode=WAL");
    store_schema::apply(*main_);
    store_schema::apply_chart_cache(*main_);
    sqlite::Transaction tx(*main_);
    auto st = main_->prepare("INSERT INTO candles (symbol, tf, t, o, h, l, c) VALUES (?, ?, ?, ?, ?, ?, ?)");
    for (const Series& s : kSeries) {
      for (int i = 0; i < s.count; ++i) {
        const double p = 1.1 + 0.001 * ((i % 200) - 100) / 100.0;
        st.reset();
        st.bind_all({s.symbol, s.tf, kEnd - static_cast<qint64>(i) * s.step, p, p + 0.0002, p - 0.0002, p});
        st.run();
      }
    }
    for (const char* name : {"EURUSD", "XAUUSD", "GBPUSD"})
      main_->execute("INSERT INTO symbols (name, priority) VALUES (?, 1)", {name});
    tx.commit();
    // As the store finds it at start-up: the bars in the file, not in the log.
    main_->pragma("wal_checkpoint(TRUNCATE)");
  }

  // A fresh process with `positions` open EURUSD buys, opened `age_s` ago.
  std::unique_ptr<DemoRepo> start(int positions, qint64 age_s) {
    DemoRepoOptions options;
    options.db_path = path_;
    options.clock = &clock_;
    auto repo = std::make_unique<DemoRepo>(options);
    main_->exec("DELETE FROM demo_positions; DELETE FROM demo_deals; DELETE FROM demo_pending_orders");
    clock_.set_wall_ms((kEnd + 60) * 1000);
    for (int i = 0; i < positions; ++i) {
      const qint64 opened = kEnd + 30 - age_s;
      main_->execute(
          "INSERT INTO demo_positions (account_no, symbol, type, volume, price_open, sl, tp, time, time_msc, "
          "time_update, time_update_msc, initial_volume, initial_sl, initial_tp) "
          "VALUES (?, 'EURUSD', ?, 0.1, 1.1, ?, ?, ?, ?, ?, ?, 0.1, ?, ?)",
          {kAccount, i % 2, i % 2 ? 1.2 : 1.0, i % 2 ? 1.0 : 1.2, opened, opened * 1000, opened,
           opened * 1000, i % 2 ? 1.2 : 1.0, i % 2 ? 1.0 : 1.2});
    }
    // The account is loaded by its first call, as after a start-up.
    benchmark::DoNotOptimize(repo->positions(kAccount));
    push(*repo, 0);
    push(*repo, 1);
    return repo;
  }

  // Apart from push, so that a profiler can collect the measured pushes alone.
  [[gnu::noinline]] void timed_push(DemoRepo& repo, int n) { push(repo, n); }

  void push(DemoRepo& repo, int n) {
    clock_.advance_ms(250);
    const qint64 bar = (clock_.wall_ms() / 1000) / 60 * 60;
    const double close = 1.1 + 0.0001 * (n % 7 - 3);
    repo.push_live_bar(
        "EURUSD", "M1",
        Json{{"time", bar}, {"open", 1.1}, {"high", 1.1005}, {"low", 1.0995}, {"close", close}});
  }

 private:
  QTemporaryDir dir_;
  QString path_;
  ManualClock clock_;
  std::unique_ptr<sqlite::Database> main_;
};

World& world() {
  static World w;
  return w;
}

void push_with_positions(benchmark::State& state, qint64 age_s) {
  World& w = world();
  auto repo = w.start(static_cast<int>(state.range(0)), age_s);
  int n = 0;
  for (auto _ : state) w.timed_push(*repo, n++);
  state.counters["positions"] = static_cast<double>(state.range(0));
}

void BM_DemoPushLiveBar(benchmark::State& state) {
  push_with_positions(state, 30);
}
BENCHMARK(BM_DemoPushLiveBar)->Arg(0)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

// Positions held for a day: the replay buffer holds every minute since.
void BM_DemoPushLiveBarDayOldPositions(benchmark::State& state) {
  push_with_positions(state, 86'400);
}
BENCHMARK(BM_DemoPushLiveBarDayOldPositions)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace demo_bench
}  // namespace vantrel

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
