#pragma once
// Chart loading's own access to the bar tables `candles` and `bar_current`
// of the main database file, through a connection of its own: a pair's
// history bars, its one forming bar, pages of older bars and whether the
// cached tail can seed a chart. Reads run on the GUI thread's instance;
// writes go through the cache writer, which holds a second instance.
//
// Every operation takes the instance's lock. Database failures come back as
// a failed Result; only the constructor throws.
#include <QString>
#include <QtGlobal>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "domain/bars.h"
#include "storage/sqlite.h"

namespace vantrel {

class Clock;
struct CandleRow;

struct CacheHealth {
  bool usable = false;
  std::string reason;
  qint64 bar_count = 0;
  qint64 contiguous_tail_bars = 0;
  qint64 latest_utc_time = 0;
  qint64 latest_broker_open_ts = 0;

  bool operator==(const CacheHealth&) const = default;
};

// What one writer batch does to one pair, in this order: clear, replace,
// upsert.
struct ChartCachePairWrite {
  std::string symbol;
  std::string timeframe;
  bool clear = false;
  std::optional<std::vector<Bar>> replace;
  std::vector<Bar> upsert;
};

struct ChartCachePairFailure {
  std::string symbol;
  std::string timeframe;
  std::string error;
};

struct ChartCacheOptions {
  int busy_timeout_ms = 15000;
  // "Now" of the unconfirmed window; the process clock when null.
  const Clock* clock = nullptr;
};

class ChartCacheStoreV2 {
 public:
  // Creates the database folder when missing, opens the connection and
  // brings the bar tables up to what the cache needs.
  explicit ChartCacheStoreV2(const QString& db_path = {}, ChartCacheOptions options = {});
  ~ChartCacheStoreV2();
  ChartCacheStoreV2(const ChartCacheStoreV2&) = delete;
  ChartCacheStoreV2& operator=(const ChartCacheStoreV2&) = delete;

  static Result<std::unique_ptr<ChartCacheStoreV2>> open(const QString& db_path = {},
                                                         ChartCacheOptions options = {});

  void close();
  // Commits writes made with commit = false.
  Result<bool> commit();
  // Drops them.
  void rollback();

  // Symbols and timeframes are trimmed and upper-cased; an empty one makes
  // writes answer 0 and reads answer nothing. A write that fails leaves none
  // of its own rows behind; with commit = false the rows wait for commit().

  // Every bar replaces the stored columns of its time. The last bar decides
  // the forming bar: an unconfirmed one becomes the pair's `bar_current`
  // row, a confirmed one removes a forming bar at or before its time.
  Result<int> upsert_bars(std::string_view symbol, std::string_view timeframe, const std::vector<Bar>& bars,
                          bool commit = true);
  // The bars become the pair's whole content; two bars with one time fail it.
  Result<int> replace_pair(std::string_view symbol, std::string_view timeframe, const std::vector<Bar>& bars,
                           bool commit = true);
  Result<int> clear_pair(std::string_view symbol, std::string_view timeframe, bool commit = true);
  Result<bool> clear_all_candle_cache();

  // One transaction; each pair's writes stand or fall together. The failed
  // pairs, or a failure when nothing could be committed.
  Result<std::vector<ChartCachePairFailure>> apply_pair_writes(
      const std::vector<ChartCachePairWrite>& writes);

  // At most limit bars, oldest first, the forming bar merged in.
  Result<std::vector<Bar>> get_recent_bars_with_current(std::string_view symbol, std::string_view timeframe,
                                                        qint64 limit);
  // History bars before before_t (never the forming bar).
  Result<BarPage> get_bars_before_page(std::string_view symbol, std::string_view timeframe, qint64 before_t,
                                       qint64 limit);
  Result<std::optional<UnconfirmedWindow>> get_mature_unconfirmed_window(std::string_view symbol,
                                                                         std::string_view timeframe,
                                                                         qint64 timeframe_seconds,
                                                                         qint64 periods = 2);
  Result<std::optional<qint64>> get_last_history_broker_open_ts(std::string_view symbol,
                                                                std::string_view timeframe);
  Result<std::optional<qint64>> lookup_broker_open_ts(std::string_view symbol, std::string_view timeframe,
                                                      qint64 utc_time);
  // Usable when the newest seed_limit bars lie exactly one bar length apart
  // and the newest carries a broker open time.
  Result<CacheHealth> assess_pair_health(std::string_view symbol, std::string_view timeframe,
                                         qint64 timeframe_seconds, qint64 seed_limit = 300,
                                         qint64 min_usable_bars = 60);

  // Rows of the bars in their order; bars without a positive time are skipped.
  static std::vector<CandleRow> _normalize_bars(const std::vector<Bar>& bars);

 private:
  template <class F>
  Result<int> write(bool commit, F&& statements);
  void write_pair_rows(const std::string& symbol, const std::string& tf, const std::vector<CandleRow>& rows,
                       bool replacing);

  QString db_path_;
  ChartCacheOptions options_;
  const Clock* clock_;
  std::mutex lock_;
  sqlite::Database db_;
};

}  // namespace vantrel
