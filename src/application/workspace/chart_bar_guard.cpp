#include "application/workspace/chart_bar_guard.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <initializer_list>

#include "core/clock.h"
#include "core/value_rules.h"
#include "domain/bar_json.h"
#include "domain/timeframes.h"

namespace vantrel {

namespace chart_bar_guard_cpp {

// Whole milliseconds of a finite positive value in seconds, milliseconds or
// microseconds; 0 when it does not fit.
qint64 scaled_epoch_ms(double v) {
  if (!std::isfinite(v) || v <= 0) return 0;
  double ms = v;
  if (v > 10'000'000'000'000.0) {
    ms = v / 1000.0;
  } else if (v <= 10'000'000'000.0) {
    ms = v * 1000.0;
  }
  if (ms >= 9.0e18) return 0;
  return static_cast<qint64>(round_half_even(ms));
}

const Json* field(const Json& payload, const char* key) {
  const auto it = payload.find(key);
  if (it == payload.end() || it->is_null()) return nullptr;
  return &*it;
}

// The first of the keys whose value coerces above 0.
qint64 first_epoch_ms(const Json& payload, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    if (const Json* v = field(payload, key)) {
      const qint64 ms = bar_guard::coerce_epoch_milliseconds(*v);
      if (ms > 0) return ms;
    }
  }
  return 0;
}

// The payload's open time: the first of time, open_time_utc, open_time that
// is set and not 0.
qint64 open_time_ms(const Json& payload) {
  for (const char* key : {"time", "open_time_utc", "open_time"}) {
    const Json* v = field(payload, key);
    if (!v) continue;
    if (v->is_string() ? trim(v->get_ref<const std::string&>()).empty() : !truthy(*v)) continue;
    return bar_guard::coerce_epoch_milliseconds(*v);
  }
  return 0;
}

std::optional<qint64> whole_minutes(const Json& value) {
  if (value.is_string() && trim(value.get_ref<const std::string&>()).empty()) return 0;
  const std::optional<long long> n = to_whole_int(value);
  if (!n) return std::nullopt;
  return static_cast<qint64>(*n);
}

// Minutes from a difference in seconds, when plausible.
std::optional<qint64> plausible_minutes(double diff_s) {
  const double minutes = round_half_even(diff_s / 60.0);
  if (!std::isfinite(minutes) || std::fabs(minutes) > bar_guard::PLAUSIBLE_OFFSET_MINUTES)
    return std::nullopt;
  return static_cast<qint64>(minutes);
}

double span_of(const Bar& bar) {
  const double high = std::max({bar.high, bar.open, bar.close});
  const double low = std::min({bar.low, bar.open, bar.close});
  const double span = high - low;
  return std::isfinite(span) && span > 0 ? span : 0.0;
}

double upper_middle(std::vector<double>& spans) {
  if (spans.empty()) return 0.0;
  std::nth_element(spans.begin(), spans.begin() + static_cast<std::ptrdiff_t>(spans.size() / 2), spans.end());
  return spans[spans.size() / 2];
}

qint64 key_of(const Bar& bar) {
  return bar.broker_open_ts > 0 ? bar.broker_open_ts : bar.time;
}

// The spans of the last accepted bars, kept sorted as bars come and go, so
// each bar is judged without sorting its reference again.
class SpanWindow {
 public:
  explicit SpanWindow(std::size_t capacity) : capacity_(capacity) {}
  void push(double span) {
    if (window_.size() == capacity_) {
      const double old = window_.front();
      window_.pop_front();
      if (old > 0) sorted_.erase(std::lower_bound(sorted_.begin(), sorted_.end(), old));
    }
    window_.push_back(span);
    if (span > 0) sorted_.insert(std::upper_bound(sorted_.begin(), sorted_.end(), span), span);
  }
  bool empty() const { return window_.empty(); }
  double median() const { return sorted_.empty() ? 0.0 : sorted_[sorted_.size() / 2]; }

 private:
  std::size_t capacity_;
  std::deque<double> window_;
  std::vector<double> sorted_;
};

}  // namespace chart_bar_guard_cpp

// ---- value rules

qint64 bar_guard::coerce_epoch_milliseconds(const Json& value) {
  using namespace chart_bar_guard_cpp;
  if (value.is_number()) return scaled_epoch_ms(value.get<double>());
  if (!value.is_string()) return 0;  // null, booleans, containers
  const std::string text = trim(value.get_ref<const std::string&>());
  if (text.empty()) return 0;
  const std::optional<double> n = to_number(std::string_view(text));
  if (n && std::isfinite(*n) && *n > 0) return scaled_epoch_ms(*n);
  const std::optional<qint64> iso = parse_iso_epoch_milliseconds(text);
  return iso ? scaled_epoch_ms(static_cast<double>(*iso)) : 0;
}

