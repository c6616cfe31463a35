/*
 * Polls a relay for candles and turns the replies into Qt signals and store writes. Each streamed
 * pair has a thread that alternates full snapshots with cheap last-bar polls, while one-off
 * requests run on threads of their own. Both kinds go through json_call and proxy_reply_bars,
 * return a list of emissions, and have it emitted on the feed's thread. State common to the
 * threads sits in Shared, held by shared_ptr so that a late thread still finds it after the feed
 * is gone. After stop(), start() must come before set_stream_targets(), or the new polling threads
 * end at once.
 */
#include "feeds/proxy_chart_feed.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include "core/async.h"
#include "core/value_rules.h"
#include "domain/symbols.h"
#include "domain/timeframes.h"
#include "storage/sqlite_store.h"
#include "trading/relay/relay_transport.h"

namespace vantrel {

namespace proxy_chart_feed_cpp {

using Pair = ProxyChartFeed::Pair;

constexpr int kConnectTimeoutMs = 5000;
constexpr int kReceiveTimeoutMs = 25000;
// The limit for each thread in turn, not for the whole stop.
constexpr int kStopWaitMs = 800;
constexpr int kJobStopWaitMs = 500;
constexpr int kNotReadyWaitMs = 250;
constexpr int kDefaultStreamCount = 2000;
constexpr double kPollIntervalS = 0.8;
constexpr double kFullRefreshS = 45.0;
// A call in flight ends within one connect time-out once the feed closes.
constexpr int kCloseWaitMs = kConnectTimeoutMs + 1000;

// The stop signal of one polling thread. It is shared by the job table and the thread, so either
// may let go first.
struct Job {
  std::mutex mu;
  std::condition_variable cv;
  bool stopped = false;
  QPointer<QThread> thread;  // GUI thread only

  // False when the job was stopped meanwhile.
  bool wait(int ms) {
    std::unique_lock lock(mu);
    // The predicate also covers a stop set before the wait began; the wait then returns at once
    // instead of sleeping through it.
    return !cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopped; });
  }
  void set_stopped() {
    {
      std::lock_guard lock(mu);
      stopped = true;
    }
    cv.notify_all();
  }
  bool is_stopped() {
    std::lock_guard lock(mu);
    return stopped;
  }
};

// The steady clock keeps the refresh interval right when the system time is changed.
qint64 monotonic_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The one spelling used as the key of jobs, targets and signatures: " eurusd " with an empty
// timeframe becomes {"EURUSD", "M1"}. An empty symbol gives no pair, and no exchange prefix is
// added.
std::optional<Pair> normalized_pair(std::string_view symbol, std::string_view timeframe) {
  const std::string s = to_upper(trim(symbol));
  std::string tf = to_upper(trim(timeframe));
  if (tf.empty()) tf = "M1";
  if (s.empty()) return std::nullopt;
  return Pair{s, tf};
}

// 0 or unreadable gives the fallback; at least 1.
int count_or(const Json& value, int fallback) {
  const long long n = to_int(value).value_or(0);
  // With a fallback of 2000, 0 gives 2000, -5 gives 1 and 5000000 gives 1000000. The upper bound
  // also keeps the cast to int in range.
  return static_cast<int>(std::max<long long>(1, n == 0 ? fallback : std::min<long long>(n, 1000000)));
}

}  // namespace proxy_chart_feed_cpp

// The state the feed shares with its threads. mu guards the tables and counters, emit_mu the feed
// pointer, flight_mu the call count; no code here holds two of them at once, and new code should
// keep it so.
struct ProxyChartFeed::Shared {
  using Job = proxy_chart_feed_cpp::Job;

  CandleStore* store = nullptr;
  ProxyConnectionProvider provider;
  // Ends the polling loops only; one-off requests do not look at it.
  std::atomic<bool> stop{false};
  // Set once, by the destructor, and never cleared: it cancels the one-off requests as well.
  std::atomic<bool> closing{false};

  mutable std::mutex mu;
  std::map<Pair, std::shared_ptr<Job>> jobs;
  std::set<Pair> targets;
  int stream_count = proxy_chart_feed_cpp::kDefaultStreamCount;
  int push_coalesce_ms = 0;
  qint64 requests = 0;
  qint64 errors = 0;
  qint64 bytes_up = 0;
  qint64 bytes_down = 0;
  std::string last_error;
  double last_latency_ms = 0.0;
  double max_latency_ms = 0.0;
  // The last bar emitted per pair, as text, so that an unchanged bar is not emitted again.
  std::map<Pair, std::string> signatures;
  std::map<Pair, qint64> last_refresh_ms;
  std::string source_name = "remote_terminal";
  std::string mode_name = "proxy-jsonl";

