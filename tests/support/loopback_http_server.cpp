/*
 * Serves canned or computed replies over real HTTP, HTTPS and WebSocket connections on the
 * loopback address, from a thread owned by each server object. Requests pass from the Qt server
 * subclass into the shared state, which logs them and picks a handler by exact path; the reply is
 * then written at once, late, partly or not at all. WebSocket upgrades take a second route with
 * their own handlers and log. The test's thread registers handlers and reads the logs under one
 * mutex, while the Qt server object is created, used and deleted on the server thread. Startup,
 * stop and teardown therefore go through an anchor object living there, and the thread must still
 * be running when they do.
 */
#include "support/loopback_http_server.h"

#include <QAbstractHttpServer>
#include <QDateTime>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cctype>
#include <map>
#include <mutex>

#include "support/run_on_thread.h"

namespace vantrel::test {

namespace loopback_http_server_cpp {

// Compares ASCII letters without case. The casts matter because std::tolower is undefined for a
// negative char, which a byte above 0x7f can be.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The explicit size keeps NUL bytes inside a body; building from the pointer alone would cut it at
// the first one.
std::string to_std(const QByteArray& bytes) {
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QByteArray to_bytes(const std::string& text) {
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

std::string method_name(QHttpServerRequest::Method method) {
  using M = QHttpServerRequest::Method;
  switch (method) {
    case M::Get:
      return "GET";
    case M::Put:
      return "PUT";
    case M::Delete:
      return "DELETE";
    case M::Post:
      return "POST";
    case M::Head:
      return "HEAD";
    case M::Options:
      return "OPTIONS";
    case M::Patch:
      return "PATCH";
    case M::Connect:
      return "CONNECT";
    case M::Trace:
      return "TRACE";
    default:
      return "UNKNOWN";
  }
}

// Writes in wire order: status line, headers, body. A Content-Length among the reply's own headers
// is dropped, since the length is worked out here or, for a chunked reply, must not appear. The
// chunked branch returns first, so stall_after_bytes has no effect on a chunked reply.
void write_reply(QHttpServerResponder& responder, const LoopbackReply& reply) {
  responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
  for (const auto& [name, value] : reply.headers) {
    if (same_name(name, "Content-Length")) continue;
    responder.writeHeader(to_bytes(name), to_bytes(value));
  }
  if (reply.chunked) {
    responder.writeHeader("Transfer-Encoding", "chunked");
    const QByteArray body = to_bytes(reply.body);
    QByteArray framed;
    // The whole body goes as one chunk with its size in hex: 26 bytes are announced as "1a". An
    // empty body adds no chunk here, because a zero-size chunk is itself the end mark written
    // below.
    if (!body.isEmpty()) framed += QByteArray::number(body.size(), 16) + "\r\n" + body + "\r\n";
    responder.writeBody(framed + "0\r\n\r\n");
    return;
  }
  // Announces the full size even when the reply stalls: with a 10-byte body and stall_after_bytes
  // 4, the client is told 10, gets 4 and keeps waiting for the other 6.
  responder.writeHeader("Content-Length", QByteArray::number(static_cast<qulonglong>(reply.body.size())));
  if (reply.stall_after_bytes >= 0) {
    responder.writeBody(to_bytes(reply.body).left(static_cast<qsizetype>(reply.stall_after_bytes)));
    return;
  }
  responder.writeBody(to_bytes(reply.body));
}

// A throwaway key and certificate for 127.0.0.1, made per server so no key
// material lives in the tree.
std::pair<QByteArray, QByteArray> self_signed_pem() {
  // First is the certificate, second the private key, both PEM. Both stay empty when the key or
  // certificate can't be made or the signing fails.
  std::pair<QByteArray, QByteArray> out;
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  if (!key || !cert) {
    EVP_PKEY_free(key);
    X509_free(cert);
    return out;
  }
  // The version field counts from zero, so 2 means X.509 v3, which the extension added below
  // requires.
  X509_set_version(cert, 2);
  // The mask keeps the low 31 bits, so the serial number is never negative, even where long has 32
  // bits.
  ASN1_INTEGER_set(X509_get_serialNumber(cert),
                   static_cast<long>(QDateTime::currentMSecsSinceEpoch() & 0x7fffffff));
  // Valid from an hour ago to a day ahead, so a client whose clock runs slightly behind still
  // accepts it.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                             -1, -1, 0);
  // A name of its own, so a client trusting two of these finds the right one.
  static std::atomic<int> made{0};
  // The counter separates servers made within the same millisecond: their names end in "-1" and
  // "-2", for example.
  const QByteArray unit = "loopback-" + QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + "-" +
                          QByteArray::number(++made);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(unit.constData()),
                             -1, -1, 0);
  // Issuer equals subject, which makes the certificate self-signed. The name is copied here, so
  // every entry has to be added before this call.
  X509_set_issuer_name(cert, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  // Clients match an IP address in the URL against this extension, so the common name alone would
  // not be enough for strict ones.
  if (X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1")) {
    X509_add_ext(cert, san, -1);
    X509_EXTENSION_free(san);
  }
  // Signing comes last because the signature covers the fields and the extension set above; a
  // later change would invalidate it.
  if (X509_sign(cert, key, EVP_sha256()) > 0) {
    const auto pem = [](auto write) {
      BIO* bio = BIO_new(BIO_s_mem());
      write(bio);
      char* data = nullptr;
      const long size = BIO_get_mem_data(bio, &data);
      // The memory belongs to the BIO, so the bytes are copied out before it is freed.
      QByteArray bytes(data, static_cast<qsizetype>(size));
      BIO_free(bio);
      return bytes;
    };
    out.first = pem([cert](BIO* bio) { PEM_write_bio_X509(bio, cert); });
    out.second =
        pem([key](BIO* bio) { PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr); });
  }
  X509_free(cert);
  EVP_PKEY_free(key);
  return out;
}

}  // namespace loopback_http_server_cpp

class LoopbackServerCore;

// State shared by the test's thread and the server thread. The mutex guards the handler maps, the
// fallback and both request logs. The port and certificate are written during startup and only
// read afterwards.
struct LoopbackHttpServer::Impl {
  mutable std::mutex mu;
  std::map<std::string, LoopbackHandler, std::less<>> handlers;
  LoopbackHandler fallback;
  std::vector<LoopbackRequest> requests;
  std::map<std::string, LoopbackSocketHandler, std::less<>> socket_handlers;
  std::vector<LoopbackRequest> socket_requests;

