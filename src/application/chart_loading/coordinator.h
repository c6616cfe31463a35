/*
 * Fills charts with bars, from the first local picture to live updates and older pages. load_panel
 * binds a panel to the session of its pair, and the session asks the coordinator for a turn with
 * request_bootstrap before it runs start_bootstrap. Replies come in through the on_ overrides and
 * handle_ methods and go on to the session, which checks them against the request it waits for
 * before it changes its bars. Older pages take a like path through request_lazy, start_lazy and
 * on_history_before. Sessions borrow the stores that the coordinator owns, and panels on the same
 * pair share one session and its bars.
 */
#pragma once
// Chart loading: one pair session per (full symbol, timeframe) that a chart
// panel shows, and the load coordinator that maps panels to sessions, runs
// the bootstrap and lazy work queues, routes every feed reply and live batch
// to its session and owns the chart cache, its writer and the daily history
// files. Everything runs on the GUI thread; every deferred step carries the
// token or generation it was armed with, so late work does nothing.
#include <QObject>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "application/chart_loading/dp_feed_port.h"
#include "application/chart_loading/models.h"
#include "application/chart_loading/ports.h"
#include "application/chart_loading/queue_policy.h"
#include "application/chart_loading/series_policy.h"
#include "core/json.h"
#include "storage/chart_cache_store_v2.h"

namespace vantrel {
// Only pointers and references to these types are needed here. The unique_ptr members delete such
// objects, so the constructor and destructor of DpLoadCoordinator must be defined where the full
// types are known.
class Clock;
class Scheduler;
class HistoryFileStore;
class ChartCacheWriterV2;
struct HistoryCacheCounts;
}  // namespace vantrel

namespace vantrel::chart_loading {

class DpLoadCoordinator;
class DayWriteQueue;
class ChartLoadingTestAccess;

enum class SessionState {
  idle,
  render_local,
  stale_local,
  preload_needed,
  preloading,
  preload_failed,
  preload_render_failed,
  recover_needed,
  recovering,
  live,
};
const char* state_name(SessionState state);

// Loader and bar store shared by the panels of one pair. The coordinator holds it by unique_ptr in
// sessions_, so its address stays the same while other sessions come and go. A copy would carry
// the tokens and request ids of work that only one object may answer.
class PairSession {
 public:
  PairSession(DpLoadCoordinator& coordinator, const std::string& full_symbol, const std::string& timeframe);
  ~PairSession();
  PairSession(const PairSession&) = delete;
  PairSession& operator=(const PairSession&) = delete;

  // Built afresh from the two public strings. The coordinator files the session under this value,
  // so changing either string while the session is in sessions_ would make key() name an entry
  // that is not its own.
  PairKey key() const { return PairKey{full_symbol, timeframe}; }

  // ---- subscribers and load
  void bind_panel(int idx, ChartPanelPort* panel, bool reset_view, const std::string& reason);
  bool remove_panel(int idx, ChartPanelPort* panel = nullptr);
  void cancel_pending_work();
  bool has_subscribers() const { return !subscribers.empty(); }
  const Subscriber* subscriber_at(int idx) const;
  bool panel_matches_session_pair(ChartPanelPort& panel) const;
  bool attach_existing_panel(int idx);
  void request_load(const std::string& reason);
  bool phase1_enabled() const;

  // ---- bootstrap
  void on_bootstrap_queued(int position);
  void start_bootstrap();
  // expected_token is the value of remote_token at arming. If a time-out armed with 4 fires after
  // a newer request has moved the counter to 5, it belongs to the old request and must leave the
  // new one alone.
  void on_bootstrap_timeout(int expected_token);
  void on_preload_snapshot(const std::vector<Bar>& bars);
  void on_preload_response(const HistoryReply& payload);
  void on_recover_batch(const HistoryReply& payload);
  // A report naming another request than the one outstanding is not ours.
  void on_bootstrap_failed(const std::string& message, const std::string& request_id = {});

  // ---- live
  void on_live_tail(const std::vector<Bar>& bars, bool authoritative_tail = true);
  void on_live_connection_changed(std::optional<bool> connected);
  void sync_stream_binding();
  // Takes the bar and drops it, so this news changes nothing in the session; live bars come in
  // through on_live_tail.
  void on_last_bar(const Bar& bar) { (void)bar; }

