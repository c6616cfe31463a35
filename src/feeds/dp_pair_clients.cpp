/*
 * Keeps one WebSocket per symbol and timeframe open on a thread of its own, either for live ticks
 * or for history. The client object is what other threads call; its worker lives on the socket's
 * thread and does all socket work there. Calls cross over as queued invocations, while flags, the
 * last error and the outgoing messages are shared through the client. The worker connects,
 * subscribes, hands decoded frames to the feed, and after a failure pauses and connects again
 * until the client or the feed is stopping.
 */
#include "feeds/dp_pair_clients.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <utility>

#include "core/value_rules.h"
#include "feeds/dp_chart_feed.h"

namespace vantrel {

namespace dp_pair_clients_cpp {

constexpr std::size_t kMaxErrorChars = 2000;
constexpr std::size_t kMaxServerMessageChars = 500;

}  // namespace dp_pair_clients_cpp

// Lives on the client's thread and owns the socket there. One connection
// attempt at a time; every way it can end goes through `fail` or `shutdown`.
class DpPairClient::Worker : public QObject {
 public:
  // Holding the client by shared_ptr keeps it alive until the worker is deleted, even if its owner
  // let go earlier.
  explicit Worker(std::shared_ptr<DpPairClient> client) : client_(std::move(client)) {}
  // Clears the client's pointer, so stop() and enqueue() cannot post to a deleted worker.
  ~Worker() override { client_->detach_worker(this); }

  void run() { attempt(); }

  // Must run on the worker's thread, where the socket lives. Ending the event loop leads to the
  // thread's finished signal, which deletes the worker. A second call finds no socket and does no
  // harm.
  void shutdown() {
    ++attempt_id_;
    drop_socket();
    client_->connected_ = false;
    client_->subscribed_ = false;
    QThread::currentThread()->quit();
  }

  // Before the subscription is confirmed the messages stay queued in the client; on_frame calls
  // this again after history frames, so the server's "subscribed" answer releases them.
  void flush_outgoing() {
    if (client_->kind_ != Kind::history || !socket_ || !client_->subscribed_) return;
    for (Json& message : client_->take_outgoing()) {
      if (!send(message)) return;
    }
  }

 private:
  // The owner pointer is plain, so the feed has to outlive this thread.
  DpChartFeed& feed() const { return *client_->owner_; }
  bool live() const { return client_->kind_ == Kind::live; }
  std::string label() const { return client_->symbol() + "/" + client_->timeframe(); }

