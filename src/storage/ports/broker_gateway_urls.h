#pragma once
// What the account caches use of the broker-gateway URL rules, which belong
// to the service clients: the open-session URL of a cached account. The
// client installs its own at start-up. Until then the default knows no
// deployment: it adds a missing scheme and the open path, rewrites no
// internal address, and has no public gateway to fall back to.
#include <memory>
#include <string>
#include <string_view>

namespace vantrel {

inline constexpr std::string_view BROKER_GATEWAY_SESSION_OPEN_PATH = "/api/v1/sessions/open/";

class BrokerGatewayUrls {
 public:
  virtual ~BrokerGatewayUrls();
  // The URL at which a session of the account is opened; never fails.
  virtual std::string normalize_broker_gateway_session_open_url(std::string_view direct_url,
                                                                std::string_view gateway_base_url,
                                                                bool default_to_server_b) const;
};

// The installed rules, or the default; never null. Safe from any thread.
std::shared_ptr<const BrokerGatewayUrls> broker_gateway_urls();
// Installs rules (null restores the default) and returns the previous ones.
std::shared_ptr<const BrokerGatewayUrls> install_broker_gateway_urls(
    std::shared_ptr<const BrokerGatewayUrls> urls);

}  // namespace vantrel
