/*
 * Holds the rules that trade lines on a chart share, as free functions that keep no state between
 * calls. One group names a position by account and ticket, turns that name into a slug and reads
 * it back from a drawn shape. Another prices the way from entry to a level in money; the result
 * goes on as badge parts, which become text only when a caller asks for it. The last group judges
 * and corrects levels that the user drags. Input is loose JSON, so a field that cannot be read
 * mostly ends as "no value" and the caller's label or badge falls back or disappears.
 */
#include "application/trading_runtime/trade_rays_core.h"

#include <QByteArray>
#include <QChar>
#include <QCryptographicHash>
#include <QList>
#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "application/drawings/payloads.h"
#include "core/number_text.h"
#include "core/result.h"
#include "core/utf8_text.h"
#include "core/value_rules.h"
#include "domain/symbols.h"

namespace vantrel::trade_rays {

namespace trade_rays_core_cpp {

// Magnitudes and level differences up to this count as zero.
constexpr double kTiny = 1e-12;
// Amounts within this distance of zero get no sign and the neutral badge colours.
constexpr double kDeadBand = 1e-9;
constexpr std::size_t kSlugMax = 96;
// 83 kept characters, a dash and 12 digest digits make 96, so a shortened slug is never longer
// than kSlugMax.
constexpr std::size_t kSlugKeep = 83;

// Negative values pass. Used ahead of the divisions, where a zero, missing or infinite divisor
// must not get through.
bool nonzero(std::optional<double> v) {
  return v && std::isfinite(*v) && std::fabs(*v) > kTiny;
}

std::optional<double> number_at(const Json& record, const char* key) {
  return to_finite(record_field(record, key));
}

std::string trimmed_fixed(double magnitude, int digits) {
  std::string text = format_fixed(magnitude, digits);
  // Without a point the zeros belong to the number: "100" must not be trimmed to "1".
  if (text.find('.') == std::string::npos) return text;
  while (!text.empty() && text.back() == '0') text.pop_back();
  // With the zeros gone a bare point can be left over: "0.00000" becomes "0." and then "0".
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text.empty() ? "0" : text;
}

// The text of a field, "" for null and for anything that is no text or number.
std::string field_text(const Json& record, const char* key) {
  return trim(to_text(record_field(record, key)));
}

std::string side_of(const Json& record) {
  return to_lower(field_text(record, "side"));
}

}  // namespace trade_rays_core_cpp

// Account "acc" and ticket 42 give "acc:42"; a blank account gives "ticket:42". A ticket that does
// not read as an integer counts as 0.
std::string make_uid(std::string_view account_key, const Json& ticket) {
  const long long t = to_int(ticket).value_or(0);
  const std::string key = trim(account_key);
  return (key.empty() ? std::string("ticket") : key) + ":" + std::to_string(t);
}

namespace trade_rays_core_cpp {

// A plain ASCII uid short enough to keep whole, the usual one, is slugged
// without the round trip through QString: every badge flush names each
// entry line by it. False, appending nothing, for any other uid.
// What each ASCII byte stands as in a slug: itself for a letter or digit, else "-".
constexpr std::array<char, 128> kSlugChars = [] {
  std::array<char, 128> out{};
  for (int c = 0; c < 128; ++c)
    out[c] = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? char(c) : '-';
  return out;
}();

bool append_short_ascii_slug(std::string& out, std::string_view uid) {
  // Must come before any table lookup: kSlugChars has 128 entries, and a byte of a non-ASCII
  // character would index past its end.
  if (!ascii_only(uid)) return false;
  const auto slugged = [](char c) { return kSlugChars[static_cast<unsigned char>(c)]; };
  std::size_t first = 0, last = uid.size();
  while (first < last && slugged(uid[first]) == '-') ++first;
  while (last > first && slugged(uid[last - 1]) == '-') --last;
  // Nothing but separators, or an empty uid: the slug still needs a name. uid_slug ends on the
  // same word.
  if (first == last) {
    out += "trade";
    return true;
  }
  // Decided before `out` is touched, because the caller appends the long form to the same string
  // after a false.
  if (last - first > kSlugMax) return false;
  const std::size_t at = out.size();
  out.resize(at + (last - first));
  char* to = out.data() + at;
  for (std::size_t i = first; i < last; ++i) *to++ = slugged(uid[i]);
  return true;
}

}  // namespace trade_rays_core_cpp

// Adds to what `out` already holds, so a caller can build a longer name in one string. The text is
// the same as from uid_slug.
void append_uid_slug(std::string& out, std::string_view uid) {
  if (!trade_rays_core_cpp::append_short_ascii_slug(out, uid)) out += uid_slug(uid);
}

// Letters and digits stay, everything else becomes a dash, and dashes at both ends go: "acc:42"
// gives "acc-42". Past the short ASCII case it counts whole code points rather than bytes, so the
// cut to length cannot split a UTF-8 character.
std::string uid_slug(std::string_view uid) {
  using namespace trade_rays_core_cpp;
  if (std::string out; append_short_ascii_slug(out, uid)) return out;
  // ASCII uids arrive here only when they are too long to keep whole; they still skip the QString
  // conversion.
  const bool ascii = ascii_only(uid);
  std::vector<char32_t> chars;
  if (ascii) {
    chars.reserve(uid.size());
    for (const char c : uid) {
      const bool kept = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
      chars.push_back(kept ? char32_t(c) : U'-');
    }
  } else {
    const QString text = QString::fromUtf8(uid.data(), static_cast<qsizetype>(uid.size()));
    for (const char32_t c : text.toUcs4()) chars.push_back(QChar::isLetterOrNumber(c) ? c : U'-');
  }
  std::size_t first = 0;
  std::size_t last = chars.size();
  while (first < last && chars[first] == U'-') ++first;
  while (last > first && chars[last - 1] == U'-') --last;
  std::vector<char32_t> slug(chars.begin() + static_cast<std::ptrdiff_t>(first),
                             chars.begin() + static_cast<std::ptrdiff_t>(last));
  const auto utf8 = [ascii](const std::vector<char32_t>& cs) {
    if (ascii) {
      std::string out;
      out.reserve(cs.size());
      for (const char32_t c : cs) out += static_cast<char>(c);
      return out;
    }
    return QString::fromUcs4(cs.data(), static_cast<qsizetype>(cs.size())).toStdString();
  };
  if (slug.empty()) return "trade";
  if (slug.size() <= kSlugMax) return utf8(slug);
  // The cut can land just behind a separator. Dashes are dropped again so that the digest is
  // joined by exactly one.
  slug.resize(kSlugKeep);
  while (!slug.empty() && slug.back() == U'-') slug.pop_back();
  // Taken over the raw uid, not the slug, so long uids that share their first 83 characters, or
  // differ only in separators, still get different names.
  const QByteArray digest =
      QCryptographicHash::hash(QByteArray(uid.data(), static_cast<qsizetype>(uid.size())),
                               QCryptographicHash::Sha1)
          .toHex()
          .left(12);
  return utf8(slug) + "-" + digest.toStdString();
}

// Recognises a stop-loss or take-profit line by its type and style tag. The fields are filled only
// after every check has passed, so a caller gets either a complete reference or the default one.
ShapeRef shape_ref(const Json& shape, std::string_view fallback_account_key) {
  ShapeRef ref;
  if (!shape.is_object() || to_text(record_field(shape, "type")) != "hline") return ref;
  const Json& style = record_field(shape, "style");
  if (!style.is_object() || to_text(record_field(style, "tag")) != "trade_sltp") return ref;
  const long long ticket = to_int(record_field(style, "ticket")).value_or(0);
  if (ticket <= 0) return ref;
  std::string account = trim(to_text(record_field(style, "account_key")));
  if (account.empty()) account = trim(fallback_account_key);
  // A uid stored with the line wins; it is rebuilt from account and ticket only when blank, using
  // the fallback account if the style names none.
  std::string uid = trim(to_text(record_field(style, "uid")));
  if (uid.empty()) uid = make_uid(account, ticket);
  ref.uid = std::move(uid);
  ref.ticket = ticket;
  ref.account_key = std::move(account);
  ref.role = to_lower(trim(to_text(record_field(style, "role"))));
  return ref;
}

std::optional<double> normalize_level(const Json& value) {
  // Turned away before the conversion, so that true can never pass as a level of 1.
  if (value.is_boolean()) return std::nullopt;
  const std::optional<double> v = to_number(value);
  // NaN needs its own test, as the comparison with 0 is false for it.
  if (!v || std::isnan(*v) || *v <= 0.0) return std::nullopt;
  return v;
}

// A level that appears or goes away is a change, two missing ones are not. Both must be normalised
// already, since a 0 here would count as a level.
bool levels_changed(std::optional<double> a, std::optional<double> b) {
  if (!a || !b) return a.has_value() != b.has_value();
  return std::fabs(*a - *b) > trade_rays_core_cpp::kTiny;
}

// Null, 0 and negative numbers all normalise to no level, so going from 0 to null is no change.
bool levels_changed(const Json& a, const Json& b) {
  return levels_changed(normalize_level(a), normalize_level(b));
}

std::string format_amount(double value, std::optional<int> max_decimals) {
  std::string out;
  append_amount(out, value, max_decimals);
  return out;
}

// Writes the magnitude only; callers put the sign in front. A given number of decimals is kept to
// exactly, with grouping. Without one the size decides: two decimals from 1 upwards, grouped from
// 1000, and trimmed digits below 1.
void append_amount(std::string& out, double value, std::optional<int> max_decimals) {
  using trade_rays_core_cpp::trimmed_fixed;
  if (!std::isfinite(value)) {
    out += "0.00";
    return;
  }
  const double v = std::fabs(value);
  if (max_decimals || v >= 1000.0)
    return append_grouped_fixed(out, v, max_decimals ? std::max(0, *max_decimals) : 2);
  // Not grouped, even where it rounds up to a thousand.
  if (v >= 1.0) {
    out += format_fixed(v, 2);
  } else {
    // Smaller amounts get more digits so they do not vanish: 0.5 gives "0.5", 0.012 gives "0.012"
    // and 0.00012 gives "0.00012".
    out += trimmed_fixed(v, v >= 0.01 ? 3 : 5);
  }
}

std::string format_signed_amount(double value, std::optional<int> max_decimals) {
  using trade_rays_core_cpp::kDeadBand;
  // Treated as zero before the sign is chosen, otherwise an infinite value would come out as
  // "+0.00".
  if (!std::isfinite(value)) value = 0.0;
  if (value > kDeadBand) return "+" + format_amount(value, max_decimals);
  if (value < -kDeadBand) return "-" + format_amount(value, max_decimals);
  // Inside the dead band a clean zero is printed, so rounding noise shows neither a sign nor stray
  // digits.
  return format_amount(0.0, max_decimals);
}

// Null leaves the decimals to the size of the amount, which is not the same as 2, the answer for
// anything that is no integer.
std::optional<int> decimals_setting(const Json& value) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_number_integer()) return 2;
  const long long d = value.get<long long>();
  // Limited to 0 to 12 while still a long long, so a huge setting cannot wrap when narrowed to
  // int.
  return d < 0 ? 0 : static_cast<int>(std::min<long long>(d, 12));
}

