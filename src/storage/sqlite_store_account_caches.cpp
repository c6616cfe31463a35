// The remote, broker and Darid-Izor account lists kept in app state, and the
// normalised records every reader gets.
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/field_rules.h"
#include "core/value_rules.h"
#include "infrastructure/storage/account_cache_repository.h"
#include "infrastructure/storage/account_list_payload.h"
#include "local_meta/storage.h"
#include "storage/ports/broker_gateway_urls.h"
#include "storage/sqlite_store_internal.h"

namespace vantrel {
namespace sqlite_store_account_caches_cpp {

constexpr const char* kDefaultBrokerSlug = "ruvo-finance";
constexpr const char* kDefaultBrokerName = "Ruvo-Finance";
constexpr const char* kDefaultBrokerServer = "Broker Gateway";
constexpr const char* kBrokerTransport = "broker_gateway_wss";

using account_list_payload::int_of;
using account_list_payload::text_of;

// Passwords are taken as typed, blanks included.
std::string first_untrimmed(const Json& record, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    auto it = record.find(key);
    if (it != record.end() && truthy(*it)) return to_text(*it);
  }
  return {};
}

bool is_active_of(const Json& record) {
  auto it = record.find("is_active");
  return it == record.end() ? true : truthy(*it);
}

std::string session_open_url(const Json& item, bool default_to_public_gateway) {
  return broker_gateway_urls()->normalize_broker_gateway_session_open_url(
      first_text(item, {"broker_gateway_session_open_url", "session_open_url"}),
      first_text(item, {"broker_gateway_url", "gateway_url", "trade_gateway_url"}),
      default_to_public_gateway);
}

void set_both(Json& view, const char* a, const char* b, const Json& value) {
  view[a] = value;
  view[b] = value;
}

struct ProxyRoute {
  std::string host;
  long long port = 0;
  std::string endpoint;
};

// Host and port complete the endpoint, or the endpoint gives them.
ProxyRoute proxy_route(const Json& item) {
  ProxyRoute route{first_text(item, {"proxy_host"}), int_of(item, "proxy_port"),
                   first_text(item, {"proxy_endpoint"})};
  if ((route.host.empty() || route.port <= 0) && !route.endpoint.empty() &&
      std::count(route.endpoint.begin(), route.endpoint.end(), ':') == 1) {
    const auto colon = route.endpoint.find(':');
    const std::string port_text = trim(route.endpoint.substr(colon + 1));
    const auto digits = port_text.find_first_not_of("+-") == 1 ? port_text.substr(1) : port_text;
    const bool whole = !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos;
    if (whole) {
      const std::string host = trim(route.endpoint.substr(0, colon));
      if (!host.empty()) route.host = host;
      const auto port = to_int(Json(port_text));
      if (port && *port >= 1 && *port <= 65535) route.port = *port;
    }
  }
  if (route.endpoint.empty() && !route.host.empty() && route.port > 0)
    route.endpoint = route.host + ":" + std::to_string(route.port);
  return route;
}

}  // namespace sqlite_store_account_caches_cpp

// ---- normalisers

std::optional<Json> _normalize_broker_account_cache_item(const Json& item) {
  return _normalize_broker_account_cache_item(item, system_clock());
}

std::optional<Json> _normalize_broker_account_cache_item(const Json& item, const Clock& clock) {
  using namespace sqlite_store_account_caches_cpp;
  auto view_or = account_list_payload::view_of(item);
  if (!view_or) return std::nullopt;
  Json& view = *view_or;
  std::string slug = first_text(item, {"broker_slug", "broker_code"});
  if (slug.empty()) slug = kDefaultBrokerSlug;
  view["broker_slug"] = slug;
  std::string name = first_text(item, {"broker_name", "broker", "broker_display_name"});
  if (name.empty()) name = kDefaultBrokerName;
  set_both(view, "broker_name", "broker", name);
  const std::string number = first_text(item, {"account_number", "account_no", "login"});
  view["account_number"] = number;
  set_both(view, "account_no", "login", number);
  set_both(view, "broker_username", "broker_email",
           first_text(item, {"broker_username", "broker_email", "username", "email"}));

  std::string password = first_untrimmed(item, {"broker_password", "password", "password_plain"});
  if (password.empty())
    password = _unprotect_broker_secret(first_text(item, {"broker_password_blob", "password_blob"}),
                                        first_text(item, {"broker_password_encoding", "password_encoding"}));
  set_both(view, "broker_password", "password", password);

  const std::string url = session_open_url(item, true);
  view["broker_gateway_session_open_url"] = url;
  view["socket_transport"] = kBrokerTransport;
  std::string display = first_text(item, {"display_name"});
  if (display.empty()) display = number.empty() ? name : number + " / " + name;
  view["display_name"] = display;
  std::string server = first_text(item, {"server_name", "manager_server"});
  if (server.empty()) server = kDefaultBrokerServer;
  set_both(view, "server_name", "broker_server_name", server);
  set_both(view, "account_type", "account_group", first_text(item, {"account_type", "account_group"}));
  account_list_payload::read_common_fields(view, item, clock);
  view["can_connect"] = !url.empty() && !slug.empty() && !number.empty();
  return view_or;
}