  void attempt() {
    if (client_->stopping()) {
      shutdown();
      return;
    }
    const std::string url = live() ? feed()._live_ws_url() : feed()._history_ws_url();
    if (url.empty()) {
      // No URL yet is not an error: nothing is marked, and the worker asks again after the pause.
      QTimer::singleShot(feed().timings_.no_url_retry_ms, this, [this] { attempt(); });
      return;
    }
    // Every handler below captures this number. Once the attempt is over the counter has moved on,
    // and late signals of the old socket no longer match.
    const int id = ++attempt_id_;
    QNetworkRequest request(QUrl(QString::fromStdString(url)));
    for (const auto& [name, value] : feed()._socket_headers(url)) {
      if (!value.empty())
        request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    }
    socket_ = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    QObject::connect(socket_, &QWebSocket::connected, this, [this, id] { on_connected(id); });
    QObject::connect(socket_, &QWebSocket::disconnected, this,
                     [this, id] { fail(id, live() ? "live websocket closed" : "history websocket closed"); });
    // A broken connection may raise both error and disconnected; the first one to reach fail()
    // ends the attempt and the second is ignored.
    QObject::connect(socket_, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                     [this, id](QAbstractSocket::SocketError) { fail(id, socket_error_text()); });
    QObject::connect(socket_, &QWebSocket::textMessageReceived, this, [this, id](const QString& text) {
      const QByteArray bytes = text.toUtf8();
      on_frame(id, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), false);
    });
    QObject::connect(socket_, &QWebSocket::binaryMessageReceived, this, [this, id](const QByteArray& bytes) {
      on_frame(id, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), true);
    });
    // This timer is not cancelled on success, hence the test for a connection that is already up
    // or an attempt that is over.
    QTimer::singleShot(feed().timings_.connect_timeout_ms, this, [this, id] {
      if (id == attempt_id_ && !client_->connected_) fail(id, "websocket connect timed out");
    });
    // Opened last, when all handlers are in place.
    socket_->open(request);
  }

  std::string socket_error_text() const {
    return socket_ ? socket_->errorString().toStdString() : std::string("websocket error");
  }

  void on_connected(int id) {
    if (id != attempt_id_ || client_->stopping()) return;
    client_->connected_ = true;
    client_->subscribed_ = false;
    client_->set_last_error({});
    if (live())
      feed()._note_live_connection(client_->key_, true);
    else
      feed()._note_pair_connection(client_->key_, true);
    Json subscribe = {{"action", "subscribe"},
                      {"symbol", to_server_symbol(client_->symbol())},
                      {"timeframe", client_->timeframe()}};
    if (live()) {
      subscribe["compact"] = true;
      subscribe["accept_compression"] = true;
    }
    // A failed send has already dropped the socket, so the idle timer below would have no parent.
    if (!send(subscribe)) return;
    // Silence is counted from the connection, so a server that never says a word is caught too.
    last_message_.start();
    if (live()) {
      idle_timer_ = new QTimer(socket_);
      // Checks four times per idle limit, within 10 to 500 ms: a limit of 1000 ms is checked every
      // 250 ms, one of 30000 ms every 500 ms.
      idle_timer_->setInterval(std::clamp(feed().timings_.idle_reconnect_ms / 4, 10, 500));
      QObject::connect(idle_timer_, &QTimer::timeout, this, [this, id] { check_idle(id); });
      idle_timer_->start();
    }
  }

  void check_idle(int id) {
    if (id != attempt_id_) return;
    const qint64 idle_ms = last_message_.elapsed();
    if (idle_ms >= feed().timings_.idle_reconnect_ms)
      fail(id, "live websocket idle for " + format_fixed(idle_ms / 1000.0, 1) + "s");
  }

  // After a failed send the attempt is over and the socket gone, so callers must stop at false.
  bool send(const Json& message) {
    if (!socket_) return false;
    const std::string text = dump_ascii(message);
    const qint64 sent = socket_->sendTextMessage(QString::fromStdString(text));
    if (sent < 0 || socket_->state() != QAbstractSocket::ConnectedState) {
      // Read before fail(), which drops the socket that holds the text.
      const std::string error = socket_error_text();
      client_->set_last_error(error);
      if (!live()) feed()._mark_error("dp history send " + label() + ": " + error);
      // History has marked its own wording just above; live leaves the marking to fail().
      fail(attempt_id_, error, /*already_marked=*/!live());
      return false;
    }
    feed()._note_send(text);
    return true;
  }

  void on_frame(int id, std::string_view data, bool binary) {
    if (id != attempt_id_ || client_->stopping()) return;
    // Restarted before decoding: an unreadable frame still counts as a sign of life for the idle
    // check, and is judged by note_unreadable() instead.
    last_message_.start();
    feed()._note_recv(static_cast<qint64>(data.size()));
    DecodedFrame frame = decode_ws_frame(data, binary);
    if (frame.over_limit) {
      feed()._mark_error("dp " + std::string(live() ? "live " : "history ") + label() +
                         ": frame inflates past the " + std::to_string(DP_FRAME_MAX_INFLATED_BYTES / 1024) +
                         " KiB limit, dropped");
      note_unreadable();
      return;
    }
    if (frame.payload.empty()) {
      note_unreadable();
      return;
    }
    // A readable frame ends the run of bad ones. The feed hears of it only if the run was long
    // enough to have been reported as failed.
    if (live() && std::exchange(unreadable_frames_, 0) >= DP_LIVE_UNREADABLE_FRAMES)
      feed()._note_live_frames_readable(client_->key_, true);
    // An exception from a feed handler becomes an error mark here instead of escaping into Qt's
    // event loop; the socket stays open.
    const auto handled = capture("dp socket frame", [&] {
      dispatch(frame.payload);
      return true;
    });
    if (!handled.ok)
      feed()._mark_error("dp " + std::string(live() ? "live " : "history ") + label() + ": " + handled.error);
    if (!live()) flush_outgoing();
  }

  // A live socket that stays open but says nothing readable is no live
  // line: after a few frames in a row the feed reports the pair's stream
  // as failed, until a frame reads again.
  void note_unreadable() {
    // History sockets leave before counting. The != makes the report come once, at the frame that
    // reaches the threshold, and not for those after it. The count carries over a reconnect.
    if (!live() || ++unreadable_frames_ != DP_LIVE_UNREADABLE_FRAMES) return;
    feed()._mark_error("dp live " + label() + ": " + std::to_string(DP_LIVE_UNREADABLE_FRAMES) +
                       " frames in a row do not decode");
    feed()._note_live_frames_readable(client_->key_, false);
  }

  void dispatch(const Json& message) {
    const std::string type = to_lower(trim(to_text(message.value("type", Json()))));
    if (type == "connected" || type == "subscribed") {
      client_->set_last_error({});
      if (live()) {
        feed()._note_live_connection(client_->key_, true);
      } else {
        // Only "subscribed" opens the way for queued history requests; "connected" alone does not.
        if (type == "subscribed") client_->subscribed_ = true;
        feed()._note_pair_connection(client_->key_, true);
      }
      return;
    }
    // An error message from the server is noted but does not end the connection.
    if (type == "error") {
      const std::string text =
          left_chars(to_text(message.value("message", Json())), dp_pair_clients_cpp::kMaxServerMessageChars);
      feed()._mark_error(std::string(live() ? "dp live server error " : "dp history server error ") +
                         label() + ": " + text);
      return;
    }
    if (live()) {
      if (type == "live_tick") feed()._handle_live_tick(client_->symbol(), client_->timeframe(), message);
      return;
    }
    if (type == "history_tail")
      feed()._handle_history_tail(client_->symbol(), client_->timeframe(), message);
    else if (type == "history_batch")
      feed()._handle_history_batch(client_->symbol(), client_->timeframe(), message);
    else if (type == "reset_required")
      feed()._handle_history_reset(client_->symbol(), client_->timeframe(), message);
  }

  // Signals are disconnected before abort(), which could otherwise report the closing back to
  // fail(). Deletion is deferred because this may run inside one of the socket's own signals. The
  // idle timer is the socket's child and goes with it.
  void drop_socket() {
    if (!socket_) return;
    QWebSocket* socket = socket_;
    socket_ = nullptr;
    idle_timer_ = nullptr;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
  }

  // Ends the current attempt exactly once, whatever reported it first, and schedules the next one
  // after a fixed pause.
  void fail(int id, std::string error, bool already_marked = false) {
    if (id != attempt_id_) return;
    ++attempt_id_;  // later signals of this socket are stale
    // Read once, so the marking and the choice between shutdown and retry agree even if a stop
    // arrives in between.
    const bool stopping = client_->stopping();
    client_->connected_ = false;
    client_->subscribed_ = false;
    drop_socket();
    if (!stopping) {
      error = left_chars(error, dp_pair_clients_cpp::kMaxErrorChars);
      client_->set_last_error(error);
      if (!already_marked)
        feed()._mark_error("dp " + std::string(live() ? "live " : "history ") + label() + ": " + error);
    }
    // A stopped client's marks are already gone, and a replacement of the
    // same pair may hold them by now.
    if (stopping) {
      shutdown();
      return;
    }
    if (live())
      feed()._note_live_connection(client_->key_, false);
    else
      feed()._note_pair_connection(client_->key_, false);
    // Bound to the worker, so a pending retry disappears with it.
    QTimer::singleShot(feed().timings_.reconnect_pause_ms, this, [this] { attempt(); });
  }

  std::shared_ptr<DpPairClient> client_;
  QWebSocket* socket_ = nullptr;
  QTimer* idle_timer_ = nullptr;
  QElapsedTimer last_message_;
  int attempt_id_ = 0;
  int unreadable_frames_ = 0;  // in a row, on this client's sockets
};

