#pragma once
// The chart-data feed of the terminal: history of any (full symbol,
// timeframe) pair from the data proxy's history API on worker threads, one
// live WebSocket per symbol on the one-minute lane, aggregation of those
// minutes into every chart timeframe, and a mailbox that hands coalesced
// live tails to the GUI thread. Its operations and signals are the
// chart-feed contract; the Darid-Izor feed derives from it and relies on the
// protected members below.
//
// Locks: `lock_` (state) is a plain mutex held only for bookkeeping, never
// while a signal is emitted or a client is started, stopped or joined.
// `history_request_lock_` and `adaptive_emit_lock_` are re-entrant; either
// may be held while `lock_` is taken, never the reverse, and the emit lock
// may be held while the history request lock is taken, never the reverse.
#include <QObject>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/http_request.h"
#include "core/json.h"
#include "core/result.h"
#include "feeds/dp_chart_feed_frames.h"
#include "feeds/dp_pair_clients.h"
#include "feeds/live_tail.h"

namespace vantrel {

class BoundedDaemonExecutor;
class CandleStore;
class Clock;
class TaskFuture;
struct PendingRequest;

// Live frames in a row that do not decode before a symbol's live stream
// counts as failed; one frame that decodes ends the failure.
inline constexpr int DP_LIVE_UNREADABLE_FRAMES = 3;
// What a chart of that symbol says meanwhile.
inline constexpr const char* DP_LIVE_UNREADABLE_TEXT =
    "live stream failed: frames from the server do not decode";

// (full symbol, timeframe), both trimmed and upper case, "M1" for an empty
// timeframe.
FeedPair feed_pair(std::string_view symbol, std::string_view timeframe);
// Chart id to pair.
using ChartTargets = std::map<std::string, FeedPair>;

struct DpChartFeedOptions {
  const Clock* clock = nullptr;  // the process clock when null
  DpClientTimings timings;
  // Workers of the history pool; 0 reads the runtime profile.
  int history_workers = 0;
};

// Arguments of request_chart_sync beyond the pair and time.
struct ChartSyncOptions {
  int limit = 600;
  std::string tag;
  bool resubscribe = false;
  std::string sync_id;
  bool track_pending = false;
  bool force = false;
  int min_bars = 0;
  qint64 baseline_t = 0;
};

class DpChartFeed : public QObject {
  Q_OBJECT

 public:
  using ApiBaseProvider = std::function<std::string()>;

  DpChartFeed(CandleStore* store, ApiBaseProvider api_base_provider, DpChartFeedOptions options = {},
              QObject* parent = nullptr);
  ~DpChartFeed() override;

  void set_api_base_url(std::string_view base);
  virtual void start();
  virtual void stop();
  // Read as an integer (unreadable means 0), kept within 0..2,000 ms.
  void set_push_coalesce_ms(const Json& value);
  // Kept for the other feeds' contract; no effect here.
  void set_ws_url(std::string_view url);
  void set_poll_targets(const std::set<FeedPair>& pairs, int count = 0, int interval_ms = 1000);
  void set_stream_targets(const std::set<FeedPair>& pairs, int count = 1500);
  virtual void set_live_chart_targets(const ChartTargets& targets);
  void seed_chart_anchor(std::string_view symbol, std::string_view timeframe, const Json& last_bar);
  void seed_chart_tail(std::string_view symbol, std::string_view timeframe, const Json& bars,
                       int limit = DEFAULT_TAIL_LIMIT);
  void mark_stream_pending(std::string_view chart_id);
  void mark_stream_pending(std::string_view symbol, std::string_view timeframe);
  void mark_stream_ready(std::string_view chart_id);
  void mark_stream_ready(std::string_view symbol, std::string_view timeframe);

  // History requests (dp_chart_feed_history.cpp).
  std::string send_chart_handshake(std::string_view symbol, std::string_view timeframe, int count = 300,
                                   std::string_view request_id = {});
  bool snapshot_live_allowed(std::string_view symbol, std::string_view timeframe) const;
  void request_bars(std::string_view symbol, std::string_view timeframe, int count = 100,
                    std::string_view tag = "snapshot");
  void request_history_before(std::string_view symbol, std::string_view timeframe, qint64 before_t,
                              int count = 2000, std::string_view request_id = {},
                              std::string_view tag = "lazy");
  void request_history_before_broker(std::string_view symbol, std::string_view timeframe,
                                     qint64 before_broker_open_ts, int count = 2000,
                                     std::string_view request_id = {}, std::string_view tag = "lazy");
  std::string request_history_before_utc(std::string_view symbol, std::string_view timeframe,
                                         qint64 before_utc, int count = 2000,
                                         std::string_view request_id = {}, std::string_view tag = "lazy");
  std::string request_sync(std::string_view symbol, std::string_view timeframe, qint64 open_time);
  std::string request_chart_sync(std::string_view symbol, std::string_view timeframe, qint64 from_t,
                                 const ChartSyncOptions& options = {});
  std::string request_chart_sync_broker(std::string_view symbol, std::string_view timeframe,
                                        qint64 broker_open_ts, int limit = 600,
                                        std::string_view sync_id = {});
  virtual Json get_stats();
  // The symbols whose live socket is open but whose frames do not decode.
  std::set<std::string> unreadable_live_symbols() const;