  QThread thread;
  QObject* anchor = nullptr;  // lives in `thread`; work for the server runs through it
  LoopbackServerCore* server = nullptr;
  quint16 port = 0;
  quint16 wanted_port = 0;
  bool tls = false;
  QByteArray certificate_pem;

  // Logs the request before looking for a handler, so requests that fail, hang or match nothing
  // are counted too. The handler is copied under the lock but called after it is released: it may
  // then call back into this server's setters or logs without locking the mutex twice, and
  // replacing it meanwhile does not disturb the running copy.
  LoopbackReply answer(const LoopbackRequest& request) {
    LoopbackHandler handler;
    {
      std::lock_guard lock(mu);
      requests.push_back(request);
      auto it = handlers.find(request.path);
      handler = it != handlers.end() ? it->second : fallback;
    }
    if (!handler) return LoopbackReply{404, "not found"};
    try {
      return handler(request);
    } catch (...) {
      return LoopbackReply{500, "handler failed"};
    }
  }

  // Logs the handshake even when no handler matches; the empty function returned then tells the
  // caller to refuse the socket.
  LoopbackSocketHandler socket_handler(const LoopbackRequest& handshake) {
    std::lock_guard lock(mu);
    socket_requests.push_back(handshake);
    auto it = socket_handlers.find(handshake.path);
    return it != socket_handlers.end() ? it->second : LoopbackSocketHandler{};
  }
};

// The Qt side of the server, living on the server thread. It turns Qt's requests and sockets into
// plain records, asks Impl what to do and carries out the reply.
class LoopbackServerCore final : public QAbstractHttpServer {
 public:
  explicit LoopbackServerCore(LoopbackHttpServer::Impl* impl) : impl_(impl) {
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, [this] {
      while (hasPendingWebSocketConnections()) accept_socket(nextPendingWebSocketConnection().release());
    });
  }

 protected:
  bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
    namespace h = loopback_http_server_cpp;
    // Qt hands an upgrade to its WebSocket server only when this returns true
    // having written nothing.
    if (request.value("upgrade").compare("websocket", Qt::CaseInsensitive) == 0) return true;
    LoopbackRequest record;
    record.method = h::method_name(request.method());
    // The path is percent-decoded, so a handler for "/a b" matches a request for "/a%20b". The
    // query stays encoded, so an escaped "&" inside a value can't be taken for a separator later.
    record.path = request.url().path().toStdString();
    record.query = request.url().query(QUrl::FullyEncoded).toStdString();
    for (const auto& [name, value] : request.headers())
      record.headers.emplace_back(h::to_std(name), h::to_std(value));
    record.body = h::to_std(request.body());

