/*
 * Turns loosely typed JSON for trade-journal settings, fields and entries into bounded objects
 * with known keys, replacing, clamping or dropping what does not fit. Stored text enters through
 * the `_from_text` functions, which parse it and hand it to the normalizers; these build new JSON
 * values from the small coercion and cleaning helpers and leave their input untouched. Normalizers
 * also run on output of their own, as when an existing entry is rebuilt, so a change to one must
 * leave already clean values as they are. Field ids and trade keys are cleaned the same way when
 * stored and when looked up, which is what makes the two match.
 */
#include "core/journal_settings.h"

#include <QDir>
#include <QRegularExpression>
#include <QString>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "core/clock.h"
#include "core/config.h"
#include "core/value_rules.h"

namespace vantrel {
namespace journal_settings_cpp {

// Upper clamp for both entry timestamps: a later time is stored as this value, not rejected.
constexpr long long MAX_ENTRY_TIME_MS = 4'102'444'800'000;  // 2100-01-01T00:00:00Z
constexpr int MAX_VIDEO_DIR_LEN = 1024;
constexpr int MAX_MICROPHONE_ID_LEN = 512;
constexpr int MAX_FIELD_ID_LEN = 80;
constexpr int MAX_TRADE_KEY_LEN = 96;
constexpr int MAX_FILE_KEY_LEN = 120;
// Counted after cleaning and removal of duplicates, so blank or repeated paths do not use up the
// allowance.
constexpr std::size_t MAX_VIDEO_PARTS = 256;

}  // namespace journal_settings_cpp

// Gives text for any JSON type: null becomes "", and arrays and objects become their serialized
// form. Zero and false still give text here; value_text is the variant that blanks them.
std::string _plain_text(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      return value.get<std::string>();
    case Json::value_t::boolean:
      return value.get<bool>() ? "True" : "False";
    case Json::value_t::number_integer:
      return std::to_string(value.get<long long>());
    case Json::value_t::number_unsigned:
      return std::to_string(value.get<unsigned long long>());
    case Json::value_t::number_float: {
      const double d = value.get<double>();
      if (std::isnan(d)) return "nan";
      if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
      return format_double(d);
    }
    case Json::value_t::null:
      return {};
    default:
      return dump_spaced(value);
  }
}

namespace journal_settings_cpp {

// No value, false, a numeric zero and empty containers give "".
std::string value_text(const Json& value) {
  return truthy(value) ? _plain_text(value) : std::string();
}

// The first n code points of UTF-8 text.
std::string left_chars(const std::string& text, int n) {
  // Counts only bytes that start a code point; UTF-8 continuation bytes have the top bits 10 and
  // are skipped. The cut falls just before the start of code point n + 1, so no character is
  // split: "aéb" with n = 2 returns the three bytes of "aé".
  int count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (count == n) return text.substr(0, i);
      ++count;
    }
  }
  return text;
}

// Plain ASCII ranges keep the result independent of the locale. Every byte of a non-ASCII UTF-8
// character fails the test, so such a character ends up inside a "_" run.
bool is_id_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == ':' || c == '-';
}

// Runs of characters outside the allowed set become one "_", and the
// punctuation of the set is stripped at both ends.
std::string squash_to_id(const std::string& text, bool allow_colon) {
  // "a b//c." becomes "a_b_c." and, once stripped, "a_b_c". An underscore already in the text is
  // an allowed character and does not merge with a run, so "a _b" gives "a__b". A text of nothing
  // but punctuation gives "".
  std::string out;
  bool in_run = false;
  for (char c : text) {
    if (is_id_char(c) && (allow_colon || c != ':')) {
      out += c;
      in_run = false;
    } else if (!in_run) {
      out += '_';
      in_run = true;
    }
  }
  const auto strip = [](char c) { return c == '_' || c == '.' || c == ':' || c == '-'; };
  std::size_t b = 0;
  std::size_t e = out.size();
  while (b < e && strip(out[b])) ++b;
  while (e > b && strip(out[e - 1])) --e;
  return out.substr(b, e - b);
}

