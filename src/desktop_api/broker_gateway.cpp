/*
 * Opens and resumes broker-gateway sessions by posting JSON over https and folding whatever comes
 * back into one result type. Both entry points check their input first and return a failed result
 * before any traffic when a required value is blank. The request then goes through post_reply,
 * read_reply decides whether the answer is a success, and build fills the result from it. No state
 * is kept between calls, and failures travel as results with ok false, so a caller tests ok before
 * using the ids, URLs and tickets.
 */
#include "desktop_api/broker_gateway.h"

#include <QString>
#include <QUrl>

#include <algorithm>
#include <exception>

#include "core/field_rules.h"
#include "core/http_request.h"
#include "core/value_rules.h"
#include "desktop_api/broker_gateway_tls.h"
#include "desktop_api/broker_gateway_urls.h"
#include "desktop_api/site_http.h"

namespace vantrel {
namespace broker_gateway_cpp {

constexpr long long kMaxBodyBytes = 1048576;
constexpr const char* PLAIN_HTTP_ERROR = "broker gateway credentials are not sent over plain http";

// ok keeps its default of false. Checks made before sending pass no status, so status_code 0 tells
// them apart from failures the gateway answered.
BrokerGatewayOpenSessionResult failed(std::string error, std::string reason_code = {}, int status = 0,
                                      std::string preview = {}) {
  BrokerGatewayOpenSessionResult result;
  result.error = std::move(error);
  result.reason_code = std::move(reason_code);
  result.status_code = status;
  result.response_preview = std::move(preview);
  return result;
}

// A member of the wrong type counts as absent, and the empty object returned lets build read on
// without null checks.
Json member_object(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_object() ? *it : Json::object();
}

// Ids may arrive as numbers: 42 becomes "42", " a1 " becomes "a1", and a missing or null member
// becomes an empty string.
std::string text(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  return trimmed(it->is_string() ? it->get<std::string>() : dump_compact(*it));
}

std::string first(const Json& object, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    std::string value = text(object, key);
    if (!value.empty()) return value;
  }
  return {};
}

struct ErrorText {
  std::string code;
  std::string message;
};

// Two error shapes are read. An object under "error" is used alone, so codes beside it at the top
// level are ignored; otherwise the top-level members are tried, with a plain "error" value last.
// For {"error": {"code": "X1"}} and the fallback "HTTP 403" the code is X1 and the message is HTTP
// 403.
ErrorText extract_error(const Json& reply, const std::string& fallback) {
  if (!reply.is_object()) return {{}, fallback};
  ErrorText out;
  if (const auto it = reply.find("error"); it != reply.end() && it->is_object()) {
    out.code = first(*it, {"code", "reason_code"});
    out.message = first(*it, {"message", "detail"});
  } else {
    out.code = first(reply, {"reason_code", "code"});
    out.message = first(reply, {"message", "detail", "error"});
  }
  if (out.message.empty()) out.message = fallback;
  return out;
}

// Invalid UTF-8 turns into replacement characters here, so both the parser and the preview work on
// valid text.
std::string decoded(const std::string& body) {
  return QString::fromUtf8(body.data(), static_cast<qsizetype>(body.size())).toStdString();
}

std::string preview(const std::string& body) {
  return site_http::make_preview(body, 500);
}

// A blank body counts as an empty object, not as bad JSON, so in read_reply it ends in the
// caller's fallback error. Only a parse failure returns nullopt, with the parser's text in
// problem.
std::optional<Json> parse_body(const std::string& body, std::string& problem) {
  if (trimmed(body).empty()) return Json::object();
  try {
    return parse_json_or_throw(body);
  } catch (const std::exception& e) {
    problem = e.what();
    return std::nullopt;
  }
}

// payload has meaning only when ok is true, failure only when it is false.
struct Reply {
  bool ok = false;
  Json payload = Json::object();
  BrokerGatewayOpenSessionResult failure;
  int status = 0;
  std::string preview;
};

// The gateway's answer, or why there is none.
HttpResponse post_reply(const std::string& url, const Json& body, double timeout_s) {
  // A refusal made here is returned as a response holding just an error, so read_reply needs no
  // separate path for it.
  HttpResponse refused;
  // The body carries the broker password, the desktop token or the
  // reconnect token: never in the clear.
  if (QUrl(QString::fromStdString(url)).scheme().compare("https", Qt::CaseInsensitive) != 0) {
    // Any scheme other than https ends here, including the missing scheme of an empty URL.
    refused.error = PLAIN_HTTP_ERROR;
    return refused;
  }
  // The certificate file is resolved before the request is built; if that fails, nothing is sent.
  const Result<std::string> ca = ssl_context_for_url(url);
  if (!ca) {
    refused.error = ca.error;
    return refused;
  }
  HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
  request.body = dump_compact(body);
  // Zero or a negative timeout means 20 seconds and anything shorter than 5 is raised to 5: 0
  // gives 20, 2 gives 5, 10 stays 10.
  request.options.timeout_s = std::max(5.0, timeout_s <= 0 ? 20.0 : timeout_s);
  request.options.verify_tls = true;
  request.pinned_ca_file = ca.data;
  request.max_body_bytes = kMaxBodyBytes;
  return http_request(request);
}

Reply read_reply(const HttpResponse& response, const std::string& fallback) {
  Reply out;
  if (!response.answered()) {
    out.failure = failed(response.error);
    return out;
  }
  // An answer without a positive status is treated as 200 and judged by its body.
  const int status = response.status > 0 ? response.status : 200;
  const std::string body_text = decoded(response.body);
  out.status = status;
  out.preview = preview(body_text);
  std::string problem;
  if (status >= 400) {
    // An error status may come with a body that is not JSON, such as an HTML page. The parse
    // problem is dropped then, and the message becomes for example "HTTP 502", with the start of
    // the body kept in the preview.
    const Json parsed = parse_body(body_text, problem).value_or(Json::object());
    const ErrorText error = extract_error(parsed, "HTTP " + std::to_string(status));
    out.failure = failed(error.message, error.code, status, out.preview);
    return out;
  }
  const std::optional<Json> parsed = parse_body(body_text, problem);
  if (!parsed) {
    out.failure = failed("invalid JSON response: " + problem, {}, status, out.preview);
    return out;
  }
  if (!parsed->is_object()) {
    out.failure = failed("invalid broker gateway response", {}, status, out.preview);
    return out;
  }
  // A status below 400 is not enough: the body must itself carry a truthy ok, otherwise its error
  // text or the caller's fallback is reported.
  if (!truthy(parsed->value("ok", Json()))) {
    const ErrorText error = extract_error(*parsed, fallback);
    out.failure = failed(error.message, error.code, status, out.preview);
    return out;
  }
  out.ok = true;
  out.payload = *parsed;
  return out;
}

// Missing members leave their fields empty rather than failing the session. The client instance,
// slug and account fall back to what was asked, so the result still names them when the reply does
// not.
BrokerGatewayOpenSessionResult build(const Reply& reply, const std::string& request_url,
                                     const std::string& client_instance_id, const std::string& broker_slug,
                                     const std::string& trading_account) {
  const Json session = member_object(reply.payload, "session");
  const Json socket = member_object(reply.payload, "socket");
  BrokerGatewayOpenSessionResult result;
  result.ok = true;
  result.session_id = text(session, "id");
  result.session_uuid = text(session, "uuid");
  result.session_epoch = first(session, {"epoch", "session_epoch"});
  result.client_instance_id = first(session, {"client_instance_id"});
  if (result.client_instance_id.empty()) result.client_instance_id = client_instance_id;
  // Socket URLs from the reply are normalized against the URL that was asked, so request_url must
  // be the one the request really went to.
  result.socket_url = normalize_broker_gateway_socket_url(text(socket, "url"), request_url);
  result.socket_ticket = text(socket, "ticket");
  result.stream_url = normalize_broker_gateway_socket_url(text(socket, "stream_url"), request_url);
  result.stream_ticket = text(socket, "stream_ticket");
  result.command_url = normalize_broker_gateway_socket_url(text(socket, "command_url"), request_url);
  result.command_ticket = text(socket, "command_ticket");
  result.reconnect_url =
      normalize_broker_gateway_session_reconnect_url(text(socket, "reconnect_url"), request_url);
  result.reconnect_token = text(socket, "reconnect_token");
  result.security_policy = member_object(reply.payload, "security");
  result.broker_slug = text(session, "broker_slug");
  if (result.broker_slug.empty()) result.broker_slug = broker_slug;
  result.trading_account = text(session, "trading_account");
  if (result.trading_account.empty()) result.trading_account = trading_account;
  result.manager_server = text(session, "manager_server");
  result.account_group = text(session, "account_group");
  if (const auto it = session.find("permissions"); it != session.end() && it->is_array()) {
    // A permission that is not a string is kept as its compact JSON text, so the number 7 becomes
    // "7".
    for (const Json& p : *it)
      result.permissions.push_back(p.is_string() ? p.get<std::string>() : dump_compact(p));
  }
  result.status_code = reply.status;
  result.response_preview = reply.preview;
  return result;
}

}  // namespace broker_gateway_cpp

