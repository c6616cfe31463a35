#pragma once
// Writes of the `candles` and `bar_current` tables: the pure planners that
// turn bars into rows (symbol and timeframe rules, the future cut-off, epoch
// and offset readings) and the repository that writes the rows. The
// repository is called only by the store while it holds its lock.
#include <QtGlobal>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "domain/bars.h"

namespace vantrel::sqlite {
class Database;
class Statement;
}  // namespace vantrel::sqlite

namespace vantrel {

struct CandleWriteIdentity {
  std::string symbol;
  std::string timeframe;
};

// Trimmed and upper case; either may come out empty.
CandleWriteIdentity normalize_candle_write_identity(std::string_view symbol, std::string_view timeframe);

// One `candles` row; the plan holds its symbol and timeframe.
struct CandleRow {
  qint64 t = 0;
  qint64 broker_open_ts = 0;
  qint64 open_time_utc = 0;
  qint64 close_time_utc = 0;
  // Bar texts, so building a row allocates nothing for the usual short ones.
  BarText broker_open_time;
  double o = 0.0;
  double h = 0.0;
  double l = 0.0;
  double c = 0.0;
  double v = 0.0;
  int confirmed = 1;
  BarText source;

  bool operator==(const CandleRow&) const = default;
};

struct CandleWritePlan {
  std::string symbol;
  std::string timeframe;
  std::optional<qint64> utc_offset_sec;
  std::vector<CandleRow> rows;
  std::vector<qint64> dropped_future_times;
};

// One `bar_current` row.
struct CurrentCandleRow {
  qint64 t = 0;
  double o = 0.0;
  double h = 0.0;
  double l = 0.0;
  double c = 0.0;
  double v = 0.0;
  double bid = 0.0;
  double ask = 0.0;

  bool operator==(const CurrentCandleRow&) const = default;
};

struct CurrentCandleWritePlan {
  std::string symbol;
  std::string timeframe;
  std::optional<qint64> utc_offset_sec;
  std::optional<CurrentCandleRow> row;
  std::optional<qint64> dropped_time;
};

// The row of one bar (with a positive time): millisecond times become
// seconds, an unknown open time is the bar's time, an unknown close time is
// open time + bar_length (0 when no length is given), an empty source the
// default.
CandleRow candle_row_from_bar(const Bar& bar, std::optional<qint64> bar_length, const char* default_source);

// The offset of the first bar that carries one, dropped bars included.
std::optional<qint64> first_utc_offset_seconds(const std::vector<Bar>& bars);
std::optional<qint64> first_utc_offset_seconds(const Json& records);

// Rows of the bars in their order. A cut-off above 0 leaves out bars that
// open after it (listed in dropped_future_times); bars without a positive
// time are skipped; millisecond times become seconds.
CandleWritePlan build_candle_write_plan(std::string_view symbol, std::string_view timeframe,
                                        const std::vector<Bar>& bars, qint64 cutoff_t,
                                        qint64 timeframe_seconds);
CurrentCandleWritePlan build_current_candle_write_plan(std::string_view symbol, std::string_view timeframe,
                                                       const CurrentBar& bar, qint64 cutoff_t);

// Bar records as the history write takes them: non-records and records
// without a whole-number `time` are left out; prices that are missing or not
// numbers, or a volume that is not a number, fail the whole list.
Result<std::vector<Bar>> candle_bars_from_records(const Json& records);
// A forming-bar record: missing or empty values count as 0, values that are
// not numbers fail. Nothing when the record is not an object.
Result<std::optional<CurrentBar>> current_bar_from_record(const Json& record);

// Binds a row's values to parameters 3 to 14 of an insert that names the
// columns in table order (symbol and tf are 1 and 2).
void bind_candle_values(sqlite::Statement& st, const CandleRow& row);

// The rows of one pair's time span as one read transaction found them, read
// ahead on a connection of its own so a later changed-rows write of the span
// need not read them again. Only rows whose every value has the type a write
// gives it are kept (by time); the others count as differing.
struct StoredCandleSpan {
  std::string symbol;
  std::string timeframe;
  qint64 first_t = 0;
  qint64 last_t = 0;
  std::vector<CandleRow> rows;
  // The reading connection and its data_version inside the read: the file
  // still holds these rows while that connection sees the same version.
  sqlite::Database* reader = nullptr;
  qint64 data_version = 0;
};

// Fills the span's rows from its connection in one read transaction.
// Throws sqlite::Error.
void read_stored_candle_span(StoredCandleSpan& span);

class CandleWriteRepository {
 public:
  explicit CandleWriteRepository(sqlite::Database& db) : db_(db) {}

  // One prepared insert-or-update for every row, in one transaction; the
  // number of rows. Throws sqlite::Error; nothing is written then.
  int upsert_history_rows(std::string_view symbol, std::string_view timeframe,
                          const std::vector<CandleRow>& rows);
  // The same end state, but a row the table already holds with every value
  // equal is not written again; one read of the rows' time span and the
  // writes share one transaction. The rows written. Throws sqlite::Error.
  // A span read before (covering the rows' times) stands in for the read
  // when no commit has reached the file since; otherwise the rows are read.
  int upsert_changed_history_rows(std::string_view symbol, std::string_view timeframe,
                                  const std::vector<CandleRow>& rows, const StoredCandleSpan* stored = nullptr);
  // Throws sqlite::Error.
  void upsert_current_row(std::string_view symbol, std::string_view timeframe, const CurrentCandleRow& row);

 private:
  sqlite::Database& db_;
};

}  // namespace vantrel
