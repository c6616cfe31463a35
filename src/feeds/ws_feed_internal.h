/*
 * Holds the state that the feed's socket, worker, poll and state threads share. Frames enter
 * through intake, wait in msg_q or the push_pending lists, and reach process_msg on the worker;
 * the live bar path then updates the per-pair maps and the store and emits signals through q.
 * `lock` covers connection, pair and counter state, while the queue and the poll wake-up have
 * mutexes of their own. None of these is recursive, so a method that takes one must not be called
 * while it is held.
 */
#pragma once
// The state of the market WebSocket feed, shared by its files: the object
// and threads, message processing, the live bar path and the targets.
#include <QByteArray>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/json.h"
#include "feeds/ws_feed.h"

// Only a pointer is kept, so a forward declaration spares the including files the WebSocket
// header.
class QWebSocket;

namespace vantrel {

class Clock;

// The threads use a raw pointer to this object, so it has to outlive them; the LiveFeed destructor
// joins them before its unique_ptr lets go.
struct LiveFeed::Impl {
  using Pair = LiveFeed::Pair;
  using PushKey = std::tuple<std::string, std::string, qint64>;  // (display symbol, timeframe, bar time)
  using RawKey = std::pair<std::string, std::string>;            // (display symbol, timeframe)

  static constexpr std::size_t kQueueCapacity = 5000;

  Impl(LiveFeed* owner, CandleStore* store, const QString& url, const Clock* clock);

  // The way back to the public object, for emitting its signals and calling request_chart_sync.
  LiveFeed* q;
  // Not owned and may be null, in which case bars are still announced but not stored.
  CandleStore* store;
  // Never null: the constructor puts the system clock in place of a null argument. It is not
  // owned.
  const Clock* clock;

  // The live bar path releases it before calling the store or emitting a signal, so a directly
  // connected slot can call is_connected() or get_stats() without deadlock.
  mutable std::mutex lock;
  std::string ws_url;
  bool connected = false;
  QWebSocket* ws = nullptr;  // lives on the socket thread
  // Atomic, so the loops can test it without taking `lock`.
  std::atomic<bool> stop{false};

  QThread* socket_thread = nullptr;
  std::thread worker_t;
  std::thread state_t;
  std::thread poll_t;
  // The running flags turn false when a loop body ends, whereas its std::thread stays joinable
  // until joined; start() needs both facts.
  std::atomic<bool> worker_running{false};
  std::atomic<bool> state_running{false};
  std::atomic<bool> poll_running{false};

  // The pairs for which handle_tick builds candles.
  std::set<Pair> subs;
  std::set<Pair> poll_targets;
  double poll_interval = 0.1;
  int poll_count = 100;
  std::map<Pair, double> poll_last;
  std::map<Pair, double> poll_inflight;
  std::mutex wake_mu;
  std::condition_variable wake_cv;
  bool wake_flag = false;

  std::set<std::string> initialized;  // message worker only
  std::set<Pair> stream_targets;
  int stream_count = 1500;
  std::set<Pair> stream_loaded;
  std::set<Pair> stream_subscribed;
  // Empty until the provider's state is known.
  std::optional<bool> provider_online;
  qint64 provider_last_seen_ms = 0;
  qint64 provider_preload_completed_ms = 0;
  double provider_poll_interval = 2.0;
  bool has_connected_once = false;
  bool await_provider_back_sync = false;
  double provider_back_force_ts = 0.0;
  // Wall time of the last accepted live bar, from which handle_tick judges whether a streamed
  // chart has gone quiet.
  std::map<Pair, double> chart_last_recv;
  // Newest open time per pair, in UTC seconds. apply_live_state only ever raises it.
  std::map<Pair, qint64> chart_last_t;
  std::map<std::string, double> symbol_last_tick_recv;
  // Counts only ticks that carry a time, starting at 1, so 0 can mean "no number".
  qint64 live_tick_seq = 0;
  // The last accepted live bar, which later updates of the same bar are compared with.
  std::map<Pair, Json> chart_last_bar_cache;
  std::map<Pair, double> chart_last_sync_req;
  double sync_cooldown = 8.0;
  double sync_retry_delay = 2.0;
  int sync_max_retries = 6;
  std::map<Pair, Json> sync_pending;
  std::set<Pair> post_snapshot_done;
  qint64 bytes_down = 0;
  qint64 bytes_up = 0;
  double last_stats_ts = 0.0;
  qint64 last_bytes_down = 0;
  qint64 last_bytes_up = 0;
  double bps_down = 0.0;
  double bps_up = 0.0;

