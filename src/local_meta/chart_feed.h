#pragma once
// The process's chart feed: the data-proxy feed, except that while a
// Darid-Izor account is active its history comes from the local MetaTrader 5
// terminal on a small pool of this feed and its live bars from a live thread
// reading the terminal. Results leave through the base's signals with the
// Darid-Izor source names and the two identity fields
// (`_local_meta_runtime_epoch`, `_local_meta_account_id`) by which the window
// drops what a retired runtime produced.
//
// Locks, outermost first: publish lock, live lock, cache lock, then the
// base's locks. A later lock is never held while an earlier one is taken;
// the base's `lock_` is never held while the provider, the terminal or a
// signal is called.
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/json.h"
#include "feeds/dp_chart_feed.h"
#include "local_meta/chart_feed_fields.h"
#include "local_meta/client.h"

class QThread;

namespace vantrel {

class LocalMetaTerminalClient;
class Mt5TerminalLibrary;

inline constexpr const char* LOCAL_META_HISTORY_SOURCE = "darid-izor-history";
inline constexpr const char* LOCAL_META_LIVE_SOURCE = "darid-izor-current-pack";
inline constexpr int LOCAL_META_HISTORY_MAX_WORKERS = 2;
inline constexpr int LOCAL_META_HISTORY_MAX_PENDING = 16;
inline constexpr double LOCAL_META_HISTORY_CACHE_TTL_S = 2.0;
inline constexpr double LOCAL_META_HISTORY_STABILITY_RETRY_DELAY_S = 0.08;
inline constexpr std::size_t LOCAL_META_HISTORY_CACHE_MAX_ENTRIES = 16;
inline constexpr std::size_t LOCAL_META_CLIENT_CACHE_MAX_ENTRIES = 4;
inline constexpr std::size_t LOCAL_META_METADATA_MAX_ACCOUNTS = 4;
inline constexpr int LOCAL_META_LIVE_INTERVAL_MS = 100;

// What the window's provider says about the active Darid-Izor account.
struct LocalMetaChartContext {
  bool active = false;
  Json account_id = 0;
  std::string account_key;
  std::string terminal_path;
  std::string account_number;
  std::string login;
  std::string server_name;
  std::string server;
  std::vector<std::string> selected_symbols;  // at most 300
  // A full or system symbol to the account's broker symbol; may be empty.
  std::function<std::string(std::string_view)> resolve_symbol;
  Json time_context = Json::object();
  // Set by the feed when it takes a snapshot: the activity gate's epoch.
  std::optional<qint64> runtime_epoch;
};

// (account id, account number, terminal path, server lower-cased, epoch).
using LocalMetaAccountSignature = std::tuple<qint64, std::string, std::string, std::string, qint64>;
// (broker offset in seconds or none, "broker").
using LocalMetaProjectionSignature = std::pair<std::optional<qint64>, std::string>;

LocalMetaAccountSignature _account_signature(const LocalMetaChartContext& context);
LocalMetaProjectionSignature _time_projection_signature(const LocalMetaChartContext& context);
// The prefix, epoch, ":", account id, "|" and the message.
std::string _local_meta_snapshot_error(const LocalMetaChartContext& context, std::string_view message);
// The largest count read per timeframe.
int _history_fetch_cap(std::string_view timeframe);
// Missing bars in holes of three steps up to twelve hours among the newest
// 48 bars, not counting holes at the newest two.
int _recent_history_gap_penalty(const Json& bars, std::string_view timeframe);

struct LocalMetaChartFeedOptions {
  DpChartFeedOptions base;
  // The terminal library of the feed's clients; null: the installed one.
  std::shared_ptr<const Mt5TerminalLibrary> mt5_module;
  // 0 reads the runtime profile; kept within 1..2.
  int history_workers = 0;
  // 0 reads the runtime profile; kept within 100..1000.
  int live_interval_ms = 0;
};

class LocalMetaChartFeed : public DpChartFeed {
  Q_OBJECT

 public:
  using ContextProvider = std::function<std::optional<LocalMetaChartContext>()>;

  LocalMetaChartFeed(CandleStore* store, ApiBaseProvider api_base_provider,
                     LocalMetaChartFeedOptions options = {}, QObject* parent = nullptr);
  ~LocalMetaChartFeed() override;

  void set_local_meta_context_provider(ContextProvider provider);
  // Nothing when no Darid-Izor account is active.
  std::optional<LocalMetaChartContext> _local_context_snapshot() const;

  void start() override;
  void stop() override;
  Json quiesce_local_meta_runtime(std::string_view reason = "runtime_fallback");
  Json get_stats() override;
  void set_live_chart_targets(const ChartTargets& targets) override;

