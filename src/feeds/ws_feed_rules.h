#pragma once
// The pure rules of the market WebSocket feed: epoch numbers, when a stream
// chart is quiet or stale, how two updates of one bar merge under the tick
// order, what an incoming live bar does to the cached one, and the candle a
// tick falls in. They touch no feed state and never throw; unusable input
// gives 0, an empty mapping or nothing.
#include <QtGlobal>

#include <initializer_list>
#include <optional>
#include <string_view>

#include "core/json.h"

namespace vantrel {

inline constexpr double _STREAM_TICK_FALLBACK_AFTER_SEC = 2.5;
inline constexpr double _RECENT_SYMBOL_TICK_WINDOW_SEC = 5.0;

qint64 _epoch_number_to_microseconds(const Json& value);
qint64 _epoch_number_to_seconds(const Json& value);
inline qint64 _to_unix_microseconds_value(const Json& value) { return _epoch_number_to_microseconds(value); }
inline qint64 _to_unix_seconds_value(const Json& value) { return _epoch_number_to_seconds(value); }

bool _stream_chart_needs_tick_fallback(bool chart_loaded, const Json& last_chart_recv_ts, const Json& now_ts,
                                       const Json& fallback_after_sec = _STREAM_TICK_FALLBACK_AFTER_SEC);
double _stream_chart_sync_stale_threshold_sec(std::string_view tf, bool recent_symbol_tick);

qint64 _positive_int_value(const Json& value);
qint64 _bar_meta_int_value(const Json& bar, std::initializer_list<const char*> keys);
std::optional<double> _positive_float_value(const Json& value);
std::optional<double> _internal_ohlc_value(const Json& raw, const char* primary, const char* alias);

bool _ordered_before_value(qint64 us_a, qint64 seq_a, qint64 us_b, qint64 seq_b);
bool _ordered_after_value(qint64 us_a, qint64 seq_a, qint64 us_b, qint64 seq_b);

qint64 _payload_utc_offset_sec(const Json& raw);
qint64 _payload_bar_time_utc(const Json& raw);

Json _aggregate_ohlc_payload_bar(const Json& existing, const Json& incoming);
Json _aggregate_chart_update_message(const Json& existing, const Json& incoming);
Json& _apply_ordered_open_close(Json& out, const Json& existing, const Json& incoming, bool include_aliases = false);
Json _aggregate_internal_ohlc_bar(const Json& existing, const Json& incoming);
std::optional<Json> _canonical_live_bar0_update(const Json& existing, const Json& incoming);

qint64 _align_bucket_to_anchor(const Json& ts_sec, const Json& span_sec, const Json& anchor_t);
// Weekly candles without an anchor open on the broker's Monday, as the
// data-proxy feed's do.
qint64 _resolve_tick_bucket_open_time(const Json& tick_ts_sec, const Json& span_sec, const Json& anchor_t = 0,
                                      const Json& broker_offset_sec = 0);

}  // namespace vantrel
