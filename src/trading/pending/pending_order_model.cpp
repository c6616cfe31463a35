/*
 * Finds the broker row that belongs to a pending-order meta, and the open position that is its
 * fill. Rows with varying field names are first reduced to facts such as kind, ticket, tag, volume
 * and price. Each matcher then drops the rows that contradict the meta, scores the rest and
 * returns a copy of the best one, or none. A row that neither ticket nor tag ties to the meta must
 * lie at the meta's price. The level and price-change helpers also serve the drag code, so a
 * change to their limits alters when a drag counts as confirmed.
 */
#include "trading/pending/pending_order_model.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "core/value_rules.h"
#include "domain/order_types.h"
#include "trading/order_comments.h"

namespace vantrel {
namespace pending_order_model_cpp {

// The comparison is exact, so callers pass text already trimmed and in lower case.
bool is_kind(std::string_view text) {
  for (const char* kind : PENDING_ORDER_KINDS)
    if (text == kind) return true;
  return false;
}

std::string lower_text(const Json& value) {
  return to_lower(trim(to_text(value)));
}

// The pointer leads into the row and is valid only while the row lives unchanged. Null means the
// key is absent; a key holding a JSON null still gives a pointer.
const Json* member(const Json& row, const char* key) {
  const auto it = row.find(key);
  return it == row.end() ? nullptr : &*it;
}

// The first field present and neither empty nor zero; its conversion alone
// decides, later fields are not tried.
const Json* first_set(const Json& row, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const Json* v = member(row, key);
    if (!v || v->is_null()) continue;
    if (v->is_string() && v->get_ref<const std::string&>().empty()) continue;
    // A zero is skipped so that a later field can answer: ticket 0 with order 55 gives 55. The
    // text "0" is not a number here, so it counts as set and ends the search.
    if (v->is_number() && v->get<double>() == 0.0) continue;
    if (v->is_boolean() && !v->get<bool>()) continue;
    return v;
  }
  return nullptr;
}

long long int_of(const Json* v) {
  return v ? to_whole_int(*v).value_or(0) : 0;
}
double float_of(const Json* v) {
  if (!v) return 0.0;
  const double d = to_number(*v).value_or(0.0);
  // A NaN time would make each comparison with it false and so block the newest-row tie-break; as
  // 0 it simply counts as oldest.
  return std::isnan(d) ? 0.0 : d;
}
double float_field(const Json& row, const char* key) {
  const Json* v = member(row, key);
  return v ? float_of(v) : 0.0;
}
std::string upper_field(const Json& row, const char* key) {
  const Json* v = member(row, key);
  return v ? to_upper(trim(to_text(*v))) : std::string();
}
std::string lower_field(const Json& row, const char* key) {
  const Json* v = member(row, key);
  return v ? lower_text(*v) : std::string();
}
const Json& comment_of(const Json& row) {
  static const Json none;
  const Json* v = member(row, "comment");
  return v ? *v : none;
}
bool own_magic(const Json& row) {
  const Json* v = member(row, "magic");
  // A magic that is no whole number gives none, which is unequal to the constant, so the row does
  // not count as own.
  return v && to_whole_int(*v) == PENDING_ORDER_OWN_MAGIC;
}

// The first of the type-name fields that is not empty, trimmed and lower case.
std::string type_name_of(const Json& row) {
  for (const char* key : {"type_name", "TypeName", "order_type", "orderType"}) {
    const Json* v = member(row, key);
    if (!v) continue;
    std::string text = lower_text(*v);
    if (!text.empty()) return text;
  }
  return {};
}

std::string family_in(const std::string& text) {
  // The longest name must come first, because "stop_limit" contains both of the others and would
  // otherwise be taken for "limit".
  for (const char* family : {"stop_limit", "limit", "stop"})
    if (text.find(family) != std::string::npos) return family;
  return {};
}

// What a meta brings to both matchers.
struct MetaFacts {
  std::string tag, symbol, side, kind;
  long long ticket = 0;
  double volume = 0.0, price = 0.0;
};

// The ticket stays 0 here, since each matcher reads it from different fields. A meta that is no
// object leaves empty texts and zeros, which the matchers treat as unknown.
MetaFacts meta_facts(const Json& meta) {
  MetaFacts m;
  if (!meta.is_object()) return m;
  const Json* tag = member(meta, "client_tag");
  if (tag) m.tag = trim(to_text(*tag));
  m.symbol = upper_field(meta, "symbol");
  m.side = lower_field(meta, "side");
  m.kind = lower_field(meta, "order_kind");
  m.volume = float_field(meta, "volume");
  m.price = float_field(meta, "price");
  return m;
}

// The tolerance grows with the price: 0.000024 at 1.2 and 0.04 at 2000. Below a price of 0.05 the
// floor of 0.000001 takes over.
double price_tolerance(double price) {
  return std::max(1e-6, std::fabs(price) * 2e-5);
}

}  // namespace pending_order_model_cpp

