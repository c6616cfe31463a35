/*
 * Builds the texts and price limits of stop-loss and take-profit lines from the JSON payload the
 * chart holds. A level line carries its role, volume and account in its "style" object; much of
 * what it lacks is read from its partner, the entry line of a position or the order line of a
 * pending order. The partner lookup therefore runs first, and its pointer then feeds the fallbacks
 * for price, side, volume and money data. Positions get a signed amount, pending orders a "P/L"
 * badge whose sign follows the role. Unknown data ends in a plainer label or an unchanged price.
 */
#include "charting/native/trade_line_labels.h"

#include <array>
#include <cmath>

#include "application/drawings/payloads.h"
#include "core/number_text.h"
#include "core/value_rules.h"

namespace vantrel::charting {

namespace trade_line_labels_cpp {

const Json& style_of(const Json& shape) { return record_field(shape, "style"); }

std::string style_text(const Json& shape, const char* key) { return trim(to_text(record_field(style_of(shape), key))); }

std::string style_lower(const Json& shape, const char* key) { return to_lower(style_text(shape, key)); }

// A number stored as text is not accepted, so the string "0.01" counts as absent and the caller
// moves on to its fallback.
std::optional<double> style_number(const Json& shape, const char* key) {
  const Json& v = record_field(style_of(shape), key);
  if (!v.is_number()) return std::nullopt;
  return to_finite(v);
}

// The shape's value, else the other line's.
std::optional<double> number_or(const Json& shape, const Json* other, const char* key) {
  // Only absence falls through to the other line. A stored zero is returned and hides the other
  // line's value, so callers test for zero themselves.
  if (auto own = style_number(shape, key)) return own;
  return other ? style_number(*other, key) : std::nullopt;
}

std::string text_or(const Json& shape, const Json* other, const char* key) {
  std::string own = style_text(shape, key);
  if (!own.empty() || !other) return own;
  return style_text(*other, key);
}

// The first key that is not null decides, even when its value is unusable: with order_ticket 0 and
// ticket 77 the answer is 0, not 77. Callers read 0 as "no ticket".
long long positive_ticket(const Json& shape, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const Json& v = record_field(style_of(shape), key);
    if (v.is_null()) continue;
    const long long t = to_int(v).value_or(0);
    return t > 0 ? t : 0;
  }
  return 0;
}

// An empty account matches whatever the other line has, so lines without an account key can still
// pair by ticket.
bool same_where_both_set(const std::string& a, const std::string& b) { return a.empty() || b.empty() || a == b; }

// 0.0 stands for "no price"; callers must test for it before measuring a distance.
double price_of(const Json& shape) { return to_finite(record_field(shape, "p")).value_or(0.0); }

std::string fixed_trimmed(double magnitude, int digits) {
  std::string text = format_fixed(magnitude, digits);
  // Zeros before the decimal point carry value: without this exit "100" would shrink to "1".
  if (text.find('.') == std::string::npos) return text;
  while (!text.empty() && text.back() == '0') text.pop_back();
  // A fraction of nothing but zeros leaves a bare point: "0.00000" becomes "0." and then "0".
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text.empty() ? "0" : text;
}

bool broker_key_of(const Json& shape, const Json* other) {
  if (trade_line_broker_account_key(style_text(shape, "account_key"))) return true;
  return other && trade_line_broker_account_key(style_text(*other, "account_key"));
}

// nullopt selects the free format of trade_line_unsigned_amount; broker accounts get two fixed
// decimals with thousands grouped.
std::optional<int> amount_decimals(bool broker) { return broker ? std::optional<int>(2) : std::nullopt; }

}  // namespace trade_line_labels_cpp

std::string trade_line_unsigned_amount(double value, std::optional<int> max_decimals) {
  if (std::isnan(value)) return "0.00";
  const double magnitude = std::fabs(value);
  if (max_decimals) {
    const int digits = std::max(0, *max_decimals);
    return group_thousands(format_fixed(magnitude, digits));
  }
  // The format is chosen before rounding, so 0.9999 takes the three-decimal branch, rounds to
  // "1.000" and is trimmed to "1".
  if (magnitude >= 1.0) return format_fixed(magnitude, 2);
  if (magnitude >= 0.01) return trade_line_labels_cpp::fixed_trimmed(magnitude, 3);
  return trade_line_labels_cpp::fixed_trimmed(magnitude, 5);
}

// Values within 1e-9 of zero get no sign, which keeps rounding noise from showing as a gain or
// loss. NaN fails both comparisons and also reads as zero: "0", or "0.00" with two decimals.
std::string trade_line_signed_amount(double value, std::optional<int> max_decimals) {
  if (value > 1e-9) return "+" + trade_line_unsigned_amount(value, max_decimals);
  if (value < -1e-9) return "-" + trade_line_unsigned_amount(value, max_decimals);
  return trade_line_unsigned_amount(0.0, max_decimals);
}

