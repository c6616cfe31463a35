/*
 * Keeps the open-position lines of one chart in step with a JSON payload: each shape with an id
 * becomes a price line with an action overlay, and a drag writes the new price back and emits the
 * payload. Full pushes are decoded into payload_ and, when that changed it, drawn by
 * render_trade_positions. Profit badge pushes skip that pass: they patch the style in place and
 * relabel the overlay, by remembered pointers that hold while payload_generation_ stands still.
 * Overlays that moved go through settle_overlays, which places lower-ranked neighbours again.
 * During a drag, an open menu or an active action, the render waits and runs afterwards.
 */
#include "charting/native/chart_trade_lines.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPen>
#include <QPolygonF>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <forward_list>
#include <utility>

#include "application/drawings/payloads.h"
#include "charting/native/chart_drawing_editor.h"
#include "charting/native/chart_history_overlays.h"
#include "charting/native/chart_themes.h"
#include "charting/native/chart_trade_tools.h"
#include "charting/native/guide_line_item.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/policy/drawing_geometry.h"
#include "charting/native/policy/drawing_state.h"
#include "charting/native/trade_line_labels.h"
#include "core/json_limits.h"
#include "core/result.h"
#include "core/utf8_text.h"
#include "core/value_rules.h"
#include "platform/plot/infinite_line.h"
#include "platform/plot/plot_geometry.h"
#include "platform/plot/plot_scene.h"
#include "platform/plot/plot_widget.h"

namespace vantrel::charting {

namespace chart_trade_lines_cpp {

// The payload a chart starts with and falls back to when a decode gives no object. Its three
// members are the layout take_decoded_pieces looks for before it patches the held payload in
// place.
Json empty_positions() {
  return Json{{"v", 1}, {"engine", "native-trade"}, {"shapes", Json::array()}};
}
// The order is shared: values[k] of an update, slot BADGE + k of StyleMembers and texts[k] of a
// memo all mean the k-th key here. Index 0 is the shown text and 3 its colour, the two that reach
// an overlay's label. style_slot finds these names by first letter and length, so a changed name
// needs its case there changed too.
constexpr std::string_view BADGE_KEYS[] = {"profitBadgeText", "profitBadgeFill", "profitBadgeStroke",
                                           "profitBadgeTextColor"};

// For members compared with fixed words: a role of " SL " reads as "sl".
std::string style_word(const Json& shape, const char* key) {
  return to_lower(trim(to_text(record_field(record_field(shape, "style"), key))));
}

// Keeps the case, unlike style_word, because uids, account keys and button texts are compared or
// shown as they were written.
std::string style_text(const Json& shape, const char* key) {
  return trim(to_text(record_field(record_field(shape, "style"), key)));
}

// A price that cannot be read as a finite number becomes 0. The overlay state and the set action
// both test for a price above 0, so there 0 stands for no price.
double shape_price(const Json& shape) { return to_finite(record_field(shape, "p")).value_or(0.0); }

// These are the lines whose text is rewritten from their price when they move; an entry line keeps
// the text it came with.
bool is_level_line(const Json& shape) {
  const std::string role = style_word(shape, "role");
  return shape_tag(shape) == "trade_sltp" && (role == "sl" || role == "tp");
}

// An entry line is fixed whatever its own locked member says. A locked line is not movable and is
// stacked at 135, below the movable ones at 140.
bool locked_line(const Json& shape) {
  return truthy(record_field(shape, "locked")) || style_word(shape, "role") == "entry";
}

Json action(const char* id, const std::string& label, bool accent = false) {
  Json a{{"id", id}, {"label", label}};
  if (accent) a["accent"] = true;
  return a;
}

// Where the texts that are no views into a payload are kept while it is
// read: its strings stay put, and an empty one allocates nothing.
using Owned = std::forward_list<std::string>;

// The text trim leaves, as a view into a plain ASCII text; other text is
// trimmed into the owned store, whose strings stay put.
std::string_view trimmed_view(std::string_view text, Owned& owned) {
  // The view points into the text given when that is ASCII, so both that text and the store have
  // to outlive it.
  return ascii_only(text) ? ascii_trimmed(text) : std::string_view(owned.emplace_front(trim(text)));
}

// A member as to_text reads it, as a view where it is a string.
std::string_view text_view(const Json& value, Owned& owned) {
  // A view of the held string itself: it is good until that member is assigned again or its shape
  // replaced.
  if (value.is_string()) return value.get_ref<const std::string&>();
  if (value.is_null()) return {};
  return owned.emplace_front(to_text(value));
}

// Whether a member, trimmed and in lower case, is the word.
bool word_is(const Json& value, std::string_view word) {
  // Cheapest test first: an exact match needs no trimming. Values that are no string, or not
  // ASCII, take the copying route; an ASCII string is folded letter by letter without a copy. For
  // " Entry " against "entry", trimming leaves five letters, the lengths agree, and E folds to e.
  if (value.is_string() && value.get_ref<const std::string&>() == word) return true;
  if (!value.is_string() || !ascii_only(value.get_ref<const std::string&>()))
    return to_lower(trim(to_text(value))) == word;
  const std::string_view text = ascii_trimmed(value.get_ref<const std::string&>());
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if ((c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) != word[i]) return false;
  }
  return true;
}

// The style members a badge update patches and an overlay's label reads.
enum StyleSlot { TAG, ROLE, BADGE, TEXT = BADGE + 4, STROKE_COLOR, TEXT_COLOR, COLOR, STYLE_SLOTS };
// Pointers into one shape's style, found once and read by several steps. They hold until the style
// gains a member or the shape is replaced, after which style_members has to run again. The slots
// run TAG 0, ROLE 1, the badge's four at 2 to 5, then TEXT 6 up to COLOR 9, which makes
// STYLE_SLOTS 10.
struct StyleMembers {
  const Json* style = nullptr;       // when it is an object
  const Json* at[STYLE_SLOTS] = {};  // BADGE on: in the order of BADGE_KEYS
};

// The slot a style member's name fills, or -1.
int style_slot(std::string_view name) {
  using namespace std::string_view_literals;
  // Most members are none of them: their first letter tells.
  if (name.empty() ||
      (name[0] != 't' && name[0] != 'r' && name[0] != 'c' && name[0] != 's' && name[0] != 'p'))
    return -1;
  // The length leaves at most two names to compare. "profitBadgeText" and "profitBadgeFill" both
  // have 15 letters, so that case tests two; "profitBadgeStroke" has 17 and "profitBadgeTextColor"
  // 20.
  switch (name.size()) {
    case 3:
      return name == "tag"sv ? TAG : -1;
    case 4:
      return name == "role"sv ? ROLE : (name == "text"sv ? TEXT : -1);
    case 5:
      return name == "color"sv ? COLOR : -1;
    case 9:
      return name == "textColor"sv ? TEXT_COLOR : -1;
    case 11:
      return name == "strokeColor"sv ? STROKE_COLOR : -1;
    case 15:
      return name == BADGE_KEYS[0] ? BADGE : (name == BADGE_KEYS[1] ? BADGE + 1 : -1);
    case 17:
      return name == BADGE_KEYS[2] ? BADGE + 2 : -1;
    case 20:
      return name == BADGE_KEYS[3] ? BADGE + 3 : -1;
    default:
      return -1;
  }
}

// Found in one pass over the style, which ends once all are found.
StyleMembers style_members(const Json& shape) {
  // A shape whose style is missing or no object gives a result with all pointers null, which the
  // readers take as absent members.
  StyleMembers out;
  const Json& style = json_member(shape, "style");
  if (!style.is_object()) return out;
  out.style = &style;
  int missing = STYLE_SLOTS;
  for (const auto& [name, value] : style.get_ref<const Json::object_t&>()) {
    const int slot = style_slot(name);
    // A slot once filled keeps its first value, so the countdown drops once for each slot and
    // reaches 0 when all ten are there.
    if (slot < 0 || out.at[slot]) continue;
    out.at[slot] = &value;
    if (--missing == 0) break;
  }
  return out;
}

// The null is static, so the reference handed back for an absent member stays good after the call.
const Json& member_or_null(const Json* value) {
  static const Json null;
  return value ? *value : null;
}

// A position's entry line, the one that carries a profit badge.
bool is_entry_line(const StyleMembers& members) {
  return word_is(member_or_null(members.at[TAG]), "trade_sltp") &&
         word_is(member_or_null(members.at[ROLE]), "entry");
}

// The label texts and colours of a line's overlay, trimmed: views into the
// shape or the owned store. The label is the text and its badge two spaces
// apart when both are there (joined), else the one that is.
struct OverlayTextViews {
  std::string_view label, main, pnl, pnl_color, line_color, label_color;
  bool joined = false;
};

// Colours fall back in a fixed order: the line takes strokeColor, then textColor, then color, then
// the theme's accent, and the label takes textColor or else the line's colour. A style with
// nothing but color "#00aa00" therefore gives both the line and the label that colour.
OverlayTextViews overlay_text_views(const StyleMembers& members, const QString& theme, Owned& owned) {
  const auto text = [&](int slot) {
    const Json* value = members.at[slot];
    return value ? trimmed_view(text_view(*value, owned), owned) : std::string_view();
  };
  OverlayTextViews out;
  out.main = text(TEXT);
  out.pnl = text(BADGE);
  // With text "BUY 1.0" and badge "+12" joined is set and label stays empty: the caller builds the
  // joined text in the kind of string it needs. With one of the two missing, label is a view of
  // the other.
  out.joined = !out.main.empty() && !out.pnl.empty();
  if (!out.joined) out.label = !out.main.empty() ? out.main : out.pnl;
  out.line_color = text(STROKE_COLOR);
  const std::string_view text_color = text(TEXT_COLOR);
  if (out.line_color.empty()) out.line_color = text_color;
  if (out.line_color.empty()) out.line_color = text(COLOR);
  if (out.line_color.empty())
    out.line_color = owned.emplace_front(to_std(chart_theme(theme.toStdString()).accent.name()));
  out.label_color = text_color.empty() ? out.line_color : text_color;
  out.pnl_color = text(BADGE + 3);
  return out;
}

struct OverlayTexts {
  std::string label, main, pnl, pnl_color, line_color, label_color;
};

// Copies each view into a string of its own, because the store the views may point into ends with
// this call.
OverlayTexts overlay_texts(const Json& shape, const QString& theme) {
  Owned owned;
  const OverlayTextViews v = overlay_text_views(style_members(shape), theme, owned);
  std::string label(v.joined ? v.main : v.label);
  if (v.joined) {
    label += "  ";
    label += v.pnl;
  }
  return {std::move(label),         std::string(v.main),       std::string(v.pnl),
          std::string(v.pnl_color), std::string(v.line_color), std::string(v.label_color)};
}

// An ASCII text as a QString, widened as it is.
QString ascii_q(std::string_view text) {
  // For ASCII the byte count is the count of UTF-16 units, so the buffer can be sized at once and
  // left unfilled: the loop writes every unit.
  QString out(qsizetype(text.size()), Qt::Uninitialized);
  QChar* d = out.data();
  for (std::size_t i = 0; i < text.size(); ++i) d[i] = QChar(char16_t(static_cast<unsigned char>(text[i])));
  return out;
}

QString utf8_q(std::string_view text) {
  return ascii_only(text) ? ascii_q(text) : QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// As utf8_q, into the memory the text holds when nothing else shares it.
void assign_utf8_q(QString& to, std::string_view text) {
  if (!ascii_only(text)) {
    to = QString::fromUtf8(text.data(), qsizetype(text.size()));
    return;
  }
  to.resize(qsizetype(text.size()));
  // The non-const data() detaches a string that is still shared, so another holder of the old text
  // does not see it change. The old memory is reused when this is the sole holder, which
  // relabel_from_memo arranges by having the overlay release its texts first.
  QChar* d = to.data();
  for (std::size_t i = 0; i < text.size(); ++i) d[i] = QChar(char16_t(static_cast<unsigned char>(text[i])));
}

// A text as a QString, the one given when it reads the same (same says so).
QString q_text(std::string_view text, const QString& last, bool& same) {
  same = false;
  // The byte count equals the unit count for ASCII, so a different length settles the matter. A
  // text that is not ASCII stops at its first byte from 0x80 up and is converted anew, with same
  // left false even if it reads alike. Handing back last shares its data instead of making a new
  // string.
  if (qsizetype(text.size()) == last.size()) {
    // The usual ASCII text is compared as it is.
    const QChar* held = last.constData();
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c >= 0x80 || held[i].unicode() != c) break;
    }
    if (i == text.size()) {
      same = true;
      return last;
    }
  }
  return utf8_q(text);
}

// One badge update of the payload, its members as text: views into the
// payload, or into the store of what had to be unescaped or written.
using BadgeUpdate = ProfitBadgeUpdate;

// A ticket that cannot be read as a whole number becomes 0, which entry_shape_of_position takes as
// no ticket, leaving the id and the uid to find the line.
BadgeUpdate badge_update_of(const Json& update, Owned& owned) {
  BadgeUpdate out{text_view(json_member(update, "id"), owned),
                  text_view(json_member(update, "uid"), owned),
                  text_view(json_member(update, "account_key"), owned),
                  to_int(json_member(update, "ticket")).value_or(0),
                  {}};
  for (int k = 0; k < 4; ++k) out.values[k] = text_view(json_member(update, BADGE_KEYS[k].data()), owned);
  return out;
}