  // Symbol warm-up and metadata.
  void warmup_local_meta_async();
  bool _ensure_symbol_warmup(const LocalMetaChartContext& context, std::optional<qint64> generation);
  std::pair<qint64, Json> local_meta_symbol_metadata_snapshot();
  Json local_meta_cached_symbol_metadata();
  qint64 local_meta_symbol_metadata_revision();
  void invalidate_local_meta_symbol_cache();

  int history_worker_count() const { return history_workers_; }
  int live_interval_ms() const { return live_interval_ms_; }

  // Terminal reads and conversion.
  Json _read_contract_bars(const LocalMetaChartContext& context, std::string_view symbol,
                           std::string_view timeframe, int count,
                           std::string_view source = LOCAL_META_HISTORY_SOURCE, bool live = false,
                           bool cache = true, std::optional<qint64> generation = std::nullopt);
  Json _contract_bars_from_rates(const LocalMetaChartContext& context, std::string_view symbol,
                                 std::string_view broker_symbol, std::string_view timeframe,
                                 const LocalMetaRates& reply, std::string_view source, bool live);
  qint64 _context_offset_sec(const LocalMetaChartContext& context, const LocalMetaRates& reply);
  void _purge_misaligned_local_meta_history_cache(std::string_view symbol, std::string_view timeframe);
  void _purge_all_misaligned_local_meta_history_cache();
  std::shared_ptr<LocalMetaTerminalClient> _client(const LocalMetaChartContext& context);
  static std::string _resolve_broker_symbol(const LocalMetaChartContext& context, std::string_view symbol);

 protected:
  friend class LocalMetaChartFeedTestAccess;

  bool _start_history_api_request(const std::shared_ptr<PendingRequest>& request) override;
  void _run_local_history_request(const std::shared_ptr<PendingRequest>& request,
                                  const LocalMetaChartContext& context, qint64 generation);
  // One terminal read as the rate cache keeps it: plain rate records, which
  // become bars only where they are answered.
  struct RateRead;
  struct HistoryAnswer {
    // The rates [begin, end) of a read shared with the rate cache: they are
    // converted once, when published (a preload may carry 200,000 bars).
    std::shared_ptr<const RateRead> read;
    std::size_t begin = 0;
    std::size_t end = 0;
    bool has_more = false;
    qint64 next_cursor = 0;
  };
  HistoryAnswer _history_bars_for_request(const PendingRequest& request, const LocalMetaChartContext& context,
                                          qint64 generation);
  bool _local_history_generation_is_current(std::optional<qint64> generation,
                                            const LocalMetaChartContext& context) const;
  void _publish_local_history(const PendingRequest& request, const LocalMetaChartContext& started,
                              HistoryAnswer answer);
  void _publish_local_history_failure(const PendingRequest& request, const LocalMetaChartContext& started,
                                      qint64 generation, const std::string& error);
  void remove_request_id(const std::string& request_id);
  void note_latency(double elapsed_ms);

  // Live side (chart_feed_live.cpp).
  void _set_local_live_chart_targets(const ChartTargets& targets, const LocalMetaChartContext& context);
  void _start_local_live_thread();
  void _run_local_live_thread_guarded();
  void _stop_local_live_thread(double wait_s = 1.0);
  void _local_live_loop();
  // One pass of the loop: wait the interval, start the next at once, or leave.
  enum class LiveStep { wait_interval, wait_idle, again, leave };
  LiveStep _local_live_cycle();
  bool _local_live_cycle_is_current_locked(qint64 generation, const FeedPair& pair,
                                           const LocalMetaChartContext& cycle_context,
                                           const std::optional<LocalMetaChartContext>& fresh) const;
  Json _apply_local_live_direct_bars(const FeedPair& pair, const Json& bars);
  void forget_pair_live_state_locked(const FeedPair& pair);
  bool wait_live_stop(int ms);

 private:
  struct HistorySlots;
  struct WarmupEvent;
  using RateKey =
      std::tuple<LocalMetaAccountSignature, LocalMetaProjectionSignature, std::string, std::string>;
  struct RateEntry {
    int count = 0;
    std::shared_ptr<const RateRead> read;
    double read_monotonic = 0;
  };
  // The current account's metadata revision (0 without one) and, when asked,
  // a copy of its rows.
  qint64 symbol_metadata_lookup(Json* rows);
  // The read behind _read_contract_bars, shared with the cache.
  std::shared_ptr<const RateRead> read_rates_shared(const LocalMetaChartContext& context,
                                                    std::string_view symbol, std::string_view timeframe,
                                                    int count, std::string_view source, bool live, bool cache,
                                                    std::optional<qint64> generation);
  // The read's rates sorted, those without a time dropped, and their offset.
  RateRead rate_read(const LocalMetaChartContext& context, std::string_view symbol,
                     std::string_view broker_symbol, std::string_view timeframe, LocalMetaRates reply);
  // Bars of the read's rates [begin, end) (all by default) as _contract_bars_from_rates gives them.
  Json contract_bars(const LocalMetaChartContext& context, const RateRead& read, std::string_view source,
                     bool live, std::size_t begin = 0, std::size_t end = SIZE_MAX) const;
  struct PublishedBars {
    Json bars = Json::array();
    bool used_known_offset = false;
    // Built straight from the rates, every bar with the same keys: a later
    // build may write its values into them instead of allocating new bars.
    bool reusable = false;
    // What a build left of the spare bars it was given.
    Json unused = Json::array();
  };
  // The published history bars of the read's rates [begin, end): the base's
  // bar records, stamped with the identity of `started`. `spare` holds
  // reusable bars of an earlier build, which are overwritten where they fit.
  PublishedBars published_history_bars(const RateRead& read, std::size_t begin, std::size_t end,
                                       const LocalMetaChartContext& started, const FeedPair& pair,
                                       Json spare = Json::array());
  Result<LocalMetaRates> read_rates(const LocalMetaChartContext& context, const std::string& broker_symbol,
                                    const std::string& timeframe, int count, std::optional<qint64> token);

