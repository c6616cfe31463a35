#pragma once
// Feeds candle_row_changes() (storage/change_journal.h) from every
// connection. A writer of `candles` notes the pair and bar times it
// changed, inside the transaction that changes them; the
// connection's commit publishes the notes, its rollback drops them.
// SQLite's update hook counts the rows each transaction really changed, so a
// change no writer noted publishes as unknown instead of going unseen.
#include <QtGlobal>

#include <string_view>

struct sqlite3;

namespace vantrel::sqlite {
class Database;
}

namespace vantrel::candle_rows {

// The database wrapper's calls as a connection opens and before it closes.
void watch(sqlite3* db);
void unwatch(sqlite3* db);

// `rows` changes to the pair's rows with first_t <= t <= last_t, made in
// the connection's open transaction; noted after they are made.
void note(sqlite::Database& db, std::string_view symbol, std::string_view timeframe, qint64 first_t,
          qint64 last_t, qint64 rows);
// Changes no pair or span can describe, such as a delete of every row.
void note_unknown(sqlite::Database& db);

}  // namespace vantrel::candle_rows