// The string a member's text holds: one with nothing to unescape is its
// inside, others go through the reader. Nothing when it is no string.
std::optional<std::string_view> badge_text_value(std::string_view value, Owned& owned) {
  // The length test matters for a lone quote, which is both first and last character: the inside
  // would have a length of 1 - 2, which wraps round. Text between plain quotes is returned as a
  // view into the payload; a parsed string is kept in the store, because its Json ends here.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"' &&
      json_plain_text(value.substr(1, value.size() - 2)))
    return value.substr(1, value.size() - 2);
  std::optional<Json> parsed = parse_json(value);
  if (!parsed || !parsed->is_string()) return std::nullopt;
  return owned.emplace_front(parsed->get<std::string>());
}

// An integer member's text, spelled as JSON spells it and short enough to read exactly.
std::optional<long long> badge_whole_value(std::string_view value) {
  // Spellings such as "007", "1.5", "1e3" or "+5" give nothing, and so does a number of nineteen
  // digits even if it would fit. That is no error for the payload: read_badge_updates then gives
  // nothing as well and the whole decode reads the text.
  const bool negative = !value.empty() && value.front() == '-';
  const std::string_view digits = value.substr(negative ? 1 : 0);
  if (digits.empty() || digits.size() > 18 || (digits.size() > 1 && digits.front() == '0')) return std::nullopt;
  // Eighteen digits cannot overflow: read as they are checked.
  long long n = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = 10 * n + (c - '0');
  }
  return negative ? -n : n;
}

// Whether a member the view does not read is a well-formed plain value.
bool badge_scalar_value(std::string_view value) {
  // An object or an array is refused rather than checked, which sends the payload to the whole
  // decode. The local store can end here because only whether the string reads is asked.
  if (value.empty() || value.front() == '{' || value.front() == '[') return false;
  if (value.front() == '"') {
    Owned owned;
    return badge_text_value(value, owned).has_value();
  }
  return parse_json(value).has_value();
}

// The number is used twice by read_badge_updates: as the bit that marks a member as seen, and as
// the place in its table of targets. 3 is the ticket, read as a number; 4 to 7 are the badge
// members in the order of BADGE_KEYS.
int badge_field_index(std::string_view name) {
  if (name == "id") return 0;
  if (name == "uid") return 1;
  if (name == "account_key") return 2;
  if (name == "ticket") return 3;
  for (int k = 0; k < 4; ++k)
    if (name == BADGE_KEYS[k]) return 4 + k;
  return -1;
}

// The updates of the text the trade rays write, byte for byte in their
// layout with strings that need no unescaping; nothing for any other text,
// which the member reader then takes. Read in one pass, copying nothing.
std::optional<std::vector<BadgeUpdate>> read_written_badge_updates(std::string_view text) {
  // Of a size known here, so the comparison is inlined.
  const auto literal = [&text]<std::size_t N>(const char(&expected)[N]) {
    // The array's length counts the closing null, which is not part of the text. The text moves on
    // when the whole literal matches and stays where it is otherwise, so a failed try, such as the
    // one for an empty list, can be followed by another.
    constexpr std::size_t size = N - 1;
    if (text.size() < size || std::memcmp(text.data(), expected, size) != 0) return false;
    text.remove_prefix(size);
    return true;
  };
  // Gives the inside without its quotes and steps past the closing one. A plain run that ends on
  // anything but a quote, or at the end of the text, fails the read.
  const auto string = [&text](std::string_view& out) {
    if (text.empty() || text.front() != '"') return false;
    // Plain up to its closing quote.
    const std::size_t end = 1 + json_plain_length(text.substr(1));
    if (end >= text.size() || text[end] != '"') return false;
    out = text.substr(1, end - 1);
    text.remove_prefix(end + 1);
    return true;
  };
  if (!literal(R"({"v": 1, "engine": "native-trade-profit-badges", "updates": [)")) return std::nullopt;
  std::vector<BadgeUpdate> updates;
  if (literal("]}")) return text.empty() ? std::optional(std::move(updates)) : std::nullopt;
  // An update takes about 300 bytes.
  updates.reserve(text.size() / 256 + 1);
  for (bool first = true;; first = false) {
    BadgeUpdate& u = updates.emplace_back();
    // Members have to come in this very order with this very spacing: id, uid, ticket,
    // account_key, then the four badge members. A writer that changes its layout still gets its
    // updates read, but by the slower member reader.
    if (!(first ? literal(R"({"id": )") : literal(R"(, {"id": )")) || !string(u.id) ||
        !literal(R"(, "uid": )") || !string(u.uid) || !literal(R"(, "ticket": )"))
      return std::nullopt;
    // The ticket runs to the next comma. Without one, find gives npos and min takes all the rest,
    // which does not read as a number or else fails at the next literal.
    const std::size_t digits = std::min(text.find(','), text.size());
    const std::optional<long long> ticket = badge_whole_value(text.substr(0, digits));
    if (!ticket) return std::nullopt;
    u.ticket = *ticket;
    text.remove_prefix(digits);
    if (!literal(R"(, "account_key": )") || !string(u.account_key) || !literal(R"(, "profitBadgeText": )") ||
        !string(u.values[0]) || !literal(R"(, "profitBadgeFill": )") || !string(u.values[1]) ||
        !literal(R"(, "profitBadgeStroke": )") || !string(u.values[2]) ||
        !literal(R"(, "profitBadgeTextColor": )") || !string(u.values[3]) || !literal("}"))
      return std::nullopt;
    // The end counts when nothing follows it; trailing text makes the whole fast read give
    // nothing, even though the updates before it were read.
    if (literal("]}")) return text.empty() ? std::optional(std::move(updates)) : std::nullopt;
  }
}

// The updates of a badge payload text, read member by member without
// building its value, for the text the trade rays write: an object whose
// "updates" are objects of strings and a whole ticket, other members plain.
// Nothing for any other text (a nested value, a key twice, another type),
// which the whole decode then reads and says what it is.
std::optional<std::vector<BadgeUpdate>> read_badge_updates(std::string_view text, Owned& owned) {
  // Three readers stand in line, fastest first: the fixed layout, this member reader, then the
  // caller's full parse. Each gives nothing instead of a partial list, so an update is not applied
  // twice or half read. The views point into text or owned, and both have to outlive the result.
  if (std::optional<std::vector<BadgeUpdate>> written = read_written_badge_updates(text)) return written;
  const auto members = json_object_member_texts(text);
  if (!members) return std::nullopt;
  // Doubles as the mark that "updates" was met: the exchange below hands back what was there
  // before, so a second "updates" finds a value and ends the read.
  std::optional<std::string_view> listed;
  for (const auto& [key, value] : *members) {
    if (key != "updates") {
      if (!badge_scalar_value(value)) return std::nullopt;
    } else if (std::exchange(listed, value)) {
      return std::nullopt;
    }
  }
  std::vector<BadgeUpdate> updates;
  // An object without "updates" is a well-read payload with nothing in it, so it answers an empty
  // list, not nothing.
  if (!listed) return updates;
  // A plain value there holds no updates.
  if (listed->front() != '[') return badge_scalar_value(*listed) ? std::optional(std::move(updates)) : std::nullopt;
  const auto elements = json_array_element_texts(*listed);
  if (!elements) return std::nullopt;
  updates.reserve(elements->size());
  for (const std::string_view element : *elements) {
    // A list element that is no object is skipped, as the whole decode skips it, but only once it
    // is known to be well formed.
    if (element.front() != '{') {
      if (!badge_scalar_value(element)) return std::nullopt;
      continue;
    }
    const auto fields = json_object_member_texts(element);
    if (!fields) return std::nullopt;
    BadgeUpdate& update = updates.emplace_back();
    unsigned seen = 0;
    for (const auto& [key, value] : *fields) {
      const int index = badge_field_index(key);
      if (index < 0) {
        if (!badge_scalar_value(value)) return std::nullopt;
        continue;
      }
      // Each member has one bit: the first "ticket" sets bit 3, value 8, and a second one finds it
      // set and ends the read. Which of two equal keys counts is thus left to the full parse.
      if (std::exchange(seen, seen | (1u << index)) & (1u << index)) return std::nullopt;
      if (index == 3) {
        const std::optional<long long> ticket = badge_whole_value(value);
        if (!ticket) return std::nullopt;
        update.ticket = *ticket;
        continue;
      }
      const std::optional<std::string_view> read = badge_text_value(value, owned);
      if (!read) return std::nullopt;
      // Indexed by badge_field_index. Place 3 is empty because the ticket was read and passed over
      // above, so the null is not reached.
      std::string_view* const target[] = {&update.id,        &update.uid,       &update.account_key,
                                          nullptr,           &update.values[0], &update.values[1],
                                          &update.values[2], &update.values[3]};
      *target[index] = *read;
    }
  }
  return updates;
}

// Whether a shape's id, trimmed, is the trimmed id.
bool id_is(const Json& shape, std::string_view id) {
  // The id given has to be trimmed already; the shape's own is trimmed here, without a copy when
  // it is ASCII.
  const Json& value = json_member(shape, "id");
  if (value.is_string() && ascii_only(value.get_ref<const std::string&>()))
    return ascii_trimmed(value.get_ref<const std::string&>()) == id;
  return trim(vantrel::shape_id(shape)) == id;
}

// Sets or clears an overlay's mark; true when one was cleared, which may
// release a render that waited on it.
bool set_mark(std::set<std::string>& marks, const std::string& shape_id, bool on) {
  // An empty id marks nothing. Clearing answers true even when the id was not marked, which costs
  // nothing: the flush that follows checks for itself whether a render is waiting and whether
  // something else still holds it back.
  const std::string id = trim(shape_id);
  if (id.empty()) return false;
  if (on) {
    marks.insert(id);
    return false;
  }
  marks.erase(id);
  return true;
}

// Shared by every chart, so two views never show the same revision.
unsigned long long next_lines_revision() {
  // The first number given is 1, and the atomic step hands out distinct ones whichever thread
  // asks.
  static std::atomic<unsigned long long> last{0};
  return ++last;
}

}  // namespace chart_trade_lines_cpp

// Records where overlays were before a change, so that settle_overlays can tell which rows were
// left and reached. The caller reads bounds, label and visibility first, then lays the overlay
// out, then calls note; read afterwards, nothing would seem to have moved.
struct ChartTradeLines::MovedLabels {
  // An overlay laid out again, with where it was and whether it showed.
  struct Laid {
    const ManagedTradeActionOverlayItem* item;
    QRectF bounds, label;
    bool visible = true;
  };
  std::vector<Laid> done;
  // An overlay that left the chart, with its rank and where it was.
  struct Gone {
    int priority;
    std::string id;
    QRectF bounds;
  };
  std::vector<Gone> gone;

  // Kept only when it moved, appeared, went or awaits its place.
  void note(const ManagedTradeActionOverlayItem& item, const QRectF& bounds_before,
            const QRectF& label_before, bool visible_before) {
    Laid laid{&item, bounds_before, label_before, visible_before};
    if (moved(laid) || item.awaits_place()) done.push_back(laid);
  }
  // The same after a relabel, which shows or hides nothing it does not also
  // move: a shown overlay hidden by its layout loses its bounds.
  void note_relabel(const ManagedTradeActionOverlayItem& item, const QRectF& bounds_before,
                    const QRectF& label_before) {
    if (!exactly_equal(item.bounds(), bounds_before) || !exactly_equal(item.label_rect(), label_before) ||
        item.awaits_place())
      done.push_back({&item, bounds_before, label_before, true});
  }
  // Compared exactly, without a tolerance: a tiny shift counts as a move, and the overlays ranked
  // after it check their places again.
  static bool moved(const Laid& laid) {
    return !exactly_equal(laid.item->bounds(), laid.bounds) ||
           !exactly_equal(laid.item->label_rect(), laid.label) || laid.item->isVisible() != laid.visible;
  }
  // True also for an overlay that stayed where it was but awaits its place, since note keeps those
  // too and settle_overlays has to place them.
  bool any_moved() const { return !gone.empty() || !done.empty(); }
};

