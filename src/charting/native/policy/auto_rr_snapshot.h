#pragma once
// The automatic risk-reward snapshot of a position: the style fields that
// mark it and carry the trade's identity, and the rule that matches a
// snapshot to a trade meta (uid, ticket, account key, symbol).
#include <string>

#include "core/json.h"

namespace vantrel::charting {

inline constexpr const char* AUTO_RR_SNAPSHOT_TAG = "auto_rr_snapshot";

// The candle count a caller asked for: 1 when missing, unreadable or below 1.
long long auto_rr_candle_count(const Json& candles);

// The default risk-reward style with the snapshot's fields over it. The
// symbol falls back to the chart's; the side, when the meta has none,
// follows the stop's side of the entry.
Json auto_rr_snapshot_style(Json base_style, const Json& meta, const std::string& chart_symbol, double entry,
                            double stop, long long candles);

// Whether `style` is the one auto_rr_snapshot_style would make of these,
// read in place: a sync asks this of every position's drawing.
bool auto_rr_snapshot_style_is(const Json& style, const Json& base_style, const Json& meta,
                               const std::string& chart_symbol, double entry, double stop, long long candles);

// Whether a snapshot belongs to the trade the meta names. A field present on
// both sides vetoes on a difference; then the meta's strongest identity
// (uid, else ticket, else symbol) must be on the shape. An account key alone
// never selects: it only keeps other accounts' snapshots out. An empty meta
// matches every snapshot; a shape that is no snapshot never matches.
bool auto_rr_shape_matches_meta(const Json& shape, const Json& meta);

}  // namespace vantrel::charting
