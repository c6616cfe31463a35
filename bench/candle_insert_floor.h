#pragma once
// The plain SQLite insert of every `candles` column, no logic: the floor the
// candle-writing benches measure the Store's writes against.
#include <sqlite3.h>

namespace candle_insert_floor {

// Parameters 1 to 14 in the table's column order; null when it cannot be prepared.
inline sqlite3_stmt* prepare(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO candles (symbol, tf, t, broker_open_ts, open_time_utc, close_time_utc, "
                     "broker_open_time, o, h, l, c, v, confirmed, source) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                     -1, &st, nullptr);
  return st;
}

}  // namespace candle_insert_floor
