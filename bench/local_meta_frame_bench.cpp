// The terminal client's call frame on the simulated terminal: microseconds
// per frame on the cached-account path, with the account read of an attached
// terminal, and with the support recorder on (its hot-path sampling in play);
// and the quotes poller's ticks of 30 symbols.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

#include "core/clock.h"
#include "local_meta/client.h"
#include "local_meta/forensics.h"
#include "platform/simulated_mt5_terminal.h"

namespace vantrel {

// Times what the client adds around a terminal operation, by passing _call an operation that
// returns an empty object at once. Each frame benchmark builds a World, makes one untimed call
// that must succeed and then repeats it, with the ttl choosing between the cached account and a
// fresh read. The forensics variants switch the recorder on first, and it stays on until main
// stops it. The ticks benchmark goes through the public symbols_ticks call instead and sets up its
// own terminal.
class LocalMetaClientTestAccess {
 public:
  static LocalMetaResult call(LocalMetaTerminalClient& client, double ttl_s) {
    // The operation ignores the terminal and the account it is handed. No rates are copied; the
    // name only tells _call which function the frame stands for.
    return client._call(
        [](const Mt5TerminalLibrary&, const Json&) { return LocalMetaResult::success(Json::object()); },
        "copy_rates_from_pos", ttl_s);
  }
};

namespace local_meta_frame_bench {

// The client keeps a pointer to the clock, so it is declared last and destroyed first.
struct World {
  World() {
    path = QDir(dir.path()).filePath("terminal64.exe").toStdString();
    QFile exe(QString::fromStdString(path));
    (void)exe.open(QIODevice::WriteOnly);
    exe.write("MZ");
    exe.close();
    const Json scenario = {{"terminal_path", path},
                           {"accounts", Json::array({Json{{"login", 12345}, {"server", "Broker-Live"}}})}};
    terminal = std::make_shared<SimulatedMt5Terminal>(scenario, clock);
    LocalMetaClientOptions options;
    options.mt5_module = terminal;
    options.server_name = "Broker-Live";
    options.account_id = 7;
    options.clock = &clock;
    client = std::make_unique<LocalMetaTerminalClient>(path, "12345", options);
  }
  QTemporaryDir dir;
  std::string path;
  ManualClock clock;  // stands still, so the 0.25 s reuse window never closes
  std::shared_ptr<SimulatedMt5Terminal> terminal;
  std::unique_ptr<LocalMetaTerminalClient> client;
};

void run(benchmark::State& state, double ttl_s) {
  World world;
  // The first call does the connecting, which would otherwise be counted in the first timed frame.
  if (!LocalMetaClientTestAccess::call(*world.client, ttl_s).ok) state.SkipWithError("no connection");
  // Counts frames so that the heartbeat comes on every 1024th one: the mask gives zero at 1024,
  // 2048 and so on. This keeps its cost out of nearly all frames.
  int beat = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(LocalMetaClientTestAccess::call(*world.client, ttl_s));
    // The GUI thread's heartbeat, so the watchdog never dumps mid-run.
    if ((++beat & 1023) == 0) forensic_heartbeat();
  }
}

// May run several times, since the library can call a benchmark function again with more
// iterations. The static folder gives each call the same home and lasts until the process exits.
// Both variables are set before the start so that the recorder finds them.
void with_forensics() {
  static QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  qputenv(LOCAL_META_FORENSICS_ENV, "1");
  (void)start_local_meta_forensics();
}

void BM_FrameCachedAccount(benchmark::State& state) {
  run(state, 0.25);
}
void BM_FrameReuseRead(benchmark::State& state) {
  run(state, 0);
}
void BM_FrameCachedAccountWithForensics(benchmark::State& state) {
  with_forensics();
  run(state, 0.25);
}
void BM_FrameReuseReadWithForensics(benchmark::State& state) {
  with_forensics();
  run(state, 0);
}

// The quotes poller's call: 30 chart symbols, each selected once, every 30 ms.
void BM_SymbolsTicks30(benchmark::State& state) {
  QTemporaryDir dir;
  const std::string path = QDir(dir.path()).filePath("terminal64.exe").toStdString();
  QFile exe(QString::fromStdString(path));
  (void)exe.open(QIODevice::WriteOnly);
  exe.close();
  Json symbols = Json::array();
  Json ticks = Json::object();
  std::vector<std::string> names;
  for (int i = 0; i < 30; ++i) {
    const std::string name = "SYM" + std::to_string(i);
    names.push_back(name);
    symbols.push_back(Json{{"name", name}, {"point", 0.00001}});
    // The tick never changes, so each call reads the same prices and time.
    ticks[name] = Json{{"bid", 1.1}, {"ask", 1.2}, {"time_msc", 1'765'000'000'000}};
  }
  ManualClock clock;
  auto terminal = std::make_shared<SimulatedMt5Terminal>(
      Json{{"terminal_path", path},
           {"accounts", Json::array({Json{{"login", 12345}, {"server", "Broker-Live"}}})},
           {"symbols", symbols},
           {"ticks", ticks}},
      clock);
  LocalMetaClientOptions options;
  options.mt5_module = terminal;
  options.server_name = "Broker-Live";
  options.clock = &clock;
  LocalMetaTerminalClient client(path, "12345", options);
  // Connecting and the first use of the 30 symbols happen in this untimed call, so the loop sees
  // only the repeated case.
  if (!client.symbols_ticks(names).ok) state.SkipWithError("no ticks");
  for (auto _ : state) benchmark::DoNotOptimize(client.symbols_ticks(names));
}

// Benchmarks run in the order they are registered. The two with forensics come last because the
// recorder, once started, would also weigh on any plain benchmark after them.
BENCHMARK(BM_SymbolsTicks30)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameCachedAccount)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameReuseRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameCachedAccountWithForensics)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameReuseReadWithForensics)->Unit(benchmark::kMicrosecond);

}  // namespace local_meta_frame_bench
}  // namespace vantrel

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // Stops the recorder after the last run, while the application object still exists. This line is
  // also reached when a filter has left the forensics benchmarks out.
  vantrel::stop_local_meta_forensics();
  benchmark::Shutdown();
  return 0;
}
