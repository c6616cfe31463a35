#pragma once
// Reads and deletes of the `candles` and `bar_current` tables, called only
// by the store while it holds its lock. Symbols and timeframes are matched
// as given. Every method throws sqlite::Error.
#include <QtGlobal>

#include <optional>
#include <string_view>
#include <vector>

#include "domain/bars.h"

namespace vantrel::sqlite {
class Database;
class Statement;
}  // namespace vantrel::sqlite

namespace vantrel {

// Rows of the two bar tables.
struct CandleCacheCounts {
  qint64 candles = 0;
  qint64 bar_current = 0;
  qint64 total = 0;

  bool operator==(const CandleCacheCounts&) const = default;
};

class CandleQueryRepository {
 public:
  // With open_time_from_t a stored open time of 0 reads as the bar's time.
  explicit CandleQueryRepository(sqlite::Database& db, bool open_time_from_t = true)
      : db_(db), open_time_from_t_(open_time_from_t) {}

  // Oldest first; all bars, or those at or after since_t.
  std::vector<Bar> get_bars(std::string_view symbol, std::string_view timeframe,
                            std::optional<qint64> since_t = std::nullopt);
  // start_t <= t < end_t, oldest first.
  std::vector<Bar> get_bars_range(std::string_view symbol, std::string_view timeframe, qint64 start_t,
                                  qint64 end_t);
  std::optional<qint64> get_last_bar_time(std::string_view symbol, std::string_view timeframe);
  std::optional<double> get_last_close(std::string_view symbol, std::string_view timeframe);
  std::optional<CurrentBar> get_current_bar(std::string_view symbol, std::string_view timeframe);
  // The newest `limit` bars, oldest first.
  std::vector<Bar> get_recent_bars(std::string_view symbol, std::string_view timeframe, qint64 limit);
  // Bars before before_t, oldest first, at most limit; one extra row tells
  // whether more exist.
  BarPage get_bars_before_page(std::string_view symbol, std::string_view timeframe, qint64 before_t,
                               qint64 limit);

  // Rows deleted. Without commit the deletes join the open transaction.
  int delete_current_bar(std::string_view symbol, std::string_view timeframe, bool commit = true);
  int delete_bars_after(std::string_view symbol, std::string_view timeframe, qint64 after_t,
                        bool commit = true);
  int clear_symbol_timeframe_history(std::string_view symbol, std::string_view timeframe, bool commit = true);

  // A count that fails reads as 0.
  CandleCacheCounts count_records();
  // Deletes every row of both tables.
  void clear_all(bool commit = true);

 private:
  std::vector<Bar> read_all(sqlite::Statement& st) const;

  sqlite::Database& db_;
  bool open_time_from_t_;
};

}  // namespace vantrel
