#pragma once
// Readers that bound what a text may build beyond the depth limit, and the
// SAX walk for readers that build no value. Like parse_json, the only way
// to the library's parser outside core/json (scripts/check-json-readers).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"

namespace vantrel {

// The value bound counts arrays, objects and separators, an upper bound of
// the values the text holds: a reader whose records have a known size
// refuses a text of tiny values (each costs tens of bytes once built)
// before building it.
struct JsonLimits {
  int max_depth = MAX_JSON_DEPTH;
  std::size_t max_values = static_cast<std::size_t>(-1);
};

// Whether the text holds a NUL byte, which no JSON text does: the library's
// reader takes one outside a string for the end of the text, so
// `{"a":1}` NUL `junk` would read as {"a":1}. Every reader here refuses it.
bool json_holds_nul(std::string_view text);
// Whether the text keeps within both limits (strings skipped).
bool json_within(std::string_view text, const JsonLimits& limits);
// Parsed value, or nothing for text that is not JSON or passes the limits.
std::optional<Json> parse_json(std::string_view text, const JsonLimits& limits);

// The members of an object text, each key read and each value left as its
// text, without building a value; nothing when the text is no object or its
// brackets, strings or separators are broken. Only where a value ends is
// checked: read a value with parse_json before trusting it. Lets a reader
// of a large, mostly unchanged payload parse only the parts that changed.
std::optional<std::vector<std::pair<std::string, std::string_view>>> json_object_member_texts(
    std::string_view text);
// The same for the elements of an array text.
std::optional<std::vector<std::string_view>> json_array_element_texts(std::string_view text);

// Walks the text through a SAX handler that builds no value (the library's
// walk keeps its own stack, so deep text does not recurse); whether the
// text was read to its end without the handler stopping.
template <class Handler>
bool sax_parse_json(std::string_view text, Handler& handler) {
  if (json_holds_nul(text)) return false;
  return Json::sax_parse(text.begin(), text.end(), &handler, Json::input_format_t::json, true);
}

}  // namespace vantrel
