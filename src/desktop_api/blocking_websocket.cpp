/*
 * Turns Qt's event-driven WebSocket into blocking calls. Each connection runs a thread whose event
 * loop owns the socket; its signals change a phase, an error and a frame queue under one mutex,
 * and a condition variable wakes the callers waiting on them. Calls in the other direction,
 * sending and closing, are posted to that thread through an anchor object living there. The shared
 * state is held by shared_ptr, so posted calls and signal handlers keep it alive, and the
 * destructor joins the thread before giving up its own hold.
 */
#include "desktop_api/blocking_websocket.h"

#include <QThread>
#include <QUrl>
#include <QWebSocket>
#if QT_CONFIG(ssl)
#include <QSslError>

#include "core/tls_pin.h"
#endif

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>

namespace vantrel {

// What the caller's threads and the socket thread share; the socket thread
// owns `socket`, the rest is guarded by `mutex`.
struct BlockingWebSocket::State {
  // Moves forward only: connecting to open, and either of them to closed. Nothing leaves closed.
  enum class Phase { connecting, open, closed };
  std::mutex mutex;
  std::condition_variable changed;
  Phase phase = Phase::connecting;
  std::string error;
  std::deque<WebSocketFrame> frames;
  QThread thread;
  QObject* anchor = nullptr;  // lives on `thread`; the socket is its child
  QWebSocket* socket = nullptr;

  void end(const std::string& why) {
    {
      std::lock_guard lock(mutex);
      // The first reason wins. One failure can raise several signals, and a general disconnect
      // arriving later must not replace the specific error.
      if (error.empty()) error = why.empty() ? std::string("WebSocket connection closed") : why;
      phase = Phase::closed;
    }
    changed.notify_all();
  }
  void push(WebSocketFrame frame) {
    {
      std::lock_guard lock(mutex);
      frames.push_back(std::move(frame));
    }
    changed.notify_all();
  }
};

namespace blocking_websocket_cpp {

using State = BlockingWebSocket::State;

std::chrono::milliseconds span(double seconds) {
  // Negative, nan and infinite time-outs become 0, which checks the state once without waiting.
  // Rounding up keeps a tiny wait from vanishing: 0.0004 s gives 1 ms, not 0.
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  return std::chrono::milliseconds(static_cast<long long>(std::ceil(seconds * 1000.0)));
}

// Runs on the socket thread: builds the socket and reports into the state.
void open_socket(const std::shared_ptr<State>& state, const QUrl& url, const QString& ca_file) {
  // Created here, not in connect, so that the socket belongs to the thread that runs its events; a
  // QObject and its parent must share a thread.
  auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, state->anchor);
  state->socket = socket;
  QObject::connect(socket, &QWebSocket::connected, socket, [state] {
    {
      std::lock_guard lock(state->mutex);
      // The check keeps a late handshake from reopening a connection that close() or an error has
      // already ended.
      if (state->phase == State::Phase::connecting) state->phase = State::Phase::open;
    }
    state->changed.notify_all();
  });
  QObject::connect(socket, &QWebSocket::disconnected, socket, [state, socket] {
    const QString reason = socket->closeReason();
    state->end(reason.isEmpty() ? std::string() : "WebSocket closed: " + reason.toStdString());
  });
  QObject::connect(
      socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), socket,
      [state, socket](QAbstractSocket::SocketError) { state->end(socket->errorString().toStdString()); });
  QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [state](const QString& text) {
    state->push({text.toStdString(), false});
  });
  QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket, [state](const QByteArray& bytes) {
    state->push({bytes.toStdString(), true});
  });
#if QT_CONFIG(ssl)
  // Certificate errors are not ignored: the handshake fails and says why.
  QObject::connect(socket, &QWebSocket::sslErrors, socket, [state](const QList<QSslError>& errors) {
    state->end("TLS handshake failed: " + (errors.isEmpty() ? std::string("certificate refused")
                                                            : errors.first().errorString().toStdString()));
  });
  if (!ca_file.isEmpty()) {
    const Result<QSslConfiguration> tls = pinned_tls_configuration(ca_file.toStdString());
    // Ending the state here wakes connect at once with the reason, instead of leaving it to wait
    // out its time-out. The configuration has to be set before open, which starts the connection.
    if (!tls) {
      state->end(tls.error);
      return;
    }
    socket->setSslConfiguration(tls.data);
  }
#else
  if (!ca_file.isEmpty()) {
    state->end("TLS is not available");
    return;
  }
#endif
  socket->open(url);
}

}  // namespace blocking_websocket_cpp

BlockingWebSocket::BlockingWebSocket(std::shared_ptr<State> state) : state_(std::move(state)) {}

