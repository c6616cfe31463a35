/*
 * Forwards the symbol rules to the domain functions and merges one-minute bars into longer ones in
 * a single pass, holding one unfinished bar at a time.
 */
#include "core/utils.h"

#include <algorithm>

#include "core/config.h"
#include "domain/symbols.h"

namespace vantrel::utils {

std::string normalize_symbol(std::string_view text) {
  return vantrel::normalize_symbol(text, config::DEFAULT_EXCHANGE);
}

std::string display_symbol_from_full(std::string_view full_symbol) {
  return vantrel::display_symbol_from_full(full_symbol);
}

std::vector<OhlcBar> resample_from_m1(const std::vector<OhlcBar>& bars, int minutes) {
  if (minutes <= 1) return bars;
  const qint64 step = static_cast<qint64>(minutes) * 60;
  std::vector<OhlcBar> out;
  bool open = false;
  OhlcBar current;
  for (const OhlcBar& bar : bars) {
    if (bar.time <= 0) continue;
    // Rounds down to a multiple of the step: with 5 minutes the step is 300, so time 1000 falls
    // into bucket 900.
    const qint64 bucket = bar.time - bar.time % step;
    if (!open || bucket != current.time) {
      if (open) out.push_back(current);
      current = OhlcBar{bucket, bar.open, bar.high, bar.low, bar.close};
      open = true;
      continue;
    }
    current.high = std::max(current.high, bar.high);
    current.low = std::min(current.low, bar.low);
    current.close = bar.close;
  }
  // The last bar has no successor to push it out.
  if (open) out.push_back(current);
  return out;
}

}  // namespace vantrel::utils
