// The drag keys of a pending-order meta: the hold's five rules against the
// live order, the preview while the line is held, and one queued modify
// through its send, success and failure.
#include <gtest/gtest.h>

#include <string>

#include "trading/pending/pending_order_drag.h"

namespace vantrel {
namespace pending_order_drag_test {

// A fixed clock lets a window be tested at its edge: one that ends at NOW + 1 is still open, one
// that ends at NOW is over.
constexpr long long NOW = 1'700'000'000'000;

// The resting order the tests start from. Keys in more replace those of the base, so a case names
// only what differs.
Json placed(Json more = Json::object()) {
  Json meta{{"client_tag", "magic_00000000aa"},
            {"symbol", "EURUSD"},
            {"side", "buy"},
            {"state", "placed"},
            {"order_ticket", 71},
            {"chart_id", 1},
            {"price", 1.1},
            {"sl", 1.09},
            {"tp", 1.12},
            {"volume", 0.3},
            {"order_kind", "buy_limit"}};
  for (auto& [k, v] : more.items()) meta[k] = v;
  return meta;
}

// A stop dragged from 1.09 to 1.08, with the line already showing 1.08. No queued, in-flight or
// hold key is set, so unless the caller adds one the drag counts as run out.
Json sl_drag(Json more = Json::object()) {
  Json drag{{"drag_change_sl", true}, {"drag_change_tp", false}, {"drag_desired_sl", 1.08},
            {"drag_prev_sl", 1.09},   {"drag_token", 3},         {"sl", 1.08}};
  for (auto& [k, v] : more.items()) drag[k] = v;
  return placed(drag);
}

TEST(PendingOrderDragHold, EachRuleDecidesWhatTheLineShows) {
  struct Case {
    const char* name;
    Json meta;
    Json live_sl;
    Json want_sl;
    // Judged by drag_token alone; the cases built without a drag have no token and expect false
    // anyway.
    bool drag_kept;
  };
  // The live price and take profit agree with the meta in these cases, so only the stop is in
  // question. A drag that is queued, in flight or within its hold beats the live 1.09. Once run
  // out, both kinds of entry drop the drag keys, but a book entry stays at 1.08 where a plain one
  // returns to 1.09.
  const Case cases[] = {
      {"book entry without a drag keeps its stop", placed({{"book_authoritative", true}}), 1.07, 1.09, false},
      {"the broker reports the dragged stop", sl_drag(), 1.08, 1.08, false},
      {"a queued drag holds over the old stop", sl_drag({{"drag_dirty", true}}), 1.09, 1.08, true},
      {"an in-flight drag holds", sl_drag({{"drag_inflight", true}}), 1.09, 1.08, true},
      {"a success hold still running holds", sl_drag({{"drag_hold_until_ms", NOW + 1}}), 1.09, 1.08, true},
      {"a run-out book drag keeps the dragged stop", sl_drag({{"book_authoritative", true}}), 1.09, 1.08,
       false},
      {"a run-out drag gives way to the broker", sl_drag({{"drag_hold_until_ms", NOW}}), 1.09, 1.09, false},
      {"no drag follows the broker", placed(), 1.07, 1.07, false},
  };
  for (const Case& c : cases) {
    const Json out = _pending_order_apply_drag_hold(c.meta, 1.1, c.live_sl, 1.12, NOW);
    EXPECT_EQ(out["sl"], c.want_sl) << c.name;
    EXPECT_EQ(out.contains("drag_token"), c.drag_kept) << c.name;
    EXPECT_EQ(out["tp"], 1.12) << c.name;
    EXPECT_EQ(out["order_ticket"], 71) << c.name;
  }
  // A book entry without the key takes the live level; with it, keeps its own none.
  Json keyless = placed({{"book_authoritative", true}});
  keyless.erase("tp");
  EXPECT_EQ(_pending_order_apply_drag_hold(keyless, 1.1, 1.07, 1.13, NOW)["tp"], 1.13);
  EXPECT_TRUE(_pending_order_apply_drag_hold(placed({{"book_authoritative", true}, {"tp", nullptr}}), 1.1,
                                             1.07, 1.13, NOW)["tp"]
                  .is_null());
}

TEST(PendingOrderDragValues, MissingAndPresentLevelsCompareByTheTolerance) {
  // Null and 0 both stand for no level, so they match each other but not a real price.
  EXPECT_TRUE(_pending_order_drag_values_match(Json(), 0.0));
  EXPECT_FALSE(_pending_order_drag_values_match(Json(), 1.1));
  EXPECT_TRUE(_pending_order_drag_values_match(1.1, 1.1 + 1e-10));
  EXPECT_FALSE(_pending_order_drag_values_match(1.1, 1.1001));
  // Only the number of keys is compared: six drag keys go, and the eleven of a plain order are
  // left.
  EXPECT_EQ(_pending_order_clear_drag_state(sl_drag({{"drag_dirty", true}})).size(), placed().size());
}

// Two previews of one stop-loss drag keep the level from before the first.
TEST(PendingOrderDragPreview, HoldsTheLineAndRemembersTheLevelBeforeTheDrag) {
  const Json first = _pending_order_apply_drag_preview(placed(), 1.1, 1.085, Json(), true, false, NOW);
  // This preview starts from a meta whose stop is already 1.085. Taking that as the previous level
  // would lose the 1.09 from before the drag, so the first value must be carried over, while the
  // hold is counted afresh from the later time.
  const Json second = _pending_order_apply_drag_preview(first, 1.1, 1.08, Json(), true, false, NOW + 100);
  EXPECT_EQ(second["sl"], 1.08);
  EXPECT_EQ(second["drag_prev_sl"], 1.09);
  EXPECT_EQ(second["drag_desired_sl"], 1.08);
  EXPECT_EQ(second["drag_hold_until_ms"], NOW + 100 + PENDING_DRAG_PREVIEW_HOLD_MS);
  // A preview only moves the line; no modify is waiting to be sent yet.
  EXPECT_EQ(second["drag_dirty"], false);
  EXPECT_TRUE(second["drag_prev_tp"].is_null());
  EXPECT_EQ(second["tp"], 1.12);
  EXPECT_EQ(second["price"], 1.1);
}

// Follows one meta through a modify: queued from the placed order, turned into a send, then
// settled once as a success and once as a failure, both from the same queued state.
TEST(PendingOrderDragModify, AQueuedStopIsSentWithTheOrdersOwnPriceAndPutBackOnFailure) {
  PendingDragModify drag;
  drag.client_tag = "magic_00000000aa";
  drag.chart_id = 2;
  drag.symbol = "eurusd";
  drag.account_key = "trade-account:vantrel:remote:3";
  drag.desired_price = 1.2;  // a moved order line: not what is sent
  drag.desired_sl = 1.08;
  drag.previous_price = 1.1;
  drag.previous_sl = 1.09;
  drag.previous_tp = 1.12;
  const std::optional<Json> queued = pending_order_queued_drag_meta(placed(), drag, 9, NOW);
  ASSERT_TRUE(queued);
  EXPECT_EQ((*queued)["price"], 1.1);
  EXPECT_EQ((*queued)["chart_id"], 1) << "the meta's own chart";
  EXPECT_EQ((*queued)["drag_dirty"], true);
  EXPECT_EQ((*queued)["drag_hold_until_ms"], NOW + PENDING_DRAG_QUEUED_HOLD_MS);
  // The volume is noted at queue time, which is what lets a failure undo a later change to it.
  EXPECT_EQ((*queued)["broker_volume"], 0.3);
  EXPECT_EQ((*queued)["drag_prev_volume"], 0.3);

  const std::optional<PendingDragSend> send = pending_order_drag_send(*queued);
  ASSERT_TRUE(send);
  EXPECT_EQ(send->ticket, 71);
  EXPECT_EQ(send->price, 1.1);
  EXPECT_EQ(send->sl, 1.08);
  EXPECT_FALSE(send->tp) << "the take profit is left alone";

  // Both windows start at the time passed in, here 300 ms after queueing. While the hold runs,
  // _pending_order_apply_drag_hold keeps the dragged stop, so a late report of the old 1.09 does
  // not pull the line back.
  const Json ok = pending_order_drag_succeeded(*queued, *send, NOW + 300);
  EXPECT_EQ(ok["sl"], 1.08);
  EXPECT_EQ(ok["tp"], 1.12);
  EXPECT_EQ(ok["ignore_until_ms"], NOW + 300 + PENDING_DRAG_SUCCESS_ECHO_MS);
  EXPECT_EQ(ok["drag_hold_until_ms"], NOW + 300 + PENDING_DRAG_SUCCESS_HOLD_MS);

  // The volume is altered while the modify is under way. Failure must bring back both the stop and
  // the 0.3 from before the drag, and remove the drag keys so that the hold rules no longer see a
  // drag.
  Json resized = *queued;
  resized["volume"] = 0.7;
  const Json failed = pending_order_drag_failed(resized, NOW + 300);
  EXPECT_EQ(failed["sl"], 1.09);
  EXPECT_EQ(failed["volume"], 0.3);
  EXPECT_EQ(failed["ignore_until_ms"], NOW + 300 + PENDING_DRAG_FAILURE_ECHO_MS);
  EXPECT_FALSE(failed.contains("drag_token"));

  // An echo window still open, or no ticket, queues or sends nothing.
  EXPECT_FALSE(pending_order_queued_drag_meta(placed({{"ignore_until_ms", NOW + 1}}), drag, 10, NOW));
  Json unticketed = *queued;
  unticketed["order_ticket"] = 0;
  EXPECT_FALSE(pending_order_drag_send(unticketed));
}

}  // namespace pending_order_drag_test
}  // namespace vantrel
