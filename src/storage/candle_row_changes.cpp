#include "storage/candle_row_changes.h"

#include <sqlite3.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "storage/change_journal.h"
#include "storage/sqlite.h"

namespace vantrel::candle_rows {
namespace candle_row_changes_cpp {

struct Note {
  std::string symbol;
  std::string timeframe;
  ChangeJournal::Span keys;
  qint64 rows = 0;
};

// One connection's open transaction. The hooks run on whichever thread
// steps the connection, the notes on the writer's; the lock keeps them apart.
struct Watched {
  std::mutex lock;
  std::vector<Note> notes;
  qint64 counted = 0;
  bool unknown = false;
};

// The watched connections. Never destroyed: a store closed by another
// static's destructor at exit still finds it.
struct Registry {
  std::mutex lock;
  std::map<sqlite3*, std::unique_ptr<Watched>> connections;
};

Registry& registry() {
  static Registry* const watched = new Registry;
  return *watched;
}

Watched* watched(sqlite3* db) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  const auto it = r.connections.find(db);
  return it == r.connections.end() ? nullptr : it->second.get();
}

void on_update(void* context, int, const char* database, const char* table, sqlite3_int64) {
  if (std::strcmp(table, "candles") != 0 || std::strcmp(database, "main") != 0) return;
  auto* w = static_cast<Watched*>(context);
  std::lock_guard<std::mutex> guard(w->lock);
  ++w->counted;
}

// Runs just before the commit is final: a reader on another connection may
// learn of a change a moment before it sees the rows, never after.
int on_commit(void* context) {
  auto* w = static_cast<Watched*>(context);
  std::lock_guard<std::mutex> guard(w->lock);
  qint64 noted = 0;
  for (const Note& n : w->notes) noted += n.rows;
  // A delete of every row is not counted row by row; its writer says it is unknown.
  if (w->unknown || w->counted > noted) {
    candle_row_changes().record_unknown();
  } else if (w->counted > 0) {
    for (const Note& n : w->notes) candle_row_changes().record(n.symbol, n.timeframe, n.keys, n.rows);
  }
  w->notes.clear();
  w->counted = 0;
  w->unknown = false;
  return 0;
}

void on_rollback(void* context) {
  auto* w = static_cast<Watched*>(context);
  std::lock_guard<std::mutex> guard(w->lock);
  w->notes.clear();
  w->counted = 0;
  w->unknown = false;
}

}  // namespace candle_row_changes_cpp

namespace crc = candle_row_changes_cpp;

void watch(sqlite3* db) {
  if (!db) return;
  auto owned = std::make_unique<crc::Watched>();
  crc::Watched* w = owned.get();
  {
    crc::Registry& r = crc::registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.connections[db] = std::move(owned);
  }
  sqlite3_update_hook(db, crc::on_update, w);
  sqlite3_commit_hook(db, crc::on_commit, w);
  sqlite3_rollback_hook(db, crc::on_rollback, w);
}

void unwatch(sqlite3* db) {
  if (!db) return;
  sqlite3_update_hook(db, nullptr, nullptr);
  sqlite3_commit_hook(db, nullptr, nullptr);
  sqlite3_rollback_hook(db, nullptr, nullptr);
  crc::Registry& r = crc::registry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.connections.erase(db);
}

void note(sqlite::Database& db, std::string_view symbol, std::string_view timeframe, qint64 first_t,
          qint64 last_t, qint64 rows) {
  // Outside a transaction the change is committed already, and published
  // unknown as nobody had noted it; a late note would only wait for the next
  // commit and be taken for its changes.
  if (sqlite3_get_autocommit(db.handle())) return;
  crc::Watched* w = crc::watched(db.handle());
  if (!w) {
    candle_row_changes().record_unknown();
    return;
  }
  std::lock_guard<std::mutex> guard(w->lock);
  w->notes.push_back(crc::Note{std::string(symbol), std::string(timeframe), {first_t, last_t}, rows});
}

void note_unknown(sqlite::Database& db) {
  crc::Watched* w = crc::watched(db.handle());
  if (!w || sqlite3_get_autocommit(db.handle())) {
    candle_row_changes().record_unknown();
    return;
  }
  std::lock_guard<std::mutex> guard(w->lock);
  w->unknown = true;
}

}  // namespace vantrel::candle_rows