std::optional<Json> _normalize_remote_account_cache_item(const Json& item) {
  using namespace sqlite_store_account_caches_cpp;
  auto view_or = account_list_payload::view_of(item);
  if (!view_or) return std::nullopt;
  Json& view = *view_or;
  const std::string number = first_text(item, {"account_number", "login"});
  set_both(view, "account_number", "login", number);
  const std::string server = first_text(item, {"server_name", "broker_server_name"});
  set_both(view, "server_name", "broker_server_name", server);
  std::string display = first_text(item, {"display_name"});
  if (display.empty()) {
    if (!number.empty() && !server.empty()) {
      display = number + " / " + server;
    } else if (!number.empty() || !server.empty()) {
      display = number.empty() ? server : number;
    } else {
      display = "Remote-" + to_text(view["id"]);
    }
  }
  view["display_name"] = display;

  const ProxyRoute route = proxy_route(item);
  view["proxy_host"] = route.host;
  view["proxy_port"] = route.port;
  view["proxy_endpoint"] = route.endpoint;
  view["ip_address"] = route.endpoint.empty() ? first_text(item, {"ip_address"}) : route.endpoint;
  const std::string relay =
      first_text(item, {"http_proxy_url", "trade_socket_url", "desktop_socket_url", "relay_url"});
  set_both(view, "http_proxy_url", "trade_socket_url", relay);
  const std::string url = session_open_url(item, false);
  view["broker_gateway_session_open_url"] = url;
  const std::string slug = first_text(item, {"broker_slug", "broker_code"});
  view["broker_slug"] = slug;
  view["broker_email"] = first_text(item, {"broker_email", "email"});
  set_both(view, "account_type", "account_group", first_text(item, {"account_type", "account_group"}));

  std::string token = first_text(
      item, {"connection_token", "socket_token", "auth_token", "proxy_token", "trade_socket_token"});
  if (token.empty())
    token = trim(_unprotect_broker_secret(first_text(item, {"connection_token_blob"}),
                                          first_text(item, {"connection_token_encoding"})));
  set_both(view, "connection_token", "socket_token", token);
  set_both(view, "password", "trading_password", "");
  view["broker_password_required"] = false;

  std::string transport = first_text(item, {"socket_transport"});
  if (transport.empty())
    transport = !url.empty() ? "broker_gateway_wss" : !relay.empty() ? "desktop_http_relay" : "direct_tcp";
  view["socket_transport"] = transport;
  view["assigned_host_name"] = first_text(item, {"assigned_host_name"});
  view["container_name"] = first_text(item, {"container_name"});
  view["assigned_slot_no"] = int_of(item, "assigned_slot_no");
  view["status"] = to_lower(first_text(item, {"status"}));
  view["remote_container_status"] =
      to_lower(first_text(item, {"remote_container_status", "container_connection_status", "container_status",
                                 "proxy_connection_status", "proxy_status"}));
  view["mt5_binding_status"] = to_lower(
      first_text(item, {"mt5_binding_status", "meta_trader_account_binding_status",
                        "metatrader_account_binding_status", "account_binding_status", "mt5_status"}));
  view["mt5_binding_message"] =
      first_text(item, {"mt5_binding_message", "meta_trader_account_binding_message",
                        "metatrader_account_binding_message", "binding_message"});
  view["last_binding_checked_at"] = int_of(item, "last_binding_checked_at");
  view["is_active"] = is_active_of(item);
  view["can_connect"] = (!route.host.empty() && route.port > 0 && !token.empty()) || !relay.empty() ||
                        (!url.empty() && !slug.empty() && !number.empty());
  return view_or;
}

// ---- the repositories over this store's app state

