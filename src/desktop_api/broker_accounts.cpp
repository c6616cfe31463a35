#include "desktop_api/broker_accounts.h"

#include "core/value_rules.h"
#include "storage/ports/broker_gateway_urls.h"

namespace vantrel {

std::vector<Json> list_supported_brokers() {
  // The open-session URL is the public gateway's, which the installed URL
  // rules know; asked on every call so an installed deployment counts.
  return {Json{
      {"slug", "ruvo-finance"},
      {"name", "Ruvo-Finance"},
      {"session_open_url", broker_gateway_urls()->normalize_broker_gateway_session_open_url("", "", true)}}};
}

Json get_supported_broker(std::string_view value) {
  const std::vector<Json> brokers = list_supported_brokers();
  const std::string wanted = to_lower(trim(value));
  if (!wanted.empty()) {
    for (const Json& broker : brokers) {
      if (to_lower(trim(broker.value("slug", std::string()))) == wanted ||
          to_lower(trim(broker.value("name", std::string()))) == wanted)
        return broker;
    }
  }
  return brokers.front();
}

}  // namespace vantrel
