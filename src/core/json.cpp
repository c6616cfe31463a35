#include "core/json.h"

#include <QString>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/json_limits.h"
#include "core/json_object_writer.h"

namespace vantrel {
namespace json_cpp {

void append_hex4(std::string& out, unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04x", v & 0xFFFFu);
  out += buf;
}

// Decodes one UTF-8 sequence at i; invalid bytes read as U+FFFD one at a time.
char32_t next_code_point(std::string_view s, size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = 0;
  char32_t cp = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    ++i;
    return 0xFFFD;
  }
  if (i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  const bool overlong = (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += len;
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Bytes copied as they are inside a JSON string: printable ASCII but the
// quote and the backslash.
constexpr std::array<bool, 256> PLAIN_BYTES = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

void write_string(std::string& out, std::string_view s, bool ensure_ascii) {
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    // Printable ASCII that needs no escape is copied as one run.
    size_t run = i;
    while (run < s.size() && PLAIN_BYTES[static_cast<unsigned char>(s[run])]) ++run;
    if (run > i) {
      out.append(s.data() + i, run - i);
      i = run;
      continue;
    }
    const char32_t cp = next_code_point(s, i);
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (cp < 0x20) {
          append_hex4(out, cp);
        } else if (cp >= 0x80 && ensure_ascii) {
          if (cp >= 0x10000) {
            const char32_t v = cp - 0x10000;
            append_hex4(out, 0xD800 + (v >> 10));
            append_hex4(out, 0xDC00 + (v & 0x3FF));
          } else {
            append_hex4(out, cp);
          }
        } else {
          append_utf8(out, cp);
        }
    }
  }
  out += '"';
}

// format_double() into `buffer` (64 bytes), returning the end: numbers are
// written in place, a stored catalog holds tens of thousands of them.
char* write_double(char* buffer, double value) {
  // JSON has no form for these; null keeps the text parseable.
  if (!std::isfinite(value)) return std::copy_n("null", 4, buffer);
  const double magnitude = std::fabs(value);
  if (magnitude < 1e15 && value == std::trunc(value)) {
    // Whole numbers, most of them 0.0: the shortest digits of a whole double
    // below 2^53 are its own, so this is the library's text without its search.
    char* end = buffer;
    if (std::signbit(value)) *end++ = '-';
    end = std::to_chars(end, buffer + 40, static_cast<std::int64_t>(magnitude)).ptr;
    return std::copy_n(".0", 2, end);
  }
  // nlohmann switches to an exponent from 1e15; stored payloads and signed
  // records write plain digits up to 1e16.
  if (magnitude >= 1e15 && magnitude < 1e16) {
    char* end = std::to_chars(buffer, buffer + 40, value, std::chars_format::fixed).ptr;
    if (std::find(buffer, end, '.') == end) end = std::copy_n(".0", 2, end);
    return end;
  }
  // The library's own shortest form ("1.1", "1e-05").
  return nlohmann::detail::to_chars(buffer, buffer + 64, value);
}

void newline(std::string& out, const JsonFormat& f, int depth) {
  out += '\n';
  out.append(static_cast<size_t>(f.indent) * depth, ' ');
}

void write_scalar(std::string& out, const Json& v, bool ensure_ascii) {
  switch (v.type()) {
    case Json::value_t::string:
      write_string(out, v.get_ref<const std::string&>(), ensure_ascii);
      return;
    case Json::value_t::number_float: {
      char buffer[64];
      out.append(buffer, write_double(buffer, v.get<double>()));
      return;
    }
    case Json::value_t::binary:
    case Json::value_t::null:
      out += "null";
      return;
    case Json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: {
      // Written in place: a payload of a thousand drawings holds tens of thousands of numbers.
      char buffer[24];
      const auto written = v.is_number_unsigned()
                               ? std::to_chars(buffer, buffer + sizeof buffer, v.get<std::uint64_t>())
                               : std::to_chars(buffer, buffer + sizeof buffer, v.get<std::int64_t>());
      out.append(buffer, written.ptr);
      return;
    }
    default:
      out += v.dump();
  }
}

void write_value(std::string& out, const Json& v, const JsonFormat& f, int depth) {
  const bool pretty = f.indent >= 0;
  const std::string_view item_sep = pretty ? std::string_view(",") : f.item_sep;
  switch (v.type()) {
    case Json::value_t::object: {
      if (v.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      const auto member = [&](const std::string& key, const Json& val) {
        if (!first) out += item_sep;
        first = false;
        if (pretty) newline(out, f, depth + 1);
        write_string(out, key, f.ensure_ascii);
        out += f.key_sep;
        write_value(out, val, f, depth + 1);
      };
      if (!f.sort_keys) {
        // In stored order, without gathering the members first.
        for (auto it = v.begin(); it != v.end(); ++it) member(it.key(), it.value());
      } else {
        std::vector<std::pair<const std::string*, const Json*>> items;
        items.reserve(v.size());
        for (auto it = v.begin(); it != v.end(); ++it) items.emplace_back(&it.key(), &it.value());
        // Byte order of UTF-8 is code-point order.
        std::stable_sort(items.begin(), items.end(),
                         [](const auto& a, const auto& b) { return *a.first < *b.first; });
        for (const auto& [key, val] : items) member(*key, *val);
      }
      if (pretty) newline(out, f, depth);
      out += '}';
      return;
    }
    case Json::value_t::array: {
      if (v.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const auto& item : v) {
        if (!first) out += item_sep;
        first = false;
        if (pretty) newline(out, f, depth + 1);
        write_value(out, item, f, depth + 1);
      }
      if (pretty) newline(out, f, depth);
      out += ']';
      return;
    }
    default:
      write_scalar(out, v, f.ensure_ascii);
  }
}

// The compact form ("," and ":", stored order, non-ASCII kept) straight
// from the members, without the general writer's format checks: stored
// payloads of megabytes are written this way.
void write_compact(std::string& out, const Json& v) {
  switch (v.type()) {
    case Json::value_t::object: {
      const auto& members = v.get_ref<const Json::object_t&>();
      if (members.empty()) {
        out += "{}";
        return;
      }
      char separator = '{';
      for (const auto& [key, value] : members) {
        out += separator;
        separator = ',';
        write_string(out, key, false);
        out += ':';
        write_compact(out, value);
      }
      out += '}';
      return;
    }
    case Json::value_t::array: {
      const auto& items = v.get_ref<const Json::array_t&>();
      if (items.empty()) {
        out += "[]";
        return;
      }
      char separator = '[';
      for (const Json& item : items) {
        out += separator;
        separator = ',';
        write_compact(out, item);
      }
      out += ']';
      return;
    }
    default:
      write_scalar(out, v, false);
  }
}

bool is_compact(const JsonFormat& f) {
  return f.indent < 0 && f.item_sep == "," && f.key_sep == ":" && !f.sort_keys && !f.ensure_ascii;
}

}  // namespace json_cpp

std::string json_dump(const Json& value, const JsonFormat& format) {
  std::string out;
  if (json_cpp::is_compact(format)) {
    json_cpp::write_compact(out, value);
  } else {
    json_cpp::write_value(out, value, format, 0);
  }
  return out;
}

std::string dump_compact(const Json& value) { return json_dump(value, {}); }

void append_compact(std::string& out, const Json& value) {
  json_cpp::write_compact(out, value);
}

void append_compact_string(std::string& out, std::string_view text) {
  json_cpp::write_string(out, text, false);
}

std::string dump_spaced(const Json& value) {
  JsonFormat f;
  f.item_sep = ", ";
  f.key_sep = ": ";
  return json_dump(value, f);
}

std::string dump_canonical(const Json& value) {
  JsonFormat f;
  f.sort_keys = true;
  return json_dump(value, f);
}

std::string dump_pretty(const Json& value, int indent, bool sort_keys) {
  JsonFormat f;
  f.indent = std::max(0, indent);
  f.key_sep = ": ";
  f.sort_keys = sort_keys;
  return json_dump(value, f);
}

std::string dump_ascii(const Json& value) {
  JsonFormat f;
  f.ensure_ascii = true;
  return json_dump(value, f);
}

std::string format_double(double value) {
  char buffer[64];
  return std::string(buffer, json_cpp::write_double(buffer, value));
}

// Places in the object's vector, hashed and compared by their keys.
struct JsonObjectWriter::Index {
  using Items = Json::object_t::Container;
  struct KeyHash {
    const Items* items;
    std::size_t operator()(std::size_t at) const { return std::hash<std::string_view>{}((*items)[at].first); }
  };
  struct KeyEqual {
    const Items* items;
    bool operator()(std::size_t a, std::size_t b) const { return (*items)[a].first == (*items)[b].first; }
  };
  std::unordered_set<std::size_t, KeyHash, KeyEqual> places;
  explicit Index(const Items* items) : places(items->size() * 2, KeyHash{items}, KeyEqual{items}) {}
};

namespace json_cpp {
// Below this many members a search costs less than the index.
constexpr std::size_t INDEX_FROM = 16;

Json& as_object(Json& object) {
  if (object.is_null()) object = Json::object();
  return object;
}
}  // namespace json_cpp

JsonObjectWriter::JsonObjectWriter(Json& object)
    : items_(
          &static_cast<Json::object_t::Container&>(json_cpp::as_object(object).get_ref<Json::object_t&>())) {
  if (items_->size() >= json_cpp::INDEX_FROM) index_all();
}

JsonObjectWriter::~JsonObjectWriter() = default;
JsonObjectWriter::JsonObjectWriter(JsonObjectWriter&&) noexcept = default;
JsonObjectWriter& JsonObjectWriter::operator=(JsonObjectWriter&&) noexcept = default;

void JsonObjectWriter::index_all() {
  index_ = std::make_unique<Index>(items_);
  for (std::size_t i = 0; i < items_->size(); ++i) index_->places.insert(i);
}

Json& JsonObjectWriter::operator[](std::string key) {
  auto& items = *items_;
  if (!index_) {
    for (auto& item : items)
      if (item.first == key) return item.second;
    items.emplace_back(std::move(key), nullptr);
    if (items.size() < json_cpp::INDEX_FROM) return items.back().second;
    index_all();
    return items.back().second;
  }
  // Placed first, so the index hashes the key where it lies; a repeated
  // key gives its place back.
  items.emplace_back(std::move(key), nullptr);
  const auto [at, added] = index_->places.insert(items.size() - 1);
  if (!added) items.pop_back();
  return items[*at].second;
}

void json_merge_into(Json& target, const Json& more) {
  if (!more.is_object()) return;
  JsonObjectWriter writer(target);
  for (auto it = more.begin(); it != more.end(); ++it) writer[it.key()] = it.value();
}

namespace json_cpp {

// Builds values like the library's own reader (a repeated key keeps its
// first place and takes the last value); objects fill through a writer, so
// one object of 100,000 members no longer reads in half a minute.
class ValueBuilder {
 public:
  ValueBuilder(Json& root, bool allow_exceptions) : root_(root), allow_exceptions_(allow_exceptions) {}