namespace chart_trade_lines_cpp {

// Asks for an object's memory ahead of its use. Only a hint: an address
// no longer good is harmless.
void prefetch(const void* at, std::size_t bytes) {
  // One request for every 64 bytes: an object of 200 bytes is asked for at offsets 0, 64, 128 and
  // 192.
  if (!at) return;
  const char* p = static_cast<const char*>(at);
  for (std::size_t offset = 0; offset < bytes; offset += 64) __builtin_prefetch(p + offset);
}

// What a badge update of a remembered entry reads: its overlay, its line's
// value, its badge members and the label texts it replaces.
void prefetch_memo(const EntryBadgeMemo& memo) {
  // The hints and the values serve as addresses here and nothing is read through them. The memo's
  // own strings are read for where their text lies, so the memo itself should have been fetched a
  // step earlier.
  prefetch(memo.overlay_hint, sizeof(ManagedTradeActionOverlayItem));
  prefetch(memo.line_hint, sizeof(plot::InfiniteLine));
  for (const Json* value : memo.values) prefetch(value, sizeof(Json));
  for (const std::string& text : memo.texts) __builtin_prefetch(text.data());
  for (const QString* text : {&memo.given.main, &memo.given.pnl, &memo.given.label})
    if (!text->isNull()) __builtin_prefetch(text->constData());
}

// What those lead to, once they are there.
void prefetch_memo_parts(const EntryBadgeMemo& memo) {
  if (const auto* text = memo.values[0] ? memo.values[0]->get_ptr<const std::string*>() : nullptr)
    prefetch(text, sizeof(std::string));
  if (memo.overlay_hint)
    static_cast<const ManagedTradeActionOverlayItem*>(memo.overlay_hint)->prefetch_parts();
}

// A line's text and its badge, two spaces apart, into out's memory when
// nothing else shares it.
void assign_joined_label(QString& out, const QString& main, const QString& pnl) {
  // For "BUY 1.0" and "+12" the size is 7 + 2 + 3 = 12, with the spaces at 7 and 8. out has to be
  // another string than main and pnl, because it is resized before they are read.
  out.resize(main.size() + 2 + pnl.size());
  QChar* d = out.data();
  std::copy_n(main.constData(), main.size(), d);
  d[main.size()] = d[main.size() + 1] = QChar(u' ');
  std::copy_n(pnl.constData(), pnl.size(), d + main.size() + 2);
}

QString joined_label(const QString& main, const QString& pnl) {
  QString out;
  assign_joined_label(out, main, pnl);
  return out;
}

// The overlay's label texts; those that read as its last ones are those again.
ManagedTradeLabel label_texts(const OverlayTextViews& t, const ManagedTradeLabel& last) {
  // last has to be the label the overlay was last given. Each part is compared with its
  // counterpart there, and those that read the same share the old string's data, so an unchanged
  // relabel makes hardly any new text.
  ManagedTradeLabel out;
  bool same_main = false, same_pnl = false, same = false;
  out.main = q_text(t.main, last.main, same_main);
  out.pnl = q_text(t.pnl, last.pnl, same_pnl);
  if (!t.joined) {
    out.label = q_text(t.label, last.label, same);
  } else if (same_main && same_pnl && !last.label.isEmpty()) {
    // Both parts unchanged means that label was joined from the same two texts, so it is shared
    // again instead of built.
    out.label = last.label;
  } else {
    out.label = joined_label(out.main, out.pnl);
  }
  out.pnl_color = q_text(t.pnl_color, last.pnl_color, same);
  out.line_color = q_text(t.line_color, last.line_color, same);
  out.label_color = q_text(t.label_color, last.label_color, same);
  return out;
}

// The pieces of a list of shapes, each known by what it was read from (`keys`,
// none empty): a piece of the last list under the same key, at the same place
// or moved, is taken again when it may be; the others are decoded. Nothing
// when one cannot be decoded.
template <class Piece, class Key, class KeyOfPiece, class Decode>
std::optional<std::vector<Piece>> reuse_or_decode(const std::vector<Piece>& last, bool same_context,
                                                  const std::vector<Key>& keys, KeyOfPiece key_of,
                                                  Decode decode) {
  // Filled on the first key that is not at its old place; a push with unchanged order does not
  // need it. It points into last, so last must not change before the return: callers assign
  // decoded_shapes_ afterwards.
  std::unordered_map<Key, const Piece*> by_key;
  bool looked_up = false;
  std::vector<Piece> next;
  next.reserve(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const Piece* before = nullptr;
    // Most pushes keep the order, so the same place is tried first. When A, B, C becomes B, C, the
    // first key misses at place 0, the map is built, and both B and C are taken from it.
    if (same_context && i < last.size() && key_of(last[i]) == keys[i]) {
      before = &last[i];
    } else if (same_context) {
      if (!looked_up) {
        looked_up = true;
        // Pieces with an empty key are left out: those decoded from text have no shared shape and
        // those from shared shapes have no text, so neither kind is mistaken for the other. Of two
        // pieces with one key, emplace keeps the first.
        for (const Piece& d : last)
          if (const Key key = key_of(d); key != Key{}) by_key.emplace(key, &d);
      }
      if (const auto it = by_key.find(keys[i]); it != by_key.end()) before = it->second;
    }
    if (before && (*before)->reusable) {
      next.push_back(*before);
      continue;
    }
    std::optional<Piece> decoded = decode(i);
    // One piece that cannot be decoded gives up the whole list, so the caller takes the whole
    // decode and the last list is still untouched.
    if (!decoded) return std::nullopt;
    next.push_back(std::move(*decoded));
  }
  return next;
}

}  // namespace chart_trade_lines_cpp

// What one batch of badge updates shares: the theme, the members of the shape being patched, the
// chart's geometry and the overlays that moved. It lives for one call and must not be kept,
// because the geometry is read once and goes stale as soon as the chart moves.
struct ChartTradeLines::BadgePass {
  QString theme;
  // Of the shape at hand.
  chart_trade_lines_cpp::StyleMembers members;
  MovedLabels moved;

  // Where an entry's overlay would be laid out now. The chart's geometry is
  // read once: nothing in the pass moves the chart.
  ManagedTradeActionOverlayItem::Place place(const ChartTradeLines& lines, const TradePositionLine& entry) {
    if (!frame)
      frame = Frame{lines.scene_.plot_data_scene_rect(), lines.scene_.right_axis_scene_rect(),
                    lines.scene_.price_rows()};
    // y stays empty when the entry has no line or the line's value is not a finite price above 0,
    // the same test managed_trade_live_price makes.
    ManagedTradeActionOverlayItem::Place out{frame->plot, frame->axis, std::nullopt};
    // At the live price the overlay would ask its host for: the line's value.
    if (entry.line) {
      const double live = entry.line->value();
      if (std::isfinite(live) && live > 0) out.y = frame->rows.y(live);
    }
    return out;
  }

  struct Frame {
    QRectF plot, axis;
    ChartScene::PriceRows rows;
  };
  std::optional<Frame> frame;
};

// The parts of the view are held by reference and have to outlive this object. context_ is the
// context of the connections and timers made here, so when it goes, calls still queued are dropped
// instead of reaching a destroyed object.
ChartTradeLines::ChartTradeLines(NativeChartView& view)
    : view_(view),
      bars_(view.bars()),
      look_(view.look()),
      scene_(view.scene()),
      editor_(view.drawing_editor()),
      gate_(view.render_gate()),
      context_(std::make_unique<QObject>()),
      payload_(chart_trade_lines_cpp::empty_positions()),
      history_(std::make_unique<ChartHistoryOverlays>(view)),
      tools_(std::make_unique<ChartTradeTools>(view, *this)) {}

// Overlays are detached from their host before their items are removed, so they hold no way back
// into an object that is ending. The overlays of drawings are detached and not removed: they
// belong to the editor's records, and a pointer to one already deleted reads null.
ChartTradeLines::~ChartTradeLines() {
  tools_.reset();
  for (auto& [id, entry] : lines_) {
    if (entry.overlay) entry.overlay->detach_host();
    remove_entry_items(entry);
  }
  for (const QPointer<ManagedTradeActionOverlayItem>& item : drawing_overlays_)
    if (item) item->detach_host();
  history_->_clear_history_trade_overlay_items();
}

// --- Closed trades of the history

void ChartTradeLines::set_history_trade_overlays(const Json& records) {
  history_->set_history_trade_overlays(records);
}

void ChartTradeLines::refresh_history_trade_overlays() {
  history_->refresh_history_trade_overlays();
}

void ChartTradeLines::clear_history_trade_overlays() {
  history_->clear_history_trade_overlays();
}

// --- Payload ------------------------------------------------------------------------

void ChartTradeLines::set_trade_positions_state(const Json& state, bool silent) {
  // A text is first read piece by piece, which reuses shapes decoded before. changed stays empty
  // for a state that is no string and for a text that reader turns down, and then the whole decode
  // runs. An unchanged payload ends here, without a render or a signal; silent holds back the
  // signal, not the render.
  std::optional<bool> changed;
  if (state.is_string())
    changed = capture("trade lines: decode",
                      [&] { return set_trade_positions_text(state.get_ref<const std::string&>()); })
                  .data;
  if (!changed) changed = set_whole_trade_positions_payload(state);
  if (!*changed) return;
  render_trade_positions();
  if (!silent) emit_trade_positions_state();
}

void ChartTradeLines::set_trade_position_shapes(const TradePositionShapes& given, bool silent) {
  std::optional<bool> changed =
      capture("trade lines: decode", [&] { return set_trade_position_pieces(given); }).data;
  if (!changed) changed = set_whole_trade_positions_payload(trade_position_shapes_payload(given));
  if (!*changed) return;
  render_trade_positions();
  if (!silent) emit_trade_positions_state();
}

bool ChartTradeLines::set_whole_trade_positions_payload(const Json& state) {
  // These lists describe shapes of the last push. They go even if the payload turns out equal,
  // since this decode makes no pieces for the next push to reuse.
  decoded_shapes_.clear();
  payload_pieces_.clear();
  Json decoded = capture("trade lines: decode", [&] {
                   return decode_trade_positions_payload(
                       state, [this](const Json& s) { return editor_.normalize_shape(s); });
                 }).data;
  // A decode that fails counts as a payload without shapes, so the next render removes the lines
  // on the chart.
  if (!decoded.is_object()) decoded = chart_trade_lines_cpp::empty_positions();
  // Equal values write equal compact texts; the text itself is written when asked.
  const bool changed = decoded != payload_;
  if (changed) {
    // A new payload needs all of these steps together: the text is emptied so export writes it
    // again, the generation ends the badge memos whose pointers led into the old shapes, and the
    // index is built for the new places.
    payload_ = std::move(decoded);
    payload_text_.clear();
    ++payload_generation_;
    rebuild_index();
  }
  return changed;
}

std::optional<bool> ChartTradeLines::set_trade_positions_text(std::string_view text) {
  // The whole text is read as parse_json would read it: too deep, a broken
  // member or shape, or a key twice, and the whole decode takes over.
  if (!json_depth_within(text)) return std::nullopt;
  const auto members = json_object_member_texts(text);
  if (!members) return std::nullopt;
  // Collects the members beside the shapes, to read the version from them and to find a key given
  // twice.
  Json others = Json::object();
  std::optional<std::string_view> shapes_text;
  for (const auto& [key, value] : *members) {
    if (key == "shapes") {
      if (shapes_text) return std::nullopt;
      shapes_text = value;
      continue;
    }
    if (others.contains(key)) return std::nullopt;
    std::optional<Json> member = parse_json(value);
    if (!member) return std::nullopt;
    others[key] = std::move(*member);
  }
  std::vector<std::string_view> elements;
  if (shapes_text) {
    auto listed = json_array_element_texts(*shapes_text);
    if (!listed) return std::nullopt;
    elements = std::move(*listed);
  }
  const long long version = payload_version(others, 2);

  const auto normalise = [this](const Json& s) { return editor_.normalize_shape(s); };
  std::optional<std::vector<Piece>> next = chart_trade_lines_cpp::reuse_or_decode(
      decoded_shapes_, decoded_context_is_current(), elements,
      [](const Piece& d) { return std::string_view(d->text); },
      [&](std::size_t i) -> std::optional<Piece> {
        const std::string_view element = elements[i];
        std::optional<Json> raw = parse_json(element);
        if (!raw) return std::nullopt;
        Json decoded = decode_trade_position_shape(*raw, normalise);
        // A shape that decoded to no object may be reused as such, which spares a second failed
        // decode; take_decoded_pieces leaves it out of the payload. One that did decode but came
        // without an id is decoded again on each push.
        const bool reusable = !decoded.is_object() || !shape_id(*raw).empty();
        return std::make_shared<const DecodedShape>(DecodedShape{std::string(element), std::move(decoded), reusable});
      });
  if (!next) return std::nullopt;
  return take_decoded_pieces(std::move(*next), version);
}

// Like the text route, but a shape is known by the address of the shared value, so nothing is
// compared by content. This needs the sender not to change a shape it has already handed over. The
// piece keeps a share of it, so its address cannot be given to another shape meanwhile.
std::optional<bool> ChartTradeLines::set_trade_position_pieces(const TradePositionShapes& given) {
  std::vector<const Json*> keys;
  keys.reserve(given.shapes.size());
  for (const std::shared_ptr<const Json>& shape : given.shapes) {
    if (!shape) return std::nullopt;
    keys.push_back(shape.get());
  }
  const auto normalise = [this](const Json& s) { return editor_.normalize_shape(s); };
  // A shape handed over again (the same shared shape) is known by that.
  std::optional<std::vector<Piece>> next = chart_trade_lines_cpp::reuse_or_decode(
      decoded_shapes_, decoded_context_is_current(), keys, [](const Piece& d) { return d->given.get(); },
      [&](std::size_t i) -> std::optional<Piece> {
        const std::shared_ptr<const Json>& shape = given.shapes[i];
        Json decoded = decode_trade_position_shape(*shape, normalise);
        const bool reusable = !decoded.is_object() || !shape_id(*shape).empty();
        return std::make_shared<const DecodedShape>(DecodedShape{{}, std::move(decoded), reusable, shape});
      });
  if (!next) return std::nullopt;
  // Version 0 is taken as not given: such shapes are stored with "v" 2, others with their own
  // number.
  return take_decoded_pieces(std::move(*next), given.version == 0 ? 2 : given.version);
}

bool ChartTradeLines::decoded_context_is_current() const {
  // The decoded pieces are tied to the panel and timeframe they were decoded under. After either
  // changes, none is reused and all shapes are decoded again.
  return decoded_panel_id_ == view_.panel_id() && decoded_timeframe_seconds_ == bars_.timeframe_seconds();
}

