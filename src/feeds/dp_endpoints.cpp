#include "feeds/dp_endpoints.h"

#include <QUrl>

#include <algorithm>
#include <mutex>
#include <set>

#include "core/config.h"
#include "core/general_settings.h"
#include "core/value_rules.h"

namespace vantrel {

std::string strip_api_base(std::string_view text) {
  std::string base = trim(text);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

std::string dp_ws_url(std::string_view api_base, std::string_view path) {
  const std::string base = strip_api_base(api_base);
  if (base.empty()) return {};
  const std::string with_scheme = base.find("://") == std::string::npos ? "http://" + base : base;
  const QUrl origin(QString::fromStdString(with_scheme));
  if (!origin.isValid() || origin.host().isEmpty()) return {};
  QUrl url;
  url.setScheme(origin.scheme().compare("https", Qt::CaseInsensitive) == 0 ? "wss" : "ws");
  url.setHost(origin.host());
  if (origin.port() > 0) url.setPort(origin.port());
  url.setPath(QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())));
  return url.toString(QUrl::FullyEncoded).toStdString();
}

HttpHeaders dp_request_headers(CandleStore* store) {
  HttpHeaders headers = {{"User-Agent", "Vantrel-KELM"}, {"Accept", "application/json"}};
  const std::string token = store ? general_settings::get_desktop_token(*store) : std::string();
  if (!token.empty()) {
    headers.emplace_back("X-User-Token", token);
    headers.emplace_back("X-Desktop-Token", token);
    headers.emplace_back("Authorization", "Bearer " + token);
  }
  return headers;
}

// Sockets carry the token as the same server's history and report requests
// do: a data server named by host name or public address with the http
// scheme would otherwise refuse them while its history answers. A token that
// goes out in clear to a public host is noted once per host.
HttpHeaders dp_socket_headers(HttpHeaders headers, std::string_view url) {
  const QUrl parsed(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())));
  const bool secure = parsed.scheme().compare("wss", Qt::CaseInsensitive) == 0;
  const std::string host = parsed.host().toLower().toStdString();
  const bool token = std::any_of(headers.begin(), headers.end(), [](const auto& header) {
    return header.first == "X-User-Token" || header.first == "X-Desktop-Token" ||
           header.first == "Authorization";
  });
  if (!token || secure || host.empty() || config::is_private_or_local_host(host)) return headers;
  static std::mutex mutex;
  static std::set<std::string> noted;
  std::lock_guard lock(mutex);
  if (noted.insert(host).second)
    qWarning("data server %s is reached over a plain connection; its token is sent unencrypted",
             host.c_str());
  return headers;
}

}  // namespace vantrel