  // Guards msg_q alone, so the worker can wait for messages without touching `lock`.
  std::mutex q_mu;
  std::condition_variable q_cv;
  std::deque<Json> msg_q;
  std::atomic<bool> processor_installed{false};

  // Guarded by `lock`. Values run from 0, meaning off, to 1000.
  int push_coalesce_ms = 0;
  // In the order their keys first came.
  std::vector<std::pair<PushKey, Json>> push_pending;
  // Frames without a usable bar object, unparsed until the flush, at most one per key.
  std::vector<std::pair<RawKey, QByteArray>> push_pending_raw;
  std::string source_name = "vantrel_server";

  double wall_s() const;
  double mono_s() const;

  // ---- object, threads and intake
  void send(const Json& message);
  void intake(const QByteArray& frame, bool binary);
  void enqueue(Json message);
  void process_loop();
  void wake_poll();
  void _queue_coalesced_chart_update_locked(const std::string& symbol, const std::string& timeframe,
                                            const Json& message);

  // ---- messages
  void process_msg(const Json& message);
  void handle_snapshot(const std::string& full, const std::string& tf, const Json& bars,
                       const std::string& source = "history", bool force_bulk = false);
  void handle_delta(const std::string& full, const std::string& tf, const Json& bars,
                    const std::string& source = "sync");
  void persist_server_history(const std::string& full, const std::string& tf, const Json& bars,
                              bool update_current = true, bool confirmed = true,
                              const std::string& source = "history");
  void on_open();
  void on_close();
  bool first_data(const Pair& pair);
  void settle_pending_sync(const Pair& pair, const Json& message, std::size_t received);

  // ---- live bar path
  qint64 known_chart_anchor_t(const Pair& pair);
  qint64 coerce_payload_bar_time_utc(const Json& bar, const std::string& full, const std::string& tf,
                                     const std::string& source);
  std::optional<Json> coerce_bar(const Json& bar, const std::string& full, const std::string& tf,
                                 const std::string& source);
  std::optional<Json> coerce_bar_partial(const Json& bar, const std::string& full, const std::string& tf);
  std::vector<Json> filter_stale_live_bars(const Pair& pair, std::vector<Json> bars, const std::string& source);
  std::vector<Json> canonicalize_live_bar0_bars(const Pair& pair, std::vector<Json> bars,
                                                const std::string& source);
  // Must run before the new bar is written as the current one, because it reads the old one from
  // the store.
  void promote_closed_current_bar(const Pair& pair, qint64 incoming_t);
  // The previous newest time of the pair.
  qint64 apply_live_state(const Pair& pair, qint64 newest_t, const Json* cache_bar);
  // Expects the time that apply_live_state returned, not the value now in chart_last_t, which
  // already includes the new bar.
  void gap_rule(const Pair& pair, qint64 previous_t, qint64 newest_t);
  void handle_tick(const Json& message);
  void handle_live_bar(const Json& message, const std::string& full, const std::string& tf);

  // ---- targets and catch-up
  void state_loop();
  void poll_loop();
  struct DuePolls {
    std::vector<Pair> due;
    int count = 100;
    double delay_s = 0.01;
  };
  DuePolls _collect_due_poll_targets(double now);
  std::pair<std::vector<Pair>, int> _legacy_connect_poll_prime();
  void _force_sync_all(const std::string& tag = "provider_back", int limit = 600);
  void _reload_all_stream_targets(const std::string& tag = {}, int min_count = 5000);
};

// (full symbol, timeframe) as the feed keys them; nothing for an empty symbol.
std::optional<LiveFeed::Pair> live_feed_pair(std::string_view symbol, std::string_view timeframe);
// A symbol without a colon gets the default exchange and a colon.
std::string live_feed_full_symbol(std::string_view symbol);
qint64 live_feed_tf_seconds(std::string_view timeframe);

}  // namespace vantrel
