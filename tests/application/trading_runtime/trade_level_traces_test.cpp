#include "application/trading_runtime/trade_level_traces.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <tuple>
#include <string>
#include <vector>

#include "core/clock.h"
#include "support/temp_store.h"

namespace vantrel {
namespace trade_level_traces_test {

using namespace trade_level_traces;

constexpr const char* ACCOUNT = "trade-account:demo:1001";
// 2023-11-14 22:13:20 UTC.
constexpr long long T0 = 1'700'000'000'000;

Json position(long long ticket, int type, const Json& sl, const Json& tp) {
  return Json{{"ticket", ticket}, {"type", type}, {"symbol", "eurusd"}, {"time", T0 / 1000},
              {"time_msc", T0},     {"sl", sl},     {"tp", tp}};
}

// The real store in a temporary HOME, a manual clock and UTC tooltips.
class TradeLevelTracesTest : public test::TempStoreTest {
 protected:
  void SetUp() override {
    test::TempStoreTest::SetUp();
    reopen();
  }
  // A fresh process's view of the same store.
  void reopen() { traces = std::make_unique<TradeLevelTraces>(*store, clock, [] { return std::string("UTC"); }); }

  void snapshot(const Json& rows) { (void)traces->track_from_positions(ACCOUNT, rows); }
  const Json& trace(long long ticket) {
    const Json* found = traces->find_trace(ACCOUNT, ticket);
    EXPECT_NE(found, nullptr);
    static const Json none = Json::object();
    return found ? *found : none;
  }
  Json stored() { return Json::parse(store->get_state(STATE_KEY_TRADE_LEVEL_TRACES, "{}"), nullptr, false); }
  Json history_row(long long ticket, int sl_moves = 0) {
    const Json given = Json::array({Json{{"position_id", ticket}, {"sl_move_count", sl_moves}}, Json(5)});
    const Json rows = traces->attach_history_traces(Json(given), ACCOUNT);
    EXPECT_EQ(rows.size(), 1u);  // a row that is no mapping is dropped
    // A list kept by the caller gets the same rows and stays as it was.
    EXPECT_EQ(traces->attach_history_traces(given, ACCOUNT), rows);
    EXPECT_EQ(given[0], (Json{{"position_id", ticket}, {"sl_move_count", sl_moves}}));
    return rows.empty() ? Json::object() : rows[0];
  }