bool is_broker_account_key(std::string_view account_key) {
  const std::string key = to_lower(trim(account_key));
  // The marker has to start the key or follow a colon: "x:broker:local:7" matches,
  // "xbroker:local:7" does not.
  return key.rfind("broker:local:", 0) == 0 || key.find(":broker:local:") != std::string::npos;
}

// "buy_limit" becomes "BUY LIMIT"; a blank kind becomes "ORDER", so the labels built on it never
// end in nothing.
std::string human_order_kind(std::string_view order_kind) {
  std::string kind = trim(order_kind);
  for (char& c : kind)
    if (c == '_') c = ' ';
  kind = to_upper(kind);
  return kind.empty() ? "ORDER" : kind;
}

std::string pending_order_label(std::string_view order_kind) {
  return "ORDER: " + human_order_kind(order_kind);
}

std::string pending_draft_label(std::string_view order_kind) {
  return "SET: " + human_order_kind(order_kind);
}

// Splits the amount into a signed prefix and an unsigned size without building the text, so a
// caller can compare or keep the parts cheaply. No amount, or one that is not finite, means no
// badge at all, while zero gets a neutral one.
std::optional<BadgeParts> amount_badge_parts(std::optional<double> amount, std::optional<int> max_decimals) {
  using trade_rays_core_cpp::kDeadBand;
  if (!amount || !std::isfinite(*amount)) return std::nullopt;
  const double a = *amount;
  const double size = std::fabs(a);
  // Always a definite number, so append_amount takes its fixed branch and 0.5 reads "P/L +0.50",
  // not "P/L +0.5".
  const int decimals = max_decimals ? std::max(0, *max_decimals) : 2;
  if (a > kDeadBand) return BadgeParts{"P/L +", size, decimals, "rgba(52,199,89,0.14)", "#34C759", "#6DFF98"};
  if (a < -kDeadBand)
    return BadgeParts{"P/L -", size, decimals, "rgba(255,69,58,0.14)", "#FF453A", "#FF6A62"};
  return BadgeParts{"P/L ", size, decimals, "rgba(154,164,178,0.14)", "#9AA4B2", "#D0D7E2"};
}

