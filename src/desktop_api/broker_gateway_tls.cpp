#include "desktop_api/broker_gateway_tls.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "core/runtime_assets.h"
#include "desktop_api/broker_gateway_urls.h"

namespace vantrel {
namespace broker_gateway_tls_cpp {

Result<std::string> existing_ca_file() {
  const std::string path = broker_gateway_ca_cert_path();
  if (!QFileInfo(to_qstring(path)).isFile()) {
    return Failure{"Vantrel broker gateway CA certificate is missing: " + path};
  }
  return Result<std::string>::success(path);
}

}  // namespace broker_gateway_tls_cpp

std::string broker_gateway_ca_cert_path() {
  const BrokerGatewayEndpoints e = broker_gateway_endpoints();
  if (!e.ca_cert_path.empty()) return e.ca_cert_path;
  return to_std(QDir(executable_dir()).filePath("assets/certs/vantrel_broker_ca.pem"));
}

bool is_secure_broker_gateway_endpoint(std::string_view url) {
  const QUrl parsed(to_qstring(url), QUrl::StrictMode);
  if (!parsed.isValid() || parsed.host().isEmpty()) return false;
  const std::string scheme = to_std(parsed.scheme().toLower());
  if (scheme != "https" && scheme != "wss") return false;
  const BrokerGatewayEndpoints e = broker_gateway_endpoints();
  return to_std(parsed.host().toLower()) == e.public_host && parsed.port(443) == e.public_tls_port;
}

Result<std::string> ssl_context_for_url(std::string_view url) {
  if (!is_secure_broker_gateway_endpoint(url)) return Result<std::string>::success();
  return broker_gateway_tls_cpp::existing_ca_file();
}

Result<Json> websocket_ssl_options_for_url(std::string_view url) {
  if (!is_secure_broker_gateway_endpoint(url)) return Result<Json>::success(Json::object());
  const Result<std::string> ca = broker_gateway_tls_cpp::existing_ca_file();
  if (!ca) return Failure{ca.error};
  Json options = Json::object();
  options["ca_certs"] = ca.data;
  options["cert_reqs"] = "required";
  options["check_hostname"] = true;
  return Result<Json>::success(std::move(options));
}

}  // namespace vantrel