  // ---- lazy history
  void request_lazy(int panel_idx, qint64 before_t, qint64 count, const std::string& req_id);
  void start_lazy(const LazyRequest& lazy);
  void on_lazy_timeout(const std::string& req_id, int expected_token);
  void on_history_before(const HistoryReply& payload);
  void on_reset_required();
  bool on_d1_calendar_response(const std::string& id, const HistoryReply& payload);
  void on_d1_calendar_timeout(const std::string& id);
  bool has_pending_lazy_for(int idx) const;
  // Looks at pending_lazy alone. Requests parked in pending_d1_lazy do not count, so a false
  // answer does not mean that no older page is still wanted.
  bool has_pending_lazy() const { return !pending_lazy.empty(); }

  // ---- references
  DpLoadCoordinator& coordinator;
  ChartLoadingHost& host;
  ChartLoadingFeed& feed;
  BrokerClockSource& control;
  ChartCacheStoreV2* cache;
  ChartCacheWriterV2* writer;
  // Null when there is no daily history store, as with phase 1 off, so test it before use.
  HistoryFileStore* history_store;

  // ---- identity
  std::string full_symbol;
  std::string timeframe;
  std::string display_symbol;

  // ---- state
  std::vector<Subscriber> subscribers;  // in the order bound
  SessionState state = SessionState::idle;
  CacheHealth health{false, "empty", 0, 0, 0, 0};
  std::vector<Bar> base_snapshot;
  std::vector<Bar> live_window;
  bool base_ready = false;
  bool live_ready = false;
  bool replace_on_preload = false;
  std::string pending_remote_mode;
  qint64 pending_remote_baseline_t = 0;
  // The feed port has one call for a broker baseline, request_chart_sync_broker, and another for a
  // plain one, request_chart_sync, so this number and the one above are not interchangeable.
  qint64 pending_remote_baseline_broker_open_ts = 0;
  // With 0 and a seed count of 300 a recovery asks for 600 bars; with a seed count of 1000 it asks
  // for 1000.
  int pending_remote_limit = 0;  // bars a recovery asks; 0: the seed count, at least 600
  std::string pending_remote_message;
  bool preserved_visible_reload_base = false;
  qint64 pending_dirty_repair_t = 0;
  qint64 pending_dirty_repair_broker_open_ts = 0;
  int pending_dirty_repair_count = 0;
  int remote_token = 0;
  int remote_attempts = 0;
  // The last time-out gave the bootstrap up; a late failure of that request
  // must not replace the give-up text.
  bool bootstrap_given_up = false;
  std::string expected_remote_request_id;
  std::string expected_remote_mode;
  int lazy_token = 0;
  std::vector<LazyRequest> pending_lazy;  // insertion order, unique ids
  std::vector<std::pair<std::string, LazyRequest>> pending_d1_lazy;
  int bootstrap_seed_count = 300;
  bool progressive_backfill_requested = false;
  double last_live_gap_recover_requested_at = 0.0;
  qint64 last_live_gap_recover_baseline_t = 0;
  // Has three answers: empty while the connection state is not known, then true or false. Testing
  // the optional itself asks whether a state is known, not whether the connection is up.
  std::optional<bool> live_connection_online;
  double live_connected_since_mono = 0.0;
  int live_connection_generation = 0;
  bool deferred_live_recovery_pending = false;
  int deferred_live_recovery_generation = 0;

 private:
  friend class ChartLoadingTestAccess;
  friend class DpLoadCoordinator;

  // ---- fan-out helpers
  std::vector<int> subscriber_indexes() const;
  Subscriber* find_subscriber(int idx);
  bool _subscriber_is_current(int idx);
  // Returns copies, so a loop over the result stays valid if a panel call binds or removes a
  // subscriber meanwhile. A change made to a copy does not reach subscribers.
  std::vector<Subscriber> current_subscribers();
  bool _local_meta_feed_active() const;
  static bool _source_is_local_meta(std::string_view source);
  bool _payload_is_local_meta(const HistoryReply& payload) const;
  qint64 _phase1_server_time_sec() const;
  int _phase1_max_bars() const;
  int _phase1_full_bootstrap_count() const;
  int _phase1_initial_count(int full) const;
  int _phase1_bootstrap_count() const;
  bool _progressive_bootstrap_enabled() const;
  std::vector<Bar> _phase1_limit_prepend_bars(const std::vector<Bar>& bars) const;
  bool _bootstrap_is_pending() const;
  void _join_existing_bootstrap();
  void _after_local_render();
  qint64 _gap_bars_from_control() const;
  void reset_for_load();
  void keep_previous_base(const std::vector<Bar>& previous, bool previous_ready, bool previous_live);
  void _clear_pending_bootstrap();
  bool _matches_remote_payload(const HistoryReply& payload, const std::string& mode) const;