bool ChartTradeLines::take_decoded_pieces(std::vector<Piece> next, long long version) {
  // next has a piece for every shape received, kept just those that decoded to an object. The
  // whole of next is remembered, so a bad shape is recognised on the next push; kept is what the
  // payload shows.
  std::vector<Piece> kept;
  kept.reserve(next.size());
  for (const Piece& piece : next)
    if (piece->shape.is_object()) kept.push_back(piece);
  decoded_shapes_ = std::move(next);
  decoded_panel_id_ = view_.panel_id();
  decoded_timeframe_seconds_ = bars_.timeframe_seconds();

  // The held payload against what the whole decode would answer, without
  // building that: the same members in the same order, shape by shape.
  const auto member_is = [&](std::size_t at, const char* key) {
    return payload_.is_object() && payload_.size() == 3 && std::next(payload_.begin(), long(at)).key() == key;
  };
  const bool same_layout = member_is(0, "v") && member_is(1, "engine") && member_is(2, "shapes") &&
                           payload_["engine"] == "native-trade" && payload_["shapes"].is_array() &&
                           payload_["shapes"].size() == kept.size();
  // A changed number of shapes, for example 3 before and 4 now, or a payload not in the usual
  // layout is built anew from all pieces. The comparison still runs, because building it anew does
  // not mean it differs.
  if (!same_layout) {
    Json shapes = Json::array();
    for (const Piece& piece : kept) shapes.push_back(piece->shape);
    Json decoded{{"v", version}, {"engine", "native-trade"}, {"shapes", std::move(shapes)}};
    const bool changed = decoded != payload_;
    if (changed) payload_ = std::move(decoded);
    payload_pieces_ = std::move(kept);
    // The pieces are taken over before this return, so that the next push can compare them by
    // address even when this one changed nothing.
    if (!changed) return false;
    payload_text_.clear();
    ++payload_generation_;
    rebuild_index();
    return true;
  }
  bool changed = payload_["v"] != Json(version);
  if (changed) payload_["v"] = version;
  // A shape copied from this very piece and not changed since is equal.
  if (payload_pieces_.size() != kept.size()) payload_pieces_.assign(kept.size(), nullptr);
  Json& shapes = payload_["shapes"];
  bool ids_changed = false;
  for (std::size_t k = 0; k < kept.size(); ++k) {
    // Equal pointers settle it without comparing the values. That holds because whoever changes a
    // shape in place also clears payload_pieces_; without that, a dragged price would be taken for
    // the pushed one and not be put back.
    if (payload_pieces_[k] == kept[k]) continue;
    payload_pieces_[k] = kept[k];
    if (shapes[k] == kept[k]->shape) continue;
    // Read before the shape is overwritten on the next line. The index maps ids to places, so
    // changes of price or style leave it good and spare the rebuild below.
    ids_changed = ids_changed || shape_id(shapes[k]) != shape_id(kept[k]->shape);
    shapes[k] = kept[k]->shape;
    changed = true;
  }
  if (!changed) return false;
  payload_text_.clear();
  ++payload_generation_;
  if (ids_changed) rebuild_index();
  return true;
}

std::string ChartTradeLines::export_trade_positions_state() const {
  // An empty text means it has to be written again, which is a usable mark because a written
  // payload is not empty. Code that changes payload_ has to clear it, or an old state is exported.
  if (payload_text_.empty()) payload_text_ = dump_compact(payload_);
  return payload_text_;
}

void ChartTradeLines::rebuild_index() {
  index_.clear();
  const Json& shapes = record_field(payload_, "shapes");
  if (!shapes.is_array()) return;
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    const std::string id = trim(shape_id(shapes[i]));
    // A later shape overwrites an earlier one with the same id: for ids A, B, A the index has A at
    // 2. render_trade_positions draws that last one too, so look-ups and the chart agree.
    if (!id.empty()) index_[id] = i;
  }
}

const Json* ChartTradeLines::trade_position_shape_by_id(const std::string& shape_id) const {
  namespace ctl = chart_trade_lines_cpp;
  if (ascii_only(shape_id)) return trade_position_shape_by_trimmed_id(ascii_trimmed(shape_id));
  return trade_position_shape_by_trimmed_id(trim(shape_id));
}

// Expects a trimmed id. The index is a hint: its place is used after the shape there is found to
// carry the id, and otherwise the shapes are searched and the place found is put into the index.
// The pointer holds until the payload is replaced or its shapes change in number.
const Json* ChartTradeLines::trade_position_shape_by_trimmed_id(std::string_view id) const {
  namespace ctl = chart_trade_lines_cpp;
  if (id.empty()) return nullptr;
  const Json& shapes = json_member(payload_, "shapes");
  if (!shapes.is_array()) return nullptr;
  if (const auto it = index_.find(id);
      it != index_.end() && it->second < shapes.size() && ctl::id_is(shapes[it->second], id))
    return &shapes[it->second];
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    if (!ctl::id_is(shapes[i], id)) continue;
    index_.insert_or_assign(std::string(id), i);
    return &shapes[i];
  }
  return nullptr;
}

// Finding a shape this way counts as changing it: the text, the badge memos and the pieces are
// given up at once, even if the caller just reads. Code that reads should go through the const
// overload, as entry updates do with std::as_const.
Json* ChartTradeLines::trade_position_shape_by_id(const std::string& shape_id) {
  const Json* found = std::as_const(*this).trade_position_shape_by_id(shape_id);
  // The caller may change it in place: the held text is written again when asked.
  if (found) {
    payload_text_.clear();
    ++payload_generation_;
    payload_pieces_.clear();
  }
  return const_cast<Json*>(found);
}

// Positions come before drawings, so an id used by both means the position's shape.
const Json* ChartTradeLines::managed_trade_shape_by_id(const std::string& shape_id) const {
  if (const Json* own = trade_position_shape_by_id(shape_id)) return own;
  return editor_.shape_by_id(trim(shape_id));
}

// Hands out a copy, null when there is no such line, so a later push cannot pull it away from the
// caller.
Json ChartTradeLines::open_position_line(const std::string& shape_id) const {
  const Json* shape = trade_position_shape_by_id(shape_id);
  return shape ? *shape : Json();
}

void ChartTradeLines::set_trade_position_profit_badges(const Json& state) {
  namespace ctl = chart_trade_lines_cpp;
  std::vector<ctl::BadgeUpdate> updates;
  // What the updates' views point into besides the payload text.
  ctl::Owned owned;
  // Declared out here because the updates may be views into it: it has to last until the call at
  // the end, like the store above.
  std::optional<Json> parsed;
  const auto read_whole = [&updates, &owned](const Json& source) {
    const Json& listed = json_member(source, "updates");
    if (!source.is_object() || !listed.is_array()) return;
    for (const Json& update : listed)
      if (update.is_object()) updates.push_back(ctl::badge_update_of(update, owned));
  };
  if (state.is_object()) {
    read_whole(state);
  } else {
    std::string_view text;
    if (state.is_string()) {
      text = state.get_ref<const std::string&>();
    } else {
      text = owned.emplace_front(to_text(state));
    }
    // Printable ends leave nothing to trim: the payload is not copied for it.
    const auto printable = [](char c) { return c > ' ' && c < '\x7f'; };
    // A payload from '{' to '}' passes as it is, while one that ends in a newline is trimmed into
    // a copy first.
    if (text.empty() || !printable(text.front()) || !printable(text.back()))
      text = owned.emplace_front(trim(text));
    if (std::optional<std::vector<ctl::BadgeUpdate>> read = ctl::read_badge_updates(text, owned)) {
      updates = std::move(*read);
    } else {
      // A text that does not parse becomes null, which read_whole passes over, so no update is
      // applied.
      parsed = parse_json(text).value_or(Json());
      read_whole(*parsed);
    }
  }
  set_trade_position_profit_badge_updates(updates);
}

// Tries two routes for each update. The remembered one overwrites the badge values through
// pointers from the last time; the full one finds the shape by id, or else by uid or ticket,
// compares, patches and relabels. Neither renders the lines nor emits the payload, and the
// overlays are settled once after the last update.
void ChartTradeLines::set_trade_position_profit_badge_updates(std::span<const ProfitBadgeUpdate> updates) {
  namespace ctl = chart_trade_lines_cpp;
  // What trimmed ids are copied into.
  ctl::Owned owned;
  BadgePass pass{look_.theme()};
  pass.moved.done.reserve(updates.size());
  // The pass adds and removes no overlay: a relabel that places one among
  // the others reads the list built once.
  overlay_items_cache_.reset();
  // Clears the flag on the way out, by an exception as well; left set, later calls would go on
  // reading one old list of overlays.
  const struct KeepItems {
    bool& keep;
    ~KeepItems() { keep = false; }
  } keep_items{keep_overlay_items_ = true};
  // The lines the updates name, found first: the look-ups do not wait on each other.
  std::vector<std::pair<std::string_view, TradePositionLine*>> named(updates.size());
  for (std::size_t i = 0; i < updates.size(); ++i) {
    const std::string_view id = ctl::trimmed_view(updates[i].id, owned);
    named[i] = {id, id.empty() ? nullptr : position_line(id)};
  }
  // Each shape is patched and its overlay relabelled at once: the loop adds
  // and removes no shape, so those found stay put.
  for (std::size_t i = 0; i < updates.size(); ++i) {
    const ctl::BadgeUpdate& update = updates[i];
    // The paint since the last flush pushed these lines and overlays out of
    // the caches: their memory is asked for while the ones before are worked
    // on, each step reading what the one before brought.
    if (i + 3 < named.size()) ctl::prefetch(named[i + 3].second, sizeof(TradePositionLine));
    if (i + 2 < named.size() && named[i + 2].second) ctl::prefetch_memo(named[i + 2].second->badge_memo);
    if (i + 1 < named.size() && named[i + 1].second)
      ctl::prefetch_memo_parts(named[i + 1].second->badge_memo);
    Json* shape = nullptr;
    const std::string_view id = named[i].first;
    // True also covers a badge that reads as it did before. In a steady stream of updates this is
    // the usual way through, and the look-up below serves new, changed or unremembered lines.
    if (named[i].second && patch_badge_from_memo(id, *named[i].second, update.values, pass)) continue;
    // The const overload on purpose: the other one would drop the text and all memos before it is
    // known that anything differs.
    if (!id.empty()) shape = const_cast<Json*>(std::as_const(*this).trade_position_shape_by_trimmed_id(id));
    const bool by_id = shape != nullptr;
    if (!shape) shape = entry_shape_of_position(update.uid, update.account_key, update.ticket);
    if (!shape) continue;
    pass.members = ctl::style_members(*shape);
    // An update that names a stop or target line is passed over. When the id has found such a
    // line, the uid and the ticket are not tried.
    if (!ctl::is_entry_line(pass.members)) continue;
    // Patched in place: most of a style is not badge, and copying it costs more than the patch.
    bool differs[4] = {};
    bool changed = false;
    for (int k = 0; k < 4; ++k) {
      const Json& value = ctl::member_or_null(pass.members.at[ctl::BADGE + k]);
      // A value that is no string is compared as it would be written, so a stored 5 and a new "5"
      // count as equal and are left alone.
      differs[k] = value.is_string() ? value.get_ref<const std::string&>() != update.values[k]
                                     : to_text(value) != update.values[k];
      changed = changed || differs[k];
    }
    if (!changed) continue;
    Json& style = *const_cast<Json*>(pass.members.style);
    bool added = false;
    for (int k = 0; k < 4; ++k) {
      if (!differs[k]) continue;
      Json* value = const_cast<Json*>(pass.members.at[ctl::BADGE + k]);
      if (value && value->is_string()) {
        // Into the string it holds: no new value is made.
        value->get_ref<std::string&>().assign(update.values[k]);
      } else if (value) {
        *value = std::string(update.values[k]);
      } else {
        style[std::string(ctl::BADGE_KEYS[k])] = std::string(update.values[k]);
        added = true;
      }
    }
    if (added) {
      // What pointed into the style may point elsewhere now.
      ++payload_generation_;
      pass.members = ctl::style_members(*shape);
    }
    // Overwriting a value leaves it where it is, so the generation is not raised here and the
    // memos of the other lines stay usable.
    payload_text_.clear();
    payload_pieces_.clear();
    capture("trade lines: badge overlay", [&] {
      if (by_id) return relabel_after_badge(id, shape, pass, true);
      // The overlay reads the shape its id finds, which may be another one of the same id.
      const std::string own_id = shape_id(*shape);
      const bool own = std::as_const(*this).trade_position_shape_by_id(own_id) == shape;
      relabel_after_badge(own_id, own ? shape : nullptr, pass, false);
    });
  }
  overlay_items_cache_.reset();
  // The overlays after one that moved follow it now; a whole layout already
  // on its way (the chart moved) places them all.
  if (!refresh_pending_) settle_overlays(pass.moved);
}

Json* ChartTradeLines::entry_shape_of_position(std::string_view uid_text, std::string_view account_text,
                                               long long ticket) {
  namespace ctl = chart_trade_lines_cpp;
  // The uid alone is enough. The ticket must be above 0, and the accounts must agree unless one
  // side gives none: ticket 7 of account "A" matches a line with ticket 7 and account "A" or no
  // account, but not one of account "B". The first entry line that fits, in payload order, is
  // taken.
  const std::string uid = trim(uid_text);
  const std::string account = trim(account_text);
  if (!payload_.is_object() || !payload_.contains("shapes")) return nullptr;
  for (Json& s : payload_["shapes"]) {
    if (!s.is_object() || !ctl::is_entry_line(ctl::style_members(s))) continue;
    const bool by_uid = !uid.empty() && ctl::style_text(s, "uid") == uid;
    const std::string theirs = ctl::style_text(s, "account_key");
    const bool by_ticket = ticket > 0 && to_int(record_field(record_field(s, "style"), "ticket")) == ticket &&
                           (account.empty() || theirs.empty() || account == theirs);
    if (by_uid || by_ticket) return &s;
  }
  return nullptr;
}

