/*
 * Table-driven checks of the free functions that read pending orders held as Json. The readers
 * that turn a row into a kind, ticket, volume, price or level are tested first, and after them the
 * two finders that tie a stored meta to a live order or to an open position. The builders live()
 * and position() give a row that fits the meta of the test after them, so a case states just the
 * fields it alters. The matching tests compare tickets and use 0 for no match, which is why their
 * rows carry non-zero tickets. The tests share no state and can run in any order.
 */
#include "trading/pending/pending_order_model.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace vantrel {
namespace pending_order_model_test {

TEST(PendingOrderKinds, FromSideAndTypeAndFromRows) {
  EXPECT_EQ(_normalize_pending_order_kind("buy", "limit"), "buy_limit");
  EXPECT_EQ(_normalize_pending_order_kind(" SELL ", "Stop"), "sell_stop");
  // Side and type together give no stop_limit kind, although a row that names sell_stop_limit
  // itself is read as one below.
  EXPECT_EQ(_normalize_pending_order_kind("buy", "stop_limit"), std::nullopt);
  EXPECT_EQ(_normalize_pending_order_kind("hold", "limit"), std::nullopt);

  // An empty string means that no kind came out. The two results differ where the row names
  // nothing usable: type "weird" has no kind of its own, so the fallback sell_limit is taken,
  // while type 3 stays sell_limit against a fallback of buy_limit.
  const struct {
    Json row;
    // Trimmed and lower-cased before use, so " Buy_Stop " comes out as buy_stop. A fallback that
    // is not a full kind, such as "limit", yields nothing.
    const char* fallback;
    const char* kind;       // the row's own
    const char* supported;  // with the fallback
    // True for types 0 and 1 and for the texts market_sell and OP_BUY. An unknown type is not a
    // market order, which is what leaves room for the fallback.
    bool market;
  } cases[] = {
      {{{"type_name", "buy limit"}}, "", "buy_limit", "buy_limit", false},
      // "stop_limit" is looked for before "limit".
      {{{"type", "sell_stop_limit"}}, "", "sell_stop_limit", "sell_stop_limit", false},
      {{{"TypeName", " SELL_LIMIT "}}, "", "sell_limit", "sell_limit", false},
      {{{"type", 2}}, "", "buy_limit", "buy_limit", false},
      {{{"type", "5"}}, "", "sell_stop", "sell_stop", false},
      {{{"type", 7}}, "", "sell_stop_limit", "sell_stop_limit", false},
      {{{"type", "limit"}, {"Side", "Sell"}}, "", "sell_limit", "sell_limit", false},
      {{{"type", 3}}, "buy_limit", "sell_limit", "sell_limit", false},
      // A market row never passes, whatever the entry remembers.
      {{{"type", 0}}, "buy_limit", "", "", true},
      {{{"type", 1}}, "sell_stop", "", "", true},
      {{{"type", "market_sell"}}, "sell_stop", "", "", true},
      {{{"order_type", "OP_BUY"}}, "buy_limit", "", "", true},
      // No type fields: the entry's kind.
      {{{"symbol", "EURUSD"}}, " Buy_Stop ", "", "buy_stop", false},
      {{{"type", "weird"}}, "sell_limit", "", "sell_limit", false},
      {{{"symbol", "EURUSD"}}, "limit", "", "", false},
      {Json::array(), "buy_limit", "", "buy_limit", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row.dump() + " / " + c.fallback);
    EXPECT_EQ(_normalize_pending_order_type_name(c.row), c.kind);
    EXPECT_EQ(_pending_order_supported_kind(c.row, c.fallback), c.supported);
    EXPECT_EQ(_pending_order_row_is_explicit_market(c.row), c.market);
  }
  EXPECT_TRUE(_pending_order_kind_is_supported(" SELL_STOP_LIMIT "));
  EXPECT_FALSE(_pending_order_kind_is_supported("limit"));
  // A bare number is not a kind here, although 2 as a row's type reads as buy_limit above.
  EXPECT_FALSE(_pending_order_kind_is_supported(2));
}

// Zero, empty text and null count as unset, so the reader moves on to the next field name. In the
// first row ticket 0 gives way to order "77", volume_current 0 to volume_initial "0.3" and
// price_open 0 to price_current 1.2.
TEST(PendingOrderRowReaders, TakeTheFirstFieldSetAndItsConversionAlone) {
  const struct {
    Json row;
    // A whole double such as 8.0 is accepted as a ticket, while the text "12.5" gives 0 and is not
    // cut down to 12.
    long long ticket;
    // The boolean true converts to a volume of 1.
    double volume;
    double price;
  } cases[] = {
      {{{"ticket", 0},
        {"order", "77"},
        {"volume_current", 0},
        {"volume_initial", "0.3"},
        {"price_open", 0},
        {"price_current", 1.2}},
       77,
       0.3,
       1.2},
      // A value that does not convert gives 0; the later fields are not tried.
      {{{"ticket", "12.5"}, {"order", 9}, {"volume", "x"}, {"lots", 1}, {"price", "n/a"}, {"entry", 1.1}},
       0,
       0,
       0},
      {{{"ticket", ""}, {"OrderID", 5}, {"qty", 2}, {"entryPrice", " 1.5 "}}, 5, 2, 1.5},
      {{{"ticket", nullptr}, {"id", 8.0}, {"amount", true}, {"orderPrice", Json::array()}}, 8, 1, 0},
      {Json::object(), 0, 0, 0},
      {Json("row"), 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row.dump());
    // A row that is plain text instead of an object must read as 0 without throwing.
    EXPECT_EQ(_pending_order_row_ticket(c.row), c.ticket);
    EXPECT_DOUBLE_EQ(_pending_order_row_volume(c.row), c.volume);
    EXPECT_DOUBLE_EQ(_pending_order_row_price(c.row), c.price);
  }
}

// A level is either a positive finite number or nullopt, so zero, a negative, infinity, null and
// unreadable text all come out as "no level". Text that holds a number is converted first, which
// is why "0" is refused as zero and " 1.5 " is accepted.
TEST(PendingOrderLevels, NormalisedLevelsAndThePriceChangeTolerance) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  for (const Json& v : {Json(0), Json(-1.5), Json(kInf), Json("abc"), Json(), Json("0")}) {
    // Json writes infinity as null, so a trace of null can mean either of two values in this list.
    SCOPED_TRACE(v.dump());
    EXPECT_EQ(_pending_order_norm_level(v), std::nullopt);
  }
  EXPECT_EQ(_pending_order_norm_level(" 1.5 "), 1.5);
  EXPECT_EQ(_pending_order_norm_level(2), 2.0);

