// The journal video ready test, which the trade history runs on the GUI
// thread for every Video link, on a 1 GiB sparse file whose "moov" follows a
// large "mdat", and on the same walk ending at the 512-box limit. Goal:
// under 0.2 ms a test.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include "ui/journal/journal_feature.h"

namespace vantrel {
namespace journal_video_ready_bench {

constexpr qint64 kGiB = 1LL << 30;

QByteArray box_header(const char* type, quint32 size) {
  QByteArray bytes(8, '\0');
  qToBigEndian<quint32>(size, bytes.data());
  bytes.replace(4, 4, type);
  return bytes;
}

// "ftyp", then a 64-bit "mdat" of nearly 1 GiB left as a hole, then "moov".
bool write_sparse_recording(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  QByteArray head = box_header("ftyp", 24) + QByteArray(16, '\0');
  QByteArray mdat(16, '\0');
  mdat[3] = 1;
  mdat.replace(4, 4, "mdat");
  const qint64 mdat_size = kGiB - 24 - 4096;
  qToBigEndian<quint64>(static_cast<quint64>(mdat_size), mdat.data() + 8);
  head += mdat;
  if (file.write(head) != head.size() || !file.seek(24 + mdat_size)) return false;
  const QByteArray moov = box_header("moov", 4096) + QByteArray(4088, '\0');
  return file.write(moov) == moov.size() && file.size() == kGiB;
}

// "ftyp" and 600 small boxes in front of a "moov" the walk never reaches.
bool write_many_boxes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  QByteArray bytes = box_header("ftyp", 24) + QByteArray(16, '\0');
  for (int i = 0; i < 600; ++i) bytes += box_header("free", 8);
  bytes += box_header("moov", 4096) + QByteArray(4088, '\0');
  return file.write(bytes) == bytes.size();
}

void run(benchmark::State& state, bool (*write)(const QString&), bool expected) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("trade_1.mp4"));
  if (!dir.isValid() || !write(path)) return state.SkipWithError("the test file could not be written");
  if (is_journal_video_file_ready(path) != expected) return state.SkipWithError("unexpected answer");
  for (auto _ : state) benchmark::DoNotOptimize(is_journal_video_file_ready(path));
}

void BM_ReadyTestOnASparse1GiBFile(benchmark::State& state) {
  run(state, write_sparse_recording, true);
}
BENCHMARK(BM_ReadyTestOnASparse1GiBFile)->Unit(benchmark::kMicrosecond);

void BM_ReadyTestStoppingAt512Boxes(benchmark::State& state) {
  run(state, write_many_boxes, false);
}
BENCHMARK(BM_ReadyTestStoppingAt512Boxes)->Unit(benchmark::kMicrosecond);

}  // namespace journal_video_ready_bench
}  // namespace vantrel

BENCHMARK_MAIN();
