#pragma once
// The broker's clock beside UTC: the offset estimated from tick times, the
// broker time context that describes it, a terminal's position times (on
// the broker clock) brought to UTC, and the last context of each account kept in
// `local_meta/broker_time_offsets.json` so a restart has an offset before the
// first tick arrives. Nothing here raises.
#include <QtGlobal>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace vantrel {

class Clock;

inline constexpr qint64 BROKER_OFFSET_ROUNDING_SEC = 900;
inline constexpr qint64 BROKER_OFFSET_MAX_RESIDUAL_SEC = 600;
inline constexpr qint64 BROKER_TIME_CONTEXT_TTL_SEC = 129'600;
inline constexpr qint64 BROKER_TIME_CONTEXT_MIN_TTL_SEC = 3'600;
// No broker runs outside these; a sample beyond them is a stale tick.
inline constexpr qint64 BROKER_OFFSET_MIN_SEC = -12 * 3600;
inline constexpr qint64 BROKER_OFFSET_MAX_SEC = 14 * 3600;
inline constexpr const char* BROKER_TIME_CACHE_FILE = "broker_time_offsets.json";

// A tick's time in ms: `time_msc`, else `time_ms`, else `time` x 1,000;
// 0 when none is positive.
qint64 tick_time_msc(const Json& tick);
// The median of the quarter-hour samples of the positive tick times, or the
// previous offset when none qualifies or the time is not positive.
std::optional<qint64> estimate_broker_utc_offset_sec(const std::vector<qint64>& tick_times_ms,
                                                     qint64 utc_now_ms,
                                                     std::optional<qint64> previous = std::nullopt);
// "utc" when the offset is below 60 s in size, else "broker".
std::string tick_time_basis_from_offset(qint64 offset_sec);
// Empty when the offset is absent or the time is not positive.
Json build_time_context(std::optional<qint64> offset_sec, qint64 utc_now_ms,
                        std::string_view source = "darid-izor.tick");
// A normalised context or an empty record; `clock` stamps a context without
// a time of its own (the process clock when null).
Json normalize_time_context(const Json& value, const Clock* clock = nullptr);
// Where a terminal position time goes on the UTC chart.
Json position_time_for_chart(const Json& raw_time, const Json& context);
// The `chart_time` of `position_time_for_chart` for many times against one
// context, which is normalised once rather than per time.
class PositionTimeConverter {
 public:
  explicit PositionTimeConverter(const Json& context);
  qint64 chart_time(qint64 raw) const;  // 0 when the time is not positive

 private:
  bool valid_ = false;
  qint64 offset_ = 0;
  qint64 utc_now_ = 0;
  qint64 broker_now_ = 0;
};

// The account fields the cache file is keyed by.
struct BrokerTimeAccount {
  Json account_id;
  std::string account_number;
  std::string terminal_path;
  std::string server;
};
std::string broker_time_cache_key(const BrokerTimeAccount& account);
// The file in the data folder's `local_meta` directory.
std::string broker_time_cache_path();
Json load_cached_time_context(const BrokerTimeAccount& account, const Clock* clock = nullptr);
// Rewrites the file (atomically) only when the offset changed or the stored
// entry is over a minute old; true when the entry is stored either way.
bool save_cached_time_context(const Json& context, const BrokerTimeAccount& account,
                              const Clock* clock = nullptr);

}  // namespace vantrel
