/*
 * Drives the planning functions for shared chart drawings with small in-memory panels and
 * payloads, and checks the plans that come back. A test builds JSON payload text, puts the stored
 * lists in an OwnedStore, and passes its loader to a planner, which compares or merges those lists
 * with what a panel reported. The plans are then reduced to shape ids, owners and flags, so that
 * order and ownership can be compared directly. Later tests cover where export and flush take
 * their text from, and the per-symbol stacks of deleted ids. Symbols are often passed in lower
 * case or with spaces, because the results are expected under the trimmed upper-case form.
 */
#include <gtest/gtest.h>

#include <map>

#include "application/drawings/broadcast_policy.h"
#include "application/drawings/drawings_test_support.h"
#include "application/drawings/event_orchestrator.h"
#include "application/drawings/export_policy.h"
#include "application/drawings/payloads.h"
#include "application/drawings/undo_redo.h"

namespace vantrel {
namespace sync_policy_test {

using test::TestPanel;
using test::TestPanels;

// Keeps the order of the shapes, so comparisons against this list also check ordering.
std::vector<std::string> ids_of(const Json& shapes) {
  std::vector<std::string> ids;
  for (const Json& s : shapes) ids.push_back(shape_id(s));
  return ids;
}

// Takes payload text and parses it with the same parser the held-parse test uses, then reads its
// "shapes" list.
std::vector<std::string> ids_of(const std::string& payload) {
  return ids_of(parse_drawings_payload(payload)["shapes"]);
}

// Owned payloads by owner, as the glue's loader answers them.
struct OwnedStore {
  std::map<long long, std::string> by_owner;
  // The loader keeps a pointer to this store, so the store must outlive it, and later edits to
  // by_owner show up in its answers. The symbol is ignored, and an owner without an entry yields
  // an empty string.
  DrawingsLoader loader() {
    return [this](long long owner, const std::string&) {
      const auto it = by_owner.find(owner);
      return it == by_owner.end() ? std::string() : it->second;
    };
  }
};

// payload() takes plain character pointers, so the built text has to outlast this call; the static
// list holds it and is not cleared between tests.
const char* shape_of(const char* id, int src) {
  static std::vector<std::string> keep;
  keep.push_back(std::string(R"({"id":")") + id + R"(","type":"trend","src":)" + std::to_string(src) + "}");
  return keep.back().c_str();
}

// Extra is spliced in between the version and the shapes, so it must bring its own leading comma:
// payload({}, R"(,"ts":0)") gives {"v":2,"ts":0,"shapes":[]}.
std::string payload(std::initializer_list<const char*> shapes, const char* extra = "") {
  std::string text = std::string(R"({"v":2)") + extra + R"(,"shapes":[)";
  bool first = true;
  for (const char* s : shapes) {
    if (!first) text += ",";
    text += s;
    first = false;
  }
  return text + "]}";
}

// One persist plan cut down to comparable parts. Shapes are kept as ids only, so a change to a
// shape's other fields does not show here.
struct PlanSummary {
  long long owner;
  std::vector<std::string> shapes;
  std::vector<std::string> removed;
  bool record;
};

std::vector<PlanSummary> summary(const PanelDrawingsEventPlan& plan) {
  std::vector<PlanSummary> out;
  for (const auto& p : plan.persist_plans) {
    out.push_back({p.owner_idx, ids_of(p.shapes), p.removed_ids, p.should_record_deleted});
  }
  return out;
}

TEST(DrawingsEventPlan, EdgeCases) {
  // A row with ignored set expects no plan at all; the loop moves on before its plans, broadcast
  // and auto_rr values are compared.
  struct Case {
    const char* name;
    std::vector<TestPanel> panels;
    std::string emitted;
    qint64 last_ts;
    bool suppress;
    std::string active_account;
    bool ignored;
    std::vector<PlanSummary> plans;
    bool broadcast;
    bool auto_rr;
  };
  // These are the lists stored before the report, the same for every row. Whatever an owner had
  // here and the report lacks is a candidate for removal: a report holding only a0 leaves owner 1
  // without b1 and c1.
  OwnedStore owned;
  owned.by_owner[0] = payload({shape_of("a0", 0)});
  owned.by_owner[1] = payload({shape_of("b1", 1), shape_of("c1", 1)});
  // Only owners whose panel shows the symbol and takes part in syncing get a persist plan, apart
  // from the source, which gets one even with Sync Tools off. A ts of 50 against a last ts of 60
  // is dropped as stale, while 0 passes. A shape without src, such as rrN, goes to the source
  // panel's owner. With undo recording suppressed the lists are still emptied, but removed ids
  // stay empty so nothing is recorded.
  const std::vector<Case> cases = {
      {"owner 1 emptied with ids to record",
       {TestPanel("EURUSD"), TestPanel("eurusd")},
       payload({shape_of("a0", 0)}),
       0,
       false,
       "",
       false,
       {{0, {"a0"}, {}, false}, {1, {}, {"b1", "c1"}, true}},
       true,
       false},
      {"Sync Tools off on panel 1 leaves owner 1 alone",
       {TestPanel("EURUSD"), TestPanel("EURUSD", false)},
       payload({shape_of("a0", 0)}),
       0,
       false,
       "",
       false,
       {{0, {"a0"}, {}, false}},
       true,
       false},
      {"Sync Tools off on the source: no broadcast",
       {TestPanel("EURUSD", false), TestPanel("EURUSD")},
       payload({shape_of("a0", 0)}),
       0,
       false,
       "",
       false,
       {{0, {"a0"}, {}, false}},
       false,
       false},
      {"an owner without a panel is neither written nor removed",
       {TestPanel("EURUSD"), TestPanel("GBPUSD"), TestPanel("EURUSD", false)},
       payload({shape_of("a0", 0), shape_of("x5", 5)}),
       0,
       false,
       "",
       false,
       {{0, {"a0"}, {}, false}},
       true,
       false},
      {"stale ts",
       {TestPanel("EURUSD")},
       payload({shape_of("a0", 0)}, R"(,"ts":50)"),
       60,
       false,
       "",
       true,
       {},
       false,
       false},
      {"ts 0 is never stale",
       {TestPanel("EURUSD")},
       payload({}, R"(,"ts":0)"),
       60,
       false,
       "",
       false,
       {{0, {}, {"a0"}, true}},
       true,
       false},
      {"suppressed undo reports no removals",
       {TestPanel("EURUSD"), TestPanel("EURUSD")},
       payload({}),
       0,
       true,
       "",
       false,
       {{0, {}, {}, false}, {1, {}, {}, false}},
       true,
       false},
      {"writing an auto risk-reward snapshot flushes",
       {TestPanel("EURUSD"), TestPanel("EURUSD", false)},
       payload({shape_of("a0", 0), R"({"id":"rrN","type":"rr","style":{"tag":"auto_rr_snapshot"}})"}),
       0,
       false,
       "",
       false,
       {{0, {"a0", "rrN"}, {}, false}},
       true,
       true},
      {"a trend change does not flush",
       {TestPanel("EURUSD")},
       payload({shape_of("a0", 0)}),
       0,
       false,
       "",
       false,
       {{0, {"a0"}, {}, false}},
       true,
       false},
      {"no panels", {}, payload({}), 0, false, "", true, {}, false, false},
      {"a source outside the panels",
       {TestPanel("EURUSD")},
       payload({}),
       0,
       false,
       "",
       true,
       {},
       false,
       false},
  };
  for (const Case& c : cases) {
    TestPanels panels(c.panels);
    PanelDrawingsEvent event;
    event.panels = panels.view;
    // The row is picked out by its name, so renaming it also means changing this string. Index 1
    // with a single panel lies just past the end.
    event.source_idx = std::string(c.name) == "a source outside the panels" ? 1 : 0;
    // Symbol and timeframe are given untidy on purpose; the plan must carry "EURUSD" and "H1".
    event.symbol = "eurusd";
    event.timeframe = " h1";
    event.state_json = c.emitted;
    event.last_symbol_timestamp_ms = c.last_ts;
    event.load_owned = owned.loader();
    event.suppress_undo_recording = c.suppress;
    event.is_auto_rr_shape = is_auto_rr_shape;
    event.active_account_key = c.active_account;
    const auto plan = build_panel_drawings_event_plan(event);
    // A failed assertion here ends the whole test, so the rows after it are not run.
    ASSERT_EQ(!plan, c.ignored) << c.name;
    if (!plan) continue;
    EXPECT_EQ(plan->symbol, "EURUSD") << c.name;
    EXPECT_EQ(plan->timeframe, "H1") << c.name;
    EXPECT_EQ(plan->should_broadcast, c.broadcast) << c.name;
    EXPECT_EQ(plan->force_auto_rr_flush, c.auto_rr) << c.name;
    // Expected for every plan that is built, whatever the row changes, so the table has no column
    // for it.
    EXPECT_TRUE(plan->should_notify_trade_rays);
    const auto got = summary(*plan);
    // The sizes must match before the loop below indexes both lists with the same i.
    ASSERT_EQ(got.size(), c.plans.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].owner, c.plans[i].owner) << c.name;
      EXPECT_EQ(got[i].shapes, c.plans[i].shapes) << c.name << " owner " << got[i].owner;
      EXPECT_EQ(got[i].removed, c.plans[i].removed) << c.name << " owner " << got[i].owner;
      EXPECT_EQ(got[i].record, c.plans[i].record) << c.name;
    }
  }
}

// Here the flush is caused by a snapshot that disappears, where the table above has one being
// written.
TEST(DrawingsEventPlan, TimestampAndRemovedSnapshotFlush) {
  TestPanels panels({TestPanel("EURUSD")});
  OwnedStore owned;
  // The stored snapshot belongs to account A, which is also the active account, so the report
  // could have contained it and its absence counts as a removal.
  owned.by_owner[0] =
      payload({shape_of("a0", 0),
               R"({"id":"rr","type":"rr","src":0,"style":{"tag":"auto_rr_snapshot","account_key":"A"}})"});
  PanelDrawingsEvent event;
  event.panels = panels.view;
  event.symbol = "EURUSD";
  event.state_json = payload({shape_of("a0", 0)});
  event.load_owned = owned.loader();
  event.is_auto_rr_shape = is_auto_rr_shape;
  event.active_account_key = "A";
  auto plan = build_panel_drawings_event_plan(event);
  ASSERT_TRUE(plan);
  // A payload without ts gives timestamp 0.
  EXPECT_EQ(plan->timestamp_ms, 0);
  EXPECT_EQ(plan->persist_plans[0].removed_ids, std::vector<std::string>{"rr"});
  EXPECT_TRUE(plan->force_auto_rr_flush);
  // Compared as exact text, so key order and the space after each colon and comma matter to this
  // check.
  EXPECT_EQ(plan->payload_json, R"({"v": 2, "shapes": [{"id": "a0", "type": "trend", "src": 0}]})");

  // A ts that is not a number does not reject the report. The plan is still built, but its
  // timestamp tests false.
  event.state_json = payload({shape_of("a0", 0)}, R"(,"ts":"soon")");
  plan = build_panel_drawings_event_plan(event);
  ASSERT_TRUE(plan);
  EXPECT_FALSE(plan->timestamp_ms);
}

// The panels hide another account's automatic snapshots, so an edit under
// account B must not delete account A's snapshot from its owner.
TEST(DrawingsEventPlan, AnotherAccountsSnapshotSurvivesATrendEdit) {
  // Both panels sync, so owner 1 gets a persist plan although the edit is to t0, which belongs to
  // owner 0.
  TestPanels panels({TestPanel("EURUSD"), TestPanel("EURUSD")});
  OwnedStore owned;
  const char* snapshot_a =
      R"({"id":"rrA","type":"rr","src":1,"style":{"tag":"auto_rr_snapshot","account_key":"A"}})";
  owned.by_owner[0] = payload({shape_of("t0", 0)});
  owned.by_owner[1] = payload({snapshot_a, shape_of("t1", 1)});
  PanelDrawingsEvent event;
  event.panels = panels.view;
  event.symbol = "EURUSD";
  event.state_json = payload({R"({"id":"t0","type":"trend","src":0,"p1":2})", shape_of("t1", 1)});
  event.load_owned = owned.loader();
  event.is_auto_rr_shape = is_auto_rr_shape;
  event.active_account_key = "B";
  const auto plan = build_panel_drawings_event_plan(event);
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->persist_plans.size(), 2u);
  // The snapshot is carried over from the stored list and placed after the reported shapes: stored
  // as rrA, t1, it is written as t1, rrA. Carrying it over counts neither as a removal nor as a
  // snapshot change, so no flush is forced.
  EXPECT_EQ(ids_of(plan->persist_plans[1].shapes), (std::vector<std::string>{"t1", "rrA"}));
  EXPECT_TRUE(plan->persist_plans[1].removed_ids.empty());
  EXPECT_FALSE(plan->force_auto_rr_flush);

