#include "desktop_api/broker_gateway_urls.h"

#include <QUrl>

#include <algorithm>
#include <mutex>
#include <utility>

#include "core/field_rules.h"
#include "core/json.h"

namespace vantrel {
namespace broker_gateway_urls_cpp {

std::mutex& endpoints_lock() {
  static std::mutex lock;
  return lock;
}

BrokerGatewayEndpoints& endpoints_slot() {
  static BrokerGatewayEndpoints endpoints;
  return endpoints;
}

// A gateway named without a scheme is reached over TLS: it is sent
// credentials.
constexpr std::string_view kDefaultScheme = "https";
constexpr std::string_view kOpenPathNoSlash = "/api/v1/sessions/open";
const std::vector<std::string> kLoopbackHosts = {"localhost", "127.0.0.1", "::1", "0.0.0.0",
                                                 "broker-gateway"};

std::string rstrip_slashes(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

std::string with_scheme(std::string_view value, std::string_view scheme) {
  std::string text = trimmed(value);
  if (text.empty() || text.find("://") != std::string::npos) return text;
  const size_t start = text.find_first_not_of('/');
  return std::string(scheme) + "://" + (start == std::string::npos ? "" : text.substr(start));
}

// Nothing for text a URL parser refuses or that names no scheme.
bool parse(const std::string& text, QUrl& out) {
  out = QUrl(to_qstring(text), QUrl::StrictMode);
  return out.isValid() && !out.scheme().isEmpty();
}

std::string host_of(const QUrl& url) {
  return to_std(url.host().toLower());
}
int port_of(const QUrl& url) {
  return std::max(0, url.port());
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

bool is_internal(const QUrl& url, const BrokerGatewayEndpoints& e) {
  const std::string host = host_of(url);
  if (host.empty()) return false;
  if (contains(kLoopbackHosts, host) || contains(e.internal_host_names, host)) return true;
  const int port = port_of(url);
  if (host == e.public_host) {
    return port == 0 || port == 80 || port == 443 || port == 18080 || port == e.public_tls_port;
  }
  if (host == e.lan_address) return port == 0 || port == 80 || port == 8001;
  return false;
}

// scheme://host[:port], IPv6 hosts in brackets.
std::string origin_text(std::string_view scheme, const std::string& host, int port) {
  std::string out = std::string(scheme) + "://";
  out += host.find(':') != std::string::npos ? "[" + host + "]" : host;
  if (port > 0) out += ":" + std::to_string(port);
  return out;
}

std::string origin_of(const QUrl& url) {
  return origin_text(to_std(url.scheme()), host_of(url), port_of(url));
}

std::string tail_of(const QUrl& url, std::string_view empty_path) {
  std::string path = to_std(url.path(QUrl::FullyEncoded));
  if (path.empty()) path = std::string(empty_path);
  if (url.hasQuery()) path += "?" + to_std(url.query(QUrl::FullyEncoded));
  if (url.hasFragment()) path += "#" + to_std(url.fragment(QUrl::FullyEncoded));
  return path;
}

std::string public_base(const BrokerGatewayEndpoints& e) {
  return origin_text("https", e.public_host, e.public_tls_port);
}

std::string ensure_open_path(const QUrl& url) {
  const std::string path = to_std(url.path(QUrl::FullyEncoded));
  if (path.empty() || path == "/") {
    QUrl copy = url;
    copy.setPath(to_qstring(BROKER_GATEWAY_SESSION_OPEN_PATH));
    return to_std(copy.toString(QUrl::FullyEncoded));
  }
  return to_std(url.toString(QUrl::FullyEncoded));
}

}  // namespace broker_gateway_urls_cpp

BrokerGatewayEndpoints broker_gateway_endpoints() {
  std::lock_guard<std::mutex> guard(broker_gateway_urls_cpp::endpoints_lock());
  return broker_gateway_urls_cpp::endpoints_slot();
}

void set_broker_gateway_endpoints(BrokerGatewayEndpoints endpoints) {
  endpoints.public_host = case_fold(endpoints.public_host);
  std::lock_guard<std::mutex> guard(broker_gateway_urls_cpp::endpoints_lock());
  broker_gateway_urls_cpp::endpoints_slot() = std::move(endpoints);
}

std::string broker_gateway_public_http_base() {
  return broker_gateway_urls_cpp::public_base(broker_gateway_endpoints());
}

std::string default_broker_gateway_session_open_url() {
  return broker_gateway_public_http_base() + std::string(BROKER_GATEWAY_SESSION_OPEN_PATH);
}

std::string normalize_broker_gateway_http_base(std::string_view value, bool default_to_server_b) {
  using namespace broker_gateway_urls_cpp;
  const BrokerGatewayEndpoints e = broker_gateway_endpoints();
  const std::string text = trimmed(value);
  if (text.empty()) return default_to_server_b ? public_base(e) : std::string();
  QUrl url;
  if (!parse(with_scheme(text, kDefaultScheme), url)) return rstrip_slashes(text);
  if (is_internal(url, e)) return public_base(e);
  std::string path = rstrip_slashes(to_std(url.path(QUrl::FullyEncoded)));
  if (path.size() >= kOpenPathNoSlash.size() &&
      path.compare(path.size() - kOpenPathNoSlash.size(), kOpenPathNoSlash.size(), kOpenPathNoSlash) == 0) {
    path = rstrip_slashes(path.substr(0, path.size() - kOpenPathNoSlash.size()));
  }
  return rstrip_slashes(origin_of(url) + path);
}

std::string normalize_broker_gateway_session_open_url(std::string_view direct_url,
                                                      std::string_view gateway_base_url,
                                                      bool default_to_server_b) {
  using namespace broker_gateway_urls_cpp;
  const BrokerGatewayEndpoints e = broker_gateway_endpoints();
  const std::string direct = trimmed(direct_url);
  std::string candidate;
  if (!direct.empty()) {
    candidate = with_scheme(direct, kDefaultScheme);
  } else {
    const std::string base = normalize_broker_gateway_http_base(gateway_base_url, false);
    if (base.empty()) {
      return default_to_server_b ? public_base(e) + std::string(BROKER_GATEWAY_SESSION_OPEN_PATH)
                                 : std::string();
    }
    candidate =
        rstrip_slashes(with_scheme(base, kDefaultScheme)) + std::string(BROKER_GATEWAY_SESSION_OPEN_PATH);
  }
  QUrl url;
  if (!parse(candidate, url)) return direct;
  if (!parse(ensure_open_path(url), url)) return direct;
  if (is_internal(url, e)) return public_base(e) + tail_of(url, BROKER_GATEWAY_SESSION_OPEN_PATH);
  return to_std(url.toString(QUrl::FullyEncoded));
}

std::string normalize_broker_gateway_session_reconnect_url(std::string_view reconnect_url,
                                                           std::string_view session_open_url) {
  using namespace broker_gateway_urls_cpp;
  const BrokerGatewayEndpoints e = broker_gateway_endpoints();
  const std::string fallback = public_base(e) + std::string(BROKER_GATEWAY_SESSION_OPEN_PATH);
  std::string open = normalize_broker_gateway_session_open_url(session_open_url, {}, false);
  if (open.empty()) open = fallback;
  QUrl origin;
  if (!parse(with_scheme(open, kDefaultScheme), origin) || host_of(origin).empty()) parse(fallback, origin);
  const std::string text = trimmed(reconnect_url);
  if (text.empty()) return origin_of(origin) + std::string(BROKER_GATEWAY_SESSION_RECONNECT_PATH);
  if (text.front() == '/') return origin_of(origin) + text;
  const std::string candidate = with_scheme(text, kDefaultScheme);
  QUrl url;
  if (!parse(candidate, url)) return text;
  if (is_internal(url, e)) return public_base(e) + tail_of(url, BROKER_GATEWAY_SESSION_RECONNECT_PATH);
  return candidate;
}

std::string normalize_broker_gateway_socket_url(std::string_view socket_url,
                                                std::string_view session_open_url) {
  using namespace broker_gateway_urls_cpp;
  const std::string text = trimmed(socket_url);
  if (text.empty()) return {};
  const BrokerGatewayEndpoints e = broker_gateway_endpoints();
  QUrl open;
  const std::string normalized = normalize_broker_gateway_session_open_url(session_open_url, {}, false);
  if (normalized.empty() || !parse(normalized, open)) {
    parse(public_base(e) + std::string(BROKER_GATEWAY_SESSION_OPEN_PATH), open);
  }
  const std::string scheme = open.scheme().toLower() == "https" ? "wss" : "ws";
  std::string host = host_of(open);
  int port = port_of(open);
  if (host.empty()) {
    host = e.public_host;
    port = e.public_tls_port;
  }
  const std::string origin = origin_text(scheme, host, port);
  if (text.front() == '/') return origin + text;
  const std::string candidate = with_scheme(text, scheme);
  QUrl url;
  if (!parse(candidate, url)) return text;
  if (host_of(url).empty() || host_of(url) == host || is_internal(url, e)) {
    return origin + tail_of(url, "");
  }
  return candidate;
}

std::string BrokerGatewayUrlRules::normalize_broker_gateway_session_open_url(
    std::string_view direct_url, std::string_view gateway_base_url, bool default_to_server_b) const {
  return vantrel::normalize_broker_gateway_session_open_url(direct_url, gateway_base_url,
                                                            default_to_server_b);
}

}  // namespace vantrel