  // ---- rendering
  bool _render_snapshot_to_all(const std::vector<Bar>& bars);
  bool _render_snapshot_to_panel(ChartPanelPort& panel, const std::vector<Bar>& bars, bool reset_view,
                                 std::optional<int> panel_idx);
  void _apply_live_tail(const std::vector<Bar>& bars);
  void _set_overlay(bool loading, const std::string& message);
  void _set_live_status(const std::string& message, bool accept_live);
  void _accept_live_status(const std::string& message);
  void _set_reload_guard(bool busy);
  bool _subscriber_nonblocking_reload(const Subscriber& subscriber) const;
  bool _has_nonblocking_reload_subscriber();
  std::vector<Bar> _visible_reload_snapshot();
  static std::optional<Bar> _visible_candle_to_bar(const Bar& candle);
  qint64 _tf_seconds() const;
  ChartPanelPort* _panel_for_idx(int idx);
  const char* _state_label() const;

  // ---- series and maturity
  std::vector<Bar> _load_local_seed();
  bool _bar_is_mature(const Bar& bar) const;
  bool _is_mature_unconfirmed_bar(const Bar& bar) const;
  std::optional<UnconfirmedWindow> _mature_unconfirmed_window(const std::vector<Bar>& bars) const;
  std::vector<Bar> _drop_mature_unconfirmed_bars(const std::vector<Bar>& bars) const;
  std::vector<Bar> _latest_contiguous_tail(const std::vector<Bar>& bars) const;
  bool _local_page_attaches_before(const std::vector<Bar>& page, qint64 before_t) const;
  std::vector<Bar> _recovery_tail_bars(const std::vector<Bar>& bars) const;
  std::vector<Bar> _sanitize_bars(const std::vector<Bar>& bars) const;
  // Unlike the const helpers above, which return a new list and leave the session as it was, the
  // two merges can change the session's stored bars. The bars passed in stay untouched.
  std::vector<Bar> _merge_live_window(const std::vector<Bar>& bars);
  void _merge_live_into_base_snapshot(const std::vector<Bar>& bars);
  void _push_trade_quote_from_live(const std::vector<Bar>& bars);
  BarPage _get_memory_bars_before(qint64 before_t, qint64 count) const;
  qint64 _lookup_broker_before(qint64 before_t) const;

  // ---- live
  void _queue_or_start_recovery(qint64 baseline_t, qint64 broker_baseline, const std::string& message,
                                bool soft_live, int limit = 0);
  std::optional<Bar> _hole_before_reply(const std::vector<Bar>& base, const std::vector<Bar>& reply) const;
  int _hole_fill_limit(const Bar& from, const std::vector<Bar>& reply) const;
  bool _flush_deferred_live_recovery(std::optional<int> expected_generation);
  void _schedule_deferred_live_recovery_check();
  int _live_recovery_stable_ms() const;
  bool _live_connection_stable_for_recovery() const;
  bool _recovery_work_inflight_or_queued() const;
  void _allow_live_interaction_during_recovery_wait(const std::string& message);
  std::optional<Bar> _latest_known_live_gap_bar() const;
  void _maybe_request_live_gap_recover(const std::vector<Bar>& bars);
  void _mark_stream_pending();
  void _mark_stream_ready();
  void _seed_feed_chart_tail();
  void _promote_live_ready(const std::string& message);

