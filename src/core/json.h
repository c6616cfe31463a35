#pragma once
// One JSON value type for every layer, and the writers the system uses.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

class QString;

namespace vantrel {

// Keeps key order, which stored payloads, compact exports and digests rely on.
using Json = nlohmann::ordered_json;

struct JsonFormat {
  int indent = -1;  // below 0: one line
  std::string_view item_sep = ",";
  std::string_view key_sep = ":";
  bool sort_keys = false;     // by code point
  bool ensure_ascii = false;  // escape non-ASCII as \uXXXX
};

std::string json_dump(const Json& value, const JsonFormat& format);

// "," and ":" separators, key order kept, non-ASCII kept.
std::string dump_compact(const Json& value);
// The compact text appended to `out`, for writers that stream a large
// value from parts rather than build it first.
void append_compact(std::string& out, const Json& value);
void append_compact_string(std::string& out, std::string_view text);
// ", " and ": " separators, key order kept, non-ASCII kept.
std::string dump_spaced(const Json& value);
// Keys sorted by code point at every level, no whitespace, non-ASCII kept.
std::string dump_canonical(const Json& value);
// Indented lines ("," at line ends, ": " after keys), non-ASCII kept.
std::string dump_pretty(const Json& value, int indent = 2, bool sort_keys = false);
// Compact with non-ASCII written as escapes.
std::string dump_ascii(const Json& value);

// Shortest text that reads back exactly, with ".0" on whole numbers.
std::string format_double(double value);

// Deepest nesting of arrays and objects a reader accepts. Deeper text is
// refused before a value is built: building, copying and writing values
// recurse, and hostile files nest a hundred thousand levels.
inline constexpr int MAX_JSON_DEPTH = 512;

// Whether the text nests no deeper than the limit (strings skipped).
bool json_depth_within(std::string_view text, int limit = MAX_JSON_DEPTH);
// Parsed value, or nothing for text that is not JSON (a NUL byte anywhere
// included) or nests too deep.
std::optional<Json> parse_json(std::string_view text);

// A member of an object, or null when the value is no object or lacks it.
const Json& json_member(const Json& object, const char* key);
// The same, looking first at the place `at` and leaving `at` where the key
// was: records of one layout, read in a row, skip the search after the first.
const Json& json_member_at(const Json& object, std::string_view key, std::size_t& at);
// The same, throwing nlohmann's parse error or std::runtime_error (too deep,
// a NUL byte) with the reason, for readers that report why.
Json parse_json_or_throw(std::string_view text);
// Parsed object, or an empty object for anything else.
Json parse_json_object(std::string_view text);

QString to_qstring(std::string_view text);
std::string to_std(const QString& text);

}  // namespace vantrel
