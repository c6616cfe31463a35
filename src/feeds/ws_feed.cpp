/*
 * Moves market data from the socket to the message handlers. run_socket owns the connection on its
 * own thread and passes frames to intake, which either merges chart updates into pending lists or
 * puts the message on a bounded queue. process_loop, on the worker thread, drains both and calls
 * process_msg. start() launches the threads and may be called again after stop(), which raises a
 * flag that the loops test and asks the socket to close. Connection state, counters and pending
 * lists are shared under `lock`, the queue under `q_mu`, and other threads reach the socket only
 * through calls posted to its thread.
 */
#include "feeds/ws_feed.h"

#include <QEventLoop>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <algorithm>
#include <chrono>

#include "core/attempt.h"
#include "core/clock.h"
#include "core/config.h"
#include "core/failure_count.h"
#include "core/general_settings.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "domain/symbols.h"
#include "domain/timeframes.h"
#include "feeds/ws_feed_internal.h"
#include "feeds/ws_feed_rules.h"

namespace vantrel {

namespace ws_feed_cpp {

// Also the pause before trying again when the URL is unusable, so a later set_ws_url is picked up
// within about a second.
constexpr int kReconnectPauseMs = 1000;
constexpr int kPingEveryMs = 25000;
// Shorter than the ping interval, so each deadline is settled before the next ping. A ping sent at
// 25 s with no pong aborts the socket at 35 s, while the next ping would be due at 50 s.
constexpr int kPongTimeoutMs = 10000;
constexpr int kSocketJoinMs = 3000;

// The string value of the first `"key": "..."` in a frame, or "".
std::string first_string_value(const QByteArray& frame, const char* key) {
  // The quotes belong to the needle, so looking for tf does not match a longer key that merely
  // ends in tf.
  const QByteArray needle = QByteArray("\"") + key + "\"";
  qsizetype at = frame.indexOf(needle);
  // A hit counts as a key only when a colon follows. In {"type":"symbol","symbol":"X"} the first
  // hit is a value followed by a comma, so the search goes on and returns X.
  while (at >= 0) {
    qsizetype i = at + needle.size();
    while (i < frame.size() && std::isspace(static_cast<unsigned char>(frame[i]))) ++i;
    if (i < frame.size() && frame[i] == ':') {
      ++i;
      while (i < frame.size() && std::isspace(static_cast<unsigned char>(frame[i]))) ++i;
      if (i < frame.size() && frame[i] == '"') {
        const qsizetype end = frame.indexOf('"', i + 1);
        if (end > i) return frame.mid(i + 1, end - i - 1).toStdString();
      }
      // The first real key decides: a number, null or unclosed string as its value gives an empty
      // result, and later keys of the same name are not tried.
      return {};
    }
    at = frame.indexOf(needle, at + 1);
  }
  return {};
}

// "type" or "event" holds exactly "chart_update".
bool looks_like_chart_update(const QByteArray& frame) {
  for (const char* key : {"type", "event"}) {
    const QByteArray needle = QByteArray("\"") + key + "\"";
    // Unlike first_string_value, this goes on past keys with another value, so a nested key with
    // the same name can still match.
    for (qsizetype at = frame.indexOf(needle); at >= 0; at = frame.indexOf(needle, at + 1)) {
      qsizetype i = at + needle.size();
      while (i < frame.size() && std::isspace(static_cast<unsigned char>(frame[i]))) ++i;
      if (i >= frame.size() || frame[i] != ':') continue;
      ++i;
      while (i < frame.size() && std::isspace(static_cast<unsigned char>(frame[i]))) ++i;
      // Fourteen is the length of chart_update with both quotes. The closing quote keeps
      // chart_update_batch from matching.
      if (frame.mid(i, 14) == "\"chart_update\"") return true;
    }
  }
  return false;
}

// Bytes that are not valid UTF-8 decode to the replacement character, which is then removed, so a
// damaged character inside a string does not cost the whole frame.
std::optional<Json> parse_frame(const QByteArray& frame) {
  QString text = QString::fromUtf8(frame);
  text.remove(QChar::ReplacementCharacter);
  return parse_json(text.toStdString());
}

// A message that is no object and a missing key both give an empty string, so callers can test for
// empty alone.
std::string text_field(const Json& m, const char* key) {
  if (!m.is_object()) return {};
  const auto it = m.find(key);
  return it == m.end() ? std::string() : trim(to_text(*it));
}

}  // namespace ws_feed_cpp

// ---- pairs

std::string live_feed_full_symbol(std::string_view symbol) {
  std::string s = to_upper(trim(symbol));
  if (s.empty()) return {};
  if (s.find(':') == std::string::npos) s = std::string(config::DEFAULT_EXCHANGE) + ":" + s;
  return s;
}

// Trims and upper-cases both parts, because pairs are map keys and must compare equal however they
// were typed. An empty timeframe becomes M1. No exchange is added here; live_feed_full_symbol does
// that.
std::optional<LiveFeed::Pair> live_feed_pair(std::string_view symbol, std::string_view timeframe) {
  const std::string s = to_upper(trim(symbol));
  if (s.empty()) return std::nullopt;
  std::string tf = to_upper(trim(timeframe));
  if (tf.empty()) tf = "M1";
  return LiveFeed::Pair{s, tf};
}

// The timeframe is normalised as in live_feed_pair, so " m1 " and "M1" give the same step.
qint64 live_feed_tf_seconds(std::string_view timeframe) { return timeframe_seconds(to_upper(trim(timeframe)), 60); }

// ---- the state

LiveFeed::Impl::Impl(LiveFeed* owner, CandleStore* s, const QString& url, const Clock* c)
    : q(owner), store(s), clock(c ? c : &system_clock()), ws_url(url.trimmed().toStdString()) {
  // A setting that can't be read, or one of zero or less, falls back to 1500 candles.
  auto count = capture("live feed initial count", [] { return general_settings::get_initial_chart_load_candles(); });
  stream_count = count.ok && count.data > 0 ? count.data : 1500;
  if (store) {
    auto flush = capture("live feed flush setting", [&] { return general_settings::get_update_flush_ms(*store); });
    // Zero switches merging off, and intake then queues each parsed message directly. The upper
    // limit is one second.
    push_coalesce_ms = flush.ok ? std::clamp(flush.data, 0, 1000) : 0;
  }
  // Starts the first measuring interval, so the first get_stats call averages over the time since
  // construction.
  last_stats_ts = wall_s();
}

double LiveFeed::Impl::wall_s() const { return clock->wall_s(); }
double LiveFeed::Impl::mono_s() const { return clock->monotonic_s(); }

void LiveFeed::Impl::wake_poll() {
  {
    // The flag is set under the mutex the condition variable waits with, so a wake that comes
    // before the wait begins is remembered instead of lost.
    std::lock_guard guard(wake_mu);
    wake_flag = true;
  }
  wake_cv.notify_all();
}

void LiveFeed::Impl::send(const Json& message) {
  auto written = attempt([&] { return dump_compact(message); });
  // Serialised before taking the lock, so a large message does not hold up the other threads.
  if (!written) {
    // Nothing is sent, so no bytes are counted.
    count_failure("live_feed.send", written.error);
    return;
  }
  const std::string text = std::move(written.data);
  std::lock_guard guard(lock);
  bytes_up += static_cast<qint64>(text.size());
  if (!ws || !connected) return;
  // Posted to the socket's own thread; the socket is cleared here before it goes.
  QWebSocket* socket = ws;
  // A QWebSocket must be used on the thread it lives on, so the call is queued there. The payload
  // is captured by value because the lambda runs after send() has returned, and Qt discards the
  // queued call if the socket is destroyed first.
  QMetaObject::invokeMethod(
      socket, [socket, payload = QString::fromStdString(text)] { socket->sendTextMessage(payload); },
      Qt::QueuedConnection);
}

// The caller must hold `lock`, and the message must contain "bar"; both callers in intake check
// this first.
void LiveFeed::Impl::_queue_coalesced_chart_update_locked(const std::string& symbol, const std::string& timeframe,
                                                          const Json& message) {
  // The bar time is part of the key, so only updates of the same bar merge. Updates for bar times
  // 60, 60 and 120 leave two entries, and the final state of the closing bar survives the start of
  // the next.
  const PushKey key{symbol, timeframe, _payload_bar_time_utc(message["bar"])};
  for (auto& [k, pending] : push_pending) {
    if (k == key) {
      // Replaced in place, which keeps the entry at the position where its key first arrived.
      pending = _aggregate_chart_update_message(pending, message);
      return;
    }
  }
  push_pending.emplace_back(key, message);
}

void LiveFeed::Impl::enqueue(Json message) {
  {
    std::lock_guard guard(q_mu);
    // A full queue loses its oldest message, not the new one, so the socket thread never waits for
    // the worker. With 5000 waiting, the next arrival pushes out the first.
    if (msg_q.size() >= kQueueCapacity) msg_q.pop_front();
    msg_q.push_back(std::move(message));
  }
  q_cv.notify_one();
}

// Called on the socket thread. Chart updates that can be keyed by symbol and timeframe are held
// for the next flush; everything else that parses goes to the queue in order of arrival.
void LiveFeed::Impl::intake(const QByteArray& frame, bool binary) {
  using namespace ws_feed_cpp;
  int window = 0;
  {
    std::lock_guard guard(lock);
    // Text is counted in UTF-16 units and binary frames in bytes, so an accented Latin letter that
    // takes two bytes in UTF-8 counts once in a text frame.
    bytes_down += binary ? frame.size() : QString::fromUtf8(frame).size();
    // Copied once, so a setting changed meanwhile can't make the two checks below disagree about
    // one frame.
    window = push_coalesce_ms;
  }
  // A byte search comes first because it is much cheaper than parsing, and it lets frames of other
  // types skip the key lookup.
  if (window > 0 && looks_like_chart_update(frame)) {
    const std::string symbol = to_upper(trim(first_string_value(frame, "symbol")));
    std::string tf = to_upper(trim(first_string_value(frame, "timeframe")));
    if (tf.empty()) tf = to_upper(trim(first_string_value(frame, "tf")));
    if (!symbol.empty() && !tf.empty()) {
      const auto parsed = parse_frame(frame);
      std::lock_guard guard(lock);
      if (parsed && parsed->is_object() && parsed->contains("bar") && (*parsed)["bar"].is_object()) {
        _queue_coalesced_chart_update_locked(symbol, tf, *parsed);
      } else {
        // Without a usable bar object there is no bar time to merge by, so the frame is kept as
        // raw bytes and only the newest one per symbol and timeframe survives.
        const RawKey key{symbol, tf};
        auto it = std::find_if(push_pending_raw.begin(), push_pending_raw.end(),
                               [&](const auto& e) { return e.first == key; });
        if (it == push_pending_raw.end()) {
          push_pending_raw.emplace_back(key, frame);
        } else {
          it->second = frame;
        }
      }
      return;
    }
  }
  auto parsed = parse_frame(frame);
  if (!parsed) return;
  if (parsed->is_object()) {
    std::string type = text_field(*parsed, "type");
    if (type.empty()) type = text_field(*parsed, "event");
    const std::string symbol = to_upper(text_field(*parsed, "symbol"));
    std::string tf = to_upper(text_field(*parsed, "timeframe"));
    if (tf.empty()) tf = to_upper(text_field(*parsed, "tf"));
    // Catches updates the byte search missed. A type of " chart_update " with spaces fails the
    // exact comparison there but matches here, because text_field trims it.
    if (type == "chart_update" && window > 0 && !symbol.empty() && !tf.empty() && parsed->contains("bar") &&
        (*parsed)["bar"].is_object()) {
      std::lock_guard guard(lock);
      _queue_coalesced_chart_update_locked(symbol, tf, *parsed);
      return;
    }
    // A batch replaces the single updates still waiting for its pair. If they stayed, the next
    // flush could replay older bars after the batch. The batch itself is queued, not merged.
    if (type == "chart_update_batch" && !symbol.empty() && !tf.empty()) {
      std::lock_guard guard(lock);
      std::erase_if(push_pending, [&](const auto& e) {
        return std::get<0>(e.first) == symbol && std::get<1>(e.first) == tf;
      });
      std::erase_if(push_pending_raw, [&](const auto& e) { return e.first == RawKey{symbol, tf}; });
    }
  }
  enqueue(std::move(*parsed));
}

void LiveFeed::Impl::process_loop() {
  while (!stop.load()) {
    int window = 0;
    {
      std::lock_guard guard(lock);
      window = push_coalesce_ms;
    }
    // The longest time to wait for a message before the pending lists are flushed. A window of 250
    // ms waits 0.25 s, one of 5 ms is raised to 0.02 s to avoid spinning, and with merging off the
    // wait is 0.5 s.
    const double wait_s = window > 0 ? std::clamp(window / 1000.0, 0.02, 1.0) : 0.5;
    std::optional<Json> message;
    {
      std::unique_lock guard(q_mu);
      // The stop flag is part of the condition, so the notify in stop() ends the wait although the
      // queue is empty.
      if (q_cv.wait_for(guard, std::chrono::duration<double>(wait_s), [&] { return !msg_q.empty() || stop.load(); }) &&
          !msg_q.empty()) {
        message = std::move(msg_q.front());
        msg_q.pop_front();
      }
    }
    // Checked before processing, so a message taken just as the feed stops is dropped without
    // being handled.
    if (stop.load()) break;
    if (message) {
      // run_socket sets this flag before its first connection attempt. Until then the message goes
      // back on the queue, and the sleep keeps the loop from spinning on it.
      if (!processor_installed.load()) {
        enqueue(std::move(*message));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      (void)capture("live feed message", [&] { process_msg(*message); });
    }
    // Runs after every message as well as after a timeout, so the window limits the idle wait and
    // is not a fixed flush period.
    if (window > 0) {
      std::vector<std::pair<PushKey, Json>> merged;
      std::vector<std::pair<RawKey, QByteArray>> raw;
      {
        std::lock_guard guard(lock);
        // Swapping with empty lists keeps the lock short. Processing must happen after its
        // release, because handlers such as handle_tick take the same non-recursive lock.
        merged.swap(push_pending);
        raw.swap(push_pending_raw);
      }
      for (const auto& [key, frame] : raw) {
        if (auto parsed = ws_feed_cpp::parse_frame(frame))
          (void)capture("live feed message", [&] { process_msg(*parsed); });
      }
      for (const auto& entry : merged)
        (void)capture("live feed message", [&] { process_msg(entry.second); });
    }
  }
}

// ---- the feed

LiveFeed::LiveFeed(CandleStore* store, const QString& ws_url, LiveFeedOptions options, QObject* parent)
    : QObject(parent), d_(std::make_unique<Impl>(this, store, ws_url, options.clock)) {
  // Signals carrying Json are emitted from the worker thread, and Qt can queue an argument to
  // another thread only if its type is registered.
  qRegisterMetaType<vantrel::Json>();
}

LiveFeed::~LiveFeed() {
  // The stop flag has to be up before the joins, or the loops would keep running and the joins
  // would never return. The threads hold a raw pointer to d_, so they must end before it is
  // destroyed.
  stop();
  if (d_->worker_t.joinable()) d_->worker_t.join();
  if (d_->state_t.joinable()) d_->state_t.join();
  if (d_->poll_t.joinable()) d_->poll_t.join();
  if (d_->socket_thread) {
    d_->socket_thread->quit();
    d_->socket_thread->wait(ws_feed_cpp::kSocketJoinMs);
    delete d_->socket_thread;
  }
}

QString LiveFeed::ws_url() const {
  std::lock_guard guard(d_->lock);
  return QString::fromStdString(d_->ws_url);
}

bool LiveFeed::is_connected() const {
  std::lock_guard guard(d_->lock);
  return d_->connected;
}

void LiveFeed::set_ws_url(const QString& ws_url) {
  const std::string url = ws_url.trimmed().toStdString();
  std::lock_guard guard(d_->lock);
  // An empty or unchanged address leaves the current connection alone.
  if (url.empty() || url == d_->ws_url) return;
  d_->ws_url = url;
  // Closing is enough to switch: the disconnect leads to ended(), which starts the retry timer,
  // and connect_now then reads the new address. Between connections there is no socket to close
  // and the next attempt reads it anyway.
  if (QWebSocket* socket = d_->ws)
    QMetaObject::invokeMethod(socket, [socket] { socket->close(); }, Qt::QueuedConnection);
}

void LiveFeed::set_push_coalesce_ms(const Json& value_ms) {
  // Clamped as a wide integer before narrowing, so a huge value becomes 1000 instead of wrapping.
  // A negative value or one that is no integer gives 0.
  const int ms = static_cast<int>(std::clamp<long long>(to_int(value_ms).value_or(0), 0, 1000));
  std::lock_guard guard(d_->lock);
  d_->push_coalesce_ms = ms;
}

namespace ws_feed_cpp {

// The socket thread: connect, run until the connection ends, pause, again.
void run_socket(LiveFeed::Impl* d) {
  d->processor_installed = true;
  // The loop, socket and timers are created inside the thread function so that they belong to this
  // thread, where their slots must run.
  QEventLoop loop;
  QWebSocket socket;
  QTimer retry;
  QTimer ping;
  QTimer pong_deadline;
  retry.setSingleShot(true);
  pong_deadline.setSingleShot(true);
  const auto connect_now = [&] {
    if (d->stop.load()) {
      loop.quit();
      return;
    }
    QString url;
    {
      std::lock_guard guard(d->lock);
      url = QString::fromStdString(d->ws_url);
    }
    const QUrl target(url);
    if (url.isEmpty() || !target.isValid() || (target.scheme() != "ws" && target.scheme() != "wss")) {
      retry.start(kReconnectPauseMs);
      return;
    }
    socket.open(target);
  };
  // One failure can arrive through both the error and the disconnected signal, so this must stand
  // being called twice. The first call clears ws, so on_close runs at most once per opened
  // connection, and not at all when stop() has already cleared it.
  const auto ended = [&] {
    ping.stop();
    pong_deadline.stop();
    bool was_open = false;
    {
      std::lock_guard guard(d->lock);
      was_open = d->ws != nullptr;
      d->ws = nullptr;
    }
    if (was_open) {
      d->on_close();
    } else {
      d->wake_poll();
    }
    if (d->stop.load()) {
      loop.quit();
    } else if (!retry.isActive()) {
      retry.start(kReconnectPauseMs);
    }
  };
  QObject::connect(&retry, &QTimer::timeout, &socket, connect_now);
  QObject::connect(&socket, &QWebSocket::connected, &socket, [&] {
    {
      // Set before on_open, because send() drops messages while ws is null.
      std::lock_guard guard(d->lock);
      d->ws = &socket;
    }
    d->on_open();
    ping.start(kPingEveryMs);
  });
  QObject::connect(&socket, &QWebSocket::disconnected, &socket, ended);
  QObject::connect(&socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), &socket, [&](QAbstractSocket::SocketError) {
    // Errors on a socket that is still open are left to the disconnected signal; this covers
    // attempts that failed before a connection existed.
    if (socket.state() == QAbstractSocket::UnconnectedState) ended();
  });
  QObject::connect(&ping, &QTimer::timeout, &socket, [&] {
    socket.ping();
    pong_deadline.start(kPongTimeoutMs);
  });
  QObject::connect(&socket, &QWebSocket::pong, &socket, [&] { pong_deadline.stop(); });
  // Aborts instead of closing, since a closing handshake would wait for a peer that no longer
  // answers.
  QObject::connect(&pong_deadline, &QTimer::timeout, &socket, [&] { socket.abort(); });
  QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket,
                   [d](const QString& text) { d->intake(text.toUtf8(), false); });
  QObject::connect(&socket, &QWebSocket::binaryMessageReceived, &socket,
                   [d](const QByteArray& bytes) { d->intake(bytes, true); });
  // A stop asks the loop to end: it closes the connection or, between
  // connections, quits at once.
  QTimer stop_watch;
  // The stop flag is a plain atomic and does not wake the event loop, so it is polled every 50 ms.
  // A close started here reaches loop.quit() through disconnected and ended().
  QObject::connect(&stop_watch, &QTimer::timeout, &socket, [&] {
    if (!d->stop.load()) return;
    if (socket.state() == QAbstractSocket::UnconnectedState) {
      loop.quit();
    } else {
      socket.close();
    }
  });
  stop_watch.start(50);
  // Quitting a loop that is not yet running has no effect, so if stop is already set here, the
  // first tick of stop_watch ends the loop.
  connect_now();
  loop.exec();
  {
    // Cleared before the abort, so a disconnected signal from it finds no open socket and does not
    // report the close again.
    std::lock_guard guard(d->lock);
    d->ws = nullptr;
    d->connected = false;
  }
  socket.abort();
}

}  // namespace ws_feed_cpp