  // Under account A the panel showed it: its absence is a deletion.
  event.active_account_key = "A";
  const auto shown = build_panel_drawings_event_plan(event);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->persist_plans[1].removed_ids, std::vector<std::string>{"rrA"});
  EXPECT_TRUE(shown->force_auto_rr_flush);
}

// A list its writer still holds parsed is taken as held, but only for the
// very text it was written as; any other text is parsed.
TEST(DrawingsSync, AHeldParseStandsInForItsOwnTextOnly) {
  TestPanels panels({TestPanel("EURUSD"), TestPanel("EURUSD")});
  OwnedStore owned;
  owned.by_owner[0] = payload({shape_of("a", 0)});
  owned.by_owner[1] = payload({shape_of("b", 1)});
  // A copy, so that replacing owner 0's stored text further down leaves the held text as it was.
  const std::string held_text = owned.by_owner[0];
  // Held under a different id, to see which one the plans used.
  const auto held = std::make_shared<const Json>(parse_drawings_payload(payload({shape_of("held", 0)})));
  int asked = 0;
  // Answers only when both the owner and the exact text match; a null answer makes the planner
  // parse the text itself.
  const ParsedDrawingsLookup lookup = [&](long long owner, const std::string& text) {
    ++asked;
    return owner == 0 && text == held_text ? held : nullptr;
  };
  const auto plan = build_synced_drawings_broadcast_plan(panels.view, "EURUSD", owned.loader(), lookup);
  EXPECT_EQ(ids_of(plan.payload_json), (std::vector<std::string>{"held", "b"}));
  EXPECT_EQ(ids_of(plan.payload["shapes"]), (std::vector<std::string>{"held", "b"}));
  // One question for each of the two loaded owners. Owner 1 gets null, and its b comes from
  // parsing.
  EXPECT_EQ(asked, 2);

  // Once the stored text moved on, the held parse no longer answers for it.
  owned.by_owner[0] = payload({shape_of("a2", 0)});
  const auto later = build_synced_drawings_broadcast_plan(panels.view, "EURUSD", owned.loader(), lookup);
  EXPECT_EQ(ids_of(later.payload_json), (std::vector<std::string>{"a2", "b"}));

  // The event plan reads the previous lists the same way: the held list's
  // shape is what the report removed.
  PanelDrawingsEvent event;
  event.panels = panels.view;
  event.source_idx = 0;
  event.symbol = "EURUSD";
  event.state_json = payload({shape_of("n", 0)});
  // Owner 0 is given the old text again, so the lookup matches once more even though the store now
  // holds a2.
  event.load_owned = [&](long long owner, const std::string&) {
    return owner == 0 ? held_text : std::string();
  };
  event.parsed_owned = lookup;
  const auto reported = build_panel_drawings_event_plan(event);
  ASSERT_TRUE(reported);
  ASSERT_FALSE(reported->persist_plans.empty());
  // Parsing the text would have reported "a" as removed; "held" shows that the looked-up list was
  // used.
  EXPECT_EQ(reported->persist_plans[0].removed_ids, std::vector<std::string>{"held"});
}