std::optional<qint64> bar_guard::broker_offset_minutes(const Json& payload,
                                                       std::optional<qint64> storage_offset) {
  using namespace chart_bar_guard_cpp;
  if (payload.is_object()) {
    if (const Json* v = field(payload, "broker_offset_minutes")) {
      if (const std::optional<qint64> minutes = whole_minutes(*v)) return minutes;
    }
    const Json* broker_open = field(payload, "broker_open_ts");
    const qint64 broker_ms = broker_open ? coerce_epoch_milliseconds(*broker_open) : 0;
    const qint64 open_ms = open_time_ms(payload);
    if (broker_ms > 0 && open_ms > 0) {
      if (const auto minutes = plausible_minutes(static_cast<double>(broker_ms - open_ms) / 1000.0))
        return minutes;
    }
  }
  return storage_offset;
}

qint64 bar_guard::trusted_now_milliseconds_from_payload(const Json& payload,
                                                        std::optional<qint64> storage_offset) {
  using namespace chart_bar_guard_cpp;
  if (!payload.is_object()) return 0;
  const qint64 utc = first_epoch_ms(
      payload, {"utc_time_msc", "utc_time_ms", "server_utc_time_ms", "server_time_ms", "utc_time",
                "server_utc_time", "tick_time_us", "tick_time_msc", "tick_time_ms"});
  if (utc > 0) return utc;
  const qint64 broker = first_epoch_ms(payload, {"broker_time_msc", "broker_time_ms", "broker_time"});
  if (broker <= 0) return 0;
  const std::optional<qint64> offset = broker_offset_minutes(payload, storage_offset);
  if (!offset) return 0;
  const qint64 converted = broker - *offset * 60'000;
  const qint64 open_ms = open_time_ms(payload);
  if (open_ms > 0 && std::llabs(broker - open_ms) < std::llabs(converted - open_ms)) return broker;
  return converted;
}

double bar_guard::median_span(const std::vector<Bar>& bars) {
  std::vector<double> spans;
  spans.reserve(bars.size());
  for (const Bar& bar : bars) {
    if (const double span = chart_bar_guard_cpp::span_of(bar); span > 0) spans.push_back(span);
  }
  return chart_bar_guard_cpp::upper_middle(spans);
}

qint64 bar_guard::timeframe_seconds_for_guard(const std::string& timeframe) {
  std::string tf = to_upper(trim(timeframe));
  if (tf.empty()) tf = "M1";
  return std::max<qint64>(1, static_cast<qint64>(timeframe_seconds(tf, 60)));
}

// ---- the guard

struct ChartBarGuard::BarRules {
  qint64 bar_len = 60;
  qint64 tolerance = 60;   // max(1, bar length)
  qint64 latest_open = 0;  // now + grace: a bar opening later is in the future
};

ChartBarGuard::ChartBarGuard(const Clock& clock) : clock_(clock) {}

void ChartBarGuard::set_storage_time(const Json& storage_time) {
  const Json record = storage_time.is_object() ? storage_time : Json::object();
  // A snapshot that repeats the clock it had is no newer reading.
  if (record == storage_time_ && storage_arrived_mono_ms_ != 0) return;
  storage_time_ = record;
  storage_offset_.reset();
  if (const Json* v = chart_bar_guard_cpp::field(record, "broker_offset_minutes")) {
    storage_offset_ = chart_bar_guard_cpp::whole_minutes(*v);
  }
  storage_now_ms_ = 0;
  for (const char* key : {"broker_time_msc", "broker_time_ms", "utc_time_msc", "utc_time_ms", "tick_time_us",
                          "tick_time_msc", "updated_at"}) {
    const Json* v = chart_bar_guard_cpp::field(record, key);
    if (v && truthy(*v)) {
      storage_now_ms_ =
          std::max<qint64>(0, bar_guard::trusted_now_milliseconds_from_payload(record, storage_offset_));
      break;
    }
  }
  storage_arrived_mono_ms_ = clock_.monotonic_ms();
}

qint64 ChartBarGuard::trusted_now_seconds(const Json& payload) const {
  if (payload.is_object()) {
    const qint64 own = bar_guard::trusted_now_milliseconds_from_payload(payload, storage_offset_);
    if (own > 0) return own / 1000;
  }
  if (storage_now_ms_ > 0) {
    const qint64 elapsed = std::max<qint64>(0, clock_.monotonic_ms() - storage_arrived_mono_ms_);
    return (storage_now_ms_ + elapsed) / 1000;
  }
  return clock_.wall_ms() / 1000;
}

ChartBarGuard::BarRules ChartBarGuard::rules_for(const std::string& timeframe) const {
  BarRules rules;
  rules.bar_len = bar_guard::timeframe_seconds_for_guard(timeframe);
  rules.tolerance = std::max<qint64>(1, rules.bar_len);
  // A bar record carries no clock of its own, so "now" is the same for the
  // whole series.
  rules.latest_open = trusted_now_seconds() + std::max<qint64>(10, 2 * rules.bar_len);
  return rules;
}

