#include "local_meta/chart_feed.h"

#include <QThread>

#include <algorithm>
#include <chrono>

#include "core/clock.h"
#include "core/field_rules.h"
#include "core/result.h"
#include "core/runtime_profile.h"
#include "core/value_rules.h"
#include "feeds/dp_history_executor.h"
#include "local_meta/activity_gate.h"
#include "local_meta/client.h"

namespace vantrel {
namespace chart_feed_cpp {

int worker_count(int configured) {
  const long long value = configured > 0
                              ? configured
                              : runtime_profile::runtime_profile_int(
                                    "history_workers", LOCAL_META_HISTORY_MAX_WORKERS, Json(), 1, 2);
  return static_cast<int>(std::clamp<long long>(value, 1, LOCAL_META_HISTORY_MAX_WORKERS));
}

int live_interval(int configured) {
  long long value = configured;
  if (value <= 0) {
    const std::string tier = runtime_profile::runtime_profile_tier();
    const long long by_tier = tier == "ultra_low" ? 200 : tier == "weak" ? 120 : LOCAL_META_LIVE_INTERVAL_MS;
    value = runtime_profile::runtime_profile_int("local_meta_live_poll_ms", by_tier, Json(), 100, 1000);
  }
  return static_cast<int>(std::clamp<long long>(value, 100, 1000));
}

std::string lower_path(std::string text) {
  text = to_lower(trim(text));
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

Json last_n(const Json& bars, std::size_t n) {
  if (!bars.is_array() || bars.size() <= n) return bars.is_array() ? bars : Json::array();
  Json out = Json::array();
  for (std::size_t i = bars.size() - n; i < bars.size(); ++i) out.push_back(bars[i]);
  return out;
}

qint64 first_broker_ts(const Json& bars) {
  return bars.is_array() && !bars.empty() ? _safe_int(bars.front().value("broker_open_ts", Json(0))) : 0;
}

qint64 last_broker_ts(const Json& bars) {
  return bars.is_array() && !bars.empty() ? _safe_int(bars.back().value("broker_open_ts", Json(0))) : 0;
}

}  // namespace chart_feed_cpp

LocalMetaAccountSignature _account_signature(const LocalMetaChartContext& context) {
  return {to_int(context.account_id).value_or(0), context.account_number,
          chart_feed_cpp::lower_path(context.terminal_path), to_lower(context.server_name),
          context.runtime_epoch.value_or(0)};
}

LocalMetaProjectionSignature _time_projection_signature(const LocalMetaChartContext& context) {
  std::optional<qint64> offset;
  if (context.time_context.is_object()) {
    const auto it = context.time_context.find("broker_utc_offset_sec");
    if (it != context.time_context.end() && !it->is_null()) offset = to_int(*it).value_or(0);
  }
  return {offset, "broker"};
}

std::string _local_meta_snapshot_error(const LocalMetaChartContext& context, std::string_view message) {
  const std::string text =
      message.empty() ? std::string(LOCAL_META_HISTORY_ERROR_TEXT) : std::string(message);
  return std::string(LOCAL_META_SNAPSHOT_ERROR_PREFIX) + std::to_string(context.runtime_epoch.value_or(0)) +
         ":" + std::to_string(to_int(context.account_id).value_or(0)) + "|" + text;
}

LocalMetaChartFeed::LocalMetaChartFeed(CandleStore* store, ApiBaseProvider api_base_provider,
                                       LocalMetaChartFeedOptions options, QObject* parent)
    : DpChartFeed(store, std::move(api_base_provider), options.base, parent),
      mt5_module_(std::move(options.mt5_module)),
      history_workers_(chart_feed_cpp::worker_count(options.history_workers)),
      live_interval_ms_(chart_feed_cpp::live_interval(options.live_interval_ms)),
      local_history_slots_(std::make_shared<HistorySlots>()) {}

LocalMetaChartFeed::~LocalMetaChartFeed() {
  // Every thread of this feed calls back into it: they end before it goes.
  stop_ = true;
  _stop_local_live_thread(0);
  std::vector<std::shared_ptr<BoundedDaemonExecutor>> executors;
  std::vector<std::shared_ptr<QThread>> threads;
  std::vector<std::shared_ptr<WarmupEvent>> events;
  {
    std::lock_guard lock(cache_lock_);
    ++local_history_generation_;
    executors.swap(retired_local_executors_);
    if (local_history_executor_) executors.push_back(std::move(local_history_executor_));
    threads.swap(warmup_threads_);
    for (auto& [signature, event] : warmup_events_) events.push_back(event);
    warmup_events_.clear();
  }
  for (auto& event : events) event->set();
  {
    std::lock_guard lock(live_lock_);
    for (auto& thread : started_live_threads_) threads.push_back(thread);
    started_live_threads_.clear();
  }
  for (auto& executor : executors) executor->shutdown(false, true);
  for (auto& executor : executors) executor->join(32'000);
  for (auto& thread : threads)
    if (thread && !thread->wait(32'000))
      qWarning("darid-izor chart feed: a thread is still running at teardown");
}

void LocalMetaChartFeed::set_local_meta_context_provider(ContextProvider provider) {
  std::lock_guard lock(provider_lock_);
  context_provider_ = std::move(provider);
}

std::optional<LocalMetaChartContext> LocalMetaChartFeed::_local_context_snapshot() const {
  ContextProvider provider;
  {
    std::lock_guard lock(provider_lock_);
    provider = context_provider_;
  }
  if (!provider) return std::nullopt;
  auto answered = capture("darid-izor chart feed context", [&] { return provider(); });
  if (!answered.ok || !answered.data || !answered.data->active) return std::nullopt;
  LocalMetaChartContext context = std::move(*answered.data);
  context.terminal_path = trim(context.terminal_path);
  context.account_number = trim(context.account_number);
  if (context.account_number.empty()) context.account_number = trim(context.login);
  if (context.terminal_path.empty() || context.account_number.empty()) return std::nullopt;
  context.account_id = static_cast<qint64>(to_int(context.account_id).value_or(0));
  context.server_name = trim(context.server_name);
  if (context.server_name.empty()) context.server_name = trim(context.server);
  if (!context.time_context.is_object()) context.time_context = Json::object();
  context.runtime_epoch = current_local_meta_activity_epoch();
  return context;
}

bool LocalMetaChartFeed::_local_history_generation_is_current(std::optional<qint64> generation,
                                                              const LocalMetaChartContext& context) const {
  if (stop_) return false;
  if (generation) {
    std::lock_guard lock(cache_lock_);
    if (*generation != local_history_generation_) return false;
  }
  return !context.runtime_epoch || *context.runtime_epoch == current_local_meta_activity_epoch();
}

// ---- start, stop, quiesce, statistics

void LocalMetaChartFeed::start() {
  {
    std::lock_guard lock(cache_lock_);
    if (!local_history_executor_) {
      local_history_slots_ = std::make_shared<HistorySlots>();
      local_history_executor_ = std::make_shared<BoundedDaemonExecutor>(
          BoundedDaemonExecutor::Options{history_workers_, 1024, "vantrel-darid-izor-history"});
    }
  }
  DpChartFeed::start();
}

void LocalMetaChartFeed::stop() {
  stop_ = true;
  _stop_local_live_thread(1.0);
  std::shared_ptr<BoundedDaemonExecutor> executor;
  std::vector<std::shared_ptr<TaskFuture>> futures;
  std::vector<std::shared_ptr<WarmupEvent>> events;
  {
    std::lock_guard lock(cache_lock_);
    ++local_history_generation_;
    executor = std::move(local_history_executor_);
    for (auto& [future, id] : local_history_futures_) futures.push_back(future);
    local_history_futures_.clear();
    for (auto& [signature, event] : warmup_events_) events.push_back(event);
    warmup_events_.clear();
    rate_cache_.clear();
    client_cache_.clear();
  }
  for (auto& future : futures) future->cancel();
  for (auto& event : events) event->set();
  if (executor) {
    executor->shutdown(false, true);
    std::lock_guard lock(cache_lock_);
    std::erase_if(retired_local_executors_, [](const auto& old) { return old->join(0); });
    retired_local_executors_.push_back(std::move(executor));
  }
  DpChartFeed::stop();
}

Json LocalMetaChartFeed::quiesce_local_meta_runtime(std::string_view raw_reason) {
  std::string reason = trim(raw_reason);
  if (reason.empty()) reason = "runtime_fallback";
  std::vector<std::pair<std::shared_ptr<TaskFuture>, std::string>> futures;
  std::vector<std::shared_ptr<WarmupEvent>> events;
  std::shared_ptr<QThread> live_thread;
  qint64 history_generation = 0;
  qint64 live_generation = 0;
  {
    std::lock_guard publish(publish_lock_);
    std::set<FeedPair> retired;
    {
      // The stop flag and the targets change together: a finishing thread that saw the flag
      // must not also see the old targets and start a successor.
      std::lock_guard live(live_lock_);
      {
        std::lock_guard stop_lock(live_stop_mutex_);
        live_stop_ = true;
      }
      live_stop_cv_.notify_all();
      for (const auto& [pair, broker] : live_targets_) retired.insert(pair);
      live_generation = ++live_generation_;
      live_targets_.clear();
      live_context_.reset();
      live_signatures_.clear();
      live_thread = live_thread_;
    }
    {
      std::lock_guard cache(cache_lock_);
      history_generation = ++local_history_generation_;
      for (auto& entry : local_history_futures_) futures.push_back(entry);
      local_history_futures_.clear();
      for (auto& [signature, event] : warmup_events_) events.push_back(event);
      warmup_events_.clear();
      rate_cache_.clear();
      published_read_.reset();
      symbol_metadata_.clear();
      symbol_metadata_revisions_.clear();
      remembered_offsets_.clear();
      client_cache_.clear();
      last_quiesce_reason_ = reason;
    }
    std::lock_guard base(lock_);
    for (const auto& [pair, tail] : pair_recent_tail_) {
      if (!tail.is_array()) continue;
      for (const auto& bar : tail)
        if (starts_with_ci(text_of(bar, "source"), "darid-izor")) {
          retired.insert(pair);
          break;
        }
    }
    for (const auto& pair : retired) forget_pair_live_state_locked(pair);
  }
  int cancelled = 0;
  for (auto& [future, id] : futures)
    if (future->cancel()) ++cancelled;
  for (auto& [future, id] : futures)
    if (!id.empty()) remove_request_id(id);
  for (auto& event : events) event->set();
  _discard_adaptive_mailbox();
  bool draining = false;
  {
    std::lock_guard live(live_lock_);
    draining = live_thread && live_thread->isRunning();
    if (live_thread && !draining && live_thread_ == live_thread) live_thread_.reset();
  }
  return Json{{"reason", reason},
              {"history_generation", history_generation},
              {"live_generation", live_generation},
              {"history_futures", static_cast<qint64>(futures.size())},
              {"history_cancelled", cancelled},
              {"warmups_released", static_cast<qint64>(events.size())},
              {"live_thread_draining", draining}};
}

Json LocalMetaChartFeed::get_stats() {
  Json stats = DpChartFeed::get_stats();
  if (!_local_context_snapshot()) return stats;
  std::size_t targets = 0;
  bool running = false;
  {
    std::lock_guard live(live_lock_);
    targets = live_targets_.size();
    running = live_thread_ && live_thread_->isRunning();
  }
  stats["source"] = "local_meta";
  stats["mode"] = "darid-izor-feed-simulator";
  if (running || targets > 0) stats["connected"] = 1.0;
  stats["stream_targets"] = static_cast<double>(targets);
  if (targets > 0) stats["live_line_state"] = running ? "green" : "yellow";
  return stats;
}

// ---- history requests

void LocalMetaChartFeed::remove_request_id(const std::string& request_id) {
  std::shared_ptr<PendingRequest> registered;
  {
    std::lock_guard lock(history_request_lock_);
    const auto it = pending_requests_.find(request_id);
    if (it == pending_requests_.end()) return;
    registered = it->second;
  }
  _forget_history_request(registered);
}

void LocalMetaChartFeed::note_latency(double elapsed_ms) {
  std::lock_guard lock(lock_);
  last_latency_ms_ = elapsed_ms;
  max_latency_ms_ = std::max(max_latency_ms_, elapsed_ms);
}

bool LocalMetaChartFeed::_start_history_api_request(const std::shared_ptr<PendingRequest>& request) {
  if (!request) return false;
  const auto context = _local_context_snapshot();
  if (!context) return DpChartFeed::_start_history_api_request(request);
  std::shared_ptr<BoundedDaemonExecutor> executor;
  std::shared_ptr<HistorySlots> taken_slots;
  qint64 generation = 0;
  {
    std::lock_guard lock(cache_lock_);
    if (!local_history_executor_) {
      local_history_slots_ = std::make_shared<HistorySlots>();
      local_history_executor_ = std::make_shared<BoundedDaemonExecutor>(
          BoundedDaemonExecutor::Options{history_workers_, 1024, "vantrel-darid-izor-history"});
    }
    executor = local_history_executor_;
    taken_slots = local_history_slots_;
    generation = local_history_generation_;
  }
  if (!taken_slots->try_take()) {
    remove_request_id(request->request_id);
    const QString symbol = QString::fromStdString(request->symbol);
    const QString timeframe = QString::fromStdString(request->timeframe);
    const std::string text = _local_meta_snapshot_error(*context, "darid-izor-history-backpressure");
    emit snapshot_failed(symbol, timeframe, QString::fromStdString(text));
    // The feed contract reports every failed request by id, so a waiting
    // loader ends at once instead of at its time-out.
    emit history_request_failed(
        symbol, timeframe,
        Json{{"request_id", request->request_id}, {"action", request->action}, {"reason", text}});
    return false;
  }
  auto submitted = executor->submit([this, request, context = *context, generation] {
    _run_local_history_request(request, context, generation);
  });
  if (!submitted.ok) {
    taken_slots->give_back();
    remove_request_id(request->request_id);
    _mark_error("darid-izor history submit failed: " + submitted.error);
    return false;
  }
  const auto future = submitted.data;
  const std::string id = request->request_id;
  {
    std::lock_guard lock(cache_lock_);
    local_history_futures_[future] = id;
  }
  future->add_done_callback([this, id, taken_slots](TaskFuture& done) {
    {
      std::lock_guard lock(cache_lock_);
      for (auto it = local_history_futures_.begin(); it != local_history_futures_.end(); ++it) {
        if (it->first.get() != &done) continue;
        local_history_futures_.erase(it);
        break;
      }
    }
    if (done.cancelled()) remove_request_id(id);
    taken_slots->give_back();
  });
  return true;
}

void LocalMetaChartFeed::_run_local_history_request(const std::shared_ptr<PendingRequest>& request,
                                                    const LocalMetaChartContext& started, qint64 generation) {
  const qint64 start_ms = clock().monotonic_ms();
  const auto same_account = [&](const std::optional<LocalMetaChartContext>& fresh) {
    return fresh && _account_signature(*fresh) == _account_signature(started);
  };
  const auto outcome = capture("darid-izor history worker", [&]() -> bool {
    if (!_local_history_generation_is_current(generation, started)) return false;
    auto fresh = _local_context_snapshot();
    if (!same_account(fresh)) return false;
    LocalMetaChartContext current = *fresh;
    (void)_ensure_symbol_warmup(current, generation);
    if (!_local_history_generation_is_current(generation, current)) return false;
    HistoryAnswer answer = _history_bars_for_request(*request, current, generation);
    fresh = _local_context_snapshot();
    if (!same_account(fresh)) return false;
    if (_time_projection_signature(*fresh) != _time_projection_signature(current)) {
      current = *fresh;
      answer = _history_bars_for_request(*request, current, generation);
    }
    std::lock_guard publish(publish_lock_);
    fresh = _local_context_snapshot();
    if (!_local_history_generation_is_current(generation, current) || !same_account(fresh) ||
        _time_projection_signature(*fresh) != _time_projection_signature(current))
      return false;
    _publish_local_history(*request, started, std::move(answer));
    return true;
  });
  if (!outcome.ok) {
    std::lock_guard publish(publish_lock_);
    remove_request_id(request->request_id);
    if (_local_history_generation_is_current(generation, started))
      _publish_local_history_failure(*request, started, generation, outcome.error);
  } else if (!outcome.data) {
    remove_request_id(request->request_id);
  }
  note_latency(static_cast<double>(clock().monotonic_ms() - start_ms));
}

void LocalMetaChartFeed::_publish_local_history(const PendingRequest& request,
                                                const LocalMetaChartContext& started, HistoryAnswer answer) {
  namespace c = chart_feed_cpp;
  const FeedPair pair = feed_pair(request.symbol, request.timeframe);
  const qint64 epoch = started.runtime_epoch.value_or(0);
  const qint64 account = to_int(started.account_id).value_or(0);
  // Bars of a read no longer shared are reused by this build where they fit;
  // the rest is let go of once the reply is out.
  Json retired = Json::array();
  bool retired_reusable = false;
  if (published_read_ && published_read_->source.expired()) {
    retired = std::move(published_read_->bars);
    retired_reusable = published_read_->reusable;
    published_read_.reset();
  }
  const bool lent = answer.read && published_read_ && published_read_->source.lock() == answer.read &&
                    published_read_->begin == answer.begin && published_read_->end == answer.end &&
                    published_read_->pair == pair && published_read_->epoch == epoch &&
                    published_read_->account == account;
  PublishedBars built;
  if (lent) {
    built.bars = std::move(published_read_->bars);
    built.reusable = published_read_->reusable;
    published_read_.reset();
  } else if (answer.read) {
    built = published_history_bars(*answer.read, answer.begin, answer.end, started, pair,
                                   retired_reusable ? std::move(retired) : Json::array());
  }
  Json bars = std::move(built.bars);
  const bool reusable = built.reusable;
  // The same shared read gives the same bars again, unless an offset came from the known-offset cache.
  const std::weak_ptr<const RateRead> source =
      built.used_known_offset ? std::shared_ptr<const RateRead>() : std::move(answer.read);
  const std::size_t begin = answer.begin;
  const std::size_t end = answer.end;
  answer = HistoryAnswer{nullptr, 0, 0, answer.has_more, answer.next_cursor};
  const auto keep = [&](Json& published) {
    if (published.empty() || source.expired()) return;
    published_read_ = PublishedRead{source, begin, end, pair, epoch, account, std::move(published), reusable};
  };
  remove_request_id(request.request_id);
  // The tail keeps the newest bars only; the rest need not be copied into it.
  if (!bars.empty())
    _seed_pair_tail(pair, c::last_n(bars, static_cast<std::size_t>(LIVE_AGGREGATION_M1_TAIL_LIMIT)));
  const QString symbol = QString::fromStdString(request.symbol);
  const QString timeframe = QString::fromStdString(request.timeframe);
  const std::string action = to_lower(trim(request.action));
  const qint64 first = c::first_broker_ts(bars);
  const qint64 last = c::last_broker_ts(bars);
  const bool any = !bars.empty();
  if (action == "older") {
    Json reply = {{"request_id", request.request_id},
                  {"mode", "older"},
                  {"source", LOCAL_META_HISTORY_SOURCE},
                  {"bars", nullptr},
                  {"has_more", answer.has_more},
                  {"server_day_valid", any},
                  {"target_day_start", answer.next_cursor},
                  {"target_day_end", last},
                  {"server_days", Json::array()},
                  {"next_cursor", answer.next_cursor},
                  {"_local_meta_runtime_epoch", epoch},
                  {"_local_meta_account_id", account}};
    reply["bars"] = std::move(bars);
    emit history_before(symbol, timeframe, reply);
    return;
  }
  Json reply = {{"request_id", request.request_id},
                {"mode", action == "recover_from" ? "recover" : "preload"},
                {"source", LOCAL_META_HISTORY_SOURCE},
                {"bars", nullptr},
                {"gap_count", 0},
                {"latest_broker_open_ts", last},
                {"oldest_broker_open_ts", first},
                {"has_more", answer.has_more},
                {"next_cursor", answer.next_cursor},
                {"bridge_day_start", 0},
                {"current_day_start", 0},
                {"_local_meta_runtime_epoch", epoch},
                {"_local_meta_account_id", account}};
  reply["bars"] = std::move(bars);
  emit history_batch(symbol, timeframe, reply);
  if (action != "preload") {
    keep(reply["bars"]);
    return;
  }
  if (any) {
    emit bars_snapshot(symbol, timeframe, reply["bars"]);
  } else {
    emit bars_snapshot(
        symbol, timeframe,
        Json::array({Json{{"_local_meta_runtime_epoch", epoch}, {"_local_meta_account_id", account}}}));
  }
  keep(reply["bars"]);
  emit history_synced(symbol, timeframe);
}

void LocalMetaChartFeed::_publish_local_history_failure(const PendingRequest& request,
                                                        const LocalMetaChartContext& started, qint64,
                                                        const std::string& error) {
  _mark_error("darid-izor history " + request.symbol + "/" + request.timeframe + ": " + error);
  const QString symbol = QString::fromStdString(request.symbol);
  const QString timeframe = QString::fromStdString(request.timeframe);
  const std::string text = _local_meta_snapshot_error(started, error);
  if (to_lower(trim(request.action)) == "older") {
    emit history_before(symbol, timeframe,
                        Json{{"request_id", request.request_id},
                             {"mode", "older"},
                             {"source", LOCAL_META_HISTORY_SOURCE},
                             {"bars", Json::array()},
                             {"has_more", false},
                             {"server_day_valid", false},
                             {"next_cursor", 0},
                             {"_local_meta_runtime_epoch", started.runtime_epoch.value_or(0)},
                             {"_local_meta_account_id", to_int(started.account_id).value_or(0)}});
  } else {
    emit snapshot_failed(symbol, timeframe, QString::fromStdString(text));
  }
  emit history_request_failed(
      symbol, timeframe,
      Json{{"request_id", request.request_id}, {"action", request.action}, {"reason", text}});
}

LocalMetaChartFeed::HistoryAnswer LocalMetaChartFeed::_history_bars_for_request(
    const PendingRequest& request, const LocalMetaChartContext& context, qint64 generation) {
  const std::string symbol = to_upper(trim(request.symbol));
  const std::string timeframe = to_upper(trim(request.timeframe));
  const std::string action = to_lower(trim(request.action));
  const int limit = std::max(1, request.limit > 0 ? request.limit : request.count > 0 ? request.count : 300);
  const std::size_t wanted = static_cast<std::size_t>(limit);
  const int cap = _history_fetch_cap(timeframe);
  const auto read_shared = [&](int count) {
    return read_rates_shared(context, symbol, timeframe, count, LOCAL_META_HISTORY_SOURCE, false, true,
                             generation);
  };
  // The rates are oldest first and every bar's key is its rate's time, so
  // each selection below is one run of them.
  const auto time_at = [](const RateRead& read, std::size_t i) { return read.reply.rates[i].time; };
  const auto first_time = [&](const HistoryAnswer& answer) {
    return answer.begin < answer.end ? time_at(*answer.read, answer.begin) : 0;
  };
  HistoryAnswer answer;
  if (action == "recover_from") {
    const qint64 cursor = request.from_broker_open_ts;
    answer.read = read_shared(std::min(cap, std::max(limit, 1200)));
    const auto& rates = answer.read->reply.rates;
    const std::size_t kept =
        cursor <= 0 ? 0
                    : static_cast<std::size_t>(std::upper_bound(rates.begin(), rates.end(), cursor,
                                                                [](qint64 value, const LocalMetaRate& rate) {
                                                                  return value < rate.time;
                                                                }) -
                                               rates.begin());
    answer.next_cursor = kept < rates.size() ? rates[kept].time : 0;
    answer.end = rates.size();
    answer.begin = std::max(kept, answer.end > wanted ? answer.end - wanted : 0);
    return answer;
  }
  if (action == "older") {
    const qint64 cursor = request.before_broker_open_ts;
    int count = std::min(cap, std::max(4 * limit, 1200));
    for (int attempt = 0; attempt < 8; ++attempt) {
      if (!_local_history_generation_is_current(generation, context)) return HistoryAnswer{};
      answer.read = read_shared(count);
      const auto& rates = answer.read->reply.rates;
      const std::size_t earlier =
          cursor <= 0
              ? rates.size()
              : static_cast<std::size_t>(std::lower_bound(rates.begin(), rates.end(), cursor,
                                                          [](const LocalMetaRate& rate, qint64 value) {
                                                            return rate.time < value;
                                                          }) -
                                         rates.begin());
      answer.end = earlier;
      answer.begin = earlier > wanted ? earlier - wanted : 0;
      if (answer.begin < answer.end || static_cast<int>(rates.size()) < count || count >= cap) {
        answer.has_more = answer.begin > 0;
        answer.next_cursor = first_time(answer);
        return answer;
      }
      count = std::min(cap, std::max(count + limit, 2 * count));
    }
    answer.next_cursor = first_time(answer);
    return answer;
  }
  answer.read = read_shared(std::min(cap, std::max(limit, 300)));
  answer.end = answer.read->reply.rates.size();
  answer.begin = answer.end > wanted ? answer.end - wanted : 0;
  answer.has_more = answer.begin > 0;
  answer.next_cursor = first_time(answer);
  return answer;
}

}  // namespace vantrel