DpPairClient::DpPairClient(DpChartFeed* owner, Kind kind, std::string_view symbol, std::string_view timeframe)
    : owner_(owner), kind_(kind), key_(feed_pair(symbol, timeframe)) {}

DpPairClient::~DpPairClient() = default;

// With EURUSD and M1 in the key this gives "vantrel-dp-live-EURUSD-M1" for live and
// "vantrel-dp-EURUSD-M1" for history.
QString DpPairClient::thread_name() const {
  const QString base = kind_ == Kind::live ? "vantrel-dp-live-" : "vantrel-dp-";
  return base + QString::fromStdString(key_.first) + "-" + QString::fromStdString(key_.second);
}

bool DpPairClient::thread_alive() const {
  std::lock_guard lock(mu_);
  return thread_ && !thread_->isFinished();
}

// Does nothing while a thread is alive. The client must be held by a shared_ptr, as the worker
// takes a share of it. The stop flag is not cleared here, so a thread started after stop() shuts
// down at its first attempt.
void DpPairClient::start() {
  std::lock_guard lock(mu_);
  if (thread_ && !thread_->isFinished()) return;
  auto* thread = new QThread;
  thread->setObjectName(thread_name());
  // Has no parent, because Qt does not move an object with a parent to another thread.
  auto* worker = new Worker(shared_from_this());
  worker->moveToThread(thread);
  QObject::connect(thread, &QThread::started, worker, [worker] { worker->run(); });
  QObject::connect(thread, &QThread::finished, worker, &QObject::deleteLater);
  QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  worker_ = worker;
  thread_ = thread;
  thread->start();
}

