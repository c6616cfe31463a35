/*
 * Fetches an account list over HTTP and reduces differing reply shapes to one row format. The base
 * address and token are checked before any request goes out. A user probe then runs, and the list
 * paths are tried in order until one answers with something other than 404. The result is filled
 * in along the way, so a failed fetch still shows what was asked and answered.
 */
#include "desktop_api/account_lists.h"

#include "core/value_rules.h"
#include "desktop_api/site_http.h"

namespace vantrel {

std::optional<Json> extract_account_items(const Json& payload) {
  if (payload.is_array()) return payload;
  if (!payload.is_object()) return std::nullopt;
  auto first_array = [](const Json& object, std::initializer_list<const char*> keys) -> std::optional<Json> {
    for (const char* key : keys) {
      auto it = object.find(key);
      if (it != object.end() && it->is_array()) return *it;
    }
    return std::nullopt;
  };
  if (auto items = first_array(payload, {"results", "data", "accounts", "items"})) return items;
  // Reached only when "results" is not itself an array, so a paged reply such as {"results":
  // {"items": [...]}} is opened one level down and no deeper.
  if (auto it = payload.find("results"); it != payload.end() && it->is_object())
    return first_array(*it, {"items", "accounts", "data"});
  return std::nullopt;
}

Result<Json> account_rows(const AccountsFetchResult& fetched) {
  if (!fetched.ok) return Result<Json>::failure(fetched.error, Json::array());
  Json items = Json::array();
  for (const Json& row : fetched.items) items.push_back(row);
  return Result<Json>::success(std::move(items));
}

AccountsFetchResult fetch_account_list(const AccountListKind& kind, std::string_view base_url,
                                       std::string_view token, double timeout_s) {
  AccountsFetchResult result;
  result.base_url = site_http::strip_base(base_url);
  if (result.base_url.empty()) {
    result.error = "desktop api base is not configured";
    return result;
  }
  const std::string secret = trim(token);
  if (secret.empty()) {
    result.error = "desktop token is missing";
    return result;
  }
  // Must stay ahead of the first request: the headers built below carry the token, and the probe
  // already sends them.
  if (!site_http::token_transport_allowed(result.base_url)) {
    result.error = site_http::PLAIN_HTTP_TOKEN_ERROR;
    return result;
  }
  const HttpHeaders headers = site_http::make_desktop_headers(secret);

  result.auth_url = site_http::join(result.base_url, DESKTOP_AUTH_ME_PATH);
  const site_http::JsonRequestResult me = site_http::http_json_get(result.auth_url, headers, timeout_s);
  result.auth_status_code = me.status_code;
  // A failed probe is recorded but does not stop the fetch; its error comes back only in the
  // message for a list found at no path.
  result.auth_error = me.ok ? std::string() : me.error;
  result.auth_response_preview = me.body_preview;
  if (me.ok && me.payload) result.connected_email = site_http::extract_user_email(*me.payload);

  for (const std::string& path : kind.paths) {
    const std::string url = site_http::join(result.base_url, path);
    const site_http::JsonRequestResult reply = site_http::http_json_get(url, headers, timeout_s);
    result.attempts.push_back(path + " -> " +
                              (reply.ok
                                   ? "HTTP " + std::to_string(reply.status_code)
                                   : (reply.error.empty() ? std::string("request failed") : reply.error)));
    result.status_code = reply.status_code;
    result.response_preview = reply.body_preview;
    // Only a 404 moves on to the next path. Any other failure, such as a 500 or a refused
    // connection, ends the search with its own error.
    if (!reply.ok && reply.status_code == 404) continue;
    result.endpoint = path;
    result.url = url;
    if (!reply.ok) {
      result.error = reply.error.empty() ? "request failed" : reply.error;
      return result;
    }
    // A successful reply holding no recognizable list counts as an empty one: ok is true with both
    // counts 0.
    const Json payload = reply.payload.value_or(Json::array());
    const Json raw = extract_account_items(payload).value_or(Json::array());
    for (const Json& item : raw)
      if (auto row = kind.normalize(item)) result.items.push_back(std::move(*row));
    if (result.connected_email.empty()) result.connected_email = site_http::extract_user_email(payload);
    result.api_count = static_cast<int>(raw.size());
    result.normalized_count = static_cast<int>(result.items.size());
    result.ok = true;
    return result;
  }
  result.error = kind.not_found;
  if (!result.auth_error.empty()) result.error += ". auth/me: " + result.auth_error;
  return result;
}

}  // namespace vantrel