void LiveFeed::start() {
  Impl* d = d_.get();
  // Must come before the threads start, as a loop that still sees the flag raised ends at once.
  d->stop = false;
  // Each loop starts only when it is not running; an ended one is joined first.
  const auto ensure = [d](std::atomic<bool>& running, std::thread& thread, const char* where, void (Impl::*body)()) {
    if (running.load()) return;
    // Assigning to a std::thread that is still joinable terminates the program, so even a finished
    // thread has to be joined first.
    if (thread.joinable()) thread.join();
    // Set here and not inside the thread, so a second start() right afterwards does not launch the
    // loop twice.
    running = true;
    thread = std::thread([d, &running, where, body] {
      (void)capture(where, [d, body] { (d->*body)(); });
      running = false;
    });
  };
  ensure(d->poll_running, d->poll_t, "live feed poll scheduler", &Impl::poll_loop);
  ensure(d->worker_running, d->worker_t, "live feed worker", &Impl::process_loop);
  if (!d->socket_thread || d->socket_thread->isFinished()) {
    // QThread::create leaves ownership with the caller, so the finished thread is deleted before
    // its pointer is overwritten. Deleting null on the first start does nothing.
    delete d->socket_thread;
    d->socket_thread = QThread::create([d] { ws_feed_cpp::run_socket(d); });
    d->socket_thread->setObjectName(QStringLiteral("vantrel-market-ws"));
    d->socket_thread->start();
  }
  ensure(d->state_running, d->state_t, "live feed state loop", &Impl::state_loop);
}