    // The handler runs right here on the server thread, so a slow one holds up the server's other
    // connections. A reply's delay_ms doesn't, as it uses a timer.
    const LoopbackReply reply = impl_->answer(record);
    QHttpServerResponder responder = makeResponder(request, socket);
    if (reply.never_answer) return true;
    if (reply.stall_after_bytes >= 0) {
      // Held until the client goes, so the connection stays open with the
      // rest of the body never coming.
      auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
      h::write_reply(*held, reply);
      QObject::connect(socket, &QObject::destroyed, [held] {});
      return true;
    }
    // Reached only without a stall, so delay_ms is ignored for a reply that sets both.
    if (reply.delay_ms <= 0) {
      h::write_reply(responder, reply);
      return true;
    }
    auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
    // The socket is the timer's context: a client that gave up takes the
    // pending answer with it.
    QPointer<QTcpSocket> guard(socket);
    // The socket object can outlive its connection for a while, so the state is checked again
    // before writing.
    QTimer::singleShot(reply.delay_ms, socket, [held, reply, guard] {
      if (guard && guard->state() == QAbstractSocket::ConnectedState) h::write_reply(*held, reply);
    });
    return true;
  }

  void accept_socket(QWebSocket* socket) {
    if (!socket) return;
    // Takes over the pointer released from Qt's queue. As a child, the socket is deleted with the
    // server if it is still open; otherwise the connection below deletes it after it disconnects.
    socket->setParent(this);
    connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    LoopbackRequest handshake;
    handshake.method = "WEBSOCKET";
    handshake.path = socket->requestUrl().path().toStdString();
    handshake.query = socket->requestUrl().query(QUrl::FullyEncoded).toStdString();
    const QNetworkRequest request = socket->request();
    for (const QByteArray& name : request.rawHeaderList())
      handshake.headers.emplace_back(name.toStdString(), request.rawHeader(name).toStdString());
    const LoopbackSocketHandler handler = impl_->socket_handler(handshake);
    if (!handler) {
      socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("no such socket"));
      return;
    }
    // A throwing handler costs only its own socket; the exception must not travel up into Qt's
    // event loop.
    try {
      handler(socket);
    } catch (...) {
      socket->close(QWebSocketProtocol::CloseCodeAbnormalDisconnection, QStringLiteral("handler failed"));
    }
  }

  void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override {
    QHttpServerResponder responder = makeResponder(request, socket);
    loopback_http_server_cpp::write_reply(responder, LoopbackReply{404, "not found"});
  }

 private:
  LoopbackHttpServer::Impl* impl_;
};

std::string LoopbackRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (loopback_http_server_cpp::same_name(key, name)) return value;
  }
  return {};
}

// Splits the still encoded query first and decodes afterwards: "a=1%262" gives "1&2" for "a". An
// item with an empty value looks like a missing one here; has_query tells them apart.
std::string LoopbackRequest::query_value(std::string_view name) const {
  const QUrlQuery items(QString::fromStdString(query));
  return items
      .queryItemValue(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())), QUrl::FullyDecoded)
      .toStdString();
}