// pass.members must have been read from this shape. Without a shape, or when the overlay does not
// take the relabel, sync_managed_trade_overlay_item lays it out in full. The bounds are read
// before either, since they tell afterwards whether it moved.
void ChartTradeLines::relabel_after_badge(std::string_view shape_id, const Json* shape, BadgePass& pass,
                                          bool remember) {
  namespace ctl = chart_trade_lines_cpp;
  if (!overlays_enabled_) return;
  ctl::Owned owned;
  const std::string_view id = ctl::trimmed_view(shape_id, owned);
  TradePositionLine* entry = position_line(id);
  ManagedTradeActionOverlayItem* item = entry ? entry->overlay.data() : nullptr;
  const QRectF bounds_before = item ? item->bounds() : QRectF();
  const QRectF label_before = item ? item->label_rect() : QRectF();
  bool relabelled = false;
  if (item && shape) {
    const ctl::OverlayTextViews t = ctl::overlay_text_views(pass.members, pass.theme, owned);
    item->set_theme(pass.theme);
    const ManagedTradeLabel texts = ctl::label_texts(t, item->last_label());
    if (remember) remember_badge(*entry, pass, texts);
    relabelled = item->relabel(texts, pass.place(*this, *entry));
  }
  if (!relabelled) sync_managed_trade_overlay_item(std::string(id));
  if (item) pass.moved.note_relabel(*item, bounds_before, label_before);
}

void ChartTradeLines::remember_badge(TradePositionLine& entry, const BadgePass& pass,
                                     const ManagedTradeLabel& texts) const {
  namespace ctl = chart_trade_lines_cpp;
  EntryBadgeMemo& memo = entry.badge_memo;
  const void* entry_overlay = entry.overlay.data();
  const void* entry_line = entry.line;
  // Ties the pointers below to the payload as it stands. Once the generation has gone on they may
  // lead nowhere, which is why patch_badge_from_memo compares it before it writes through them.
  memo.payload_generation = payload_generation_;
  memo.theme = pass.theme;
  for (int k = 0; k < 4; ++k) {
    const Json* value = pass.members.at[ctl::BADGE + k];
    memo.values[k] = const_cast<Json*>(value);
    // An absent badge member and a null one both count as an empty text, so an update with an
    // empty value there is no change.
    if (!value || value->is_null()) {
      memo.texts[k].clear();
    } else if (value->is_string()) {
      memo.texts[k] = value->get_ref<const std::string&>();
    } else {
      memo.texts[k] = to_text(*value);
    }
  }
  memo.given = texts;
  memo.overlay_hint = entry_overlay;
  memo.line_hint = entry_line;
}

// Answers true when the update is dealt with, even if there was nothing to change, and false when
// the full route has to take it. The four values are all compared before any is written, so a
// false answer leaves the payload and the memo untouched.
bool ChartTradeLines::patch_badge_from_memo(std::string_view id, TradePositionLine& entry,
                                            const std::string_view* values, BadgePass& pass) {
  if (!overlays_enabled_) return false;
  TradePositionLine* line = &entry;
  EntryBadgeMemo& memo = line->badge_memo;
  // Overlays disabled, a payload changed since or another theme each end the shortcut.
  // isSharedWith compares addresses, which settles the usual case of one theme string without
  // comparing its letters.
  if (memo.payload_generation != payload_generation_ ||
      !(memo.theme.isSharedWith(pass.theme) || memo.theme == pass.theme))
    return false;
  bool differs[4] = {};
  bool changed = false;
  for (int k = 0; k < 4; ++k) {
    differs[k] = memo.texts[k] != values[k];
    // A member to add is the full path's to add.
    if (differs[k] && !memo.values[k]) return false;
    changed = changed || differs[k];
  }
  if (!changed) return true;
  for (int k = 0; k < 4; ++k) {
    if (!differs[k]) continue;
    Json& value = *memo.values[k];
    if (value.is_string()) {
      value.get_ref<std::string&>().assign(values[k]);
    } else {
      value = std::string(values[k]);
    }
    memo.texts[k].assign(values[k]);
  }
  // The values were overwritten where they are, so the generation stays and the memo can serve the
  // next update as well.
  payload_text_.clear();
  payload_pieces_.clear();
  capture("trade lines: badge overlay", [&] { relabel_from_memo(id, *line, differs, pass); });
  return true;
}

void ChartTradeLines::relabel_from_memo(std::string_view id, TradePositionLine& line, const bool* differs,
                                        BadgePass& pass) {
  namespace ctl = chart_trade_lines_cpp;
  ManagedTradeActionOverlayItem* item = line.overlay.data();
  if (!item) return sync_managed_trade_overlay_item(std::string(id));
  ManagedTradeLabel& given = line.badge_memo.given;
  // Asked before the texts change, because the answer decides how they are written: the overlay
  // gives up its own texts only when a relabel in place is to give them back.
  const bool in_place = item->relabels_at(pass.place(*this, line));
  // Only the badge's texts are new: the line's own are what the memo read.
  ctl::Owned owned;
  if (differs[0]) {
    const std::string_view pnl = ctl::trimmed_view(line.badge_memo.texts[0], owned);
    const bool joined = !given.main.isEmpty() && !pnl.empty();
    // A relabel that lays out gives the overlay its texts again: until then
    // the memo alone holds the last ones, and the new are written into them.
    if (joined && in_place) {
      item->release_badge_texts();
      ctl::assign_utf8_q(given.pnl, pnl);
      ctl::assign_joined_label(given.label, given.main, given.pnl);
    } else {
      given.pnl = ctl::utf8_q(pnl);
      given.label = joined ? ctl::joined_label(given.main, given.pnl)
                           : (!given.main.isEmpty() ? given.main : given.pnl);
    }
  }
  // Texts 0 and 3 are all the label shows of the badge. A change of fill or stroke is written to
  // the payload and leaves the label's texts as they are.
  if (differs[3]) given.pnl_color = ctl::utf8_q(ctl::trimmed_view(line.badge_memo.texts[3], owned));
  const QRectF bounds_before = item->bounds();
  const QRectF label_before = item->label_rect();
  item->set_theme(pass.theme);
  // The full layout reads the label from the payload, which has been patched by now, so it shows
  // the same texts as the short way.
  if (!in_place || !item->relabel_in_place(given)) sync_managed_trade_overlay_item(std::string(id));
  pass.moved.note_relabel(*item, bounds_before, label_before);
}

void ChartTradeLines::emit_trade_positions_state() {
  const QString payload = QString::fromStdString(export_trade_positions_state());
  capture("trade lines: emit",
          [&] { Q_EMIT view_.chart_bridge()->trade_positions_changed(bars_.symbol(), payload); });
}

void ChartTradeLines::emit_tool_mode(bool active) {
  capture("trade lines: tool mode",
          [&] { Q_EMIT view_.chart_bridge()->trade_tool_mode_changed("trade_line_drag", active); });
}

// --- Render pass ----------------------------------------------------------------------

void ChartTradeLines::render_trade_positions() {
  // Either way of putting the pass off asks for all overlays to be laid out later: several pushes
  // may pass meanwhile, and what each changed is not kept.
  if (gate_.defer()) {
    refresh_all_after_render_ = true;
    return;
  }
  // A drag, an open menu or an active button depends on items this pass might remove. end_move, or
  // the flush after the last mark is cleared, runs it later.
  if (managed_trade_action_interaction_active()) {
    render_deferred_ = true;
    refresh_all_after_render_ = true;
    return;
  }
  render_deferred_ = false;
  std::vector<std::pair<std::string, const Json*>> collected;
  std::unordered_map<std::string, std::size_t> place;
  for (const Json& shape : record_field(payload_, "shapes")) {
    const std::string id = trim(shape_id(shape));
    if (id.empty()) continue;
    if (const auto it = place.find(id); it != place.end()) {
      // Of several shapes with one id the last is drawn, at the place of the first in the order.
      collected[it->second].second = &shape;
      continue;
    }
    place[id] = collected.size();
    collected.emplace_back(id, &shape);
  }
  bool whole = false;
  for (auto it = lines_.begin(); it != lines_.end();) {
    if (place.count(it->first)) {
      ++it;
      continue;
    }
    remove_entry_items(it->second);
    // The index points into lines_ and is rebuilt when the two differ in size. One line removed
    // and another added would leave the sizes equal, so it is cleared by hand wherever a line goes
    // or comes.
    line_index_.clear();
    it = lines_.erase(it);
    lines_revision_ = chart_trade_lines_cpp::next_lines_revision();
    whole = true;
  }
  line_order_.clear();
  std::vector<std::string> changed;
  // Mixed into each shape's hash, so after a theme change the hashes no longer match and every
  // line is updated, though no shape changed.
  const std::size_t theme_hash = std::hash<std::string>{}(to_std(look_.theme())) << 1;
  for (const auto& [id, shape] : collected) {
    line_order_.push_back(id);
    const std::size_t hash = std::hash<Json>{}(*shape) ^ theme_hash;
    const auto it = lines_.find(id);
    // A line drawn from this very shape, still in the plot, has nothing to change.
    if (it != lines_.end() && it->second.shape_hash == hash && it->second.line && scene_.plot() &&
        it->second.line->scene() == scene_.plot()->plotScene())
      continue;
    if (it != lines_.end()) {
      const bool kept = capture("trade lines: update", [&] { return update_trade_position_item(id, it->second, *shape); })
                            .data;
      if (kept) {
        if (it->second.shape_hash != hash) changed.push_back(id);
        it->second.shape_hash = hash;
        continue;
      }
      // The line cannot be updated, for instance because it is in another scene now: its items are
      // removed and the code below makes it anew.
      remove_entry_items(it->second);
      line_index_.clear();
      lines_.erase(it);
      lines_revision_ = chart_trade_lines_cpp::next_lines_revision();
    }
    std::optional<TradePositionLine> made =
        capture("trade lines: create", [&] { return create_trade_position_item(id, *shape); }).data;
    if (made) {
      made->shape_hash = hash;
      line_index_.clear();
      lines_[id] = std::move(*made);
      lines_revision_ = chart_trade_lines_cpp::next_lines_revision();
    }
    whole = true;
  }
  if (whole || std::exchange(refresh_all_after_render_, false)) {
    refresh_managed_trade_overlays(true);
  } else {
    refresh_changed_overlays(changed);
  }
}

// After a push that only changed some lines, their overlays and those on the
// rows they leave or reach are laid out again; the rest are as they were.
void ChartTradeLines::refresh_changed_overlays(const std::vector<std::string>& ids) {
  if (ids.empty()) return;
  refresh_pending_ = false;
  MovedLabels moved;
  const QString theme = look_.theme();
  for (const std::string& id : ids) {
    const auto it = lines_.find(id);
    ManagedTradeActionOverlayItem* item = it == lines_.end() ? nullptr : it->second.overlay.data();
    if (!item) continue;
    // Read before the layout below, since note compares the overlay with how it was.
    const QRectF before = item->bounds(), label = item->label_rect();
    const bool visible = item->isVisible();
    item->set_theme(theme);
    item->sync_geometry();
    moved.note(*item, before, label, visible);
  }
  settle_overlays(moved);
}

namespace chart_trade_lines_cpp {

// Overlays in the order they are placed: each keeps clear of those before it.
void sort_by_rank(std::vector<ManagedTradeActionOverlayItem*>& items) {
  // Stable, so overlays of equal rank keep the order of the list.
  std::stable_sort(items.begin(), items.end(),
                   [](const ManagedTradeActionOverlayItem* a, const ManagedTradeActionOverlayItem* b) {
                     return a->ranks_before(*b);
                   });
}

}  // namespace chart_trade_lines_cpp

void ChartTradeLines::settle_overlays(MovedLabels& moved) {
  namespace ctl = chart_trade_lines_cpp;
  if (!moved.any_moved()) return;
  // Each overlay placed checks its row against every other: one list for all.
  overlay_items_cache_.reset();
  std::vector<ManagedTradeActionOverlayItem*> items = managed_trade_action_overlay_items();
  // Kept in the order it was built while the local copy is sorted: the cache serves those who ask
  // during the placing, the copy sets the order of the walk.
  overlay_items_cache_ = items;
  ctl::sort_by_rank(items);
  // Where each overlay laid out before was first, found by its address.
  std::stable_sort(moved.done.begin(), moved.done.end(),
                   [](const MovedLabels::Laid& a, const MovedLabels::Laid& b) { return a.item < b.item; });
  std::sort(moved.gone.begin(), moved.gone.end(), [](const MovedLabels::Gone& a, const MovedLabels::Gone& b) {
    return ManagedTradeActionOverlayItem::ranks_before(a.priority, a.id, b.priority, b.id);
  });
  // Top and bottom of each row that an overlay left or reached, ranking
  // before the one at hand: what it keeps clear of changed there.
  std::vector<std::pair<double, double>> rows;
  const auto add = [&rows](const QRectF& r) {
    if (!r.isNull()) rows.emplace_back(r.top(), r.bottom());
  };
  // Rows count as near when less than 2 apart: an overlay from 100 to 120 is near a row that
  // starts at 121, since 121 < 122, but not near one that starts at 122.
  const auto near = [&rows](const QRectF& b) {
    return std::any_of(rows.begin(), rows.end(), [&](const auto& row) {
      return b.top() < row.second + 2.0 && row.first < b.bottom() + 2.0;
    });
  };
  std::size_t gone = 0;
  for (ManagedTradeActionOverlayItem* item : items) {
    // The departed are sorted by rank as well, so both lists are walked side by side and a free
    // row is known to the overlays that rank after the one that left, and to no others.
    for (; gone < moved.gone.size() &&
           ManagedTradeActionOverlayItem::ranks_before(moved.gone[gone].priority, moved.gone[gone].id,
                                                       item->priority(), item->shape_id());
         ++gone)
      add(moved.gone[gone].bounds);
    const auto laid = std::lower_bound(
        moved.done.begin(), moved.done.end(), item,
        [](const MovedLabels::Laid& l, const ManagedTradeActionOverlayItem* i) { return l.item < i; });
    const bool was_laid = laid != moved.done.end() && laid->item == item;
    // An overlay not laid out before starts from where it is now. If it is then placed again and
    // moves, its rows are added below, and the change goes on to those after it in the same walk.
    const MovedLabels::Laid before =
        was_laid ? *laid : MovedLabels::Laid{item, item->bounds(), item->label_rect(), item->isVisible()};
    // Beside overlays that still await a place, those that give way to others and lie near a
    // touched row are placed again. The rest keep their places, which is what makes this cheaper
    // than a whole refresh.
    if (item->awaits_place() || (item->gives_way() && !item->bounds().isNull() && near(item->bounds())))
      item->place_again();
    if (MovedLabels::moved(before)) {
      add(before.bounds);
      add(item->bounds());
    }
  }
  overlay_items_cache_.reset();
}

