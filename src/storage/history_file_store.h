#pragma once
// Daily history files: the bars of one (symbol, timeframe) pair as one
// compressed file per broker day under the data folder's cache/hist, with a
// status row per day and a job row per write attempt in the main database
// file, on a connection of the store's own. A day enters only whole and
// validated, and is read only while its row says "complete" and the file
// still hashes to the recorded digest. Replacing a day is crash-safe: the
// new file waits under a name of its own until its row is committed, and a
// reader that finds the row ahead of the file moves the waiting file in. Decoded days stay in a bounded
// least-recently-used cache.
//
// Safe to call from any thread. Database failures come back as a failed
// Result; nothing throws out of a public operation except the constructor.
#include <QString>
#include <QtGlobal>

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/result.h"
#include "domain/bars.h"
#include "storage/sqlite.h"

namespace vantrel {

class Clock;

inline constexpr const char* DAY_STATUS_MISSING = "missing";
inline constexpr const char* DAY_STATUS_COMPLETE = "complete";
inline constexpr const char* DAY_STATUS_INVALID = "invalid";

// One `history_day_status` row; status "missing" (and only the day) when
// there is none.
struct DayStatus {
  std::string symbol;
  std::string tf;
  qint64 server_day_start = 0;
  std::string server_date;
  std::string status = DAY_STATUS_MISSING;
  std::string file_path;
  qint64 expected_count = 0;
  qint64 actual_count = 0;
  qint64 server_day_end = 0;
  qint64 first_open_ts = 0;
  qint64 last_open_ts = 0;
  qint64 file_size = 0;
  std::string data_hash;
  qint64 format_version = 0;
  qint64 rules_version = 0;
  qint64 validated_at = 0;
};

struct HistoryCacheCounts {
  qint64 history_days = 0;           // status rows of any status
  qint64 history_complete_days = 0;  // rows whose status is "complete"
  qint64 history_files = 0;          // ".vtld" files under the root
  qint64 history_cache_files = 0;    // every file under the root
  qint64 history_bytes = 0;          // their total size
  qint64 history_indexed_bytes = 0;  // file_size summed over the rows
  qint64 total = 0;                  // history_files

  bool operator==(const HistoryCacheCounts&) const = default;
};

struct HistoryFileStoreOptions {
  int busy_timeout_ms = 15000;
  // Times of status and job rows; the process clock when null.
  const Clock* clock = nullptr;
  qint64 day_cache_budget = 33'554'432;
  // For tests: called between the steps of a day write, with "file_written"
  // (the new file lies under its own name) and "row_committed" (the row
  // names the new file, which is not yet in place).
  std::function<void(const char* step)> after_write_step;
};

class HistoryFileStore {
 public:
  static constexpr int FORMAT_VERSION = 1;
  static constexpr int RULES_VERSION = 2;
  static constexpr int BAR_ARRAY_FORMAT = 2;
  static constexpr qint64 DAY_START_GRACE_SECONDS = 7200;
  static constexpr qint64 DAY_END_GRACE_SECONDS = 900;
  static constexpr qint64 DAY_SECONDS = 86400;

  // db_path empty: the data folder's database file; root_dir empty:
  // cache/hist beside the database file. Creates both folders, opens the
  // connection and the tables. Throws std::runtime_error; open() does not.
  explicit HistoryFileStore(const QString& db_path = {}, const QString& root_dir = {},
                            HistoryFileStoreOptions options = {});
  ~HistoryFileStore();
  HistoryFileStore(const HistoryFileStore&) = delete;
  HistoryFileStore& operator=(const HistoryFileStore&) = delete;

  static Result<std::unique_ptr<HistoryFileStore>> open(const QString& db_path = {},
                                                        const QString& root_dir = {},
                                                        HistoryFileStoreOptions options = {});

  // Empties the day cache and closes the connection; later calls fail.
  void close();
  const QString& root_dir() const { return root_; }

  // ---- per-timeframe rules (trimmed, any case, "" as M1)
  static int rules_version(std::string_view timeframe);
  static int expected_count(std::string_view timeframe);
  static int lazy_page_days(std::string_view timeframe);
  static int lazy_page_bar_target(std::string_view timeframe);

  // ---- days: a bar's day is its order time rounded down to 86,400 s
  static qint64 server_day_start(qint64 ts);
  static qint64 normalize_server_day_end(qint64 day_start, qint64 day_end);
  // "2024-03-15"; empty when there is no day.
  static std::string server_date(qint64 day_start);
  static qint64 day_start_for_bar(const Bar& bar);
  // Day -> that day's bars, sorted and unique; bars without a day are dropped.
  static std::map<qint64, std::vector<Bar>> split_by_day(const std::vector<Bar>& bars);
  static qint64 latest_day_start(const std::vector<Bar>& bars, qint64 fallback_server_time = 0);
  static qint64 previous_day_start(qint64 day_start);
  // The newest day with bars older than ts.
  static qint64 target_day_before(qint64 ts);
  // Sorted by order time; of two bars with one order time the later stays;
  // order times not above 0 are dropped.
  static std::vector<Bar> sorted_unique(std::vector<Bar> bars);
  // "ok" or the first failure: "empty", "missing_day", "too_many_bars",
  // "outside_day", "bad_ohlc", "partial_day_start", "partial_day_end".
  static std::string validate_day(std::string_view timeframe, qint64 day_start, qint64 day_end,
                                  const std::vector<Bar>& sorted_bars);
  // Where a day's file lies; the symbol and timeframe can never leave the root.
  QString day_file_path(std::string_view symbol, std::string_view timeframe, qint64 day_start) const;
  static QString symbol_folder(std::string_view symbol);

