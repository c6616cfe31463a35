#pragma once
// The site's list of the user's remote trade accounts (reached through a
// relay or the broker gateway), fetched with the desktop token. A row
// carries the relay's connection token, a credential: whoever persists rows
// keeps that field in protected storage. Blocking; never throws.
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "desktop_api/account_lists.h"

namespace vantrel {

using RemoteAccountsFetchResult = AccountsFetchResult;

// A copy of the object with the row's fields set; nothing without an id
// above 0. Trading passwords are never carried.
std::optional<Json> normalize_remote_account(const Json& item);

struct ProxyEndpoint {
  std::string host;
  int port = 0;
};
// "proxy_host" and "proxy_port", completed from a "host:port" endpoint.
ProxyEndpoint _parse_proxy_endpoint(const Json& host, const Json& port, const Json& endpoint);

RemoteAccountsFetchResult fetch_remote_accounts_detailed(std::string_view base_url, std::string_view token,
                                                         double timeout_s = 12.0);
Result<Json> fetch_remote_accounts(std::string_view base_url, std::string_view token,
                                   double timeout_s = 12.0);

}  // namespace vantrel
