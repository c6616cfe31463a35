#pragma once
// What the remote accounts tab reads of a cached remote account and of a
// failed site refresh, and its one-shot "mt5.connect" checks of an account's
// relay: one JSON line over TCP, or one POST to the relay URL. The helpers
// are pure; the probes block, hold no state, run on any thread and never
// throw.
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "desktop_api/remote_accounts.h"

namespace vantrel {

inline constexpr int REMOTE_LIMIT = 10;
inline constexpr int DEFAULT_PROXY_PORT = 8900;
inline constexpr int REMOTE_PROXY_CONNECT_TIMEOUT_MS = 30000;
inline constexpr int REMOTE_PROXY_SOCKET_TIMEOUT_SECONDS = 35;
// The TCP connect of a check; each send and receive then has the socket time-out.
inline constexpr int REMOTE_PROBE_TCP_CONNECT_TIMEOUT_MS = 8000;
inline constexpr long long REMOTE_PROBE_HTTP_BODY_CAP_BYTES = 1'048'576;
// Sent as the password: the relay uses the login saved in its terminal.
inline constexpr const char* REMOTE_SAVED_LOGIN_MARKER = "__hdwuzck_hlbqqgzs__";
inline constexpr const char* REMOTE_REPLY_NOT_OBJECT_ERROR = "relay reply is not a JSON object";

// An endpoint text "host:port": the port 8900 unless one colon splits off a
// port in 1..65535; a port that is no integer, or two colons (an IPv6
// literal), leave the whole text as the host. Empty: no host, port 8900.
struct RemoteHostPort {
  std::string host;
  int port = DEFAULT_PROXY_PORT;
};
RemoteHostPort _parse_host_port(std::string_view text);

// A failed refresh: "REMOTE-SYNC-<status>", else by the error texts
// "REMOTE-SYNC-TIMEOUT", "REMOTE-SYNC-NETWORK" or "REMOTE-SYNC-FAILED";
// the reason the user reads; and the lines behind its message box.
std::string _remote_support_code(const RemoteAccountsFetchResult& result);
std::string _remote_sync_reason(const RemoteAccountsFetchResult& result);
std::string _build_remote_fetch_details(const RemoteAccountsFetchResult& result, int cached_count);

// The site's remote-accounts page; without a site base the record's own
// portal or setup link when it is an http or https URL; else empty.
std::string _remote_dashboard_url(std::string_view base_url, const Json& record);

// The request of a check, its fields in the relay's order; the TCP form
// carries the account's connection token, the HTTP form none.
Json remote_mt5_connect_request(std::string_view login, std::string_view server, const std::string* token);

// The trade call triple: the relay session id (text, maybe empty) on
// success, else the failure's text.
Result<Json> _proxy_mt5_connect_probe(std::string_view host, int port, std::string_view login,
                                      std::string_view connection_token, std::string_view server);
// The token travels only as https, or plain http to a loopback or private
// host; any other URL fails unsent.
Result<Json> _proxy_mt5_connect_probe_http(std::string_view relay_url, std::string_view desktop_token,
                                           std::string_view login, std::string_view server);

}  // namespace vantrel