bool LoopbackRequest::has_query(std::string_view name) const {
  const QUrlQuery items(QString::fromStdString(query));
  return items.hasQueryItem(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
}

bool LoopbackRequest::has_header(std::string_view name) const {
  for (const auto& entry : headers) {
    if (loopback_http_server_cpp::same_name(entry.first, name)) return true;
  }
  return false;
}

LoopbackHttpServer::LoopbackHttpServer() : LoopbackHttpServer(Options{}) {}

// The thread starts first, then the anchor moves to it, so the setup below can run there. The
// server is created inside that step because Qt objects and their sockets belong to the thread
// that makes them. TLS is set up before listening, so the first connection is already encrypted.
LoopbackHttpServer::LoopbackHttpServer(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->tls = options.tls;
  impl_->wanted_port = options.port;
  impl_->thread.setObjectName(QStringLiteral("loopback-http"));
  impl_->thread.start();
  impl_->anchor = new QObject;
  impl_->anchor->moveToThread(&impl_->thread);
  Impl* impl = impl_.get();
  run_on_thread_of(impl->anchor, [impl] {
    impl->server = new LoopbackServerCore(impl);
    if (impl->tls) {
      const auto [cert, key] = loopback_http_server_cpp::self_signed_pem();
      impl->certificate_pem = cert;
      impl->server->sslSetup(QSslCertificate(cert, QSsl::Pem), QSslKey(key, QSsl::Ec, QSsl::Pem));
    }
    // Wanted port 0 lets the system choose, and the port really bound is returned. A failed bind
    // gives 0, which listening() reports as false.
    impl->port = impl->server->listen(QHostAddress::LocalHost, impl->wanted_port);
  });
}

// The order matters: stop() needs the thread's event loop to delete the server there. Only once
// the thread has ended can the anchor be deleted from this thread, and the QThread itself must
// have finished before Impl destroys it.
LoopbackHttpServer::~LoopbackHttpServer() {
  stop();
  impl_->thread.quit();
  impl_->thread.wait();
  delete impl_->anchor;
}

// Deletes the server on its own thread, and its child sockets with it. The pointer is then null,
// so a repeated call deletes nothing.
void LoopbackHttpServer::stop() {
  Impl* impl = impl_.get();
  run_on_thread_of(impl->anchor, [impl] {
    delete impl->server;
    impl->server = nullptr;
  });
}

bool LoopbackHttpServer::listening() const {
  return impl_->port != 0;
}
quint16 LoopbackHttpServer::port() const {
  return impl_->port;
}

std::string LoopbackHttpServer::base_url() const {
  return std::string(impl_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port);
}

std::string LoopbackHttpServer::certificate_pem() const {
  return impl_->certificate_pem.toStdString();
}

// Adds a missing leading slash: "a" and "/a" give the same URL, and an empty path gives the root.
std::string LoopbackHttpServer::url(std::string_view path) const {
  std::string out = base_url();
  if (path.empty() || path.front() != '/') out += '/';
  out += path;
  return out;
}

void LoopbackHttpServer::set_reply(const std::string& path, LoopbackReply reply) {
  set_handler(path, [reply](const LoopbackRequest&) { return reply; });
}

// Replaces an earlier handler or fixed reply for the same path. Registering is allowed while the
// server is running; requests already being answered keep their old copy.
void LoopbackHttpServer::set_handler(const std::string& path, LoopbackHandler handler) {
  std::lock_guard lock(impl_->mu);
  impl_->handlers[path] = std::move(handler);
}

void LoopbackHttpServer::set_fallback(LoopbackReply reply) {
  set_fallback_handler([reply](const LoopbackRequest&) { return reply; });
}

void LoopbackHttpServer::set_fallback_handler(LoopbackHandler handler) {
  std::lock_guard lock(impl_->mu);
  impl_->fallback = std::move(handler);
}

void LoopbackHttpServer::set_socket_handler(const std::string& path, LoopbackSocketHandler handler) {
  std::lock_guard lock(impl_->mu);
  impl_->socket_handlers[path] = std::move(handler);
}

// A handler calling this is already on the server thread, so the work runs in place instead of the
// thread waiting for itself.
void LoopbackHttpServer::run_on_server_thread(const std::function<void()>& work) const {
  if (QThread::currentThread() == &impl_->thread) {
    work();
    return;
  }
  run_on_thread_of(impl_->anchor, work);
}

std::vector<LoopbackRequest> LoopbackHttpServer::socket_requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->socket_requests;
}

int LoopbackHttpServer::socket_count(std::string_view path) const {
  std::lock_guard lock(impl_->mu);
  int n = 0;
  for (const auto& r : impl_->socket_requests) n += r.path == path ? 1 : 0;
  return n;
}

std::vector<LoopbackRequest> LoopbackHttpServer::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->requests;
}

int LoopbackHttpServer::request_count(std::string_view path) const {
  std::lock_guard lock(impl_->mu);
  int n = 0;
  for (const auto& r : impl_->requests) n += r.path == path ? 1 : 0;
  return n;
}

// Empties only the HTTP log; the WebSocket handshakes stay. Later counts and waits start from zero
// again.
void LoopbackHttpServer::clear_requests() {
  std::lock_guard lock(impl_->mu);
  impl_->requests.clear();
}

bool LoopbackHttpServer::wait_for_requests(int count, int timeout_ms) const {
  // Keeps the caller's event loop turning, so a client running on it can send.
  return QTest::qWaitFor(
      [&] {
        // Locked anew for each check and released in between, so the server thread can log
        // requests while the caller's event loop turns.
        std::lock_guard lock(impl_->mu);
        return static_cast<int>(impl_->requests.size()) >= count;
      },
      timeout_ms);
}

}  // namespace vantrel::test
