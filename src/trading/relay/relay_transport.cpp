#include "trading/relay/relay_transport.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTcpSocket>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

#include "core/attempt.h"
#include "core/config.h"
#include "core/http_request.h"
#include "core/utf8_text.h"
#include "core/value_rules.h"
#include "desktop_api/broker_gateway_socket.h"
#include "desktop_api/site_http.h"
#include "trading/demo_engine.h"

namespace vantrel::relay {

namespace relay_transport_cpp {

constexpr int kReadChunkBytes = 4096;
// Reads wait in slices so that a cancelled call and the whole-exchange
// bound are noticed while the relay is silent.
constexpr int kReadSliceMs = 100;

std::string env_text(const char* name) {
  return trim(to_std(qEnvironmentVariable(name)));
}

std::string first_env(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    std::string value = env_text(name);
    if (!value.empty()) return value;
  }
  return {};
}

// Parse failures carry the parser's reason.
Result<Json> parse_reply_text(const std::string& text) {
  return attempt([&] { return parse_json_or_throw(text); });
}

// An empty body counts as an empty object; nothing on a parse failure.
std::optional<Json> parse_body(const std::string& text) {
  if (trim(text).empty()) return Json::object();
  return parse_json(text);
}

std::string replaced_utf8(const QByteArray& bytes) {
  return to_std(QString::fromUtf8(bytes));
}

std::string json_text_or_value(const Json& value) {
  if (value.is_null()) return {};
  if (value.is_string()) return value.get<std::string>();
  return dump_compact(value);
}

// A plain error value that says something: not null, not empty text.
bool plain_error_present(const Json& value) {
  if (value.is_null()) return false;
  if (value.is_string()) return !trim(value.get<std::string>()).empty();
  return true;
}

std::string status_error(int status) {
  return "HTTP " + std::to_string(status);
}

std::string truncated(std::string body, qint64 cap) {
  if (static_cast<qint64>(body.size()) > cap) body.resize(static_cast<std::size_t>(cap));
  return body;
}

// The line before the first line feed, read in chunks; ends at the feed,
// at the peer's close, or with a transport failure.
struct LineRead {
  QByteArray line;
  std::string error;  // empty: a line (possibly without its feed)
  qint64 received = 0;
};

LineRead read_reply_line(QTcpSocket& socket, const TcpExchangeOptions& options, const QDeadlineTimer& whole,
                         int read_timeout_ms) {
  LineRead out;
  QByteArray buffer;
  QDeadlineTimer idle(read_timeout_ms);
  for (;;) {
    if (options.cancelled && options.cancelled()) {
      out.error = RELAY_REQUEST_CANCELLED_ERROR;
      return out;
    }
    if (socket.bytesAvailable() > 0) {
      const qsizetype scan_from = buffer.size();
      const QByteArray chunk = socket.read(kReadChunkBytes);
      out.received += chunk.size();
      buffer += chunk;
      idle.setRemainingTime(read_timeout_ms);
      const qsizetype end = buffer.indexOf('\n', scan_from);
      if (end >= 0) {
        buffer.truncate(end);
        if (buffer.size() > RELAY_TCP_LINE_CAP_BYTES) {
          out.error = RELAY_REPLY_TOO_LONG_ERROR;
        } else {
          out.line = std::move(buffer);
        }
        return out;
      }
      if (buffer.size() > RELAY_TCP_LINE_CAP_BYTES) {
        out.error = RELAY_REPLY_TOO_LONG_ERROR;
        return out;
      }
      continue;
    }
    if (socket.state() != QAbstractSocket::ConnectedState) {
      // A relay that closes without a line feed has sent its line; a time-out
      // left from an earlier slice is no failure.
      const QAbstractSocket::SocketError error = socket.error();
      if (error == QAbstractSocket::RemoteHostClosedError || error == QAbstractSocket::SocketTimeoutError ||
          error == QAbstractSocket::UnknownSocketError) {
        out.line = std::move(buffer);
      } else {
        out.error = to_std(socket.errorString());
      }
      return out;
    }
    if (whole.hasExpired()) {
      out.error = RELAY_REPLY_TIMED_OUT_ERROR;
      return out;
    }
    if (idle.hasExpired()) {
      out.error = socket.error() == QAbstractSocket::SocketTimeoutError ? to_std(socket.errorString())
                                                                         : std::string("Socket operation timed out");
      return out;
    }
    const qint64 slice = std::min<qint64>({kReadSliceMs, idle.remainingTime(), whole.remainingTime()});
    socket.waitForReadyRead(static_cast<int>(std::max<qint64>(1, slice)));
  }
}

TcpExchange exchange_steps(std::string_view host, int port, const Json& request, const TcpExchangeOptions& options) {
  TcpExchange out;
  const int read_timeout_ms = static_cast<int>(std::clamp(options.timeout_s, 0.001, 86400.0) * 1000.0);
  const QDeadlineTimer whole(static_cast<qint64>(options.connect_timeout_ms) + read_timeout_ms);
  const std::string line = dump_compact(request) + "\n";
  QTcpSocket socket;
  const auto fail = [&](std::string text, TcpFailure kind) {
    socket.abort();
    out.reply = Failure{std::move(text)};
    out.failure = kind;
    return out;
  };
  if (port <= 0 || port > 65535) return fail("invalid relay port", TcpFailure::transport);
  socket.connectToHost(to_qstring(trim(host)), static_cast<quint16>(port));
  if (!socket.waitForConnected(options.connect_timeout_ms))
    return fail(to_std(socket.errorString()), TcpFailure::transport);

  socket.write(line.data(), static_cast<qint64>(line.size()));
  while (socket.bytesToWrite() > 0) {
    const qint64 wait = std::min<qint64>(read_timeout_ms, whole.remainingTime());
    if (wait <= 0 || !socket.waitForBytesWritten(static_cast<int>(wait)))
      return fail(to_std(socket.errorString()), TcpFailure::transport);
  }
  out.bytes_sent = static_cast<qint64>(line.size());

  LineRead read = read_reply_line(socket, options, whole, read_timeout_ms);
  out.bytes_received = read.received;
  if (!read.error.empty()) return fail(std::move(read.error), TcpFailure::transport);
  std::string text = options.connect_reply ? replaced_utf8(read.line)
                                           : utf8_drop_invalid(std::string_view(read.line.constData(),
                                                                                static_cast<std::size_t>(read.line.size())));
  text = trim(text);
  if (text.empty())
    return fail(options.connect_reply ? CONNECT_EMPTY_RESPONSE_ERROR : EMPTY_RESPONSE_ERROR, TcpFailure::empty_line);
  Result<Json> parsed = parse_reply_text(text);
  if (!parsed.ok || !parsed.data.is_object()) {
    out.json_not_object = parsed.ok;
    if (options.connect_reply)
      return fail(std::string(INVALID_JSON_ERROR) + ": " + to_std(to_qstring(text).left(200)), TcpFailure::not_json);
    return fail(parsed.ok ? std::string(INVALID_JSON_ERROR) : parsed.error, TcpFailure::not_json);
  }
  socket.abort();
  out.reply = Result<Json>::success(std::move(parsed.data));
  out.failure = TcpFailure::none;
  return out;
}

// Success when `ok` is true; otherwise the reply is the failure's data.
Result<Json> reply_outcome(Json reply) {
  if (reply.is_object() && reply.value("ok", Json(false)) == Json(true)) return Result<Json>::success(std::move(reply));
  std::string error = reply_error_text(reply);
  return Result<Json>::failure(std::move(error), std::move(reply));
}

Result<Json> http_relay_post(std::string_view url, const Json& request, std::string_view desktop_token,
                             double timeout_s, qint64 body_cap = RELAY_HTTP_BODY_CAP_BYTES) {
  const std::string token = trim(desktop_token);
  if (token.empty()) return Failure{DESKTOP_TOKEN_MISSING_ERROR};
  const std::string target = trim(url);
  // The token is the user's desktop token: it never crosses a public hop in the clear.
  if (!site_http::token_transport_allowed(target)) return Failure{RELAY_URL_PLAIN_HTTP_ERROR};
  HttpRequest post;
  post.method = "POST";
  post.url = target;
  post.body = dump_compact(request);
  post.headers = {{"Content-Type", "application/json"},
                  {"Accept", "application/json"},
                  {"Authorization", "Bearer " + token},
                  {"X-Desktop-Token", token}};
  post.options.timeout_s = relay_http_timeout_s(timeout_s);
  post.max_body_bytes = body_cap;
  const HttpResponse response = http_request(post);
  if (!response.answered()) return Failure{response.error};
  if (!response.ok()) {
    const std::optional<Json> body = parse_body(truncated(response.body, ERROR_BODY_CAP_BYTES));
    if (!body) return Failure{status_error(response.status)};
    const Json& error = json_member(*body, "error");
    if (error.is_object()) {
      std::string message = site_http::first_truthy_text(error, {"message", "code"});
      if (message.empty()) message = status_error(response.status);
      return Result<Json>::failure(std::move(message), *body);
    }
    return Result<Json>::failure(status_error(response.status), body->is_object() ? *body : Json::object());
  }
  const std::optional<Json> body = parse_body(replaced_utf8(QByteArray::fromStdString(response.body)));
  if (!body || !body->is_object()) return Failure{INVALID_JSON_ERROR};
  return reply_outcome(*body);
}

// ".env" lines "NAME=value"; the first token line of the file wins.
std::string token_from_env_file(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const std::string text = utf8_drop_invalid(file.readAll().toStdString());
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = trim(std::string_view(text).substr(start, end - start));
    start = end + 1;
    const std::size_t eq = line.find('=');
    if (line.empty() || line.front() == '#' || eq == std::string::npos) continue;
    const std::string name = trim(std::string_view(line).substr(0, eq));
    if (name != "FX_META_TEST_SERVICE_TOKEN" && name != "FX_TARVOSK_SERVICE_TOKEN") continue;
    std::string value = trim(std::string_view(line).substr(eq + 1));
    for (const char quote : {'"', '\''}) {
      if (value.size() >= 2 && value.front() == quote && value.back() == quote) value = value.substr(1, value.size() - 2);
    }
    return value;
  }
  return {};
}

}  // namespace relay_transport_cpp