Result<std::shared_ptr<BlockingWebSocket>> BlockingWebSocket::connect(
    const std::string& url, const WebSocketConnectOptions& options) {
  const QUrl parsed(QString::fromStdString(url));
  const QString scheme = parsed.scheme().toLower();
  if (!parsed.isValid() || parsed.host().isEmpty() || (scheme != "ws" && scheme != "wss")) {
    return Failure{"invalid WebSocket URL: " + url};
  }
  auto state = std::make_shared<State>();
  std::shared_ptr<BlockingWebSocket> socket(new BlockingWebSocket(state));
  state->thread.setObjectName(QStringLiteral("websocket-io"));
  state->anchor = new QObject;
  state->anchor->moveToThread(&state->thread);
  // Deletes the anchor as the thread finishes, and with it the child socket and the state
  // references its handlers hold.
  QObject::connect(&state->thread, &QThread::finished, state->anchor, &QObject::deleteLater);
  // Opened as the thread starts, before its loop runs: the thread's start
  // orders everything set up here before the socket thread reads it.
  const QString ca_file = QString::fromStdString(options.pinned_ca_file);
  QObject::connect(
      &state->thread, &QThread::started, state->anchor,
      [state, parsed, ca_file] { blocking_websocket_cpp::open_socket(state, parsed, ca_file); },
      Qt::DirectConnection);
  state->thread.start();

  std::unique_lock lock(state->mutex);
  // The predicate is tested before the first wait, so a handshake settled before this lock was
  // taken is not missed.
  const bool settled = state->changed.wait_for(lock, blocking_websocket_cpp::span(options.timeout_s),
                                               [&] { return state->phase != State::Phase::connecting; });
  if (settled && state->phase == State::Phase::open)
    return Result<std::shared_ptr<BlockingWebSocket>>::success(socket);
  const std::string error = settled ? state->error : "WebSocket handshake timed out";
  // close() takes the same non-recursive mutex, so holding it here would deadlock. The error is
  // copied first because close() may write that field; after a time-out the caller gets the
  // time-out text, not "WebSocket is closed".
  lock.unlock();
  socket->close();
  return Failure{error};
}

BlockingWebSocket::~BlockingWebSocket() {
  close();
  state_->thread.quit();
  // The join must finish before state_ is released, since the state contains the QThread object
  // and destroying that while it runs aborts the program.
  state_->thread.wait();
}

Result<bool> BlockingWebSocket::send_text(const std::string& text, double timeout_s) {
  if (!is_open()) {
    std::lock_guard lock(state_->mutex);
    return Failure{state_->error.empty() ? std::string("WebSocket is not open") : state_->error};
  }
  // Shared with the posted call, so the promise outlives a caller that has given up. A time-out
  // ends only the wait: the call stays queued and may still send the frame.
  auto sent = std::make_shared<std::promise<bool>>();
  std::future<bool> done = sent->get_future();
  const std::shared_ptr<State> state = state_;
  const QString frame = QString::fromStdString(text);
  QMetaObject::invokeMethod(
      state->anchor,
      [state, sent, frame] {
        // Asked again on the socket thread, because the connection may have closed since is_open()
        // let go of the lock. True means the socket took the text, not that the peer received it.
        const bool open = state->socket && state->socket->isValid();
        sent->set_value(open && state->socket->sendTextMessage(frame) >= 0);
      },
      Qt::QueuedConnection);
  if (done.wait_for(blocking_websocket_cpp::span(timeout_s)) != std::future_status::ready) {
    return Failure{"WebSocket send timed out"};
  }
  if (!done.get()) return Failure{"WebSocket is not open"};
  return Result<bool>::success(true);
}

Result<WebSocketFrame> BlockingWebSocket::receive(double timeout_s) {
  std::unique_lock lock(state_->mutex);
  const bool ready = state_->changed.wait_for(lock, blocking_websocket_cpp::span(timeout_s), [&] {
    return !state_->frames.empty() || state_->phase == State::Phase::closed;
  });
  // Frames are looked at before the phase, so with two queued when the connection closes, two
  // calls return them and the third gets the close reason. When several callers wake for one
  // frame, the predicate sends the others back to waiting.
  if (!state_->frames.empty()) {
    WebSocketFrame frame = std::move(state_->frames.front());
    state_->frames.pop_front();
    return Result<WebSocketFrame>::success(std::move(frame));
  }
  if (!ready) return Failure{WEBSOCKET_READ_TIMED_OUT};
  // Not empty here: both places that set closed fill in the error under the same lock.
  return Failure{state_->error};
}

void BlockingWebSocket::close() {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->error.empty()) state_->error = "WebSocket is closed";
    // Set on the caller's thread, so waiting receives end without the socket thread's help. The
    // socket itself closes later through the posted call, and the disconnect it then reports
    // leaves the stored error as it is.
    state_->phase = State::Phase::closed;
  }
  state_->changed.notify_all();
  const std::shared_ptr<State> state = state_;
  QMetaObject::invokeMethod(
      state->anchor,
      [state] {
        if (state->socket) state->socket->close();
      },
      Qt::QueuedConnection);
}

bool BlockingWebSocket::is_open() const {
  std::lock_guard lock(state_->mutex);
  return state_->phase == State::Phase::open;
}

}  // namespace vantrel
