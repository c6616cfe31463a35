/*
 * Runs the chart feed's bookkeeping: which charts are open, which pairs are ready, and which
 * socket clients serve them. set_live_chart_targets reduces the open charts to one live client per
 * symbol, and the clients report connections, errors and traffic back through the _note and _mark
 * methods. A bar tail seeded for a pair is replayed into the live mailbox once its chart is marked
 * ready. The shared tables are guarded by lock_; methods copy client pointers out under it and
 * start or stop the clients after releasing it, because client callbacks take the same lock. After
 * stop() the client tables are empty, and live clients come back with the next set of targets.
 */
#include "feeds/dp_chart_feed.h"

#include <QDeadlineTimer>

#include <QThread>

#include <algorithm>

#include "core/clock.h"
#include "core/runtime_profile.h"
#include "core/value_rules.h"
#include "domain/symbols.h"
#include "feeds/dp_endpoints.h"
#include "feeds/dp_history_executor.h"

namespace vantrel {

namespace dp_chart_feed_cpp {

constexpr std::size_t kMaxErrorChars = 2000;
// A client thread that has not noticed its stop by then is left running.
constexpr int kTeardownWaitMs = 3000;

// A positive setting is capped at 4 and skips the runtime profile. Zero or less asks the profile,
// with a default taken from the CPU count: 4 CPUs give 2 workers, 8 give 4, and an unknown count
// (0 or less) is treated as one CPU and gives 2.
int history_worker_count(int configured) {
  if (configured > 0) return std::clamp(configured, 1, 4);
  const int cpus = runtime_profile::logical_cpu_count();
  const int fallback = (cpus <= 0 ? 1 : cpus) <= 4 ? 2 : 4;
  return static_cast<int>(runtime_profile::runtime_profile_int("history_workers", fallback, Json(), 1, 4));
}

}  // namespace dp_chart_feed_cpp

// Pairs are map keys throughout the feed, so spelling variants must meet here: " m5 " and "M5"
// reach the same entry. Normalising a pair twice changes nothing, which lets the methods below
// apply it to whatever they are given.
FeedPair feed_pair(std::string_view symbol, std::string_view timeframe) {
  std::string tf = to_upper(trim(timeframe));
  if (tf.empty()) tf = "M1";
  return {to_upper(trim(symbol)), std::move(tf)};
}

DpChartFeed::DpChartFeed(CandleStore* store, ApiBaseProvider api_base_provider, DpChartFeedOptions options,
                         QObject* parent)
    : QObject(parent),
      store_(store),
      api_base_provider_(std::move(api_base_provider)),
      clock_(options.clock ? options.clock : &system_clock()),
      timings_(options.timings),
      history_request_max_workers_(dp_chart_feed_cpp::history_worker_count(options.history_workers)) {
  // A queued signal stores copies of its arguments, and Qt can do that just for registered types.
  qRegisterMetaType<vantrel::Json>();
  // The queued connection makes the slot run from this object's event loop, even when the signal
  // is raised on a client thread.
  connect(this, &DpChartFeed::_adaptive_flush_requested, this, &DpChartFeed::_schedule_adaptive_flush,
          Qt::QueuedConnection);
}

DpChartFeed::~DpChartFeed() {
  // The client threads call back into this object: they end before it goes.
  stop_ = true;
  // Holding shared pointers keeps each client alive through the stop and wait below, after lock_
  // is released.
  std::vector<std::shared_ptr<DpPairClient>> clients;
  {
    std::lock_guard lock(lock_);
    // This list also covers clients already taken out of the tables, whose threads may still be
    // finishing.
    for (auto& weak : started_clients_) {
      if (auto client = weak.lock()) clients.push_back(std::move(client));
    }
  }
  // All clients are told to stop before the first wait, so their threads wind down side by side
  // instead of one after another.
  for (auto& client : clients) client->stop();
  for (auto& client : clients) {
    if (!client->wait(dp_chart_feed_cpp::kTeardownWaitMs))
      qWarning("dp chart feed: client thread %s still running at teardown",
               qPrintable(client->thread_name()));
  }
  std::vector<std::shared_ptr<BoundedDaemonExecutor>> executors;
  {
    std::lock_guard lock(history_request_lock_);
    // Executors retired by earlier stop() calls are joined along with the current one, since their
    // running calls still use this object.
    executors.swap(retired_history_executors_);
    if (history_request_executor_) executors.push_back(std::move(history_request_executor_));
  }
  // Running history calls are given up, so exit never waits for a slow or
  // silent server; their late replies are dropped (the feed is stopped).
  history_cancel_->store(true);
  // One deadline covers all the executors together: if the first takes 2 seconds to join, the rest
  // have 1 second left between them. The client waits above are timed one by one instead.
  QDeadlineTimer deadline(dp_chart_feed_cpp::kTeardownWaitMs);
  for (auto& executor : executors) {
    executor->shutdown(false, true);
    executor->join(static_cast<int>(std::max<qint64>(0, deadline.remainingTime())));
  }
}

// ---- URLs and headers

std::string DpChartFeed::_api_base() const {
  {
    std::lock_guard lock(api_base_mutex_);
    // An override set through set_api_base_url wins over the provider.
    if (!api_base_override_.empty()) return api_base_override_;
  }
  if (!api_base_provider_) return {};
  // The provider runs without the mutex, so a slow one does not hold up set_api_base_url. If it
  // fails, the base is an empty string.
  auto base = capture("dp chart feed API base", [&] { return api_base_provider_(); });
  return base.ok ? strip_api_base(base.data) : std::string();
}

HttpHeaders DpChartFeed::_headers() const {
  return dp_request_headers(store_);
}

std::vector<std::string> DpChartFeed::_header_lines() const {
  std::vector<std::string> lines;
  for (const auto& [name, value] : _headers()) {
    // Headers without a value are left out rather than sent blank.
    if (!value.empty()) lines.push_back(name + ": " + value);
  }
  return lines;
}

HttpHeaders DpChartFeed::_socket_headers(std::string_view url) const {
  return dp_socket_headers(_headers(), url);
}

std::string DpChartFeed::_live_ws_url() const {
  return dp_ws_url(_api_base(), "/ws/proxy/live/");
}

std::string DpChartFeed::_history_ws_url() const {
  return dp_ws_url(_api_base(), "/ws/proxy/history/");
}

// ---- API base, start and stop, coalescing, no-ops

void DpChartFeed::set_api_base_url(std::string_view base) {
  const std::string cleaned = strip_api_base(base);
  {
    std::lock_guard lock(api_base_mutex_);
    // Setting the same base again must not drop working sockets, so it ends here. An empty base
    // removes the override and hands the choice back to the provider.
    if (cleaned == api_base_override_) return;
    api_base_override_ = cleaned;
  }
  // The clients are rebuilt after the new base is stored, so they connect with it; pairs and
  // recent tails are kept.
  _restart_all_clients(false);
}

// Lifts the stop flag and opens no socket itself; live clients are created by
// set_live_chart_targets.
void DpChartFeed::start() {
  std::lock_guard lock(history_request_lock_);
  stop_ = false;
}

// Ends history work first, then empties the mailbox, then drops the clients with their cached
// tails. The chart targets and ready marks stay as they are.
void DpChartFeed::stop() {
  std::vector<std::shared_ptr<TaskFuture>> futures;
  std::shared_ptr<BoundedDaemonExecutor> executor;
  {
    std::lock_guard lock(history_request_lock_);
    stop_ = true;
    // Each history job runs with the generation it was started under, so raising the number marks
    // the jobs still running as outdated.
    ++history_request_generation_;
    pending_requests_.clear();
    history_request_latest_by_lane_.clear();
    executor = std::move(history_request_executor_);
    futures.assign(history_request_futures_.begin(), history_request_futures_.end());
    history_request_futures_.clear();
    history_request_future_by_id_.clear();
  }
  for (auto& future : futures) future->cancel();
  if (executor) {
    executor->shutdown(false, true);
    std::lock_guard lock(history_request_lock_);
    // join(0) does not wait: executors that have already finished are dropped here, and the others
    // stay listed for the destructor.
    std::erase_if(retired_history_executors_, [](const auto& old) { return old->join(0); });
    retired_history_executors_.push_back(std::move(executor));
  }
  {
    std::lock_guard emit_lock(adaptive_emit_lock_);
    _discard_adaptive_mailbox();
  }
  _restart_all_clients(true);
}

void DpChartFeed::set_push_coalesce_ms(const Json& value) {
  const long long ms = std::clamp<long long>(to_int(value).value_or(0), 0, 2000);
  bool pending = false;
  int previous = 0;
  {
    std::lock_guard lock(lock_);
    previous = push_coalesce_ms_;
    push_coalesce_ms_ = static_cast<int>(ms);
    pending = !pending_live_tail_.empty();
  }
  // Tails already queued were timed with the old delay, so the flush is requested again. Going
  // from 500 to 200 ms, or to 0, makes it urgent; going from 200 to 500 ms does not.
  if (pending) _request_adaptive_flush(ms == 0 || ms < previous);
}

void DpChartFeed::set_ws_url(std::string_view) {}
void DpChartFeed::set_poll_targets(const std::set<FeedPair>&, int, int) {}
void DpChartFeed::set_stream_targets(const std::set<FeedPair>&, int) {}

// ---- targets and readiness

void DpChartFeed::set_live_chart_targets(const ChartTargets& targets) {
  // The given targets replace the previous ones completely. Entries with a blank chart id or
  // symbol are skipped, and if two ids are equal after trimming, the later one in map order wins.
  ChartTargets cleaned;
  for (const auto& [raw_id, raw_pair] : targets) {
    const std::string chart_id = trim(raw_id);
    FeedPair pair = feed_pair(raw_pair.first, raw_pair.second);
    if (chart_id.empty() || pair.first.empty()) continue;
    cleaned[chart_id] = std::move(pair);
  }
  // Charts of one symbol share a live socket: M5 and H1 charts of the same symbol make two desired
  // pairs but a single live pair.
  std::set<FeedPair> desired_pairs, desired_live;
  for (const auto& [id, pair] : cleaned) {
    desired_pairs.insert(pair);
    desired_live.insert({pair.first, std::string(LIVE_SOURCE_TIMEFRAME)});
  }

  std::vector<FeedPair> history_pairs, live_pairs;
  std::vector<std::shared_ptr<DpPairClient>> retired_history;
  std::pair<bool, bool> prune{false, false};
  {
    std::lock_guard lock(lock_);
    const ChartTargets previous = chart_targets_by_id_;
    std::set<FeedPair> previous_pairs;
    for (const auto& [id, pair] : previous) previous_pairs.insert(pair);
    chart_targets_by_id_ = cleaned;
    std::erase_if(ready_chart_ids_, [&](const std::string& id) { return !cleaned.count(id); });
    for (const auto& [id, pair] : cleaned) {
      auto before = previous.find(id);
      // A chart moved to another pair loses its ready mark, since that belonged to the old pair.
      // The next line gives it back at once if the new pair is already ready.
      if (before != previous.end() && before->second != pair) ready_chart_ids_.erase(id);
      if (ready_pairs_.count(pair)) ready_chart_ids_.insert(id);
    }
    // These lists are taken before the history clients are retired below, so pairs that no chart
    // shows still go through the full stop after the lock is released.
    for (const auto& [pair, client] : pair_clients_) history_pairs.push_back(pair);
    for (const auto& [pair, client] : live_clients_) live_pairs.push_back(pair);
    // Only pairs that no chart shows any more lose their recent tails; a
    // chart that stays keeps what it was seeded with.
    for (const auto& pair : previous_pairs) {
      if (desired_pairs.count(pair)) continue;
      pair_recent_tail_.erase(pair);
      pair_recent_live_.erase(pair);
      current_pack_tail_owner_times_.erase(pair);
    }
    // No history socket runs for a chart.
    for (const auto& pair : desired_pairs) {
      auto it = pair_clients_.find(pair);
      if (it == pair_clients_.end()) continue;
      retired_history.push_back(it->second);
      pair_clients_.erase(it);
      pair_connected_.erase(pair);
    }
    // Queued tails are pruned just when the set of pairs changes; swapping two charts' ids, for
    // instance, leaves the mailbox alone. The result says whether to reschedule and whether that
    // is urgent, and it is acted on at the end because a flush request may emit a signal, which
    // must not happen under lock_.
    if (desired_pairs != previous_pairs) prune = _prune_adaptive_mailbox_locked(desired_pairs);
  }

  for (const auto& pair : history_pairs) {
    if (!desired_pairs.count(pair)) {
      _stop_pair_client(pair);
      _clear_pending_pair(pair);
    }
  }
  for (const auto& pair : live_pairs) {
    if (!desired_live.count(pair)) {
      _stop_live_client(pair);
      _clear_pending_pair(pair);
    }
  }
  for (auto& client : retired_history) client->stop();
  // A symbol that already has a live client keeps it; a new one is created where the slot is
  // empty.
  for (const auto& pair : desired_live) _ensure_live_client(pair);

  if (prune.first) _request_adaptive_flush(prune.second);
}

void DpChartFeed::seed_chart_anchor(std::string_view symbol, std::string_view timeframe,
                                    const Json& last_bar) {
  if (trim(symbol).empty() || trim(timeframe).empty() || !last_bar.is_object()) return;
  // The anchor is a tail of one bar, so it goes through the same checks and normalising as a
  // longer seed.
  seed_chart_tail(symbol, timeframe, Json::array({last_bar}), 1);
}

void DpChartFeed::seed_chart_tail(std::string_view symbol, std::string_view timeframe, const Json& bars,
                                  int limit) {
  if (trim(symbol).empty() || trim(timeframe).empty() || !bars.is_array()) return;
  Json rows = Json::array();
  for (const auto& bar : bars) {
    // Rows that are not objects are dropped one by one; the seed is abandoned when none are left.
    if (bar.is_object()) rows.push_back(bar);
  }
  if (rows.empty()) return;
  const FeedPair pair = feed_pair(symbol, timeframe);
  Json normalized = _normalize_dp_bars(rows, pair);
  if (normalized.empty()) return;
  // A limit of zero or less means the default length.
  _seed_pair_tail(pair, normalized, limit <= 0 ? DEFAULT_TAIL_LIMIT : std::max(1, limit));
}

// Clears this chart's mark and the pair's own mark. Another chart on the same pair keeps its mark,
// so the pair can still count as ready through it; the overload by symbol and timeframe clears
// them all.
void DpChartFeed::mark_stream_pending(std::string_view chart_id) {
  const std::string id = trim(chart_id);
  std::lock_guard lock(lock_);
  ready_chart_ids_.erase(id);
  auto it = chart_targets_by_id_.find(id);
  if (it != chart_targets_by_id_.end()) ready_pairs_.erase(it->second);
}

void DpChartFeed::mark_stream_pending(std::string_view symbol, std::string_view timeframe) {
  const FeedPair pair = feed_pair(symbol, timeframe);
  std::lock_guard lock(lock_);
  ready_pairs_.erase(pair);
  for (const auto& [id, target] : chart_targets_by_id_) {
    if (target == pair) ready_chart_ids_.erase(id);
  }
}

void DpChartFeed::mark_stream_ready(std::string_view chart_id) {
  const std::string id = trim(chart_id);
  std::optional<FeedPair> pair;
  Json tail;
  {
    std::lock_guard lock(lock_);
    auto it = chart_targets_by_id_.find(id);
    // An unknown chart id changes nothing, because there is no pair to mark.
    if (it == chart_targets_by_id_.end()) return;
    pair = it->second;
    ready_chart_ids_.insert(id);
    ready_pairs_.insert(*pair);
    auto recent = pair_recent_tail_.find(*pair);
    if (recent != pair_recent_tail_.end()) tail = recent->second;
  }
  // The tail is copied under lock_ and queued after it is released: the mailbox is guarded by the
  // same lock, which one thread cannot take twice.
  if (tail.is_array() && !tail.empty()) _queue_live_tail_emit(*pair, tail, false);
}

void DpChartFeed::mark_stream_ready(std::string_view symbol, std::string_view timeframe) {
  if (trim(symbol).empty() || trim(timeframe).empty()) return;
  const FeedPair pair = feed_pair(symbol, timeframe);
  bool targeted = false;
  Json tail;
  {
    std::lock_guard lock(lock_);
    // The pair is marked even when no chart shows it yet; set_live_chart_targets then makes a
    // chart ready as soon as it targets the pair. Its tail is queued just when a chart is there to
    // receive it.
    ready_pairs_.insert(pair);
    for (const auto& [id, target] : chart_targets_by_id_) {
      if (target != pair) continue;
      ready_chart_ids_.insert(id);
      targeted = true;
    }
    auto recent = pair_recent_tail_.find(pair);
    if (targeted && recent != pair_recent_tail_.end()) tail = recent->second;
  }
  if (tail.is_array() && !tail.empty()) _queue_live_tail_emit(pair, tail, false);
}

std::optional<FeedPair> DpChartFeed::_pair_for_chart(std::string_view chart_id) const {
  const std::string id = trim(chart_id);
  std::lock_guard lock(lock_);
  auto it = chart_targets_by_id_.find(id);
  if (it == chart_targets_by_id_.end()) return std::nullopt;
  return it->second;
}

// Takes lock_ itself; code that already holds it must call the _locked variant, which expects a
// normalised pair.
bool DpChartFeed::_pair_ready(const FeedPair& pair) const {
  std::lock_guard lock(lock_);
  return _pair_ready_locked(feed_pair(pair.first, pair.second));
}

// A pair is ready through its own mark or through the mark of at least one chart that targets it.
bool DpChartFeed::_pair_ready_locked(const FeedPair& pair) const {
  if (ready_pairs_.count(pair)) return true;
  for (const auto& [id, target] : chart_targets_by_id_) {
    if (target == pair && ready_chart_ids_.count(id)) return true;
  }
  return false;
}

// ---- clients

std::shared_ptr<DpPairClient> DpChartFeed::_ensure_pair_client(const FeedPair& raw) {
  const FeedPair pair = feed_pair(raw.first, raw.second);
  std::shared_ptr<DpPairClient> client;
  {
    std::lock_guard lock(lock_);
    // Looking up and filling the slot under one lock means two callers asking at the same time
    // share one client.
    auto& slot = pair_clients_[pair];
    if (!slot)
      slot = std::make_shared<DpPairClient>(this, DpPairClient::Kind::history, pair.first, pair.second);
    client = slot;
    // Entries of clients that no longer exist are swept out here, before the new one is added for
    // the destructor to find.
    std::erase_if(started_clients_, [](const auto& weak) { return weak.expired(); });
    started_clients_.push_back(client);
  }
  // Started outside lock_, because the new thread reports back through methods that take it.
  client->start();
  return client;
}

std::shared_ptr<DpPairClient> DpChartFeed::_ensure_live_client(const FeedPair& raw) {
  const FeedPair pair = feed_pair(raw.first, raw.second);
  std::shared_ptr<DpPairClient> client;
  {
    std::lock_guard lock(lock_);
    auto& slot = live_clients_[pair];
    if (!slot) slot = std::make_shared<DpPairClient>(this, DpPairClient::Kind::live, pair.first, pair.second);
    client = slot;
    std::erase_if(started_clients_, [](const auto& weak) { return weak.expired(); });
    started_clients_.push_back(client);
  }
  client->start();
  return client;
}

void DpChartFeed::_stop_pair_client(const FeedPair& raw) {
  const FeedPair pair = feed_pair(raw.first, raw.second);
  std::shared_ptr<DpPairClient> client;
  {
    std::lock_guard lock(lock_);
    auto it = pair_clients_.find(pair);
    if (it != pair_clients_.end()) {
      client = it->second;
      pair_clients_.erase(it);
    }
    pair_connected_.erase(pair);
    pair_recent_tail_.erase(pair);
    current_pack_tail_owner_times_.erase(pair);
  }
  if (client) client->stop();
}

void DpChartFeed::_stop_live_client(const FeedPair& raw) {
  const FeedPair pair = feed_pair(raw.first, raw.second);
  const auto canonical = _m1_aggregation_keys_for_symbol(pair.first);
  std::shared_ptr<DpPairClient> client;
  {
    std::lock_guard lock(lock_);
    auto it = live_clients_.find(pair);
    if (it != live_clients_.end()) {
      client = it->second;
      // The entry goes before the client is told to stop, so a late "connected" report finds no
      // client for the pair and is ignored.
      live_clients_.erase(it);
    }
    live_connected_.erase(pair);
    live_unreadable_.erase(pair);
    pair_recent_live_.erase(pair);
    current_pack_tail_owner_times_.erase(pair);
    if (canonical) {
      bool shared = false;
      // Several full symbols can share one aggregated minute tail, so it is erased just when no
      // remaining live client maps to the same key. The stopped pair left the table above and does
      // not count itself.
      for (const auto& [other, c] : live_clients_)
        shared = shared || _m1_aggregation_keys_for_symbol(other.first) == canonical;
      if (!shared) m1_aggregation_tail_.erase(*canonical);
    }
  }
  if (client) client->stop();
}

// With clear_pairs, clients and cached bar state are dropped and nothing is started again. Without
// it, every client is replaced by a new one for the same pair, and the tails and broker offsets
// survive.
void DpChartFeed::_restart_all_clients(bool clear_pairs) {
  if (clear_pairs) {
    // Runs before lock_ is taken, because discarding the mailbox needs locks of its own.
    _discard_adaptive_mailbox();
    std::vector<std::shared_ptr<DpPairClient>> clients;
    {
      std::lock_guard lock(lock_);
      for (auto& [pair, client] : pair_clients_) clients.push_back(client);
      for (auto& [pair, client] : live_clients_) clients.push_back(client);
      pair_clients_.clear();
      live_clients_.clear();
      pair_connected_.clear();
      live_connected_.clear();
      live_unreadable_.clear();
      pair_recent_tail_.clear();
      pair_recent_live_.clear();
      m1_aggregation_tail_.clear();
      current_pack_tail_owner_times_.clear();
      broker_offset_cache_.clear();
    }
    for (auto& client : clients) client->stop();
    return;
  }
  std::vector<std::shared_ptr<DpPairClient>> old_clients, new_clients;
  {
    std::lock_guard lock(lock_);
    for (auto* table : {&pair_clients_, &live_clients_}) {
      for (auto& [pair, client] : *table) {
        old_clients.push_back(client);
        // `client` refers to the table's own pointer, so this line swaps the new client into the
        // slot; old_clients keeps the previous one alive until it has been told to stop.
        client = std::make_shared<DpPairClient>(this, client->kind(), pair.first, pair.second);
        new_clients.push_back(client);
        started_clients_.push_back(client);
      }
    }
    // The old sockets' state goes with them; the new ones report their own.
    pair_connected_.clear();
    live_connected_.clear();
    live_unreadable_.clear();
  }
  // Every old client is told to stop before the first new one starts.
  for (auto& client : old_clients) client->stop();
  for (auto& client : new_clients) client->start();
}

void DpChartFeed::_send_pair_action(const FeedPair& pair, const Json& message) {
  // Creates and starts the history client first if the pair has none.
  _ensure_pair_client(pair)->enqueue(message);
}

void DpChartFeed::_note_pair_connection(const FeedPair& raw, bool connected) {
  const FeedPair pair = feed_pair(raw.first, raw.second);
  std::lock_guard lock(lock_);
  if (connected) {
    pair_connected_.insert(pair);
    // The error text belongs to the whole feed, so a connection of one pair also clears an error
    // left by another.
    last_error_.clear();
  } else {
    pair_connected_.erase(pair);
  }
}

void DpChartFeed::_note_live_connection(const FeedPair& raw, bool connected) {
  const FeedPair pair = feed_pair(raw.first, raw.second);
  bool changed = false;
  {
    std::lock_guard lock(lock_);
    if (connected) {
      // A client already replaced or stopped reports nothing.
      auto it = live_clients_.find(pair);
      if (it == live_clients_.end()) return;
      // Inserting a pair already present reports no change, so repeated "connected" reports emit
      // one signal.
      changed = live_connected_.insert(pair).second;
      last_error_.clear();
    } else {
      // After _stop_live_client the pair is already gone from this set, so the client's final
      // "disconnected" report changes nothing and emits no signal.
      changed = live_connected_.erase(pair) > 0;
    }
  }
  if (!changed) return;
  // Emitted after lock_ is released, since a directly connected slot may call back into the feed.
  emit provider_state_changed(Json{{"kind", "live_connection"},
                                   {"symbol", pair.first},
                                   {"timeframe", pair.second},
                                   {"connected", connected},
                                   {"online", connected},
                                   {"last_seen_ms", clock_->wall_ms()}});
}

void DpChartFeed::_note_live_frames_readable(const FeedPair& raw, bool readable) {
  const FeedPair pair = feed_pair(raw.first, raw.second);
  std::lock_guard lock(lock_);
  if (readable) {
    live_unreadable_.erase(pair);
  } else if (live_clients_.count(pair)) {  // a stopped client reports nothing
    live_unreadable_.insert(pair);
  }
}

std::set<std::string> DpChartFeed::unreadable_live_symbols() const {
  std::lock_guard lock(lock_);
  std::set<std::string> symbols;
  // Pairs are reduced to their symbols, and the caller gets its own copy, so it can read the
  // result without the lock.
  for (const FeedPair& pair : live_unreadable_) symbols.insert(pair.first);
  return symbols;
}

void DpChartFeed::_mark_live_data_seen(std::string_view kind) {
  std::lock_guard lock(lock_);
  last_live_data_wall_ts_ = clock_->wall_s();
  last_live_data_kind_ = to_lower(trim(kind));
  last_error_.clear();
}

// The count keeps growing, while the text holds the latest error until a new connection or live
// data clears it. Longer messages are cut to the limit above.
void DpChartFeed::_mark_error(std::string_view message) {
  std::lock_guard lock(lock_);
  ++error_count_;
  last_error_ = left_chars(message, dp_chart_feed_cpp::kMaxErrorChars);
}

void DpChartFeed::_note_send(std::string_view payload) {
  std::lock_guard lock(lock_);
  ++request_count_;
  bytes_up_ += static_cast<qint64>(payload.size());
}

void DpChartFeed::_note_recv(qint64 size) {
  _note_recv_bytes(size);
}

void DpChartFeed::_note_recv_bytes(qint64 size) {
  // Zero or negative sizes are ignored, so the total cannot go down.
  if (size <= 0) return;
  std::lock_guard lock(lock_);
  bytes_down_ += size;
}

}  // namespace vantrel