bool trade_line_probable_spot_pair(std::string_view symbol) {
  static constexpr std::array<std::string_view, 17> codes = {"AUD", "CAD", "CHF", "CNH", "CNY", "EUR",
                                                             "GBP", "HKD", "JPY", "MXN", "NOK", "NZD",
                                                             "SEK", "SGD", "TRY", "USD", "ZAR"};
  // Case and outer blanks do not matter, but a suffix does: " eurusd " passes, while "EURUSD.A" is
  // too long and fails.
  const std::string s = to_upper(trim(symbol));
  if (s.size() != 6) return false;
  for (char c : s)
    if (c < 'A' || c > 'Z') return false;
  const auto known = [&](std::string_view code) {
    for (std::string_view c : codes)
      if (c == code) return true;
    return false;
  };
  return known(std::string_view(s).substr(0, 3)) && known(std::string_view(s).substr(3, 3));
}

bool trade_line_broker_account_key(std::string_view account_key) {
  const std::string key = to_lower(account_key);
  // The marker must begin the key or follow a colon, so "xbroker:local:1" does not match.
  return key.rfind("broker:local:", 0) == 0 || key.find(":broker:local:") != std::string::npos;
}

// Finds the entry line by uid, or by ticket and account when either side has no uid. The result
// points into payload, so it must not be used after the payload is changed or destroyed.
const Json* trade_position_entry_line(const Json& payload, const Json& shape) {
  namespace tl = trade_line_labels_cpp;
  const std::string uid = tl::style_text(shape, "uid");
  const long long ticket = tl::positive_ticket(shape, {"ticket"});
  const std::string account = tl::style_text(shape, "account_key");
  const Json& shapes = record_field(payload, "shapes");
  if (!shapes.is_array()) return nullptr;
  for (const Json& s : shapes) {
    if (!s.is_object() || shape_tag(s) != "trade_sltp" || tl::style_lower(s, "role") != "entry") continue;
    const std::string other_uid = tl::style_text(s, "uid");
    // Two uids that are both set settle the question. A mismatch skips the line without trying the
    // ticket, so an equal ticket cannot join two different positions.
    if (!uid.empty() && !other_uid.empty()) {
      if (uid == other_uid) return &s;
      continue;
    }
    if (ticket > 0 && tl::positive_ticket(s, {"ticket"}) == ticket &&
        tl::same_where_both_set(account, tl::style_text(s, "account_key")))
      return &s;
  }
  return nullptr;
}