namespace sqlite_store_account_caches_cpp {

RemoteAccountCacheRepository remote_accounts(CandleStore& store) {
  return RemoteAccountCacheRepository(
      STATE_KEY_REMOTE_ACCOUNTS_CACHE,
      [&store](const std::string& key, const std::string& fallback) {
        return store.read_state(key, fallback);
      },
      [&store](const std::string& key, const std::string& value) { return store.set_state(key, value); },
      [](const Json& item) { return _normalize_remote_account_cache_item(item); },
      [](std::string_view secret) { return _protect_broker_secret(secret); });
}

BrokerAccountCacheRepository broker_accounts(CandleStore& store) {
  const Clock& clock = store.clock();
  return BrokerAccountCacheRepository(
      STATE_KEY_BROKER_ACCOUNTS_CACHE,
      [&store](const std::string& key, const std::string& fallback) {
        return store.read_state(key, fallback);
      },
      [&store](const std::string& key, const std::string& value) { return store.set_state(key, value); },
      [&clock](const Json& item) { return _normalize_broker_account_cache_item(item, clock); },
      [](std::string_view secret) { return _protect_broker_secret(secret); },
      [](std::string_view blob, std::string_view tag) { return _unprotect_broker_secret(blob, tag); }, clock);
}

}  // namespace sqlite_store_account_caches_cpp

// ---- remote accounts

std::vector<Json> CandleStore::list_remote_accounts_cache(const Json& limit) {
  return sqlite_store_account_caches_cpp::remote_accounts(*this).list_accounts(limit);
}

std::optional<Json> CandleStore::get_remote_account_cache(long long account_id) {
  return sqlite_store_account_caches_cpp::remote_accounts(*this).get_account(account_id);
}

std::optional<int> CandleStore::replace_remote_accounts_cache(const std::vector<Json>& items) {
  std::lock_guard<std::mutex> list_guard(remote_accounts_lock_);
  return sqlite_store_account_caches_cpp::remote_accounts(*this).replace_accounts(items);
}

bool CandleStore::update_remote_account_runtime_status(long long account_id, std::string_view container_status,
                                                       std::string_view mt5_status, std::string_view message,
                                                       qint64 checked_at_s) {
  std::lock_guard<std::mutex> list_guard(remote_accounts_lock_);
  return sqlite_store_account_caches_cpp::remote_accounts(*this).update_binding_status(
      account_id, container_status, mt5_status, message, checked_at_s);
}

// ---- broker accounts

std::vector<Json> CandleStore::list_broker_accounts_cache(const Json& limit) {
  return sqlite_store_account_caches_cpp::broker_accounts(*this).list_accounts(limit);
}

std::optional<Json> CandleStore::get_broker_account_cache(long long account_id) {
  return sqlite_store_account_caches_cpp::broker_accounts(*this).get_account(account_id);
}

std::optional<qint64> CandleStore::upsert_broker_account_cache(const Json& item) {
  std::lock_guard<std::mutex> list_guard(broker_accounts_lock_);
  return sqlite_store_account_caches_cpp::broker_accounts(*this).upsert_account(item);
}

bool CandleStore::delete_broker_account_cache(long long account_id) {
  std::lock_guard<std::mutex> list_guard(broker_accounts_lock_);
  return sqlite_store_account_caches_cpp::broker_accounts(*this).delete_account(account_id);
}

bool CandleStore::update_broker_account_runtime_status(long long account_id,
                                                       std::string_view connection_status,
                                                       std::string_view message) {
  std::lock_guard<std::mutex> list_guard(broker_accounts_lock_);
  return sqlite_store_account_caches_cpp::broker_accounts(*this).update_runtime_status(
      account_id, connection_status, message, false);
}

std::vector<Json> CandleStore::load_broker_accounts_payload() {
  return sqlite_store_account_caches_cpp::broker_accounts(*this).load_payload();
}

bool CandleStore::save_broker_accounts_payload(const std::vector<Json>& records) {
  std::lock_guard<std::mutex> list_guard(broker_accounts_lock_);
  return sqlite_store_account_caches_cpp::broker_accounts(*this).save_payload(records);
}

// ---- Darid-Izor accounts

std::vector<Json> CandleStore::list_local_meta_accounts_cache(const Json& limit) {
  return local_meta_accounts().list_accounts(limit);
}

std::optional<Json> CandleStore::get_local_meta_account_cache(long long account_id) {
  return local_meta_accounts().get_account(account_id);
}

std::optional<qint64> CandleStore::upsert_local_meta_account_cache(const Json& item) {
  std::lock_guard<std::mutex> list_guard(local_meta_accounts_lock_);
  return local_meta_accounts().upsert_account(item);
}

bool CandleStore::delete_local_meta_account_cache(long long account_id) {
  std::lock_guard<std::mutex> list_guard(local_meta_accounts_lock_);
  return local_meta_accounts().delete_account(account_id);
}

bool CandleStore::update_local_meta_account_runtime_status(long long account_id,
                                                           std::string_view connection_status,
                                                           std::string_view message) {
  std::lock_guard<std::mutex> list_guard(local_meta_accounts_lock_);
  return local_meta_accounts().update_runtime_status(account_id, connection_status, message);
}

}  // namespace vantrel