// The value is trimmed, lower-cased and has "-" turned into "_" before the lookup, so "Extra-High"
// finds "extra_high". Table keys must therefore be lower case and free of "-", or they can never
// match. Blank and unknown values give the fallback.
std::string lookup_alias(const Json& value, const std::map<std::string, std::string>& table,
                         std::string_view fallback) {
  std::string key = to_lower(trim(value_text(value)));
  for (char& c : key)
    if (c == '-') c = '_';
  const auto it = table.find(key);
  return it == table.end() ? std::string(fallback) : it->second;
}

// Built once on first use and read-only afterwards. Each result is also a key of its own, so a
// normalized quality maps to itself; a new quality needs the same or it would fall back to the
// default on the next pass.
const std::map<std::string, std::string>& quality_aliases() {
  static const std::map<std::string, std::string> table = [] {
    std::map<std::string, std::string> t;
    for (const char* k : {"1", "min", "minimum", "low"}) t[k] = "low";
    for (const char* k : {"2", "normal", "medium", "med"}) t[k] = "medium";
    for (const char* k : {"3", "high"}) t[k] = "high";
    for (const char* k : {"4", "extra", "ultra", "max", "maximum"}) t[k] = "extra";
    for (const char* k : {"5", "extra_high", "extrahigh", "extra high", "lossless", "best"})
      t[k] = "extra_high";
    return t;
  }();
  return table;
}

// Follows the same rule as the quality table: every result is also a key. Note that plain "text"
// means the rich type, while the single-line type needs one of its own names.
const std::map<std::string, std::string>& field_type_aliases() {
  static const std::map<std::string, std::string> table = [] {
    std::map<std::string, std::string> t;
    for (const char* k : {"text", "rich", "richtext", "rich_text"}) t[k] = "rich_text";
    for (const char* k : {"single", "single_line", "single_line_text", "line", "line_text", "textbox"})
      t[k] = "line_text";
    for (const char* k : {"number", "numeric"}) t[k] = "number";
    for (const char* k : {"bool", "boolean", "switch"}) t[k] = "boolean";
    for (const char* k : {"range", "slider"}) t[k] = "range";
    for (const char* k : {"option", "options", "combo", "combobox", "select"}) t[k] = "option";
    for (const char* k :
         {"checklist", "check_list", "list", "multi", "multi_option", "multi_select", "multiple"})
      t[k] = "checklist";
    return t;
  }();
  return table;
}

// Items of an options text or list; anything else has none.
std::vector<Json> option_items(const Json& value) {
  // A string splits at commas and line breaks, with a run of them counting as one separator:
  // "Yes,\r\nNo" gives two items. Blank items can remain, for example from "a, ,b", and are left
  // to the callers' cleaning. Array items are taken whole, so a comma inside one does not split
  // it.
  std::vector<Json> items;
  if (value.is_string()) {
    static const QRegularExpression separators(QStringLiteral("[\\r\\n,]+"));
    for (const QString& part : to_qstring(value.get_ref<const std::string&>()).split(separators))
      items.emplace_back(part.toStdString());
  } else if (value.is_array()) {
    for (const auto& item : value) items.push_back(item);
  }
  return items;
}

// Writes a whole bound as a JSON integer, so 10.0 is stored as 10, while 2.5 stays a float rounded
// to six decimals. The 9e15 limit lies below 2^53, where a double still represents each integer
// exactly, and well inside the range of the cast.
Json format_field_number(double value) {
  const double whole = std::trunc(value);
  if (std::fabs(value - whole) <= 1e-9 && std::fabs(whole) < 9e15) return Json(static_cast<long long>(whole));
  return Json(round_half_even(value, 6));
}

// Returns a reference into the record, or to a shared static null when the record is no object or
// lacks the key. The record must outlive the reference, so do not bind the result from a temporary
// record. A missing key and a stored null look alike here.
const Json& member(const Json& record, const char* key) {
  static const Json null_value;
  if (!record.is_object()) return null_value;
  const auto it = record.find(key);
  return it == record.end() ? null_value : *it;
}

// Unlike member, this tells a stored null from a missing key: a key holding null counts as
// present.
bool has_member(const Json& record, const char* key) {
  return record.is_object() && record.contains(key);
}