  // Emissions from the polling threads reach the feed only while it lives.
  std::mutex emit_mu;
  ProxyChartFeed* feed = nullptr;

  std::mutex flight_mu;
  std::condition_variable flight_cv;
  int in_flight = 0;

  // Runs on polling threads, request threads and the caller of get_stats(), possibly at the same
  // time, so the provider must bear concurrent calls. It is called without mu held.
  ProxyConnection connection() const {
    if (!provider) return {};
    auto asked = capture("proxy connection provider", [&] { return provider(); });
    return asked.ok ? asked.data : ProxyConnection{};
  }

  void fail(const std::string& text) {
    std::lock_guard lock(mu);
    ++errors;
    last_error = text;
  }
};

namespace proxy_chart_feed_cpp {

using Shared = ProxyChartFeed::Shared;

// What a step wants emitted, in order: [signal, symbol, timeframe, payload].
using Emissions = std::vector<Json>;

// Must run on the feed's thread. The index e[3] is read only for the signals that carry a payload;
// history_synced has three elements.
void emit_all(ProxyChartFeed& feed, const Emissions& emissions) {
  for (const Json& e : emissions) {
    const std::string name = e[0].get<std::string>();
    const QString symbol = QString::fromStdString(e[1].get<std::string>());
    const QString timeframe = QString::fromStdString(e[2].get<std::string>());
    if (name == "bars_snapshot") {
      emit feed.bars_snapshot(symbol, timeframe, e[3]);
    } else if (name == "history_synced") {
      emit feed.history_synced(symbol, timeframe);
    } else if (name == "last_bar") {
      emit feed.last_bar(symbol, timeframe, e[3]);
    } else if (name == "history_before") {
      emit feed.history_before(symbol, timeframe, e[3]);
    }
  }
}

// Called from polling threads. The destructor clears the feed pointer under the same lock, so the
// pointer is either null here or valid until the call is queued.
void post(const std::shared_ptr<Shared>& shared, Emissions emissions) {
  if (emissions.empty()) return;
  std::lock_guard lock(shared->emit_mu);
  ProxyChartFeed* feed = shared->feed;
  if (!feed) return;
  // Posting is safe while the feed lives, and the lock keeps it alive; a
  // feed deleted before the call runs drops it.
  QMetaObject::invokeMethod(
      feed, [feed, emissions = std::move(emissions)] { emit_all(*feed, emissions); }, Qt::QueuedConnection);
}

// Counts a call for the closing feed's bounded wait.
struct InFlight {
  explicit InFlight(Shared& s) : shared(s) {
    std::lock_guard lock(shared.flight_mu);
    ++shared.in_flight;
  }
  ~InFlight() {
    {
      std::lock_guard lock(shared.flight_mu);
      --shared.in_flight;
    }
    // Wakes the destructor, which waits for the count to reach zero.
    shared.flight_cv.notify_all();
  }
  Shared& shared;
};

// One relay command: the parsed reply, ok only when its "ok" is true; a
// failure without text is a relay that answered without "ok" true.
Result<Json> json_call(Shared& shared, const Json& command, Job* job) {
  const ProxyConnection relay = shared.connection();
  // Returns before the counters below, so this is no request in the statistics; the callers still
  // count it as an error.
  if (!relay.ready()) return Failure{"proxy connection is not ready"};

  relay::TcpExchangeOptions options;
  options.timeout_s = kReceiveTimeoutMs / 1000.0;
  options.connect_timeout_ms = kConnectTimeoutMs;
  // Evaluated while the exchange runs. A polling call ends with its job or with the feed, a
  // one-off request (null job) only with the feed.
  options.cancelled = [&] { return shared.closing.load() || (job && job->is_stopped()); };
  QElapsedTimer timer;
  timer.start();
  relay::TcpExchange exchange =
      relay::proxy_tcp_exchange(relay.host, relay.port, proxy_command(command, relay::new_request_id(), relay.session),
                                options);
  Result<Json> answer = Failure{"empty response"};
  if (exchange.reply.ok) {
    // Read before the data is moved into the answer on the next line.
    const bool ok = exchange.reply.data.value("ok", Json(false)) == Json(true);
    answer = Result<Json>{ok, std::move(exchange.reply.data), {}};
  } else if (exchange.failure == relay::TcpFailure::not_json) {
    answer = Failure{"proxy response is not JSON"};
  } else {
    answer = Failure{exchange.reply.error};
  }
  const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
  // The lock is taken only after the exchange, so a slow relay does not block the other pairs or
  // get_stats(). Failed exchanges count as requests too, and their time enters the latency
  // figures.
  std::lock_guard lock(shared.mu);
  ++shared.requests;
  shared.bytes_up += exchange.bytes_sent;
  shared.bytes_down += exchange.bytes_received;
  shared.last_latency_ms = ms;
  shared.max_latency_ms = std::max(shared.max_latency_ms, ms);
  return answer;
}

// The relay is asked by display symbol, while the store and the signals keep the full symbol of
// the pair.
Json candles_command(const Pair& pair) {
  return Json{{"cmd", "candles.get"}, {"symbol", display_symbol_from_full(pair.first)}, {"timeframe", pair.second}};
}

void store_bars(Shared& shared, const Pair& pair, const Json& bars) {
  // The store is optional, and back() below needs at least one bar.
  if (!shared.store || bars.empty()) return;
  (void)shared.store->upsert_bars(pair.first, pair.second, bars);
  (void)shared.store->upsert_current_bar(pair.first, pair.second, bars.back());
}

// The command's bars, written to the store; a failure is counted.
std::optional<Json> run_candles(Shared& shared, const Pair& pair, Json command, const char* failed, Job* job) {
  // An empty array and nullopt differ for the callers: the first is a relay that answered without
  // usable bars, the second a failed command.
  const auto reply = json_call(shared, command, job);
  if (!reply.ok) {
    shared.fail(reply.error.empty() ? failed : reply.error);
    return std::nullopt;
  }
  Json bars = proxy_reply_bars(reply.data);
  store_bars(shared, pair, bars);
  return bars;
}

std::optional<Json> latest_candles(Shared& shared, const Pair& pair, int count, Job* job = nullptr) {
  Json command = candles_command(pair);
  command["start_pos"] = 0;
  command["count"] = std::max(1, count);
  return run_candles(shared, pair, std::move(command), "candles.get failed", job);
}

Json emission(const char* name, const Pair& pair, Json payload = nullptr) {
  Json e = Json::array({name, pair.first, pair.second});
  // An empty array is not null, so a snapshot without bars still carries its payload and e[3]
  // exists.
  if (!payload.is_null()) e.push_back(std::move(payload));
  return e;
}

// Nothing when the command failed; a reply without bars is still a snapshot.
std::optional<Emissions> snapshot(Shared& shared, const Pair& pair, int count, Job* job = nullptr) {
  auto bars = latest_candles(shared, pair, count, job);
  if (!bars) return std::nullopt;
  return Emissions{emission("bars_snapshot", pair, std::move(*bars)), emission("history_synced", pair)};
}

// Unlike snapshot(), a reply without bars emits nothing here.
Emissions recent_sync(Shared& shared, const Pair& pair) {
  auto bars = latest_candles(shared, pair, 3);
  if (!bars || bars->empty()) return {};
  return {emission("bars_snapshot", pair, std::move(*bars)), emission("history_synced", pair)};
}

// Fetches the bars before before_t as a time range, because the position of that bar is not known.
// A failed command emits nothing, so the asker gets no reply for its req_id; an empty reply does
// answer, with has_more false.
Emissions older_history(Shared& shared, const Pair& pair, qint64 before_t, int count, const std::string& req_id) {
  const qint64 step = std::max<qint64>(60, parse_timeframe_seconds(pair.second, 60));
  // Twice the time that count bars need, so gaps in trading may take up half the range. With a
  // step of 300 s, a count of 100 gives 60000 s; a count of 10 would give 6000 s and is raised to
  // 50 steps, 15000 s.
  const qint64 span = std::max<qint64>(step * count * 2, step * 50);
  // One second earlier, so the bar at before_t, which the asker already has, is left out.
  const qint64 to = before_t - 1;
  const qint64 from = std::max<qint64>(1, to - span);
  Json command = candles_command(pair);
  command["from"] = proxy_local_time_text(from);
  command["to"] = proxy_local_time_text(to);
  auto bars = run_candles(shared, pair, std::move(command), "history_before failed", nullptr);
  if (!bars) return {};
  // The bars are sorted oldest first, so cutting the front keeps those next to before_t. The store
  // has already received the full range.
  if (static_cast<int>(bars->size()) > count) bars->erase(bars->begin(), bars->end() - count);
  // A full page suggests older bars. It is worked out before the bars are moved into the payload.
  const bool has_more = static_cast<int>(bars->size()) >= count;
  return {emission("history_before", pair, Json{{"req_id", req_id}, {"bars", std::move(*bars)}, {"has_more", has_more}})};
}

// Needs a bar built by proxy_reply_bars, where these five keys are always present. Volume is left
// out, so a change in volume alone does not count as a new state.
std::string signature_of(const Json& bar) {
  return dump_compact(Json::array({bar["time"], bar["open"], bar["high"], bar["low"], bar["close"]}));
}

// Does not go through run_candles, which would write every bar to the store; here only the newest
// is written, and only when it changed.
Emissions last_bar_poll(Shared& shared, const Pair& pair, Job* job) {
  Json command = candles_command(pair);
  command["start_pos"] = 0;
  command["count"] = 3;
  const auto reply = json_call(shared, command, job);
  if (!reply.ok) {
    shared.fail(reply.error.empty() ? "candles.get failed" : reply.error);
    return {};
  }
  const Json bars = proxy_reply_bars(reply.data);
  if (bars.empty()) return {};
  const Json& newest = bars.back();
  const std::string signature = signature_of(newest);
  {
    // Comparing and replacing happen under one lock. It is released before the store write, which
    // may take longer.
    std::lock_guard lock(shared.mu);
    auto& previous = shared.signatures[pair];
    if (previous == signature) return {};
    previous = signature;
  }
  if (shared.store) (void)shared.store->upsert_current_bar(pair.first, pair.second, newest);
  return {emission("last_bar", pair, newest)};
}

// The body of a polling thread: a snapshot first, then last-bar polls, with a new snapshot when
// the last one is 45 s old. Snapshots leave the signatures alone, so the first last-bar poll of a
// new job emits its bar even if the snapshot just showed it.
void poll_pair(const std::shared_ptr<Shared>& shared, const Pair& pair, const std::shared_ptr<Job>& job) {
  bool first = true;
  while (!shared->stop.load() && !job->is_stopped()) {
    // Waiting here leaves first untouched, so the opening snapshot is still due once the
    // connection is ready.
    if (!shared->connection().ready()) {
      job->wait(kNotReadyWaitMs);
      continue;
    }
    int count = kDefaultStreamCount;
    bool due = first;
    {
      std::lock_guard lock(shared->mu);
      // Read anew on each turn, so a changed count takes effect at the next snapshot without
      // restarting the thread.
      count = shared->stream_count;
      const auto last = shared->last_refresh_ms.find(pair);
      if (last == shared->last_refresh_ms.end() ||
          monotonic_ms() - last->second >= static_cast<qint64>(kFullRefreshS * 1000))
        due = true;
    }
    if (due) {
      auto shown = snapshot(*shared, pair, count, job.get());
      const bool succeeded = shown.has_value();
      if (shown) post(shared, std::move(*shown));
      // A failed first snapshot also starts the 45 s, and last-bar polls fill the time until then.
      // A later failed refresh leaves the old time in place, so it is tried again after the next
      // 800 ms pause.
      if (succeeded || first) {
        std::lock_guard lock(shared->mu);
        shared->last_refresh_ms[pair] = monotonic_ms();
      }
      first = false;
    } else {
      post(shared, last_bar_poll(*shared, pair, job.get()));
    }
    // The pause follows the work, so a call of 200 ms gives a turn of about one second. Stopping
    // the job cuts it short.
    job->wait(static_cast<int>(std::max(0.2, kPollIntervalS) * 1000));
  }
}

}  // namespace proxy_chart_feed_cpp