// " Buy" and "LIMIT" give "buy_limit". A type of "stop_limit" is refused, as only the two plain
// types are accepted.
std::optional<std::string> _normalize_pending_order_kind(std::string_view side_text,
                                                         std::string_view trade_type) {
  const std::string side = to_lower(trim(side_text));
  const std::string type = to_lower(trim(trade_type));
  if (side != "buy" && side != "sell") return std::nullopt;
  if (type != "limit" && type != "stop") return std::nullopt;
  return side + "_" + type;
}

// The sources are tried from the most to the least exact: a name that already is a kind, the
// numeric type code, then words found in the texts. A row with only the type "Sell Stop" reaches
// the last stage and gives "sell_stop". The composed text is not checked against
// PENDING_ORDER_KINDS here; both callers below do that.
std::string _normalize_pending_order_type_name(const Json& row) {
  using namespace pending_order_model_cpp;
  if (!row.is_object()) return {};
  const std::string name = type_name_of(row);
  if (is_kind(name)) return name;
  static const Json none;
  const Json* type_field = member(row, "type");
  const Json& type = type_field ? *type_field : none;
  if (const std::optional<long long> code = to_whole_int(type)) {
    std::string kind = pending_order_kind_from_type(*code);
    if (!kind.empty()) return kind;
  }
  // The words of the type, else of the name when the type is empty or zero.
  std::string raw = lower_text(type);
  if (raw.empty() || to_number(type) == 0.0) raw = name;
  std::string side;
  if (const Json* s = member(row, "side")) side = lower_text(*s);
  if (side.empty())
    if (const Json* s = member(row, "Side")) side = lower_text(*s);
  // The words are searched only when no side field has text. A side that is neither buy nor sell
  // is not replaced and ends in an empty result.
  if (side.empty()) {
    if (raw.find("sell") != std::string::npos) {
      side = "sell";
    } else if (raw.find("buy") != std::string::npos) {
      side = "buy";
    }
  }
  std::string family = family_in(name);
  if (family.empty()) family = family_in(raw);
  if ((side != "buy" && side != "sell") || family.empty()) return {};
  return side + "_" + family;
}

bool _pending_order_kind_is_supported(const Json& kind) {
  return pending_order_model_cpp::is_kind(pending_order_model_cpp::lower_text(kind));
}

// Texts must match as a whole, so "buy" marks a market row while "buy_limit" does not.
bool _pending_order_row_is_explicit_market(const Json& row) {
  using namespace pending_order_model_cpp;
  if (!row.is_object()) return false;
  if (const Json* type = member(row, "type")) {
    const std::optional<long long> code = to_whole_int(*type);
    if (code && (*code == 0 || *code == 1)) return true;
  }
  for (const char* key : {"type", "type_name", "TypeName", "order_type", "orderType"}) {
    const Json* v = member(row, key);
    if (!v) continue;
    const std::string text = lower_text(*v);
    for (const char* market : {"buy", "sell", "market", "op_buy", "op_sell", "market_buy", "market_sell"})
      if (text == market) return true;
  }
  return false;
}

