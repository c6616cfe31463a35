#pragma once
// The broker gateway's URLs: the bases users type, the open-session and
// reconnect endpoints and the session's WebSockets, with the gateway's
// internal addresses always steered to the public gateway.
#include <string>
#include <string_view>
#include <vector>

#include "storage/ports/broker_gateway_urls.h"

namespace vantrel {

inline constexpr std::string_view BROKER_GATEWAY_SESSION_RECONNECT_PATH = "/api/v1/sessions/reconnect/";

// Deployment data; the defaults name the production gateway, and tests
// name a loopback gateway through the setter.
struct BrokerGatewayEndpoints {
  std::string public_host = "gateway.vantrel.app";  // lower case
  int public_tls_port = 18443;
  std::string lan_address = "10.20.0.12";
  std::vector<std::string> internal_host_names = {"vantrel-broker-gateway", "broker-gateway-api",
                                                  "broker_gateway", "gateway-backend",
                                                  "broker-gateway.internal"};
  std::string ca_cert_path;  // empty: the packaged CA file
};

BrokerGatewayEndpoints broker_gateway_endpoints();
void set_broker_gateway_endpoints(BrokerGatewayEndpoints endpoints);

// "https://<public host>:<TLS port>", also the default HTTP base.
std::string broker_gateway_public_http_base();
std::string default_broker_gateway_session_open_url();

std::string normalize_broker_gateway_http_base(std::string_view value = {}, bool default_to_server_b = false);
std::string normalize_broker_gateway_session_open_url(std::string_view direct_url = {},
                                                      std::string_view gateway_base_url = {},
                                                      bool default_to_server_b = false);
// Never empty.
std::string normalize_broker_gateway_session_reconnect_url(std::string_view reconnect_url = {},
                                                           std::string_view session_open_url = {});
// Empty only for an empty `socket_url`.
std::string normalize_broker_gateway_socket_url(std::string_view socket_url,
                                                std::string_view session_open_url);

// The rule the account caches use, for installing at start-up.
class BrokerGatewayUrlRules : public BrokerGatewayUrls {
 public:
  std::string normalize_broker_gateway_session_open_url(std::string_view direct_url,
                                                        std::string_view gateway_base_url,
                                                        bool default_to_server_b) const override;
};

}  // namespace vantrel