std::optional<Bar> ChartBarGuard::sanitize_one(const BarRules& rules, const Bar& bar, double median) const {
  if (!std::isfinite(bar.open) || !std::isfinite(bar.high) || !std::isfinite(bar.low) ||
      !std::isfinite(bar.close))
    return std::nullopt;
  Bar out = bar;
  const qint64 utc_open = bar.open_time_utc > 0 ? epoch_seconds_from_number(bar.open_time_utc) : 0;
  qint64 time = out.time;
  if (time <= 0 && utc_open > 0) {
    time = utc_open;
    out.time = out.open_time_utc = time;
  }
  if (time <= 0) return std::nullopt;
  const qint64 broker_open = std::max<qint64>(0, out.broker_open_ts);

  // Time repair: an open time that strays from the UTC open by more than a bar.
  if (broker_open > 0 && utc_open > 0 &&
      std::llabs(broker_open - utc_open) <= bar_guard::PLAUSIBLE_OFFSET_S &&
      std::llabs(time - utc_open) > rules.tolerance) {
    time = utc_open;
    out.time = out.open_time_utc = utc_open;
  }
  std::optional<qint64> inferred;
  if (broker_open > 0)
    inferred = chart_bar_guard_cpp::plausible_minutes(static_cast<double>(broker_open - time));

  // A bar stamped with the broker clock: its time is its broker open.
  if (broker_open > 0 && storage_offset_ && *storage_offset_ != 0 &&
      std::llabs(time - broker_open) <= rules.tolerance &&
      (utc_open == 0 || std::llabs(utc_open - broker_open) <= rules.tolerance)) {
    time = broker_open - *storage_offset_ * 60;
    out.time = out.open_time_utc = time;
    out.utc_offset_sec = *storage_offset_ * 60;
  }
  if (time > rules.latest_open) return std::nullopt;

  double high = std::max({out.high, out.open, out.close});
  double low = std::min({out.low, out.open, out.close});
  if (median > 0) {
    const double body_top = std::max(out.open, out.close);
    const double body_bottom = std::min(out.open, out.close);
    const double cap = std::max({median * 6.0, (body_top - body_bottom) * 4.0, 0.00000001});
    const bool span_insane = high - low > std::max(median * 35.0, cap * 3.0);
    const bool wick_insane = high - body_top > cap || body_bottom - low > cap;
    if (span_insane && wick_insane) {
      high = std::min(high, body_top + cap);
      low = std::max(low, body_bottom - cap);
    }
  }
  out.high = std::max({high, out.open, out.close});
  out.low = std::min({low, out.open, out.close});
  if (inferred && !out.utc_offset_sec) out.utc_offset_sec = *inferred * 60;
  return out;
}

std::optional<Bar> ChartBarGuard::sanitize_bar(const std::string& timeframe, const Bar& bar,
                                               const std::vector<Bar>& reference) const {
  return sanitize_one(rules_for(timeframe), bar, bar_guard::median_span(reference));
}

std::vector<Bar> ChartBarGuard::sanitize_series(const std::string& timeframe,
                                                const std::vector<Bar>& bars) const {
  using chart_bar_guard_cpp::key_of;
  if (bars.empty()) return {};
  const BarRules rules = rules_for(timeframe);
  std::vector<const Bar*> sorted;
  sorted.reserve(bars.size());
  for (const Bar& bar : bars) sorted.push_back(&bar);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Bar* a, const Bar* b) { return key_of(*a) < key_of(*b); });

  // Before any bar is accepted, the first bars of the input are the reference.
  std::vector<double> first_spans;
  const std::size_t first_n = std::min(sorted.size(), bar_guard::REFERENCE_BARS);
  first_spans.reserve(first_n);
  for (std::size_t i = 0; i < first_n; ++i) {
    if (const double span = chart_bar_guard_cpp::span_of(*sorted[i]); span > 0) first_spans.push_back(span);
  }
  const double first_median = chart_bar_guard_cpp::upper_middle(first_spans);

  chart_bar_guard_cpp::SpanWindow window(bar_guard::REFERENCE_BARS);
  std::vector<Bar> accepted;
  accepted.reserve(sorted.size());
  for (const Bar* bar : sorted) {
    std::optional<Bar> out = sanitize_one(rules, *bar, window.empty() ? first_median : window.median());
    if (!out) continue;
    window.push(chart_bar_guard_cpp::span_of(*out));
    accepted.push_back(std::move(*out));
  }
  // A repaired time can move a bar that had no broker open.
  const auto by_key = [](const Bar& a, const Bar& b) { return key_of(a) < key_of(b); };
  if (!std::is_sorted(accepted.begin(), accepted.end(), by_key))
    std::stable_sort(accepted.begin(), accepted.end(), by_key);
  std::vector<Bar> out;
  out.reserve(accepted.size());
  for (Bar& bar : accepted) {
    if (key_of(bar) <= 0) continue;
    if (!out.empty() && key_of(out.back()) == key_of(bar)) {
      out.back() = std::move(bar);
    } else {
      out.push_back(std::move(bar));
    }
  }
  return out;
}

}  // namespace vantrel