std::string _pending_order_supported_kind(const Json& row, std::string_view fallback_kind) {
  using namespace pending_order_model_cpp;
  std::string kind = _normalize_pending_order_type_name(row);
  // The pending kind is tested before the market check, so a row named "buy_limit" with type 0
  // remains a pending order. The fallback comes last, so that an explicit market row cannot
  // inherit it.
  if (is_kind(kind)) return kind;
  if (_pending_order_row_is_explicit_market(row)) return {};
  kind = to_lower(trim(fallback_kind));
  return is_kind(kind) ? kind : std::string();
}

std::optional<double> _pending_order_norm_level(const Json& value) {
  const std::optional<double> v = to_finite(value);
  if (!v || *v <= 0) return std::nullopt;
  return v;
}

bool _pending_order_price_changed_enough(const Json& old_price, const Json& new_price) {
  const std::optional<double> a = to_finite(old_price), b = to_finite(new_price);
  // A price that cannot be read counts as changed, so two missing prices differ here. The drag
  // comparison therefore settles missing levels before it calls this.
  if (!a || !b) return true;
  // The tolerance is relative, with a factor of at least 1: 0.00000001 for prices up to 1 and
  // 0.0005 at 50000.
  const double tolerance = std::max(1e-9, std::max({std::fabs(*a), std::fabs(*b), 1.0}) * 1e-8);
  return std::fabs(*a - *b) > tolerance;
}

long long _pending_order_row_ticket(const Json& row) {
  using namespace pending_order_model_cpp;
  if (!row.is_object()) return 0;
  return int_of(first_set(row, {"ticket", "order", "order_ticket", "orderId", "order_id", "OrderID", "id"}));
}

double _pending_order_row_volume(const Json& row) {
  using namespace pending_order_model_cpp;
  if (!row.is_object()) return 0.0;
  // A current volume of 0 falls through to the initial volume and then to the other names.
  return float_of(first_set(
      row, {"volume_current", "volume_initial", "volume", "broker_volume", "qty", "amount", "lots"}));
}

double _pending_order_row_price(const Json& row) {
  using namespace pending_order_model_cpp;
  if (!row.is_object()) return 0.0;
  return float_of(first_set(row, {"price_open", "price_current", "price", "entry", "entryPrice", "limitPrice",
                                  "stopPrice", "orderPrice"}));
}

// Reads each row once, so that many metas can be matched without parsing the rows again. Only a
// pointer to the rows is kept: they must outlive this object and keep their order, since a match
// is fetched by index.
PendingOrderRows::PendingOrderRows(const Json& rows) : rows_(&rows) {
  using namespace pending_order_model_cpp;
  if (!rows.is_array()) return;
  facts_.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Json& row = rows[i];
    if (!row.is_object()) continue;
    Facts f;
    // The position in the original array is stored because rows that are no objects are skipped,
    // which makes the facts shorter than the array.
    f.index = i;
    f.kind = _normalize_pending_order_type_name(row);
    if (!is_kind(f.kind)) f.kind.clear();
    f.market = f.kind.empty() && _pending_order_row_is_explicit_market(row);
    f.ticket = _pending_order_row_ticket(row);
    f.tag = _extract_pending_client_tag_from_comment(comment_of(row));
    f.symbol = upper_field(row, "symbol");
    f.own_magic = own_magic(row);
    f.volume = _pending_order_row_volume(row);
    f.price = _pending_order_row_price(row);
    f.time = float_of(first_set(row, {"time_done_setup", "time_setup", "time", "time_done"}));
    facts_.push_back(std::move(f));
  }
}