  ManualClock clock{T0};
  std::unique_ptr<TradeLevelTraces> traces;
};

TEST(TradeLevelRules, LevelsDirectionsAndCounts) {
  EXPECT_EQ(normalize_level(Json(1.1)), 1.1);
  EXPECT_EQ(normalize_level(Json("1.25")), 1.25);
  for (const Json& none : {Json(), Json(0), Json(-1.0), Json("x"), Json(std::nan(""))})
    EXPECT_FALSE(normalize_level(none)) << none.dump();
  EXPECT_TRUE(levels_match(std::nullopt, std::nullopt));
  EXPECT_FALSE(levels_match(1.0, std::nullopt));
  EXPECT_TRUE(levels_match(1.1, 1.1 + 5e-9));
  EXPECT_FALSE(levels_match(1.1, 1.1 + 5e-8));
  EXPECT_TRUE(levels_match(50000.0, 50000.0004));  // relative above 1

  const struct {
    const char* side;
    std::optional<double> from, to;
    const char* direction;
  } cases[] = {
      {"buy", std::nullopt, 1.1, "set"}, {"buy", 1.1, 1.1, "same"},     {"buy", 1.1, 1.2, "better"},
      {"buy", 1.2, 1.1, "worse"},        {"sell", 1.2, 1.1, "better"},  {"sell", 1.1, 1.2, "worse"},
      {"", 1.1, 1.2, "better"},          {"SELL", 1.2, 1.1, "better"},
  };
  for (const auto& c : cases) EXPECT_EQ(change_direction(c.side, c.from, c.to), c.direction) << c.side;

  EXPECT_EQ(histogram_change_count(Json::parse(
                R"([{"direction":"better"},{"direction":"set"},{"direction":"worse"},{"direction":"same"},{"direction":"removed"}])")),
            2);
}

TEST(TradeLevelRules, RenderCollapsesEchoesAndRebuildsDirections) {
  const auto event = [](long long t, const Json& value, const char* direction, const char* source) {
    return Json{{"time_msc", t}, {"value", value}, {"direction", direction}, {"source", source}};
  };
  // A modify, the stale snapshot after it and the modify's level seen live:
  // one modify event. A bad level and a removal without a level are dropped.
  Json trace = {{"side", "Buy"},
                {"sl_events", Json::array({event(T0, 1.0, "set", "live"), event(T0 + 1000, 1.2, "set", "modify"),
                                           event(T0 + 2000, 1.0, "set", "live"), event(T0 + 3000, 1.2, "set", "live"),
                                           event(T0 + 4000, "x", "better", "live"), event(T0 + 5000, 1.15, "set", "")})}};
  Summary sl = render_summary(trace, "sl", "UTC");
  ASSERT_EQ(sl.events.size(), 3u);
  EXPECT_EQ(sl.events[1]["source"], "modify");
  EXPECT_EQ(sl.events[2]["source"], "live");
  EXPECT_EQ(sl.events[2]["direction"], "worse");
  EXPECT_EQ(sl.text, "\u2013 \u2191 \u2193 (2)");
  EXPECT_EQ(sl.tooltip,
            "1. Set 2023-11-14 22:13:20 -> 1\n"
            "2. Better 2023-11-14 22:13:21 -> 1.2\n"
            "3. Worse 2023-11-14 22:13:25 -> 1.15");

  // Gaps over 8 s keep the echo; removals need a level before them and clear it.
  trace["tp_events"] = Json::array({event(0, nullptr, "removed", "modify"), event(0, 2.0, "set", "live"),
                                    event(T0, 2.0, "set", "live"), event(T0 + 1, nullptr, "removed", "modify"),
                                    event(T0 + 2, nullptr, "removed", "modify"), event(T0 + 9000, 1.5, "x", "live")});
  Summary tp = render_summary(trace, "tp", "UTC");
  EXPECT_EQ(tp.text, "\u2013 * \u2013 (2)");
  EXPECT_EQ(tp.tooltip,
            "1. Set unknown time -> 2\n"
            "2. Removed 2023-11-14 22:13:20\n"
            "3. Set 2023-11-14 22:13:29 -> 1.5");

  const Summary none = render_summary(Json::object(), "sl", "UTC");
  EXPECT_TRUE(none.events.empty());
  EXPECT_EQ(none.text, "");
  EXPECT_EQ(none.tooltip, NO_LEVELS_TOOLTIP);
}

TEST_F(TradeLevelTracesTest, ANewBuyAndItsClosedHistoryCells) {
  snapshot(Json::array({position(7, 0, 1.1, 0)}));
  const Json& t = trace(7);
  EXPECT_EQ(t["symbol"], "EURUSD");
  EXPECT_EQ(t["side"], "buy");
  EXPECT_EQ(t["open_time_msc"], T0);
  ASSERT_EQ(t["sl_events"].size(), 1u);
  EXPECT_EQ(t["sl_events"][0]["direction"], "set");
  EXPECT_TRUE(t["tp_events"].empty());

  EXPECT_TRUE(traces->mark_closed(ACCOUNT, Json::array({7})));
  EXPECT_EQ(trace(7)["closed_seen_ms"], T0);
  const Json row = history_row(7);
  EXPECT_EQ(row["sl_histogram"], "\u2013 (0)");
  EXPECT_EQ(row["tp_histogram"], "(0)");
  EXPECT_EQ(row["tp_histogram_tooltip"], NO_LEVELS_TOOLTIP);
  EXPECT_EQ(row["sl_trace"].size(), 1u);
  EXPECT_EQ(row["tp_trace"], Json::array());
}

TEST_F(TradeLevelTracesTest, AModifyHoldsItsLevelAgainstOlderSnapshots) {
  snapshot(Json::array({position(7, 0, 1.1, 0)}));
  clock.advance_ms(1000);
  traces->record_modify_result(ACCOUNT, 7, Json(1.105), Json(), Json::array({position(7, 0, 1.1, 0)}));
  EXPECT_EQ(trace(7)["sl_histogram_text"], "\u2013 \u2191 (1)");
  EXPECT_EQ(trace(7)["pending_sl_value"], 1.105);
  EXPECT_FALSE(trace(7).contains("pending_tp_value"));  // a level not given is left alone

  clock.advance_ms(3000);
  snapshot(Json::array({position(7, 0, 1.1, 0)}));  // older than the modify
  EXPECT_EQ(trace(7)["sl_events"].size(), 2u);
  snapshot(Json::array({position(7, 0, 1.105, 0)}));  // confirms it
  EXPECT_EQ(trace(7)["sl_events"].size(), 2u);
  EXPECT_FALSE(trace(7).contains("pending_sl_value"));
  EXPECT_FALSE(trace(7).contains("pending_sl_until_ms"));

  // Another modify the account never shows: after the hold the old level is taken, as worse.
  traces->record_modify_result(ACCOUNT, 7, Json(1.108), Json(), Json::array());
  clock.advance_ms(PENDING_HOLD_MS + 1);
  snapshot(Json::array({position(7, 0, 1.105, 0)}));
  const Json& events = trace(7)["sl_events"];
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[3]["direction"], "worse");
  EXPECT_EQ(events[3]["source"], "live");
  EXPECT_FALSE(trace(7).contains("pending_sl_until_ms"));
}

TEST_F(TradeLevelTracesTest, SellDirectionsRemovalsAndVanishingLevels) {
  snapshot(Json::array({position(9, 1, 0, 1.08)}));
  snapshot(Json::array({position(9, 1, 0, 1.07)}));
  snapshot(Json::array({position(9, 1, 0, 1.075)}));
  EXPECT_EQ(trace(9)["tp_histogram_text"], "\u2013 \u2191 \u2193 (2)");

  // A level that vanishes from the snapshots leaves no mark; its return adds nothing.
  snapshot(Json::array({position(9, 1, 0, 0)}));
  EXPECT_TRUE(trace(9)["last_live_tp"].is_null());
  snapshot(Json::array({position(9, 1, 0, 1.075)}));
  EXPECT_EQ(trace(9)["tp_events"].size(), 3u);

  // A modify that takes the level away is a removal, once; a kind that never had a level gets none.
  const int writes = traces->writes();
  traces->record_modify_result(ACCOUNT, 9, Json(0.0), Json(0.0), Json::array());
  EXPECT_EQ(traces->writes(), writes + 1);
  EXPECT_EQ(trace(9)["tp_histogram_text"], "\u2013 \u2191 \u2193 * (3)");
  EXPECT_TRUE(trace(9)["sl_events"].empty());
  EXPECT_EQ(trace(9)["pending_sl_removed"], true);
  const std::string tooltip = trace(9)["tp_histogram_tooltip"];
  EXPECT_EQ(tooltip.substr(tooltip.rfind('\n') + 1), "4. Removed 2023-11-14 22:13:20");
  traces->record_modify_result(ACCOUNT, 9, Json(), Json(-1), Json::array());
  EXPECT_EQ(trace(9)["tp_events"].size(), 4u);

  // While the removal is held, a snapshot still showing the old level records nothing.
  snapshot(Json::array({position(9, 1, 0, 1.075)}));
  EXPECT_EQ(trace(9)["tp_events"].size(), 4u);
}

TEST_F(TradeLevelTracesTest, OnlyTheNewest128EventsStay) {
  Json* t = traces->ensure_trace(ACCOUNT, 3, Json("XAUUSD"), Json("buy"));
  ASSERT_NE(t, nullptr);
  for (int i = 0; i < 130; ++i) (void)traces->append_event(*t, "sl", 1000.0 + i, T0 + i, "buy");
  const Json& events = (*t)["sl_events"];
  ASSERT_EQ(events.size(), 128u);
  EXPECT_EQ(events.front()["value"], 1002.0);
  EXPECT_EQ(events.back()["value"], 1129.0);
  EXPECT_FALSE(traces->append_event(*t, "xx", 5.0, T0, "buy"));
}

TEST_F(TradeLevelTracesTest, NothingIsRecordedWithoutAnAccountOrTicket) {
  EXPECT_FALSE(traces->track_from_positions("", Json::array({position(7, 0, 1.1, 0)})));
  snapshot(Json::array({position(0, 0, 1.1, 0), Json("row")}));
  traces->record_modify_result(ACCOUNT, 0, Json(1.1), Json(), Json::array());
  traces->record_modify_result("", 7, Json(1.1), Json(), Json::array());
  EXPECT_EQ(traces->writes(), 0);
  EXPECT_EQ(traces->find_trace(ACCOUNT, 7), nullptr);
  // One unreadable ticket makes the close mark do nothing.
  snapshot(Json::array({position(7, 0, 1.1, 0)}));
  EXPECT_FALSE(traces->mark_closed(ACCOUNT, Json::array({7, "x"})));
  EXPECT_FALSE(trace(7).contains("closed_seen_ms"));
}

TEST_F(TradeLevelTracesTest, ASnapshotWithoutChangesWritesNothing) {
  snapshot(Json::array({position(7, 0, 1.1, 1.2), position(8, 1, 1.3, 1.1)}));
  const int writes = traces->writes();
  clock.advance_ms(5000);
  snapshot(Json::array({position(7, 0, 1.1, 1.2), position(8, 1, 1.3, 1.1)}));
  EXPECT_EQ(traces->writes(), writes);
  EXPECT_EQ(trace(7)["last_seen_ms"], T0 + 5000);  // in memory only
}

// A worker attaches from a snapshot: the rows are the ones the traces
// themselves give, and a snapshot that no longer reads as the traces says so.
TEST_F(TradeLevelTracesTest, AHistorySnapshotAttachesAsTheTracesAndGoesStaleOnAChange) {
  std::string zone = "UTC";
  traces = std::make_unique<TradeLevelTraces>(*store, clock, [&] { return zone; });
  snapshot(Json::array({position(7, 0, 1.1, 0), position(8, 1, 1.3, 1.1)}));
  const Json rows = Json::array({Json{{"position_id", 7}}, Json{{"position_id", 8}, {"sl_move_count", 2}},
                                 Json{{"position_id", 9}, {"sl_move_count", 1}}, Json(5)});
  const auto expect_attach_as_traces = [&](const TradeLevelTraces::HistoryTraces& frozen, const char* what) {
    EXPECT_EQ(TradeLevelTraces::attach_history_traces(Json(rows), frozen), traces->attach_history_traces(rows, ACCOUNT))
        << what;
  };
  // (what happens, whether a snapshot taken before reads stale after it)
  const std::tuple<const char*, std::function<void()>, bool> cases[] = {
      {"the same positions seen again", [&] { snapshot(Json::array({position(7, 0, 1.1, 0), position(8, 1, 1.3, 1.1)})); },
       false},
      {"a moved stop", [&] { snapshot(Json::array({position(7, 0, 1.2, 0), position(8, 1, 1.3, 1.1)})); }, true},
      {"a modify", [&] { traces->record_modify_result(ACCOUNT, 8, Json(1.25), Json(), Json::array()); }, true},
      {"a new position without levels", [&] { snapshot(Json::array({position(9, 0, 0, 0)})); }, true},
      {"a close", [&] { (void)traces->mark_closed(ACCOUNT, Json::array({7})); }, true},
      {"another display zone", [&] { zone = "Europe/Berlin"; }, true},
  };
  for (const auto& [what, change, stale] : cases) {
    clock.advance_ms(10'000);
    const std::shared_ptr<const TradeLevelTraces::HistoryTraces> frozen = traces->history_traces(ACCOUNT);
    ASSERT_NE(frozen, nullptr);
    EXPECT_EQ(traces->history_traces(ACCOUNT), frozen) << what << ": copied again without a change";
    expect_attach_as_traces(*frozen, what);
    const Json before = TradeLevelTraces::attach_history_traces(Json(rows), *frozen);
    change();
    EXPECT_EQ(traces->current(*frozen), !stale) << what;
    // The snapshot itself stays as it was taken.
    EXPECT_EQ(TradeLevelTraces::attach_history_traces(Json(rows), *frozen), before) << what;
    const std::shared_ptr<const TradeLevelTraces::HistoryTraces> now = traces->history_traces(ACCOUNT);
    EXPECT_EQ(now == frozen, !stale) << what;
    expect_attach_as_traces(*now, what);
  }
  // Another account's snapshot holds none of these.
  const std::shared_ptr<const TradeLevelTraces::HistoryTraces> other = traces->history_traces("trade-account:demo:2002");
  EXPECT_TRUE(other->traces.empty());
  EXPECT_EQ(TradeLevelTraces::attach_history_traces(Json(rows), *other)[0]["sl_histogram"], "(0)");
}

TEST_F(TradeLevelTracesTest, HistoryCellsOfOlderTrades) {
  const Json older = history_row(55, 3);
  EXPECT_EQ(older["sl_histogram"], "\u2026 (3)");
  EXPECT_EQ(older["sl_histogram_count"], 3);
  EXPECT_EQ(older["sl_histogram_tooltip"], OLDER_TRADE_TOOLTIP);
  EXPECT_EQ(older["tp_histogram"], "(0)");
  EXPECT_EQ(history_row(55, 0)["sl_histogram"], "(0)");
}

TEST_F(TradeLevelTracesTest, StoredValuesSurviveARestartAndOldLayoutsAreRead) {
  snapshot(Json::array({position(7, 0, 1.1, 0)}));
  snapshot(Json::array({position(7, 0, 1.12, 0)}));
  ASSERT_TRUE(traces->mark_closed(ACCOUNT, Json::array({7})));
  const Json before = history_row(7);
  EXPECT_TRUE(stored()["accounts"][ACCOUNT].contains("7"));
  reopen();
  EXPECT_EQ(history_row(7), before);

  // Account keys at the top level are read as accounts; a malformed trace is dropped and written back.
  const Json kept = stored()["accounts"][ACCOUNT]["7"];
  ASSERT_TRUE(store->set_state(STATE_KEY_TRADE_LEVEL_TRACES, Json{{ACCOUNT, {{"7", kept}, {"8", "junk"}}}}.dump()));
  reopen();
  EXPECT_EQ(history_row(7)["sl_histogram"], before["sl_histogram"]);
  EXPECT_FALSE(stored()["accounts"][ACCOUNT].contains("8"));

  // Text that is no JSON starts empty and is not rewritten until a change.
  ASSERT_TRUE(store->set_state(STATE_KEY_TRADE_LEVEL_TRACES, "not json"));
  reopen();
  EXPECT_EQ(history_row(7)["sl_histogram"], "(0)");
  EXPECT_EQ(store->get_state(STATE_KEY_TRADE_LEVEL_TRACES), "not json");
}

// The stored value is written from the maps as text: it must be the compact
// form of the same value, other top-level keys kept in their place, keys
// escaped.
TEST_F(TradeLevelTracesTest, TheStoredTextIsTheCompactFormWithOtherKeysInPlace) {
  ASSERT_TRUE(store->set_state(STATE_KEY_TRADE_LEVEL_TRACES, R"({"version":2,"accounts":{},"note":"a \"b\""})"));
  reopen();
  const std::string odd = "trade-account:remote:\"caf\u00e9\"\\1";
  ASSERT_NE(traces->ensure_trace(odd, 3, Json("EURUSD"), Json("buy")), nullptr);
  (void)traces->track_from_positions(ACCOUNT, Json::array({position(7, 0, 1.1, 0)}));
  ASSERT_TRUE(traces->save());
  const std::string text = store->get_state(STATE_KEY_TRADE_LEVEL_TRACES);
  const Json value = stored();
  ASSERT_TRUE(value.is_object()) << text;
  EXPECT_EQ(text, dump_compact(value));
  std::vector<std::string> keys;
  for (const auto& [key, member] : value.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "accounts", "note"}));
  EXPECT_EQ(value["note"], "a \"b\"");
  EXPECT_TRUE(value["accounts"][odd].contains("3"));
  EXPECT_TRUE(value["accounts"][ACCOUNT].contains("7"));
  reopen();
  EXPECT_NE(traces->find_trace(odd, 3), nullptr);
}

}  // namespace trade_level_traces_test
}  // namespace vantrel