// The paths of a list, cleaned, each once, in their order.
Json video_parts(const Json& value) {
  Json parts = Json::array();
  if (!value.is_array()) return parts;
  std::set<std::string> seen;
  for (const Json& item : value) {
    // Stops at the limit and so keeps the earliest paths; the ones after it are dropped.
    if (parts.size() == MAX_VIDEO_PARTS) break;
    std::string path = _clean_text(item, MAX_VIDEO_DIR_LEN);
    if (!path.empty() && seen.insert(path).second) parts.push_back(std::move(path));
  }
  return parts;
}

// Only "~" alone or "~" followed by a slash of either kind is expanded. A name such as "~other" is
// returned unchanged.
std::string expand_home(const std::string& path) {
  if (path == "~") return QDir::homePath().toStdString();
  if (path.size() > 1 && path[0] == '~' && (path[1] == '/' || path[1] == '\\'))
    return QDir::homePath().toStdString() + path.substr(1);
  return path;
}

// Keys get the same cleaning as field ids, so values stay reachable by the id of their field. Two
// raw keys that clean to the same id collapse into one, with the later in iteration order winning;
// a key that cleans to nothing loses its value.
Json normalize_entry_values(const Json& values) {
  Json out = Json::object();
  if (!values.is_object()) return out;
  for (auto it = values.begin(); it != values.end(); ++it) {
    const std::string key = _clean_field_id(Json(it.key()));
    if (key.empty()) continue;
    const Json& v = it.value();
    if (v.is_boolean()) {
      out[key] = v;
    } else if (v.is_number()) {
      // Numbers are stored as doubles, also when they came in as integers. A non-finite one
      // becomes 0.0, since JSON has no form for it.
      const double d = v.get<double>();
      out[key] = std::isfinite(d) ? d : 0.0;
    } else if (v.is_array()) {
      // Arrays are treated as checklist picks: items become cleaned text, with blanks and
      // duplicates removed and the option limit applied.
      out[key] = normalize_journal_options(v);
    } else {
      out[key] = _clean_text(v, MAX_JOURNAL_FIELD_VALUE_LEN);
    }
  }
  return out;
}

}  // namespace journal_settings_cpp

// ---- coercions

bool _coerce_bool(const Json& value, bool fallback) {
  // Numbers are true when not zero, but text must be one of the listed words: the number 2 is
  // true, while the string "2" gives the fallback, as null and any other unknown text do.
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0.0;
  if (value.is_null()) return fallback;
  const std::string text = to_lower(trim(_plain_text(value)));
  for (const char* t : {"1", "on", "yes", "true", "enabled"})
    if (text == t) return true;
  for (const char* f : {"0", "no", "off", "false", "disabled"})
    if (text == f) return false;
  return fallback;
}

long long _coerce_int(const Json& value, long long fallback, long long lo, long long hi) {
  const auto number = to_finite(value);
  long long result = fallback;
  if (number) {
    // Drops the fraction toward zero, so 7.9 becomes 7. The limits are compared as doubles before
    // the cast, because converting a double outside the range of long long is undefined; a value
    // like 1e300 thus ends at hi.
    const double whole = std::trunc(*number);
    if (whole <= static_cast<double>(lo)) {
      result = lo;
    } else if (whole >= static_cast<double>(hi)) {
      result = hi;
    } else {
      result = static_cast<long long>(whole);
    }
  }
  // The fallback is clamped as well, so a caller cannot get a result outside lo to hi. It requires
  // lo <= hi.
  return std::clamp(result, lo, hi);
}

// The limits apply to the fallback too. The upper one is applied last and would win if the two
// were ever crossed.
double _coerce_float(const Json& value, double fallback, std::optional<double> lo, std::optional<double> hi) {
  double result = to_finite(value).value_or(fallback);
  if (lo) result = std::max(result, *lo);
  if (hi) result = std::min(result, *hi);
  return result;
}