// False means the line cannot be reused, and the caller removes it and makes a new one. The price
// is set with signals blocked, so the overlay does not follow by itself: the render pass lays it
// out afterwards.
bool ChartTradeLines::update_trade_position_item(const std::string& id, TradePositionLine& entry,
                                                 const Json& shape) {
  if (id.empty() || !entry.line) return false;
  QGraphicsScene* scene = scene_.plot() ? scene_.plot()->plotScene() : nullptr;
  if (!scene || entry.line->scene() != scene) return false;
  // Takes the id out again on every way out of the function, so that later drags of this line are
  // not taken for changes made here.
  struct Forget {
    std::set<std::string>& ids;
    const std::string& id;
    ~Forget() { ids.erase(id); }
  } forget{programmatic_ids_, id};
  const bool locked = chart_trade_lines_cpp::locked_line(shape);
  const double price = chart_trade_lines_cpp::shape_price(shape);
  const QPen pen = editor_.shape_pen(shape, false);
  const double previous = entry.line->value();
  programmatic_ids_.insert(id);
  const bool blocked = entry.line->blockSignals(true);
  entry.line->setValue(price);
  entry.line->blockSignals(blocked);
  const bool moved = previous != entry.line->value();
  // movable equal to locked means the line is in the wrong state: a locked line has to be fixed,
  // an unlocked one movable.
  const bool restyled = entry.line->pen() != plot::cosmeticPen(pen) || entry.line->movable() == locked;
  if (restyled) clear_line_visual_state(entry.line, &pen);
  entry.line->setMovable(!locked);
  entry.line->setZValue(locked ? 135.0 : 140.0);
  // An unchanged line needs no repaint.
  if (moved || restyled) {
    // Both bands need it: without the first, the line's old place might stay on the screen.
    if (std::isfinite(previous)) invalidate_band(previous, true);
    invalidate_band(price, true);
  }
  entry.last_price = price;
  return true;
}

std::optional<TradePositionLine> ChartTradeLines::create_trade_position_item(const std::string& id,
                                                                             const Json& shape) {
  if (!scene_.plot()) return std::nullopt;
  const bool locked = chart_trade_lines_cpp::locked_line(shape);
  const double price = chart_trade_lines_cpp::shape_price(shape);
  const QPen pen = editor_.shape_pen(shape, false);
  auto* line = new plot::InfiniteLine(price, Qt::Horizontal, pen, !locked);
  line->setHoverPen(pen);
  line->setZValue(locked ? 135.0 : 140.0);
  clear_line_visual_state(line, &pen);
  scene_.plot()->addItem(line, true);
  QObject* ctx = context_.get();
  QObject::connect(line, &plot::InfiniteLine::sigPositionChanged, ctx, [this, id] { on_line_changed(id); });
  // Put off to the next turn of the event loop, because finishing may run a waiting render that
  // removes this very line while it is still handling its mouse event.
  QObject::connect(line, &plot::InfiniteLine::sigPositionChangeFinished, ctx, [this, ctx, id] {
    QTimer::singleShot(0, ctx, [this, id] { on_line_change_finished(id); });
  });
  TradePositionLine entry;
  entry.line = line;
  entry.items = {line};
  entry.last_price = price;
  if (overlays_enabled_) {
    QGraphicsScene* scene = scene_.plot()->plotScene();
    auto* overlay = new ManagedTradeActionOverlayItem(this, id, look_.theme());
    QObject::connect(overlay, &ManagedTradeActionOverlayItem::action_requested, ctx,
                     [this](const QString& shape_id, const QString& action_id) {
                       on_managed_trade_action_requested(shape_id, action_id);
                     });
    if (scene) scene->addItem(overlay);
    if (overlay->scene() == scene && scene) {
      entry.overlay = overlay;
      entry.items.push_back(overlay);
      // Connected after on_line_changed, and Qt calls slots in the order of connection: the shape
      // has its new price by the time the overlay is laid out.
      QObject::connect(line, &plot::InfiniteLine::sigPositionChanged, ctx,
                       [this, id] { sync_managed_trade_overlay_item(id); });
    } else {
      // No scene took the overlay, so nothing else owns it: it is detached from this host and
      // deleted here.
      overlay->detach_host();
      delete overlay;
    }
  }
  return entry;
}

void ChartTradeLines::remove_entry_items(TradePositionLine& entry) {
  for (QGraphicsItem* item : entry.items) scene_.remove_item(item);
  entry.items.clear();
  entry.line = nullptr;
}

void ChartTradeLines::invalidate_band(double price, bool deferred) {
  plot::PlotWidget* plot = scene_.plot();
  if (!plot || !std::isfinite(price)) return;
  const std::optional<double> y = scene_.scene_y_for_price(price);
  if (!y) return;
  const QRectF data = scene_.plot_data_scene_rect();
  if (data.isNull() || !data.isValid()) return;
  const double ratio = plot->devicePixelRatioF();
  // At least 8 on each side and more on dense screens: a pixel ratio of 2 gives 16. The band spans
  // the whole plot, as the line does.
  const double margin = std::max(8.0, (std::isfinite(ratio) ? ratio : 1.0) * 8.0);
  const QRectF band(QPointF(data.left() - margin, *y - margin), QPointF(data.right() + margin, *y + margin));
  const auto repaint = [plot = QPointer<plot::PlotWidget>(plot)](const QRectF& rect) {
    if (!plot) return;
    if (QGraphicsScene* scene = plot->scene()) scene->update(rect);
    const QRect mapped = plot->mapFromScene(rect).boundingRect();
    if (mapped.isValid()) {
      plot->viewport()->update(mapped.adjusted(-2, -2, 2, 2));
    } else {
      plot->viewport()->update();
    }
  };
  repaint(band);
  // Repaints once more after the current events. The plot is held by a guarded pointer, so if it
  // is gone by then nothing happens.
  if (deferred) QTimer::singleShot(0, context_.get(), [repaint, band] { repaint(band); });
}

// --- Dragging ---------------------------------------------------------------------------

void ChartTradeLines::on_line_changed(const std::string& id) {
  // Changes made by this code are not the user's: they must not write the payload or start a drag.
  if (programmatic_ids_.count(id)) return;
  view_.mark_chart_interaction();
  Json* shape = trade_position_shape_by_id(id);
  const auto it = lines_.find(id);
  // The plot's own drag of the line counts too, whatever the button state reads.
  const bool dragged = (QGuiApplication::mouseButtons() & Qt::LeftButton) || id == moving_id_ ||
                       (it != lines_.end() && it->second.line && it->second.line->isMoving());
  if (shape && it != lines_.end() && it->second.line && std::isfinite(it->second.line->value())) {
    const double live = it->second.line->value();
    const double previous = record_field(*shape, "p").is_number() ? chart_trade_lines_cpp::shape_price(*shape)
                                                                   : it->second.last_price;
    if (previous > 0) invalidate_band(previous, false);
    invalidate_band(live, false);
    (*shape)["p"] = live;
    it->second.last_price = live;
    // Makes the next render compare unequal and update the line, because the price it was drawn
    // from is no longer the one in its hash.
    it->second.shape_hash = 0;
    // During a drag the text waits for on_line_change_finished; a move without a drag has no such
    // end, so it is rewritten here.
    if (chart_trade_lines_cpp::is_level_line(*shape) && !dragged)
      (*shape)["style"]["text"] = trade_position_live_level_label(*shape, live);
  }
  if (dragged) begin_move(id);
  sync_managed_trade_overlay_item(id);
}

void ChartTradeLines::begin_move(const std::string& id) {
  // Each step of a drag comes through here, and after the first one it returns at once, so the
  // tool mode is announced once for the drag.
  if (id.empty() || id == moving_id_) return;
  moving_id_ = id;
  const Json* shape = trade_position_shape_by_id(id);
  if (shape) invalidate_band(chart_trade_lines_cpp::shape_price(*shape), true);
  if (const auto it = lines_.find(id); it != lines_.end() && it->second.line) {
    const QPen pen = shape ? editor_.shape_pen(*shape, false) : it->second.line->pen();
    clear_line_visual_state(it->second.line, &pen);
  }
  emit_tool_mode(true);
}

void ChartTradeLines::on_line_change_finished(const std::string& id) {
  Json* shape = trade_position_shape_by_id(id);
  const auto it = lines_.find(id);
  // The call was queued, so the line or its shape may be gone by now. The drag is ended all the
  // same, or moving_id_ would hold back the renders that follow.
  if (!shape || it == lines_.end() || !it->second.line) {
    end_move(id);
    return;
  }
  const double final_price = it->second.line->value();
  // A push during the drag has already replaced the payload while its render waited. The shape is
  // therefore the newest one, and the price the user left the line at is written over the pushed
  // price.
  if (std::isfinite(final_price)) {
    const double previous = chart_trade_lines_cpp::shape_price(*shape);
    if (previous > 0) invalidate_band(previous, true);
    invalidate_band(final_price, true);
    (*shape)["p"] = final_price;
    it->second.last_price = final_price;
    it->second.shape_hash = 0;
    if (chart_trade_lines_cpp::is_level_line(*shape))
      (*shape)["style"]["text"] = trade_position_live_level_label(*shape, final_price);
  }
  end_move(id);
  emit_trade_positions_state();
}

void ChartTradeLines::end_move(const std::string& id) {
  // Comes first, because a render still finding a drag under way would be put off again.
  if (moving_id_ == id) moving_id_.clear();
  const auto restore = [this, &id] {
    const auto it = lines_.find(id);
    if (it == lines_.end() || !it->second.line) return;
    invalidate_band(it->second.last_price, true);
    const Json* shape = trade_position_shape_by_id(id);
    if (shape) invalidate_band(chart_trade_lines_cpp::shape_price(*shape), true);
    clear_line_visual_state(it->second.line, nullptr);
  };
  restore();
  emit_tool_mode(false);
  if (render_deferred_) {
    render_trade_positions();
    // The render may have replaced the line, so the new one gets its plain look too; restore looks
    // it up afresh each time.
    restore();
  }
  // The overlays after it on the rows it left and reached follow it now.
  const TradePositionLine* line = position_line(id);
  const QPointer<ManagedTradeActionOverlayItem> item = line ? line->overlay : nullptr;
  const QRectF bounds = item ? item->bounds() : QRectF(), label = item ? item->label_rect() : QRectF();
  const bool visible = item && item->isVisible();
  sync_managed_trade_overlay_item(id);
  MovedLabels moved;
  if (item) moved.note(*item, bounds, label, visible);
  settle_overlays(moved);
  editor_.purge_untracked_scene_drawing_items();
}

void ChartTradeLines::clear_line_visual_state(plot::InfiniteLine* line, const QPen* pen) {
  if (!line) return;
  editor_.set_item_shadow(line, false);
  line->setSelected(false);
  // Without a pen given the line keeps its own, which is then set for hovering too, so no
  // highlight is left over from the drag.
  const QPen use = pen ? *pen : line->pen();
  line->setPen(use);
  line->setHoverPen(use);
  line->update();
}

std::string ChartTradeLines::trade_position_live_level_label(const Json& shape, double price) const {
  return charting::trade_position_live_level_label(
      payload_, shape, price, [this](double p) { return to_std(bars_.format_price(p)); });
}

// --- Pending-order helpers ---------------------------------------------------------------

std::optional<double> ChartTradeLines::pending_constrain_level_price(const Json& shape, double price) const {
  // Pending orders are kept among the drawings, so this and the next two helpers hand over the
  // editor's payload and not the positions held here.
  return charting::pending_constrain_level_price(editor_.drawings_payload(), shape, price,
                                                 bars_.price_min_move());
}

std::string ChartTradeLines::pending_level_live_label(const Json& shape, double price) const {
  return charting::pending_level_live_label(editor_.drawings_payload(), shape, price);
}

void ChartTradeLines::update_pending_level_live_style(Json& shape, double price) const {
  charting::update_pending_level_live_style(editor_.drawings_payload(), shape, price);
}

