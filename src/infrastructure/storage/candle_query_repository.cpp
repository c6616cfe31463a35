#include "core/result.h"
#include "infrastructure/storage/candle_query_repository.h"

#include <algorithm>
#include <limits>
#include <string>

#include "storage/bar_rows.h"
#include "storage/candle_row_changes.h"
#include "storage/sqlite.h"
#include "storage/sqlite_counted.h"

namespace vantrel {
namespace candle_query_repository_cpp {

std::string select_bars(const char* tail) {
  return std::string("SELECT ") + bar_rows::CANDLE_COLUMNS + " FROM candles WHERE symbol = ? AND tf = ? " +
         tail;
}

qint64 count_of(sqlite::Database& db, const char* sql) {
  qint64 n = 0;
  sqlite::counted("candle_query_repository.count_of", [&] {
    auto v = db.query_value(sql);
    n = v ? v->to_int64() : 0;
  });
  return n;
}

template <class F>
int deleting(sqlite::Database& db, bool commit, F&& run) {
  if (!commit) return run();
  sqlite::Transaction tx(db, sqlite::TransactionMode::immediate);
  const int n = run();
  tx.commit();
  return n;
}

}  // namespace candle_query_repository_cpp

std::vector<Bar> CandleQueryRepository::read_all(sqlite::Statement& st) const {
  std::vector<Bar> bars;
  while (st.step()) bars.push_back(bar_rows::read_bar(st, 0, open_time_from_t_));
  return bars;
}

std::vector<Bar> CandleQueryRepository::get_bars(std::string_view symbol, std::string_view timeframe,
                                                 std::optional<qint64> since_t) {
  using namespace candle_query_repository_cpp;
  auto st = db_.prepare(select_bars(since_t ? "AND t >= ? ORDER BY t ASC" : "ORDER BY t ASC"));
  st.bind_text(1, symbol);
  st.bind_text(2, timeframe);
  if (since_t) st.bind_int64(3, *since_t);
  return read_all(st);
}

std::vector<Bar> CandleQueryRepository::get_bars_range(std::string_view symbol, std::string_view timeframe,
                                                       qint64 start_t, qint64 end_t) {
  using namespace candle_query_repository_cpp;
  auto st = db_.prepare(select_bars("AND t >= ? AND t < ? ORDER BY t ASC"));
  st.bind_text(1, symbol);
  st.bind_text(2, timeframe);
  st.bind_int64(3, start_t);
  st.bind_int64(4, end_t);
  return read_all(st);
}

std::optional<qint64> CandleQueryRepository::get_last_bar_time(std::string_view symbol,
                                                               std::string_view timeframe) {
  auto v = db_.query_value("SELECT MAX(t) FROM candles WHERE symbol = ? AND tf = ?",
                           {std::string(symbol), std::string(timeframe)});
  if (!v || v->is_null()) return std::nullopt;
  return v->to_int64();
}

std::optional<double> CandleQueryRepository::get_last_close(std::string_view symbol,
                                                            std::string_view timeframe) {
  auto v = db_.query_value("SELECT c FROM candles WHERE symbol = ? AND tf = ? ORDER BY t DESC LIMIT 1",
                           {std::string(symbol), std::string(timeframe)});
  if (!v || v->is_null()) return std::nullopt;
  return v->to_double();
}

std::optional<CurrentBar> CandleQueryRepository::get_current_bar(std::string_view symbol,
                                                                 std::string_view timeframe) {
  auto st = db_.prepare("SELECT t, o, h, l, c, v, bid, ask FROM bar_current WHERE symbol = ? AND tf = ?");
  st.bind_text(1, symbol);
  st.bind_text(2, timeframe);
  if (!st.step()) return std::nullopt;
  CurrentBar bar;
  bar.time = st.column_int64(0);
  bar.open = st.column_double(1);
  bar.high = st.column_double(2);
  bar.low = st.column_double(3);
  bar.close = st.column_double(4);
  bar.volume = st.column_double(5);
  bar.bid = st.column_double(6);
  bar.ask = st.column_double(7);
  return bar;
}

std::vector<Bar> CandleQueryRepository::get_recent_bars(std::string_view symbol, std::string_view timeframe,
                                                        qint64 limit) {
  using namespace candle_query_repository_cpp;
  if (limit <= 0) return {};
  auto st = db_.prepare(select_bars("ORDER BY t DESC LIMIT ?"));
  st.bind_text(1, symbol);
  st.bind_text(2, timeframe);
  st.bind_int64(3, limit);
  auto bars = read_all(st);
  std::reverse(bars.begin(), bars.end());
  return bars;
}

BarPage CandleQueryRepository::get_bars_before_page(std::string_view symbol, std::string_view timeframe,
                                                    qint64 before_t, qint64 limit) {
  using namespace candle_query_repository_cpp;
  BarPage page;
  if (before_t <= 0 || limit <= 0) return page;
  auto st = db_.prepare(select_bars("AND t < ? ORDER BY t DESC LIMIT ?"));
  st.bind_text(1, symbol);
  st.bind_text(2, timeframe);
  st.bind_int64(3, before_t);
  st.bind_int64(4, limit + 1);
  page.bars = read_all(st);
  if (static_cast<qint64>(page.bars.size()) > limit) {
    page.has_more = true;
    page.bars.resize(static_cast<std::size_t>(limit));
  }
  std::reverse(page.bars.begin(), page.bars.end());
  return page;
}

int CandleQueryRepository::delete_current_bar(std::string_view symbol, std::string_view timeframe,
                                              bool commit) {
  return candle_query_repository_cpp::deleting(db_, commit, [&] {
    return db_.execute("DELETE FROM bar_current WHERE symbol = ? AND tf = ?",
                       {std::string(symbol), std::string(timeframe)});
  });
}

int CandleQueryRepository::delete_bars_after(std::string_view symbol, std::string_view timeframe,
                                             qint64 after_t, bool commit) {
  return candle_query_repository_cpp::deleting(db_, commit, [&] {
    const int n = db_.execute("DELETE FROM candles WHERE symbol = ? AND tf = ? AND t > ?",
                              {std::string(symbol), std::string(timeframe), after_t});
    candle_rows::note(db_, symbol, timeframe, after_t + 1, std::numeric_limits<qint64>::max(), n);
    return n;
  });
}

int CandleQueryRepository::clear_symbol_timeframe_history(std::string_view symbol, std::string_view timeframe,
                                                          bool commit) {
  return candle_query_repository_cpp::deleting(db_, commit, [&] {
    const std::vector<sqlite::Value> pair{std::string(symbol), std::string(timeframe)};
    int n = db_.execute("DELETE FROM candles WHERE symbol = ? AND tf = ?", pair);
    candle_rows::note(db_, symbol, timeframe, std::numeric_limits<qint64>::min(),
                      std::numeric_limits<qint64>::max(), n);
    n += db_.execute("DELETE FROM bar_current WHERE symbol = ? AND tf = ?", pair);
    return n;
  });
}

CandleCacheCounts CandleQueryRepository::count_records() {
  using namespace candle_query_repository_cpp;
  CandleCacheCounts counts;
  counts.candles = count_of(db_, "SELECT COUNT(*) FROM candles");
  counts.bar_current = count_of(db_, "SELECT COUNT(*) FROM bar_current");
  counts.total = counts.candles + counts.bar_current;
  return counts;
}

void CandleQueryRepository::clear_all(bool commit) {
  candle_query_repository_cpp::deleting(db_, commit, [&] {
    int n = db_.execute("DELETE FROM candles");
    candle_rows::note_unknown(db_);
    n += db_.execute("DELETE FROM bar_current");
    return n;
  });
}

}  // namespace vantrel
