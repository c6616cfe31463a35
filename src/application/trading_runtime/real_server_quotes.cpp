#include "application/trading_runtime/real_server_quotes.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "core/value_rules.h"

namespace vantrel {

namespace real_server_quotes_cpp {

std::string capitalised(const std::string& key) {
  std::string text = to_lower(key);
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace real_server_quotes_cpp

std::optional<double> real_server_positive_finite(const Json& value) {
  if (value.is_null()) return std::nullopt;
  if (value.is_string() && trim(value.get<std::string>()).empty()) return std::nullopt;
  const std::optional<double> number = to_number(value);
  if (!number || !std::isfinite(*number) || *number <= 0.0) return std::nullopt;
  return number;
}

std::string real_server_stripped_fixed(double value, int digits) {
  std::string text = format_fixed(value, digits);
  if (text.find('.') == std::string::npos) return text;
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

std::optional<double> _real_server_quote_float(const Json& quote, const std::vector<std::string>& keys) {
  if (!quote.is_object()) return std::nullopt;
  std::vector<std::string> candidates;
  for (const std::string& key : keys) {
    for (const std::string& candidate :
         {key, to_lower(key), to_upper(key), real_server_quotes_cpp::capitalised(key)}) {
      if (std::find(candidates.begin(), candidates.end(), candidate) == candidates.end())
        candidates.push_back(candidate);
    }
  }
  for (const std::string& candidate : candidates) {
    if (!quote.contains(candidate)) continue;
    if (std::optional<double> value = real_server_positive_finite(quote.at(candidate))) return value;
  }
  return std::nullopt;
}

int _real_server_infer_digits(const std::vector<std::optional<double>>& prices) {
  int digits = 0;
  for (const std::optional<double>& price : prices) {
    if (!price || !std::isfinite(*price) || *price <= 0.0) continue;
    const std::string text = real_server_stripped_fixed(*price, 10);
    const std::size_t point = text.find('.');
    if (point != std::string::npos) digits = std::max(digits, static_cast<int>(text.size() - point - 1));
  }
  return std::min(digits, 8);
}

std::set<std::string> _real_server_symbol_variants(const std::string& symbol) {
  std::set<std::string> variants;
  const std::string text = to_upper(trim(symbol));
  if (!text.empty()) variants.insert(text);
  const std::size_t colon = text.find(':');
  if (colon != std::string::npos) {
    const std::string tail = trim(text.substr(colon + 1));
    if (!tail.empty()) variants.insert(tail);
  }
  return variants;
}

bool _real_server_symbols_match(const std::string& left, const std::string& right) {
  const std::set<std::string> a = _real_server_symbol_variants(left);
  for (const std::string& variant : _real_server_symbol_variants(right)) {
    if (a.count(variant)) return true;
  }
  return false;
}

}  // namespace vantrel
