#pragma once
// The request machinery the demo and remote account lists share: the user
// probe, the list paths tried in order, the item extraction and the full
// record of what was asked. Blocking; holds no state; never throws.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace vantrel {

inline constexpr const char* DESKTOP_AUTH_ME_PATH = "api/desktop/auth/me";

struct AccountsFetchResult {
  bool ok = false;
  std::vector<Json> items{};
  std::string error{};
  std::string base_url{};
  std::string endpoint{};
  std::string url{};
  int status_code = 0;
  std::string connected_email{};
  int api_count = 0;
  int normalized_count = 0;
  std::string response_preview{};
  std::string auth_endpoint = DESKTOP_AUTH_ME_PATH;
  std::string auth_url{};
  int auth_status_code = 0;
  std::string auth_error{};
  std::string auth_response_preview{};
  std::vector<std::string> attempts{};
};

struct AccountListKind {
  std::vector<std::string> paths;
  std::string not_found;  // the error when every path answered 404
  std::function<std::optional<Json>(const Json&)> normalize;
};

// The items of a list reply: an array, else the first array among
// "results", "data", "accounts", "items", else the first array among
// "items", "accounts", "data" of a "results" object.
std::optional<Json> extract_account_items(const Json& payload);

// The fetch reduced to the trade call triple: the rows as a JSON array.
Result<Json> account_rows(const AccountsFetchResult& fetched);

AccountsFetchResult fetch_account_list(const AccountListKind& kind, std::string_view base_url,
                                       std::string_view token, double timeout_s);

}  // namespace vantrel
