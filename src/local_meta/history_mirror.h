#pragma once
// A copy of the closed-trade rows last seen for each Darid-Izor account, in
// an SQLite file of its own, so a risk-locked account's history can be
// reviewed without attaching the terminal. Queueing is an in-memory merge
// on the caller's thread; one writer thread writes each debounce window's
// batches in one transaction. Rows are only added or replaced.
#include <QString>

#include <memory>
#include <string>

#include "core/json.h"

namespace vantrel {

class Clock;

// Lower-case hex SHA-256 of the canonical identity (platform, login,
// server, company, terminal, local id) of an account.
std::string local_meta_history_account_scope(long long account_id, const Json& account);
// "position:<n>", "deal:<n>" or "row:<hash of the row's trade fields>".
std::string local_meta_history_trade_key(const Json& row);
// A risk-lock trade projection as a closed-trade history row.
Json normalize_ward_haven_trade(const Json& trade);
// Unix seconds of a time that may be given in milliseconds.
long long history_epoch_seconds(const Json& value);

class LocalMetaHistoryMirror {
 public:
  static constexpr double DEFAULT_DEBOUNCE_S = 0.35;
  static constexpr const char* WRITER_THREAD_NAME = "Vantrel-LocalMetaHistoryMirror";

  // Starts the writer; the clock stamps the writes (the process clock when null).
  explicit LocalMetaHistoryMirror(QString db_path, double debounce_s = DEFAULT_DEBOUNCE_S,
                                  const Clock* clock = nullptr);
  ~LocalMetaHistoryMirror();
  LocalMetaHistoryMirror(const LocalMetaHistoryMirror&) = delete;
  LocalMetaHistoryMirror& operator=(const LocalMetaHistoryMirror&) = delete;

  const QString& db_path() const;

  // Never touches the database. Elements that are not mappings are dropped.
  void enqueue_upsert(long long account_id, const Json& account, const Json& rows,
                      const std::string& source = "metatrader", long long range_from = 0,
                      long long range_to = 0);
  // The scope's stored rows, newest first; from any thread. Empty when the
  // file does not exist (it is not created) or on a database error.
  Json read_rows(long long account_id, const Json& account, long long range_from = 0,
                 long long range_to = 0) const;
  // Waits, at most the time-out, until what was queued so far is written
  // (or dropped); true when nothing is left. For readers that must see it.
  bool wait_written(double timeout_s) const;
  // Stops the writer after it wrote what is pending; waits at most the time-out.
  void close(double timeout_s = 1.5);

  // Transactions committed and batches dropped after a failed write.
  int commits() const;
  int dropped_batches() const;
  bool writer_running() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace vantrel