BrokerGatewayOpenSessionResult read_broker_gateway_session_reply(const HttpResponse& response,
                                                                 const BrokerGatewaySessionAsked& asked) {
  using namespace broker_gateway_cpp;
  // Works on a response already in hand, without network access. A failure passes through
  // unchanged with its code, status and preview.
  const Reply reply = read_reply(response, asked.fallback_error);
  if (!reply.ok) return reply.failure;
  return build(reply, asked.url, asked.client_instance_id, asked.broker_slug, asked.trading_account);
}

BrokerGatewayOpenSessionResult open_broker_gateway_session(const std::string& session_open_url,
                                                           const BrokerGatewayOpenRequest& request) {
  using namespace broker_gateway_cpp;
  const std::string url = normalize_broker_gateway_session_open_url(session_open_url, {}, false);
  if (url.empty()) return failed("broker gateway open-session URL is not configured");
  const std::string slug = trimmed(request.broker_slug);
  const std::string account = trimmed(request.trading_account);
  if (slug.empty()) return failed("broker slug is missing");
  if (account.empty()) return failed("trading account is missing");
  const std::string instance = trimmed(request.client_instance_id);
  Json body = Json::object();
  body["client_token"] = trimmed(request.client_token);
  body["client_instance_id"] = instance;
  body["broker_slug"] = slug;
  body["trading_account"] = account;
  body["broker_email"] = trimmed(request.broker_email);
  // The password goes out exactly as given, while the other texts are trimmed, because a leading
  // or trailing space can be part of it.
  body["broker_password"] = request.broker_password;
  // Created before the loop so that an unset list is sent as [], the same as an empty one.
  body["requested_permissions"] = Json::array();
  for (const std::string& p : request.requested_permissions.value_or(std::vector<std::string>{})) {
    body["requested_permissions"].push_back(p);
  }
  // The symbol is sent trimmed and in upper case, " eurusd " as "EURUSD"; when blank, the key is
  // left out altogether.
  const std::string symbol = to_std(to_qstring(trimmed(request.symbol)).toUpper());
  if (!symbol.empty()) body["symbol"] = symbol;
  return read_broker_gateway_session_reply(
      post_reply(url, body, request.timeout_s),
      {url, instance, slug, account, "broker gateway open-session failed"});
}