SessionAuth split_proxy_session_auth(std::string_view session) {
  std::string text = trim(session);
  if (text.empty()) return {};
  if (is_demo_session(text)) return {std::move(text), {}};
  const std::size_t cut = text.find("::");
  if (cut == std::string::npos) return {std::move(text), {}};
  return {trim(std::string_view(text).substr(0, cut)), trim(std::string_view(text).substr(cut + 2))};
}

Json attach_proxy_session_auth(Json request, std::string_view token) {
  const std::string value = trim(token);
  if (!value.empty() && request.is_object()) request["token"] = value;
  return request;
}

bool is_http_proxy_endpoint(std::string_view host) {
  const std::string text = to_lower(trim(host));
  return is_broker_gateway_host(text) || text.starts_with("http://") || text.starts_with("https://");
}

std::string new_request_id() {
  return to_std(QUuid::createUuid().toString(QUuid::Id128).toLower());
}

std::string reply_error_text(const Json& reply) {
  const Json& error = json_member(reply, "error");
  if (error.is_object()) {
    std::string text = site_http::first_truthy_text(error, {"message", "code"});
    return text.empty() ? REPLY_ERROR_FALLBACK : text;
  }
  if (relay_transport_cpp::plain_error_present(error)) return relay_transport_cpp::json_text_or_value(error);
  return REPLY_ERROR_FALLBACK;
}