// The limit counts code points, not bytes. The first trim comes before the cut so that leading
// blanks do not use it up. By way of value_text, a numeric zero and false clean to "".
std::string _clean_text(const Json& value, int limit) {
  std::string text = journal_settings_cpp::value_text(value);
  std::erase(text, '\0');
  // Trimmed again after the cut, which may end on a blank: cleaning clean
  // text changes nothing.
  return trim(journal_settings_cpp::left_chars(trim(text), limit));
}

std::string _clean_field_id(const Json& value, std::string_view fallback) {
  std::string text = trim(journal_settings_cpp::value_text(value));
  if (text.empty()) text = trim(fallback);
  // Squashed again after the cut, which may end on punctuation.
  return journal_settings_cpp::squash_to_id(
      journal_settings_cpp::left_chars(journal_settings_cpp::squash_to_id(text, true),
                                       journal_settings_cpp::MAX_FIELD_ID_LEN),
      true);
}

// ---- settings

std::string default_journal_videos_dir() {
  return QDir(config::data_dir()).filePath(to_qstring(DEFAULT_JOURNAL_VIDEO_DIR_NAME)).toStdString();
}

std::string normalize_journal_video_quality(const Json& value) {
  return journal_settings_cpp::lookup_alias(value, journal_settings_cpp::quality_aliases(),
                                            DEFAULT_JOURNAL_VIDEO_QUALITY);
}

// The length limit applies to the text as given; expanding "~" afterwards can make the returned
// path longer than that.
std::string normalize_journal_video_save_dir(const Json& value) {
  const std::string cleaned = _clean_text(value, journal_settings_cpp::MAX_VIDEO_DIR_LEN);
  if (cleaned.empty()) return default_journal_videos_dir();
  return journal_settings_cpp::expand_home(cleaned);
}

// mkpath creates missing parents and also succeeds when the folder already exists, so repeated
// calls are fine. The resolved path is passed along on failure too.
Result<std::string> ensure_journal_video_dir(const Json& folder) {
  const std::string dir = normalize_journal_video_save_dir(folder);
  if (!QDir().mkpath(to_qstring(dir)))
    return Result<std::string>::failure("Could not create the journal video folder: " + dir, dir);
  return Result<std::string>::success(dir);
}

// Null cleans to empty text, which selects the default folder.
Result<std::string> journal_videos_dir() {
  return ensure_journal_video_dir(nullptr);
}

// Only the keys written below survive; others in the input are dropped. A value that is no object
// reads as null for every member and so gives the defaults throughout.
Json normalize_journal_settings(const Json& value) {
  using journal_settings_cpp::member;
  const Json& v = value;
  Json out = Json::object();
  out["record_video"] = _coerce_bool(member(v, "record_video"), false);
  out["video_quality"] = normalize_journal_video_quality(member(v, "video_quality"));
  out["video_post_close_seconds"] =
      _coerce_float(member(v, "video_post_close_seconds"), DEFAULT_VIDEO_POST_CLOSE_SECONDS, 0.0,
                    MAX_VIDEO_POST_CLOSE_SECONDS);
  out["video_save_dir"] = normalize_journal_video_save_dir(member(v, "video_save_dir"));
  out["record_microphone"] = _coerce_bool(member(v, "record_microphone"), true);
  out["microphone_device_id"] =
      _clean_text(member(v, "microphone_device_id"), journal_settings_cpp::MAX_MICROPHONE_ID_LEN);
  out["trade_counter"] =
      _coerce_int(member(v, "trade_counter"), DEFAULT_JOURNAL_TRADE_COUNTER, 1, MAX_JOURNAL_TRADE_COUNTER);
  // The first name wins as soon as it is present, even when it holds null or false; the second is
  // read only when the first is missing.
  const Json& prompt = journal_settings_cpp::has_member(v, "prompt_journal_after_close")
                           ? member(v, "prompt_journal_after_close")
                           : member(v, "require_journal_after_close");
  out["prompt_journal_after_close"] = _coerce_bool(prompt, false);
  out["fields"] = normalize_journal_fields(member(v, "fields"));
  return out;
}

// Goes through the normalizer with an empty object, so the defaults are defined in one place. The
// field list comes out empty.
Json default_journal_settings() {
  return normalize_journal_settings(Json::object());
}

