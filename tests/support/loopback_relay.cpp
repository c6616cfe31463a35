#include "support/loopback_relay.h"

#include <QByteArray>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "support/run_on_thread.h"

namespace vantrel::test {

namespace loopback_relay_cpp {

constexpr const char* kRelayPath = "/relay";
constexpr const char* kTarvoskPrefix = "/vantrel-api/";

// The pieces of the reply's bytes, as even as the count allows.
std::vector<QByteArray> reply_pieces(const LoopbackRelayReply& reply) {
  QByteArray bytes = QByteArray::fromStdString(reply.body);
  if (reply.line_feed) bytes += '\n';
  bytes += QByteArray::fromStdString(reply.after_line);
  const int n = std::max(1, std::min<int>(reply.chunks, std::max<qsizetype>(1, bytes.size())));
  std::vector<QByteArray> pieces;
  const qsizetype step = bytes.size() / n;
  qsizetype at = 0;
  for (int i = 0; i < n; ++i) {
    const qsizetype len = i == n - 1 ? bytes.size() - at : step;
    pieces.push_back(bytes.mid(at, len));
    at += len;
  }
  return pieces;
}

}  // namespace loopback_relay_cpp

LoopbackRelayReply LoopbackRelayReply::of(const Json& reply) {
  return raw(dump_compact(reply));
}

LoopbackRelayReply LoopbackRelayReply::raw(std::string text) {
  LoopbackRelayReply reply;
  reply.body = std::move(text);
  return reply;
}

LoopbackRelayReply LoopbackRelayReply::ok(const Json& data) {
  return of(Json{{"ok", true}, {"data", data}});
}

LoopbackRelayReply LoopbackRelayReply::in_chunks(int n, int delay_ms) const {
  LoopbackRelayReply copy = *this;
  copy.chunks = n;
  copy.chunk_delay_ms = delay_ms;
  return copy;
}

struct LoopbackRelay::Impl {
  QThread thread;
  QObject* anchor = nullptr;  // lives in `thread`
  QTcpServer* server = nullptr;
  quint16 port = 0;
  LoopbackHttpServer http;

  mutable std::mutex mu;
  mutable std::condition_variable cv;
  std::deque<LoopbackRelayReply> queued;
  LoopbackRelayAnswer answer;
  LoopbackHandler tarvosk;
  std::vector<LoopbackRelayRequest> log;
  int connections = 0;

  LoopbackRelayReply next_reply(const Json& request) {
    LoopbackRelayAnswer fn;
    {
      std::lock_guard lock(mu);
      if (!queued.empty()) {
        LoopbackRelayReply reply = std::move(queued.front());
        queued.pop_front();
        return reply;
      }
      fn = answer;
    }
    return fn ? fn(request) : LoopbackRelayReply::ok();
  }

  // Server thread: writes the pieces, each after its delay, while the
  // client is still there.
  static void write_pieces(QPointer<QTcpSocket> socket, std::shared_ptr<std::vector<QByteArray>> pieces,
                           std::size_t index, LoopbackRelayReply reply) {
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) return;
    if (index >= pieces->size()) {
      if (reply.close_after || !reply.line_feed) socket->disconnectFromHost();
      return;
    }
    socket->write((*pieces)[index]);
    socket->flush();
    QTimer::singleShot(reply.chunk_delay_ms, socket, [socket, pieces, index, reply] {
      write_pieces(socket, pieces, index + 1, reply);
    });
  }

