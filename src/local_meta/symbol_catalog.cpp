#include "local_meta/symbol_catalog.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "core/field_rules.h"
#include "core/value_rules.h"

namespace vantrel {
namespace symbol_catalog_cpp {

const char* const kForexHints[] = {"forex", "fx", "currenc"};
const char* const kIndexHints[] = {"index", "indices"};
const char* const kMetalHints[] = {"metal", "bullion"};
const char* const kCryptoHints[] = {"crypto", "coin", "digital asset"};
const char* const kMetalCodes[] = {"XAU", "XAG", "XPT", "XPD"};
const char* const kCryptoCodes[] = {"BTC", "ETH", "LTC", "XRP", "SOL", "ADA", "DOGE", "BNB", "DOT", "AVAX"};
const char* const kIndexCodes[] = {"US30",  "DJ30",   "DJI",   "US500", "SPX",  "SP500",  "NAS100",
                                   "USTEC", "DE40",   "DAX",   "UK100", "FTSE", "JP225",  "NIKKEI",
                                   "HK50",  "AUS200", "FRA40", "CAC40", "EU50", "STOXX50"};
const std::set<std::string> kCurrencies = {
    "AED", "ARS", "AUD", "BGN", "BHD", "BRL", "CAD", "CHF", "CLP", "CNY", "COP", "CZK", "DKK", "EGP", "EUR",
    "GBP", "HKD", "HUF", "IDR", "ILS", "INR", "ISK", "JPY", "KRW", "KWD", "MXN", "MYR", "NOK", "NZD", "OMR",
    "PEN", "PHP", "PLN", "QAR", "RON", "RUB", "SAR", "SEK", "SGD", "THB", "TRY", "TWD", "USD", "VND", "ZAR"};

template <std::size_t N>
bool contains_any(const std::string& text, const char* const (&words)[N]) {
  return std::any_of(std::begin(words), std::end(words),
                     [&](const char* word) { return text.find(word) != std::string::npos; });
}

template <std::size_t N>
bool starts_with_any(const std::string& text, const char* const (&words)[N]) {
  return std::any_of(std::begin(words), std::end(words),
                     [&](const char* word) { return text.rfind(word, 0) == 0; });
}

std::string letters_and_digits(const std::string& text) {
  std::string out;
  for (const char c : text)
    if (std::isalnum(static_cast<unsigned char>(c))) out.push_back(c);
  return out;
}

// In place: a category is asked for every row of catalogs of thousands.
const Json& record_or_empty(const Json& row) {
  static const Json empty = Json::object();
  return row.is_object() ? row : empty;
}

// The key, else the row's symbol, else its name, trimmed.
std::string entry_symbol(const std::string& key, const Json& row) {
  std::string symbol = trim(key);
  if (symbol.empty()) symbol = trim(text_of(row, "symbol"));
  if (symbol.empty()) symbol = trim(text_of(row, "name"));
  return symbol;
}

int category_rank(const std::string& category) {
  const auto& order = LOCAL_META_DEFAULT_CATEGORIES;
  const auto it = std::find(order.begin(), order.end(), category);
  return it == order.end() ? static_cast<int>(order.size()) : static_cast<int>(it - order.begin());
}

}  // namespace symbol_catalog_cpp

std::vector<std::string> normalize_symbol_list(const Json& values, int limit) {
  std::vector<std::string> out;
  if (!values.is_array()) return out;
  std::set<std::string> seen;
  for (const auto& value : values) {
    if (limit > 0 && static_cast<int>(out.size()) >= limit) break;
    const std::string symbol = trim(value.is_string() ? value.get<std::string>() : to_text(value));
    if (symbol.empty() || !seen.insert(case_fold(symbol)).second) continue;
    out.push_back(symbol);
  }
  return out;
}

std::string symbol_category(std::string_view symbol, const Json& row) {
  namespace c = symbol_catalog_cpp;
  const Json& record = c::record_or_empty(row);
  std::string name = to_upper(c::entry_symbol(std::string(symbol), record));
  std::string path = to_lower(text_of(record, "path"));
  std::replace(path.begin(), path.end(), '/', '\\');
  const std::string text = path + " " + to_lower(text_of(record, "description"));
  if (c::contains_any(text, c::kForexHints)) return "Forex";
  if (c::contains_any(text, c::kIndexHints)) return "Indices";
  if (c::contains_any(text, c::kMetalHints)) return "Metals";
  if (c::contains_any(text, c::kCryptoHints)) return "Crypto";
  const std::string compact = c::letters_and_digits(name);
  if (c::starts_with_any(compact, c::kMetalCodes)) return "Metals";
  if (c::contains_any(compact, c::kCryptoCodes)) return "Crypto";
  if (c::contains_any(compact, c::kIndexCodes)) return "Indices";
  const std::string base = to_upper(trim(text_of(record, "currency_base")));
  const std::string profit = to_upper(trim(text_of(record, "currency_profit")));
  if (c::kCurrencies.count(base) && c::kCurrencies.count(profit)) return "Forex";
  return "Other";
}

std::vector<std::string> default_account_symbols(const Json& metadata, int limit) {
  namespace c = symbol_catalog_cpp;
  struct Candidate {
    bool visible;
    bool selected;
    int category;
    std::string path;
    std::string symbol;
  };
  std::vector<Candidate> candidates;
  if (metadata.is_object()) {
    for (const auto& [key, value] : metadata.items()) {
      const Json& row = c::record_or_empty(value);
      const std::string symbol = c::entry_symbol(key, row);
      if (symbol.empty()) continue;
      const int rank = c::category_rank(symbol_category(symbol, row));
      if (rank >= static_cast<int>(LOCAL_META_DEFAULT_CATEGORIES.size())) continue;
      candidates.push_back({truthy(row.value("visible", Json(false))),
                            truthy(row.value("select", Json(false))), rank, case_fold(text_of(row, "path")),
                            symbol});
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return std::tie(b.visible, b.selected, a.category, a.path, a.symbol) <
           std::tie(a.visible, a.selected, b.category, b.path, b.symbol);
  });
  Json names = Json::array();
  for (const auto& candidate : candidates) names.push_back(candidate.symbol);
  return normalize_symbol_list(names, limit);
}

Json selected_metadata(const Json& metadata, const Json& symbols) {
  namespace c = symbol_catalog_cpp;
  std::set<std::string> wanted;
  for (const auto& symbol : normalize_symbol_list(symbols, LOCAL_META_SYMBOL_LIMIT))
    wanted.insert(case_fold(symbol));
  Json out = Json::object();
  if (!metadata.is_object()) return out;
  for (const auto& [key, value] : metadata.items()) {
    if (!value.is_object()) continue;
    const std::string symbol = c::entry_symbol(key, value);
    if (symbol.empty() || !wanted.count(case_fold(symbol))) continue;
    Json row = value;
    row["symbol"] = symbol;
    std::string name = trim(text_of(value, "name"));
    if (name.empty()) name = symbol;
    row["name"] = name;
    std::string broker = trim(text_of(value, "broker_symbol"));
    row["broker_symbol"] = broker.empty() ? name : broker;
    row["category"] = symbol_category(symbol, row);
    out[symbol] = std::move(row);
  }
  return out;
}

}  // namespace vantrel