  // ---- lazy
  LazyRequest* find_lazy(const std::string& id);
  std::optional<LazyRequest> take_lazy(const std::string& id);
  void put_lazy(LazyRequest lazy);
  void remove_lazy_of_panel(int idx);
  void _request_lazy_cache(int panel_idx, qint64 before_t, qint64 count, const std::string& req_id);
  // The feed is asked for older pages by broker open time, while the panel's request carries
  // before_t, so the cursor must be translated before sending. Sending before_t as it stands would
  // ask for the wrong page wherever the two scales differ.
  qint64 _resolve_lazy_broker_cursor(qint64 before_t, int panel_idx, const std::string& req_id,
                                     const char* phase, bool fail_on_missing = true);
  void _abort_lazy_missing_broker_cursor(int panel_idx, const std::string& req_id, qint64 before_t,
                                         const char* phase, bool release_lazy = false);
  qint64 _lazy_display_broker_cursor(const LazyRequest& lazy) const;
  void _prepend_lazy_candles(int panel_idx, const std::vector<Bar>& bars, const std::string& id,
                             bool has_more);
  void tell_view_lazy_error(int panel_idx, const std::string& id);
  int _lazy_overlay_token(int panel_idx);
  bool _panel_blocks_lazy_history_for_replay(ChartPanelPort* panel) const;
  void _show_lazy_loading(int panel_idx);
  static const char* _lazy_wait_detail_message() { return "Loading Server History..."; }
  void _show_lazy_wait_detail_if_current(int panel_idx, int token);
  bool _arm_lazy_render_overlay(int panel_idx, const std::string& id);
  void _hide_lazy_overlay(int panel_idx, const std::string& id);
  // token is the panel's overlay token at arming, so a late hide for one page cannot remove the
  // overlay that a newer page has put up on the same panel.
  void _hide_lazy_overlay_if_current(int panel_idx, int token, const std::string& id);
  void release_or_hide_lazy_overlay(int panel_idx, const std::string& id, bool force);
  void _show_lazy_no_more(int panel_idx, const std::string& id);
  void _complete_lazy_overlay(int panel_idx, const std::string& id, bool had_bars, bool armed, bool has_more);

  // ---- day-by-day history
  void _request_lazy_phase1(int panel_idx, qint64 before_t, qint64 count, const std::string& req_id);
  void _on_history_before_phase1(LazyRequest request, const std::vector<Bar>& reply,
                                 const HistoryReply& payload, const std::string& id);
  bool _on_history_before_phase1_multi_day(LazyRequest& request, const std::vector<Bar>& reply,
                                           const HistoryReply& payload, const std::string& id,
                                           const std::vector<ServerDaySpan>& days);
  std::vector<ServerDaySpan> _phase1_payload_server_days(const HistoryReply& payload) const;
  // Builds the follow-up as a new value and leaves the given request unchanged. It still has to be
  // passed to queue_continuation, which can refuse it with false.
  LazyRequest continuation(const LazyRequest& request, const std::string& id, qint64 server_cursor) const;
  bool queue_continuation(LazyRequest hop);
  bool _continue_phase1_lazy_older(const LazyRequest& request, qint64 day_start, const std::string& id);
  bool _continue_phase1_lazy_previous_d1(const LazyRequest& request, qint64 day_start, const std::string& id);
  bool _continue_phase1_lazy_api_previous(const LazyRequest& request, qint64 day_start,
                                          const std::string& id);
  bool _continue_phase1_lazy_same_d1(const LazyRequest& request, qint64 oldest_broker_open_ts,
                                     const std::vector<Bar>& partial, const std::string& id);
  void _deliver_phase1_lazy_bars(const LazyRequest& request, const std::vector<Bar>& bars,
                                 const std::string& id, bool has_more);
  void merge_under_base(const std::vector<Bar>& bars);
  void _phase1_set_d1_calendar(const std::vector<Bar>& bars);
  bool _phase1_d1_calendar_fresh() const;
  std::tuple<qint64, qint64, qint64> _phase1_d1_contract_before(qint64 cursor) const;
  void _phase1_request_d1_calendar(const LazyRequest& request);
  bool _phase1_start_m1_lazy_from_calendar(LazyRequest request);

  // ---- day files of the load
  std::vector<Bar> _phase1_load_local_seed();
  qint64 _phase1_current_day_start(const std::vector<Bar>& bars);
  bool _phase1_write_payload_server_days(const std::vector<Bar>& bars, const HistoryReply& payload,
                                         qint64 source_server_time);
  std::vector<Bar> _phase1_prepare_initial_snapshot(const std::vector<Bar>& cleaned,
                                                    const HistoryReply& payload);
  void _phase1_persist_historical_bars(const std::vector<Bar>& bars, const HistoryReply& payload);
  void _queue_progressive_backfill();

  const Clock& clock() const;
  bool schedule(int delay_ms, std::function<void()> fn);
  // Takes a function instead of finished fields, so they are built only while the trace is on. The
  // function may not run at all, so it must have no side effect that loading depends on.
  void trace_event(std::string_view event, const std::function<Json()>& fields) const;
  Json pair_json() const { return key().to_json(); }

