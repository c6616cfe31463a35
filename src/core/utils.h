#pragma once
// The symbol rules with the system's default exchange filled in, and the
// resampler of one-minute bars.
#include <QtGlobal>

#include <string>
#include <string_view>
#include <vector>

namespace vantrel::utils {

// The full symbol with the default (empty) exchange: ":XAUUSD".
std::string normalize_symbol(std::string_view text);
std::string display_symbol_from_full(std::string_view full_symbol);

struct OhlcBar {
  qint64 time = 0;  // Unix seconds of the bar's open
  double open = 0.0;
  double high = 0.0;
  double low = 0.0;
  double close = 0.0;

  friend bool operator==(const OhlcBar&, const OhlcBar&) = default;
};

// Bars of `minutes` from one-minute bars in the given order; a bar whose
// bucket differs from the previous one opens a new bar, so unsorted input
// gives more bars rather than merged ones. Bars at time 0 or before are
// skipped; `minutes` of 1 or less copies the input.
std::vector<OhlcBar> resample_from_m1(const std::vector<OhlcBar>& bars, int minutes);

}  // namespace vantrel::utils