// ---- the pure rules

Json proxy_command(const Json& command, const std::string& id, const std::string& session) {
  // What is not an object becomes an empty command that carries only the id and the session.
  Json line = command.is_object() ? command : Json::object();
  if (!line.contains("id")) line["id"] = id;
  if (!line.contains("session")) line["session"] = session;
  return line;
}

std::string proxy_command_line(const Json& command, const std::string& id, const std::string& session) {
  return dump_compact(proxy_command(command, id, session)) + "\n";
}

// Callers rely on the order of the result: back() is taken as the newest bar, and older_history
// cuts from the front. A reply of another shape gives an empty array.
Json proxy_reply_bars(const Json& reply) {
  Json out = Json::array();
  if (!reply.is_object()) return out;
  const auto data = reply.find("data");
  if (data == reply.end() || !data->is_object()) return out;
  const auto candles = data->find("candles");
  if (candles == data->end() || !candles->is_array()) return out;
  std::vector<Json> bars;
  for (const Json& row : *candles) {
    if (!row.is_object() || !row.contains("time")) continue;
    const auto time = to_int(row["time"]);
    if (!time || *time <= 0) continue;
    Json bar{{"time", *time}};
    bool readable = true;
    for (const char* key : {"open", "high", "low", "close"}) {
      // A missing price becomes 0.0 and the row stays; a price that is present but unreadable
      // drops the whole row.
      if (!row.contains(key)) {
        bar[key] = 0.0;
        continue;
      }
      const auto price = to_finite(row[key]);
      if (!price) readable = false;
      bar[key] = price.value_or(0.0);
    }
    if (!readable) continue;
    double volume = 0.0;
    // The first key whose value counts as true wins, even if it then cannot be read and gives 0.0;
    // later keys are not tried.
    for (const char* key : {"tick_volume", "real_volume", "volume"}) {
      if (row.contains(key) && truthy(row[key])) {
        volume = to_finite(row[key]).value_or(0.0);
        break;
      }
    }
    bar["volume"] = volume;
    bars.push_back(std::move(bar));
  }
  // Rows with equal times are all kept, in the order the relay sent them.
  std::stable_sort(bars.begin(), bars.end(),
                   [](const Json& a, const Json& b) { return a["time"].get<qint64>() < b["time"].get<qint64>(); });
  for (auto& bar : bars) out.push_back(std::move(bar));
  return out;
}

