/*
 * Turns the outcome of a failed site refresh into a support code, a reason and message box text,
 * and asks an account's relay once whether it accepts a login. The code and the reason read the
 * same status and the same joined error text, and the message box text is built from both. The two
 * probes share one request builder and one reading of the reply, and differ in transport, in where
 * the token goes and in what they refuse before sending. Both run inside capture and return their
 * outcome as a Result.
 */
#include "application/trading_runtime/remote_account_checks.h"

#include <QUrl>

#include <vector>

#include "core/value_rules.h"
#include "desktop_api/site_http.h"
#include "trading/relay/relay_transport.h"

namespace vantrel {
namespace remote_account_checks_cpp {

// The space keeps the last word of one error apart from the first word of the other. Lower case
// matters because the fragments searched for are lower case and the search is case-sensitive.
std::string lower_join(const std::string& a, const std::string& b) {
  return to_lower(a + " " + b);
}

bool holds(const std::string& text, std::initializer_list<const char*> fragments) {
  for (const char* fragment : fragments)
    if (text.find(fragment) != std::string::npos) return true;
  return false;
}

// The accounts request's status wins, and the auth status counts only when the first is not above
// 0. With 0 and 401 the result is 401. A result of 0 means neither request has a status, which
// sends the support code on to the error texts.
int fetch_status(const RemoteAccountsFetchResult& result) {
  if (result.status_code > 0) return result.status_code;
  return result.auth_status_code > 0 ? result.auth_status_code : 0;
}

std::string dash_or(const std::string& text) {
  const std::string trimmed = trim(text);
  return trimmed.empty() ? std::string("-") : trimmed;
}

std::string status_or_dash(int status) {
  return status > 0 ? std::to_string(status) : std::string("-");
}

// A relay reply read as the check reads it: `ok` true passes with the
// session of `data`, anything else fails with the reply's error.
Result<Json> connect_outcome(const Json& reply) {
  if (truthy(json_member(reply, "ok"))) {
    // A null session still passes, with an empty text, so a caller has to test the result's ok and
    // not whether the text is filled.
    const Json& session = json_member(json_member(reply, "data"), "session");
    return Result<Json>::success(Json(session.is_null() ? std::string() : trim(to_text(session))));
  }
  return Failure{relay::reply_error_text(reply)};
}

}  // namespace remote_account_checks_cpp

namespace checks = remote_account_checks_cpp;

RemoteHostPort _parse_host_port(std::string_view text_in) {
  const std::string text = trim(text_in);
  // One rule with the store's reading of a "proxy_endpoint".
  const ProxyEndpoint split = _parse_proxy_endpoint(Json(""), Json(0), Json(text));
  RemoteHostPort out;
  // When the split yields no host, the whole trimmed text is kept as the host, so unsplit input is
  // not lost.
  out.host = split.host.empty() ? text : split.host;
  out.port = split.port > 0 ? split.port : DEFAULT_PROXY_PORT;
  return out;
}

std::string _remote_support_code(const RemoteAccountsFetchResult& result) {
  const int status = checks::fetch_status(result);
  if (status > 0) return "REMOTE-SYNC-" + std::to_string(status);
  const std::string error = checks::lower_join(result.error, result.auth_error);
  // Time-outs are tested before network words because a text such as "Connection timed out" holds
  // fragments of both, and it gets REMOTE-SYNC-TIMEOUT. The reason uses the same order, so the two
  // agree.
  if (checks::holds(error, {"timeout", "timed out"})) return "REMOTE-SYNC-TIMEOUT";
  if (checks::holds(error, {"connection", "network", "urlopen"})) return "REMOTE-SYNC-NETWORK";
  return "REMOTE-SYNC-FAILED";
}

std::string _remote_sync_reason(const RemoteAccountsFetchResult& result) {
  const int status = checks::fetch_status(result);
  const std::string error = checks::lower_join(result.error, result.auth_error);
  if (status == 401 || status == 403)
    return "Desktop access is not authorized for this site. Refresh the desktop token from the website.";
  if (status == 404) return "The configured Vantrel site was reached, but the remote accounts service was not found.";
  // A status that none of these tests name, such as 429, falls through to the error texts, while
  // the support code still carries the number.
  if (status >= 500) return "The Vantrel site could not complete the request right now.";
  if (checks::holds(error, {"timeout", "timed out"})) return "The Vantrel site did not respond in time.";
  if (checks::holds(error, {"connection", "network", "urlopen"}))
    return "The Vantrel site is not reachable from this computer.";
  return "Remote account sync could not be completed.";
}

std::string _build_remote_fetch_details(const RemoteAccountsFetchResult& result, int cached_count) {
  const std::string email = trim(result.connected_email);
  // Both statuses are listed separately here, since the support code shows just the one that won.
  const std::vector<std::string> lines = {
      "Remote account sync could not be completed.",
      "Support Code: " + _remote_support_code(result),
      "Reason: " + _remote_sync_reason(result),
      "Connected Email: " + (email.empty() ? std::string("Not resolved") : email),
      "Configured Site: " + checks::dash_or(result.base_url),
      "Remote HTTP Status: " + checks::status_or_dash(result.status_code),
      "Auth HTTP Status: " + checks::status_or_dash(result.auth_status_code),
      "Cached Accounts Kept: " + std::to_string(cached_count),
      "Action: Check the Vantrel site address and desktop token. If they look correct, contact support with the "
      "support code.",
  };
  std::string out;
  // The line break goes before each line but the first, so the text has no trailing break.
  for (const std::string& line : lines) out += (out.empty() ? "" : "\n") + line;
  return out;
}

std::string _remote_dashboard_url(std::string_view base_url, const Json& record) {
  const std::string base = site_http::strip_base(base_url);
  if (!base.empty()) return base + "/dashboard/remote-accounts/";
  const std::string link = site_http::first_truthy_text(record, {"portal_url", "setup_url"});
  // The browser is handed web pages only, never a file or a program.
  const QUrl url(to_qstring(link));
  const QString scheme = url.scheme().toLower();
  // A link without a scheme or host, such as "portal/setup", gives an empty result, as does an
  // empty link. The scheme was lowered first, so "HTTPS" passes.
  if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
    return {};
  return link;
}

Json remote_mt5_connect_request(std::string_view login, std::string_view server, const std::string* token) {
  Json request{{"id", relay::new_request_id()},
               {"cmd", "mt5.connect"},
               {"login", std::string(login)},
               {"password", REMOTE_SAVED_LOGIN_MARKER},
               {"server", std::string(server)}};
  // A null pointer leaves the field out, while an empty token still sends it as an empty text.
  if (token) request["token"] = trim(*token);
  request["use_terminal"] = true;
  // The relay gets 30 s for its connect and the probes use a 35 s socket time-out, which leaves
  // about 5 s for a late reply to arrive.
  request["timeout_ms"] = REMOTE_PROXY_CONNECT_TIMEOUT_MS;
  return request;
}

Result<Json> _proxy_mt5_connect_probe(std::string_view host, int port, std::string_view login,
                                      std::string_view connection_token, std::string_view server) {
  return capture("remote mt5.connect probe", [&]() -> Result<Json> {
    // The request builder takes a pointer to a std::string, so the view is copied into one that
    // outlives the exchange.
    const std::string token(connection_token);
    relay::TcpExchangeOptions options;
    options.connect_timeout_ms = REMOTE_PROBE_TCP_CONNECT_TIMEOUT_MS;
    options.timeout_s = REMOTE_PROXY_SOCKET_TIMEOUT_SECONDS;
    options.connect_reply = true;
    const relay::TcpExchange exchange =
        relay::proxy_tcp_exchange(host, port, remote_mt5_connect_request(login, server, &token), options);
    // A reply that is JSON but no object is no relay's answer: it says nothing of the network.
    if (exchange.json_not_object) return Failure{REMOTE_REPLY_NOT_OBJECT_ERROR};
    if (!exchange.reply.ok) return Failure{exchange.reply.error};
    // A good exchange means only that a reply came back; the relay's own verdict is the `ok`
    // inside the data.
    return checks::connect_outcome(exchange.reply.data);
  });
}

Result<Json> _proxy_mt5_connect_probe_http(std::string_view relay_url, std::string_view desktop_token,
                                           std::string_view login, std::string_view server) {
  return capture("remote mt5.connect HTTP probe", [&]() -> Result<Json> {
    const std::string url = trim(relay_url);
    if (url.empty()) return Failure{relay::RELAY_URL_MISSING_ERROR};
    if (trim(desktop_token).empty()) return Failure{relay::DESKTOP_TOKEN_MISSING_ERROR};
    // The desktop token is handed to the transport call on its own, so the request body is built
    // with no token.
    const Result<Json> reply =
        relay::relay_http_post(url, remote_mt5_connect_request(login, server, nullptr), desktop_token,
                               REMOTE_PROXY_SOCKET_TIMEOUT_SECONDS, REMOTE_PROBE_HTTP_BODY_CAP_BYTES);
    if (!reply.ok) return Failure{reply.error.empty() ? std::string(relay::REPLY_ERROR_FALLBACK) : reply.error};
    return checks::connect_outcome(reply.data);
  });
}

}  // namespace vantrel