  ContextProvider context_provider_;
  mutable std::mutex provider_lock_;
  const std::shared_ptr<const Mt5TerminalLibrary> mt5_module_;
  const int history_workers_;
  const int live_interval_ms_;

  mutable std::recursive_mutex publish_lock_;
  // ---- under the publish lock
  // The bars last published for rates of a shared read, normalised and
  // stamped: while that read is still shared, the next request answered with
  // the same rates lends them to its reply instead of building 200,000 bars again.
  struct PublishedRead {
    std::weak_ptr<const RateRead> source;
    std::size_t begin = 0;
    std::size_t end = 0;
    FeedPair pair;
    qint64 epoch = 0;
    qint64 account = 0;
    Json bars;
    bool reusable = false;
  };
  std::optional<PublishedRead> published_read_;
  mutable std::recursive_mutex cache_lock_;
  // ---- under the cache lock
  std::list<std::pair<RateKey, RateEntry>> rate_cache_;  // least recent first
  std::list<std::pair<LocalMetaAccountSignature, std::shared_ptr<LocalMetaTerminalClient>>> client_cache_;
  std::map<LocalMetaAccountSignature, qint64> remembered_offsets_;
  std::vector<std::pair<LocalMetaAccountSignature, Json>> symbol_metadata_;  // insertion order
  std::map<LocalMetaAccountSignature, qint64> symbol_metadata_revisions_;
  qint64 symbol_metadata_revision_counter_ = 0;
  std::map<LocalMetaAccountSignature, std::shared_ptr<WarmupEvent>> warmup_events_;
  std::shared_ptr<BoundedDaemonExecutor> local_history_executor_;
  std::map<std::shared_ptr<TaskFuture>, std::string> local_history_futures_;
  std::shared_ptr<HistorySlots> local_history_slots_;
  qint64 local_history_generation_ = 0;
  std::string last_quiesce_reason_;
  // Executors let go of by stop or quiesce; the destructor waits for them.
  std::vector<std::shared_ptr<BoundedDaemonExecutor>> retired_local_executors_;
  std::vector<std::shared_ptr<QThread>> warmup_threads_;

  // ---- under the live lock
  mutable std::recursive_mutex live_lock_;
  std::vector<std::pair<FeedPair, std::string>> live_targets_;  // pair to broker symbol, sorted
  std::optional<LocalMetaChartContext> live_context_;
  std::map<FeedPair, Json> live_signatures_;
  qint64 live_cycle_id_ = 0;
  qint64 live_generation_ = 0;
  std::shared_ptr<QThread> live_thread_;
  // Every live thread started, for the bounded wait at teardown.
  std::vector<std::shared_ptr<QThread>> started_live_threads_;
  std::mutex live_stop_mutex_;
  std::condition_variable live_stop_cv_;
  bool live_stop_ = false;
};

// The history slots a start made; a finished request gives its slot back to
// the set it came from.
struct LocalMetaChartFeed::HistorySlots {
  std::mutex mu;
  int free = LOCAL_META_HISTORY_MAX_PENDING;
  bool try_take() {
    std::lock_guard lock(mu);
    if (free <= 0) return false;
    --free;
    return true;
  }
  void give_back() {
    std::lock_guard lock(mu);
    ++free;
  }
};

struct LocalMetaChartFeed::RateRead {
  // `rates` oldest first, each with a time.
  LocalMetaRates reply;
  qint64 offset_sec = 0;
  std::string symbol;  // upper case
  std::string broker_symbol;
  std::string timeframe;  // upper case
};

struct LocalMetaChartFeed::WarmupEvent {
  std::mutex mu;
  std::condition_variable cv;
  bool set_ = false;
  void set() {
    {
      std::lock_guard lock(mu);
      set_ = true;
    }
    cv.notify_all();
  }
  bool wait(int ms) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return set_; });
  }
};

}  // namespace vantrel
