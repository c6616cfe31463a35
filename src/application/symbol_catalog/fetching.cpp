/*
 * Fetches the symbol catalog and the chart symbol metadata over HTTP, blocking the calling thread.
 * Both public fetches share one loop, which takes a list of candidate URLs and a row parser and
 * stops at the first address that yields rows. Failures are carried in the result's error text,
 * and the next candidate is tried after one. The parsers turn differing payload shapes into
 * uniform rows and drop unusable entries.
 */
#include "application/symbol_catalog/fetching.h"

#include <set>

#include "core/config.h"
#include "core/field_rules.h"
#include "core/value_rules.h"
#include "desktop_api/site_http.h"

namespace vantrel {
namespace fetching_cpp {

constexpr std::size_t kMaxErrorChars = 2000;

std::string without_trailing_slashes(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

std::string api_base_of(std::string_view api_base) {
  // Blanks go first, since a trailing blank would otherwise hide the slashes behind it.
  return without_trailing_slashes(trim(api_base));
}

// A relative path under a base taken as a folder; nothing under no base.
std::string under(const std::string& base, std::string_view relative) {
  if (base.empty()) return {};
  // Leading slashes of the relative part are dropped so that the join has exactly one; its
  // trailing slash stays, as in `catalog/`.
  const auto first = relative.find_first_not_of('/');
  return without_trailing_slashes(base) + "/" +
         std::string(first == std::string_view::npos ? std::string_view() : relative.substr(first));
}

std::string cut(std::string text) {
  if (text.size() > kMaxErrorChars) text.resize(kMaxErrorChars);
  return text;
}

// The body as UTF-8 with undecodable bytes dropped.
std::string valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    // The lead byte's high bits give the sequence length; 0 marks a stray continuation byte or an
    // impossible lead.
    std::size_t length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    // The length test comes before the continuation bytes are read, so a sequence cut off at the
    // end of the body is not read past it.
    bool valid = length > 0 && i + length <= bytes.size();
    for (std::size_t k = 1; valid && k < length; ++k)
      valid = (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
    if (valid && length > 1) {
      // Overlong forms, surrogates and code points beyond U+10FFFF are not UTF-8.
      char32_t cp = b & (0xFF >> (length + 1));
      // Each continuation byte adds its low six bits to the payload bits left from the lead byte.
      for (std::size_t k = 1; k < length; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
      // Indexed by sequence length. The bytes C0 80 decode to 0, below the two-byte minimum of
      // 0x80, so they are rejected.
      constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
      valid = cp >= kMinimum[length] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    }
    if (valid) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      // Skips one byte only, so a valid character right after a broken lead byte is still found.
      ++i;
    }
  }
  return out;
}

bool present(const Json& item, const char* key) {
  auto it = item.find(key);
  return it != item.end() && !it->is_null();
}

using RowsOf = std::vector<Json> (*)(const Json&);

SymbolCatalogFetch fetch(std::string_view api_base, std::string_view token,
                         std::vector<std::string> (*urls_of)(std::string_view), RowsOf rows_of) {
  SymbolCatalogFetch result;
  if (api_base_of(api_base).empty()) {
    result.error = "no_api_base";
    return result;
  }
  std::string last_error;
  for (const auto& url : urls_of(api_base)) {
    // Set before the request, so a failed result names the last address tried.
    result.url = url;
    const auto answer = _request_json(url, token);
    if (!answer.ok) {
      last_error = answer.error;
      continue;
    }
    result.rows = rows_of(answer.data);
    // When the parser finds nothing, objects under `symbols` are taken unchanged. These rows lack
    // the parser's normalized fields, so readers of the result cannot count on them being present.
    if (result.rows.empty()) {
      auto symbols = answer.data.find("symbols");
      if (symbols != answer.data.end() && symbols->is_array())
        for (const auto& item : *symbols)
          if (item.is_object()) result.rows.push_back(item);
    }
    if (!result.rows.empty()) {
      result.ok = true;
      return result;
    }
    last_error = "empty";
  }
  // The error is that of the last candidate, not the first: a failed request followed by an answer
  // without rows reports `empty`.
  result.error = last_error.empty() ? "empty" : last_error;
  return result;
}

}  // namespace fetching_cpp

std::string server_root_from_api_base(std::string_view api_base) {
  using namespace fetching_cpp;
  std::string base = api_base_of(api_base);
  // Compared in lower case but cut from the original text, so the root keeps its spelling:
  // Host/Backend/API gives Host. At most one ending is removed.
  for (std::string_view ending : {"/backend/api", "/api/proxy"}) {
    if (base.size() >= ending.size() && to_lower(base.substr(base.size() - ending.size())) == ending)
      return without_trailing_slashes(base.substr(0, base.size() - ending.size()));
  }
  return base;
}

std::vector<std::string> unique_urls(const std::vector<std::string>& urls) {
  std::vector<std::string> unique;
  std::set<std::string> seen;
  for (const auto& u : urls) {
    std::string url = trim(u);
    // The set only tells whether a URL was seen; the vector keeps the order, which is the order of
    // the attempts. Empty entries, as `under` returns for an empty root, disappear here.
    if (!url.empty() && seen.insert(url).second) unique.push_back(std::move(url));
  }
  return unique;
}

std::vector<std::string> symbol_catalog_urls(std::string_view api_base) {
  using fetching_cpp::under;
  const std::string base = fetching_cpp::api_base_of(api_base);
  const std::string root = server_root_from_api_base(api_base);
  // Order matters, because the fetch loop stops at the first address with rows: the proxy under
  // the server root comes before the two addresses under the API base.
  return unique_urls({under(root, "api/proxy/catalog/"),
                      under(base, "catalog/symbols") + "?selected=1&status=active&visible=1",
                      under(base, "catalog/")});
}

std::vector<std::string> chart_symbol_metadata_urls(std::string_view api_base) {
  using fetching_cpp::under;
  const std::string base = fetching_cpp::api_base_of(api_base);
  const std::string root = server_root_from_api_base(api_base);
  return unique_urls(
      {under(root, "api/proxy/catalog/"), under(base, "chart/symbol-metadata"), under(base, "catalog/")});
}

HttpHeaders _headers(std::string_view token) {
  return site_http::make_desktop_headers(token);
}

Result<Json> _request_json(const std::string& url, std::string_view token, double timeout_s) {
  using fetching_cpp::cut;
  HttpRequest request;
  request.url = url;
  request.headers = _headers(token);
  request.options = config::urlopen_kwargs_for(url, timeout_s);
  const HttpResponse response = http_request(request);
  // No answer at all is told apart from an HTTP error status, since only the former has a
  // transport error text to pass on.
  if (!response.answered()) return Result<Json>::failure(cut(response.error));
  if (!response.ok()) return Result<Json>::failure(cut("HTTP Error " + std::to_string(response.status)));
  const std::string body = fetching_cpp::valid_utf8(response.body);
  // An empty body counts as an empty object, so the fetch loop sees an answer without rows and not
  // malformed JSON.
  if (body.empty()) return Result<Json>::success(Json::object());
  const auto parsed = parse_json(body);
  if (!parsed) return Result<Json>::failure(cut("malformed JSON answer from " + url));
  // Callers look up keys in the data, so an array or a bare value is refused here.
  if (!parsed->is_object()) return Result<Json>::failure("invalid_payload");
  return Result<Json>::success(*parsed);
}

std::vector<Json> catalog_rows_from_payload(const Json& payload) {
  if (!payload.is_object()) return {};
  // (item, 1-based priority)
  std::vector<std::pair<Json, long long>> items;
  auto rows = payload.find("rows");
  auto symbols = payload.find("symbols");
  // An empty `rows` array does not win; `symbols` is then tried.
  if (rows != payload.end() && rows->is_array() && !rows->empty()) {
    long long position = 0;
    // Priority is the position in the payload, counted before unusable items are dropped: if the
    // second of three has no name, the output has priorities 1 and 3.
    for (const auto& item : *rows) items.emplace_back(item, ++position);
  } else if (symbols != payload.end() && symbols->is_array()) {
    for (const auto& value : *symbols) {
      // Objects are left out here; when no plain symbol remains, the fetch loop picks them up
      // itself.
      if (value.is_object() || trim(to_text(value)).empty()) continue;
      Json item = Json::object();
      // Unlike `rows`, skipped entries leave no gap: A, a blank and B get priorities 1 and 2.
      item["symbol"] = value;
      items.emplace_back(std::move(item), static_cast<long long>(items.size()) + 1);
    }
  }

  std::vector<Json> out;
  for (const auto& entry : items) {
    // Named references, not a structured binding: clang before 16 cannot
    // capture a binding in the lambda below.
    const Json& item = entry.first;
    const auto priority = entry.second;
    if (!item.is_object()) continue;
    const std::string name = to_upper(first_text(item, {"symbol", "name"}));
    if (name.empty()) continue;
    // Fills a missing symbol variant with the row's own name, so these fields are never empty in
    // the output.
    const auto or_name = [&](std::initializer_list<const char*> keys) {
      const std::string value = to_upper(first_text(item, keys));
      return value.empty() ? name : value;
    };
    Json row = Json::object();
    row["name"] = name;
    row["priority"] = priority;
    for (const char* key : {"provider_code", "broker_name", "broker_server_name", "account_type"})
      row[key] = trim(text_of(item, key));
    row["provider_symbol"] = or_name({"provider_symbol"});
    row["canonical_symbol"] = or_name({"canonical_symbol"});
    row["display_symbol"] = or_name({"display_name", "symbol"});
    out.push_back(std::move(row));
  }
  return out;
}

std::vector<Json> metadata_rows_from_payload(const Json& payload) {
  using fetching_cpp::present;
  if (!payload.is_object()) return {};
  auto rows = payload.find("rows");
  if (rows == payload.end() || !rows->is_array()) return {};
  std::vector<Json> out;
  for (const auto& item : *rows) {
    if (!item.is_object()) continue;
    const std::string symbol = to_upper(first_text(item, {"symbol"}));
    // Missing, null and unreadable values all become 0, which the check below rejects.
    const long long digits = present(item, "digits") ? to_int(item["digits"]).value_or(0) : 0;
    const double point = present(item, "point") ? to_finite(item["point"]).value_or(0.0) : 0.0;
    // A null `point_value_usd` counts as missing, so a `point_value` of 5 beside it is used.
    const char* value_key = present(item, "point_value_usd") ? "point_value_usd"
                            : present(item, "point_value")   ? "point_value"
                                                             : nullptr;
    // With neither key the value is 0 and the row stays; a key that holds an unreadable value
    // gives none, and the row is dropped.
    const auto value = value_key ? to_finite(item[value_key]) : std::optional<double>(0.0);
    if (symbol.empty() || digits <= 0 || point <= 0.0 || !value.has_value()) continue;
    Json row = Json::object();
    row["symbol"] = symbol;
    row["digits"] = digits;
    row["point"] = point;
    // Written under one name whichever key supplied it, so readers need not know both.
    row["point_value_usd"] = value.value_or(0.0);
    out.push_back(std::move(row));
  }
  return out;
}

SymbolCatalogFetch fetch_symbol_catalog_blocking(std::string_view api_base, std::string_view token) {
  // The URL builder and the row parser are all that distinguishes this fetch from the metadata
  // one.
  return fetching_cpp::fetch(api_base, token, &symbol_catalog_urls, &catalog_rows_from_payload);
}

SymbolCatalogFetch fetch_chart_symbol_metadata_blocking(std::string_view api_base, std::string_view token) {
  return fetching_cpp::fetch(api_base, token, &chart_symbol_metadata_urls, &metadata_rows_from_payload);
}

}  // namespace vantrel
