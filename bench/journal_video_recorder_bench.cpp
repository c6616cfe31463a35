// The journal video recorder's sync with 50 open trades that all stand in
// the running recording and did not change since the last sync, as after
// every positions update while trades are held. Goal: under 50 µs a sync.
#include <benchmark/benchmark.h>

#include "widget_bench_main.h"

#include <QDir>

#include <memory>
#include <string>

#include "core/config.h"
#include "core/journal_settings.h"
#include "support/simulated_capture_backend.h"
#include "ui/journal/journal_video_recorder.h"

namespace journal_video_recorder_bench {

void BM_UnchangedSyncOf50OpenTrades(benchmark::State& state) {
  qputenv("VANTREL_RUNTIME_PROFILE_JSON", R"({"weak_cpu": false})");
  vantrel::JournalRecorderEnvironment environment;
  environment.backend = std::make_shared<vantrel::test::SimulatedCaptureBackend>();
  vantrel::JournalVideoRecorder recorder(nullptr, {}, {}, environment);
  vantrel::Json settings = vantrel::default_journal_settings();
  settings["record_video"] = true;
  settings["video_save_dir"] = QDir(vantrel::config::data_dir()).filePath("jvideos").toStdString();
  settings["fields"] =
      vantrel::Json::array({vantrel::new_journal_field("Setup"), vantrel::new_journal_field("Lesson")});
  vantrel::Json rows = vantrel::Json::object();
  vantrel::Json counters = vantrel::Json::object();
  for (int i = 0; i < 50; ++i) {
    const std::string key = std::to_string(70'000'100 + i);
    rows[key] =
        vantrel::Json{{"ticket", 70'000'100 + i}, {"symbol", "EURUSD"}, {"volume", 0.1}, {"profit", 1.5}};
    counters[key] = 100 + i;
  }
  settings["_video_counter_by_trade_key"] = counters;
  const vantrel::JournalRecorderOwner owner;
  recorder.sync_positions(rows, settings, owner);
  recorder.sync_positions(rows, settings, owner);
  if (recorder.active_trade_keys().size() != 50) state.SkipWithError("the trades did not join one recording");
  for (auto _ : state) recorder.sync_positions(rows, settings, owner);
  recorder.stop_all(0);
}
BENCHMARK(BM_UnchangedSyncOf50OpenTrades)->Unit(benchmark::kMicrosecond);

}  // namespace journal_video_recorder_bench

int main(int argc, char** argv) {
  return run_widget_benchmarks(argc, argv);
}
