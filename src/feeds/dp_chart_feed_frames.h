#pragma once
// Frames of the data proxy and the small bar rules every part of the
// data-proxy chart feed shares: frame decoding and key expansion, compact
// history rows, epoch numbers of any unit, broker buckets and offsets, and
// the tail merges with their stale-update rule. All pure and never throwing:
// bad input gives an empty or zero result.
#include <QtGlobal>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace vantrel {

inline constexpr std::string_view COMPACT_VERSION_KEY = "_";
inline constexpr std::string_view COMPACT_VERSION_VALUE = "rure1";
inline constexpr std::string_view COMPACT_COMPRESSED_PREFIX = "fxdpz1:";
inline constexpr std::array<std::string_view, 7> BAR_ARRAY_FIELDS = {"b", "u", "o", "h", "l", "c", "v"};
inline constexpr std::string_view LIVE_SOURCE_TIMEFRAME = "M1";
inline constexpr int LIVE_AGGREGATION_M1_TAIL_LIMIT = 96;
inline constexpr double LIVE_WS_IDLE_RECONNECT_S = 20.0;
inline constexpr std::array<std::string_view, 8> LIVE_ORDER_FIELDS = {
    "utc_time_msc", "broker_time_msc", "tick_time_msc",   "time_msc",
    "received_at",  "dp_received_at",  "storage_sent_at", "utc_time"};
// The text of one bar row at its longest (a full live bar with every
// ordering field), and the room a frame or a history body takes beside its
// rows. Inflated text is bounded by rows of this size, so a small deflated
// frame cannot grow into gigabytes of values.
inline constexpr std::size_t DP_MAX_ROW_TEXT = 1024;
inline constexpr std::size_t DP_MAX_ENVELOPE_TEXT = 64u * 1024u;
// One live frame holds one pack: its one-minute rows under "bars" and under
// "packs", and "bar".
inline constexpr std::size_t DP_LIVE_FRAME_MAX_ROWS = 2 * LIVE_AGGREGATION_M1_TAIL_LIMIT + 1;
// A deflated frame may not grow past this when inflated.
inline constexpr std::size_t DP_FRAME_MAX_INFLATED_BYTES =
    DP_LIVE_FRAME_MAX_ROWS * DP_MAX_ROW_TEXT + DP_MAX_ENVELOPE_TEXT;
inline constexpr int DEFAULT_TAIL_LIMIT = 11;

// The long name of a compact frame key, or the key itself.
std::string_view compact_long_key(std::string_view short_key);

struct DecodedFrame {
  Json payload = Json::object();  // empty object when the frame is unusable
  bool over_limit = false;        // a deflated frame that would inflate past the cap
};

// One received frame: text (`binary` false) or bytes, plain JSON or
// "fxdpz1:" plus raw deflate; expanded when it carries the "rure1" marker.
DecodedFrame decode_ws_frame(std::string_view data, bool binary);
Json decode_ws_json_payload(std::string_view data, bool binary);
// The object expanded when it carries the marker; a non-object gives {}.
Json expand_compact_json_payload(const Json& value);
// Every object key mapped and every "_" key dropped, at every depth.
Json expand_compact_json_value(const Json& value);

// One history row (compact array, compact object or full row) as a bar
// mapping; nothing for rows that are none of these.
std::optional<Json> expand_compact_bar(const Json& row, std::string_view symbol = {},
                                       std::string_view timeframe = {}, std::string_view source = {});
// A copy of a history body whose `bars` holds the expanded rows.
Json expand_history_payload(const Json& body);
Json expand_history_payload(Json&& body);

// Microseconds since the epoch of a number or text of any unit, or 0.
qint64 epoch_number_to_microseconds(const Json& value);
qint64 epoch_number_to_seconds(const Json& value);
// UTC microseconds of a number, epoch text or ISO 8601 text, or 0.
qint64 utc_microseconds_from_value(const Json& value);
qint64 utc_seconds_from_value(const Json& value);

// The symbol as the data proxy names it: the display symbol, upper case.
std::string to_server_symbol(std::string_view full_symbol);
qint64 dp_tf_seconds(std::string_view timeframe);
// Broker open time of the bucket holding broker_open_ts; 0 for a time not above 0.
qint64 broker_bucket_open_ts(qint64 broker_open_ts, std::string_view timeframe);
// Broker minus UTC in whole minutes (halves to even), nothing past one week.
std::optional<qint64> broker_offset_minutes_from_values(qint64 broker_open_ts, qint64 utc_open_ts);

// broker_open_ts when positive, else time, else 0.
qint64 bar_identity_key_for_merge(const Json& bar);
// The newest `limit` bars (0 meaning 11) of both lists by identity key,
// oldest first; a later bar replaces an earlier one of the same key.
Json merge_bars_by_time(const Json& current, const Json& incoming, int limit = DEFAULT_TAIL_LIMIT);
qint64 live_order_microseconds(const Json& bar, std::string_view field);
bool is_stale_live_bar_update(const Json& held, const Json& incoming);
// As merge_bars_by_time, but an older state of a held bar is skipped.
Json merge_live_bars_by_time(const Json& current, const Json& incoming, int limit = DEFAULT_TAIL_LIMIT);

}  // namespace vantrel