// Returns at once; wait() is the call that blocks. The flag is set first, so the worker starts no
// new attempt even before the posted shutdown reaches it.
void DpPairClient::stop() {
  stop_ = true;
  connected_ = false;
  subscribed_ = false;
  // The worker's destructor takes the same lock, so the worker cannot disappear between the test
  // and the post.
  std::lock_guard lock(mu_);
  if (worker_) {
    Worker* worker = worker_;
    QMetaObject::invokeMethod(
        worker, [worker] { worker->shutdown(); }, Qt::QueuedConnection);
  }
}

// Waits without the lock, since the ending worker needs it to detach itself. True when there is no
// thread, or when called on that very thread.
bool DpPairClient::wait(int timeout_ms) {
  QPointer<QThread> thread;
  {
    std::lock_guard lock(mu_);
    thread = thread_;
  }
  if (!thread || thread == QThread::currentThread()) return true;
  return thread->wait(QDeadlineTimer(timeout_ms));
}

// A history client counts as connected only once its subscription is confirmed, because requests
// are held back until then.
bool DpPairClient::is_connected() const {
  return kind_ == Kind::live ? connected_.load() : connected_.load() && subscribed_.load();
}

std::string DpPairClient::last_error() const {
  std::lock_guard lock(mu_);
  return last_error_;
}

void DpPairClient::enqueue(const Json& message) {
  // Called before locking, as start() takes the same mutex.
  start();
  std::lock_guard lock(mu_);
  outgoing_.push_back(message);
  if (worker_) {
    Worker* worker = worker_;
    QMetaObject::invokeMethod(
        worker, [worker] { worker->flush_outgoing(); }, Qt::QueuedConnection);
  }
}

bool DpPairClient::stopping() const {
  return stop_.load() || owner_->stop_.load();
}

void DpPairClient::set_last_error(std::string text) {
  std::lock_guard lock(mu_);
  last_error_ = std::move(text);
}

void DpPairClient::detach_worker(Worker* worker) {
  std::lock_guard lock(mu_);
  // A restarted client may already point to a new worker when the old one is deleted; that pointer
  // is left alone.
  if (worker_ == worker) worker_ = nullptr;
}

// Empties the queue in one step and keeps its order, so sending happens without the lock and
// enqueue() is not held up by the socket.
std::vector<Json> DpPairClient::take_outgoing() {
  std::lock_guard lock(mu_);
  std::vector<Json> out(std::make_move_iterator(outgoing_.begin()), std::make_move_iterator(outgoing_.end()));
  outgoing_.clear();
  return out;
}

}  // namespace vantrel
