#pragma once
// The relay command protocol's envelope and transports: the relay session
// text with its "::<token>" suffix, the choice among a TCP relay (one JSON
// line each way), an HTTP relay (a JSON POST) and the broker gateway's
// command channel, and the JSON request to the local Tarvosk service.
// Every call blocks until the reply or its time-out, keeps no state, is
// safe on any thread and never throws.
#include <QtGlobal>

#include <functional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace vantrel::relay {

inline constexpr int RELAY_CONNECT_TIMEOUT_MS = 5000;
inline constexpr qint64 RELAY_TCP_LINE_CAP_BYTES = 8'388'608;
inline constexpr qint64 RELAY_HTTP_BODY_CAP_BYTES = 8'388'608;
inline constexpr qint64 TARVOSK_BODY_CAP_BYTES = 4'194'304;
inline constexpr qint64 ERROR_BODY_CAP_BYTES = 1'048'576;
inline constexpr double RELAY_HTTP_DEFAULT_TIMEOUT_S = 45;
inline constexpr double TARVOSK_DEFAULT_TIMEOUT_S = 12;
// Where the Tarvosk service listens unless its variables say otherwise.
inline constexpr const char* TARVOSK_DEFAULT_BASE_URL = "http://127.0.0.1:8010";

inline constexpr const char* NOT_CONNECTED_ERROR = "not connected";
inline constexpr const char* RELAY_URL_MISSING_ERROR = "remote relay URL is not available";
inline constexpr const char* RELAY_URL_PLAIN_HTTP_ERROR = "remote relay URL must use https";
inline constexpr const char* DESKTOP_TOKEN_MISSING_ERROR = "desktop token is not available";
inline constexpr const char* EMPTY_RESPONSE_ERROR = "empty response";
inline constexpr const char* CONNECT_EMPTY_RESPONSE_ERROR = "empty response from proxy";
inline constexpr const char* INVALID_JSON_ERROR = "invalid JSON response";
inline constexpr const char* REPLY_ERROR_FALLBACK = "error";
inline constexpr const char* TARVOSK_TOKEN_MISSING_ERROR = "local Tarvosk service token is not configured";
inline constexpr const char* TARVOSK_URL_PLAIN_HTTP_ERROR = "local Tarvosk service URL must use https";
inline constexpr const char* RELAY_REPLY_TOO_LONG_ERROR = "relay reply line exceeds 8388608 bytes";
inline constexpr const char* RELAY_REPLY_TIMED_OUT_ERROR = "relay reply timed out";
inline constexpr const char* RELAY_REQUEST_CANCELLED_ERROR = "relay request cancelled";
inline constexpr const char* DEMO_NOT_SERVED_ERROR = "this command is not available for demo accounts";

// ---- session text and endpoints

struct SessionAuth {
  std::string session;
  std::string token;
};

// Trimmed; a demo session stays whole; otherwise split at the first "::".
SessionAuth split_proxy_session_auth(std::string_view session);
// The request with `token` set when the trimmed token is not empty.
Json attach_proxy_session_auth(Json request, std::string_view token);
// The broker-gateway pseudo host, or a URL beginning "http://" or "https://"
// (trimmed, any letter case).
bool is_http_proxy_endpoint(std::string_view host);
// A fresh request id: 32 lower-case hex digits.
std::string new_request_id();
// The error text of a failed reply: `error`'s `message`, else its `code`,
// else "error"; a plain `error` as text.
std::string reply_error_text(const Json& reply);

// ---- TCP relay: one connection per request, one JSON line each way

struct TcpExchangeOptions {
  // Bounds the send and each single read; the whole exchange is bounded by
  // the connect time-out plus this.
  double timeout_s = 10;
  int connect_timeout_ms = RELAY_CONNECT_TIMEOUT_MS;
  // The connect command's reading: undecodable bytes replaced rather than
  // dropped, and its own texts for an empty or unreadable line.
  bool connect_reply = false;
  // Asked between reads; true gives up at once. Empty: never.
  std::function<bool()> cancelled;
};

enum class TcpFailure { none, transport, empty_line, not_json };

struct TcpExchange {
  Result<Json> reply = Failure{EMPTY_RESPONSE_ERROR};  // the reply object; failures carry {}
  TcpFailure failure = TcpFailure::transport;
  qint64 bytes_sent = 0;
  qint64 bytes_received = 0;
  // A not_json failure whose line was JSON, only not an object.
  bool json_not_object = false;
};