std::string journal_video_file_key(const Json& trade_id) {
  return journal_settings_cpp::squash_to_id(normalize_trade_id(trade_id), false);
}

// Trade "A:12" with counter 7 gives "7 - trade_A_12.mp4" inside the folder; a null counter leaves
// out the "7 - " prefix. This only builds the path and does not create the folder.
std::string default_trade_video_path(const Json& trade_id, const Json& folder, const Json& counter) {
  std::string key = normalize_trade_id(trade_id);
  if (key.empty()) key = "unknown";
  // Colons stay out of file names: Windows reads them as a stream name.
  std::string file_key = journal_settings_cpp::squash_to_id(key, false);
  if (file_key.empty()) file_key = "unknown";
  // Text keys are already limited to 96 code points, so this cut matters for numeric keys, which
  // bypass that limit. The squashed key is ASCII, so cutting by bytes splits no character.
  std::string name = "trade_" + file_key.substr(0, journal_settings_cpp::MAX_FILE_KEY_LEN) + ".mp4";
  if (!counter.is_null())
    name = std::to_string(_coerce_int(counter, DEFAULT_JOURNAL_TRADE_COUNTER, 1, MAX_JOURNAL_TRADE_COUNTER)) +
           " - " + name;
  std::string dir = normalize_journal_video_save_dir(folder);
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
  return dir + name;
}

// ---- fields

std::string normalize_journal_field_type(const Json& value) {
  return journal_settings_cpp::lookup_alias(value, journal_settings_cpp::field_type_aliases(),
                                            DEFAULT_JOURNAL_FIELD_TYPE);
}

// Duplicates are found by case-folded text after cleaning, and the first spelling is kept in its
// place: "Yes, no,YES" gives ["Yes", "no"]. The limit counts kept options, not input items.
Json normalize_journal_options(const Json& value) {
  Json out = Json::array();
  std::set<QString> seen;
  for (const Json& item : journal_settings_cpp::option_items(value)) {
    const std::string cleaned = _clean_text(item, MAX_JOURNAL_FIELD_OPTION_LEN);
    if (cleaned.empty()) continue;
    if (!seen.insert(to_qstring(cleaned).toCaseFolded()).second) continue;
    out.push_back(cleaned);
    if (out.size() >= static_cast<std::size_t>(MAX_JOURNAL_FIELD_OPTIONS)) break;
  }
  return out;
}

// Swaps reversed bounds and widens equal ones, so 10 and 3 give (3, 10), and 5 and 5 give (5, 6).
// A bound under its first name hides the second name even when it holds null.
std::pair<double, double> normalize_journal_range_bounds(const Json& field) {
  using journal_settings_cpp::has_member;
  using journal_settings_cpp::member;
  const Json lo_raw = has_member(field, "min")         ? member(field, "min")
                      : has_member(field, "range_min") ? member(field, "range_min")
                                                       : Json(0);
  const Json hi_raw = has_member(field, "max")         ? member(field, "max")
                      : has_member(field, "range_max") ? member(field, "range_max")
                                                       : Json(10);
  double lo = _coerce_float(lo_raw, 0.0);
  double hi = _coerce_float(hi_raw, 10.0);
  if (hi < lo) std::swap(lo, hi);
  if (std::fabs(hi - lo) < 1e-9) hi = lo + 1.0;
  return {lo, hi};
}

Json new_journal_field(std::string_view label, std::string_view type) {
  std::string name = _clean_text(Json(std::string(label)), MAX_JOURNAL_FIELD_LABEL_LEN);
  if (name.empty()) name = "New Field";
  const std::string kind = normalize_journal_field_type(Json(std::string(type)));
  Json field = Json::object();
  // The 32 hex digits of the UUID are cut to the first 12, which lie before its fixed version
  // digit. Hex digits pass the id cleaning unchanged. The id is not compared with existing fields
  // here; normalize_journal_fields settles clashes.
  field["id"] = QUuid::createUuid().toString(QUuid::Id128).left(12).toStdString();
  field["label"] = name;
  field["type"] = kind;
  if (kind == JOURNAL_FIELD_RANGE) {
    field["min"] = 0;
    field["max"] = 10;
  } else if (kind == JOURNAL_FIELD_OPTION || kind == JOURNAL_FIELD_CHECKLIST) {
    field["options"] = Json::array({"Option 1"});
  }
  return field;
}

