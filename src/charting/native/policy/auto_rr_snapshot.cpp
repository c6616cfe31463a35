/*
 * Builds the style stored on an auto RR snapshot shape, tests whether an existing style already
 * equals what would be built, and matches a shape to a meta record. The equality test follows the
 * builder field by field without building the style, so the two must change together. Both read
 * meta with the same rules: text is trimmed, and a missing field counts as empty. The matcher uses
 * the identity fields that the builder writes.
 */
#include "charting/native/policy/auto_rr_snapshot.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "application/drawings/payloads.h"
#include "charting/native/policy/drawing_style.h"
#include "core/utf8_text.h"
#include "core/value_rules.h"

namespace vantrel::charting {
namespace auto_rr_snapshot_cpp {

// A missing field, a blank one and a record that is no object all give an empty string, so callers
// need a single test for "not given".
std::string text_field(const Json& record, const char* key) {
  if (!record.is_object()) return {};
  const auto it = record.find(key);
  return it == record.end() ? std::string() : trim(to_text(*it));
}

// Zero stands for no ticket; the matcher counts only values above zero.
long long ticket_field(const Json& record) {
  if (!record.is_object()) return 0;
  const auto it = record.find("ticket");
  return it == record.end() ? 0 : to_int_or(*it, 0);
}

// A field's text as text_field reads it; plain ASCII text is read in place,
// as the checks a sync makes for every drawing read it.
class FieldText {
 public:
  // For ASCII text the view points into the record's own string, so the record must outlive this
  // object and stay unchanged meanwhile. Other values are converted into owned_.
  FieldText(const Json& record, const char* key) {
    if (!record.is_object()) return;
    const auto it = record.find(key);
    if (it == record.end()) return;
    if (it->is_string() && ascii_only(it->get_ref<const std::string&>())) {
      view_ = ascii_trimmed(it->get_ref<const std::string&>());
      return;
    }
    owned_ = trim(to_text(*it));
    in_owned_ = true;
  }
  FieldText(const FieldText&) = delete;
  FieldText& operator=(const FieldText&) = delete;
  // The view of owned_ is made on request instead of being stored, and copying is disabled, so no
  // view can point into another object's string.
  std::string_view text() const { return in_owned_ ? std::string_view(owned_) : view_; }

 private:
  std::string owned_;
  std::string_view view_;
  bool in_owned_ = false;
};

char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `to_upper(a) == to_upper(b)`, without the copies for plain ASCII.
bool same_upper(std::string_view a, std::string_view b) {
  // One non-ASCII side is enough to take the full conversion, because the byte-by-byte comparison
  // below knows only the letters a to z.
  if (!ascii_only(a) || !ascii_only(b)) return to_upper(a) == to_upper(b);
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return ascii_upper(x) == ascii_upper(y); });
}

// Whether the value is the text `to_upper(text)` (or `to_lower`) makes.
bool is_cased(const Json& value, std::string_view text, bool upper) {
  // The comparison is one-sided: the stored value must already have the wanted case. For the text
  // "eurusd" with upper set, "EURUSD" matches and "eurusd" does not.
  if (!value.is_string()) return false;
  const std::string& have = value.get_ref<const std::string&>();
  if (!ascii_only(text)) return have == (upper ? to_upper(text) : to_lower(text));
  return have.size() == text.size() &&
         std::equal(text.begin(), text.end(), have.begin(),
                    [&](char c, char h) { return (upper ? ascii_upper(c) : ascii_lower(c)) == h; });
}

Json dash_dot_pattern() {
  const Json dash = dash_pattern_for_line_style_id("dash_dot");
  // The fixed pattern is used when the lookup gives no array or an empty one, so the result always
  // has entries.
  return dash.is_array() && !dash.empty() ? dash : Json::array({6, 3, 1, 3});
}

}  // namespace auto_rr_snapshot_cpp

namespace arr = auto_rr_snapshot_cpp;

// Gives at least 1: a value that cannot be read as an integer becomes 0 and then 1, -5 also gives
// 1, and 20 stays 20.
long long auto_rr_candle_count(const Json& candles) {
  const long long count = to_int_or(candles, 0);
  return count < 1 ? 1 : count;
}

// Lays the snapshot's fields over the base style; other base members survive, and a base that is
// no object counts as empty. The symbol and side in meta win over the chart symbol and the prices.
// With no side given, entry 1.2 and stop 1.1 make "buy", and a stop equal to the entry makes
// "sell".
Json auto_rr_snapshot_style(Json base_style, const Json& meta, const std::string& chart_symbol, double entry,
                            double stop, long long candles) {
  Json style = base_style.is_object() ? std::move(base_style) : Json::object();
  std::string symbol = arr::text_field(meta, "symbol");
  if (symbol.empty()) symbol = trim(chart_symbol);
  std::string side = to_lower(arr::text_field(meta, "side"));
  if (side.empty()) side = stop < entry ? "buy" : "sell";
  style["tag"] = AUTO_RR_SNAPSHOT_TAG;
  style["uid"] = arr::text_field(meta, "uid");
  style["ticket"] = arr::ticket_field(meta);
  style["account_key"] = arr::text_field(meta, "account_key");
  style["symbol"] = to_upper(symbol);
  style["side"] = side;
  style["dash"] = arr::dash_dot_pattern();
  style["lineWidth"] = 1;
  style["opacity"] = 1.0;
  style["candles"] = candles;
  return style;
}