  // The tolerance grows with the price: at 1.1 a move of 2e-8 is a change, while at 2000 a move of
  // 1e-5 is not and 1e-4 is. A value that cannot be read beside one that can counts as a change.
  const struct {
    Json before, after;
    bool changed;
  } cases[] = {
      {1.1, 1.1, false},         {1.1, 1.1 + 5e-9, false}, {1.1, 1.1 + 2e-8, true},
      {2000, 2000.00001, false}, {2000, 2000.0001, true},  {"x", 1, true},
      {Json(), 1, true},         {0, 1e-9, false},         {"1.25", 1.25, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before.dump() + " -> " + c.after.dump());
    EXPECT_EQ(_pending_order_price_changed_enough(c.before, c.after), c.changed);
  }
}

// Builds a EURUSD buy limit (type 2) of 0.1 lots, which agrees with the meta below in symbol, kind
// and volume.
Json live(long long ticket, double price, Json extra = Json::object()) {
  Json row{
      {"ticket", ticket}, {"symbol", "EURUSD"}, {"type", 2}, {"volume_current", 0.1}, {"price_open", price}};
  // The extra keys win over the defaults. A null type overwrites the 2 and leaves the row without
  // a readable kind.
  for (const auto& [k, v] : extra.items()) row[k] = v;
  return row;
}