// Sends the request as one compact JSON line and reads the reply line.
// Whether the reply says `ok` is the caller's to read.
TcpExchange proxy_tcp_exchange(std::string_view host, int port, const Json& request,
                               const TcpExchangeOptions& options = {});

// ---- HTTP relay and broker gateway

// HTTP relay seconds: whole seconds, 45 for 0, at least 5.
int relay_http_timeout_s(double timeout_s);
// Broker-gateway seconds: 45 for 0, at least 0.02.
double relay_gateway_timeout_s(double timeout_s);
// Tarvosk seconds: whole seconds, 12 for 0, at least 5.
int tarvosk_timeout_s(double timeout_s);

// The request to the broker gateway when the URL is its pseudo host, else
// POSTed to the relay URL with the desktop token. Success only when the
// reply's `ok` is true; a failed reply is the data of the failure.
Result<Json> proxy_http_call(std::string_view url, const Json& request, std::string_view desktop_token,
                             double timeout_s = RELAY_HTTP_DEFAULT_TIMEOUT_S);

// The POST to an HTTP relay alone: the token as Bearer and X-Desktop-Token,
// refused unsent where the token may not travel; the body read up to
// body_cap bytes (error bodies up to ERROR_BODY_CAP_BYTES). Success only
// when the reply's `ok` is true.
Result<Json> relay_http_post(std::string_view url, const Json& request, std::string_view desktop_token,
                             double timeout_s, qint64 body_cap = RELAY_HTTP_BODY_CAP_BYTES);

// ---- the head every relay command shares

struct RelayEndpoint {
  std::string host;  // relay host, relay URL or the broker-gateway pseudo host
  int port = 0;      // TCP relays only
  std::string session;
};

// A stored or typed port as an endpoint's: one outside 1..65535 becomes 0,
// which every relay call refuses, instead of a truncated value that a
// narrowing conversion could bring back into range.
constexpr int relay_port(long long port) { return port >= 1 && port <= 65535 ? static_cast<int>(port) : 0; }

struct RelayTimeouts {
  double tcp_s = 10;
  double http_s = RELAY_HTTP_DEFAULT_TIMEOUT_S;
  // Asked between the TCP reads; true gives up at once. Empty: never.
  std::function<bool()> cancelled{};
  // The position commands read an empty TCP reply line as an empty mapping,
  // which fails as any reply without `ok` does.
  bool empty_line_is_empty_mapping = false;
};

// A demo session's answer, given the whole session.
using RelayDemoCall = std::function<Result<Json>(const std::string& session)>;
// The command's own fields added to the envelope {id, cmd, session}; a
// failure is answered unsent.
using RelayRequestFields = std::function<Result<Json>(Json envelope)>;

// Session checks, demo routing, the envelope with a fresh id and the token,
// then the transport the host names. Success only when the reply's `ok` is
// true, with the whole reply; a failed reply is the failure's data, with
// its error text; a transport failure has empty data.
Result<Json> relay_command_call(const RelayEndpoint& endpoint, std::string_view cmd, const RelayTimeouts& timeouts,
                                const RelayDemoCall& demo, const RelayRequestFields& fields = {});
// The same without the demo routing, for a caller that chose the relay:
// the envelope, then the transport the host names (TCP, an HTTP relay or
// the broker gateway's pseudo host).
Result<Json> relay_wire_call(const RelayEndpoint& endpoint, std::string_view cmd,
                             const RelayTimeouts& timeouts, const RelayRequestFields& fields = {});

// ---- local Tarvosk service

// From FX_TARVOSK_SERVICE_TOKEN or FX_META_TEST_SERVICE_TOKEN, else from
// "fx_tarvosk/.env" or ".env" in the data folder; read anew every time.
std::string local_fx_tarvosk_service_token();
// From VANTREL_TARVOSK_BASE_URL, FX_TARVOSK_BASE_URL or
// FX_META_TEST_TARGET_BASE_URL, else the default; no trailing slash.
std::string local_fx_tarvosk_base_url();
// A JSON request with the service token; a payload of null sends no body.
Result<Json> local_fx_tarvosk_json_request(std::string_view method, std::string_view path,
                                           const Json& payload = nullptr,
                                           double timeout_s = TARVOSK_DEFAULT_TIMEOUT_S);
// Whether the broker gateway says its Tarvosk HTTP adapter lacks the command.
bool proxy_error_is_fx_tarvosk_unsupported(std::string_view error, const Json& reply = Json::object());

}  // namespace vantrel::relay