std::string proxy_local_time_text(qint64 utc_seconds) {
  // Uses the time zone of this machine: 1710496800 gives "2024-03-15 10:00:00" under UTC and
  // 11:00:00 one hour east of it.
  return QDateTime::fromSecsSinceEpoch(utc_seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

// ---- the feed

ProxyChartFeed::ProxyChartFeed(CandleStore* store, ProxyConnectionProvider provider, QObject* parent)
    : QObject(parent), shared_(std::make_shared<Shared>()) {
  // The signals carry Json, which Qt must know by name to queue it between threads.
  qRegisterMetaType<vantrel::Json>();
  shared_->store = store;
  shared_->provider = std::move(provider);
  shared_->feed = this;
}

ProxyChartFeed::~ProxyChartFeed() {
  {
    // Comes first, so that no polling thread can queue an emission to a feed that is being
    // destroyed.
    std::lock_guard lock(shared_->emit_mu);
    shared_->feed = nullptr;
  }
  // Set before the wait below, which would otherwise sit through the full time-outs of the one-off
  // requests.
  shared_->closing = true;
  stop();
  // Counts one-off requests only; the polling threads were waited for in stop(). After the time
  // limit a remaining thread still has Shared, but the store must still be alive for it.
  std::unique_lock lock(shared_->flight_mu);
  shared_->flight_cv.wait_for(lock, std::chrono::milliseconds(proxy_chart_feed_cpp::kCloseWaitMs),
                              [this] { return shared_->in_flight == 0; });
}

void ProxyChartFeed::start() {
  // Starts no thread; those come from set_stream_targets().
  shared_->stop = false;
}

void ProxyChartFeed::stop() {
  shared_->stop = true;
  std::map<Pair, std::shared_ptr<Shared::Job>> jobs;
  {
    std::lock_guard lock(shared_->mu);
    // The jobs are taken out under the lock and waited for without it, because the polling threads
    // need mu to finish their turn.
    jobs.swap(shared_->jobs);
    shared_->targets.clear();
  }
  // All jobs are told before the first wait, so they wind down side by side.
  for (auto& [pair, job] : jobs) job->set_stopped();
  for (auto& [pair, job] : jobs) {
    // The pointer is null once an ended thread has deleted itself, and a thread cannot wait for
    // itself.
    if (job->thread && job->thread != QThread::currentThread()) job->thread->wait(proxy_chart_feed_cpp::kStopWaitMs);
  }
}

void ProxyChartFeed::set_push_coalesce_ms(const Json& value_ms) {
  const long long ms = std::clamp<long long>(to_int(value_ms).value_or(0), 0, 1000);
  std::lock_guard lock(shared_->mu);
  shared_->push_coalesce_ms = static_cast<int>(ms);
  shared_->source_name = "remote_terminal";
  shared_->mode_name = "proxy-jsonl";
}

// Makes the polling threads match the wanted pairs. Pairs in both sets keep their thread and its
// progress; a value that is not an array stops them all.
void ProxyChartFeed::set_stream_targets(const Json& targets, const Json& count) {
  namespace c = proxy_chart_feed_cpp;
  std::set<Pair> wanted;
  if (targets.is_array()) {
    for (const Json& item : targets) {
      if (!item.is_array() || item.size() != 2 || !item[0].is_string() || !item[1].is_string()) continue;
      const std::string tf = trim(item[1].get<std::string>());
      // Dropped here because normalized_pair would turn an empty timeframe into M1.
      if (tf.empty()) continue;
      if (auto pair = c::normalized_pair(item[0].get<std::string>(), tf)) wanted.insert(*pair);
    }
  }
  std::vector<Pair> gone;
  std::vector<Pair> added;
  {
    std::lock_guard lock(shared_->mu);
    shared_->stream_count = c::count_or(count, c::kDefaultStreamCount);
    shared_->targets = wanted;
    for (const auto& [pair, job] : shared_->jobs)
      if (!wanted.count(pair)) gone.push_back(pair);
    for (const auto& pair : wanted)
      if (!shared_->jobs.count(pair)) added.push_back(pair);
  }
  // Done after the lock is released, since both helpers take mu themselves and the mutex is not
  // recursive.
  for (const auto& pair : gone) _stop_job(pair);
  for (const auto& pair : added) _start_job(pair);
}

void ProxyChartFeed::_start_job(const Pair& pair) {
  auto job = std::make_shared<Shared::Job>();
  {
    std::lock_guard lock(shared_->mu);
    if (shared_->jobs.count(pair)) return;
    // The entry is made before the thread exists, so a second start for the pair returns above.
    shared_->jobs[pair] = job;
  }
  // The thread holds Shared, the pair and the job by value and never touches the feed directly.
  QThread* thread = QThread::create([shared = shared_, pair, job] {
    (void)capture("proxy chart polling", [&] { proxy_chart_feed_cpp::poll_pair(shared, pair, job); });
  });
  // An ended thread deletes itself on this thread's loop.
  connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  job->thread = thread;
  thread->start();
}

void ProxyChartFeed::_stop_job(const Pair& pair) {
  std::shared_ptr<Shared::Job> job;
  {
    std::lock_guard lock(shared_->mu);
    auto it = shared_->jobs.find(pair);
    if (it != shared_->jobs.end()) {
      job = it->second;
      shared_->jobs.erase(it);
    }
    shared_->targets.erase(pair);
    // The next job for this pair then emits its first polled bar even if it has not changed. The
    // refresh time may stay, as a new job always begins with a snapshot.
    shared_->signatures.erase(pair);
  }
  if (!job) return;
  job->set_stopped();
  if (job->thread && job->thread != QThread::currentThread())
    job->thread->wait(proxy_chart_feed_cpp::kJobStopWaitMs);
}

namespace proxy_chart_feed_cpp {

// A request on a thread of its own; its emissions come back on the feed's
// thread while the feed lives.
template <class Step>
void run_request(ProxyChartFeed* feed, const std::shared_ptr<Shared>& shared, Step step) {
  // Counted on the calling thread, so the destructor also sees a request whose thread has not run
  // yet. The count drops when the last copy goes.
  auto flight = std::make_shared<InFlight>(*shared);
  run_off_thread(
      feed, "proxy chart request",
      [shared, flight, step = std::move(step)]() -> Emissions { return step(*shared); },
      [feed](Result<Emissions> done) {
        if (done.ok) emit_all(*feed, done.data);
      });
}

}  // namespace proxy_chart_feed_cpp

void ProxyChartFeed::send_chart_handshake(const std::string& full_symbol, const std::string& timeframe,
                                          const Json& count) {
  namespace c = proxy_chart_feed_cpp;
  const auto pair = c::normalized_pair(full_symbol, timeframe);
  if (!pair) return;
  int n = 0;
  {
    std::lock_guard lock(shared_->mu);
    // Without a usable count the request is as long as the streamed snapshots.
    n = c::count_or(count, shared_->stream_count > 0 ? shared_->stream_count : c::kDefaultStreamCount);
  }
  c::run_request(this, shared_, [pair = *pair, n](Shared& s) { return c::snapshot(s, pair, n).value_or(c::Emissions{}); });
}

void ProxyChartFeed::request_bars(const std::string& symbol, const std::string& timeframe, const Json& count,
                                  const std::string& /*tag*/) {
  namespace c = proxy_chart_feed_cpp;
  const auto pair = c::normalized_pair(symbol, timeframe);
  if (!pair) return;
  const int n = c::count_or(count, 100);
  c::run_request(this, shared_, [pair = *pair, n](Shared& s) { return c::snapshot(s, pair, n).value_or(c::Emissions{}); });
}

void ProxyChartFeed::request_history_before(const std::string& full_symbol, const std::string& timeframe,
                                            const Json& before_t, const Json& count, const std::string& req_id,
                                            const std::string& /*tag*/) {
  namespace c = proxy_chart_feed_cpp;
  const auto pair = c::normalized_pair(full_symbol, timeframe);
  const qint64 before = to_int(before_t).value_or(0);
  // A time that is missing or unreadable reads as 0 and ends here, without a signal.
  if (!pair || before <= 0) return;
  const int n = c::count_or(count, c::kDefaultStreamCount);
  c::run_request(this, shared_, [pair = *pair, before, n, req_id](Shared& s) {
    return c::older_history(s, pair, before, n, req_id);
  });
}

void ProxyChartFeed::request_sync(const std::string& symbol, const std::string& timeframe,
                                  const Json& /*from_open_time*/) {
  namespace c = proxy_chart_feed_cpp;
  const auto pair = c::normalized_pair(symbol, timeframe);
  if (!pair) return;
  // The start time is ignored: the sync fetches the three latest bars.
  c::run_request(this, shared_, [pair = *pair](Shared& s) { return c::recent_sync(s, pair); });
}

Json ProxyChartFeed::get_stats() const {
  // Asked before mu is taken, so the provider never runs under the lock. It tells that host, port
  // and session are set, not that a socket is open.
  const bool connected = shared_->connection().ready();
  std::lock_guard lock(shared_->mu);
  return Json{{"connected", connected ? 1.0 : 0.0},
              {"requests", static_cast<double>(shared_->requests)},
              {"errors", static_cast<double>(shared_->errors)},
              {"bytes_up", static_cast<double>(shared_->bytes_up)},
              {"bytes_down", static_cast<double>(shared_->bytes_down)},
              {"bps_up", 0.0},
              {"bps_down", 0.0},
              {"last_latency_ms", shared_->last_latency_ms},
              {"max_latency_ms", shared_->max_latency_ms},
              {"stream_targets", static_cast<double>(shared_->targets.size())},
              {"source", shared_->source_name},
              {"mode", shared_->mode_name},
              {"last_error", shared_->last_error}};
}

// Only "chart_unsubscribe" has an effect; other messages are dropped.
void ProxyChartFeed::_send(const Json& message) {
  if (!message.is_object()) return;
  const auto field = [&](const char* key) { return message.contains(key) ? to_text(message[key]) : std::string(); };
  if (field("type") != "chart_unsubscribe") return;
  std::string symbol = to_upper(field("symbol"));
  // The key must match the job's full symbol, so "eurusd" becomes "FX:EURUSD", while a symbol with
  // a prefix keeps it.
  if (symbol.find(':') == std::string::npos) symbol = "FX:" + symbol;
  std::string timeframe = field("timeframe");
  if (timeframe.empty()) timeframe = "M1";
  _stop_job({symbol, to_upper(trim(timeframe))});
}

std::set<ProxyChartFeed::Pair> ProxyChartFeed::stream_targets() const {
  std::lock_guard lock(shared_->mu);
  return shared_->targets;
}

int ProxyChartFeed::stream_count() const {
  std::lock_guard lock(shared_->mu);
  return shared_->stream_count;
}

}  // namespace vantrel