// Accepts objects or bare labels and turns each item up to the limit into a field, so the index
// matches the item's position. Items are repaired instead of skipped: a third item without label
// or id becomes "Field 3" with the id "field_3".
Json normalize_journal_fields(const Json& value) {
  using journal_settings_cpp::member;
  Json out = Json::array();
  if (!value.is_array()) return out;
  std::set<std::string> used;
  int index = 0;
  for (const Json& item : value) {
    if (out.size() >= static_cast<std::size_t>(MAX_JOURNAL_FIELDS)) break;
    const int i = index++;
    std::string label;
    Json raw_id;
    std::string kind = std::string(DEFAULT_JOURNAL_FIELD_TYPE);
    if (item.is_object()) {
      // The first of these names that still holds text after cleaning gives the label; a blank
      // "label" does not hide a filled "name".
      for (const char* key : {"label", "name", "title"}) {
        label = _clean_text(member(item, key), MAX_JOURNAL_FIELD_LABEL_LEN);
        if (!label.empty()) break;
      }
      raw_id = truthy(member(item, "id")) ? member(item, "id") : member(item, "key");
      kind = normalize_journal_field_type(member(item, "type"));
    } else {
      label = _clean_text(item, MAX_JOURNAL_FIELD_LABEL_LEN);
    }
    if (label.empty()) label = "Field " + std::to_string(i + 1);
    const std::string fallback = "field_" + std::to_string(i + 1);
    std::string base = _clean_field_id(raw_id, fallback);
    // An id that cleans away entirely would leave its values nowhere to live.
    if (base.empty()) base = fallback;
    std::string id = base;
    // The first field keeps its id and later ones take the next free suffix: three fields with id
    // "a" become "a", "a_2" and "a_3". Testing the whole set also avoids an "a_2" that an earlier
    // field already used. Changing the order of fields can therefore change which one owns the
    // stored values.
    for (int n = 2; used.count(id); ++n) id = base + "_" + std::to_string(n);
    used.insert(id);

    Json field = Json::object();
    field["id"] = id;
    field["label"] = label;
    field["type"] = kind;
    if (kind == JOURNAL_FIELD_RANGE) {
      const auto [lo, hi] = normalize_journal_range_bounds(item);
      field["min"] = journal_settings_cpp::format_field_number(lo);
      field["max"] = journal_settings_cpp::format_field_number(hi);
    } else if (kind == JOURNAL_FIELD_OPTION || kind == JOURNAL_FIELD_CHECKLIST) {
      Json options = normalize_journal_options(member(item, "options"));
      // A field to choose from needs at least one option, so an empty list gets a placeholder.
      if (options.empty()) options.push_back("Option 1");
      field["options"] = std::move(options);
    }
    out.push_back(std::move(field));
  }
  return out;
}

// The field's type decides the shape of the result, and the field's own options and bounds are
// normalized again here, so a raw field works as well. A value that does not fit is replaced, not
// reported.
Json normalize_journal_value_for_field(const Json& field, const Json& value) {
  const std::string kind = normalize_journal_field_type(journal_settings_cpp::member(field, "type"));
  if (kind == JOURNAL_FIELD_BOOLEAN) return _coerce_bool(value, false);
  if (kind == JOURNAL_FIELD_NUMBER) return _coerce_float(value, 0.0);
  if (kind == JOURNAL_FIELD_RANGE) {
    const auto [lo, hi] = normalize_journal_range_bounds(field);
    // An unreadable value becomes the lower bound; readable ones are clamped into the range.
    return _coerce_float(value, lo, lo, hi);
  }
  if (kind == JOURNAL_FIELD_OPTION || kind == JOURNAL_FIELD_CHECKLIST) {
    const Json options = normalize_journal_options(journal_settings_cpp::member(field, "options"));
    if (kind == JOURNAL_FIELD_OPTION) {
      const std::string cleaned = _clean_text(value, MAX_JOURNAL_FIELD_OPTION_LEN);
      // The comparison is exact, including letter case. A value that matches no option becomes the
      // first option, or "" when the field has none.
      for (const auto& option : options)
        if (option.get_ref<const std::string&>() == cleaned) return cleaned;
      return options.empty() ? std::string() : options.front().get<std::string>();
    }
    std::set<std::string> chosen;
    for (const Json& item : journal_settings_cpp::option_items(value))
      chosen.insert(_clean_text(item, MAX_JOURNAL_FIELD_OPTION_LEN));
    Json picked = Json::array();
    // Walks the options, not the chosen items, so picks come out in option order and unknown ones
    // vanish: with options A, B, C the value "C,A" gives ["A", "C"].
    for (const auto& option : options)
      if (chosen.count(option.get<std::string>())) picked.push_back(option);
    return picked;
  }
  return _clean_text(value, MAX_JOURNAL_FIELD_VALUE_LEN);
}