  bool null() { return place(nullptr); }
  bool boolean(bool value) { return place(value); }
  bool number_integer(Json::number_integer_t value) { return place(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return place(value); }
  bool number_float(Json::number_float_t value, const std::string&) { return place(value); }
  bool string(std::string& value) { return place(std::move(value)); }
  bool binary(Json::binary_t& value) { return place(std::move(value)); }
  bool start_object(std::size_t) { return open(Json::value_t::object); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Json::value_t::array); }
  bool end_array() { return close(); }
  bool key(std::string& key) {
    member_ = &(*open_.back().members)[std::move(key)];
    return true;
  }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    failed_ = true;
    if (allow_exceptions_) throw error;
    return false;
  }
  bool failed() const { return failed_; }

 private:
  struct Frame {
    Json* value;
    std::optional<JsonObjectWriter> members;  // for an object
  };

  template <class Value>
  Json* put(Value&& value) {
    if (open_.empty()) {
      root_ = Json(std::forward<Value>(value));
      return &root_;
    }
    Json& parent = *open_.back().value;
    if (parent.is_array()) {
      auto& items = *parent.get_ptr<Json::array_t*>();
      items.emplace_back(std::forward<Value>(value));
      return &items.back();
    }
    *member_ = Json(std::forward<Value>(value));
    return member_;
  }
  template <class Value>
  bool place(Value&& value) {
    (void)put(std::forward<Value>(value));
    return true;
  }
  bool open(Json::value_t type) {
    Json* value = put(type);
    open_.push_back(Frame{value, type == Json::value_t::object ? std::optional<JsonObjectWriter>(std::in_place, *value)
                                                               : std::nullopt});
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  Json& root_;
  const bool allow_exceptions_;
  std::vector<Frame> open_;
  Json* member_ = nullptr;
  bool failed_ = false;
};

// The whole text as one value; discarded on a fault when not throwing. The
// one call of the library's parser that builds values from outside text.
Json build_value(std::string_view text, bool allow_exceptions) {
  Json out;
  ValueBuilder builder(out, allow_exceptions);
  (void)Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json, /*strict=*/true);
  if (builder.failed()) return Json(Json::value_t::discarded);
  return out;
}

}  // namespace json_cpp

bool json_within(std::string_view text, const JsonLimits& limits) {
  int depth = 0;
  std::size_t values = 1;
  if (values > limits.max_values) return false;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limits.max_depth || ++values > limits.max_values) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    } else if (c == ',') {
      if (++values > limits.max_values) return false;
    }
  }
  return true;
}