// --- The chart's steps ----------------------------------------------------------------------

void ChartTradeLines::reset_for_window_transition() {
  // A waiting render is forgotten along with the marks of menus and buttons; a drag's moving_id_
  // is not touched here.
  render_deferred_ = false;
  open_menu_ids_.clear();
  active_ids_.clear();
}

bool ChartTradeLines::handle_key(QKeyEvent* event) {
  // Escape folds the menus but is not used up by that: the trade tools get the key as well, and
  // their answer is the one returned.
  if (event && event->key() == Qt::Key_Escape) collapse_managed_trade_action_menus();
  return capture("trade tools: key", [&] { return tools_->handle_key(event); }).data;
}

bool ChartTradeLines::handle_viewport_mouse(QMouseEvent* event) {
  if (!event || !scene_.plot()) return false;
  if (event->type() == QEvent::MouseButtonPress && event->button() == Qt::LeftButton) {
    const QPointF scene_pos = scene_.plot()->mapToScene(event->position().toPoint());
    // A press on an overlay leaves the menus to the overlay itself; one anywhere else folds them,
    // and the trade tools then see the event in either case.
    if (!scene_hits_managed_trade_action(scene_pos)) collapse_managed_trade_action_menus();
  }
  return capture("trade tools: viewport", [&] { return tools_->handle_viewport_mouse(event); }).data;
}

bool ChartTradeLines::handle_scene_mouse(QGraphicsSceneMouseEvent* event) {
  if (!event) return false;
  if (event->type() == QEvent::GraphicsSceneMousePress && event->button() == Qt::LeftButton &&
      !scene_hits_managed_trade_action(event->scenePos()))
    collapse_managed_trade_action_menus();
  return capture("trade tools: scene", [&] { return tools_->handle_scene_mouse(event); }).data;
}

bool ChartTradeLines::gesture_active() const { return !moving_id_.empty() || tools_->gesture_active(); }

bool ChartTradeLines::blocks_time_axis_drag() const { return gesture_active() || tools_->parallel_active(); }

void ChartTradeLines::set_magic_trade_mode(bool enabled, const QString& order_type) {
  tools_->set_magic_trade_mode(enabled, order_type);
}

void ChartTradeLines::set_parallel_trade_mode(bool enabled) { tools_->set_parallel_trade_mode(enabled); }

void ChartTradeLines::clear_parallel_trade_draft() { tools_->clear_parallel_trade_draft(); }

void ChartTradeLines::release_trade_cursor() { tools_->release_override_cursor(); }

void ChartTradeLines::refresh_trade_cursor() {
  capture("trade tools: cursor", [&] { tools_->refresh_cursor(); });
}

const QCursor* ChartTradeLines::active_trade_tool_cursor() const { return tools_->active_trade_tool_cursor(); }

// Asks about the line of the parallel tool alone, so a position's line under the point answers
// false here.
bool ChartTradeLines::on_movable_line(const QPointF& scene_pos) const {
  plot::InfiniteLine* line = tools_->parallel_line();
  QGraphicsScene* scene = scene_.plot() ? scene_.plot()->plotScene() : nullptr;
  if (!line || !scene) return false;
  const QList<QGraphicsItem*> hits = scene->items(scene_pos);
  return std::find(hits.begin(), hits.end(), line) != hits.end();
}

// Swaps the shapes and neither draws nor emits; that is left to the caller. Anything but an array
// becomes an empty list, and the decoded pieces go, so the next push is read in full.
void ChartTradeLines::replace_trade_position_shapes(Json shapes) {
  decoded_shapes_.clear();
  payload_pieces_.clear();
  payload_["shapes"] = shapes.is_array() ? std::move(shapes) : Json::array();
  payload_text_.clear();
  ++payload_generation_;
  rebuild_index();
}

std::vector<QGraphicsItem*> ChartTradeLines::tracked_scene_items() const {
  std::vector<QGraphicsItem*> out;
  for (const auto& [id, entry] : lines_)
    for (QGraphicsItem* item : entry.items)
      if (item) out.push_back(item);
  for (QGraphicsItem* item : history_->tracked_items()) out.push_back(item);
  for (QGraphicsItem* item : tools_->tracked_scene_items()) out.push_back(item);
  return out;
}

std::vector<QGraphicsItem*> ChartTradeLines::trade_position_hit_items() const {
  std::vector<QGraphicsItem*> out;
  for (const auto& [id, entry] : lines_) {
    if (entry.line) out.push_back(entry.line);
    if (entry.overlay) out.push_back(entry.overlay.data());
  }
  return out;
}

QGraphicsItem* ChartTradeLines::make_managed_trade_action_item(NativeChartView& view, const std::string& shape_id) {
  Q_UNUSED(view);
  auto* overlay = new ManagedTradeActionOverlayItem(this, shape_id, look_.theme());
  QObject::connect(overlay, &ManagedTradeActionOverlayItem::action_requested, context_.get(),
                   [this](const QString& id, const QString& action_id) {
                     on_managed_trade_action_requested(id, action_id);
                   });
  // Drops the overlays deleted since, so the list does not grow with each one made. It exists for
  // the destructor, which has to detach those still alive.
  drawing_overlays_.erase(std::remove_if(drawing_overlays_.begin(), drawing_overlays_.end(),
                                         [](const auto& p) { return p.isNull(); }),
                          drawing_overlays_.end());
  drawing_overlays_.emplace_back(overlay);
  return overlay;
}

// Writes updates in the form set_trade_position_profit_badges reads. The texts are copied, since
// the payload may outlive what the views point into.
Json profit_badge_updates_payload(std::span<const ProfitBadgeUpdate> updates) {
  Json listed = Json::array();
  for (const ProfitBadgeUpdate& u : updates) {
    Json update{{"id", std::string(u.id)},
                {"uid", std::string(u.uid)},
                {"ticket", u.ticket},
                {"account_key", std::string(u.account_key)}};
    for (int k = 0; k < 4; ++k)
      update[std::string(chart_trade_lines_cpp::BADGE_KEYS[k])] = std::string(u.values[k]);
    listed.push_back(std::move(update));
  }
  return Json{{"v", 1}, {"engine", "native-trade-profit-badges"}, {"updates", std::move(listed)}};
}

// A null shape is left out here, while set_trade_position_pieces turns the whole list down for one
// and so ends up with this payload.
Json trade_position_shapes_payload(const TradePositionShapes& given) {
  Json shapes = Json::array();
  for (const std::shared_ptr<const Json>& shape : given.shapes)
    if (shape) shapes.push_back(*shape);
  return Json{{"v", given.version}, {"engine", "native-trade"}, {"shapes", std::move(shapes)}};
}

// The general way for overlays that take payloads and nothing else; ChartTradeLines has its own
// version that spares building the Json.
void ChartTradeOverlays::set_trade_position_shapes(const TradePositionShapes& given, bool silent) {
  set_trade_positions_state(trade_position_shapes_payload(given), silent);
}

void ChartTradeOverlays::set_trade_position_profit_badge_updates(std::span<const ProfitBadgeUpdate> updates) {
  set_trade_position_profit_badges(profit_badge_updates_payload(updates));
}

void ChartTradeOverlays::apply_managed_trade_action_item_state(QGraphicsItem* item, bool visible) {
  if (item) item->setVisible(visible);
}

void ChartTradeLines::apply_managed_trade_action_item_state(QGraphicsItem* item, bool visible) {
  QGraphicsObject* object = item ? item->toGraphicsObject() : nullptr;
  auto* overlay = qobject_cast<ManagedTradeActionOverlayItem*>(object);
  // Any other item, or none, gets the plain treatment of the base. An overlay shown again is also
  // laid out, because the chart may have moved while it was hidden.
  if (!overlay) {
    ChartTradeOverlays::apply_managed_trade_action_item_state(item, visible);
    return;
  }
  overlay->set_theme(look_.theme());
  overlay->setVisible(visible);
  if (visible) overlay->sync_geometry();
  schedule_drawing_overlays_settle();
}

void ChartTradeLines::managed_trade_overlay_left(const ManagedTradeActionOverlayItem& overlay) {
  Q_UNUSED(overlay);
  schedule_drawing_overlays_settle();
}

void ChartTradeLines::schedule_drawing_overlays_settle() {
  // After the drawing render pass that laid them out, which may still be
  // building the records the overlays read.
  if (std::exchange(drawing_settle_pending_, true)) return;
  QTimer::singleShot(0, context_.get(), [this] {
    drawing_settle_pending_ = false;
    settle_drawing_overlays();
  });
}

// Compares the drawings' overlays with those seen last time. With a and b seen and b and c there
// now, b is checked against its old place, a leaves its row free if it was showing, and c counts
// as newly appeared. What is there now is then remembered for the next time.
void ChartTradeLines::settle_drawing_overlays() {
  MovedLabels moved;
  const std::vector<ManagedTradeActionOverlayItem*> now = drawing_overlay_items();
  for (const SeenOverlay& seen : drawing_overlays_seen_) {
    const ManagedTradeActionOverlayItem* item = seen.item.data();
    if (item && std::find(now.begin(), now.end(), item) != now.end()) {
      moved.note(*item, seen.bounds, seen.label, seen.visible);
    } else if (seen.visible && !seen.bounds.isNull()) {
      moved.gone.push_back({seen.priority, seen.id, seen.bounds});
    }
  }
  for (const ManagedTradeActionOverlayItem* item : now)
    if (std::none_of(drawing_overlays_seen_.begin(), drawing_overlays_seen_.end(),
                     [item](const SeenOverlay& seen) { return seen.item.data() == item; }))
      moved.note(*item, QRectF(), QRectF(), false);
  settle_overlays(moved);
  remember_drawing_overlays();
}

std::vector<ManagedTradeActionOverlayItem*> ChartTradeLines::drawing_overlay_items() const {
  std::vector<ManagedTradeActionOverlayItem*> out;
  for (const auto& [id, record] : editor_.drawing_items())
    if (record.managed_trade_action_item)
      if (QGraphicsObject* object = record.managed_trade_action_item->toGraphicsObject())
        if (auto* item = qobject_cast<ManagedTradeActionOverlayItem*>(object)) out.push_back(item);
  return out;
}

void ChartTradeLines::remember_drawing_overlays() {
  drawing_overlays_seen_.clear();
  for (ManagedTradeActionOverlayItem* item : drawing_overlay_items())
    drawing_overlays_seen_.push_back(
        {item, item->priority(), item->shape_id(), item->bounds(), item->label_rect(), item->isVisible()});
}

// --- Overlays: state and geometry ----------------------------------------------------------

Json ChartTradeLines::managed_trade_overlay_state(const std::string& shape_id) const {
  namespace ctl = chart_trade_lines_cpp;
  const std::string id = trim(shape_id);
  const Json hidden{{"visible", false}};
  // A reserved id: the line of the parallel tool has no shape in either payload, so the tools
  // answer for it.
  if (id == "__parallel__") return tools_->parallel_overlay_state();
  const Json* shape = managed_trade_shape_by_id(id);
  if (!shape || folded_kind(record_field(*shape, "type")) != "hline") return hidden;
  const std::string tag = to_lower(shape_tag(*shape));
  const std::string role = ctl::style_word(*shape, "role");
  const std::string state = ctl::style_word(*shape, "state");
  const Json& style = record_field(*shape, "style");
  ctl::OverlayTexts texts = ctl::overlay_texts(*shape, look_.theme());
  if (tag == "trade_pending_order" && role != "order") {
    // A level's text already ends with the money its badge shows: said once.
    const std::string_view main(texts.main);
    // For main "SL -12.50" and badge "-12.50" the last six letters are cut and the rest trimmed to
    // "SL", which makes the label "SL  -12.50". A main that is nothing but the money is left
    // whole.
    if (!texts.pnl.empty() && main.size() > texts.pnl.size() && main.ends_with(texts.pnl)) {
      texts.main = trim(main.substr(0, main.size() - texts.pnl.size()));
      texts.label = texts.main + "  " + texts.pnl;
    }
  }
  Json actions = Json::array(), menu = Json::array();
  if (tag == "trade_pending_order" && role == "order") {
    const Json& show_set = record_field(style, "showSetButtons");
    // A draft order offers its set button unless showSetButtons is given and false; a missing
    // member counts as yes. Without that button the one action left is to cancel the order.
    if (state == "draft" && (show_set.is_null() || truthy(show_set))) {
      std::string set_text = ctl::style_text(*shape, "setButtonText");
      actions.push_back(ctl::action("pending_set", set_text.empty() ? "SET" : set_text, true));
      actions.push_back(ctl::action("pending_cancel", "X"));
    } else {
      actions.push_back(ctl::action("pending_cancel_order", "X"));
    }
  } else if (tag == "trade_pending_order" && (role == "sl" || role == "tp") && state != "draft") {
    actions.push_back(ctl::action(role == "sl" ? "pending_cancel_sl" : "pending_cancel_tp", "X"));
  } else if (tag == "trade_sltp" && role == "entry") {
    actions.push_back(ctl::action("trade_close", "X"));
    // Builds ids such as "trade_close_25". on_managed_trade_action_requested finds them in a fixed
    // table, so a new percentage needs an entry there as well.
    for (const char* pct : {"5", "10", "25", "50"})
      menu.push_back(ctl::action(("trade_close_" + std::string(pct)).c_str(), pct));
    menu.push_back(ctl::action("trade_rf", "RF"));
  } else if (tag == "trade_sltp" && role == "sl") {
    actions.push_back(ctl::action("trade_cancel_sl", "X"));
  } else if (tag == "trade_sltp" && role == "tp") {
    actions.push_back(ctl::action("trade_cancel_tp", "X"));
  }
  // Lines with nothing to press get no overlay: the levels of a draft order end up here.
  if (actions.empty() && menu.empty()) return hidden;
  double price = ctl::shape_price(*shape);
  // The line on the chart goes before the payload, so the overlay follows it even when the shape's
  // price is behind. Without any price above 0 the overlay stays hidden.
  if (const std::optional<double> live = managed_trade_live_price(id); live && *live > 0) price = *live;
  return Json{{"visible", price > 0},
              {"price", price},
              {"role", role},
              {"line_color", std::move(texts.line_color)},
              {"label", std::move(texts.label)},
              {"label_main", std::move(texts.main)},
              {"label_pnl", std::move(texts.pnl)},
              {"label_pnl_color", std::move(texts.pnl_color)},
              {"label_color", std::move(texts.label_color)},
              {"actions", std::move(actions)},
              {"menu_actions", std::move(menu)}};
}

