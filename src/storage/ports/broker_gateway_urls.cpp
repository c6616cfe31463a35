/*
 * Builds the URL at which a broker session is opened, and keeps the one slot that holds the rules
 * for doing so. A direct URL that is not blank wins; the gateway base is looked at only without
 * one. Both pass through with_scheme first, because QUrl would read a bare host as a path. Text in
 * which QUrl finds no host is handed back rather than refused.
 */
#include "storage/ports/broker_gateway_urls.h"

#include <QUrl>

#include "core/json.h"
#include "core/value_rules.h"
#include "core/installed_port.h"

namespace vantrel {
namespace broker_gateway_urls_cpp {

InstalledPort<BrokerGatewayUrls>& installed() {
  static InstalledPort<BrokerGatewayUrls> slot;
  return slot;
}

std::string with_scheme(std::string_view text) {
  std::string t = trim(text);
  if (t.empty() || t.find("://") != std::string::npos) return t;
  const auto first = t.find_first_not_of('/');
  return "http://" + (first == std::string::npos ? std::string() : t.substr(first));
}

std::string without_trailing_slashes(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace broker_gateway_urls_cpp

BrokerGatewayUrls::~BrokerGatewayUrls() = default;

std::string BrokerGatewayUrls::normalize_broker_gateway_session_open_url(std::string_view direct_url,
                                                                         std::string_view gateway_base_url,
                                                                         bool) const {
  using namespace broker_gateway_urls_cpp;
  std::string url = with_scheme(direct_url);
  if (url.empty()) {
    const std::string base = with_scheme(gateway_base_url);
    if (base.empty()) return {};
    QUrl parsed(to_qstring(base));
    if (!parsed.isValid() || parsed.host().isEmpty()) return without_trailing_slashes(base);
    std::string path = without_trailing_slashes(to_std(parsed.path()));
    const std::string open_path = without_trailing_slashes(std::string(BROKER_GATEWAY_SESSION_OPEN_PATH));
    // A base that already ends in the open path loses it here, so that it is not added twice:
    // /gw/api/v1/sessions/open/ becomes /gw, and the open path alone becomes empty.
    if (path.ends_with(open_path))
      path = without_trailing_slashes(path.substr(0, path.size() - open_path.size()));
    parsed.setPath(to_qstring(path));
    // The open path is appended as text below, so a query or fragment left in place would end up
    // in front of it.
    parsed.setQuery(QString());
    parsed.setFragment(QString());
    return without_trailing_slashes(to_std(parsed.toString())) +
           std::string(BROKER_GATEWAY_SESSION_OPEN_PATH);
  }
  QUrl parsed(to_qstring(url));
  if (!parsed.isValid() || parsed.host().isEmpty()) return url;
  // Only a bare host gets the open path; a direct URL with a path of its own is taken as complete.
  if (parsed.path().isEmpty() || parsed.path() == "/") {
    parsed.setPath(to_qstring(BROKER_GATEWAY_SESSION_OPEN_PATH));
    return to_std(parsed.toString());
  }
  return url;
}

std::shared_ptr<const BrokerGatewayUrls> broker_gateway_urls() {
  return broker_gateway_urls_cpp::installed().get();
}

std::shared_ptr<const BrokerGatewayUrls> install_broker_gateway_urls(
    std::shared_ptr<const BrokerGatewayUrls> urls) {
  return broker_gateway_urls_cpp::installed().install(std::move(urls));
}

}  // namespace vantrel
