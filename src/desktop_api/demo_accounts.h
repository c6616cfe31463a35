#pragma once
// The site's list of the user's demo accounts (served by the built-in demo
// broker), fetched with the desktop token. Blocking; never throws.
#include <optional>
#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "desktop_api/account_lists.h"

namespace vantrel {

class Clock;

using DemoAccountsFetchResult = AccountsFetchResult;

// A copy of the object with `account_no`, `display_name`, `initial_margin`,
// `leverage` and `fetched_at` set; nothing without an account number.
std::optional<Json> normalize_demo_account(const Json& item);
std::optional<Json> normalize_demo_account(const Json& item, const Clock& clock);

DemoAccountsFetchResult fetch_demo_accounts_detailed(std::string_view base_url, std::string_view token,
                                                     double timeout_s = 12.0);
// The rows as a JSON array.
Result<Json> fetch_demo_accounts(std::string_view base_url, std::string_view token, double timeout_s = 12.0);

}  // namespace vantrel
