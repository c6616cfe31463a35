// The closed-trade history mirror: queueing 2,000 rows on the caller's
// thread (goal under 2 ms) and reading 10,000 stored rows (goal under 50 ms).
#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include "local_meta/history_mirror.h"

namespace history_mirror_bench {

using vantrel::Json;
using vantrel::LocalMetaHistoryMirror;

// Both cases pass this account and the same 7 to the mirror, so the reading case asks for the very
// rows it queued. Each builds its own mirror on a file in a temporary directory and closes it
// after the timed loop.
const Json ACCOUNT = {{"account_number", "5001"}, {"server_name", "Demo-Server"}};

Json rows(int count, int offset = 0) {
  Json list = Json::array();
  for (int i = 0; i < count; ++i) {
    // Ids start at offset + 1 and are unique within a list; profit grows from 0 by 1.25 a row.
    list.push_back(Json{{"position_id", offset + i + 1},
                        {"symbol", "EURUSD"},
                        {"side", "BUY"},
                        {"volume", 0.1},
                        {"profit", 1.25 * i},
                        {"open_time", 1'700'000'000 + i},
                        {"close_time", 1'700'000'600 + i},
                        {"entry_price", 1.1},
                        {"exit_price", 1.1002}});
  }
  return list;
}

void BM_EnqueueUpsert2000(benchmark::State& state) {
  // Declared before the mirror, so it is destroyed after it and the file's directory outlives its
  // user.
  QTemporaryDir dir;
  LocalMetaHistoryMirror mirror(dir.filePath("m.sqlite3"), 5.0);
  const Json batch = rows(2000);
  for (auto _ : state) mirror.enqueue_upsert(7, ACCOUNT, batch);
  mirror.close(10.0);
}
BENCHMARK(BM_EnqueueUpsert2000)->Unit(benchmark::kMillisecond);

void BM_ReadRows10000(benchmark::State& state) {
  QTemporaryDir dir;
  LocalMetaHistoryMirror mirror(dir.filePath("m.sqlite3"), 0.05);
  mirror.enqueue_upsert(7, ACCOUNT, rows(10000));
  // Waits for the queued rows before timing, otherwise early reads could find fewer.
  mirror.wait_written(30.0);
  for (auto _ : state) benchmark::DoNotOptimize(mirror.read_rows(7, ACCOUNT));
  mirror.close(10.0);
}
BENCHMARK(BM_ReadRows10000)->Unit(benchmark::kMillisecond);

}  // namespace history_mirror_bench

BENCHMARK_MAIN();
