#pragma once
// What the bar tables' readers and writers share: the column list of a
// stored bar, reading one back, and the text rules applied to every row.
#include <QtGlobal>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/field_rules.h"
#include "domain/bars.h"
#include "storage/sqlite.h"

class QString;

namespace vantrel::bar_rows {

// The columns of a stored bar, in the order read_bar expects them.
inline constexpr const char* CANDLE_COLUMNS =
    "t,broker_open_ts,open_time_utc,close_time_utc,broker_open_time,o,h,l,c,v,confirmed,source";

// A stored bar from the current row, starting at column `first`. With
// open_time_from_t an open time of 0 reads as `t`.
Bar read_bar(const sqlite::Statement& st, int first = 0, bool open_time_from_t = true);

// Merges the pair's forming bar into its stored bars (oldest first): a
// later one is appended, one at the time of the last bar takes its place,
// an older one is ignored.
void merge_forming_bar(std::vector<Bar>& bars, Bar forming);

// (open time, broker open time) of the pair's unconfirmed `candles` rows at
// or before cutoff, in ascending time, then with_forming of its unconfirmed
// `bar_current` row under the same test. Throws sqlite::Error.
std::vector<std::pair<qint64, qint64>> unconfirmed_rows(sqlite::Database& db, std::string_view symbol,
                                                        std::string_view timeframe, qint64 cutoff,
                                                        bool with_forming);

// The unconfirmed window of (open time, broker open time) rows in ascending
// time; rows without a positive time are left out.
std::optional<UnconfirmedWindow> unconfirmed_window(const std::vector<std::pair<qint64, qint64>>& rows);

// The newest open time a bar may have and still count as mature: now less
// `periods` bar lengths (0 reads as 60 s and 2 periods; at least 1 of each).
qint64 mature_cutoff(qint64 now_s, qint64 timeframe_seconds, qint64 periods);

// A connection of its own on the database file, as the chart cache and the
// day files open it: the folder made when missing, the busy time-out, the
// write-ahead log, normal syncing, temporary tables in memory. Throws
// std::runtime_error or sqlite::Error.
sqlite::Database open_connection(const QString& path, int busy_timeout_ms, bool foreign_keys);

// Trimmed and upper case; the symbol or timeframe of every bar table key.
std::string normalize_key(std::string_view text);

// trim() without its cost for the usual text that needs none (core's rule).
using ::vantrel::trimmed;

}  // namespace vantrel::bar_rows