 signals:
  void _adaptive_flush_requested(QPrivateSignal);
  void history_synced(const QString& symbol, const QString& timeframe);
  void last_bar(const QString& symbol, const QString& timeframe, const vantrel::Json& bar);
  void live_tail_batch(const QString& symbol, const QString& timeframe, const vantrel::LiveTail& tail);
  void bars_snapshot(const QString& symbol, const QString& timeframe, const vantrel::Json& bars);
  void history_before(const QString& symbol, const QString& timeframe, const vantrel::Json& reply);
  void history_batch(const QString& symbol, const QString& timeframe, const vantrel::Json& reply);
  void history_reset_required(const QString& symbol, const QString& timeframe, const vantrel::Json& reply);
  void snapshot_failed(const QString& symbol, const QString& timeframe, const QString& reason);
  // Every failed or rejected history request, so a caller matches its own:
  // {request_id, action, reason}.
  void history_request_failed(const QString& symbol, const QString& timeframe, const vantrel::Json& report);
  void provider_state_changed(const vantrel::Json& state);

 protected:
  friend class DpPairClient;

  // ---- URLs and headers
  std::string _api_base() const;
  HttpHeaders _headers() const;
  std::vector<std::string> _header_lines() const;
  // The headers a socket to `url` may carry: the token only over wss, or
  // over ws to a loopback or private host.
  HttpHeaders _socket_headers(std::string_view url) const;
  std::string _live_ws_url() const;
  std::string _history_ws_url() const;
  std::string _history_api_url(std::string_view endpoint, const Json& query) const;

  // ---- targets and readiness
  std::optional<FeedPair> _pair_for_chart(std::string_view chart_id) const;
  bool _pair_ready(const FeedPair& pair) const;
  bool _pair_ready_locked(const FeedPair& pair) const;

  // ---- clients
  std::shared_ptr<DpPairClient> _ensure_pair_client(const FeedPair& pair);
  std::shared_ptr<DpPairClient> _ensure_live_client(const FeedPair& pair);
  void _stop_pair_client(const FeedPair& pair);
  void _stop_live_client(const FeedPair& pair);
  void _restart_all_clients(bool clear_pairs = false);
  void _send_pair_action(const FeedPair& pair, const Json& message);
  void _note_pair_connection(const FeedPair& pair, bool connected);
  void _note_live_connection(const FeedPair& pair, bool connected);
  void _note_live_frames_readable(const FeedPair& pair, bool readable);
  void _mark_live_data_seen(std::string_view kind);
  void _mark_error(std::string_view message);
  void _note_send(std::string_view payload);
  void _note_recv(qint64 size);
  void _note_recv_bytes(qint64 size);

  // ---- socket messages
  void _handle_live_tick(std::string_view symbol, std::string_view timeframe, const Json& message);
  void _handle_history_tail(std::string_view symbol, std::string_view timeframe, const Json& message);
  void _handle_history_batch(std::string_view symbol, std::string_view timeframe, const Json& message);
  void _handle_history_reset(std::string_view symbol, std::string_view timeframe, const Json& message);

  // ---- bar records and broker offsets
  // `used_known_offset` (when given) tells whether a row's offset came from
  // the known-offset cache, so the same rows may normalise differently later.
  Json _normalize_dp_bars(const Json& rows, const std::optional<FeedPair>& pair = std::nullopt,
                          bool* used_known_offset = nullptr);
  std::optional<qint64> _known_broker_offset_minutes(std::string_view symbol, std::string_view timeframe);
  // (found, offset in seconds): a stored zero is told from a missing one.
  std::pair<bool, qint64> _read_known_utc_offset_sec(std::string_view symbol, std::string_view timeframe);
  qint64 _exact_broker_open_ts(std::string_view symbol, std::string_view timeframe, qint64 utc_time);
  static qint64 _bar_sort_key_for_target(const Json& bar);