// Which live row a meta finds: the ticket of the row chosen, or 0 for none.
TEST(PendingOrderMatching, LiveOrderByTicketTagOrPrice) {
  // The lower-case symbol must still match EURUSD rows. With order_ticket 0 no ticket is known, so
  // the tag or the price has to tie the row.
  const Json meta{{"client_tag", "magic_00aa11bb22"},
                  {"symbol", "eurusd"},
                  {"side", "buy"},
                  {"order_kind", "buy_limit"},
                  {"order_ticket", 0},
                  {"volume", 0.1},
                  {"price", 1.1}};
  // The meta is taken by value, so the changes of one case do not reach the next.
  const auto with = [](Json m, const Json& change) {
    m.update(change);
    return m;
  };
  // Symbol, kind and volume must agree first: 0.11 lots passes for 0.1 and 0.12 does not, even
  // with the right ticket. After that a ticket, a tag or the price makes the tie, and the price
  // has to be close: 1.10002 passes for 1.1 and 1.1005 does not. A tag beats an exact price, so
  // ticket 4 at 1.2 is chosen over ticket 2 at 1.1.
  const struct {
    const char* name;
    Json meta;
    Json rows;
    long long chosen;
  } cases[] = {
      // Same symbol and kind 50 points away: another order, not ours.
      {"away", meta, Json::array({live(1, 1.1005)}), 0},
      {"at the price", meta, Json::array({live(1, 1.1005), live(2, 1.1)}), 2},
      {"within tolerance", meta, Json::array({live(3, 1.10002)}), 3},
      {"by tag at any price", meta,
       Json::array({live(2, 1.1), live(4, 1.2, {{"comment", "vantrel-kelm:magic_00aa11bb22"}})}), 4},
      {"by ticket at any price", with(meta, {{"order_ticket", 5}}), Json::array({live(2, 1.1), live(5, 1.3)}),
       5},
      // The ticket does not override the volume, the symbol or the kind.
      {"ticket, volume 20 % off", with(meta, {{"order_ticket", 5}}),
       Json::array({live(5, 1.1, {{"volume_current", 0.12}})}), 0},
      {"volume 10 % off", meta, Json::array({live(6, 1.1, {{"volume_current", 0.11}})}), 6},
      {"ticket, other symbol", with(meta, {{"order_ticket", 5}}),
       Json::array({live(5, 1.1, {{"symbol", "GBPUSD"}})}), 0},
      {"ticket, other kind", with(meta, {{"order_ticket", 5}}), Json::array({live(5, 1.1, {{"type", 4}})}),
       0},
      {"market row", with(meta, {{"order_ticket", 5}}), Json::array({live(5, 1.1, {{"type", 0}})}), 0},
      {"no type: the meta's kind", meta, Json::array({live(7, 1.1, {{"type", nullptr}})}), 7},
      {"no kind: the side", with(meta, {{"order_kind", ""}, {"side", "sell"}}),
       Json::array({live(8, 1.1), live(9, 1.1, {{"type", 3}})}), 9},
      {"no price on the meta", with(meta, {{"price", nullptr}}), Json::array({live(1, 1.1)}), 0},
      // Equal scores: list order, unless one is newer.
      {"tie", meta, Json::array({live(10, 1.1), live(11, 1.1)}), 10},
      {"newer", meta,
       Json::array({live(10, 1.1, {{"time_setup", 100}}), live(11, 1.1, {{"time_setup", 200}})}), 11},
      {"own magic first", meta, Json::array({live(10, 1.1), live(11, 1.1, {{"magic", 2026}})}), 11},
      {"not a list", meta, Json::object(), 0},
      {"rows not mappings", meta, Json::array({1, "x", nullptr}), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Json> found = _find_pending_order_for_meta(c.meta, c.rows);
    EXPECT_EQ(found ? _pending_order_row_ticket(*found) : 0, c.chosen);
  }
  // A copy of the row as given.
  const Json rows = Json::array({live(2, 1.1, {{"comment", "x"}})});
  // An optional equals a plain value only when it holds one, so this also fails if nothing was
  // found.
  EXPECT_EQ(_find_pending_order_for_meta(meta, rows), rows[0]);
}

// Builds an open XAUUSD buy (type 0) whose volume, stop and comment agree with the meta below, so
// that the price decides unless a case changes another field.
Json position(long long ticket, double price, Json extra = Json::object()) {
  Json row{{"ticket", ticket},
           {"symbol", "XAUUSD"},
           {"type", 0},
           {"volume", 0.1},
           {"price_open", price},
           {"sl", 1990.0},
           {"comment", "Vantrel-magic"},
           {"magic", 2026}};
  for (const auto& [k, v] : extra.items()) row[k] = v;
  return row;
}

// A known source order or the tag ties a position at whatever price it opened. Without them the
// price must be close (2000.02 passes for 2000, 2010 does not), and volume, stop and comment must
// agree as well. The side has to fit even when the source order does.
TEST(PendingOrderMatching, PositionBySourceOrderTagOrPrice) {
  const Json meta{{"client_tag", "magic_00aa11bb22"},
                  {"symbol", "XAUUSD"},
                  {"side", "buy"},
                  {"order_ticket", 0},
                  {"volume", 0.1},
                  {"price", 2000.0},
                  {"sl", 1990.0},
                  {"comment", "Vantrel-magic"}};
  const auto with = [](Json m, const Json& change) {
    m.update(change);
    return m;
  };
  // An identifier works both ways once the meta's ticket is known: 77 against 77 ties the position
  // despite another price and volume, and 76 against 77 rules it out even at the exact price. With
  // ticket 0 on the meta the identifier is ignored and the price decides.
  const struct {
    const char* name;
    Json meta;
    // The row opened at 0.0 checks that a missing meta price is not read as 0 and matched with it.
    // In the last case time_update 300 makes ticket 2 the newer one, although its time of 50 is
    // below the other's 100.
    Json positions;
    long long chosen;
  } cases[] = {
      // Magic number and tool comment are on every own trade: they tie nothing.
      {"magic alone", meta, Json::array({position(1, 2010)}), 0},
      {"magic alone, no price to compare", with(meta, {{"price", nullptr}}),
       Json::array({position(1, 2000), position(2, 0.0)}), 0},
      {"at the price", meta, Json::array({position(1, 2010), position(2, 2000.02)}), 2},
      {"by tag at any price", meta,
       Json::array({position(3, 2010, {{"comment", "Vantrel-magic vantrel-kelm:magic_00aa11bb22"}})}), 3},
      {"by source order, volume and levels aside", with(meta, {{"order_ticket", 77}}),
       Json::array({position(1, 2000), position(4, 2050, {{"volume", 0.3}, {"sl", 1900.0}, {"order", 77}})}),
       4},
      {"source order of a sell", with(meta, {{"order_ticket", 77}}),
       Json::array({position(4, 2050, {{"type", 1}, {"source_order_id", 77}})}), 0},
      {"the ticket field as the order", with(meta, {{"ticket", 78}}),
       Json::array({position(5, 2050, {{"source_order", "78"}})}), 5},
      {"by the order a terminal says opened it", with(meta, {{"order_ticket", 77}}),
       Json::array({position(1, 2000, {{"identifier", 76}}),
                    position(6, 2050, {{"volume", 0.3}, {"identifier", 77}})}),
       6},
      {"another order's position at the price", with(meta, {{"order_ticket", 77}}),
       Json::array({position(1, 2000, {{"identifier", 76}})}), 0},
      {"the opening order of no use without the meta's ticket", meta,
       Json::array({position(1, 2000, {{"identifier", 76}})}), 1},
      {"other volume", meta, Json::array({position(1, 2000, {{"volume", 0.2}})}), 0},
      {"other stop", meta, Json::array({position(1, 2000, {{"sl", 1980.0}})}), 0},
      {"other tool", meta, Json::array({position(1, 2000, {{"comment", "Vantrel-classic"}})}), 0},
      {"other symbol", meta, Json::array({position(1, 2000, {{"symbol", "XAGUSD"}})}), 0},
      {"a sell for a buy", meta, Json::array({position(1, 2000, {{"type", 1}})}), 0},
      {"no side: either type", with(meta, {{"side", ""}}), Json::array({position(1, 2000, {{"type", 1}})}),
       1},
      {"newer", meta,
       Json::array(
           {position(1, 2000, {{"time", 100}}), position(2, 2000, {{"time_update", 300}, {"time", 50}})}),
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Json> found = _find_position_for_pending_meta(c.meta, c.positions);
    EXPECT_EQ(found ? found->value("ticket", 0LL) : 0, c.chosen);
  }
}

}  // namespace pending_order_model_test
}  // namespace vantrel