// Finds the entry line, measures the signed price distance from it, then converts that to money
// with the first usable source: point data, tick data, contract size, the symbol's spec, and last
// the spot-pair estimate. A missing entry price or side gives the price text instead of an amount.
std::string trade_position_live_level_label(const Json& payload, const Json& shape, double price,
                                            const std::function<std::string(double)>& format_price,
                                            const TradeLineSpecLookup& spec_lookup) {
  namespace tl = trade_line_labels_cpp;
  const std::string role = tl::style_lower(shape, "role");
  if (role != "sl" && role != "tp") return tl::style_text(shape, "text");
  const std::string upper = role == "sl" ? "SL" : "TP";
  const Json* entry = trade_position_entry_line(payload, shape);
  const double entry_price = entry ? tl::price_of(*entry) : 0.0;
  const std::string side = to_lower(tl::text_or(shape, entry, "side"));
  if (!(entry_price > 0) || (side != "buy" && side != "sell"))
    return upper + " " + (format_price ? format_price(price) : format_fixed(price, 5));
  // Positive means profit: a buy from 1.1000 with its level at 1.0950 gives -0.0050, a sell gives
  // +0.0050.
  const double distance = side == "buy" ? price - entry_price : entry_price - price;
  // A volume that is zero or negative is passed over like a missing one; 1.0 applies when neither
  // line has a usable one.
  double volume = 1.0;
  if (auto own = tl::style_number(shape, "volume"); own && *own > 0) {
    volume = *own;
  } else if (auto from_entry = entry ? tl::style_number(*entry, "volume") : std::nullopt;
             from_entry && *from_entry > 0) {
    volume = *from_entry;
  }
  // Guards the divisions below: a point or tick size of practically zero would blow the amount up.
  // It tests magnitude, so negative values pass.
  const auto big = [](const std::optional<double>& v) { return v && std::fabs(*v) > 1e-12; };
  const auto point = tl::number_or(shape, entry, "point");
  const auto point_value = tl::number_or(shape, entry, "point_value_usd");
  const auto tick_size = tl::number_or(shape, entry, "trade_tick_size");
  const auto tick_value = tl::number_or(shape, entry, "trade_tick_value");
  const auto contract = tl::number_or(shape, entry, "trade_contract_size");
  std::optional<double> amount;
  // Example: distance -0.0050, point 0.00001, point value 1 and volume 0.5 give -500 * 1 * 0.5 =
  // -250, which reads "sl-250.00".
  if (big(point) && big(point_value)) {
    amount = distance / *point * *point_value * volume;
  } else if (big(tick_size) && big(tick_value)) {
    amount = distance / *tick_size * *tick_value * volume;
  } else if (contract && *contract > 0) {
    amount = distance * *contract * volume;
  } else {
    const std::string symbol = to_upper(tl::text_or(shape, entry, "symbol"));
    // Calling an empty std::function throws, so the lookup is tested first. It is reached only
    // when the lines themselves hold no usable money data.
    const std::optional<TradeLineSymbolSpec> spec =
        spec_lookup && !symbol.empty() ? spec_lookup(symbol) : std::nullopt;
    if (spec && spec->pip_size > 0 && spec->pip_value > 0) {
      amount = distance / spec->pip_size * spec->pip_value * volume;
    } else if (spec && spec->contract_size > 0) {
      amount = distance * spec->contract_size * volume;
    } else if (trade_line_probable_spot_pair(symbol)) {
      double value = distance * 100000.0 * volume;
      // With USD as the first currency the distance is in the second one, and dividing by the
      // price turns the value into dollars: USDJPY moving 0.50 to 150.00 at volume 1 gives 50000 /
      // 150 = 333.33.
      if (symbol.rfind("USD", 0) == 0 && price > 0) value /= price;
      amount = value;
    }
  }
  // Here the entry is known but the money is not, so the bare role is shown without a price.
  if (!amount || !std::isfinite(*amount)) return upper;
  return role + trade_line_signed_amount(*amount, tl::amount_decimals(tl::broker_key_of(shape, entry)));
}

// --- Pending orders ---------------------------------------------------------------

const Json* pending_entry_shape(const Json& drawings_payload, const Json& shape) {
  namespace tl = trade_line_labels_cpp;
  const std::string tag = tl::style_text(shape, "client_tag");
  // order_ticket comes before ticket on both sides, so a level holding order_ticket 55 still pairs
  // with an order line that holds just ticket 55.
  const long long ticket = tl::positive_ticket(shape, {"order_ticket", "ticket"});
  const std::string account = tl::style_text(shape, "account_key");
  const Json& shapes = record_field(drawings_payload, "shapes");
  if (!shapes.is_array()) return nullptr;
  for (const Json& s : shapes) {
    if (!s.is_object() || shape_tag(s) != "trade_pending_order" || tl::style_lower(s, "role") != "order")
      continue;
    const std::string other_tag = tl::style_text(s, "client_tag");
    // As with position uids, two set tags are final: a mismatch never falls back to the ticket.
    if (!tag.empty() && !other_tag.empty()) {
      if (tag == other_tag) return &s;
      continue;
    }
    if (ticket > 0 && tl::positive_ticket(s, {"order_ticket", "ticket"}) == ticket &&
        tl::same_where_both_set(account, tl::style_text(s, "account_key")))
      return &s;
  }
  return nullptr;
}

namespace trade_line_labels_cpp {

double pending_order_price(const Json& shape, const Json* order) {
  // The order line's own position "p" wins over the entry_price stored on either line, so the
  // levels follow where that line stands. Zero is treated as unset at each step, and a final 0.0
  // means the price is unknown.
  if (order) {
    const double p = price_of(*order);
    if (p != 0.0) return p;
  }
  if (auto own = style_number(shape, "entry_price"); own && *own != 0.0) return *own;
  if (order)
    if (auto theirs = style_number(*order, "entry_price"); theirs && *theirs != 0.0) return *theirs;
  return 0.0;
}

std::string side_for(const Json& shape, const Json* order) {
  const std::string side = to_lower(text_or(shape, order, "side"));
  if (side == "buy" || side == "sell") return side;
  // Without a clear side, the start of the order kind tells it: "buy limit" and "buy stop" both
  // give "buy".
  const std::string kind = to_lower(text_or(shape, order, "order_kind"));
  if (kind.rfind("buy", 0) == 0) return "buy";
  if (kind.rfind("sell", 0) == 0) return "sell";
  return {};
}

}  // namespace trade_line_labels_cpp

std::string pending_trade_side(const Json& drawings_payload, const Json& shape) {
  return trade_line_labels_cpp::side_for(shape, pending_entry_shape(drawings_payload, shape));
}

