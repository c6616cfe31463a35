#pragma once
// Pure rules on bar series: identity and continuity keys, the linear merge
// whose right side wins equal keys, the live tail window, oldest and newest
// bar, whether a server page joins a local fallback page, confirmation
// marks, and the signatures that skip repeated work. Every function is total
// and returns copies.
#include <QtGlobal>

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "domain/bars.h"

namespace vantrel::chart_loading {

inline constexpr int LIVE_TAIL_LIMIT = 11;

inline qint64 bar_time(const Bar& bar) {
  return bar.time;
}
inline qint64 bar_broker_open_ts(const Bar& bar) {
  return bar.broker_open_ts;
}
// The broker open time when above 0, else the UTC open time.
inline qint64 bar_identity_key(const Bar& bar) {
  return bar.broker_open_ts > 0 ? bar.broker_open_ts : bar.time;
}
// The same rule, named for gap, adjacency and day-membership tests.
inline qint64 continuity_time(const Bar& bar) {
  return bar_identity_key(bar);
}

// Strictly ascending by identity key; bars with a key of 0 or less dropped;
// of equal keys the later one within a side, and the right side across
// sides, wins. One linear pass when both sides are ordered.
std::vector<Bar> merge_series(const std::vector<Bar>& left, const std::vector<Bar>& right);

// The newest `limit` bars with `time` above 0 by identity key (stable);
// limit 0 or less counts as 11. Duplicates stay.
std::vector<Bar> tail_window(const std::vector<Bar>& bars, int limit = LIVE_TAIL_LIMIT);

// Copies of the bars whose continuity time lies in [start, end), in order.
std::vector<Bar> bars_in_span(const std::vector<Bar>& bars, qint64 start, qint64 end);

std::optional<Bar> oldest_bar(const std::vector<Bar>& bars);
std::optional<Bar> latest_bar(const std::vector<Bar>& bars);

// Whether the server page holds the fallback's newest bar, or the bar one
// step after it as its first bar past it.
bool remote_page_reaches_fallback(const std::vector<Bar>& remote, const std::vector<Bar>& fallback,
                                  qint64 timeframe_seconds);
bool remote_has_bars_after_fallback(const std::vector<Bar>& remote, const std::vector<Bar>& fallback);

// Confirmed copies; an empty source becomes `source` ("dp-history" when blank).
std::vector<Bar> history_confirmed_bars(const std::vector<Bar>& bars, std::string_view source = {});
// Provisional copies with the source "dp-live".
std::vector<Bar> live_provisional_bars(const std::vector<Bar>& bars);

using LiveWindowEntry =
    std::tuple<qint64, qint64, double, double, double, double, std::optional<double>, bool>;
using LiveWindowSignature = std::vector<LiveWindowEntry>;
LiveWindowSignature live_window_signature(const std::vector<Bar>& bars);

// The quote a live bar carries for the demo broker; empty for no bar.
struct TradeQuoteSignature {
  bool empty = true;
  std::string full_symbol;
  std::string timeframe;
  qint64 time = 0;
  double close = 0.0;

  bool operator==(const TradeQuoteSignature&) const = default;
};
TradeQuoteSignature trade_quote_signature(std::string_view full_symbol, std::string_view timeframe,
                                          const std::optional<Bar>& bar);

}  // namespace vantrel::chart_loading
