#pragma once
// Bars at the JSON edges: reading bar records written by peers and older
// files (times as numbers, millisecond numbers, numeric text or ISO 8601
// text), and writing them back as records.
#include <QtGlobal>

#include <optional>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "domain/bars.h"

namespace vantrel {

// Epoch seconds of a value: a number (its whole part, milliseconds above
// 10,000,000,000 divided down), numeric text read the same way, or ISO 8601
// text ("Z" or an offset; no zone reads as UTC). Nothing, empty text, 0 and
// anything unreadable give the fallback.
qint64 coerce_epoch_seconds(const Json& value, qint64 fallback = 0);
std::optional<qint64> parse_iso_epoch_seconds(std::string_view text);
std::optional<qint64> parse_iso_epoch_milliseconds(std::string_view text);

// A whole number by truncation toward zero; text must hold a whole number.
std::optional<qint64> whole_number(const Json& value);

// The broker UTC offset a record carries (`utc_offset_sec`, `utc_offset`,
// `broker_offset_minutes`, the first one present and not null), in seconds:
// magnitudes up to 720 are minutes. Nothing for a non-record or unreadable text.
std::optional<qint64> offset_seconds_from_payload(const Json& record);

// A record read leniently: missing prices count as 0, a missing `confirmed`
// as true, times go through coerce_epoch_seconds. Nothing for a non-object.
std::optional<Bar> bar_from_json(const Json& record);
// The records of a JSON array; anything that is not an object is left out.
std::vector<Bar> bars_from_json(const Json& records);

// The stored-bar record: time, broker_open_ts, open_time_utc,
// close_time_utc, broker_open_time, open, high, low, close, volume (null
// when unknown), confirmed, source.
Json bar_to_json(const Bar& bar);
Json bars_to_json(const std::vector<Bar>& bars);

// time, open, high, low, close, volume, bid, ask.
Json current_bar_to_json(const CurrentBar& bar);

}  // namespace vantrel