BrokerGatewayOpenSessionResult reconnect_broker_gateway_session(
    const std::string& reconnect_url, const BrokerGatewayReconnectRequest& request) {
  using namespace broker_gateway_cpp;
  // An empty URL is not tested here; post_reply refuses it because it has no https scheme.
  const std::string url =
      normalize_broker_gateway_session_reconnect_url(reconnect_url, request.session_open_url);
  struct Field {
    const char* name;
    std::string value;
    const char* error;
    const char* code;
  };
  // The order matters twice: the first blank value decides which error and code the caller sees,
  // and the return below takes the client instance id by its position, index 2.
  const Field fields[] = {
      {"session_id", trimmed(request.session_id), "broker gateway session id is missing",
       "SESSION_ID_REQUIRED"},
      {"session_epoch", trimmed(request.session_epoch), "broker gateway session epoch is missing",
       "SESSION_EPOCH_REQUIRED"},
      {"client_instance_id", trimmed(request.client_instance_id),
       "broker gateway client instance id is missing", "CLIENT_INSTANCE_ID_REQUIRED"},
      {"reconnect_token", trimmed(request.reconnect_token), "broker gateway reconnect token is missing",
       "SESSION_RECONNECT_TOKEN_REQUIRED"},
  };
  Json body = Json::object();
  for (const Field& field : fields) {
    if (field.value.empty()) return failed(field.error, field.code);
    body[field.name] = field.value;
  }
  // Slug and account are passed blank because a reconnect request does not hold them, so the
  // result has them only if the reply names them.
  return read_broker_gateway_session_reply(post_reply(url, body, request.timeout_s),
                                           {url, fields[2].value, {}, {}, "broker gateway reconnect failed"});
}

}  // namespace vantrel