// Replaces the old content of `out`, unlike append_amount, which adds to it.
void BadgeParts::assign_text(std::string& out) const {
  out.assign(prefix);
  append_amount(out, size, decimals);
}

Badge BadgeParts::badge() const {
  std::string text;
  assign_text(text);
  return Badge{std::move(text), std::string(fill), std::string(stroke), std::string(text_color)};
}

std::optional<Badge> amount_badge(std::optional<double> amount, std::optional<int> max_decimals) {
  const std::optional<BadgeParts> parts = amount_badge_parts(amount, max_decimals);
  return parts ? std::optional<Badge>(parts->badge()) : std::nullopt;
}

SpecLookup demo_spec_lookup() {
  return [](std::string_view symbol) { return _spec_for_symbol(symbol); };
}

// Money won or lost if the trade closed at `price`. Sources are tried from the record's own point,
// tick and contract data, through the demo contract, to a general FX rule, and the first finite
// result wins. Buying 0.1 at 1.1000 with a level of 1.1050 and a contract size of 100000 gives
// 0.005 * 100000 * 0.1 = 50.
std::optional<double> calc_amount_to_price(const Json& record, const Json& price, const SpecLookup& spec) {
  using namespace trade_rays_core_cpp;
  if (!record.is_object()) return std::nullopt;
  // An entry that is missing or zero gives way to the record's `price`.
  const Json& entry_field =
      truthy(record_field(record, "entry")) ? record_field(record, "entry") : record_field(record, "price");
  const std::optional<double> entry = to_finite(entry_field);
  if (!entry || *entry <= 0.0) return std::nullopt;
  const std::optional<double> level = price.is_boolean() ? std::nullopt : to_finite(price);
  const std::string side = side_of(record);
  if (!level || (side != "buy" && side != "sell")) return std::nullopt;
  // Signed so that a positive distance is a gain on either side; every formula below relies on it.
  const double distance = side == "buy" ? *level - *entry : *entry - *level;
  const std::optional<double> vol = number_at(record, "volume");
  // A missing or non-positive volume is priced as 1.
  const double volume = vol && *vol > 0.0 ? *vol : 1.0;
  // An overflowing result counts as no result, which lets the next source have its turn.
  const auto usable = [](double amount) {
    return std::isfinite(amount) ? std::optional<double>(amount) : std::nullopt;
  };

  const std::optional<double> point = number_at(record, "point");
  const std::optional<double> point_value = number_at(record, "point_value_usd");
  if (nonzero(point) && nonzero(point_value))
    if (auto a = usable(distance / *point * *point_value * volume)) return a;
  const std::optional<double> tick_size = number_at(record, "trade_tick_size");
  const std::optional<double> tick_value = number_at(record, "trade_tick_value");
  if (nonzero(tick_size) && nonzero(tick_value))
    if (auto a = usable(distance / *tick_size * *tick_value * volume)) return a;
  const std::optional<double> contract = number_at(record, "trade_contract_size");
  if (contract && *contract > 0.0)
    if (auto a = usable(distance * *contract * volume)) return a;
  const std::string symbol = to_upper(field_text(record, "symbol"));
  if (spec && !symbol.empty()) {
    std::optional<DemoSymbolSpec> demo;
    (void)capture("trade rays demo specification", [&] { demo = spec(symbol); });
    if (demo) {
      // The contract size stands in only when a pip number is not positive; the two are never
      // combined.
      if (demo->pip_size() > 0.0 && demo->pip_value > 0.0) {
        if (auto a = usable(distance / demo->pip_size() * demo->pip_value * volume)) return a;
      } else if (demo->contract_size > 0.0) {
        if (auto a = usable(distance * demo->contract_size * volume)) return a;
      }
    }
  }
  if (is_probable_spot_fx_symbol(symbol)) {
    // The distance is in the quote currency, so with USD as the base it is divided by the level to
    // give dollars. Buying 1 USDJPY at 150 with a level of 151 gives 100000 / 151, about 662.25.
    if (symbol.rfind("USD", 0) == 0 && *level > 0.0) return usable(distance * 100000.0 * volume / *level);
    return usable(distance * 100000.0 * volume);
  }
  return std::nullopt;
}

