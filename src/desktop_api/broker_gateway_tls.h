#pragma once
// Which TLS trust a broker-gateway URL gets: the public gateway's TLS
// endpoint only the packaged gateway CA, every other URL the clients'
// default verification.
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace vantrel {

// The packaged CA file, or the path the endpoint settings name.
std::string broker_gateway_ca_cert_path();

bool is_secure_broker_gateway_endpoint(std::string_view url);

// For the HTTP helper: the CA file to pin, or empty for the default
// verification. Fails with the missing-CA text for the secure endpoint
// when the file is absent.
Result<std::string> ssl_context_for_url(std::string_view url);
// The WebSocket TLS options: empty for the default, else "ca_certs",
// "cert_reqs" ("required") and "check_hostname" (true).
Result<Json> websocket_ssl_options_for_url(std::string_view url);

}  // namespace vantrel