  // ---- live mailbox (dp_chart_feed_live.cpp)
  void _queue_live_tail_emit(const FeedPair& pair, const Json& bars, bool urgent = false);
  void _request_adaptive_flush(bool urgent = false);
  void _schedule_adaptive_flush();
  void _flush_adaptive_mailbox(std::optional<qint64> expected_generation = std::nullopt);
  void _flush_coalesced_pushes();
  std::vector<FeedPair> _ordered_adaptive_pairs(const std::set<FeedPair>& pairs) const;
  void _emit_live_tail_now(const FeedPair& pair, const LiveTail& tail);
  void _discard_adaptive_mailbox_locked();
  void _discard_adaptive_mailbox();
  // (reschedule, was urgent)
  std::pair<bool, bool> _prune_adaptive_mailbox_locked(const std::set<FeedPair>& desired_pairs);
  void _seed_pair_tail(const FeedPair& pair, const Json& bars, int limit = DEFAULT_TAIL_LIMIT);
  static std::set<qint64> _tail_owner_times_from_current_pack(const Json& bars);
  qint64 _current_pack_tail_owner_floor(const FeedPair& pair) const;
  void _clear_pending_pair(const FeedPair& pair);

  // ---- one-minute aggregation (dp_chart_feed_live.cpp)
  Json _current_pack_rows_from_live_payload(const FeedPair& live_pair, const Json& payload);
  std::pair<Json, Json> _apply_current_pack_state(const FeedPair& pair, const Json& bars);
  std::vector<FeedPair> _target_pairs_for_live_symbol(std::string_view symbol) const;
  static std::optional<FeedPair> _m1_aggregation_keys_for_symbol(std::string_view symbol);
  void _remember_m1_aggregation_tail(const FeedPair& pair, const Json& bars);
  Json _m1_aggregation_rows_for_target(const FeedPair& target, const Json& m1_tail) const;
  static qint64 _utc_for_broker_bucket(qint64 bucket_broker_ts, const Json& m1_bar, const Json& existing);
  static std::string _status_from_m1_bar(const Json& bar);
  static std::optional<Json> _derive_target_bar_from_m1_bucket(
      const FeedPair& target, qint64 bucket, const Json& rows,
      const std::map<qint64, Json>& existing_by_broker, const std::map<qint64, Json>& existing_by_time,
      bool later_bucket_present = false);
  Json _derive_current_pack_tail_for_target(const FeedPair& target, const Json& m1_tail);
  Json _m1_current_pack_tail_for_target(const FeedPair& target, const Json& m1_tail);
  void _dispatch_m1_current_pack_to_chart_targets(const FeedPair& live_pair, const Json& m1_tail,
                                                  const std::map<FeedPair, qint64>& previous_keys);
  std::optional<Json> _current_live_bar0_state(const FeedPair& pair) const;
  std::optional<Json> _update_live_bar0_state(const FeedPair& pair, const Json& bar);
  static std::optional<Json> _derive_target_bar_from_m1(const FeedPair& pair, const Json& m1_bar,
                                                        const std::map<qint64, Json>& existing_by_broker,
                                                        const std::map<qint64, Json>& existing_by_time);

  // ---- history requests (dp_chart_feed_history.cpp)
  bool _queue_history_api_request(const std::shared_ptr<PendingRequest>& request);
  bool _register_history_api_request(const std::shared_ptr<PendingRequest>& request);
  virtual bool _start_history_api_request(const std::shared_ptr<PendingRequest>& request);
  std::shared_ptr<PendingRequest> _take_pending_history_request(std::string_view request_id);
  bool _history_request_is_active(const std::shared_ptr<PendingRequest>& request,
                                  std::optional<qint64> generation = std::nullopt) const;
  // Removes the request when it is the one registered under its id.
  void _forget_history_request(const std::shared_ptr<PendingRequest>& request);
  // Fills the request's URL and headers.
  Result<bool> _prepare_history_api_request(PendingRequest& request) const;
  void _run_history_api_request(const std::shared_ptr<PendingRequest>& request, qint64 generation);
  HttpResponse _open_history_api(PendingRequest& request, std::string_view media_type);