bool json_depth_within(std::string_view text, int limit) {
  return json_within(text, JsonLimits{.max_depth = limit});
}

bool json_holds_nul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

// The reader every outside text goes through (scripts/check-json-readers
// keeps it so).
std::optional<Json> parse_json(std::string_view text, const JsonLimits& limits) {
  if (json_holds_nul(text) || !json_within(text, limits)) return std::nullopt;
  // Without exceptions: a number beyond a double (1e400) is refused as well.
  Json v = json_cpp::build_value(text, /*allow_exceptions=*/false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

std::optional<Json> parse_json(std::string_view text) {
  return parse_json(text, JsonLimits{});
}

Json parse_json_or_throw(std::string_view text) {
  if (json_holds_nul(text)) throw std::runtime_error("the JSON holds a NUL byte");
  if (!json_depth_within(text))
    throw std::runtime_error("the JSON nests deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels");
  return json_cpp::build_value(text, /*allow_exceptions=*/true);
}

Json parse_json_object(std::string_view text) {
  auto v = parse_json(text);
  if (v && v->is_object()) return std::move(*v);
  return Json::object();
}

namespace json_cpp {

bool json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void skip_spaces(std::string_view t, std::size_t& i) {
  while (i < t.size() && json_space(t[i])) ++i;
}

// Past the string whose quote is at i; false when it never closes.
bool skip_string(std::string_view t, std::size_t& i) {
  for (++i; i < t.size(); ++i) {
    if (t[i] == '\\') {
      ++i;
    } else if (t[i] == '"') {
      ++i;
      return true;
    }
  }
  return false;
}

// Past the value starting at i; false when a bracket or string does not close.
bool skip_value(std::string_view t, std::size_t& i) {
  if (i >= t.size()) return false;
  const char c = t[i];
  if (c == '"') return skip_string(t, i);
  if (c == '{' || c == '[') {
    std::string closers;
    while (i < t.size()) {
      const char d = t[i];
      if (d == '"') {
        if (!skip_string(t, i)) return false;
        continue;
      }
      if (d == '{' || d == '[') {
        closers.push_back(d == '{' ? '}' : ']');
      } else if (d == '}' || d == ']') {
        if (closers.empty() || closers.back() != d) return false;
        closers.pop_back();
        if (closers.empty()) {
          ++i;
          return true;
        }
      }
      ++i;
    }
    return false;
  }
  // A number, true, false or null: up to the next separator.
  const std::size_t start = i;
  while (i < t.size() && !json_space(t[i]) && t[i] != ',' && t[i] != ':' && t[i] != ']' && t[i] != '}' &&
         t[i] != '[' && t[i] != '{' && t[i] != '"')
    ++i;
  return i > start;
}

// A key's text, quotes included, as its string; escapes, control bytes and
// non-ASCII bytes go through the reader.
std::optional<std::string> key_of(std::string_view quoted) {
  const std::string_view inner = quoted.substr(1, quoted.size() - 2);
  const bool plain = std::all_of(inner.begin(), inner.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u < 0x80 && c != '\\';
  });
  if (plain) return std::string(inner);
  std::optional<Json> key = parse_json(quoted);
  if (!key || !key->is_string()) return std::nullopt;
  return key->get<std::string>();
}

// The items of an object or array text; `item` reads one at i and answers
// false to stop.
template <typename Item>
bool for_each_item(std::string_view t, char open, char close, Item item) {
  std::size_t i = 0;
  skip_spaces(t, i);
  if (i >= t.size() || t[i] != open) return false;
  ++i;
  skip_spaces(t, i);
  if (i < t.size() && t[i] == close) {
    ++i;
  } else {
    for (;;) {
      skip_spaces(t, i);
      if (!item(i)) return false;
      skip_spaces(t, i);
      if (i >= t.size()) return false;
      if (t[i] == ',') {
        ++i;
        continue;
      }
      if (t[i] != close) return false;
      ++i;
      break;
    }
  }
  skip_spaces(t, i);
  return i == t.size();
}

}  // namespace json_cpp

std::optional<std::vector<std::pair<std::string, std::string_view>>> json_object_member_texts(
    std::string_view text) {
  if (json_holds_nul(text)) return std::nullopt;
  std::vector<std::pair<std::string, std::string_view>> members;
  const bool read = json_cpp::for_each_item(text, '{', '}', [&](std::size_t& i) {
    if (i >= text.size() || text[i] != '"') return false;
    const std::size_t key_start = i;
    if (!json_cpp::skip_string(text, i)) return false;
    std::optional<std::string> key = json_cpp::key_of(text.substr(key_start, i - key_start));
    if (!key) return false;
    json_cpp::skip_spaces(text, i);
    if (i >= text.size() || text[i] != ':') return false;
    ++i;
    json_cpp::skip_spaces(text, i);
    const std::size_t value_start = i;
    if (!json_cpp::skip_value(text, i)) return false;
    members.emplace_back(std::move(*key), text.substr(value_start, i - value_start));
    return true;
  });
  if (!read) return std::nullopt;
  return members;
}

std::optional<std::vector<std::string_view>> json_array_element_texts(std::string_view text) {
  if (json_holds_nul(text)) return std::nullopt;
  std::vector<std::string_view> elements;
  const bool read = json_cpp::for_each_item(text, '[', ']', [&](std::size_t& i) {
    const std::size_t start = i;
    if (!json_cpp::skip_value(text, i)) return false;
    elements.push_back(text.substr(start, i - start));
    return true;
  });
  if (!read) return std::nullopt;
  return elements;
}

QString to_qstring(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string to_std(const QString& text) { return text.toStdString(); }

namespace json_cpp {
// The one null that both member readers hand back for a member not there.
const Json& null_value() {
  static const Json null;
  return null;
}

// Comparing lengths first passes most keys over without touching their bytes.
bool same_key(const std::string& name, std::string_view key) {
  return name.size() == key.size() && std::memcmp(name.data(), key.data(), key.size()) == 0;
}
}  // namespace json_cpp

const Json& json_member(const Json& object, const char* key) {
  if (!object.is_object()) return json_cpp::null_value();
  // An ordered object is searched in a line (hot in the trade-row pass).
  const std::string_view wanted(key);
  for (const auto& [name, value] : object.get_ref<const Json::object_t&>())
    if (json_cpp::same_key(name, wanted)) return value;
  return json_cpp::null_value();
}

const Json& json_member_at(const Json& object, std::string_view key, std::size_t& at) {
  if (!object.is_object()) return json_cpp::null_value();
  // An object's keys are unique, so the one found at the hint is the first.
  const auto& members = object.get_ref<const Json::object_t&>();
  if (at < members.size()) {
    const auto& hinted = *std::next(members.begin(), std::ptrdiff_t(at));
    if (json_cpp::same_key(hinted.first, key)) return hinted.second;
  }
  std::size_t i = 0;
  for (const auto& [name, value] : members) {
    if (json_cpp::same_key(name, key)) {
      at = i;
      return value;
    }
    ++i;
  }
  return json_cpp::null_value();
}

}  // namespace vantrel