OpenPositionRows::OpenPositionRows(const Json& positions) : rows_(&positions) {
  using namespace pending_order_model_cpp;
  if (!positions.is_array()) return;
  facts_.reserve(positions.size());
  for (std::size_t i = 0; i < positions.size(); ++i) {
    const Json& row = positions[i];
    if (!row.is_object()) continue;
    Facts f;
    f.index = i;
    f.symbol = upper_field(row, "symbol");
    // An unreadable type becomes -1, which matches neither buy (0) nor sell (1), so a meta with a
    // side rejects the position.
    if (const Json* type = member(row, "type")) f.type = to_whole_int(*type).value_or(-1);
    f.source_order = int_of(first_set(row, {"source_order_id", "source_order", "order"}));
    f.identifier = int_of(member(row, "identifier"));
    const Json& comment = comment_of(row);
    f.tag = _extract_pending_client_tag_from_comment(comment);
    f.open_trade_kind = _extract_open_trade_kind_from_comment(comment);
    f.own_magic = own_magic(row);
    f.volume = float_field(row, "volume");
    f.price = float_of(first_set(row, {"price_open", "price_current"}));
    f.sl = float_field(row, "sl");
    f.tp = float_field(row, "tp");
    f.time = float_of(first_set(row, {"time_update", "time"}));
    facts_.push_back(std::move(f));
  }
}

std::optional<Json> _find_pending_order_for_meta(const Json& meta, const Json& rows) {
  return _find_pending_order_for_meta(meta, PendingOrderRows(rows));
}

std::optional<Json> _find_pending_order_for_meta(const Json& meta, const PendingOrderRows& rows) {
  using namespace pending_order_model_cpp;
  MetaFacts m = meta_facts(meta);
  if (meta.is_object()) m.ticket = int_of(member(meta, "order_ticket"));
  const std::string fallback = is_kind(m.kind) ? m.kind : std::string();
  const double tol = price_tolerance(m.price);

  const PendingOrderRows::Facts* best = nullptr;
  double best_score = 0.0;
  for (const PendingOrderRows::Facts& r : rows.facts()) {
    // A row's own kind wins. A market row keeps its empty kind and is skipped on the next line;
    // only a row of unknown kind borrows the meta's.
    const std::string& kind = !r.kind.empty() ? r.kind : (r.market ? r.kind : fallback);
    if (kind.empty()) continue;
    double score = 0.0;
    const bool ticket_match = m.ticket > 0 && r.ticket == m.ticket;
    const bool tag_match = !m.tag.empty() && r.tag == m.tag;
    if (ticket_match) score += 150;
    if (tag_match) score += 120;
    if (!m.symbol.empty() && !r.symbol.empty()) {
      // Contradictions in symbol, kind, side or volume drop the row even when its ticket or tag
      // matches.
      if (r.symbol != m.symbol) continue;
      score += 6;
    }
    if (!m.kind.empty()) {
      if (kind != m.kind) continue;
      score += 16;
    } else if (m.side == "buy" || m.side == "sell") {
      if (kind.rfind(m.side + "_", 0) != 0) continue;
    }
    if (r.own_magic) score += 3;
    if (r.volume > 0 && m.volume > 0) {
      const double d = std::fabs(r.volume - m.volume);
      if (d <= 1e-9) {
        // For a meta volume of 1.00 a row of 0.90 earns 2 points, and one of 0.80 is dropped.
        score += 6;
      } else if (d <= std::max(1e-9, 0.15 * m.volume)) {
        score += 2;
      } else {
        continue;
      }
    }
    const bool priced = r.price > 0 && m.price > 0;
    const double d = priced ? std::fabs(r.price - m.price) : 0.0;
    // Without its ticket or tag a row is only the meta's order at the
    // meta's price: otherwise another order of the symbol would be taken
    // and a drag modify sent to it.
    if (!ticket_match && !tag_match && !(priced && d <= tol)) continue;
    // Only rows tied by ticket or tag can be off the price here. Two tolerances away adds 4
    // points, four add 2, and beyond that up to 6 are taken off, so a moved order keeps most of
    // its ticket or tag score.
    if (priced) {
      if (d <= tol) {
        score += 12;
      } else if (d <= 4 * tol) {
        score += std::max(0.0, 6 - d / tol);
      } else {
        score -= std::min(6.0, d / tol);
      }
    }
    // On equal scores the newer row wins, and on equal times the one listed first.
    if (!best || score > best_score || (score == best_score && r.time > best->time)) {
      best = &r;
      best_score = score;
    }
  }
  if (!best || best_score < 8) return std::nullopt;
  return rows.rows()[best->index];
}

