/*
 * Supplies the host's default rules for symbol names, price precision, bar length and series
 * order, used wherever a host does not override them. They keep no state, so the answers depend on
 * the arguments alone.
 */
#include "application/chart_loading/ports.h"

#include <algorithm>

#include "application/chart_loading/series_policy.h"
#include "core/value_rules.h"
#include "domain/timeframes.h"

namespace vantrel::chart_loading {

// " abc " becomes ":ABC", while "x:abc" becomes "X:ABC"; blank text stays empty.
std::string ChartLoadingHost::full_symbol(const std::string& symbol) const {
  const std::string text = to_upper(trim(symbol));
  if (text.empty()) return {};
  if (text.find(':') != std::string::npos) return text;
  return ":" + text;
}

// The two named pairs come first, whatever the price. After that 1.25 gives 5 digits, 20 gives 3,
// and 50 or an unknown close of 0 gives 2.
Precision ChartLoadingHost::precision_for(const std::string& full_symbol, double last_close) const {
  const std::string display = to_upper(
      trim(full_symbol.substr(full_symbol.find(':') == std::string::npos ? 0 : full_symbol.find(':') + 1)));
  if (display == "EURUSD" || display == "GBPUSD") return {5, 0.00001};
  if (last_close > 0 && last_close < 5) return {5, 0.00001};
  if (last_close >= 5 && last_close < 50) return {3, 0.001};
  return {2, 0.01};
}

qint64 ChartLoadingHost::tf_seconds_for_bar_guard(const std::string& timeframe) const {
  return static_cast<qint64>(timeframe_seconds(timeframe, 60));
}

std::vector<Bar> ChartLoadingHost::sanitize_bar_series_for_chart(const std::string& full_symbol,
                                                                 const std::string& timeframe,
                                                                 const std::vector<Bar>& bars) const {
  (void)full_symbol, (void)timeframe;
  std::vector<Bar> sorted;
  sorted.reserve(bars.size());
  for (const Bar& bar : bars) {
    if (bar_identity_key(bar) > 0) sorted.push_back(bar);
  }
  // The sort must be stable: equal keys keep their input order, which is what lets the later bar
  // replace the earlier one below.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Bar& a, const Bar& b) { return bar_identity_key(a) < bar_identity_key(b); });
  std::vector<Bar> out;
  out.reserve(sorted.size());
  for (Bar& bar : sorted) {
    if (!out.empty() && bar_identity_key(out.back()) == bar_identity_key(bar)) {
      out.back() = std::move(bar);
    } else {
      out.push_back(std::move(bar));
    }
  }
  return out;
}

}  // namespace vantrel::chart_loading