TcpExchange proxy_tcp_exchange(std::string_view host, int port, const Json& request,
                               const TcpExchangeOptions& options) {
  TcpExchange out;
  Result<TcpExchange> run =
      capture("relay TCP exchange", [&] { return relay_transport_cpp::exchange_steps(host, port, request, options); });
  if (run.ok) return std::move(run.data);
  out.reply = Failure{run.error};
  return out;
}

int relay_http_timeout_s(double timeout_s) {
  const double whole = std::isfinite(timeout_s) ? std::trunc(timeout_s) : 0.0;
  if (whole == 0.0) return static_cast<int>(RELAY_HTTP_DEFAULT_TIMEOUT_S);
  return static_cast<int>(std::clamp(whole, 5.0, 86400.0));
}

double relay_gateway_timeout_s(double timeout_s) {
  if (!std::isfinite(timeout_s) || timeout_s == 0.0) return RELAY_HTTP_DEFAULT_TIMEOUT_S;
  return std::clamp(timeout_s, 0.02, 86400.0);
}

int tarvosk_timeout_s(double timeout_s) {
  const double whole = std::isfinite(timeout_s) ? std::trunc(timeout_s) : 0.0;
  if (whole == 0.0) return static_cast<int>(TARVOSK_DEFAULT_TIMEOUT_S);
  return static_cast<int>(std::clamp(whole, 5.0, 86400.0));
}

