/*
 * Runs a scripted gateway peer on a loopback TLS server, one WebSocket path per role, for a test
 * thread to drive and observe. A connecting socket is counted, registered and sent its first
 * message; after that its text frames are decoded, recorded and given to the role's answer
 * callback, whose replies return on the same socket. The test thread and the server thread share
 * the state in Impl under one mutex, except the socket lists, which stay on the server thread.
 * Identity and first messages are read at connect time, so they have to be set before a client
 * connects.
 */
#include "support/local_peer_gateway.h"

#include <QPointer>
#include <QTimer>
#include <QWebSocket>

#include <map>
#include <mutex>

#include "core/async.h"
#include "desktop_api/compact_protocol.h"
#include "support/loopback_http_server.h"

namespace vantrel::test {

struct LoopbackGatewayPeer::Impl {
  // Declared first and therefore destroyed last, after the maps its handlers use. That is why the
  // destructor stops it by hand before any member goes away.
  LoopbackHttpServer http{LoopbackHttpServer::Options{true, 0}};
  mutable std::mutex mu;
  // A missing entry and a stored nullopt mean the same: the generated first message is sent.
  std::map<GatewayRole, std::optional<Json>> first;
  std::map<GatewayRole, GatewayAnswer> on_message;
  // Entries are not removed when a socket goes away. QPointer turns null once its socket is
  // destroyed, so loops over these lists test each entry.
  std::map<GatewayRole, std::vector<QPointer<QWebSocket>>> sockets;  // server thread only
  std::map<GatewayRole, int> connections;
  std::map<GatewayRole, int> disconnections;
  std::map<GatewayRole, std::vector<Json>> frames;
  std::optional<Json> broker_time = LoopbackGatewayPeer::default_broker_time_context();
};

namespace local_peer_gateway_cpp {

const char* path_of(GatewayRole role) {
  return role == GatewayRole::command ? "/ws/command/" : "/ws/stream/";
}

Json default_first(GatewayRole role, const GatewayPeerIdentity& id) {
  return Json{{"type", "connected"},
              {"ok", true},
              {"connection_type", role == GatewayRole::command ? "COMMAND" : "STREAM"},
              {"session_id", id.session_id},
              {"session_uuid", id.session_uuid},
              {"session_epoch", id.session_epoch},
              {"client_instance_id", id.client_instance_id},
              {"broker_slug", id.broker_slug},
              {"trading_account", id.trading_account}};
}

// A JSON string goes out verbatim, without the envelope, which lets a test send malformed or plain
// text.
QString frame_text(const Json& message) {
  if (message.is_string()) return QString::fromStdString(message.get<std::string>());
  return QString::fromStdString(compact_json(message));
}

std::vector<GatewayReply> broker_time_reply(const Json& frame, const Json& context) {
  return {GatewayReply{Json{{"type", "command.result"},
                            {"id", frame.value("id", "")},
                            {"ok", true},
                            {"data", {{"broker_time_context", context}}}}}};
}

// Plain JSON without the envelope is kept as a string too, not as an object. A client that sends a
// bare {"cmd":"broker.time"} is therefore recorded but gets no built-in context reply.
Json decoded(const QString& text) {
  const std::optional<Json> parsed = parse_json(text.toStdString());
  if (!parsed || !is_compact_payload(*parsed)) return Json(text.toStdString());
  return expand_payload(*parsed);
}

}  // namespace local_peer_gateway_cpp

LoopbackGatewayPeer::LoopbackGatewayPeer() : impl_(std::make_unique<Impl>()) {
  // set_on_message replaces this default as a whole, so a test that installs its own command
  // callback must also answer "status" if its client needs that.
  impl_->on_message[GatewayRole::command] = [](const Json& frame) -> std::vector<GatewayReply> {
    // The object test has to come first, because value() throws on a JSON string.
    if (!frame.is_object() || frame.value("type", "") != "status") return {};
    return {GatewayReply{Json{{"type", "status"},
                              {"id", frame.value("id", "")},
                              {"ok", true},
                              {"status", {{"line", "BRG"}, {"session", "live"}}}}}};
  };
  for (GatewayRole role : {GatewayRole::command, GatewayRole::stream}) {
    impl_->http.set_socket_handler(local_peer_gateway_cpp::path_of(role), [this, role](QWebSocket* socket) {
      Impl& impl = *impl_;
      Json first;
      {
        // The counters rise before the first message is sent, so a client that has received it is
        // already included in connection_count. The lock is released before sending.
        std::lock_guard lock(impl.mu);
        impl.connections[role] += 1;
        const auto it = impl.first.find(role);
        first = it != impl.first.end() && it->second ? *it->second
                                                     : local_peer_gateway_cpp::default_first(role, identity);
        impl.sockets[role].push_back(socket);
      }
      QObject::connect(socket, &QWebSocket::disconnected, socket, [this, role] {
        std::lock_guard lock(impl_->mu);
        impl_->disconnections[role] += 1;
      });
      QObject::connect(
          socket, &QWebSocket::textMessageReceived, socket, [this, role, socket](const QString& text) {
            const Json message = local_peer_gateway_cpp::decoded(text);
            // The callback is copied under the lock and called after it is released. It may then
            // call frames() or set_on_message() itself, which would deadlock on this non-recursive
            // mutex otherwise.
            GatewayAnswer answer;
            {
              std::lock_guard lock(impl_->mu);
              // Recorded before any reply is sent, so a client that sees the reply can rely on the
              // frame being in frames().
              impl_->frames[role].push_back(message);
              const auto it = impl_->on_message.find(role);
              if (it != impl_->on_message.end()) answer = it->second;
              // Overrides whatever callback was just copied. The context is captured by value, so
              // a later set_broker_time_context does not alter this reply.
              if (role == GatewayRole::command && impl_->broker_time && message.is_object() &&
                  message.value("cmd", "") == "broker.time")
                answer = [context = *impl_->broker_time](const Json& frame) {
                  return local_peer_gateway_cpp::broker_time_reply(frame, context);
                };
            }
            // Calling an empty std::function would throw. The stream role has no callback until a
            // test sets one.
            if (!answer) return;
            // Delays all count from this loop, not from the previous reply: with delays of 50 and
            // 0, the second reply leaves first.
            for (const GatewayReply& reply : answer(message)) {
              const QString text = local_peer_gateway_cpp::frame_text(reply.message);
              if (reply.delay_ms <= 0) {
                socket->sendTextMessage(text);
              } else {
                // With the socket as context object, the timer does not fire once the socket is
                // destroyed.
                QTimer::singleShot(reply.delay_ms, socket, [socket, text] { socket->sendTextMessage(text); });
              }
            }
          });
      socket->sendTextMessage(local_peer_gateway_cpp::frame_text(first));
    });
  }
}

LoopbackGatewayPeer::~LoopbackGatewayPeer() {
  // Waits until the server thread is done with the maps.
  impl_->http.stop();
}

bool LoopbackGatewayPeer::listening() const {
  return impl_->http.listening();
}

std::string LoopbackGatewayPeer::certificate_pem() const {
  return impl_->http.certificate_pem();
}

// The path repeats the one path_of gives for this role; both must change together or clients reach
// no handler.
std::string LoopbackGatewayPeer::command_url() const {
  return "wss://127.0.0.1:" + std::to_string(impl_->http.port()) + "/ws/command/";
}

std::string LoopbackGatewayPeer::stream_url() const {
  return "wss://127.0.0.1:" + std::to_string(impl_->http.port()) + "/ws/stream/";
}

LoopbackHttpServer& LoopbackGatewayPeer::http() {
  return impl_->http;
}

void LoopbackGatewayPeer::set_first_message(GatewayRole role, std::optional<Json> message) {
  std::lock_guard lock(impl_->mu);
  impl_->first[role] = std::move(message);
}

void LoopbackGatewayPeer::set_on_message(GatewayRole role, GatewayAnswer on_message) {
  std::lock_guard lock(impl_->mu);
  impl_->on_message[role] = std::move(on_message);
}

Json LoopbackGatewayPeer::default_broker_time_context() {
  return Json{{"valid", true},
              {"source", "gateway.mt5"},
              {"broker_utc_offset_sec", 7200},
              {"broker_offset_minutes", 120},
              {"ttl_sec", 1200}};
}

void LoopbackGatewayPeer::set_broker_time_context(std::optional<Json> context) {
  std::lock_guard lock(impl_->mu);
  impl_->broker_time = std::move(context);
}

void LoopbackGatewayPeer::send(GatewayRole role, const Json& message) {
  send_raw(role, local_peer_gateway_cpp::frame_text(message).toStdString());
}

// The lambda captures by reference, so it relies on run_on_server_thread returning only after it
// has run. No mutex is needed, since the socket lists belong to that thread.
void LoopbackGatewayPeer::send_raw(GatewayRole role, const std::string& text) {
  impl_->http.run_on_server_thread([&] {
    for (const QPointer<QWebSocket>& socket : impl_->sockets[role]) {
      if (socket) socket->sendTextMessage(QString::fromStdString(text));
    }
  });
}

// Closed sockets stay in the list. disconnection_count rises from their disconnected signal, not
// from this call.
void LoopbackGatewayPeer::close_all(GatewayRole role) {
  impl_->http.run_on_server_thread([&] {
    for (const QPointer<QWebSocket>& socket : impl_->sockets[role]) {
      if (socket) socket->close();
    }
  });
}

int LoopbackGatewayPeer::connection_count(GatewayRole role) const {
  std::lock_guard lock(impl_->mu);
  const auto it = impl_->connections.find(role);
  return it == impl_->connections.end() ? 0 : it->second;
}

int LoopbackGatewayPeer::disconnection_count(GatewayRole role) const {
  std::lock_guard lock(impl_->mu);
  const auto it = impl_->disconnections.find(role);
  return it == impl_->disconnections.end() ? 0 : it->second;
}

std::vector<Json> LoopbackGatewayPeer::frames(GatewayRole role) const {
  std::lock_guard lock(impl_->mu);
  const auto it = impl_->frames.find(role);
  return it == impl_->frames.end() ? std::vector<Json>{} : it->second;
}

// The count is the total since construction: after three frames, waiting for one more takes 4.
// Each poll locks inside frames() alone, so the server thread can append in between.
bool LoopbackGatewayPeer::wait_for_frames(GatewayRole role, std::size_t count, int timeout_ms) const {
  return wait_until([&] { return frames(role).size() >= count; }, timeout_ms);
}

}  // namespace vantrel::test