  void accept(QTcpSocket* socket) {
    int connection = 0;
    {
      std::lock_guard lock(mu);
      connection = ++connections;
    }
    auto buffer = std::make_shared<QByteArray>();
    auto answered = std::make_shared<bool>(false);
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, answered, connection] {
      *buffer += socket->readAll();
      const qsizetype end = buffer->indexOf('\n');
      if (end < 0 || *answered) return;
      *answered = true;
      LoopbackRelayRequest record;
      record.connection = connection;
      record.line = buffer->left(end).toStdString();
      record.json = parse_json(record.line).value_or(Json());
      const Json request = record.json;
      {
        std::lock_guard lock(mu);
        log.push_back(std::move(record));
      }
      cv.notify_all();
      const LoopbackRelayReply reply = next_reply(request);
      if (reply.silent) return;
      auto pieces = std::make_shared<std::vector<QByteArray>>(loopback_relay_cpp::reply_pieces(reply));
      write_pieces(QPointer<QTcpSocket>(socket), pieces, 0, reply);
    });
  }

  LoopbackReply http_relay(const LoopbackRequest& request) {
    const LoopbackRelayReply reply = next_reply(parse_json(request.body).value_or(Json()));
    return LoopbackReply(reply.http_status, reply.body, {{"Content-Type", "application/json"}});
  }
};

LoopbackRelay::LoopbackRelay() : impl_(std::make_unique<Impl>()) {
  impl_->thread.setObjectName(QStringLiteral("loopback-relay"));
  impl_->thread.start();
  impl_->anchor = new QObject;
  impl_->anchor->moveToThread(&impl_->thread);
  Impl* impl = impl_.get();
  run_on_thread_of(impl->anchor, [impl] {
    impl->server = new QTcpServer;
    QObject::connect(impl->server, &QTcpServer::newConnection, impl->server, [impl] {
      while (QTcpSocket* socket = impl->server->nextPendingConnection()) impl->accept(socket);
    });
    if (impl->server->listen(QHostAddress::LocalHost)) impl->port = impl->server->serverPort();
  });
  impl->http.set_handler(loopback_relay_cpp::kRelayPath,
                         [impl](const LoopbackRequest& request) { return impl->http_relay(request); });
  impl->http.set_fallback_handler([impl](const LoopbackRequest& request) {
    LoopbackHandler handler;
    {
      std::lock_guard lock(impl->mu);
      handler = impl->tarvosk;
    }
    if (!handler || request.path.rfind(loopback_relay_cpp::kTarvoskPrefix, 0) != 0) return LoopbackReply(404);
    return handler(request);
  });
}

LoopbackRelay::~LoopbackRelay() {
  impl_->http.stop();
  Impl* impl = impl_.get();
  // The sockets are the server's children: they go with it, and their
  // pending writes with them, on the server's thread.
  run_on_thread_of(impl->anchor, [impl] {
    delete impl->server;
    impl->server = nullptr;
  });
  impl_->thread.quit();
  impl_->thread.wait();
  delete impl_->anchor;
}

bool LoopbackRelay::listening() const {
  return impl_->port != 0;
}

quint16 LoopbackRelay::port() const {
  return impl_->port;
}

std::string LoopbackRelay::http_url() const {
  return impl_->http.url(loopback_relay_cpp::kRelayPath);
}

std::string LoopbackRelay::tarvosk_base_url() const {
  return impl_->http.base_url();
}

LoopbackHttpServer& LoopbackRelay::http() {
  return impl_->http;
}

void LoopbackRelay::set_answer(LoopbackRelayAnswer answer) {
  std::lock_guard lock(impl_->mu);
  impl_->answer = std::move(answer);
}

void LoopbackRelay::push_reply(LoopbackRelayReply reply) {
  std::lock_guard lock(impl_->mu);
  impl_->queued.push_back(std::move(reply));
}

void LoopbackRelay::set_tarvosk_handler(LoopbackHandler handler) {
  std::lock_guard lock(impl_->mu);
  impl_->tarvosk = std::move(handler);
}

std::vector<LoopbackRelayRequest> LoopbackRelay::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->log;
}

int LoopbackRelay::connection_count() const {
  std::lock_guard lock(impl_->mu);
  return impl_->connections;
}

bool LoopbackRelay::wait_for_requests(std::size_t count, int timeout_ms) const {
  std::unique_lock lock(impl_->mu);
  return impl_->cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return impl_->log.size() >= count; });
}

}  // namespace vantrel::test
