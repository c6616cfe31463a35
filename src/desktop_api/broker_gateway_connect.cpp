// Connecting a gateway session's two sockets, the light reconnect, and the
// three ways a bundle ends: close, drop and detach.
#include <cmath>

#include "core/value_rules.h"
#include "desktop_api/blocking_websocket.h"
#include "desktop_api/broker_gateway.h"
#include "desktop_api/broker_gateway_ops.h"
#include "desktop_api/broker_gateway_socket.h"
#include "desktop_api/broker_gateway_tls.h"

namespace vantrel {
namespace broker_gateway_socket {
namespace broker_gateway_connect_cpp {

// Shortest time in milliseconds between two light reconnect attempts on one bundle.
constexpr qint64 LIGHT_RECONNECT_THROTTLE_MS = 1'200;

struct Opened {
  std::shared_ptr<BlockingWebSocket> socket;
  // The gateway's first message, kept because role, identity and broker status are read from it
  // once the socket is open.
  Json first = Json::object();
};

// NaN, infinity and 0 give 20 s; anything else is raised to at least 0.02 s, so 5 stays 5 while
// 0.001 and -3 both become 0.02.
double connect_timeout(double timeout_s) {
  if (!std::isfinite(timeout_s) || timeout_s == 0) return 20.0;
  return std::max(0.02, timeout_s);
}

// Opens one socket and succeeds only if its first message is an object whose ok is true. The
// connect and the receive each get the whole timeout: 20 s is granted twice, not shared.
Result<Opened> _connect_json_socket(const std::string& url, double timeout_s) {
  const double timeout = connect_timeout(timeout_s);
  const Result<Json> tls = websocket_ssl_options_for_url(url);
  if (!tls) return Failure{tls.error};
  WebSocketConnectOptions options;
  options.timeout_s = timeout;
  options.pinned_ca_file = tls.data.value("ca_certs", "");
  Result<std::shared_ptr<BlockingWebSocket>> socket = BlockingWebSocket::connect(url, options);
  if (!socket) return Failure{socket.error};
  Result<WebSocketFrame> frame = socket.data->receive(timeout);
  const Result<Json> first = frame ? _loads_wire_payload(frame.data) : Result<Json>(Failure{frame.error});
  // From here on a failure has to close the socket itself, because the caller gets only an error
  // and no handle to close.
  if (!first) {
    socket.data->close();
    return Failure{first.error};
  }
  // A missing ok counts as false. The object test comes first because value() needs an object.
  if (!first.data.is_object() || first.data.value("ok", Json(false)) != Json(true)) {
    socket.data->close();
    return Failure{"socket did not confirm the connection"};
  }
  return Result<Opened>::success(Opened{socket.data, first.data});
}

// An empty answer means a match. A blank expected value is not checked, but once one is set a
// blank actual value is a mismatch: expecting "A1", the text " A1 " passes while "" and "a1" fail.
std::string _security_mismatch(const std::string& expected, const std::string& actual,
                               const std::string& label) {
  const std::string want = trim(expected);
  if (want.empty()) return {};
  if (trim(actual) == want) return {};
  return "broker gateway security mismatch: " + label;
}

// The keys are the labels _validate_connected_payload looks up. Renaming one here would make that
// lookup fall back to an empty string, which turns the check off.
Json identity(const BrokerGatewayConnectRequest& r) {
  return Json{
      {"session_id", r.expected_session_id},       {"session_uuid", r.expected_session_uuid},
      {"session_epoch", r.expected_session_epoch}, {"client_instance_id", r.expected_client_instance_id},
      {"broker_slug", r.expected_broker_slug},     {"trading_account", r.expected_trading_account}};
}

std::string or_else(const std::string& value, const Json& expected, const char* name) {
  return value.empty() ? expected.value(name, "") : value;
}

// Takes the identity from what the command socket reported, not from what the request expected, so
// the message must have passed _validate_connected_payload first. The stream socket is still
// unset.
BundlePtr build_bundle(const Json& first, const BrokerGatewayConnectRequest& request,
                       const std::shared_ptr<BlockingWebSocket>& command) {
  auto b = std::make_shared<BrokerGatewaySocketBundle>(_session_key(_payload_text(first, {"session_id"})));
  b->session_id = _payload_text(first, {"session_id"});
  b->session_uuid = _payload_text(first, {"session_uuid"});
  // The epoch and the account may each come under two names; the same pairs stand in
  // _validate_connected_payload and must stay in step.
  b->session_epoch = _payload_text(first, {"session_epoch", "epoch"});
  b->client_instance_id = _payload_text(first, {"client_instance_id"});
  b->broker_slug = _payload_text(first, {"broker_slug"});
  b->trading_account = _payload_text(first, {"trading_account", "account"});
  b->reconnect_url = trim(request.reconnect_url);
  b->reconnect_token = trim(request.reconnect_token);
  b->socket_url = trim(request.socket_url);
  b->stream_url = trim(request.stream_url);
  b->command_url = trim(request.command_url);
  b->command_ws = command;
  return b;
}

// A failed connect after the command socket was accepted: remembered, closed.
Result<std::string> fail_built(const BundlePtr& b, const std::string& error) {
  _remember_bundle_error(b);
  // The bundle has not been registered yet, so there is nothing to unregister.
  _close_bundle(b);
  return Failure{error};
}

}  // namespace broker_gateway_connect_cpp

namespace conn = broker_gateway_connect_cpp;

// Answers an empty string when the message fits, else the first mismatch found. A payload that
// names no role passes the role check.
std::string _validate_connected_payload(const Json& payload, std::string_view expected_role,
                                        const Json& expected) {
  const std::string role = _payload_role(payload);
  if (!role.empty() && role != to_upper(expected_role))
    return "broker gateway security mismatch: socket role";
  // label is both the key in expected and the word shown in the error; actual lists the payload
  // names accepted for that value.
  const struct {
    const char* label;
    std::initializer_list<const char*> actual;
  } checks[] = {{"session_id", {"session_id"}},
                {"session_uuid", {"session_uuid"}},
                {"session_epoch", {"session_epoch", "epoch"}},
                {"client_instance_id", {"client_instance_id"}},
                {"broker_slug", {"broker_slug"}},
                {"trading_account", {"trading_account", "account"}}};
  for (const auto& check : checks) {
    const std::string mismatch = conn::_security_mismatch(expected.value(check.label, ""),
                                                          _payload_text(payload, check.actual), check.label);
    if (!mismatch.empty()) return mismatch;
  }
  return {};
}

// Stops a bundle but leaves the registry and the remembered errors alone; callers that need those
// handled do it themselves.
void _close_bundle(const BundlePtr& b) {
  if (!b) return;
  // Set first, so that a loop waiting on it, such as _wait_bundle_trade_ready, wakes and answers
  // not ready.
  b->stop_event.set();
  _fail_command_waiters(*b, BROKER_GATEWAY_NOT_CONNECTED);
  std::shared_ptr<BlockingWebSocket> stream;
  {
    // Only the pointer is copied under the lock. The close runs after it is released, so a slow
    // one does not hold up threads that need stream_lock.
    std::lock_guard lock(b->stream_lock);
    stream = b->stream_ws;
  }
  if (stream) stream->close();
  if (b->command_ws) b->command_ws->close();
}

// Ends a bundle because of an error, which is remembered so that broker_gateway_connection_status
// can still answer for the session afterwards.
void _drop_bundle(const BundlePtr& b) {
  if (!b) return;
  _remember_bundle_error(b);
  // Counted before _close_bundle fails the waiters, so the trace shows how many commands were
  // still waiting.
  std::size_t waiting = 0;
  {
    std::lock_guard lock(b->command_reader_lock);
    waiting = b->command_waiters.size();
  }
  _magic_trace_log("bgw_socket_drop", Json{{"session_tail", session_tail(b->session_key)},
                                           {"error", _bundle_error_text(b.get())},
                                           {"stream_error", b->stream_last_error.get()},
                                           {"command_error", b->command_last_error.get()},
                                           {"session_error", b->session_last_error.get()},
                                           {"session_status", b->session_status.get()},
                                           {"broker_status", b->broker_status.get()},
                                           {"stream_event_last_type", b->stream_event.last_type.get()},
                                           {"command_waiters", waiting}});
  // Unregistered before closing, so new lookups stop finding the bundle before its sockets go
  // down.
  unregister_bundle(b);
  _close_bundle(b);
}

// Closes one stream socket while the bundle and its command socket carry on. Without a socket
// argument it takes the bundle's current stream.
void _detach_stream_socket(const BundlePtr& b, const std::shared_ptr<BlockingWebSocket>& socket) {
  if (!b) return;
  std::shared_ptr<BlockingWebSocket> target = socket;
  {
    std::lock_guard lock(b->stream_lock);
    if (!target) target = b->stream_ws;
    // The bundle lets go of its stream only if that is the socket being detached: detaching an old
    // A after B was installed closes A and leaves B in place.
    if (!target || target == b->stream_ws) b->stream_ws.reset();
  }
  if (target) target->close();
}

// Asks the gateway to resume the session, then opens two new sockets through
// connect_broker_gateway_socket. The result lives in a new bundle; b itself is not repaired.
bool _attempt_bundle_light_reconnect(const BundlePtr& b, const std::string& reason) {
  if (!b) return false;
  // Held through both network steps, so attempts on one bundle run one after another.
  std::lock_guard lock(b->reconnect_lock);
  const Result<bool> attempted = capture("broker gateway light reconnect", [&]() -> Result<bool> {
    if (b->stop_event.is_set()) return Result<bool>::success(false);
    const qint64 now = _now_ms();
    // With the last attempt at 10,000 ms, a call at 11,100 stops here and one at 11,200 goes
    // ahead. 0 means no attempt was made yet.
    if (b->reconnect_last_attempt_ms > 0 &&
        now - b->reconnect_last_attempt_ms < conn::LIGHT_RECONNECT_THROTTLE_MS) {
      return Result<bool>::success(false);
    }
    // Stamped before the work, so failed attempts and those without a URL or token count for the
    // throttle too.
    b->reconnect_last_attempt_ms = now;
    if (b->reconnect_url.empty() || b->reconnect_token.empty()) return Result<bool>::success(false);
    const double timeout = timings().light_reconnect_timeout_s;
    BrokerGatewayReconnectRequest resume;
    resume.session_id = b->session_id.empty() ? _raw_session_id(b->session_key) : b->session_id;
    resume.session_epoch = b->session_epoch;
    resume.client_instance_id = b->client_instance_id;
    resume.reconnect_token = b->reconnect_token;
    resume.session_open_url = b->reconnect_url;
    resume.timeout_s = timeout;
    const BrokerGatewayOpenSessionResult reply = reconnect_broker_gateway_session(b->reconnect_url, resume);
    if (!reply.ok) {
      b->session_last_error.set(!reply.error.empty()         ? reply.error
                                : !reply.reason_code.empty() ? reply.reason_code
                                                             : "broker gateway reconnect failed");
      return Result<bool>::success(false);
    }
    BrokerGatewayConnectRequest next;
    next.socket_url = reply.socket_url;
    next.stream_url = reply.stream_url;
    next.command_url = reply.command_url;
    next.reconnect_url = reply.reconnect_url;
    next.reconnect_token = reply.reconnect_token;
    next.timeout_s = timeout;
    {
      // This lock has to be released before the connect below: if the new bundle replaces b,
      // _close_bundle takes b's stream_lock on this same thread.
      std::lock_guard stream_lock(b->stream_lock);
      next.symbol = b->stream_symbol.empty() ? "EURUSD" : b->stream_symbol;
    }
    next.expected_session_id = reply.session_id;
    next.expected_session_uuid = reply.session_uuid;
    next.expected_session_epoch = reply.session_epoch;
    next.expected_client_instance_id = reply.client_instance_id;
    // When the reply leaves out the broker or the account, b's own value is expected instead, so
    // the omission alone does not turn the check off.
    next.expected_broker_slug = reply.broker_slug.empty() ? b->broker_slug : reply.broker_slug;
    next.expected_trading_account =
        reply.trading_account.empty() ? b->trading_account : reply.trading_account;
    const Result<std::string> key = connect_broker_gateway_socket(next);
    if (!key) {
      b->session_last_error.set(key.error.empty() ? "broker gateway socket reconnect failed" : key.error);
      return Result<bool>::success(false);
    }
    _magic_trace_log("bgw_socket_light_reconnect_ok", Json{{"session_tail", session_tail(b->session_key)},
                                                           {"next_session_tail", session_tail(key.data)},
                                                           {"reason", reason}});
    if (key.data != b->session_key) {
      // The gateway resumed under another id: nobody holds the new key, so
      // the old session ends here and says where it went.
      const std::string moved = "broker gateway reconnect opened another session: " + key.data;
      // Set before the drop, because the drop records the bundle's errors as it ends.
      b->session_last_error.set(moved);
      _drop_bundle(b);
    }
    return Result<bool>::success(true);
  });
  // The branches above store their own text and answer success(false); this covers a failure
  // reported by capture itself.
  if (!attempted) b->session_last_error.set(attempted.error);
  return attempted.ok && attempted.data;
}

}  // namespace broker_gateway_socket

namespace bgw = broker_gateway_socket;

// The command socket comes first because what it reports becomes the identity the stream must
// match. Registration waits until both sockets have passed, so a failed call leaves an earlier
// bundle of the session registered.
Result<std::string> connect_broker_gateway_socket(const BrokerGatewayConnectRequest& request) {
  // socket_url is not required; it is only stored in the bundle.
  if (trim(request.command_url).empty() || trim(request.stream_url).empty()) {
    return Failure{"broker gateway requires both command and stream socket URLs"};
  }
  const Json expected = bgw::conn::identity(request);
  Result<bgw::conn::Opened> command =
      bgw::conn::_connect_json_socket(trim(request.command_url), request.timeout_s);
  if (!command)
    return Failure{command.error.empty() ? "broker gateway command socket failed" : command.error};
  const std::string command_mismatch =
      bgw::_validate_connected_payload(command.data.first, "COMMAND", expected);
  if (!command_mismatch.empty()) {
    // No bundle owns the socket yet, so it is closed directly; after build_bundle, fail_built does
    // it.
    command.data.socket->close();
    return Failure{command_mismatch};
  }
  const BundlePtr b = bgw::conn::build_bundle(command.data.first, request, command.data.socket);
  bgw::forget_error_status(b->session_key);
  // Two clocks are kept: wall time feeds the warm-up's elapsed time, perf time the delay of a
  // channel's first event.
  b->session_connected_at_ms = bgw::_now_ms();
  b->session_connected_perf_ms = bgw::_perf_ms();
  bgw::_apply_broker_status_payload(*b, command.data.first, "COMMAND");
  // Started before the stream connects, since that may use up its whole timeout.
  bgw::start_keepalive(b);

  Result<bgw::conn::Opened> stream =
      bgw::conn::_connect_json_socket(trim(request.stream_url), request.timeout_s);
  if (!stream) {
    const std::string error = stream.error.empty() ? "broker gateway stream socket failed" : stream.error;
    b->stream_last_error.set(error);
    return bgw::conn::fail_built(b, error);
  }
  // The stream is held to what the command socket reported. If the request left session_uuid empty
  // and the command socket said "u-1", the stream must say "u-1" too.
  Json reported = Json::object();
  reported["session_id"] = bgw::_payload_text(command.data.first, {"session_id"});
  reported["session_uuid"] = bgw::conn::or_else(b->session_uuid, expected, "session_uuid");
  reported["session_epoch"] = bgw::conn::or_else(b->session_epoch, expected, "session_epoch");
  reported["client_instance_id"] = bgw::conn::or_else(b->client_instance_id, expected, "client_instance_id");
  reported["broker_slug"] = bgw::conn::or_else(b->broker_slug, expected, "broker_slug");
  reported["trading_account"] = bgw::conn::or_else(b->trading_account, expected, "trading_account");
  const std::string stream_mismatch = bgw::_validate_connected_payload(stream.data.first, "STREAM", reported);
  if (!stream_mismatch.empty()) {
    b->security_last_error.set(stream_mismatch);
    b->stream_last_error.set(stream_mismatch);
    // The stream socket is not in the bundle yet, so _close_bundle would not reach it.
    stream.data.socket->close();
    return bgw::conn::fail_built(b, stream_mismatch);
  }
  {
    std::lock_guard lock(b->stream_lock);
    b->stream_ws = stream.data.socket;
    // " eurusd " becomes "EURUSD", and a blank symbol gives the default.
    std::string symbol = to_upper(trim(request.symbol));
    b->stream_symbol = symbol.empty() ? "EURUSD" : symbol;
  }
  bgw::_apply_broker_status_payload(*b, stream.data.first, "STREAM");
  (void)bgw::_send_stream_subscribe(b, b->stream_symbol);
  // The subscribe above goes out before the reader starts, and its result is ignored: a failed
  // send does not fail the connect.
  bgw::start_stream_reader(b);
  // From here lookups can find the new bundle; the one it replaced is closed only after the
  // switch.
  if (const BundlePtr replaced = bgw::register_bundle(b)) bgw::_close_bundle(replaced);

  const double wait = std::isfinite(request.wait_ready_s) ? request.wait_ready_s : 0;
  if (wait > 0) {
    // Running out of time is traced but is no error: the session key is answered either way.
    const bgw::WarmupAnswer ready = bgw::_wait_bundle_trade_ready(b, wait);
    bgw::_magic_trace_log("bgw_connect_ready_wait",
                          Json{{"session_tail", bgw::session_tail(b->session_key)},
                               {"ready", ready.ready},
                               {"warmup_state", ready.record.value("state", "")},
                               {"warmup_missing", ready.record.value("missing", Json::array())},
                               {"warmup_elapsed_ms", ready.record.value("elapsed_ms", 0)},
                               {"wait_ready_s", wait}});
  }
  return Result<std::string>::success(b->session_key);
}

// Unlike _drop_bundle this remembers no error. A session without a bundle is left as it is.
void close_broker_gateway_socket(std::string_view session) {
  if (const BundlePtr b = bgw::unregister_session(session)) bgw::_close_bundle(b);
}

}  // namespace vantrel
