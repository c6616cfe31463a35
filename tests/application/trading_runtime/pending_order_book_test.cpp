/*
 * Checks how stored entries and the terminal's live pending orders merge into one table, and how
 * an edit of such a row is parsed and stored. Two builders make an entry and a live row with
 * different prices and volumes, so a test can tell which source a value came from. book() hands
 * both to the merge together with the monitored account. The merged rows are then checked for
 * content, order and signature, while the edit tests use the same two shapes directly.
 */
#include "application/trading_runtime/pending_order_book.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace vantrel {
namespace pending_order_book_test {

// The monitored account. Entries carry it by default and book() passes it to the merge, so an
// entry is left out for its account only when a case gives it another key.
constexpr const char* KEY = "trade-account:vantrel:remote:3";

// The tag is what follows "vantrel-kelm:" in an order's comment. It is the strongest link between
// a live order and its entry, since it works before the entry knows its ticket.
std::string comment_for(const std::string& tag) {
  return "Vantrel-magic vantrel-kelm:" + tag;
}

// A ticket of 0 means the entry has not learned its ticket yet, so it can only be matched by the
// comment's tag or by its values.
Json entry(const std::string& tag, long long ticket, Json more = Json::object()) {
  Json e{{"client_tag", tag},      {"state", "placed"}, {"symbol", "EURUSD"}, {"order_kind", "buy_limit"},
         {"order_ticket", ticket}, {"price", 1.0990},   {"sl", 1.0950},       {"tp", 1.1050},
         {"volume", 0.2},          {"side", "buy"},     {"account_key", KEY}};
  // The extra members replace defaults of the same name, so a case states only what makes it
  // special.
  for (auto& [k, v] : more.items()) e[k] = v;
  return e;
}

// Type 2 is a buy limit, the same kind as the entry's. The symbol is in lower case, so each match
// with an entry also needs the symbols compared without regard to case.
Json live(long long ticket, Json more = Json::object()) {
  Json r{{"ticket", ticket},      {"symbol", "eurusd"}, {"type", 2},      {"price_open", 1.0980},
         {"sl", 1.0940},          {"tp", 1.1040},       {"volume_current", 0.1}, {"time_setup", 1'700'000'000}};
  for (auto& [k, v] : more.items()) r[k] = v;
  return r;
}

std::vector<std::string> tags(const Json& rows) {
  std::vector<std::string> out;
  for (const Json& row : rows) out.push_back(row.value("client_tag", std::string("<none>")));
  return out;
}

// The sources hold pointers to the two arguments. Temporaries are fine here because the rows are
// built before the call returns; a PendingBookSources kept for longer would need states and orders
// that outlive it.
Json book(const Json& states, const Json& orders, PendingBookSources more = {}) {
  more.states = &states;
  more.live_orders = &orders;
  if (!more.account_key) more.account_key = KEY;
  return pending_order_book_rows(more);
}

TEST(PendingOrderBook, MergesStatesWithLiveOrdersByTheirRules) {
  struct Case {
    const char* name;
    Json states;
    Json orders;
    std::vector<std::string> tags;
  };
  // A ticket or a comment tag ties an entry to its live order, and the last case shows the
  // fallback by values: price and volume are set to the live row's 1.0980 and 0.1 because the
  // defaults would not match. A live order is used up by one entry, so the second entry on ticket
  // 71 gives no row. A numeric market type rules out a match even where type_name says
  // "buy_limit".
  const Case cases[] = {
      {"an untagged live order gets the ticket's tag",
       Json::object(), Json::array({live(71)}), {"mt5-order-71"}},
      {"a live order's comment tag is its tag",
       Json::object(), Json::array({live(71, {{"comment", comment_for("t1")}})}), {"t1"}},
      {"an entry and its live order are one row",
       {{"t1", entry("t1", 0)}}, Json::array({live(71, {{"comment", comment_for("t1")}})}), {"t1"}},
      {"a draft never shows",
       {{"d1", entry("d1", 0, {{"state", "draft"}})}}, Json::array(), {}},
      {"a placing entry without a ticket shows",
       {{"p1", entry("p1", 0, {{"state", "placing"}, {"price", 1.2}})}}, Json::array(), {"p1"}},
      {"two entries on one ticket give the first",
       {{"first", entry("first", 71)}, {"second", entry("second", 71)}}, Json::array({live(71)}), {"first"}},
      {"a market-typed match drops its entry; its row stands alone",
       {{"t1", entry("t1", 71)}}, Json::array({live(71, {{"type", 0}, {"type_name", "buy_limit"}})}),
       {"mt5-order-71"}},
      {"a live row of a market type never shows",
       Json::object(), Json::array({live(72, {{"type", 1}})}), {}},
      {"another account's entry is left out",
       {{"o1", entry("o1", 0, {{"account_key", "trade-account:vantrel:remote:9"}})}}, Json::array(), {}},
      {"an entry without a symbol or kind is left out",
       {{"s1", entry("s1", 0, {{"symbol", "-"}})}, {"k1", entry("k1", 0, {{"order_kind", "buy"}})}},
       Json::array(), {}},
      {"a live row without a symbol is left out",
       Json::object(), Json::array({live(73, {{"symbol", " "}})}), {}},
      {"an entry matched by price takes the live row",
       {{"t1", entry("t1", 0, {{"price", 1.0980}, {"volume", 0.1}})}}, Json::array({live(74)}), {"t1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tags(book(c.states, c.orders)), c.tags);
  }
}

TEST(PendingOrderBook, AnEntryRowCarriesTheEntrysLevelsOverTheLiveOnes) {
  // The second entry covers two kinds of missing value: a stop that is present but null, and a
  // volume that is not a number. The merge treats them differently, as the checks on the second
  // row show.
  const Json states = {{"t1", entry("t1", 0)}, {"t2", entry("t2", 0, {{"sl", nullptr}, {"volume", "x"}})}};
  // The older setup time puts the second order behind the first, which fixes the row order that
  // the indexes below rely on.
  const Json orders = Json::array({live(71, {{"comment", comment_for("t1")}}),
                                   live(72, {{"comment", comment_for("t2")}, {"time_setup", 1'600'000'000}})});
  const Json rows = book(states, orders);
  // The size is asserted first because indexing a const array past its end is undefined.
  ASSERT_EQ(rows.size(), 2u);
  const Json& first = rows[0];
  // The entry holds ticket 0, and both ticket members are filled from the live order.
  EXPECT_EQ(first["ticket"], 71);
  EXPECT_EQ(first["order_ticket"], 71);
  EXPECT_EQ(first["symbol"], "EURUSD");
  EXPECT_EQ(first["type_name"], "buy_limit");
  // The entry's 1.0990 wins over the live 1.0980. The stop and the volume below follow the same
  // rule.
  EXPECT_DOUBLE_EQ(first["price_open"].get<double>(), 1.099);
  EXPECT_DOUBLE_EQ(first["sl"].get<double>(), 1.095);
  EXPECT_DOUBLE_EQ(first["volume_current"].get<double>(), 0.2);
  EXPECT_EQ(first["state"], "placed");
  EXPECT_EQ(first["_book_row"], true);
  EXPECT_EQ(first["time_setup"], 1'700'000'000) << "the live row's own members stay";
  const Json& second = rows[1];
  EXPECT_TRUE(second["sl"].is_null()) << "a stored sl without a value wins over the live one";
  EXPECT_DOUBLE_EQ(second["volume_current"].get<double>(), 0.1) << "no entry volume keeps the live one";

  // A live-only row keeps its members, its symbol upper-cased.
  const Json only = book(Json::object(), Json::array({live(75)}));
  ASSERT_EQ(only.size(), 1u);
  EXPECT_EQ(only[0]["symbol"], "EURUSD");
  // This marker tells rows backed by a stored entry from rows known only to the terminal.
  EXPECT_EQ(only[0]["_book_row"], false);
  EXPECT_DOUBLE_EQ(only[0]["sl"].get<double>(), 1.094);
}

TEST(PendingOrderBook, CancelHoldsAndTheSymbolHintApply) {
  PendingBookSources sources;
  std::vector<std::string> asked;
  // A hold can match by tag or by ticket: "held" is hidden by its tag, and the live order 81,
  // which has no entry, by its number.
  sources.cancel_held = [&](const std::string& tag, long long ticket, const std::string&, const std::string& key) {
    asked.push_back(tag + "/" + std::to_string(ticket) + "/" + key);
    return tag == "held" || ticket == 81;
  };
  // This second check sees the whole live row and hides 82. Order 83 passes both checks and is the
  // only live order left.
  sources.row_cancel_held = [](const Json& row, const std::string&) { return row.value("ticket", 0) == 82; };
  sources.symbol_hint = [](long long ticket) { return ticket == 90 ? std::string("gbpusd") : std::string(); };
  // The entry "hinted" has no symbol and would be left out. Its ticket 90 gets one from the hint,
  // which is then upper-cased.
  const Json states = {{"held", entry("held", 0)},
                       {"hinted", entry("hinted", 90, {{"symbol", ""}, {"account_key", ""}})}};
  const Json orders = Json::array({live(81), live(82), live(83)});
  const Json rows = book(states, orders, sources);
  // The hinted entry has no time of its own, so it sorts behind the live order.
  EXPECT_EQ(tags(rows), (std::vector<std::string>{"mt5-order-83", "hinted"}));
  const Json& hinted = rows[1];
  EXPECT_EQ(hinted["symbol"], "GBPUSD");
  EXPECT_EQ(hinted["account_key"], KEY) << "no account of its own: the monitored one";
}

TEST(PendingOrderBook, MixedSecondAndMillisecondTimesSortNewestFirst) {
  // In seconds the keys are 100, 50, 200, 0 and 100 past 1'700'000'000, apart from ticket 4, whose
  // null gives a plain zero. Ticket 2 is given in milliseconds and divided by 1,000. Ticket 3 has
  // a setup time of 0, which counts as missing, so its "time" is used.
  const Json orders = Json::array({live(1, {{"time_setup", 1'700'000'100}}),
                                   live(2, {{"time_setup_msc", 1'700'000'050'000LL}}),
                                   live(3, {{"time_setup", 0}, {"time", 1'700'000'200}}),
                                   live(4, {{"time_setup", nullptr}}), live(5, {{"time_setup", 1'700'000'100}})});
  const Json rows = book(Json::object(), orders);
  std::vector<long long> tickets;
  for (const Json& row : rows) tickets.push_back(row.value("ticket", 0LL));
  EXPECT_EQ(tickets, (std::vector<long long>{3, 1, 5, 2, 4})) << "equal keys keep their order";
  EXPECT_DOUBLE_EQ(pending_book_time_seconds(Json{{"time_setup_msc", 1'700'000'000'500LL}}), 1'700'000'000.5);
  // Text in a time member reads as zero, so such a row goes to the end and does not break the
  // sort.
  EXPECT_DOUBLE_EQ(pending_book_time_seconds(Json{{"placed_ms", "x"}}), 0.0);
}

TEST(PendingOrderBook, TheSignatureFollowsWhatTheTableShows) {
  const Json rows = book(Json::object(), Json::array({live(71)}));
  const std::string base = pending_book_signature(rows, true, "");
  // Rows built a second time from equal input give the same signature: it depends on the content
  // alone.
  EXPECT_EQ(pending_book_signature(book(Json::object(), Json::array({live(71)})), true, ""), base);
  Json moved = rows;
  moved[0]["sl"] = 1.0930;
  Json other_field = rows;
  other_field[0]["magic"] = 7;
  EXPECT_NE(pending_book_signature(moved, true, ""), base);
  // The flag and the error text are part of the signature as well, so a change in either shows
  // even when the rows stay the same.
  EXPECT_NE(pending_book_signature(rows, false, ""), base);
  EXPECT_NE(pending_book_signature(rows, true, "timeout"), base);
  EXPECT_EQ(pending_book_signature(other_field, true, ""), base) << "a field the table does not show";
  EXPECT_EQ(pending_book_type_text(Json{{"type", 6}}), "BUY STOP LIMIT");
  // Type 0 is a market buy and has no pending type to name.
  EXPECT_EQ(pending_book_type_text(Json{{"type", 0}}), "-");
}

TEST(PendingEdit, PricesParseToAFiniteNumberAboveZero) {
  // There are three outcomes: an error without a value, no error and no value for an optional
  // field left blank, and a price. Whether blank text is an error depends only on required.
  struct Case {
    const char* text;
    bool required;
    bool error;
    std::optional<double> value;
  };
  // Zero and negative numbers are errors even in an optional field, as only blank text means "no
  // level". A single comma is taken as the decimal separator, so "1,0995" is 1.0995, while a
  // second separator of either kind makes the text invalid.
  const Case cases[] = {
      {"", true, true, std::nullopt},
      {"  ", false, false, std::nullopt},
      {"0", true, true, std::nullopt},
      {"-1", false, true, std::nullopt},
      {"abc", true, true, std::nullopt},
      {"inf", true, true, std::nullopt},
      {"nan", false, true, std::nullopt},
      {"1e400", true, true, std::nullopt},
      {"-", true, true, std::nullopt},
      {" 1.0995 ", true, false, 1.0995},
      {"12", true, false, 12.0},
      {"1,0995", true, false, 1.0995},
      // No exponent: a typed "1e2" is no price rather than 100 or 12.
      {"2.5e-3", false, true, std::nullopt},
      {"1e2", true, true, std::nullopt},
      {"1,2,3", false, true, std::nullopt},
      {"1.2.3", true, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const PendingEditField field = parse_pending_edit_price(c.text, c.required);
    EXPECT_EQ(field.error, c.error);
    EXPECT_EQ(field.value, c.value);
  }
}

TEST(PendingEdit, TheTagAndTheStoredEntryFollowTheRowAndItsState) {
  const Json states = {{"other", entry("other", 55)}, {"by-symbol", entry("by-symbol", 0)},
                       {"by-ticket", entry("by-ticket", 71)}};
  // The row's own tag wins over any stored entry and is trimmed.
  EXPECT_EQ(pending_edit_client_tag(Json{{"client_tag", " own "}}, 71, "EURUSD", states), "own");
  EXPECT_EQ(pending_edit_client_tag(Json::object(), 71, "EURUSD", states), "by-symbol") << "first in order";
  // The stored entry is for EURUSD, so the ticket alone is enough to find it.
  EXPECT_EQ(pending_edit_client_tag(Json::object(), 71, "GBPUSD", states), "by-ticket");
  // With nothing to match, the tag is made from the ticket in the same form the merge gives an
  // untagged live order.
  EXPECT_EQ(pending_edit_client_tag(Json::object(), 99, "GBPUSD", states), "mt5-order-99");

  PendingEditInputs in;
  // With no stored entry, the kind, side and volume have to come from the live row: type 4 is a
  // buy stop.
  in.row = live(99, {{"type", 4}, {"volume_current", 0.3}});
  in.client_tag = "mt5-order-99";
  in.ticket = 99;
  in.symbol = "eurusd";
  in.price = 1.2;
  in.tp = 1.3;
  in.monitor_account_key = KEY;
  in.now_ms = 5000;
  Json made = pending_edit_state_entry(in);
  EXPECT_EQ(made["chart_id"], 0) << "no chart line of its own";
  EXPECT_EQ(made["symbol"], "EURUSD");
  EXPECT_EQ(made["order_kind"], "buy_stop");
  EXPECT_EQ(made["side"], "buy");
  EXPECT_DOUBLE_EQ(made["volume"].get<double>(), 0.3);
  EXPECT_DOUBLE_EQ(made["broker_volume"].get<double>(), 0.3);
  // The live row has a stop of 1.0940, but the edit left the stop empty. An empty level in the
  // edit is stored as null and is not filled from the row.
  EXPECT_TRUE(made["sl"].is_null());
  EXPECT_EQ(made["comment"], "Vantrel-classic");
  EXPECT_EQ(made["account_key"], KEY);
  EXPECT_EQ(made["state"], "placed");
  EXPECT_EQ(made["book_authoritative"], true);
  EXPECT_EQ(made["last_seen_ms"], 5000);
  EXPECT_FALSE(made.contains("ignore_until_ms"));

  // An entry of its own keeps its chart, comment, volume and account.
  in.entry = entry("t1", 99, {{"chart_id", 2}, {"comment", "mine"}, {"side", "x"}, {"order_kind", "sell_stop"},
                              {"broker_volume", 0.5}, {"trade_type", "STOP"}});
  made = pending_edit_state_entry(in);
  EXPECT_EQ(made["chart_id"], 2);
  EXPECT_EQ(made["comment"], "mine");
  EXPECT_EQ(made["side"], "sell") << "from the kind when the entry's side is not buy or sell";
  // The entry's volume of 0.2 is kept over the row's 0.3, and broker_volume keeps its own 0.5; it
  // is not set equal to the volume as in the case without an entry.
  EXPECT_DOUBLE_EQ(made["volume"].get<double>(), 0.2);
  EXPECT_DOUBLE_EQ(made["broker_volume"].get<double>(), 0.5);
  EXPECT_EQ(made["trade_type"], "stop");
}

}  // namespace pending_order_book_test
}  // namespace vantrel
