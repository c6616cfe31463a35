#include "desktop_api/demo_accounts.h"

#include "core/clock.h"
#include "core/value_rules.h"
#include "desktop_api/site_http.h"

namespace vantrel {

std::optional<Json> normalize_demo_account(const Json& item) {
  return normalize_demo_account(item, system_clock());
}

std::optional<Json> normalize_demo_account(const Json& item, const Clock& clock) {
  using site_http::first_truthy;
  using site_http::first_truthy_text;
  if (!item.is_object()) return std::nullopt;
  const std::string account_no =
      first_truthy_text(item, {"account_no", "accountNumber", "account", "acc_no", "login"});
  if (account_no.empty()) return std::nullopt;
  Json row = item;
  row["account_no"] = account_no;
  std::string name = first_truthy_text(item, {"name"});
  if (name.empty()) name = first_truthy_text(item, {"display_name"});
  row["display_name"] = name.empty() ? "vTl-Demo-" + account_no : name;
  const Json margin =
      first_truthy(item, {"initial_margin", "initialMargin", "margin_initial", "margin", "balance"});
  row["initial_margin"] = to_number(margin).value_or(0.0);
  row["leverage"] = to_whole_int(first_truthy(item, {"leverage", "lever"})).value_or(0);
  row["fetched_at"] = clock.wall_ms() / 1000;
  return row;
}

DemoAccountsFetchResult fetch_demo_accounts_detailed(std::string_view base_url, std::string_view token,
                                                     double timeout_s) {
  static const AccountListKind kind{
      {"api/desktop/demo-accounts/", "api/desktop/demo_accounts/", "api/desktop/accounts/demo/"},
      "demo accounts endpoint not found",
      [](const Json& item) { return normalize_demo_account(item); }};
  return fetch_account_list(kind, base_url, token, timeout_s);
}

Result<Json> fetch_demo_accounts(std::string_view base_url, std::string_view token, double timeout_s) {
  return account_rows(fetch_demo_accounts_detailed(base_url, token, timeout_s));
}

}  // namespace vantrel
