#pragma once
// The Trade History feature: the selected account's closed-trade rows with
// their last error and update time, and the fetcher that gets them on a
// named worker thread. An answer comes back queued to the GUI thread while
// the feature lives; one that a later request or an account switch made
// stale is dropped by its request token. The window builds it with the
// trade connection it reads and connects its signals. GUI thread only.
#include <QObject>

#include <functional>
#include <memory>
#include <string>

#include "core/async.h"
#include "core/json.h"
#include "ui/history/trade_history_fetcher.h"

namespace vantrel {

class Clock;
class Scheduler;
class TradeConnection;

// What one fetch answered, with the request token it was started under.
// Its lists are shared, and freed off the GUI thread by whoever lets go last.
struct TradeHistoryAnswer {
  long long token = 0;
  bool ok = false;
  std::shared_ptr<const Json> fetched;  // never null
  // The fetch's rows made ready on the worker; null when none was asked or it failed.
  std::shared_ptr<const Json> prepared;
  std::string error;
  const Json& rows() const { return *fetched; }
};

// Turns a fetch's rows into the ready ones, on the worker; any thread.
using TradeHistoryPrepare = std::function<Json(const Json& fetched)>;

class TradeHistoryFeature : public QObject {
  Q_OBJECT

 public:
  // The scheduler arms the automatic refreshes (null: Qt's timers); the
  // launcher starts each fetch's worker (the window's tracked, named
  // thread; empty: the global pool).
  TradeHistoryFeature(const TradeConnection& connection, const Clock& clock, Scheduler* scheduler,
                      Launcher launcher, QObject* parent = nullptr);
  ~TradeHistoryFeature() override;
  TradeHistoryFeature(const TradeHistoryFeature&) = delete;
  TradeHistoryFeature& operator=(const TradeHistoryFeature&) = delete;

  const TradeConnection& connection() const { return connection_; }

  // ---- rows
  const Json& rows() const { return *rows_; }
  // The same list, shared: a view of it stays valid after a new list came.
  std::shared_ptr<const Json> shared_rows() const { return rows_; }
  // Every new list gets a new revision, which the dock's redraw compares.
  long long rows_revision() const { return rows_revision_; }
  const std::string& last_error() const { return last_error_; }
  qint64 last_update_ms() const { return last_update_ms_; }
  // A new list (anything but a list reads as none); then rows_changed.
  void set_rows(Json rows);
  // The same for a list already shared (null reads as none).
  void set_rows(std::shared_ptr<const Json> rows);
  void set_last_error(std::string error) { last_error_ = std::move(error); }
  // The rows are current as of now; 0: never fetched.
  void mark_updated();
  void clear_updated() { last_update_ms_ = 0; }
  // An account switch: no rows, no error, and the answers still on their way dropped.
  void reset();

  // ---- fetch
  long long request_token() const { return request_token_; }
  // A new request token: answers of older ones are stale from now on.
  long long advance_request_token() { return ++request_token_; }
  // Runs the job on a worker; its answer arrives through `fetched` on this
  // object's thread, while this object lives. Call advance_request_token first.
  // `prepare`, when given, makes the rows of a fetch that succeeded ready there too.
  void start_fetch(TradeHistoryFetchJob job, long long token, TradeHistoryPrepare prepare = {});
  // Makes fetched rows ready again on a worker (what they were made from
  // changed meanwhile); the answer arrives through `fetched` as a fetch's.
  void start_prepare(std::shared_ptr<const Json> fetched, long long token, TradeHistoryPrepare prepare);

  // ---- what the other features ask of the history
  // A refresh of the rows: `force` even when nothing changed; `source` says
  // why ("manual", "connect", …; empty: a direct forced refresh). Whoever
  // shows the history answers it; without a dock nothing happens.
  void refresh(bool force, const std::string& source = {}) { emit refresh_requested(force, source); }
  // The rows shown again (deferred while a chart gesture runs).
  void redraw() { emit redraw_requested(); }
  // A forced refresh after the delay, for the reason ("position.closed";
  // empty: "auto"). A later one supersedes one still waiting, so a burst
  // fetches once, for its last reason.
  void schedule_refresh(const std::string& reason, int delay_ms);
  long long auto_refresh_token() const { return auto_refresh_token_; }

 signals:
  void rows_changed();
  void refresh_requested(bool force, const std::string& source);
  void redraw_requested();
  void fetched(const vantrel::TradeHistoryAnswer& answer);

 private:
  const TradeConnection& connection_;
  const Clock& clock_;
  Scheduler& scheduler_;
  Launcher launcher_;
  void deliver(long long token, const Result<TradeHistoryAnswer>& answer);

  std::shared_ptr<const Json> rows_;
  long long rows_revision_ = 0;
  std::string last_error_;
  qint64 last_update_ms_ = 0;
  long long request_token_ = 0;
  long long auto_refresh_token_ = 0;
};

}  // namespace vantrel
