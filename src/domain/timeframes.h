#pragma once
// The bar lengths the system knows, in table order, and their conversions.
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

struct TimeframeSpec {
  std::string_view name;
  long long seconds;
  long long minutes;
};

inline constexpr std::array<TimeframeSpec, 9> TIMEFRAME_TABLE = {{
    {"M1", 60, 1},
    {"M5", 300, 5},
    {"M15", 900, 15},
    {"M30", 1800, 30},
    {"H1", 3600, 60},
    {"H2", 7200, 120},
    {"H4", 14400, 240},
    {"D1", 86400, 1440},
    {"W1", 604800, 10080},
}};

inline constexpr std::array<std::string_view, 9> SUPPORTED_TIMEFRAMES = {"M1", "M5", "M15", "M30", "H1",
                                                                         "H2", "H4", "D1",  "W1"};
// What the chart's quick timeframe input accepts.
inline constexpr std::array<long long, 9> VALID_TIMEFRAME_MINUTES = {1, 5, 15, 30, 60, 120, 240, 1440, 10080};

// The table entry of a timeframe (trimmed, any case), or null.
const TimeframeSpec* find_timeframe(std::string_view timeframe);

// Table seconds; anything else gives `fallback` (0 counts as 60).
long long timeframe_seconds(std::string_view timeframe, long long fallback = 60);
// Also generic ids: "M<n>", "H<n>", "D<n>", "W<n>", "MN<n>" (months of 30 days).
long long parse_timeframe_seconds(std::string_view timeframe, long long fallback = 60);
// Table minutes; anything else gives `fallback` (0 counts as 1).
long long timeframe_minutes(std::string_view timeframe, long long fallback = 1);
// A table timeframe: the value, else the fallback, else "M1".
std::string normalize_timeframe(std::string_view value, std::string_view fallback = "M1");
// Normalised, repeats dropped, sorted by (seconds, name).
std::vector<std::string> timeframes_by_duration(const std::vector<std::string>& timeframes);
std::vector<std::string> timeframes_by_duration();

}  // namespace vantrel