std::optional<double> pending_constrain_level_price(const Json& drawings_payload, const Json& shape,
                                                    double price, double min_move) {
  namespace tl = trade_line_labels_cpp;
  if (!std::isfinite(price)) return std::nullopt;
  const std::string role = tl::style_lower(shape, "role");
  if (role != "sl" && role != "tp") return price;
  const Json* order = pending_entry_shape(drawings_payload, shape);
  const double order_price = tl::pending_order_price(shape, order);
  const std::string side = tl::side_for(shape, order);
  // Without an order price or side there is no telling which side is the right one, so the price
  // passes through unconstrained.
  if (!(order_price > 0) || side.empty()) return price;
  double step = 0.0;
  if (auto point = tl::number_or(shape, order, "point"); point && *point > 0) {
    step = *point;
  } else {
    // A min_move that is zero, negative or NaN fails the comparison and becomes 0.01; the floor of
    // 1e-12 keeps the step above zero.
    step = std::max(min_move > 0 ? min_move : 0.01, 1e-12);
  }
  // True for a buy's take profit and a sell's stop loss. Example: for a buy at 1.2000 with step
  // 0.0001, a stop dragged to 1.2050 is held at 1.1999, while a take profit at 1.2050 stays there.
  const bool above = (side == "buy") == (role == "tp");
  return above ? std::max(price, order_price + step) : std::min(price, order_price - step);
}

// Returns nullopt for other roles, for an unknown order price or side, and for an amount that is
// not finite; the label then shows the bare role.
std::optional<std::string> pending_level_live_badge(const Json& drawings_payload, const Json& shape,
                                                    double price) {
  namespace tl = trade_line_labels_cpp;
  const std::string role = tl::style_lower(shape, "role");
  if (role != "sl" && role != "tp") return std::nullopt;
  const Json* order = pending_entry_shape(drawings_payload, shape);
  const double order_price = tl::pending_order_price(shape, order);
  const std::string side = tl::side_for(shape, order);
  if (!(order_price > 0) || side.empty()) return std::nullopt;
  const double distance = side == "buy" ? price - order_price : order_price - price;
  double volume = 1.0;
  if (auto own = tl::style_number(shape, "volume"); own && *own > 0) {
    volume = *own;
  } else if (auto theirs = order ? tl::style_number(*order, "volume") : std::nullopt; theirs && *theirs > 0) {
    volume = *theirs;
  }
  const auto point = tl::number_or(shape, order, "point");
  const auto point_value = tl::number_or(shape, order, "point_value_usd");
  double amount = distance;
  if (point && point_value && std::fabs(*point) > 1e-12 && std::fabs(*point_value) > 1e-12)
    amount = distance / *point * *point_value * volume;
  if (!std::isfinite(amount)) return std::nullopt;
  // The role fixes the sign, not the side of the order price the level is on: a take profit reads
  // as a gain and a stop loss as a loss, and the distance supplies just the size.
  amount = role == "tp" ? std::fabs(amount) : -std::fabs(amount);
  const std::string sign = amount > 1e-9 ? "+" : (amount < -1e-9 ? "-" : "");
  // The sign is added separately because trade_line_unsigned_amount drops it.
  return "P/L " + sign + trade_line_unsigned_amount(amount, tl::amount_decimals(tl::broker_key_of(shape, order)));
}

std::string pending_level_live_label(const Json& drawings_payload, const Json& shape, double price) {
  namespace tl = trade_line_labels_cpp;
  const std::string role = tl::style_lower(shape, "role");
  if (role != "sl" && role != "tp") return tl::style_text(shape, "text");
  const std::string upper = role == "sl" ? "SL" : "TP";
  const std::optional<std::string> badge = pending_level_live_badge(drawings_payload, shape, price);
  return badge ? upper + "  " + *badge : upper;
}

void update_pending_level_live_style(const Json& drawings_payload, Json& shape, double price) {
  const std::string role = trade_line_labels_cpp::style_lower(shape, "role");
  // Only an object can take the "style" key written below; other shapes and other roles are left
  // untouched.
  if ((role != "sl" && role != "tp") || !shape.is_object()) return;
  const std::string label = pending_level_live_label(drawings_payload, shape, price);
  Json& style = shape["style"];
  if (!style.is_object()) style = Json::object();
  style["text"] = label;
  // The new text already holds the amount, so badge keys left in place would keep a second, older
  // one.
  for (const char* key : {"profitBadgeText", "profitBadgeFill", "profitBadgeStroke", "profitBadgeTextColor"})
    style.erase(key);
}

}  // namespace vantrel::charting
