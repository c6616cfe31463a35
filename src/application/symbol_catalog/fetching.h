#pragma once
// The symbol catalog and the chart symbol metadata from the data server's
// HTTP API. Each fetch tries three candidate addresses in order and takes
// the first answer that yields rows. Blocking (4 s per request, at most
// three requests): call from a worker thread. Never throws.
#include <string>
#include <string_view>
#include <vector>

#include "core/http_request.h"
#include "core/json.h"
#include "core/result.h"

namespace vantrel {

struct SymbolCatalogFetch {
  bool ok = false;
  std::vector<Json> rows;
  // "no_api_base", "invalid_payload", "empty" or what failed.
  std::string error;
  std::string url;  // the last address requested
};

inline constexpr double SYMBOL_CATALOG_REQUEST_TIMEOUT_S = 4.0;

SymbolCatalogFetch fetch_symbol_catalog_blocking(std::string_view api_base, std::string_view token);
SymbolCatalogFetch fetch_chart_symbol_metadata_blocking(std::string_view api_base, std::string_view token);

// Rows {name, priority, provider_code, broker_name, broker_server_name,
// account_type, provider_symbol, canonical_symbol, display_symbol} of an
// answer's "rows", or of its "symbols" list of plain names.
std::vector<Json> catalog_rows_from_payload(const Json& payload);
// Rows {symbol, digits, point, point_value_usd} of an answer's "rows".
std::vector<Json> metadata_rows_from_payload(const Json& payload);

// The API base without a final "/backend/api" or "/api/proxy".
std::string server_root_from_api_base(std::string_view api_base);
// Trimmed, blanks and repeats dropped, first occurrence and order kept.
std::vector<std::string> unique_urls(const std::vector<std::string>& urls);

// The candidate addresses of each fetch, in order.
std::vector<std::string> symbol_catalog_urls(std::string_view api_base);
std::vector<std::string> chart_symbol_metadata_urls(std::string_view api_base);

// "User-Agent" and "Accept", and the three token headers unless the token is blank.
HttpHeaders _headers(std::string_view token);
// One GET: an empty body is an empty object, another JSON object the
// answer; any other JSON value fails with "invalid_payload".
Result<Json> _request_json(const std::string& url, std::string_view token,
                           double timeout_s = SYMBOL_CATALOG_REQUEST_TIMEOUT_S);

}  // namespace vantrel