  // ---- history replies (dp_chart_feed_history.cpp)
  bool _emit_history_api_bootstrap(const std::shared_ptr<PendingRequest>& request, const Json& payload,
                                   qint64 generation);
  bool _emit_history_api_day(const std::shared_ptr<PendingRequest>& request, const Json& payload,
                             const HttpHeaders& headers, qint64 generation);
  bool _emit_history_api_no_data(const std::shared_ptr<PendingRequest>& request, const HttpHeaders& headers,
                                 qint64 generation, std::string_view reason);
  bool _emit_history_api_failure(const std::shared_ptr<PendingRequest>& request, std::string_view message,
                                 qint64 generation);
  // A failed job: an HTTP status (0 when none arrived) and the failure text.
  void _emit_history_api_error(const std::shared_ptr<PendingRequest>& request, qint64 generation,
                               int http_status, std::string_view error);
  void _reject_history_api_request(const std::shared_ptr<PendingRequest>& request, std::string_view reason);
  static std::string _header_value(const HttpHeaders& headers, std::string_view name);

  const Clock& clock() const { return *clock_; }

  // ---- state (see the lock notes at the top)
  CandleStore* const store_;
  const ApiBaseProvider api_base_provider_;
  const Clock* const clock_;
  const DpClientTimings timings_;

  mutable std::mutex api_base_mutex_;
  std::string api_base_override_;

  std::atomic<bool> stop_{false};
  mutable std::mutex lock_;

  qint64 request_count_ = 0;
  qint64 error_count_ = 0;
  qint64 bytes_up_ = 0;
  qint64 bytes_down_ = 0;
  std::string last_error_;
  double last_latency_ms_ = 0.0;
  double max_latency_ms_ = 0.0;
  std::string source_name_ = "da_ravo_vivur";
  std::string mode_name_ = "dp-history-api+live-ws";

  ChartTargets chart_targets_by_id_;
  std::set<std::string> ready_chart_ids_;
  std::set<FeedPair> ready_pairs_;
  std::map<FeedPair, std::shared_ptr<DpPairClient>> pair_clients_;
  std::map<FeedPair, std::shared_ptr<DpPairClient>> live_clients_;
  std::set<FeedPair> pair_connected_;
  std::set<FeedPair> live_connected_;
  std::set<FeedPair> live_unreadable_;
  std::map<FeedPair, Json> pair_recent_tail_;     // lists of bars
  std::map<FeedPair, Json> m1_aggregation_tail_;  // lists of bars, by canonical (display symbol, M1)
  std::map<FeedPair, Json> pair_recent_live_;     // one bar each

  mutable std::recursive_mutex history_request_lock_;
  std::map<std::string, std::shared_ptr<PendingRequest>> pending_requests_;
  qint64 history_request_generation_ = 0;
  const int history_request_max_workers_;
  const int history_request_max_pending_ = 32;
  std::shared_ptr<BoundedDaemonExecutor> history_request_executor_;
  // Stopped executors whose running calls still reach this object; the
  // destructor waits for them.
  std::vector<std::shared_ptr<BoundedDaemonExecutor>> retired_history_executors_;
  // Raised at teardown: running history calls give up instead of holding exit.
  std::shared_ptr<std::atomic<bool>> history_cancel_ = std::make_shared<std::atomic<bool>>(false);
  std::set<std::shared_ptr<TaskFuture>> history_request_futures_;
  std::map<std::string, std::shared_ptr<TaskFuture>> history_request_future_by_id_;
  std::map<FeedPair, std::string> history_request_latest_by_lane_;  // lane ("snapshot", pair)
  const double history_api_timeout_s_ = 30.0;

  int push_coalesce_ms_ = 0;
  std::map<FeedPair, LiveTail> pending_live_tail_;  // merged and read where queued
  std::map<FeedPair, Json> pending_last_bar_;
  std::recursive_mutex adaptive_emit_lock_;
  std::map<FeedPair, std::set<qint64>> current_pack_tail_owner_times_;
  bool adaptive_flush_scheduled_ = false;
  bool adaptive_flush_urgent_ = false;
  qint64 adaptive_schedule_generation_ = 0;
  double adaptive_last_flush_monotonic_ = 0.0;
  qint64 adaptive_produced_ = 0;
  qint64 adaptive_consumed_ = 0;
  qint64 adaptive_coalesced_ = 0;
  qint64 adaptive_flush_count_ = 0;
  double adaptive_last_flush_wall_ts_ = 0.0;
  const int adaptive_max_pairs_per_flush_ = 4;
  std::optional<FeedPair> adaptive_pair_cursor_;

  struct OffsetCacheEntry {
    double looked_up_monotonic = 0.0;
    std::optional<qint64> offset_minutes;
  };
  std::map<FeedPair, OffsetCacheEntry> broker_offset_cache_;

  double last_live_data_wall_ts_ = 0.0;
  std::string last_live_data_kind_;

 private:
  // Every client thread ever started, for the bounded join at teardown.
  std::vector<std::weak_ptr<DpPairClient>> started_clients_;
};

}  // namespace vantrel
