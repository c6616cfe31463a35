// The broker-clock cache file (local_meta/broker_time_offsets.json): what
// loads for an account keeps to the offsets brokers run at, and a save over
// whatever the file holds loads back.
#include <QDir>
#include <QFileInfo>

#include "core/clock.h"
#include "fuzz_support.h"
#include "local_meta/time_sync.h"

VANTREL_FUZZ_TARGET(fuzz_broker_time_cache) {
  using namespace vantrel;
  fuzz::ensure_app();
  const QString path = QString::fromStdString(broker_time_cache_path());
  QDir().mkpath(QFileInfo(path).absolutePath());
  fuzz::write_file(path, data, size);
  static const ManualClock clock(1'700'000'000'000);
  // The key the fuzzer finds most easily, and one it must spell out.
  for (const BrokerTimeAccount& account :
       {BrokerTimeAccount{0, "", "", ""}, BrokerTimeAccount{7, "1", "t", "S"}}) {
    const Json loaded = load_cached_time_context(account, &clock);
    if (loaded.empty()) continue;
    const qint64 offset = loaded.value("broker_utc_offset_sec", qint64{0});
    fuzz::check(offset >= BROKER_OFFSET_MIN_SEC && offset <= BROKER_OFFSET_MAX_SEC);
    (void)position_time_for_chart(Json(1'700'000'000), loaded);
  }
  const BrokerTimeAccount account{7, "1", "t", "S"};
  fuzz::check(save_cached_time_context(build_time_context(7'200, clock.wall_ms()), account, &clock));
  fuzz::check(load_cached_time_context(account, &clock).value("broker_utc_offset_sec", qint64{0}) == 7'200);
  return 0;
}