TEST(DrawingsSync, SyncedPayloadBroadcastAndApply) {
  // Owners 0 and 2 both hold X. The later owner's version replaces the earlier one but keeps its
  // place, so X comes first with v 2 and src 2, followed by a and b. Each shape is stamped with
  // the owner it came from.
  const Json merged =
      compute_synced_drawings_payload("eurusd",
                                      {{0, payload({R"({"id":"X","v":0})", R"({"id":"a"})"})},
                                       {2, payload({R"({"id":"X","v":2})", R"({"id":"b"})"})}},
                                      77);
  EXPECT_EQ(dump_compact(merged),
            R"({"v":2,"shapes":[{"id":"X","v":2,"src":2},{"id":"a","src":0},{"id":"b","src":2}],"ts":77})");
  // A blank symbol gives the empty payload even when there are shapes to merge.
  EXPECT_EQ(compute_synced_drawings_js(" ", {{0, payload({shape_of("a", 0)})}}), EMPTY_DRAWINGS_JSON);

  // Only panels 0 and 2 qualify: panel 1 has another symbol, panel 3 has syncing off, and panel
  // 4's symbol cannot be read.
  TestPanels panels({TestPanel("EURUSD"), TestPanel("GBPUSD"), TestPanel("eurusd"),
                     TestPanel("EURUSD", false), TestPanel("EURUSD", true, "M1", true)});
  EXPECT_EQ(synced_panel_indices(panels.view, "EURUSD"), (std::vector<long long>{0, 2}));
  OwnedStore owned;
  owned.by_owner[0] = payload({shape_of("a", 0)});
  owned.by_owner[2] = payload({shape_of("c", 2)});
  // Owner 3 has a stored list but does not sync, so d must stay out of the merged payload and out
  // of owned_payloads.
  owned.by_owner[3] = payload({shape_of("d", 3)});
  const auto plan = build_synced_drawings_broadcast_plan(panels.view, "eurusd", owned.loader());
  EXPECT_EQ(plan.symbol, "EURUSD");
  EXPECT_EQ(plan.target_indices, (std::vector<long long>{0, 2}));
  EXPECT_EQ(ids_of(plan.payload_json), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(plan.owned_payloads.size(), 2u);
  EXPECT_EQ(build_synced_drawings_broadcast_plan(panels.view, "", owned.loader()).payload_json,
            EMPTY_DRAWINGS_JSON);

  // A panel with syncing off receives its own stored list directly and causes no broadcast. With
  // nothing stored it receives the empty payload, not an empty string.
  const auto off = build_panel_drawings_apply_plan(panels.view, 3, owned.loader());
  ASSERT_TRUE(off);
  EXPECT_TRUE(off->should_apply_direct);
  EXPECT_FALSE(off->should_broadcast);
  EXPECT_EQ(ids_of(off->payload_json), std::vector<std::string>{"d"});
  owned.by_owner.erase(3);
  EXPECT_EQ(build_panel_drawings_apply_plan(panels.view, 3, owned.loader())->payload_json,
            EMPTY_DRAWINGS_JSON);
  // A syncing panel's plan asks for a broadcast and leaves its own payload empty. The counter pins
  // down that the loader is still called exactly once, and its answer "x" does not reach the plan.
  int loads = 0;
  const auto on = build_panel_drawings_apply_plan(panels.view, 0, [&](long long, const std::string&) {
    ++loads;
    return std::string("x");
  });
  ASSERT_TRUE(on);
  EXPECT_TRUE(on->should_broadcast);
  EXPECT_EQ(on->payload_json, "");
  EXPECT_EQ(loads, 1);
  // Index 9 is beyond the five panels, so there is no plan.
  EXPECT_FALSE(build_panel_drawings_apply_plan(panels.view, 9, owned.loader()));
  EXPECT_FALSE(build_panel_drawings_apply_plan(panels.view, 4, owned.loader()));  // its symbol cannot be read
}

TEST(DrawingsSync, ExportAndFlushPayloads) {
  // The sources are peeled away one at a time: the cached text wins, then the computed one, then
  // the local one once syncing is off. A blank symbol gives an empty string.
  SymbolDrawingsCache global{{"EURUSD", "cached"}};
  UnloadedPanelExport request;
  request.symbol = "eurusd";
  request.compute_synced = [](const std::string&) { return std::string("computed"); };
  // Throws so that none of the answers below can have come from this loader.
  request.load_owned = [](long long, const std::string&) -> std::string { throw std::runtime_error("gone"); };
  request.load_local = [](long long, const std::string&) { return std::string("local"); };
  EXPECT_EQ(unloaded_panel_drawings_export_payload(global, request), "cached");
  global.clear();
  EXPECT_EQ(unloaded_panel_drawings_export_payload(global, request), "computed");
  request.sync_enabled = false;
  EXPECT_EQ(unloaded_panel_drawings_export_payload(global, request), "local");
  request.symbol = " ";
  EXPECT_EQ(unloaded_panel_drawings_export_payload(global, request), "");

  global["EURUSD"] = "sym";
  EXPECT_EQ(global_drawings_payload_for_legacy_flush(global, "eurusd"), "sym");
  // With the third argument true, the cached entry is not returned even though it exists.
  EXPECT_EQ(global_drawings_payload_for_legacy_flush(global, "eurusd", true), "");

  // For owner 1, a is left out because its src is 0, while c, whose src is unreadable, counts as
  // the requested owner's.
  const auto snapshot = owned_snapshot_from_export_for_flush(
      payload({shape_of("a", 0), shape_of("b", 1), R"({"id":"c","src":"x"})"}), 1);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(ids_of(snapshot->shapes), (std::vector<std::string>{"b", "c"}));
  EXPECT_FALSE(snapshot->timestamp_ms);
  // Empty text gives no snapshot, whereas a payload with an empty shapes list still gives one,
  // with its ts.
  EXPECT_FALSE(owned_snapshot_from_export_for_flush("", 1));
  EXPECT_EQ(owned_snapshot_from_export_for_flush(payload({}, R"(,"ts":12)"), 0)->timestamp_ms, 12);

  DrawingsCache owned_cache{{{1, "EURUSD"}, "own"}};
  // The owner may arrive as text: "1" finds the entry stored under 1. Owner 0 has no entry and
  // gives an empty string.
  EXPECT_EQ(cached_owned_payload_for_flush(owned_cache, "1", "eurusd"), "own");
  EXPECT_EQ(cached_owned_payload_for_flush(owned_cache, 0, "eurusd"), "");
}

TEST(DrawingsUndoStacks, StacksAndTrashLimit) {
  struct LimitCase {
    Json value;
    long long expected;
  };
  // Zero, negative, unreadable and null values fall back to 100; the text "7" is read as 7.
  for (const LimitCase& c :
       std::vector<LimitCase>{{0, 100}, {-5, 100}, {"word", 100}, {"7", 7}, {nullptr, 100}}) {
    EXPECT_EQ(drawings_trash_limit(c.value), c.expected) << c.value;
  }
  DeletedIdStacks undo;
  DeletedIdStacks redo{{"EURUSD", {"z"}}, {"GBPUSD", {"g"}}};
  // Ids go on one by one with the newest in front, so a, b, c end up as c, b, a. A new deletion
  // empties the redo stack of that symbol only.
  record_deleted_drawing_ids(undo, redo, " eurusd", {"a", "b", "c"});
  EXPECT_EQ(undo["EURUSD"], (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_TRUE(redo["EURUSD"].empty());
  EXPECT_EQ(redo["GBPUSD"], std::vector<std::string>{"g"});

  // The id is trimmed, and one already on the stack moves to the front instead of appearing twice.
  push_stack_id(undo, "EURUSD", " a ");
  EXPECT_EQ(undo["EURUSD"], (std::vector<std::string>{"a", "c", "b"}));
  // With a limit of 3, pushing d onto a, c, b drops b, the oldest.
  push_stack_id(undo, "EURUSD", "d", 3);
  EXPECT_EQ(undo["EURUSD"], (std::vector<std::string>{"d", "a", "c"}));
  // Neither a blank symbol nor a blank id is stored, so the map still has its single entry.
  push_stack_id(undo, "", "e");
  push_stack_id(undo, "EURUSD", " ");
  EXPECT_EQ(undo.size(), 1u);
  EXPECT_EQ(pop_stack_id(undo, "eurusd"), "d");
  // Popping from a symbol without a stack returns an empty string.
  EXPECT_EQ(pop_stack_id(undo, "XAUUSD"), "");
  EXPECT_EQ(undo["EURUSD"], (std::vector<std::string>{"a", "c"}));
}

}  // namespace sync_policy_test
}  // namespace vantrel