// Fills gaps only: a value in `meta` that is already usable is never overwritten, so repeating the
// call with the same source changes nothing. Each kind of field has its own idea of empty. The
// result tells whether anything was written.
bool fill_meta_math(Json& meta, const Json& source) {
  using namespace trade_rays_core_cpp;
  if (!meta.is_object() || !source.is_object()) return false;
  bool changed = false;
  for (const char* key : META_MATH_FIELDS) {
    // Needed before the access below, because operator[] on a const object must not be given a key
    // that is absent.
    if (!source.contains(key)) continue;
    const Json& from = source[key];
    const std::string name(key);
    if (name == "currency_profit") {
      const Json& own = record_field(meta, key);
      // Blank text counts as missing, so a currency can still be supplied later.
      const bool own_empty = own.is_null() || (own.is_string() && trim(own.get<std::string>()).empty());
      if (own_empty && !from.is_null()) {
        meta[key] = from;
        changed = true;
      }
    } else if (name == "digits") {
      const long long own = to_int(record_field(meta, key)).value_or(0);
      const long long theirs = to_int(from).value_or(0);
      // Zero digits count as unknown here, not as a price without decimals.
      if (own <= 0 && theirs > 0) {
        meta[key] = theirs;
        changed = true;
      }
    } else {
      const std::optional<double> theirs = from.is_boolean() ? std::nullopt : to_finite(from);
      const std::optional<double> own = to_finite(record_field(meta, key));
      if (nonzero(theirs) && !nonzero(own)) {
        meta[key] = *theirs;
        changed = true;
      }
    }
  }
  return changed;
}

