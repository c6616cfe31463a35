#pragma once
// Naming an instrument: the full symbol (exchange, colon, symbol) kept in
// stores and keys, and the display symbol that goes on the wire and to the
// user. Pure rules shared by every layer.
#include <string>
#include <string_view>

#include "core/json.h"

namespace vantrel {

// The one alias: "GPBUSD" reads as "GBPUSD".
std::string symbol_alias(std::string_view symbol);

// The upper-cased part after the first colon, or the whole text.
std::string display_symbol_from_full(std::string_view value);
std::string display_symbol_from_full(const Json& value);  // null gives ""
inline std::string display_symbol_from_full(const std::string& value) {
  return display_symbol_from_full(std::string_view(value));
}
inline std::string display_symbol_from_full(const char* value) {
  return display_symbol_from_full(std::string_view(value ? value : ""));
}

// The full symbol of user text: any exchange written in the text is
// replaced by `exchange`; "" for empty input. With an empty exchange and
// `keep_empty_exchange` cleared, the symbol alone.
std::string normalize_symbol(std::string_view text, std::string_view exchange = "",
                             bool keep_empty_exchange = true);

// Six letters, both halves among the 17 common currency codes.
bool is_probable_spot_fx_symbol(std::string_view symbol);

}  // namespace vantrel