// Waits only for the poll thread. The worker, state and socket threads end on their own and are
// collected by the next start() or the destructor.
void LiveFeed::stop() {
  Impl* d = d_.get();
  d->stop = true;
  d->wake_poll();
  d->q_cv.notify_all();
  {
    std::lock_guard guard(d->lock);
    if (QWebSocket* socket = d->ws)
      QMetaObject::invokeMethod(socket, [socket] { socket->close(); }, Qt::QueuedConnection);
    d->ws = nullptr;
    d->connected = false;
    d->poll_last.clear();
    d->poll_inflight.clear();
  }
  // The id check lets stop() be called from the poll thread itself, which can't join itself.
  if (d->poll_t.joinable() && d->poll_t.get_id() != std::this_thread::get_id()) {
    // The scheduler wakes at once; waiting for it is short.
    d->poll_t.join();
  }
}

// Rates cover the time since the previous call, and each call starts a new interval, so several
// callers shorten each other's. For example, 50000 bytes received over 2 s give a bps_down of
// 25000.
Json LiveFeed::get_stats() {
  std::lock_guard guard(d_->lock);
  const double now = d_->wall_s();
  // The floor prevents a division by zero for two calls at the same instant, and a negative
  // interval when the wall clock is set back.
  const double elapsed = std::max(0.001, now - d_->last_stats_ts);
  d_->bps_down = static_cast<double>(d_->bytes_down - d_->last_bytes_down) / elapsed;
  d_->bps_up = static_cast<double>(d_->bytes_up - d_->last_bytes_up) / elapsed;
  d_->last_stats_ts = now;
  d_->last_bytes_down = d_->bytes_down;
  d_->last_bytes_up = d_->bytes_up;
  // provider_online has three states: 1 online, 0 offline and -1 while nothing is known yet.
  return Json{{"connected", d_->connected ? 1.0 : 0.0},
              {"bps_down", d_->bps_down},
              {"bps_up", d_->bps_up},
              {"source", d_->source_name},
              {"mode", "websocket"},
              {"provider_online", d_->provider_online ? (*d_->provider_online ? 1.0 : 0.0) : -1.0},
              {"provider_last_seen_ms", d_->provider_last_seen_ms},
              {"stream_targets", static_cast<double>(d_->stream_targets.size())},
              {"poll_targets", static_cast<double>(d_->poll_targets.size())}};
}

// No exchange is added, so the symbol must already be the full one. The record is returned as a
// copy, which stays valid after the lock is released.
Json LiveFeed::pending_sync(const std::string& full_symbol, const std::string& timeframe) const {
  const auto pair = live_feed_pair(full_symbol, timeframe);
  if (!pair) return nullptr;
  std::lock_guard guard(d_->lock);
  const auto it = d_->sync_pending.find(*pair);
  return it == d_->sync_pending.end() ? Json() : it->second;
}

}  // namespace vantrel
