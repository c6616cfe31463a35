/*
 * Holds the latency helpers to tables of input and expected output: tickets are read from a set of
 * fields, matched to per-ticket contexts to give elapsed times, and provisional visuals are
 * weighed against a snapshot of rows. The drop tests build their input with record and row, whose
 * defaults agree with each other, so a case states just what differs. Those helpers get the
 * current time as an argument, which keeps the results fixed. The autotest settings come from
 * environment variables instead, which the test sets before each read.
 */
#include "application/trading_runtime/trade_latency.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/scoped_env.h"

namespace vantrel {
namespace trade_latency_test {

TEST(TradeLatency, TheTicketsComeInKeyOrderEachOncePositiveOnly) {
  struct Case {
    const char* name;
    Json fields;
    std::vector<long long> tickets;
  };
  // The order of the result is ticket, position, order and then the list, whatever order the
  // fields were written in. Number text such as "12" is accepted; zero, negative and unreadable
  // values are skipped, and a ticket seen twice keeps its first place.
  const std::vector<Case> cases{
      {"all keys", {{"order", 3}, {"position", 2}, {"ticket", 1}}, {1, 2, 3}},
      {"listed, repeated and zero", {{"position_tickets", {5, 5, 0, 7}}}, {5, 7}},
      {"keys before the list, once", {{"ticket", 7}, {"position_tickets", {7, "8", -1}}}, {7, 8}},
      {"text and junk", {{"ticket", "12"}, {"position", "x"}, {"order", Json()}}, {12}},
      {"a list that is no list", {{"position_tickets", 9}}, {}},
      {"no mapping", Json::array({1, 2}), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(trade_latency_tickets(c.fields), c.tickets) << c.name;
}

TEST(TradeLatency, TheEnrichmentAddsElapsedMsPerTicketAndTheFirstTraceId) {
  const std::map<long long, Json> contexts{
      {5, {{"trace_id", "classic_a"}, {"started_perf", 100.0}}},
      {7, {{"trace_id", "classic_b"}, {"started_perf", 99.5}}},
      {8, {{"trace_id", ""}, {"started_perf", 0}}},
      {9, Json("not a context")},
  };
  // Start times are in seconds and results in whole milliseconds: ticket 7 gives 100.2504 - 99.5 =
  // 0.7504 s, so 750. Ticket 8 has no start time and 9 has no usable context, so neither gets an
  // entry.
  const Json out = enrich_trade_latency_fields(Json{{"position_tickets", {8, 7, 5, 9}}}, contexts, 100.2504);
  EXPECT_EQ(out.at("elapsed_by_ticket_ms"), (Json{{"7", 750}, {"5", 250}}));
  EXPECT_EQ(out.at("trace_id"), "classic_b") << "the first ticket's with a trace id";
  // Comparing the text as well pins the order of the keys, which a comparison of values need not
  // show.
  EXPECT_EQ(dump_compact(out), R"({"position_tickets":[8,7,5,9],"elapsed_by_ticket_ms":{"7":750,"5":250},)"
                               R"("trace_id":"classic_b"})")
      << "added after the fields";

  // A trace id of the fields wins; a blank one does not.
  EXPECT_EQ(
      enrich_trade_latency_fields(Json{{"ticket", 5}, {"trace_id", "own"}}, contexts, 101).at("trace_id"),
      "own");
  // The first known ticket's trace id replaces the blank one, here that of ticket 5.
  EXPECT_EQ(enrich_trade_latency_fields(Json{{"trace_id", " "}, {"ticket", 5}}, contexts, 101).at("trace_id"),
            "classic_a");
  // Nothing known: the fields as given.
  EXPECT_EQ(enrich_trade_latency_fields(Json{{"ticket", 6}}, contexts, 101), (Json{{"ticket", 6}}));
  EXPECT_EQ(enrich_trade_latency_fields(Json("x"), contexts, 101), Json::object());
}

TEST(TradeLatency, TheSideOfARow) {
  struct Case {
    Json row;
    std::string side;
  };
  // A type of 0 or 1 decides before side does, even as text. Any other type falls through to side
  // and then order_type. The boolean true must not be read as 1, or that row would come out as
  // sell. Words other than buy and sell, such as long, give no side.
  const std::vector<Case> cases{
      {{{"type", 0}}, "buy"},
      {{{"type", "1"}, {"side", "buy"}}, "sell"},
      {{{"type", 2}, {"side", " SELL "}}, "sell"},
      {{{"type", true}, {"side", "buy"}}, "buy"},
      {{{"order_type", "Buy"}}, "buy"},
      {{{"side", "hold"}, {"order_type", "sell"}}, "sell"},
      {{{"side", "long"}}, ""},
      {Json::array({0}), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(_classic_provisional_side_from_row(c.row), c.side) << c.row.dump();
}

// ---- which provisional visuals a snapshot lets go

constexpr qint64 NOW = 1'700'000'100'000;
const std::string KEY = "trade-account:vantrel:demo:1001";

// One second old, so age alone does not drop it. Ticket 41 was already live when the record was
// made, so a row with that ticket cannot be the new position. Fields in more replace the defaults
// or are added to them.
Json record(Json more = Json::object()) {
  Json r{{"trace_id", "classic_0123456789"},
         {"chart_id", 1},
         {"account_key", KEY},
         {"symbol", "EURUSD"},
         {"side", "buy"},
         {"volume", 0.1},
         {"created_ms", NOW - 1000},
         {"known_live_tickets", {41}}};
  for (auto it = more.begin(); it != more.end(); ++it) r[it.key()] = it.value();
  return r;
}

// Type 0 is a buy, so by default a row agrees with record() in symbol, side and volume, and the
// ticket alone decides whether it confirms the record.
Json row(long long ticket, Json more = Json::object()) {
  Json r{{"ticket", ticket}, {"symbol", "EURUSD"}, {"type", 0}, {"volume", 0.1}};
  for (auto it = more.begin(); it != more.end(); ++it) r[it.key()] = it.value();
  return r;
}

TEST(TradeLatency, ARecordGoesOnlyForARowThatConfirmsItOrWithAge) {
  struct Case {
    const char* name;
    Json record;
    std::string account;
    Json rows;
    bool dropped;
  };
  // A value missing on either side does not block a match, but two known values that differ do;
  // volumes may differ by a rounding error such as 1e-9. The age limit is strict: 20,000 ms keeps
  // the record and 20,001 drops it, whatever the account. A created_ms of 0 means the age is
  // unknown, so the record does not expire.
  const std::vector<Case> cases{
      {"a known ticket", record(), KEY, Json::array({row(41)}), false},
      {"another symbol", record(), KEY, Json::array({row(77, {{"symbol", "xauusd"}})}), false},
      {"another side", record(), KEY, Json::array({row(77, {{"type", 1}})}), false},
      {"another volume", record(), KEY, Json::array({row(77, {{"volume", 0.2}})}), false},
      {"another account", record(), "trade-account:vantrel:demo:2002", Json::array({row(77)}), false},
      {"no rows", record(), KEY, Json::array(), false},
      {"not a row", record(), KEY, Json::array({"77", Json::array({77})}), false},
      {"a matching row", record(), KEY, Json::array({row(41), row(77)}), true},
      {"the position key and qty", record(), KEY,
       Json::array({Json{{"position", 77}, {"symbol", "EURUSD"}, {"side", "buy"}, {"qty", 0.1 + 1e-9}}}),
       true},
      {"a row that knows nothing", record(), KEY, Json::array({Json{{"ticket", 77}}}), true},
      {"a record that knows nothing", Json{{"known_live_tickets", Json::array()}, {"created_ms", NOW}}, KEY,
       Json::array({row(77)}), true},
      {"no account on one side", record({{"account_key", Json()}}), KEY, Json::array({row(77)}), true},
      {"20 s old", record({{"created_ms", NOW - 20'000}}), KEY, Json::array(), false},
      {"over 20 s old", record({{"created_ms", NOW - 20'001}}), KEY, Json::array(), true},
      {"over 20 s old, another account", record({{"created_ms", NOW - 20'001}}), "trade-account:other",
       Json::array(), true},
      {"no time", record({{"created_ms", 0}}), KEY, Json::array(), false},
      {"not a mapping", Json("broken"), KEY, Json::array(), true},
  };
  for (const Case& c : cases) {
    // No row in the table carries ticket 960,000,000, so a drop here comes from a match, from age
    // or from a broken record, and in these cases the drawn lines go too.
    const std::vector<ProvisionalVisualDrop> drops =
        plan_provisional_visual_drops({{960'000'000, c.record}}, c.account, c.rows, NOW);
    ASSERT_EQ(drops.size(), c.dropped ? 1u : 0u) << c.name;
    if (c.dropped) { EXPECT_TRUE(drops.front().remove_lines) << c.name; }
  }
}

TEST(TradeLatency, ARowWithTheProvisionalTicketDropsTheRecordButLeavesTheLines) {
  const long long provisional = 960'000'000;
  // Even another side, or an old record: the lines now belong to that position.
  for (const Json& rec : {record(), record({{"side", "sell"}}), record({{"created_ms", NOW - 60'000}})}) {
    // The row has the provisional ticket itself, and that test comes before side and age: the
    // record that is 60 s old would otherwise be dropped together with its lines.
    const std::vector<ProvisionalVisualDrop> drops =
        plan_provisional_visual_drops({{provisional, rec}}, KEY, Json::array({row(provisional)}), NOW);
    ASSERT_EQ(drops.size(), 1u) << rec.dump();
    EXPECT_FALSE(drops.front().remove_lines) << rec.dump();
  }
  // Rows of another account say nothing about this one's ticket.
  EXPECT_TRUE(plan_provisional_visual_drops({{provisional, record()}}, "trade-account:other",
                                            Json::array({row(provisional)}), NOW)
                  .empty());
}

TEST(TradeLatency, DropsComeInTicketOrderWithTheRecordsAccount) {
  // Written out of order on purpose of the check; the map sorts by ticket, so the drops are
  // expected as 910, 920 and 930 million.
  const std::map<long long, Json> visuals{
      {930'000'000, record({{"created_ms", NOW - 30'000}, {"account_key", "trade-account:old"}})},
      {910'000'000, record()},
      {920'000'000, record({{"account_key", ""}})},
  };
  // The blank snapshot account does not rule out a record of any account here, so all three go.
  // Each drop then carries the account stored in its own record, not the snapshot's, because that
  // is where the lines have to be removed.
  const std::vector<ProvisionalVisualDrop> drops =
      plan_provisional_visual_drops(visuals, "", Json::array({row(77)}), NOW);
  ASSERT_EQ(drops.size(), 3u);
  EXPECT_EQ(drops[0].ticket, 910'000'000);
  EXPECT_EQ(drops[0].lines_account_key, KEY);
  EXPECT_EQ(drops[1].ticket, 920'000'000);
  EXPECT_EQ(drops[1].lines_account_key, "") << "the active account";
  EXPECT_EQ(drops[2].ticket, 930'000'000);
  EXPECT_EQ(drops[2].lines_account_key, "trade-account:old") << "where its lines were drawn";
}

// ---- the autotest's variables

TEST(TradeLatency, TheAutotestVariablesReadWithTheirDefaults) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, std::optional<std::string>>> env;
    int attempts;
    std::string symbol, side, mode;
    double volume, price, gap;
  };
  // Signs are dropped from the price and the gap, so -1.25 reads as 1.25, but a volume of 0 or
  // less falls back to 0.01. Attempts of "0" are raised to 1, while unreadable text gives the
  // default of 90.
  const std::vector<Case> cases{
      {"unset", {}, 90, "", "buy", "classic", 0.01, 0.0, 2.0},
      {"all set",
       {{"ATTEMPTS", "3"},
        {"SYMBOL", " eurusd "},
        {"SIDE", " SELL "},
        {"VOLUME", "0.05"},
        {"PRICE", "-1.25"},
        {"MODE", " Magic "},
        {"STOP_GAP", "-0.5"}},
       3,
       "EURUSD",
       "sell",
       "magic",
       0.05,
       1.25,
       0.5},
      {"unreadable",
       {{"ATTEMPTS", "many"},
        {"SIDE", "short"},
        {"VOLUME", "0"},
        {"PRICE", "abc"},
        {"MODE", "market"},
        {"STOP_GAP", "0"}},
       90,
       "",
       "buy",
       "classic",
       0.01,
       0.0,
       2.0},
      {"at least one attempt",
       {{"ATTEMPTS", "0"}, {"VOLUME", "-1"}, {"MODE", "parallel"}},
       1,
       "",
       "buy",
       "parallel",
       0.01,
       0.0,
       2.0},
  };
  const std::vector<std::string> names{"ATTEMPTS", "SYMBOL", "SIDE", "VOLUME", "PRICE", "MODE", "STOP_GAP"};
  for (const Case& c : cases) {
    std::vector<std::string> full;
    // The attempts variable has AUTOTEST in its name and the other six do not, so SIDE becomes
    // VANTREL_CLASSIC_LATENCY_SIDE.
    for (const std::string& name : names)
      full.push_back(name == "ATTEMPTS" ? "VANTREL_CLASSIC_LATENCY_AUTOTEST_ATTEMPTS"
                                        : "VANTREL_CLASSIC_LATENCY_" + name);
    std::vector<std::unique_ptr<test::ScopedEnv>> env;
    // All seven variables get a guard in every case, with no value for those the case does not
    // list, so a setting from the surrounding environment cannot change the expected defaults.
    for (std::size_t i = 0; i < names.size(); ++i) {
      std::optional<std::string> value;
      for (const auto& [name, v] : c.env)
        if (names[i] == name) value = v;
      env.push_back(std::make_unique<test::ScopedEnv>(full[i].c_str(), value));
    }
    const ClassicLatencyAutotestSettings s = read_classic_latency_autotest_settings();
    EXPECT_EQ(s.max_attempts, c.attempts) << c.name;
    EXPECT_EQ(s.symbol, c.symbol) << c.name;
    EXPECT_EQ(s.side, c.side) << c.name;
    EXPECT_EQ(s.mode, c.mode) << c.name;
    EXPECT_DOUBLE_EQ(s.volume, c.volume) << c.name;
    EXPECT_DOUBLE_EQ(s.price, c.price) << c.name;
    EXPECT_DOUBLE_EQ(s.stop_gap, c.gap) << c.name;
    // Releases the guards before the next case installs its own for the same names.
    env.clear();
  }
  test::ScopedEnv symbol("VANTREL_CLASSIC_LATENCY_SYMBOL", " eurusd ");
  EXPECT_EQ(read_classic_latency_autotest_settings().env_symbol, " eurusd ") << "the raw text";
}

TEST(TradeLatency, TheAutotestStopAndSessionTag) {
  // A sell has its stop above the price and a buy below it: 1.2 + 2.0 = 3.2, and 1.2 - 0.5 = 0.7.
  // For the buy with a gap of 2.0 the result would be -0.8, so it is held at 0.
  EXPECT_DOUBLE_EQ(classic_latency_autotest_stop_price("sell", 1.2, 2.0), 3.2);
  EXPECT_DOUBLE_EQ(classic_latency_autotest_stop_price("buy", 1.2, 2.0), 0.0);
  EXPECT_DOUBLE_EQ(classic_latency_autotest_stop_price("buy", 1.2, 0.5), 0.7);
  const std::string session = "broker-gateway:0123456789abcdef0123456789abcdef";
  const std::string tag = classic_latency_session_tag(session);
  ASSERT_EQ(tag.size(), 8u);
  EXPECT_EQ(tag.find_first_not_of("0123456789abcdef"), std::string::npos);
  // The tag must not be a piece cut from the session id, so that showing the tag does not show
  // part of the id.
  EXPECT_EQ(session.find(tag), std::string::npos) << "no part of the session";
  // Blanks around the session are trimmed before the tag is made, so both spellings give the same
  // tag, and a session of blanks alone gives none.
  EXPECT_EQ(tag, classic_latency_session_tag(" " + session + " "));
  EXPECT_EQ(classic_latency_session_tag("  "), "");
}

}  // namespace trade_latency_test
}  // namespace vantrel