  // ---- writes
  // Validates and writes one day; true when written. A day that fails
  // validation is recorded "invalid", unless the day is already complete:
  // then the earlier file and row stay and only the job row tells. Folder,
  // file and database failures fail the call.
  Result<bool> write_complete_day(std::string_view symbol, std::string_view timeframe, qint64 day_start,
                                  const std::vector<Bar>& bars, qint64 day_end = 0,
                                  qint64 source_server_time = 0);
  // Every day of the bars before current_day_start (all when 0); the days written.
  Result<int> write_historical_days(std::string_view symbol, std::string_view timeframe,
                                    const std::vector<Bar>& bars, qint64 current_day_start = 0,
                                    qint64 source_server_time = 0);

  // ---- reads
  Result<DayStatus> day_status(std::string_view symbol, std::string_view timeframe, qint64 day_start);
  // The day's bars, oldest first, when complete and intact; a failed check
  // marks the day and answers empty.
  Result<std::vector<Bar>> load_day_if_complete(std::string_view symbol, std::string_view timeframe,
                                                qint64 day_start);
  // The newest loadable complete day before the given one, else 0.
  Result<qint64> latest_complete_day_before(std::string_view symbol, std::string_view timeframe,
                                            qint64 before_day_start);
  // The newest `limit` stored bars, oldest first. There is no forming bar
  // here; the name matches the chart cache's read.
  Result<std::vector<Bar>> get_recent_bars_with_current(std::string_view symbol, std::string_view timeframe,
                                                        qint64 limit);
  Result<BarPage> get_bars_before_page(std::string_view symbol, std::string_view timeframe, qint64 before_t,
                                       qint64 limit);
  // The same page and the days its answer rests on: a change to any day of
  // first_day..last_day (every day up to last_day when first_day is 0), as
  // history_day_changes() tells it, may change the page.
  struct DayPage {
    BarPage page;
    qint64 first_day = 0;
    qint64 last_day = 0;
  };
  Result<DayPage> read_day_page(std::string_view symbol, std::string_view timeframe, qint64 before_t,
                                qint64 limit);

  // ---- counts and clearing
  HistoryCacheCounts count_history_cache_records();
  // Empties both tables, the root's contents and the day cache; the counts
  // before. A root that resolves to a file-system root is refused.
  Result<HistoryCacheCounts> clear_history_cache();

  // Days the cache holds and their weight.
  std::size_t cached_day_count() const;
  qint64 cached_weight() const;

 private:
  using DayKey = std::tuple<std::string, std::string, qint64>;
  using SharedBars = std::shared_ptr<const std::vector<Bar>>;
  struct CacheEntry {
    DayKey key;
    std::string hash;
    SharedBars bars;
    qint64 weight = 0;
  };

  qint64 now_s() const;
  void create_tables();
  void upsert_status(sqlite::Database& db, const std::string& symbol, const std::string& tf, qint64 day,
                     qint64 day_end, const std::string& status, const std::string& path,
                     const std::vector<Bar>& bars, qint64 file_size, const std::string& hash,
                     qint64 source_server_time, qint64 now);
  void insert_job(sqlite::Database& db, const std::string& symbol, const std::string& tf, qint64 day,
                  const std::string& result, const std::string& error, qint64 now);
  void mark_unreadable(const std::string& symbol, const std::string& tf, qint64 day, const std::string& hash,
                       const char* reason);
  // load_day_if_complete on a normalised symbol and timeframe, sharing the cached bars; never null.
  Result<SharedBars> load_day_shared(const std::string& symbol, const std::string& tf, qint64 day);
  SharedBars cached(const DayKey& key, const std::string& hash);
  void put_cached(DayKey key, std::string hash, SharedBars bars, qint64 file_size);
  std::vector<qint64> complete_days(const std::string& symbol, const std::string& tf, qint64 before_day,
                                    int limit);

  QString db_path_;
  QString root_;
  HistoryFileStoreOptions options_;
  const Clock* clock_;

  std::mutex db_lock_;  // every statement and commit on db_
  sqlite::Database db_;
  sqlite::Statement load_status_;
  // The complete days before a day, and of every day: asked once per page read.
  sqlite::Statement complete_before_;
  sqlite::Statement complete_all_;
  bool closed_ = false;

  mutable std::recursive_mutex cache_lock_;  // never held with db_lock_
  std::list<CacheEntry> lru_;                // least recently used first
  std::map<DayKey, std::list<CacheEntry>::iterator> index_;
  qint64 cache_weight_ = 0;
};

}  // namespace vantrel