// Whether the record can price a level by itself: a tick pair, a contract size or a point pair is
// enough. Half a pair does not count.
bool meta_has_money_math(const Json& meta) {
  using namespace trade_rays_core_cpp;
  if (!meta.is_object()) return false;
  const auto first = [&](const char* a, const char* b) {
    const std::optional<double> v = number_at(meta, a);
    // The second name is read only when the first holds no finite number.
    return v ? v : number_at(meta, b);
  };
  if (nonzero(first("trade_tick_size", "tick_size")) && nonzero(first("trade_tick_value", "tick_value")))
    return true;
  const std::optional<double> contract = number_at(meta, "trade_contract_size");
  if (contract && *contract > 0.0) return true;
  return nonzero(number_at(meta, "point")) && nonzero(number_at(meta, "point_value_usd"));
}

// With an amount the role stays in lower case and the sign joins the two: "tp+12.50". Without one
// it is just "TP". Broker accounts always show two decimals, so 0.5 reads "tp+0.50" there and
// "tp+0.5" elsewhere.
std::string level_label_text(std::string_view role, std::optional<double> amount, bool broker_account) {
  const std::string r = to_lower(trim(role));
  if (!amount || !std::isfinite(*amount)) return to_upper(r);
  return r + format_signed_amount(*amount, broker_account ? std::optional<int>(2) : std::nullopt);
}

std::string pending_level_label_text(std::string_view role, const std::optional<Badge>& badge) {
  const std::string label = to_upper(trim(role));
  if (!badge || badge->text.empty()) return label;
  return label + "  " + badge->text;
}

std::optional<Badge> pending_level_badge(const Json& order_state, std::string_view role, const Json& price,
                                         const SpecLookup& spec) {
  if (!order_state.is_object() || order_state.empty()) return std::nullopt;
  const std::optional<double> amount = calc_amount_to_price(order_state, price, spec);
  if (!amount) return std::nullopt;
  const double size = std::fabs(*amount);
  // The role decides the sign, not the side of the entry the price is on: a take-profit shows as a
  // gain and any other role as a loss, so 30 at "sl" reads "P/L -30.00".
  return amount_badge(to_lower(trim(role)) == "tp" ? size : -size, 2);
}