  LiveWindowSignature last_live_apply_signature_;
  TradeQuoteSignature last_trade_quote_signature_;
  std::vector<Bar> phase1_d1_calendar_;
  double phase1_d1_calendar_at_ = 0.0;
  std::map<int, int> lazy_overlay_tokens_;
  // As the last member it is destroyed first, so callbacks tied to this object end before the bars
  // and requests they would touch are gone.
  std::unique_ptr<QObject> timer_context_;
};

struct CoordinatorOptions {
  int seed_count = 300;
  int min_local_usable_bars = 60;
  int bootstrap_limit = 2;
  int lazy_limit = 1;
  int bootstrap_timeout_ms = 12000;
  // With the defaults, two attempts of 12000 ms each mean about 24 seconds before a silent server
  // makes the bootstrap give up.
  int bootstrap_max_attempts = 2;
  int lazy_timeout_ms = 12000;
  int lazy_page_size = 300;
  int live_recovery_stable_ms = 750;
  bool phase1_enabled = true;
  int phase1_max_bars = 10000;
  bool progressive_bootstrap_enabled = false;
  int progressive_bootstrap_bars = 600;
  // Folder of the daily history files; empty: the data folder's cache/hist.
  QString history_root;
  // The process clock and Qt timers when null.
  const Clock* clock = nullptr;
  Scheduler* scheduler = nullptr;
  // The demo broker's live-quote intake; demo_push_live_bar when empty.
  std::function<void(const std::string&, const std::string&, const Bar&)> demo_push_live_bar;
};

// Zeroes when there is no history store.
Json history_counts_json(const HistoryCacheCounts* counts);

// The feed's news reaches it as its listener (`connect_chart_feed`).
class DpLoadCoordinator final : public ChartFeedListener {
 public:
  // Opens the chart cache and its writer (started at once) on the database
  // file and, with phase 1 on, the daily history files. Throws when a store
  // cannot be opened: the main window then runs without a coordinator.
  DpLoadCoordinator(ChartLoadingHost& host, ChartLoadingFeed& feed, BrokerClockSource& control,
                    const QString& db_path, CoordinatorOptions options = {});
  ~DpLoadCoordinator();
  DpLoadCoordinator(const DpLoadCoordinator&) = delete;
  DpLoadCoordinator& operator=(const DpLoadCoordinator&) = delete;

  // ---- the main window's calls
  void load_panel(int idx, bool reset_view = true, bool clear_existing = true,
                  const std::string& reason = "load");
  bool detach_panel(int idx, ChartPanelPort* panel = nullptr, bool update_stream_targets = true,
                    bool pump_queues = true);
  // No value and an empty list are different inputs: the first leaves the choice of panels to the
  // method, the second says that there are none.
  Json reconcile_panels(const std::optional<std::vector<ChartPanelPort*>>& panels = std::nullopt,
                        bool update_stream_targets = true);
  bool handle_lazy_request(int idx, const std::string& symbol, const std::string& timeframe, qint64 before_t,
                           qint64 count, const std::string& req_id);
  void handle_history_batch(const std::string& full_symbol, const std::string& timeframe,
                            const Json& payload);
  void handle_history_batch(const std::string& full_symbol, const std::string& timeframe,
                            const HistoryReply& payload);
  void handle_history_before(const std::string& full_symbol, const std::string& timeframe,
                             const Json& payload);
  void handle_history_before(const std::string& full_symbol, const std::string& timeframe,
                             const HistoryReply& payload);
  void handle_history_reset_required(const std::string& full_symbol, const std::string& timeframe);
  void handle_live_tail(const std::string& full_symbol, const std::string& timeframe,
                        const std::vector<Bar>& bars);
  void handle_snapshot_failed(const std::string& full_symbol, const std::string& timeframe,
                              const std::string& message, const std::string& request_id = {});
  void handle_live_connection(const std::string& full_symbol, const std::string& timeframe, bool connected);
  // Has to be called directly. This class does not override on_bars_snapshot, so the feed's own
  // bars_snapshot signal ends in the listener's empty default.
  void handle_bars_snapshot(const std::string& full_symbol, const std::string& timeframe,
                            const std::vector<Bar>& bars);
  void handle_last_bar(const std::string&, const std::string&, const Bar&) {}
  // ---- the feed's news, as `connect_chart_feed` routes it
  void on_durir_history_batch(const QString& symbol, const QString& timeframe, const Json& reply) override;
  void on_history_before(const QString& symbol, const QString& timeframe, const Json& reply) override;
  void on_durir_history_reset_required(const QString& symbol, const QString& timeframe,
                                       const Json& reply) override;
  void on_live_tail_batch(const QString& symbol, const QString& timeframe, const LiveTail& tail) override;
  // Older pages fail through history_before.
  void on_history_request_failed(const QString& symbol, const QString& timeframe,
                                 const Json& report) override;
  // A live connection's news; the feed's other states are not the coordinator's.
  void on_provider_state_changed(const Json& state) override;

