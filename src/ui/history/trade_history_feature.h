#pragma once
// The Trade History feature: the selected account's closed-trade rows with
// their last error and update time, and the fetcher that gets them on a
// named worker thread. An answer comes back queued to the GUI thread while
// the feature lives; one that a later request or an account switch made
// stale is dropped by its request token. Once installed it also owns the
// dock with its table, the refresh, Save History and the chart overlays.
// The window builds it with what it reads of the other features and
// connects its signals. GUI thread only.
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/workspace/trade_history_marks.h"

#include "application/trading_runtime/broker_time_context.h"
#include "core/async.h"
#include "core/json.h"
#include "core/result.h"
#include "ui/common/dock_placement.h"
#include "ui/common/trade_history_state.h"
#include "ui/history/trade_history_fetcher.h"

class QDockWidget;
class QWidget;

namespace vantrel {

class CandleStore;
class ChartPanel;
class Clock;
class JournalFeature;
class TradeHistoryRefreshQueue;
class RiskLock;
class Scheduler;
class ShellPrompts;
struct SelectedTradeAccount;
class TradeConnection;
class TradeDockFrame;
class TradeHistoryDock;
class TradeLevelTraces;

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

// What the Trade History reads of the accounts, the positions monitor and
// the Darid-Izor terminal; the window answers it. Each default answers
// "none".
class TradeHistoryReads {
 public:
  virtual ~TradeHistoryReads() = default;
  // ---- the selected account
  virtual std::string selected_account_key() { return {}; }
  // Whether the selection, its connection or the key runs on a broker clock.
  virtual bool uses_broker_time(const std::string& account_key) {
    (void)account_key;
    return false;
  }
  // The key's broker-time context, else the monitored account's.
  virtual Json broker_time_context(const std::string& account_key) {
    (void)account_key;
    return Json::object();
  }
  virtual std::optional<TradeHistoryRowTimes> row_times(const std::string& account_key) {
    (void)account_key;
    return std::nullopt;
  }
  // ---- the positions monitor
  virtual Result<std::string> monitor_account_key() { return Failure{"no positions monitor"}; }
  virtual TradeLevelTraces* level_traces() { return nullptr; }
  // ---- the Darid-Izor terminal
  virtual bool is_local_meta_session(const std::string& session) {
    (void)session;
    return false;
  }
  // The terminal's engine and context of the account put into the job; false: none.
  virtual bool local_meta_engine(TradeHistoryFetchJob& job, long long account_id,
                                 const std::string& session) {
    (void)job, (void)account_id, (void)session;
    return false;
  }
};

class TradeHistoryFeature : public QObject, public TradeHistoryState, public TradeHistoryMarks {
  Q_OBJECT

 public:
  // The connection and clock are required; the rest is needed only by the
  // installed dock (a null part answers "none"; the frame is required
  // there).
  struct Dependencies {
    const TradeConnection* connection = nullptr;
    const Clock* clock = nullptr;
    // Arms the automatic refreshes and redraws; null: Qt's timers.
    Scheduler* scheduler = nullptr;
    // Starts each fetch's worker (the window's tracked, named thread; empty: the global pool).
    Launcher launcher;
    // Starts Save History's export worker (empty: the global pool).
    Launcher export_launcher;
    // The preferences, the time zone and the Darid-Izor account cache.
    CandleStore* store = nullptr;
    // The dock's and the dialogs' parent.
    QWidget* parent = nullptr;
    // The window it lives in: the prompts, the theme, the columns family
    // and the watch that places the columns button.
    std::shared_ptr<TradeDockFrame> frame;
    // The journal (null: none).
    JournalFeature* journal = nullptr;
    // The bottom docks: its placement (first showing beside Live Trades).
    DockPlacement placement;
    // The chart panels in force (null: none).
    const std::vector<ChartPanel*>* chart_panels = nullptr;
    // The account saved for the next start (null: none).
    const SelectedTradeAccount* persisted_account = nullptr;
    // What it reads of the accounts, the monitor and the Darid-Izor terminal; null: none.
    std::shared_ptr<TradeHistoryReads> reads;
    // The risk lock: its review mode, its runtime's poll and its mirror of a
    // Darid-Izor account's fetched lists (null: none).
    RiskLock* risk_lock = nullptr;
    // Holds the refreshes asked during a fetch (null: none).
    TradeHistoryRefreshQueue* refresh_queue = nullptr;
  };

  explicit TradeHistoryFeature(Dependencies dependencies, QObject* parent = nullptr);
  ~TradeHistoryFeature() override;
  TradeHistoryFeature(const TradeHistoryFeature&) = delete;
  TradeHistoryFeature& operator=(const TradeHistoryFeature&) = delete;

  const TradeConnection& connection() const { return connection_; }
  const Dependencies& dependencies() const { return d_; }
  const Clock& clock() const { return clock_; }
  Scheduler& scheduler() const { return scheduler_; }
  ShellPrompts& prompts() const;
  JournalFeature* journal() const { return d_.journal; }
  // Null until given; the dock needs one.
  TradeDockFrame* frame() const { return d_.frame.get(); }
  TradeHistoryReads& reads() const { return d_.reads ? *d_.reads : no_reads_; }

  // Builds the dock's parts and answers the refresh and redraw requests
  // from here on; reads the start-up range preference.
  void install();
  // The dock and its parts go (the window's teardown, before the columns family).
  void uninstall();
  // Null until installed.
  TradeHistoryDock* dock() const { return dock_.get(); }
  // Builds the dock on first use, shows it, redraws and fetches.
  void open();
  // A fetch is running.
  bool inflight() const override;
  // Whether the rows are shown on the charts, and every chart's list again.
  bool overlays_shown() const override;
  void refresh_overlays() override;
  // The dock's rows, status and hint again: now, or with `allow_defer` on
  // the redraw's queue (held back while a chart gesture runs).
  void redraw_window(bool allow_defer);

  // ---- rows
  const Json& rows() const override { return *rows_; }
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
  // An account switch: no rows, no error, no expanded partial closes, and
  // the answers still on their way dropped.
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
  // why ("manual", "connect", …; empty: a direct forced refresh). The dock's
  // fetch answers it; without a dock nothing happens.
  void refresh(bool force, const std::string& source = {});

  // The rows shown again (deferred while a chart gesture runs).
  void redraw() { redraw_window(true); }
  // A forced refresh after the delay, for the reason ("position.closed";
  // empty: "auto"). A later one supersedes one still waiting, so a burst
  // fetches once, for its last reason.
  void schedule_refresh(const std::string& reason, int delay_ms);
  long long auto_refresh_token() const { return auto_refresh_token_; }

 signals:
  // A new list of rows: the dock redraws.
  void rows_changed();
  void fetched(const vantrel::TradeHistoryAnswer& answer);

 private:
  Dependencies d_;
  mutable TradeHistoryReads no_reads_;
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
  std::unique_ptr<TradeHistoryDock> dock_;
};

}  // namespace vantrel