Result<Json> proxy_http_call(std::string_view url, const Json& request, std::string_view desktop_token,
                             double timeout_s) {
  return capture("relay HTTP call", [&]() -> Result<Json> {
    const std::string target = trim(url);
    if (target.empty()) return Failure{RELAY_URL_MISSING_ERROR};
    const Json copy = request.is_object() ? request : Json::object();
    if (is_broker_gateway_host(target)) {
      const Json& session = json_member(copy, "session");
      return broker_gateway_proxy_call(session.is_string() ? session.get<std::string>() : std::string(), copy,
                                       relay_gateway_timeout_s(timeout_s));
    }
    return relay_transport_cpp::http_relay_post(target, copy, desktop_token, timeout_s);
  });
}

Result<Json> relay_http_post(std::string_view url, const Json& request, std::string_view desktop_token,
                             double timeout_s, qint64 body_cap) {
  return capture("relay HTTP post", [&]() -> Result<Json> {
    return relay_transport_cpp::http_relay_post(url, request.is_object() ? request : Json::object(), desktop_token,
                                                timeout_s, body_cap);
  });
}

namespace relay_transport_cpp {

// The envelope {id, cmd, session} with the command's fields and the session's token.
Result<Json> command_request(const SessionAuth& auth, std::string_view cmd,
                             const RelayRequestFields& fields) {
  Json envelope = {{"id", new_request_id()}, {"cmd", std::string(cmd)}, {"session", auth.session}};
  if (fields) {
    Result<Json> built = fields(std::move(envelope));
    if (!built.ok) return built;
    envelope = std::move(built.data);
  }
  return Result<Json>::success(attach_proxy_session_auth(std::move(envelope), auth.token));
}

Result<SessionAuth> session_auth(const RelayEndpoint& endpoint) {
  const SessionAuth auth = split_proxy_session_auth(trim(endpoint.session));
  if (auth.session.empty()) return Failure{NOT_CONNECTED_ERROR};
  return Result<SessionAuth>::success(auth);
}

}  // namespace relay_transport_cpp

Result<Json> relay_command_call(const RelayEndpoint& endpoint, std::string_view cmd, const RelayTimeouts& timeouts,
                                const RelayDemoCall& demo, const RelayRequestFields& fields) {
  return capture("relay command", [&]() -> Result<Json> {
    const std::string whole = trim(endpoint.session);
    if (whole.empty()) return Failure{NOT_CONNECTED_ERROR};
    if (split_proxy_session_auth(whole).session.empty()) return Failure{NOT_CONNECTED_ERROR};
    if (is_demo_session(whole)) {
      if (!demo) return Failure{DEMO_NOT_SERVED_ERROR};
      return demo(whole);
    }
    return relay_wire_call(endpoint, cmd, timeouts, fields);
  });
}

Result<Json> relay_wire_call(const RelayEndpoint& endpoint, std::string_view cmd,
                             const RelayTimeouts& timeouts, const RelayRequestFields& fields) {
  return capture("relay command", [&]() -> Result<Json> {
    const Result<SessionAuth> auth = relay_transport_cpp::session_auth(endpoint);
    if (!auth.ok) return Failure{auth.error};
    const Result<Json> request = relay_transport_cpp::command_request(auth.data, cmd, fields);
    if (!request.ok) return request;
    if (is_http_proxy_endpoint(endpoint.host))
      return proxy_http_call(endpoint.host, request.data, auth.data.token, timeouts.http_s);
    TcpExchangeOptions options;
    options.timeout_s = timeouts.tcp_s;
    options.cancelled = timeouts.cancelled;
    TcpExchange exchange = proxy_tcp_exchange(endpoint.host, endpoint.port, request.data, options);
    if (exchange.failure == TcpFailure::empty_line && timeouts.empty_line_is_empty_mapping)
      return relay_transport_cpp::reply_outcome(Json::object());
    if (!exchange.reply.ok) return exchange.reply;
    return relay_transport_cpp::reply_outcome(std::move(exchange.reply.data));
  });
}

