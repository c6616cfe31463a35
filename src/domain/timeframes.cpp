#include "domain/timeframes.h"

#include <algorithm>
#include <optional>

#include "core/value_rules.h"

namespace vantrel {

namespace timeframes_cpp {

// An integer the way the generic ids write it: blanks around, an optional
// sign, ASCII digits; nothing for anything else or an overflow.
std::optional<long long> read_integer(std::string_view text) {
  const std::string t = trim(text);
  std::size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  if (i == t.size()) return std::nullopt;
  long long value = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
    if (value > (9'000'000'000'000'000'000LL - (t[i] - '0')) / 10) return std::nullopt;
    value = value * 10 + (t[i] - '0');
  }
  return negative ? -value : value;
}

std::optional<long long> times_unit(std::string_view digits, long long unit) {
  long long n = 1;
  if (!digits.empty()) {
    const auto read = read_integer(digits);
    if (!read) return std::nullopt;
    n = std::max(1LL, *read);
  }
  if (n > 9'000'000'000'000'000'000LL / unit) return std::nullopt;
  return n * unit;
}

}  // namespace timeframes_cpp

const TimeframeSpec* find_timeframe(std::string_view timeframe) {
  const std::string key = to_upper(trim(timeframe));
  for (const auto& spec : TIMEFRAME_TABLE) {
    if (spec.name == key) return &spec;
  }
  return nullptr;
}

long long timeframe_seconds(std::string_view timeframe, long long fallback) {
  if (const auto* spec = find_timeframe(timeframe)) return spec->seconds;
  return fallback == 0 ? 60 : fallback;
}

long long parse_timeframe_seconds(std::string_view timeframe, long long fallback) {
  const long long otherwise = fallback == 0 ? 60 : fallback;
  const std::string key = to_upper(trim(timeframe));
  if (key.empty()) return otherwise;
  if (const auto* spec = find_timeframe(key)) return spec->seconds;
  const std::string_view view(key);
  std::optional<long long> seconds;
  if (view.substr(0, 2) == "MN") {
    seconds = timeframes_cpp::times_unit(view.substr(2), 2'592'000);
  } else {
    long long unit = 0;
    switch (view.front()) {
      case 'M':
        unit = 60;
        break;
      case 'H':
        unit = 3'600;
        break;
      case 'D':
        unit = 86'400;
        break;
      case 'W':
        unit = 604'800;
        break;
      default:
        return otherwise;
    }
    seconds = timeframes_cpp::times_unit(view.substr(1), unit);
  }
  return seconds ? *seconds : otherwise;
}

long long timeframe_minutes(std::string_view timeframe, long long fallback) {
  if (const auto* spec = find_timeframe(timeframe)) return spec->minutes;
  return fallback == 0 ? 1 : fallback;
}

std::string normalize_timeframe(std::string_view value, std::string_view fallback) {
  if (const auto* spec = find_timeframe(value)) return std::string(spec->name);
  if (const auto* spec = find_timeframe(fallback)) return std::string(spec->name);
  return "M1";
}

std::vector<std::string> timeframes_by_duration(const std::vector<std::string>& timeframes) {
  std::vector<std::string> out;
  for (const auto& tf : timeframes) {
    std::string name = normalize_timeframe(tf);
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(std::move(name));
  }
  std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
    const long long sa = timeframe_seconds(a), sb = timeframe_seconds(b);
    return sa != sb ? sa < sb : a < b;
  });
  return out;
}

std::vector<std::string> timeframes_by_duration() {
  return timeframes_by_duration(
      std::vector<std::string>(SUPPORTED_TIMEFRAMES.begin(), SUPPORTED_TIMEFRAMES.end()));
}

}  // namespace vantrel
