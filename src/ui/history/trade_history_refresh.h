#pragma once
// The Trade History's refresh: whether one is needed (connection,
// duplicate and throttle checks), the job it hands the feature's worker
// with the plan by which the worker makes the shown rows, the apply that
// hands the feature those rows (made again when the plan no longer holds;
// the feature drops answers of an older request token), and Save History,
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
#include "ui/history/trade_history_fetcher.h"
#include "ui/history/trade_history_shown_rows.h"

class QProgressDialog;

namespace vantrel {

class TradeHistoryDock;
class TradeHistoryFeature;
struct TradeHistoryAnswer;

class TradeHistoryRefresh {
 public:
  TradeHistoryRefresh(TradeHistoryFeature& feature, TradeHistoryDock& history);
  ~TradeHistoryRefresh();
  TradeHistoryRefresh(const TradeHistoryRefresh&) = delete;
  TradeHistoryRefresh& operator=(const TradeHistoryRefresh&) = delete;

  void _trade_history_refresh(bool force = false, const std::string& source = {});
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
  // The refreshes asked of it since the start, whatever each then did: how
  // many, how many of them forced, and the last one's source.
  struct Asked {
    int count = 0;
    int forced = 0;
    std::string source;
  };
  const Asked& asked() const { return asked_; }
  const std::string& last_range_text() const { return last_range_text_; }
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
  // The monitored account's key; empty: none.
  std::string monitor_key() const;
  void apply_answer(const TradeHistoryAnswer& answer);
  void apply(long long token, bool ok, std::shared_ptr<const Json> shown, const std::string& error);
  // What the shown rows are made from, as of now.
  TradeHistoryShowPlan show_plan();
  // The shown rows made here, on the GUI thread.
  Json shown_rows(const Json& rows, const TradeHistoryShowPlan& plan);
  Json sorted_here(Json rows);
  void mirror_rows(const Json& rows);
  void redraw(bool allow_defer);
  void drain_queue();
  void set_status_text(const std::string& text);

  TradeHistoryDock& history_;
  TradeHistoryFeature& feature_;
  QObject alive_;
  bool inflight_ = false;
  std::optional<TradeHistorySignature> inflight_signature_;
  std::optional<Started> started_;
  // The plan the running fetch makes its rows with, and how often they were made again.
  std::optional<TradeHistoryShowPlan> plan_;
  int remade_ = 0;
  std::string last_range_text_;
  std::optional<TradeHistorySignature> last_fetch_signature_;
  qint64 last_fetch_ms_ = 0;
  int fetches_started_ = 0;
  Asked asked_;
  std::string export_destination_;
  bool export_busy_ = false;
};

}  // namespace vantrel
