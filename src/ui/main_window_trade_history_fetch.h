#pragma once
// The Trade History's fetch: whether a refresh is needed (connection,
// duplicate and throttle checks), the fetch of the closed trades from the
// demo broker on the GUI thread or from the Darid-Izor terminal or the
// account's relay on a tracked worker, the apply that turns them into the
// dock's sorted rows and drops results of an older request token, the
// automatic refreshes coalesced by their generation, and Save History,
// which refreshes the range and writes the history folder through the
// archive. GUI thread only; the worker gets copies of what it needs.
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "core/json.h"
#include "core/result.h"
#include "trading/engines/base.h"

class QProgressDialog;

namespace vantrel {

class MainWindow;
class MainWindowTradeHistory;

inline constexpr const char* TRADE_HISTORY_WORKER_NAME = "_TradeHistoryWorker";
inline constexpr const char* TRADE_HISTORY_WORKER_SLOT = "_trade_history_worker";
inline constexpr const char* TRADE_HISTORY_NOT_READY = "proxy connection is not ready";
inline constexpr const char* TRADE_HISTORY_WARD_HAVEN_LOCKED_PREFIX = "WARD_HAVEN_LOCKED:";

// (session, relay host, relay port, fetch from, fetch to): equal ones ask for the same data.
using TradeHistorySignature = std::tuple<std::string, std::string, int, long long, long long>;

// What one fetch reads, taken on the GUI thread before it starts.
struct TradeHistoryFetchJob {
  enum class Kind { Demo, DaridIzor, Relay };
  Kind kind = Kind::Relay;
  std::string session;
  std::string host;
  int port = 0;
  long long from_s = 0;  // the visible range, to exclusive
  long long to_s = 0;
  int padding_s = 0;
  std::optional<long long> broker_offset_s;  // Darid-Izor only
  std::shared_ptr<const TradeEngine> engine;
  TradeConnectionContext context;
};

// The query range a Darid-Izor fetch asks the terminal for: the visible
// range on the broker's clock, widened by the padding.
std::pair<long long, long long> trade_history_query_range(const TradeHistoryFetchJob& job);
// Runs one fetch; blocking, any thread. The rows are the closed trades the
// source gives, still on its clock and padded.
Result<Json> fetch_trade_history_rows(const TradeHistoryFetchJob& job);
// The throttle interval of a refresh source (trimmed, lower-cased); 0: none.
int trade_history_source_min_interval_ms(const std::string& source);

class MainWindowTradeHistoryFetch {
 public:
  MainWindowTradeHistoryFetch(MainWindow& window, MainWindowTradeHistory& history);
  ~MainWindowTradeHistoryFetch();
  MainWindowTradeHistoryFetch(const MainWindowTradeHistoryFetch&) = delete;
  MainWindowTradeHistoryFetch& operator=(const MainWindowTradeHistoryFetch&) = delete;

  // Answers the window's trade-history sources from here on.
  void install();

  void _trade_history_refresh(bool force = false, const std::string& source = {});
  void _schedule_trade_history_auto_refresh(const std::string& reason = {}, int delay_ms = 0);
  static int _trade_history_source_min_interval_ms(const std::string& source) {
    return trade_history_source_min_interval_ms(source);
  }
  void _apply_trade_history_result(long long token, bool ok, const Json& rows, const std::string& error);

  // ---- Save History
  void _on_save_trade_history_clicked();
  void _set_trade_history_export_busy(bool busy);
  void _complete_pending_trade_history_export();
  void _fail_pending_trade_history_export(const std::string& message);

  // ---- the review mode's answers
  void set_review_rows(const Json& rows, const std::string& last_error);
  void complete_review_export(bool ok, const std::string& error);

  bool inflight() const { return inflight_; }
  const std::string& last_range_text() const { return last_range_text_; }
  long long auto_refresh_token() const { return auto_refresh_token_; }
  int fetches_started() const { return fetches_started_; }
  const std::string& export_destination() const { return export_destination_; }
  bool export_busy() const { return export_busy_; }

 private:
  struct Started {
    TradeHistorySignature signature;
    std::string session;
    std::string source;
    long long account_id = 0;
    long long from_s = 0;
    long long to_s = 0;
  };
  std::optional<TradeHistoryFetchJob> prepare_job(const std::string& session, const std::string& host,
                                                  int port, long long account_id, long long from_s,
                                                  long long to_s);
  void start_worker(TradeHistoryFetchJob job, long long token);
  Json shown_rows(const Json& rows);
  void mirror_rows(const Json& rows);
  void redraw(bool allow_defer);
  void drain_queue();
  void set_status_text(const std::string& text);

  MainWindow& window_;
  MainWindowTradeHistory& history_;
  QObject alive_;
  bool inflight_ = false;
  std::optional<TradeHistorySignature> inflight_signature_;
  std::optional<Started> started_;
  std::string last_range_text_;
  std::optional<TradeHistorySignature> last_fetch_signature_;
  qint64 last_fetch_ms_ = 0;
  long long auto_refresh_token_ = 0;
  int fetches_started_ = 0;
  std::string export_destination_;
  bool export_busy_ = false;
};

}  // namespace vantrel