std::string local_fx_tarvosk_service_token() {
  using relay_transport_cpp::first_env;
  std::string token = first_env({"FX_TARVOSK_SERVICE_TOKEN", "FX_META_TEST_SERVICE_TOKEN"});
  if (!token.empty()) return token;
  // Only the user's own data folder: a file in a folder above the program or
  // the working directory could be planted by anyone.
  const QDir data(config::data_dir());
  for (const QString& path : {data.filePath(QStringLiteral("fx_tarvosk/.env")), data.filePath(QStringLiteral(".env"))}) {
    token = relay_transport_cpp::token_from_env_file(path);
    if (!token.empty()) return token;
  }
  return {};
}

std::string local_fx_tarvosk_base_url() {
  std::string base =
      relay_transport_cpp::first_env({"VANTREL_TARVOSK_BASE_URL", "FX_TARVOSK_BASE_URL", "FX_META_TEST_TARGET_BASE_URL"});
  if (base.empty()) base = TARVOSK_DEFAULT_BASE_URL;
  return site_http::strip_base(base);
}

Result<Json> local_fx_tarvosk_json_request(std::string_view method, std::string_view path, const Json& payload,
                                           double timeout_s) {
  return capture("Tarvosk request", [&]() -> Result<Json> {
    using relay_transport_cpp::status_error;
    const std::string token = local_fx_tarvosk_service_token();
    if (token.empty()) return Failure{TARVOSK_TOKEN_MISSING_ERROR};
    HttpRequest call;
    call.url = site_http::join(local_fx_tarvosk_base_url(), path);
    if (!site_http::token_transport_allowed(call.url)) return Failure{TARVOSK_URL_PLAIN_HTTP_ERROR};
    call.method = to_upper(trim(method));
    if (call.method.empty()) call.method = "GET";
    if (!payload.is_null()) call.body = dump_compact(payload);
    call.headers = {{"Content-Type", "application/json"},
                    {"Accept", "application/json"},
                    {"Authorization", "Bearer " + token},
                    {"X-Service-Token", token}};
    call.options.timeout_s = tarvosk_timeout_s(timeout_s);
    call.max_body_bytes = TARVOSK_BODY_CAP_BYTES;
    const HttpResponse response = http_request(call);
    if (!response.answered()) return Failure{response.error};
    if (!response.ok()) {
      const Json body =
          relay_transport_cpp::parse_body(relay_transport_cpp::truncated(response.body, ERROR_BODY_CAP_BYTES))
              .value_or(Json::object());
      if (!body.is_object()) return Failure{status_error(response.status)};
      std::string message = site_http::first_truthy_text(body, {"message", "code"});
      const Json& error = json_member(body, "error");
      if (error.is_object()) {
        const std::string inner = site_http::first_truthy_text(error, {"message", "code"});
        if (!inner.empty()) message = inner;
      }
      if (message.empty()) message = status_error(response.status);
      return Result<Json>::failure(std::move(message), body);
    }
    const std::optional<Json> body =
        relay_transport_cpp::parse_body(relay_transport_cpp::replaced_utf8(QByteArray::fromStdString(response.body)));
    if (!body || !body->is_object()) return Failure{INVALID_JSON_ERROR};
    const std::string code = trim(site_http::first_truthy_text(*body, {"code"}));
    std::string status = site_http::first_truthy_text(*body, {"s"});
    if (status.empty()) status = site_http::first_truthy_text(*body, {"status"});
    status = to_lower(trim(status));
    const bool code_ok = code.empty() || code == "OK" || code == "SUCCESS";
    if (!code_ok && status != "ok" && status != "success") {
      std::string message = site_http::first_truthy_text(*body, {"message"});
      return Result<Json>::failure(message.empty() ? code : std::move(message), *body);
    }
    return Result<Json>::success(*body);
  });
}

bool proxy_error_is_fx_tarvosk_unsupported(std::string_view error, const Json& reply) {
  std::string joined(error);
  const Json& reply_error = json_member(reply, "error");
  if (reply_error.is_object()) {
    for (const char* key : {"code", "message", "details"})
      joined += " " + relay_transport_cpp::json_text_or_value(json_member(reply_error, key));
  } else if (relay_transport_cpp::plain_error_present(reply_error)) {
    joined += " " + relay_transport_cpp::json_text_or_value(reply_error);
  }
  return joined.find("FX_TARVOSK_HTTP_COMMAND_UNSUPPORTED") != std::string::npos ||
         joined.find("not supported by the fx_tarvosk HTTP live trade adapter") != std::string::npos;
}

}  // namespace vantrel::relay