QRectF ChartTradeLines::overlay_plot_data_scene_rect() const {
  return scene_.plot_data_scene_rect();
}

QRectF ChartTradeLines::overlay_right_axis_scene_rect() const {
  return scene_.right_axis_scene_rect();
}

std::optional<double> ChartTradeLines::overlay_scene_y_for_price(double price) const {
  return scene_.scene_y_for_price(price);
}

std::optional<double> ChartTradeLines::managed_trade_live_price(const std::string& shape_id) const {
  namespace ctl = chart_trade_lines_cpp;
  // Every relabel asks: an id with nothing to trim is not copied.
  const bool trimmed = ascii_only(shape_id) && ascii_trimmed(shape_id).size() == shape_id.size();
  const std::string copy = trimmed ? std::string() : trim(shape_id);
  const std::string& id = trimmed ? shape_id : copy;
  std::optional<double> value;
  const auto& drawn = editor_.drawing_items();
  if (id == "__parallel__") {
    value = tools_->parallel_line_price();
  } else if (const TradePositionLine* line = position_line(id); line && line->line) {
    value = line->line->value();
  } else if (const auto d = drawn.find(id); d != drawn.end() && d->second.item) {
    QGraphicsObject* object = d->second.item->toGraphicsObject();
    if (auto* guide = qobject_cast<GuideLineItem*>(object)) {
      value = guide->value();
    } else if (auto* line = qobject_cast<plot::InfiniteLine*>(object)) {
      value = line->value();
    }
  }
  // Zero, negative and non-finite values count as no live price, and callers then use the price of
  // the shape.
  if (value && std::isfinite(*value) && *value > 0) return value;
  return std::nullopt;
}

const TradePositionLine* ChartTradeLines::position_line(std::string_view id) const {
  // Rebuilt when the number of lines differs. An exchange that leaves the number the same is not
  // seen here, so code that adds or removes lines clears the index itself.
  if (line_index_.size() != lines_.size()) {
    line_index_.clear();
    line_index_.reserve(lines_.size());
    for (const auto& [key, entry] : lines_) line_index_.emplace(key, &entry);
  }
  const auto it = line_index_.find(id);
  return it == line_index_.end() ? nullptr : it->second;
}

bool ChartTradeLines::managed_trade_menu_is_open(const std::string& shape_id) const {
  return open_menu_ids_.count(trim(shape_id)) > 0;
}

void ChartTradeLines::set_managed_trade_menu_open(const std::string& shape_id, bool open) {
  // Opening a menu just sets the mark; closing it may let a render go that waited for it.
  if (chart_trade_lines_cpp::set_mark(open_menu_ids_, shape_id, open)) flush_deferred_trade_positions_render_if_idle();
}

void ChartTradeLines::set_managed_trade_action_active(const std::string& shape_id, bool active) {
  if (chart_trade_lines_cpp::set_mark(active_ids_, shape_id, active)) flush_deferred_trade_positions_render_if_idle();
}

bool ChartTradeLines::managed_trade_action_interaction_active() const {
  return !moving_id_.empty() || !active_ids_.empty() || !open_menu_ids_.empty();
}

void ChartTradeLines::flush_deferred_trade_positions_render_if_idle() {
  if (managed_trade_action_interaction_active() || !render_deferred_) return;
  // Not from inside the overlay's own handler: the pass may remove it.
  QTimer::singleShot(0, context_.get(), [this] {
    // Asked again when the timer fires: a new drag or menu may have begun by then, or another
    // render may already have done the work.
    if (!managed_trade_action_interaction_active() && render_deferred_) render_trade_positions();
  });
}

std::vector<ManagedTradeActionOverlayItem*> ChartTradeLines::managed_trade_action_overlay_items() const {
  // A refresh lays every overlay out against the same list.
  if (overlay_items_cache_) return *overlay_items_cache_;
  // During a batch of badge updates the list is built at the first call and kept, since the batch
  // adds and removes no overlay. At other times each call builds its own.
  if (keep_overlay_items_) return *(overlay_items_cache_ = overlay_items_now());
  return overlay_items_now();
}

std::vector<ManagedTradeActionOverlayItem*> ChartTradeLines::overlay_items_now() const {
  std::vector<ManagedTradeActionOverlayItem*> out;
  out.reserve(lines_.size());
  // The payload's order is used when it covers all lines. When the counts differ, as after a line
  // that could not be made, the order of the map serves, so no overlay is left out.
  if (line_order_.size() == lines_.size()) {
    for (const std::string& id : line_order_)
      if (const auto it = lines_.find(id); it != lines_.end() && it->second.overlay)
        out.push_back(it->second.overlay.data());
  } else {
    for (const auto& [id, entry] : lines_)
      if (entry.overlay) out.push_back(entry.overlay.data());
  }
  for (ManagedTradeActionOverlayItem* item : drawing_overlay_items())
    if (std::find(out.begin(), out.end(), item) == out.end()) out.push_back(item);
  // tools_ is null once the destructor has dropped it, so it is tested before it is asked.
  if (ManagedTradeActionOverlayItem* parallel = tools_ ? tools_->parallel_overlay() : nullptr)
    if (std::find(out.begin(), out.end(), parallel) == out.end()) out.push_back(parallel);
  return out;
}

void ChartTradeLines::refresh_managed_trade_overlays(bool force) {
  if (!force) {
    // Requests that come while one is waiting are covered by it: ten calls within the default 80
    // ms lead to one layout.
    if (refresh_pending_) return;
    refresh_pending_ = true;
    const int interval = refresh_min_interval_ms_ > 0 ? refresh_min_interval_ms_ : 80;
    QTimer::singleShot(interval, context_.get(), [this] { refresh_managed_trade_overlays(true); });
    return;
  }
  refresh_pending_ = false;
  const QString theme = look_.theme();
  overlay_items_cache_.reset();
  std::vector<ManagedTradeActionOverlayItem*> items = managed_trade_action_overlay_items();
  overlay_items_cache_ = items;
  // Each where it would be alone, then each placed among those that rank
  // before it: the same places whichever came first.
  for (ManagedTradeActionOverlayItem* item : items) {
    item->set_theme(theme);
    item->lay_out_alone();
  }
  chart_trade_lines_cpp::sort_by_rank(items);
  for (ManagedTradeActionOverlayItem* item : items) item->place_among_others();
  overlay_items_cache_.reset();
  // Takes these places as the known ones, so the next settling of the drawings does not report
  // moves made here.
  remember_drawing_overlays();
}

void ChartTradeLines::sync_managed_trade_overlay_item(const std::string& shape_id) {
  if (!overlays_enabled_) return;
  const std::string id = trim(shape_id);
  ManagedTradeActionOverlayItem* item = nullptr;
  const auto& drawn = editor_.drawing_items();
  if (const auto it = lines_.find(id); it != lines_.end()) {
    item = it->second.overlay.data();
  } else if (const auto d = drawn.find(id); d != drawn.end() && d->second.managed_trade_action_item) {
    if (QGraphicsObject* object = d->second.managed_trade_action_item->toGraphicsObject())
      item = qobject_cast<ManagedTradeActionOverlayItem*>(object);
  }
  if (!item) return;
  item->set_theme(look_.theme());
  // Shown before it is laid out, because the layout may hide it again and must have the last word.
  item->setVisible(true);
  item->sync_geometry();
  item->update();
}

void ChartTradeLines::collapse_managed_trade_action_menus() {
  for (ManagedTradeActionOverlayItem* item : managed_trade_action_overlay_items()) item->hide_menu();
}

// An item inside an overlay counts as the overlay, which is why the parents are followed upwards.
// An overlay may also claim a point where the scene reports none of its items, so each is asked in
// the end.
bool ChartTradeLines::scene_hits_managed_trade_action(QPointF scene_pos) const {
  const std::vector<ManagedTradeActionOverlayItem*> overlays = managed_trade_action_overlay_items();
  if (QGraphicsScene* scene = scene_.plot() ? scene_.plot()->plotScene() : nullptr)
    for (QGraphicsItem* hit : scene->items(scene_pos))
      for (QGraphicsItem* current = hit; current; current = current->parentItem())
        if (std::find(overlays.begin(), overlays.end(), current) != overlays.end()) return true;
  for (const ManagedTradeActionOverlayItem* item : overlays)
    if (item->contains_scene_pos(scene_pos)) return true;
  return false;
}

// --- Overlays: dispatch -----------------------------------------------------------------------

void ChartTradeLines::on_managed_trade_action_requested(const QString& shape_id, const QString& action_id) {
  const std::string id = trim(to_std(shape_id));
  const std::string action = to_lower(trim(to_std(action_id)));
  if (id == "__parallel__") {
    tools_->on_parallel_action(action);
    return;
  }
  const Json* shape = managed_trade_shape_by_id(id);
  if (!shape) return;
  const std::string tag = to_lower(shape_tag(*shape));
  const Json& style = record_field(*shape, "style");
  std::string symbol = chart_trade_lines_cpp::style_text(*shape, "symbol");
  // A shape that names no symbol belongs to the one the chart shows.
  if (symbol.empty()) symbol = trim(to_std(bars_.symbol()));
  const QString sym = QString::fromStdString(to_upper(symbol));
  // What the signals need is read from the shape before they are emitted: a slot may push a new
  // payload at once, and the shape and style pointed to here would then be gone.
  capture("trade overlay: dispatch", [&] {
    if (tag == "trade_pending_order") {
      const QString client_tag = QString::fromStdString(chart_trade_lines_cpp::style_text(*shape, "client_tag"));
      const Json& order_ticket = record_field(style, "order_ticket");
      // The order's own ticket goes before the general one, and 0 is sent when neither can be
      // read.
      const qint64 ticket = to_int(order_ticket.is_null() ? record_field(style, "ticket") : order_ticket).value_or(0);
      const double price = chart_trade_lines_cpp::shape_price(*shape);
      if (action == "pending_set") {
        if (price > 0) Q_EMIT view_.chart_bridge()->pending_order_set_requested(client_tag, price);
      } else if (action == "pending_cancel" || action == "pending_cancel_order") {
        Q_EMIT view_.chart_bridge()->pending_order_cancel_requested(client_tag, ticket, sym);
      } else if (action == "pending_cancel_sl" || action == "pending_cancel_tp") {
        Q_EMIT view_.chart_bridge()->pending_order_line_action_requested(
            client_tag, ticket, sym,
            QString::fromLatin1(action == "pending_cancel_sl" ? "cancel_sl" : "cancel_tp"));
      }
      return;
    }
    if (tag != "trade_sltp") return;
    const qint64 ticket = to_int(record_field(style, "ticket")).value_or(0);
    // Also the list of what is allowed: an action not found here emits nothing.
    static const std::map<std::string, const char*> trade_actions = {
        {"trade_close", "close"},       {"trade_close_5", "close_5"},   {"trade_close_10", "close_10"},
        {"trade_close_25", "close_25"}, {"trade_close_50", "close_50"}, {"trade_rf", "rf"},
        {"trade_cancel_sl", "cancel_sl"}, {"trade_cancel_tp", "cancel_tp"}};
    if (const auto it = trade_actions.find(action); it != trade_actions.end())
      Q_EMIT view_.chart_bridge()->trade_line_action_requested(ticket, sym, QString::fromLatin1(it->second));
  });
}

}  // namespace vantrel::charting

// --- The view's entry points ------------------------------------------------------------------

namespace vantrel::charting {

void NativeChartView::set_trade_positions_state(const Json& state, bool silent) {
  capture("chart view: trade positions", [&] { trade_overlays_->set_trade_positions_state(state, silent); });
}

void NativeChartView::set_trade_positions_state(const QString& state, bool silent) {
  // The text is wrapped as a string and not parsed here, so that it reaches the reader that takes
  // shapes again from the last push.
  set_trade_positions_state(Json(to_std(state)), silent);
}

void NativeChartView::set_trade_position_profit_badges(const Json& state, bool silent) {
  // Badge updates emit no payload, silent or not, so there is nothing for the flag to hold back.
  Q_UNUSED(silent);
  capture("chart view: profit badges", [&] { trade_overlays_->set_trade_position_profit_badges(state); });
}

void NativeChartView::set_trade_position_profit_badges(const QString& state, bool silent) {
  set_trade_position_profit_badges(Json(to_std(state)), silent);
}

QString NativeChartView::export_trade_positions_state() const {
  return QString::fromStdString(trade_overlays_->export_trade_positions_state());
}

}  // namespace vantrel::charting