std::optional<Json> _find_position_for_pending_meta(const Json& meta, const Json& positions) {
  return _find_position_for_pending_meta(meta, OpenPositionRows(positions));
}

// A matching order number settles the question at once; the score serves only positions that carry
// no identifier, or metas without a ticket.
std::optional<Json> _find_position_for_pending_meta(const Json& meta, const OpenPositionRows& positions) {
  using namespace pending_order_model_cpp;
  MetaFacts m = meta_facts(meta);
  std::string meta_kind;
  double sl = 0.0, tp = 0.0;
  if (meta.is_object()) {
    m.ticket = int_of(first_set(meta, {"order_ticket", "ticket", "order"}));
    meta_kind = _extract_open_trade_kind_from_comment(comment_of(meta));
    sl = float_field(meta, "sl");
    tp = float_field(meta, "tp");
  }
  const double tol = price_tolerance(m.price);

  const OpenPositionRows::Facts* best = nullptr;
  double best_score = 0.0;
  for (const OpenPositionRows::Facts& p : positions.facts()) {
    if (!m.symbol.empty() && !p.symbol.empty() && p.symbol != m.symbol) continue;
    if (m.side == "buy" && p.type != 0) continue;
    if (m.side == "sell" && p.type != 1) continue;
    // This returns before kind, volume and levels are compared, so a fill whose volume or
    // stop-loss has since changed is still found. Symbol and side have already been checked.
    if (m.ticket > 0 && p.source_order == m.ticket) return positions.rows()[p.index];
    // Another order's position at the meta's price is not the meta's fill.
    if (m.ticket > 0 && p.identifier > 0) {
      if (p.identifier == m.ticket) return positions.rows()[p.index];
      continue;
    }
    double score = 0.0;
    const bool tag_match = !m.tag.empty() && p.tag == m.tag;
    if (tag_match) score += 100;
    if (!p.open_trade_kind.empty()) {
      if (!meta_kind.empty()) {
        // Kinds conflict only when both comments name one; a position's kind alone earns 3 points
        // instead of 18.
        if (meta_kind != p.open_trade_kind) continue;
        score += 18;
      } else {
        score += 3;
      }
    }
    if (p.own_magic) score += 5;
    if (p.volume > 0 && m.volume > 0) {
      // The volume must be equal here, without the 15 percent margin that the order matcher
      // allows.
      if (std::fabs(p.volume - m.volume) > 1e-9) continue;
      score += 4;
    }
    const bool priced = p.price > 0 && m.price > 0;
    const double d = priced ? std::fabs(p.price - m.price) : 0.0;
    // Every own trade carries the magic number and the tool's comment: a
    // position is the meta's only by its tag or its price.
    if (!tag_match && !(priced && d <= tol)) continue;
    // A tagged position may be off the price and loses at most 8 points: at 1.20006 against 1.2 it
    // is 2.5 tolerances away, which leaves 97.5 of the 100 for the tag.
    if (priced) score += d <= tol ? 10 : -std::min(8.0, d / tol);
    // Levels are compared only when both sides have one. A differing stop-loss or take-profit then
    // rejects the position, even a tagged one.
    if (p.sl > 0 && sl > 0) {
      if (std::fabs(p.sl - sl) > price_tolerance(sl)) continue;
      score += 4;
    }
    if (p.tp > 0 && tp > 0) {
      if (std::fabs(p.tp - tp) > price_tolerance(tp)) continue;
      score += 4;
    }
    if (!best || score > best_score || (score == best_score && p.time > best->time)) {
      best = &p;
      best_score = score;
    }
  }
  if (!best || best_score < 5) return std::nullopt;
  return positions.rows()[best->index];
}

}  // namespace vantrel