// ---- entries

namespace journal_settings_cpp {

// The key of a positive number in its whole digits, or nothing.
std::optional<std::string> numeric_trade_key(const std::string& text) {
  const auto number = to_finite(Json(text));
  // Testing the truncated number also rules out fractions below 1, along with zero and negatives;
  // such texts are kept as ordinary text keys.
  if (!number || std::trunc(*number) <= 0) return std::nullopt;
  // Digits alone keep every digit, also beyond what a double holds.
  if (std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return text.substr(std::min(text.find_first_not_of('0'), text.size()));
  return format_fixed(std::trunc(*number), 0);
}

}  // namespace journal_settings_cpp

// Brings the spellings of one id together, so the number 7 and the texts "7" and "007" share the
// key "7". A blank value or a numeric zero gives "", which callers treat as no id.
std::string normalize_trade_id(const Json& value) {
  const std::string text = trim(journal_settings_cpp::value_text(value));
  if (text.empty()) return {};
  if (auto key = journal_settings_cpp::numeric_trade_key(text)) return *key;
  // A long text cut to its first characters may read as a number; the key
  // is then that number's, so a stored key normalises to itself.
  const std::string cut = _clean_text(Json(text), journal_settings_cpp::MAX_TRADE_KEY_LEN);
  if (cut != text)
    if (auto key = journal_settings_cpp::numeric_trade_key(cut)) return *key;
  return cut;
}

// A trade_id passed in takes precedence over the one stored in the entry; a missing or null one
// leaves the stored id in force. Unreadable or negative times become 0, which stands for not set.
Json normalize_journal_entry(const Json& value, const std::optional<Json>& trade_id) {
  using journal_settings_cpp::member;
  Json entry = Json::object();
  entry["trade_id"] =
      normalize_trade_id(trade_id && !trade_id->is_null() ? *trade_id : member(value, "trade_id"));
  entry["values"] = journal_settings_cpp::normalize_entry_values(member(value, "values"));
  entry["created_at_ms"] =
      _coerce_int(member(value, "created_at_ms"), 0, 0, journal_settings_cpp::MAX_ENTRY_TIME_MS);
  entry["updated_at_ms"] =
      _coerce_int(member(value, "updated_at_ms"), 0, 0, journal_settings_cpp::MAX_ENTRY_TIME_MS);
  entry["video_path"] = _clean_text(member(value, "video_path"), journal_settings_cpp::MAX_VIDEO_DIR_LEN);
  // The counter the trade was filmed under and its files not yet joined
  // into video_path, oldest first: present only when known.
  if (const long long counter = _coerce_int(member(value, "video_counter"), 0, 0, MAX_JOURNAL_TRADE_COUNTER))
    entry["video_counter"] = counter;
  if (Json parts = journal_settings_cpp::video_parts(member(value, "video_parts")); !parts.empty())
    entry["video_parts"] = std::move(parts);
  return entry;
}

// The map key decides the trade id, whatever the entry itself says. Entries whose keys normalize
// alike, such as "7" and "007", collapse into one, and the later in iteration order wins.
Json load_entries_from_mapping(const Json& value) {
  Json out = Json::object();
  if (!value.is_object()) return out;
  for (auto it = value.begin(); it != value.end(); ++it) {
    const std::string key = normalize_trade_id(Json(it.key()));
    if (key.empty()) continue;
    out[key] = normalize_journal_entry(it.value(), Json(key));
  }
  return out;
}

// The new values replace the old ones as a whole; they are not merged. From the existing entry
// come the creation time, the video path when the new one is blank, and the counter and parts. An
// existing value that is null or no object acts as an empty entry, so both times become now.
Json make_journal_entry(const Json& trade_id, const Json& values, const Json& existing,
                        std::string_view video_path, const Clock* clock) {
  const qint64 now = (clock ? *clock : system_clock()).wall_ms();
  const Json base = normalize_journal_entry(existing, trade_id);
  const long long created = base["created_at_ms"].get<long long>();
  Json raw = Json::object();
  raw["trade_id"] = trade_id;
  raw["values"] = values.is_object() ? values : Json::object();
  raw["created_at_ms"] = created ? created : now;
  raw["updated_at_ms"] = now;
  raw["video_path"] = trim(video_path).empty() ? base["video_path"] : Json(std::string(video_path));
  for (const char* kept : {"video_counter", "video_parts"})
    if (base.contains(kept)) raw[kept] = base[kept];
  // The second pass cleans the values and path just supplied, which so far went in raw.
  return normalize_journal_entry(raw, trade_id);
}

// False and 0 count as data because they can be real answers; null, blank text and empty arrays do
// not. An array counts as soon as one of its items does.
bool journal_value_has_data(const Json& value) {
  if (value.is_null()) return false;
  if (value.is_boolean() || value.is_number()) return true;
  if (value.is_array()) return std::any_of(value.begin(), value.end(), journal_value_has_data);
  return !trim(_plain_text(value)).empty();
}

// Normalizing first turns a null value into "", so it does not count as filled in.
bool journal_entry_has_values(const Json& entry) {
  const Json values = normalize_journal_entry(entry)["values"];
  return std::any_of(values.begin(), values.end(), journal_value_has_data);
}

bool journal_field_has_data(const Json& entries, const Json& field_id) {
  const std::string id = _clean_field_id(field_id);
  if (id.empty() || !entries.is_object()) return false;
  // Held in a named variable because items() refers to the object it is called on, which has to
  // outlive the loop. Its value keys are cleaned like the id above, so a plain find is enough.
  const Json normalized = load_entries_from_mapping(entries);
  for (const auto& [key, entry] : normalized.items()) {
    const Json& values = entry["values"];
    const auto it = values.find(id);
    if (it != values.end() && journal_value_has_data(*it)) return true;
  }
  return false;
}

// Returns a normalized copy of all entries even when the id is empty and nothing is removed.
// Entries left without values stay in the map, and erasing an absent id does nothing.
Json remove_journal_field_values(const Json& entries, const Json& field_id) {
  Json out = load_entries_from_mapping(entries);
  const std::string id = _clean_field_id(field_id);
  if (id.empty()) return out;
  for (auto& [key, entry] : out.items()) entry["values"].erase(id);
  return out;
}

// ---- stored forms

std::string _journal_text(const Json& value) {
  return dump_spaced(value);
}

// Blank text, text that does not parse and JSON other than an object all give the defaults, so the
// caller cannot tell them apart from the result.
Json _journal_settings_from_text(const std::string& text) {
  if (!trim(text).empty()) {
    const auto parsed = parse_json(text);
    if (parsed && parsed->is_object()) return normalize_journal_settings(*parsed);
  }
  return default_journal_settings();
}

Json _journal_entries_from_text(const std::string& text) {
  if (trim(text).empty()) return Json::object();
  const auto parsed = parse_json(text);
  if (!parsed || !parsed->is_object()) return Json::object();
  // An "entries" member is used only when it is an object, and then its siblings are ignored;
  // otherwise the whole top level is read as the map.
  const auto it = parsed->find("entries");
  // The older form kept the map at the top level.
  return load_entries_from_mapping(it != parsed->end() && it->is_object() ? *it : *parsed);
}

}  // namespace vantrel