// True when style is exactly what auto_rr_snapshot_style would return for the same arguments,
// member order included. It walks the stored members once, next to the expected ones, and stops at
// the first difference.
bool auto_rr_snapshot_style_is(const Json& style, const Json& base_style, const Json& meta,
                               const std::string& chart_symbol, double entry, double stop,
                               long long candles) {
  if (!style.is_object()) return false;
  const arr::FieldText meta_symbol(meta, "symbol");
  std::string_view symbol = meta_symbol.text();
  // Declared outside the branch because symbol may point into it until the end of the function.
  std::string chart_trimmed;
  if (symbol.empty()) {
    if (ascii_only(chart_symbol)) {
      symbol = ascii_trimmed(chart_symbol);
    } else {
      chart_trimmed = trim(chart_symbol);
      symbol = chart_trimmed;
    }
  }
  const arr::FieldText meta_side(meta, "side");
  const std::string_view side = meta_side.text().empty() ? (stop < entry ? "buy" : "sell") : meta_side.text();
  const arr::FieldText uid(meta, "uid");
  const arr::FieldText account_key(meta, "account_key");
  // Built on the first call and shared by later ones, since the pattern does not depend on the
  // arguments.
  static const Json dash = arr::dash_dot_pattern();
  // The snapshot's own fields in the order auto_rr_snapshot_style writes
  // them: over a base member in its place, else after the base's.
  static constexpr std::string_view KEYS[] = {"tag",  "uid",  "ticket",    "account_key", "symbol",
                                              "side", "dash", "lineWidth", "opacity",     "candles"};
  constexpr std::size_t OWN = std::size(KEYS);
  const auto is_text = [](const Json& value, std::string_view text) {
    return value.is_string() && value.get_ref<const std::string&>() == text;
  };
  // The case numbers are positions in KEYS, so a field added or moved there must be changed here
  // too. Position 9, the candles, falls to the default.
  const auto own_is = [&](std::size_t which, const Json& value) {
    switch (which) {
      case 0:
        return is_text(value, AUTO_RR_SNAPSHOT_TAG);
      case 1:
        return is_text(value, uid.text());
      case 2:
        return value == Json(arr::ticket_field(meta));
      case 3:
        return is_text(value, account_key.text());
      case 4:
        return arr::is_cased(value, symbol, true);
      case 5:
        return arr::is_cased(value, side, false);
      case 6:
        return value == dash;
      case 7:
        return value == Json(1);
      case 8:
        return value == Json(1.0);
      default:
        return value == Json(candles);
    }
  };
  const auto own_index = [&](std::string_view key) {
    // A key that is not in the list gives the index OWN, which marks a member that belongs to the
    // base alone.
    return static_cast<std::size_t>(std::find(std::begin(KEYS), std::end(KEYS), key) - std::begin(KEYS));
  };
  const auto& have = style.get_ref<const Json::object_t&>();
  auto at = have.begin();
  bool placed[OWN] = {};
  if (base_style.is_object()) {
    // The base members come first and keep their places. With a base of "color" and "tag" the
    // style must start with those two: color must equal the base's value, while tag must equal the
    // snapshot's value, because the builder overwrites it in place.
    for (const auto& [key, value] : base_style.get_ref<const Json::object_t&>()) {
      if (at == have.end() || at->first != key) return false;
      const std::size_t which = own_index(key);
      if (which < OWN) {
        placed[which] = true;
        if (!own_is(which, at->second)) return false;
      } else if (at->second != value) {
        return false;
      }
      ++at;
    }
  }
  // Own fields that the base did not hold follow in KEYS order; in the example above that is uid,
  // ticket and so on, with tag passed over as already placed.
  for (std::size_t which = 0; which < OWN; ++which) {
    if (placed[which]) continue;
    if (at == have.end() || at->first != KEYS[which] || !own_is(which, at->second)) return false;
    ++at;
  }
  // Anything left over is a member the builder would not have written, so the styles differ.
  return at == have.end();
}

// Works in two stages: first any conflict between the identity fields rejects the shape, then the
// strongest field that meta gives must be confirmed by the style. An empty meta accepts every auto
// RR shape.
bool auto_rr_shape_matches_meta(const Json& shape, const Json& meta) {
  if (!is_auto_rr_shape(shape)) return false;
  if (!meta.is_object() || meta.empty()) return true;
  const Json& style = record_field(shape, "style");
  const arr::FieldText want_uid(meta, "uid"), have_uid(style, "uid");
  const arr::FieldText want_key(meta, "account_key"), have_key(style, "account_key");
  const arr::FieldText want_symbol(meta, "symbol"), have_symbol(style, "symbol");
  const long long want_ticket = arr::ticket_field(meta);
  const long long have_ticket = arr::ticket_field(style);
  // A field conflicts only when both sides have it, so a style that lacks an account key is not
  // rejected for that.
  const auto differ = [](std::string_view a, std::string_view b) {
    return !a.empty() && !b.empty() && a != b;
  };
  if (differ(want_uid.text(), have_uid.text()) || differ(want_key.text(), have_key.text()) ||
      (!want_symbol.text().empty() && !have_symbol.text().empty() &&
       !arr::same_upper(want_symbol.text(), have_symbol.text())) ||
      (want_ticket > 0 && have_ticket > 0 && want_ticket != have_ticket))
    return false;
  // The uid decides before the ticket, and the ticket before the symbol. A meta with uid "a"
  // passes the conflict test against a style without a uid but fails here, even if the tickets
  // agree. A meta that gives none of the three, such as one with just an account key, matches
  // unless that key conflicted.
  if (!want_uid.text().empty()) return have_uid.text() == want_uid.text();
  if (want_ticket > 0) return have_ticket == want_ticket;
  if (!want_symbol.text().empty()) return arr::same_upper(have_symbol.text(), want_symbol.text());
  return true;
}

}  // namespace vantrel::charting
