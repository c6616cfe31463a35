#pragma once
// The one guard every bar series passes before it reaches a chart: open
// times stamped on the broker clock are put back on UTC, bars opening in
// the future are dropped, absurd wicks are clamped against the median range
// of the neighbouring bars, an inferable broker offset is recorded, and the
// series comes out sorted and de-duplicated by bar identity.
//
// "Now" is trusted from the data proxy's control storage clock when one is
// known. That clock counts on by the monotonic time since its snapshot
// arrived, so a silent control socket never freezes it (and with it every
// newer bar).
#include <QtGlobal>

#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "domain/bars.h"

namespace vantrel {

class Clock;

namespace bar_guard {

inline constexpr qint64 PLAUSIBLE_OFFSET_S = 604'800;
inline constexpr qint64 PLAUSIBLE_OFFSET_MINUTES = 10'080;
inline constexpr std::size_t REFERENCE_BARS = 256;

// Epoch milliseconds of a number or text (seconds, milliseconds or
// microseconds told apart by size; numeric text; ISO 8601 text, no zone
// read as UTC). 0 when unusable.
qint64 coerce_epoch_milliseconds(const Json& value);

// The offset a payload carries or implies (its `broker_offset_minutes`, else
// broker open minus open time), else the storage offset; whole minutes.
std::optional<qint64> broker_offset_minutes(const Json& payload, std::optional<qint64> storage_offset);

// "Now" a payload's own clock fields give, in epoch milliseconds; 0 when it
// has none.
qint64 trusted_now_milliseconds_from_payload(const Json& payload, std::optional<qint64> storage_offset);

// The span high - low of the bars (wicks widened to the body), the upper
// middle one of those above 0; 0 when none.
double median_span(const std::vector<Bar>& bars);

// The timeframe's length in seconds; 60 for an unknown one.
qint64 timeframe_seconds_for_guard(const std::string& timeframe);

}  // namespace bar_guard

class ChartBarGuard {
 public:
  explicit ChartBarGuard(const Clock& clock);

  // The `storage_time` record of the newest control snapshot.
  void set_storage_time(const Json& storage_time);
  const Json& storage_time() const { return storage_time_; }
  std::optional<qint64> storage_broker_offset_minutes() const { return storage_offset_; }

  // Epoch seconds: the payload's own clock, else the storage clock run on,
  // else the wall clock.
  qint64 trusted_now_seconds(const Json& payload = Json()) const;

  // A sanitised copy, or nothing when the bar is rejected.
  std::optional<Bar> sanitize_bar(const std::string& timeframe, const Bar& bar,
                                  const std::vector<Bar>& reference) const;
  // Sorted by identity key, de-duplicated (the later wins), keys above 0.
  std::vector<Bar> sanitize_series(const std::string& timeframe, const std::vector<Bar>& bars) const;

 private:
  struct BarRules;
  std::optional<Bar> sanitize_one(const BarRules& rules, const Bar& bar, double median) const;
  BarRules rules_for(const std::string& timeframe) const;

  const Clock& clock_;
  Json storage_time_ = Json::object();
  std::optional<qint64> storage_offset_;
  qint64 storage_now_ms_ = 0;  // the storage clock when it arrived; 0 when it has none
  qint64 storage_arrived_mono_ms_ = 0;
};

}  // namespace vantrel