std::optional<BadgeParts> entry_profit_badge_parts(const Json& meta, bool enabled) {
  return profit_badge_parts(record_field(meta, "profit"), enabled);
}

std::optional<BadgeParts> profit_badge_parts(const Json& profit, bool enabled) {
  // A boolean profit is no amount, so it gives no badge rather than a figure.
  if (!enabled || profit.is_boolean()) return std::nullopt;
  return amount_badge_parts(to_finite(profit), 2);
}

std::optional<Badge> entry_profit_badge(const Json& meta, bool enabled) {
  const std::optional<BadgeParts> parts = entry_profit_badge_parts(meta, enabled);
  return parts ? std::optional<Badge>(parts->badge()) : std::nullopt;
}

std::string entry_label(const Json& meta) {
  const std::string side = trade_rays_core_cpp::side_of(meta);
  // Without a known side the volume is left out too.
  if (side != "buy" && side != "sell") return "BUY";
  const std::optional<double> volume = trade_rays_core_cpp::number_at(meta, "volume");
  if (volume && *volume > 0.0) return to_upper(side) + " " + format_g(*volume, 6);
  return to_upper(side);
}

// ---- drag-to-modify

double price_tolerance(double price, std::optional<double> point) {
  const double p = std::isfinite(price) ? price : 0.0;
  // A quarter of a point, so levels a full point apart stay distinct: a point of 0.0001 allows
  // 0.000025.
  if (point && std::isfinite(*point) && *point > 0.0) return std::max(*point * 0.25, 1e-9);
  // With no usable point the tolerance scales with the price, 0.000002 at 2000, and never falls
  // below 1e-9.
  return std::max(1e-9, std::fabs(p) * 1e-9);
}

// For a buy, a stop at or above the price or a target at or below it would fire at once; a sell is
// the mirror image. The tolerance counts levels just short of the price as well: at 1.1000 with a
// point of 0.0001, a buy stop of 1.09998 is caught.
bool levels_would_trigger_immediately(std::string_view side, std::optional<double> current_price,
                                      const TradeLevels& levels, std::optional<double> point, bool check_sl,
                                      bool check_tp) {
  // False here means that nothing can be judged, not that the levels are fine. The negated
  // comparison also catches a NaN price.
  if ((side != "buy" && side != "sell") || !current_price || !(*current_price > 0.0)) return false;
  const double price = *current_price;
  const double tolerance = price_tolerance(price, point);
  const bool sl = check_sl && levels.sl;
  const bool tp = check_tp && levels.tp;
  if (side == "buy")
    return (sl && *levels.sl >= price - tolerance) || (tp && *levels.tp <= price + tolerance);
  return (sl && *levels.sl <= price + tolerance) || (tp && *levels.tp >= price - tolerance);
}

// Lets a first drag onto the other side of the price switch the kind of level. For a buy around
// 100, a stop dragged to 105 becomes a take-profit at 105; for a sell, a take-profit dragged there
// becomes the stop.
TradeLevels canonicalize_trade_levels_for_side(const DraggedLevels& drag) {
  const auto level = [](std::optional<double> v) { return normalize_level(v ? Json(*v) : Json()); };
  TradeLevels out{level(drag.desired.sl), level(drag.desired.tp)};
  // The current price is preferred, and the entry serves only while there is none above 0.
  std::optional<double> reference =
      drag.current_price && *drag.current_price > 0.0 ? drag.current_price : drag.entry;
  if (reference && !(*reference > 0.0)) reference.reset();
  if ((drag.side != "buy" && drag.side != "sell") || !reference) return out;
  const bool had_none = !level(drag.previous.sl) && !level(drag.previous.tp);
  // Only a position that had neither level, with exactly one of them dragged, is reinterpreted.
  // Once a level exists, its role stays as the user dragged it.
  if (!had_none || drag.sl_changed == drag.tp_changed) return out;
  const double floor = *reference - price_tolerance(*reference, drag.point);
  // The level moves over to the other role and its old one is left empty, so the same price is
  // never set twice.
  if (drag.side == "buy" && drag.sl_changed && out.sl && *out.sl >= floor) return {std::nullopt, out.sl};
  if (drag.side == "sell" && drag.tp_changed && out.tp && *out.tp >= floor) return {out.tp, std::nullopt};
  return out;
}

}  // namespace vantrel::trade_rays