  Json count_history_file_cache_records();
  // The counters from before; a failure of the clearing is reported after
  // the runtime state was reset.
  Result<Json> clear_history_file_cache();
  void reset_runtime_state();
  void close();

  // ---- the sessions' calls
  int zoom_aware_seed_count() const;
  int progressive_seed_count(int full) const;
  int lazy_request_count(qint64 requested = 0) const;
  // A place taken through request_bootstrap is freed by release_bootstrap. A session that ended
  // without releasing would keep counting against bootstrap_limit, and pairs waiting behind it
  // could not start.
  void request_bootstrap(PairSession& session);
  void requeue_bootstrap(PairSession& session);
  void release_bootstrap(PairSession& session);
  void request_lazy(PairSession& session, const LazyRequest& lazy);
  void release_lazy(PairSession& session);
  bool panel_has_visible_chart_data(ChartPanelPort& panel) const;
  // Day-file writes of a load, off the GUI thread, in order.
  void queue_day_write(std::function<void(HistoryFileStore&)> job);
  // Waits up to the time-out for queued day writes; true when drained.
  bool flush_day_writes(double timeout_s = 2.0);

  // ---- what the sessions and the main window read
  const CoordinatorOptions& options() const { return options_; }
  ChartLoadingHost& host() const { return host_; }
  ChartLoadingFeed& feed() const { return feed_; }
  BrokerClockSource& control() const { return control_; }
  ChartCacheStoreV2* cache() const { return cache_.get(); }
  ChartCacheWriterV2* writer() const { return writer_.get(); }
  HistoryFileStore* history_store() const { return history_store_.get(); }
  const PairWorkQueue& bootstrap_work() const { return bootstrap_work_; }
  const PairWorkQueue& lazy_work() const { return lazy_work_; }
  const Clock& clock() const { return *clock_; }
  Scheduler& scheduler() const { return *scheduler_; }
  // Null when the pair has no session. The pointer is borrowed and dies with the session, so look
  // it up again after anything that can drop one.
  PairSession* session(const PairKey& key) const;
  std::size_t session_count() const { return sessions_.size(); }
  std::optional<PairKey> panel_pair_of(int idx) const;
  void push_demo_quote(const Bar& bar, const std::string& full_symbol, const std::string& timeframe) const;

 private:
  friend class ChartLoadingTestAccess;

  ChartPanelPort* panel_at(int idx) const;
  std::optional<PairKey> _panel_pair(ChartPanelPort& panel) const;
  PairSession& _session_for(const PairKey& key);
  // Destroys the PairSession. If a session's own method leads here, it must not touch its members
  // after the call.
  void _drop_session(const PairKey& key, bool pump_queues = true);
  void _clear_panel_chart_for_load(ChartPanelPort& panel, bool reset_view);
  void _pump_bootstrap_queue();
  void _pump_lazy_queue();
  void pump_both();
  bool offer_d1_calendar(const std::string& full_symbol, const std::string& timeframe,
                         const HistoryReply& payload);
  Json bootstrap_queue_fields(const PairKey& key, const PairSession& session) const;

  ChartLoadingHost& host_;
  ChartLoadingFeed& feed_;
  BrokerClockSource& control_;
  CoordinatorOptions options_;
  const Clock* clock_;
  Scheduler* scheduler_;
  std::unique_ptr<ChartCacheStoreV2> cache_;
  std::unique_ptr<ChartCacheWriterV2> writer_;
  std::unique_ptr<HistoryFileStore> history_store_;
  // Declared after history_store_, so destroyed before it. The queue's destructor waits for a
  // running job and joins the worker, and the jobs write through the store, so swapping the two
  // lines could let a write use a store that is gone.
  std::unique_ptr<DayWriteQueue> day_writes_;
  std::map<PairKey, std::unique_ptr<PairSession>> sessions_;
  // Several panels can name one pair: panels 0 and 3 on the same symbol and timeframe give two
  // entries here, but one session with two subscribers.
  std::map<int, PairKey> panel_pairs_;
  PairWorkQueue bootstrap_work_;
  PairWorkQueue lazy_work_;
  // Keyed by symbol without timeframe, so one entry covers the symbol's sessions in different
  // timeframes.
  std::map<std::string, bool> live_connection_by_symbol_;
  bool closed_ = false;
};

}  // namespace vantrel::chart_loading
