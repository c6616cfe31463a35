#pragma once
// The rules of a real server's quotes that take plain values: a positive
// price of a quote under any spelling of its keys, the digits prices show,
// the spellings a symbol is matched under, and a number's fixed text without
// trailing zeros. Pure; any thread.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/json.h"

namespace vantrel {

// A finite number above 0 (a number or its text); none otherwise.
std::optional<double> real_server_positive_finite(const Json& value);
// Fixed-point text with trailing zeros, then a trailing point, removed.
std::string real_server_stripped_fixed(double value, int digits);
std::optional<double> _real_server_quote_float(const Json& quote, const std::vector<std::string>& keys);
int _real_server_infer_digits(const std::vector<std::optional<double>>& prices);
std::set<std::string> _real_server_symbol_variants(const std::string& symbol);
bool _real_server_symbols_match(const std::string& left, const std::string& right);

}  // namespace vantrel
