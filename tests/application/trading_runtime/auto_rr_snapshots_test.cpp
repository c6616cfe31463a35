// The snapshot rules over plain payloads: which shapes are a position's
// snapshot, which of several wins, a payload without them, the candle
// span and a found snapshot taken into a state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "application/trading_runtime/auto_rr_snapshots.h"
#include "core/json.h"

namespace vantrel {
namespace auto_rr_snapshots_test {

// Both the default shape below and WHO carry this account key, so a shape agrees with WHO on the
// account unless a test overrides account_key.
constexpr const char* KEY = "trade-account:vantrel:demo:1001";

// Builds a stored rr shape whose style is the defaults with the given fields laid over them. The
// defaults hold neither uid nor ticket, so a shape matches a position only through what the test
// passes in style. p1 comes back as the entry and p2 as the initial stop when a search finds the
// shape. The two times lie 180 s apart.
Json snapshot(const std::string& id, Json style, int src = 0, double p1 = 1.1, double p2 = 1.095) {
  Json base{{"tag", "auto_rr_snapshot"}, {"account_key", KEY}, {"symbol", "EURUSD"}, {"candles", 3}};
  // The test's fields come last and win, so {"account_key", ""} blanks the default key instead of
  // being ignored.
  for (auto& [k, v] : style.items()) base[k] = v;
  return Json{{"id", id},      {"type", "rr"},          {"src", src}, {"locked", true}, {"t1", 1'700'000'000},
              {"p1", p1},      {"t2", 1'700'000'180},   {"p2", p2},   {"style", base}};
}

// Sends the shapes through text and the payload parser, so the search works on what the parser
// yields from stored text and not on Json built by hand. A null chart stands for a payload that
// names none.
HeldDrawingsPayload held(std::optional<int> chart, const Json& shapes) {
  return HeldDrawingsPayload{chart, parse_held_drawings_payload(Json{{"v", 2}, {"shapes", shapes}}.dump())};
}

// The uid is the account key, a colon and the ticket. Tests match on either the uid or ticket 42,
// and the memo test builds its other position in the same form with 43.
const AutoRrIdentity WHO{std::string(KEY) + ":42", 42, KEY, "EURUSD"};

// Each row changes one thing about a shape. A uid or a ticket is enough to match, but an account
// or symbol that is present and different overrules both. A blank account on the shape does not
// count as different.
TEST(AutoRrSnapshots, AShapeMatchesByUidOrTicketUnlessItsAccountOrSymbolDiffers) {
  struct Case {
    const char* name;
    Json shape;
    bool matches;
  };
  const std::string uid = WHO.uid;
  const std::vector<Case> cases = {
      {"uid", snapshot("a", {{"uid", uid}}), true},
      {"ticket as text", snapshot("b", {{"uid", "other"}, {"ticket", "42"}}), true},
      {"neither", snapshot("c", {{"uid", "other"}, {"ticket", 43}}), false},
      {"other account", snapshot("d", {{"uid", uid}, {"account_key", "trade-account:x"}}), false},
      {"no account on the shape", snapshot("e", {{"uid", uid}, {"account_key", ""}}), true},
      {"other symbol", snapshot("f", {{"ticket", 42}, {"symbol", "gbpusd"}}), false},
      {"symbol in lower case", snapshot("g", {{"ticket", 42}, {"symbol", "eurusd"}}), true},
      {"tag with other case and spaces",
       [&] {
         // Tag and type are compared without regard to case, and the tag without its outer blanks.
         // The edit is made after snapshot() because the type is not part of the style it takes.
         Json s = snapshot("h", {{"uid", uid}});
         s["style"]["tag"] = " Auto_RR_Snapshot ";
         s["type"] = "RR";
         return s;
       }(),
       true},
      {"a plain rr drawing", [&] {
         // The uid matches here and only the tag is blanked. A user's own rr drawing must not be
         // taken for a snapshot, even when it carries the position's uid.
         Json s = snapshot("i", {{"uid", uid}});
         s["style"]["tag"] = "";
         return s;
       }(), false},
  };
  for (const Case& c : cases) EXPECT_EQ(_auto_rr_shape_matches_meta(c.shape, WHO), c.matches) << c.name;
  // With no uid to compare, the ticket alone has to carry the match. The shape has no uid either,
  // and two missing uids must not stand in its way.
  AutoRrIdentity ticket_only = WHO;
  ticket_only.uid.clear();
  EXPECT_TRUE(_auto_rr_shape_matches_meta(snapshot("j", {{"ticket", 42}}), ticket_only));
}

// The meta a drawing is made and looked for with: the identity's fields in
// this order, as the stored drawings' style keeps them.
TEST(AutoRrSnapshots, AMetaCarriesTheIdentityInItsOrder) {
  // The text comparison fixes the order of the fields as well as their values. The ticket has to
  // stay an integer, and reading the meta back as an identity must return the same uid.
  const Json meta = auto_rr_meta_of(AutoRrIdentity{"a:7", 7, "a", "EURUSD"});
  EXPECT_EQ(dump_compact(meta), R"({"uid":"a:7","ticket":7,"account_key":"a","symbol":"EURUSD"})");
  EXPECT_TRUE(meta["ticket"].is_number_integer());
  EXPECT_EQ(auto_rr_identity_of_state(meta).uid, "a:7");
}

TEST(AutoRrSnapshots, AUidMatchElsewhereBeatsATicketMatchOnThePreferredChart) {
  // Chart 2's shape by uid: 16 + 4 + 2 = 22; chart 1's by ticket on the preferred chart: 8 + 4 + 2 + 6 = 20.
  const std::vector<HeldDrawingsPayload> payloads = {
      held(1, Json::array({snapshot("by-ticket", {{"ticket", 42}}, 0)})),
      held(2, Json::array({snapshot("by-uid", {{"uid", WHO.uid}, {"candles", 5}}, 1, 1.2, 1.19)}))};
  // Chart 1 is preferred, yet the uid on chart 2 wins by 22 to 20. A bonus for the preferred chart
  // above 8 would turn this result round.
  const Json found = find_auto_rr_snapshot(payloads, WHO, 1);
  EXPECT_EQ(found.value("shape_id", ""), "by-uid");
  EXPECT_EQ(found.value("chart_id", 0), 2);
  // The span comes from the winning shape's own style, 5 here, and not from the default of 3.
  EXPECT_EQ(found.value("candles", 0), 5);
  EXPECT_DOUBLE_EQ(found.value("entry", 0.0), 1.2);
  EXPECT_DOUBLE_EQ(found.value("initial_sl", 0.0), 1.19);
  // The open time is the shape's t1, the left edge of the drawing.
  EXPECT_EQ(found.value("open_time", 0), 1'700'000'000);

  // Equal scores: the first found wins; shapes without prices are skipped.
  const std::vector<HeldDrawingsPayload> twins = {
      held(1, Json::array({snapshot("no-price", {{"uid", WHO.uid}}, 0, 0.0), snapshot("first", {{"uid", WHO.uid}}, 0),
                           snapshot("second", {{"uid", WHO.uid}}, 0)}))};
  // The shape without a price stands first in the list with the same uid, so this also shows that
  // it is passed over before the tie is settled by order.
  EXPECT_EQ(find_auto_rr_snapshot(twins, WHO, std::nullopt).value("shape_id", ""), "first");
  // A payload of the preferred chart adds 3 when its shape names another chart.
  const std::vector<HeldDrawingsPayload> by_payload = {
      held(2, Json::array({snapshot("on-two", {{"ticket", 42}}, 1)})),
      held(1, Json::array({snapshot("held-by-one", {{"ticket", 42}}, -5)}))};
  // Both shapes match by ticket for 8 + 4 + 2 = 14. The second is held by the preferred chart and
  // reaches 17, so it wins although it comes later.
  const Json chosen = find_auto_rr_snapshot(by_payload, WHO, 1);
  EXPECT_EQ(chosen.value("shape_id", ""), "held-by-one");
  // The shape's src is -5, yet the result names chart 1, the chart of the payload that held it.
  EXPECT_EQ(chosen.value("chart_id", 0), 1);

  // An identity with neither uid nor ticket finds nothing. Otherwise a shared account and symbol
  // could hand it another position's snapshot.
  EXPECT_TRUE(find_auto_rr_snapshot(payloads, AutoRrIdentity{"", 0, KEY, "EURUSD"}, 1).empty());
  // A blank symbol also ends the search with nothing, although the uid would match a shape.
  EXPECT_TRUE(find_auto_rr_snapshot(payloads, AutoRrIdentity{WHO.uid, 42, KEY, ""}, 1).empty());
}

TEST(AutoRrSnapshots, RemovalKeepsOtherShapesDropsNonMappingsAndStampsTheTime) {
  // The list mixes a match with an id, a number, a match with an empty id, another position's
  // snapshot and a plain line, so one pass shows what becomes of each kind.
  const Json payload{{"v", 2},
                     {"ts", 5},
                     {"engine", "native"},
                     {"shapes", Json::array({snapshot("mine", {{"uid", WHO.uid}}), 7, snapshot("", {{"ticket", 42}}),
                                             snapshot("theirs", {{"ticket", 43}}),
                                             Json{{"id", "line"}, {"type", "hline"}}})}};
  const AutoRrRemoval removal = remove_auto_rr_from_payload(payload, WHO, 1234);
  EXPECT_TRUE(removal.removed);
  // The shape with the empty id is removed too, but only ids that hold text are reported. The
  // number of ids can therefore be lower than the number of shapes dropped.
  EXPECT_EQ(removal.removed_ids, std::vector<std::string>{"mine"});
  // Five entries less two matches and the bare number leave two, in their old order.
  ASSERT_EQ(removal.payload["shapes"].size(), 2u);
  EXPECT_EQ(removal.payload["shapes"][0]["id"], "theirs");
  EXPECT_EQ(removal.payload["shapes"][1]["id"], "line");
  EXPECT_EQ(removal.payload["ts"], 1234);
  // Fields of the payload other than shapes and ts pass through unchanged.
  EXPECT_EQ(removal.payload["engine"], "native");

  // Running it again on the result finds nothing to remove, and the time stays 1234 instead of
  // becoming 9999. A new stamp would make an unchanged payload look edited.
  const AutoRrRemoval none = remove_auto_rr_from_payload(removal.payload, WHO, 9999);
  EXPECT_FALSE(none.removed);
  EXPECT_EQ(none.payload["ts"], 1234);
}

TEST(AutoRrSnapshots, TheCandleSpanAndTheConfigurationMatch) {
  struct Case {
    Json value;
    long long fallback;
    long long span;
  };
  // A usable number is cut to a whole one, 7.9 to 7, and raised to at least 1, so -4 gives 1.
  // Zero, null and unreadable text take the fallback. With a fallback of 0 the two part ways:
  // unreadable text gives 3, while a value of 0 gives 1.
  for (const Case& c : std::vector<Case>{{Json(), 3, 3},
                                         {0, 3, 3},
                                         {5, 3, 5},
                                         {7.9, 3, 7},
                                         {"4", 3, 4},
                                         {-4, 3, 1},
                                         {"many", 3, 3},
                                         {"many", 0, 3},
                                         {"many", 6, 6},
                                         {0, 0, 1}})
    EXPECT_EQ(_mm_auto_rr_candles_from(c.value, c.fallback), c.span) << c.value.dump() << " " << c.fallback;

  // A configuration without a span counts as 3, so a snapshot of three candles matches an empty
  // one.
  EXPECT_TRUE(_mm_snapshot_matches_auto_rr_config(Json{{"candles", 3}}, Json::object()));
  EXPECT_TRUE(_mm_snapshot_matches_auto_rr_config(Json{{"candles", 5}}, Json{{"auto_rr_candles", 5}}));
  EXPECT_FALSE(_mm_snapshot_matches_auto_rr_config(Json{{"candles", 5}}, Json{{"auto_rr_candles", 3}}));
  // A snapshot whose own span is 0 is not filled up with the default. It fails the match and
  // cannot pass for a three-candle one.
  EXPECT_FALSE(_mm_snapshot_matches_auto_rr_config(Json{{"candles", 0}}, Json{{"auto_rr_candles", 3}}));

  // The refresh overwrites only the keys it is given, so trail_enabled survives. The returned mm
  // and the one inside the state must be equal, since a caller may go on with either.
  Json state{{"mm", {{"auto_rr_enabled", true}, {"auto_rr_candles", 3}, {"trail_enabled", true}}}};
  const Json mm = refresh_auto_rr_config(state, Json{{"auto_rr_enabled", false}, {"auto_rr_candles", 8}});
  EXPECT_EQ(mm["auto_rr_enabled"], false);
  EXPECT_EQ(mm["auto_rr_candles"], 8);
  EXPECT_EQ(state["mm"], mm);
  EXPECT_EQ(state["mm"]["trail_enabled"], true);
}

TEST(AutoRrSnapshots, AdoptionTakesTheSnapshotAndComputesTheRisk) {
  const Json found{{"uid", WHO.uid},  {"ticket", 42},        {"account_key", KEY}, {"symbol", "EURUSD"},
                   {"entry", 1.1},    {"initial_sl", 1.095}, {"chart_id", 2},      {"candles", 3}};
  // Counts the calls to the trade math, which lets the test tell a state that needed it from one
  // that already had its tick values.
  int math_asked = 0;
  const AutoRrTradeMath math = [&](const std::string& symbol) {
    ++math_asked;
    EXPECT_EQ(symbol, "EURUSD");
    return Json{{"digits", 5},         {"point", 0.00001},   {"tick_size", 0.00001}, {"tick_value", 1.0},
                {"trade_contract_size", 100000.0}, {"volume_step", 0.01}, {"volume_min", 0.01},
                {"volume_max", 100.0}};
  };
  // The state knows only its current volume. Adoption has to derive the initial volume, the risk
  // distance and the risk money from it.
  Json state{{"ticket", 42}, {"symbol", "EURUSD"}, {"current_volume", 0.2}, {"point", 0.00001}};
  ASSERT_TRUE(_mm_apply_auto_rr_snapshot_to_state(state, found, std::nullopt, false, math));
  EXPECT_EQ(math_asked, 1);
  EXPECT_DOUBLE_EQ(state["entry"].get<double>(), 1.1);
  EXPECT_DOUBLE_EQ(state["initial_sl"].get<double>(), 1.095);
  EXPECT_EQ(state["chart_id"], 2);
  EXPECT_EQ(state["uid"], WHO.uid);
  EXPECT_EQ(state["account_key"], KEY);
  EXPECT_EQ(state["auto_rr_created"], true);
  EXPECT_EQ(state["auto_rr_snapshot_verified"], true);
  EXPECT_EQ(state["auto_rr_candles_applied"], 3);
  EXPECT_DOUBLE_EQ(state["initial_volume"].get<double>(), 0.2);
  // The distance is 1.1 - 1.095 = 0.005, which is 500 ticks of 0.00001. At a tick value of 1.0 and
  // a volume of 0.2 that makes 500 * 1.0 * 0.2 = 100 of risk money.
  EXPECT_NEAR(state["risk_distance"].get<double>(), 0.005, 1e-12);
  EXPECT_NEAR(state["risk_money"].get<double>(), 100.0, 1e-6);
  // Taken again it changes nothing.
  EXPECT_FALSE(_mm_apply_auto_rr_snapshot_to_state(state, found, std::nullopt, false, math));

  // The anchor kept: the state's prices stay within or beyond the tolerance.
  Json anchored{{"entry", 1.1002}, {"initial_sl", 1.0952}, {"point", 0.00001}, {"initial_volume", 0.1},
                {"tick_size", 0.00001}, {"tick_value", 1.0}};
  (void)_mm_apply_auto_rr_snapshot_to_state(anchored, found, std::nullopt, true, math);
  // The anchored entry lies 20 points from the snapshot's. With the fourth argument true the
  // state's own prices stay as they are.
  EXPECT_DOUBLE_EQ(anchored["entry"].get<double>(), 1.1002);
  EXPECT_DOUBLE_EQ(anchored["initial_sl"].get<double>(), 1.0952);
  Json moved = anchored;
  (void)_mm_apply_auto_rr_snapshot_to_state(moved, found, std::nullopt, false, math);
  // The same state taken with that argument false gives up its prices for the snapshot's.
  EXPECT_DOUBLE_EQ(moved["entry"].get<double>(), 1.1);
  EXPECT_EQ(math_asked, 1);  // tick size and value known: the math is not asked

  // A snapshot with a stop of 0 is refused before anything is written. The comparison of the whole
  // state would catch a field left behind by a half-finished adoption.
  Json untouched{{"entry", 1.1}};
  EXPECT_FALSE(_mm_apply_auto_rr_snapshot_to_state(untouched, Json{{"entry", 1.1}, {"initial_sl", 0}}, 0.1, false, math));
  EXPECT_EQ(untouched, (Json{{"entry", 1.1}}));
}

// A state that took the snapshot reports a change when any one thing it
// takes from the snapshot or the trade math moves, and only then.
TEST(AutoRrSnapshots, ASettledStateReportsEachRealChange) {
  const Json found{{"uid", WHO.uid},  {"ticket", 42},        {"account_key", KEY}, {"symbol", "EURUSD"},
                   {"entry", 1.1},    {"initial_sl", 1.095}, {"chart_id", 2},      {"candles", 3}};
  const AutoRrTradeMath math = [](const std::string&) {
    return Json{{"digits", 5}, {"point", 0.00001}, {"tick_size", 0.00001}, {"tick_value", 1.0},
                {"trade_contract_size", 100000.0}};
  };
  Json settled{{"ticket", 42}, {"symbol", "EURUSD"}, {"current_volume", 0.2}, {"point", 0.00001}};
  ASSERT_TRUE(_mm_apply_auto_rr_snapshot_to_state(settled, found, std::nullopt, false, math));
  // The starting state must be at rest. If this call still reported a change, the cases below
  // would pass without their patches having any effect.
  ASSERT_FALSE(_mm_apply_auto_rr_snapshot_to_state(settled, found, std::nullopt, false, math));

  // A case patches either the snapshot or the settled state. The first kind shows new values being
  // taken over, the second shows a lost value being restored.
  const struct {
    const char* what;
    Json found_patch;
    Json state_patch;
  } cases[] = {
      {"the entry moved", {{"entry", 1.102}}, Json::object()},
      {"the stop moved", {{"initial_sl", 1.09}}, Json::object()},
      {"another chart", {{"chart_id", 3}}, Json::object()},
      {"another span", {{"candles", 5}}, Json::object()},
      {"the state lost its volume", Json::object(), {{"initial_volume", 0}}},
      {"the state lost its tick math", Json::object(), {{"tick_size", 0}, {"tick_value", 0}, {"trade_contract_size", 0}}},
      {"the state lost its risk", Json::object(), {{"risk_money", 0}}},
      {"the state was not marked drawn", Json::object(), {{"auto_rr_created", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Json changed_found = found;
    // update() replaces the named keys and keeps the rest, so the change reported can come only
    // from the patch.
    changed_found.update(c.found_patch);
    Json state = settled;
    state.update(c.state_patch);
    const Json before = state;
    // The first call must report a change and really make one, and the second must find nothing
    // left to do. Without the second check a state that reports a change on every pass would go
    // unnoticed.
    EXPECT_TRUE(_mm_apply_auto_rr_snapshot_to_state(state, changed_found, std::nullopt, false, math));
    EXPECT_NE(state, before);
    EXPECT_FALSE(_mm_apply_auto_rr_snapshot_to_state(state, changed_found, std::nullopt, false, math));
  }
}

// The memo answers again only for the very payloads it searched: a new text
// for the chart, another chart or a different position searches anew.
TEST(AutoRrSnapshots, TheMemoSearchesAgainWhenTheHeldPayloadsChange) {
  AutoRrSnapshotMemo memo;
  const std::vector<HeldDrawingsPayload> first{held(1, Json::array({snapshot("a", {{"uid", WHO.uid}}, 0, 1.1, 1.09)}))};
  EXPECT_EQ(memo.find(first, WHO, 1).value("shape_id", ""), "a");
  // The repeated call may be answered from the memo, and has to equal a fresh search of the same
  // payloads.
  EXPECT_EQ(memo.find(first, WHO, 1), find_auto_rr_snapshot(first, WHO, 1));

  // Chart, position and preferred chart are as before and only the drawn content differs, so a
  // memo keyed on those alone would still return "a".
  const std::vector<HeldDrawingsPayload> redrawn{held(1, Json::array({snapshot("b", {{"uid", WHO.uid}}, 0, 1.2, 1.19)}))};
  const Json moved = memo.find(redrawn, WHO, 1);
  EXPECT_EQ(moved.value("shape_id", ""), "b");
  EXPECT_DOUBLE_EQ(moved.value("entry", 0.0), 1.2);

  // Shares the parsed content with the previous payload under another chart number. Comparing the
  // content alone would give back the answer for chart 1.
  const std::vector<HeldDrawingsPayload> elsewhere{HeldDrawingsPayload{2, redrawn.front().parsed}};
  EXPECT_EQ(memo.find(elsewhere, WHO, 1), find_auto_rr_snapshot(elsewhere, WHO, 1));
  // An empty list must give an empty result, not the last one found.
  EXPECT_TRUE(memo.find(std::vector<HeldDrawingsPayload>{}, WHO, 1).empty());
  // The payload is the one searched before and only the position differs. Shape "b" holds WHO's
  // uid and no ticket, so nothing matches 43.
  const AutoRrIdentity other{std::string(KEY) + ":43", 43, KEY, "EURUSD"};
  EXPECT_TRUE(memo.find(redrawn, other, 1).empty());
}

}  // namespace auto_rr_snapshots_test
}  // namespace vantrel
