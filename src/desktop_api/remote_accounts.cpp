#include "desktop_api/remote_accounts.h"

#include "core/value_rules.h"
#include "desktop_api/site_http.h"
#include "storage/ports/broker_gateway_urls.h"

namespace vantrel {

ProxyEndpoint _parse_proxy_endpoint(const Json& host, const Json& port, const Json& endpoint) {
  ProxyEndpoint out;
  out.host = trim(to_text(host));
  out.port = static_cast<int>(to_whole_int(port).value_or(0));
  if (!out.host.empty() && out.port > 0) return out;
  const std::string text = trim(to_text(endpoint));
  const auto colon = text.find(':');
  if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos) return out;
  const std::string host_part = trim(text.substr(0, colon));
  const auto port_part = to_whole_int(Json(trim(text.substr(colon + 1))));
  if (!port_part) return out;
  if (!host_part.empty()) out.host = host_part;
  if (*port_part >= 1 && *port_part <= 65535) out.port = static_cast<int>(*port_part);
  return out;
}

std::optional<Json> normalize_remote_account(const Json& item) {
  using site_http::first_truthy;
  using site_http::first_truthy_text;
  if (!item.is_object()) return std::nullopt;
  const auto id = to_whole_int(item.value("id", Json()));
  if (!id || *id <= 0) return std::nullopt;
  Json row = item;
  const std::string number = first_truthy_text(item, {"account_number", "account_no", "login"});
  const std::string server = first_truthy_text(item, {"server_name", "broker_server_name"});
  std::string display = first_truthy_text(item, {"display_name"});
  if (display.empty()) {
    if (!number.empty() && !server.empty()) {
      display = number + " / " + server;
    } else if (!number.empty()) {
      display = number;
    } else if (!server.empty()) {
      display = server;
    } else {
      display = "Remote-" + std::to_string(*id);
    }
  }
  const std::string connection_token = first_truthy_text(
      item, {"connection_token", "socket_token", "auth_token", "proxy_token", "trade_socket_token"});
  const ProxyEndpoint proxy =
      _parse_proxy_endpoint(item.value("proxy_host", Json()), item.value("proxy_port", Json()),
                            item.value("proxy_endpoint", Json()));
  const std::string endpoint =
      !proxy.host.empty() && proxy.port > 0 ? proxy.host + ":" + std::to_string(proxy.port) : proxy.host;
  const std::string relay_url =
      first_truthy_text(item, {"http_proxy_url", "trade_socket_url", "desktop_socket_url", "relay_url"});
  const std::string direct = first_truthy_text(item, {"broker_gateway_session_open_url", "session_open_url"});
  const std::string gateway =
      first_truthy_text(item, {"broker_gateway_url", "gateway_url", "trade_gateway_url"});
  const std::string open_url =
      direct.empty() && gateway.empty()
          ? std::string()
          : broker_gateway_urls()->normalize_broker_gateway_session_open_url(direct, gateway, false);
  const std::string slug = first_truthy_text(item, {"broker_slug", "broker_code"});
  std::string transport = first_truthy_text(item, {"socket_transport"});
  if (transport.empty()) {
    transport = !open_url.empty()    ? "broker_gateway_wss"
                : !relay_url.empty() ? "desktop_http_relay"
                                     : "direct_tcp";
  }
  const std::string account_type = first_truthy_text(item, {"account_type", "account_group"});

  row["id"] = *id;
  row["account_number"] = row["login"] = number;
  row["display_name"] = display;
  row["broker_name"] = first_truthy_text(item, {"broker_name"});
  row["server_name"] = row["broker_server_name"] = server;
  row["account_type"] = row["account_group"] = account_type;
  row["password"] = row["trading_password"] = "";
  row["connection_token"] = row["socket_token"] = connection_token;
  row["status"] = to_lower(first_truthy_text(item, {"status"}));
  row["proxy_host"] = proxy.host;
  row["proxy_port"] = proxy.port;
  row["proxy_endpoint"] = row["ip_address"] = endpoint;
  row["http_proxy_url"] = row["trade_socket_url"] = relay_url;
  row["broker_gateway_session_open_url"] = open_url;
  row["broker_slug"] = slug;
  row["broker_email"] = first_truthy_text(item, {"broker_email", "email"});
  row["broker_password_required"] = false;
  row["socket_transport"] = transport;
  row["portal_url"] = first_truthy_text(item, {"portal_url"});
  row["setup_url"] = first_truthy_text(item, {"setup_url", "portal_url"});
  row["has_vnc_setup"] = truthy(item.value("has_vnc_setup", Json()));
  row["assigned_host_name"] = first_truthy_text(item, {"assigned_host_name"});
  row["assigned_slot_no"] = to_whole_int(item.value("assigned_slot_no", Json())).value_or(0);
  row["container_name"] = first_truthy_text(item, {"container_name"});
  row["remote_container_status"] =
      to_lower(first_truthy_text(item, {"remote_container_status", "container_connection_status",
                                        "container_status", "proxy_connection_status", "proxy_status"}));
  row["mt5_binding_status"] = to_lower(
      first_truthy_text(item, {"mt5_binding_status", "meta_trader_account_binding_status",
                               "metatrader_account_binding_status", "account_binding_status", "mt5_status"}));
  row["mt5_binding_message"] =
      first_truthy_text(item, {"mt5_binding_message", "meta_trader_account_binding_message",
                               "metatrader_account_binding_message", "binding_message"});
  row["is_active"] = item.contains("is_active") ? truthy(item["is_active"]) : true;
  row["can_connect"] = (!proxy.host.empty() && proxy.port > 0 && !connection_token.empty()) ||
                       !relay_url.empty() || (!open_url.empty() && !slug.empty() && !number.empty());
  return row;
}

RemoteAccountsFetchResult fetch_remote_accounts_detailed(std::string_view base_url, std::string_view token,
                                                         double timeout_s) {
  static const AccountListKind kind{
      {"api/desktop/remote-accounts/", "api/desktop/remote_accounts/", "api/desktop/accounts/remote/"},
      "remote accounts endpoint not found",
      [](const Json& item) { return normalize_remote_account(item); }};
  return fetch_account_list(kind, base_url, token, timeout_s);
}

Result<Json> fetch_remote_accounts(std::string_view base_url, std::string_view token, double timeout_s) {
  return account_rows(fetch_remote_accounts_detailed(base_url, token, timeout_s));
}

}  // namespace vantrel
