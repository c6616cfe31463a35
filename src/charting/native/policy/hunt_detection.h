#pragma once
// Did the newer of two picked candle extremes take out the older one? Two
// highs: the newer at least one price step above; two lows: at least one
// step below. Plain values in, a frozen record out.
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace vantrel::charting {

struct HuntLevel {
  long long candle_index = -1;  // not resolved here
  long long time = 0;
  double price = 0.0;
  bool taken = false;
  friend bool operator==(const HuntLevel&, const HuntLevel&) = default;
};

struct HuntDetection {
  std::string side = "high";               // "high" or "low"
  std::vector<HuntLevel> levels;           // oldest first
  std::vector<HuntLevel> selected_levels;  // the picked pair, oldest first
  bool success = false;
};

// The two extremes in the order they were picked; any value may be missing
// or malformed.
struct HuntPair {
  Json time_a;
  Json price_a;
  Json time_b;
  Json price_b;
  std::string side = "high";
  Json price_step = 0.0;
};

HuntDetection detect_hunt_pair(const HuntPair& pair);

// The value as a finite float; nothing for non-numbers, NaN and infinities.
std::optional<double> finite_number(const Json& value);

}  // namespace vantrel::charting
