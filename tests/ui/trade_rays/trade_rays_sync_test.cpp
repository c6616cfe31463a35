// The trade rays in step with the charts and the account: which chart
// payloads count as a drag, a row taken into a chart's caches, the polls'
// levels, profits and badges, and the prune with the drawings cleanup.
#include <gtest/gtest.h>

#include <string>

#include "charting/native/chart_drawing_editor.h"
#include "charting/native/native_chart_view.h"
#include "support/manual_scheduler.h"
#include "ui/trade_rays/trade_rays_drag_fixture.h"

namespace vantrel {
namespace trade_rays_sync_test {

using test::kDragAccount;
using test::TradeRaysDragTest;

// A position row shaped like the ones the polls hand over, on EURUSD at entry 1.09 with 0.1 lots.
// Type 0 is stored as the side "buy" and type 1 as "sell". A level of 0.0 means that the row
// carries none, and the profit defaults to zero so that a case can change levels alone.
Json row(long long ticket, double sl, double tp, double profit = 0.0) {
  return {{"ticket", ticket}, {"symbol", "EURUSD"}, {"type", 0},     {"price_open", 1.09},
          {"sl", sl},         {"tp", tp},           {"volume", 0.1}, {"profit", profit}};
}

// Drags the same placed position again and again. The single case that must queue comes last, so
// the null checks before it cannot be met by a state left over from an earlier drag.
TEST_F(TradeRaysDragTest, OnlyALevelThatMovedCountsAsADrag) {
  place(1, "buy", 1.09, 1.095, 1.12, 1.1);
  struct Case {
    const char* what;
    std::map<std::string, double> lines;
    bool queued;
  };
  // Doubles near 1.095 lie about 2.2e-16 apart, so both tiny offsets really alter the stored
  // number. The cases bracket the tolerance: a difference of 1e-13 is swallowed, one of 1e-11
  // already counts. An entry line or an unchanged target queues nothing by itself.
  const std::vector<Case> cases = {
      {"1e-13 is no change", {{"sl", 1.095 + 1e-13}, {"tp", 1.12}}, false},
      {"an entry line alone", {{"entry", 1.091}}, false},
      {"a take profit unmoved and no stop line", {{"tp", 1.12}}, false},
      {"1e-11 is a change", {{"sl", 1.095 + 1e-11}, {"tp", 1.12}}, true},
  };
  for (const Case& c : cases) {
    drag(1, 1, c.lines);
    EXPECT_EQ(state(1) != nullptr, c.queued) << c.what;
  }
}

// Each rejected payload would move the stop from 1.095 to 1.096 or cannot be parsed, and the drag
// state must stay null throughout. The last payload differs from the first only in its missing
// account key, which shows that the key alone kept the first one out.
TEST_F(TradeRaysDragTest, ShapesOfAnotherAccountOrWithoutAnActiveAccountAreNotRead) {
  place(1, "buy", 1.09, 1.095, 1.12, 1.1);
  const Json foreign = {{"id", "x"},
                        {"type", "hline"},
                        {"p", 1.096},
                        {"style",
                         {{"tag", "trade_sltp"},
                          {"ticket", 1},
                          {"role", "sl"},
                          {"account_key", "trade-account:vantrel:demo:2002"}}}};
  rays->handle_drawings_changed(1, "EURUSD", "M1", dump_compact(Json{{"shapes", Json::array({foreign})}}));
  EXPECT_EQ(state(1), nullptr);
  sources->account.clear();
  drag(1, 1, {{"sl", 1.096}});
  EXPECT_EQ(state(1), nullptr);
  // The account is put back before the malformed payloads, so their being ignored is down to the
  // text itself and not to a missing account.
  sources->account = kDragAccount;
  rays->handle_drawings_changed(1, "EURUSD", "M1", "not json");
  rays->handle_trade_positions_changed(1, "EURUSD", "");
  EXPECT_EQ(state(1), nullptr);
  // A shape without its own account is the active account's.
  Json own = foreign;
  own["style"].erase("account_key");
  rays->handle_drawings_changed(1, "EURUSD", "M1", dump_compact(Json{{"shapes", Json::array({own})}}));
  // A fatal check, because the next lines dereference the state. The payload held a stop line
  // only, so the 1.12 can come only from what the cache already knew.
  ASSERT_NE(state(1), nullptr);
  EXPECT_EQ(state(1)->desired.sl, 1.096);
  EXPECT_EQ(state(1)->desired.tp, 1.12) << "the cached take profit goes along";
}

// The return value tells the caller whether there is something to redraw. Repeating an equal row
// gives false, and so do an empty account key and chart id 0.
TEST_F(TradeRaysDragTest, AnUpsertSaysWhetherAnythingChangedAndKeepsAMaterialisedTakeProfit) {
  EXPECT_TRUE(rays->upsert_position_cache_for_chart(1, row(5, 1.08, 1.11), kDragAccount));
  EXPECT_FALSE(rays->upsert_position_cache_for_chart(1, row(5, 1.08, 1.11), kDragAccount));
  EXPECT_FALSE(rays->upsert_position_cache_for_chart(1, row(5, 1.08, 1.11), ""));
  EXPECT_FALSE(rays->upsert_position_cache_for_chart(0, row(5, 1.08, 1.11), kDragAccount));
  // The terminal row lacks the take profit money management set on it.
  sources->materialized_tp = 1.11;
  // The row says 0.0, but the materialised 1.11 stands in for it and equals the cached target, so
  // nothing changed. Without that substitution each poll would wipe the target and report a
  // change.
  EXPECT_FALSE(rays->upsert_position_cache_for_chart(1, row(5, 1.08, 0.0), kDragAccount));
  EXPECT_EQ(shown(5).tp, 1.11);
  sources->materialized_tp = 0.0;
  // With nothing materialised the same row now means no target: the cached 1.11 becomes an empty
  // optional, and that counts as a change.
  EXPECT_TRUE(rays->upsert_position_cache_for_chart(1, row(5, 1.08, 0.0), kDragAccount));
  EXPECT_EQ(shown(5).tp, std::nullopt);
  const Json& meta = *TradeRaysTestAccess::meta(*rays, 1, uid(5));
  EXPECT_EQ(meta["side"], "buy");
  EXPECT_EQ(meta["entry"], 1.09);
  EXPECT_EQ(meta["account_key"], kDragAccount);
}

// Compares the two ways a profit arrives. The plain profit update ignores amounts under half a
// cent, the poll does not, and a poll that also finds a structural change asks for a full flush in
// place of the badges.
TEST_F(TradeRaysDragTest, PollsFlushStructuralChangesAndSendProfitsAsBadges) {
  place(1, "buy", 1.09, 1.095, 1.12, 1.1);
  place(2, "buy", 1.09, 1.095, 1.12, 1.1);
  const auto badges = [&] { return sources->count("profit_badges_scheduled", 1); };
  // Scheduled and rescheduled flushes are added up, since a request that meets a pending timer is
  // recorded under the other name.
  const auto flushes = [&] {
    return sources->count("flush_scheduled", 1) + sources->count("flush_rescheduled", 1);
  };
  rays->update_existing_position_profits(Json::array({row(1, 1.095, 1.12, 0.004)}), kDragAccount);
  EXPECT_EQ(badges(), 0) << "below 0.005 of money";
  rays->sync_open_positions_cache(Json::array({row(1, 1.095, 1.12, 0.004)}), kDragAccount, 0);
  EXPECT_EQ(badges(), 1) << "the poll reacts to any profit change";
  EXPECT_EQ(flushes(), 0);
  EXPECT_EQ((*TradeRaysTestAccess::meta(*rays, 1, uid(1)))["profit"], 0.004);

  // The new profit is 0.006 above the stored 0.004, past the 0.005 limit, so it is written to the
  // meta.
  rays->update_existing_position_profits(Json::array({row(1, 1.095, 1.12, 0.01)}), kDragAccount);
  EXPECT_EQ((*TradeRaysTestAccess::meta(*rays, 1, uid(1)))["profit"], 0.01);
  EXPECT_EQ(shown(1).sl, 1.095) << "a profit update leaves the levels alone";

  // A profit alone beside another position's new stop: the full flush carries it.
  const int badges_before = badges();
  // Ticket 1 brings only a new profit and ticket 2 moves its stop from 1.095 to 1.094. One full
  // flush serves both, so the badge count must not move.
  rays->sync_open_positions_cache(Json::array({row(1, 1.095, 1.12, 2.0), row(2, 1.094, 1.12)}), kDragAccount,
                                  0);
  EXPECT_EQ(badges(), badges_before);
  EXPECT_EQ(flushes(), 1);
  EXPECT_EQ(shown(2).sl, 1.094);

  // An unknown position is not taken in; a cached one missing from the rows stays.
  rays->sync_open_positions_cache(Json::array({row(9, 1.08, 1.1)}), kDragAccount, 0);
  EXPECT_EQ(TradeRaysTestAccess::meta(*rays, 1, uid(9)), nullptr);
  EXPECT_NE(TradeRaysTestAccess::meta(*rays, 1, uid(1)), nullptr);
}

// The poll writes into the held meta: each real change still counts once,
// and the next equal poll asks for nothing.
TEST_F(TradeRaysDragTest, EachChangeOfAPolledRowIsFlushedOnceAndLandsInTheCache) {
  place(1, "buy", 1.09, 1.095, 1.12, 1.1);
  const auto badges = [&] { return sources->count("profit_badges_scheduled", 1); };
  const auto flushes = [&] {
    return sources->count("flush_scheduled", 1) + sources->count("flush_rescheduled", 1);
  };
  // The row is kept across the cases and gathers their changes. Each case therefore differs from
  // the cache in one field only, and the counts can be blamed on that field.
  Json polled = row(1, 1.095, 1.12, 1.0);
  // Takes the starting profit of 1.0 into the cache and lets its timers run out, so the first case
  // begins with nothing pending.
  rays->sync_open_positions_cache(Json::array({polled}), kDragAccount, 0);
  settle();
  struct Case {
    const char* what;
    const char* field;
    Json value;
    const char* meta_key;  // where the cache keeps it; null: the levels
    bool full;
  };
  const std::vector<Case> cases = {
      {"a moved stop", "sl", 1.093, nullptr, true},
      {"a moved target", "tp", 1.125, nullptr, true},
      {"a new entry", "price_open", 1.091, "entry", true},
      {"a partly closed volume", "volume", 0.05, "volume", true},
      {"a turned side", "type", 1, "side", true},
      {"a profit alone", "profit", 2.5, "profit", false},
  };
  for (const Case& c : cases) {
    polled[c.field] = c.value;
    const int flushes_before = flushes(), badges_before = badges();
    rays->sync_open_positions_cache(Json::array({polled}), kDragAccount, 0);
    // Running the timers here keeps a pending flush or badge of this case from absorbing the
    // request of the next poll.
    settle();
    EXPECT_EQ(flushes() - flushes_before, c.full ? 1 : 0) << c.what;
    EXPECT_EQ(badges() - badges_before, c.full ? 0 : 1) << c.what;
    const Json& meta = *TradeRaysTestAccess::meta(*rays, 1, uid(1));
    // Levels live apart from the meta, so they are read through the fixture. The side needs its
    // own branch as well, because the row holds the number 1 while the meta holds the text "sell".
    if (c.meta_key == nullptr) {
      EXPECT_EQ(std::string(c.field) == "sl" ? shown(1).sl : shown(1).tp, c.value.get<double>()) << c.what;
    } else if (std::string(c.meta_key) == "side") {
      EXPECT_EQ(meta["side"], "sell") << c.what;
    } else {
      EXPECT_EQ(meta[c.meta_key], c.value) << c.what;
    }
    const int flushes_after = flushes(), badges_after = badges();
    rays->sync_open_positions_cache(Json::array({polled}), kDragAccount, 0);
    settle();
    EXPECT_EQ(flushes(), flushes_after) << c.what << ", polled again";
    EXPECT_EQ(badges(), badges_after) << c.what << ", polled again";
  }
}

// A uid is the account's and ticket's only when it is exactly the account,
// a colon and the ticket: accounts that extend or cut the account's text and
// tickets written otherwise are left alone; every own position is updated
// and queued, with one flush timer for the chart.
TEST_F(TradeRaysDragTest, ProfitUpdatesReachExactlyTheAccountsOwnPositions) {
  place(1, "buy", 1.09, 1.095, 1.12, 1.1);
  place(2, "buy", 1.09, 1.095, 1.12, 1.1);
  const std::string longer = std::string(kDragAccount) + "1";
  const std::string shorter = "trade-account:vantrel:demo";
  for (const std::string& uid : {longer + ":1", std::string(kDragAccount) + ":01"}) {
    TradeRaysTestAccess::put_meta(*rays, 1, Json{{"uid", uid}, {"ticket", 1}, {"profit", 0.0}});
    TradeRaysTestAccess::set_levels(*rays, 1, uid, TradeRays::Levels{1.095, 1.12});
  }
  // A missing meta yields a text and not a null, so it cannot pass for a position that merely has
  // no profit yet.
  const auto profit_of = [&](const std::string& uid) {
    const Json* meta = TradeRaysTestAccess::meta(*rays, 1, uid);
    return meta ? meta->value("profit", Json()) : Json("missing");
  };
  // Its uid is the shorter account's text, a colon and "1001:1".
  rays->update_existing_position_profits(Json::array({row(1001, 1.095, 1.12, 9.0)}), shorter);
  EXPECT_NE(profit_of(uid(1)), 9.0);
  rays->update_existing_position_profits(Json::array({row(1, 1.095, 1.12, 5.0), row(2, 1.095, 1.12, 7.0)}),
                                         kDragAccount);
  EXPECT_EQ(profit_of(uid(1)), 5.0);
  EXPECT_EQ(profit_of(uid(2)), 7.0);
  EXPECT_EQ(profit_of(longer + ":1"), 0.0);
  EXPECT_EQ(profit_of(std::string(kDragAccount) + ":01"), 0.0);
  // Two positions are queued for badges but the timer was requested once: the second joins the
  // batch that the first one opened.
  EXPECT_EQ(TradeRaysTestAccess::queued_badges(*rays, 1), 2u);
  EXPECT_EQ(sources->count("profit_badges_scheduled", 1), 1);
  // A later row of a ticket wins, as it always has.
  rays->update_existing_position_profits(Json::array({row(1, 1.095, 1.12, 6.0), row(1, 1.095, 1.12, 8.0)}),
                                         kDragAccount);
  EXPECT_EQ(profit_of(uid(1)), 8.0);
}

// Walks one position through its hold of 5,000 ms. The hold protects a position that the account's
// list does not show yet, but it does not protect one of another account, which goes at the first
// prune although it was created at the same time.
TEST_F(TradeRaysDragTest, ThePruneKeepsANewPositionForItsHoldAndDropsOtherAccounts) {
  place(1, "buy", 1.09, 1.095, 1.12, 1.1);
  PositionLinesRequest other;
  other.chart_id = 2;
  other.symbol = "EURUSD";
  other.ticket = 1;
  other.entry = 1.09;
  other.account_key = "trade-account:vantrel:demo:2002";
  other.flush_delay_ms = -1;
  rays->create_lines_for_position(other);
  scheduler.advance(2000);
  rays->prune_positions(Json::array(), kDragAccount);
  EXPECT_NE(TradeRaysTestAccess::meta(*rays, 1, uid(1)), nullptr) << "created 2 s ago, not listed yet";
  EXPECT_EQ(TradeRaysTestAccess::meta(*rays, 2, "trade-account:vantrel:demo:2002:1"), nullptr);
  // Now 2,000 + 3,000 = 5,000 ms have passed, which is exactly the deadline, and an unlisted
  // position is dropped at that moment.
  scheduler.advance(3000);
  rays->prune_positions(Json::array(), kDragAccount);
  EXPECT_EQ(TradeRaysTestAccess::meta(*rays, 1, uid(1)), nullptr);
  EXPECT_EQ(shown(1), TradeRays::Levels{});

  // Listed, it stays and its hold ends.
  place(3, "buy", 1.09, 1.095, 1.12, 1.1);
  rays->prune_positions(Json::array({row(3, 1.095, 1.12)}), kDragAccount);
  // No time has passed since the lines were placed, so it is the listing that ended the hold. From
  // here on a prune without this ticket would remove it at once.
  EXPECT_FALSE(TradeRaysTestAccess::held(*rays, 1, uid(3)));
  EXPECT_NE(TradeRaysTestAccess::meta(*rays, 1, uid(3)), nullptr);

  // Without an account everything goes, and without a delay nothing is flushed.
  const int flushes = sources->count("flush_scheduled", 1);
  // The row still lists ticket 3, but with an empty account it cannot be matched to an owner and
  // the cached position goes.
  rays->prune_positions(Json::array({row(3, 1.095, 1.12)}), "");
  EXPECT_EQ(TradeRaysTestAccess::meta(*rays, 1, uid(3)), nullptr);
  settle(50);
  EXPECT_EQ(sources->count("flush_scheduled", 1), flushes);
}

TEST_F(TradeRaysDragTest, TheDrawingsCleanupRelabelsAnOlderUidAndRemovesClosedAndForeignLines) {
  // Takes the style by value and adds the tag, ticket and role that mark a position's stop line,
  // so each call states only how its line is labelled: by an older uid, by an account key, or by a
  // foreign one.
  const auto hline = [](const std::string& id, long long ticket, Json style) {
    style["tag"] = "trade_sltp";
    style["ticket"] = ticket;
    style["role"] = "sl";
    return Json{{"id", id}, {"type", "hline"}, {"p", 1.095}, {"src", 0}, {"locked", false}, {"style", style}};
  };
  const Json drawing = {{"id", "mine"}, {"type", "hline"}, {"p", 1.2}, {"src", 0}, {"style", Json::object()}};
  // Only ticket 4 is open in the prune below. The older line has that ticket and no account key,
  // so it is adopted. The closed line is the account's own but its ticket 6 is gone, and the
  // foreign line shares ticket 4 under another account. The plain drawing lacks the trade tag and
  // must survive untouched.
  const Json shapes =
      Json::array({drawing, hline("older", 4, {{"uid", "trade-account:old:4"}}),
                   hline("closed", 6, {{"account_key", kDragAccount}}),
                   hline("foreign", 4, {{"account_key", "trade-account:vantrel:demo:2002"}})});
  charting::NativeChartView& view = *panel(0).view();
  view.drawing_editor().set_drawings_state(
      QString::fromStdString(dump_compact(Json{{"v", 2}, {"engine", "native"}, {"shapes", shapes}})), true);
  rays->prune_positions(Json::array({row(4, 1.095, 1.12)}), kDragAccount);
  EXPECT_NE(view.drawing_editor().export_drawings_state().toStdString().find("\"closed\""), std::string::npos)
      << "the cleanup runs after the prune returned";
  // Advancing by zero runs the work that was queued with no delay, which is where the cleanup
  // happens.
  scheduler.advance(0);
  const Json after = parse_json(view.drawing_editor().export_drawings_state().toStdString()).value_or(Json());
  std::map<std::string, Json> by_id;
  for (const Json& shape : after["shapes"]) by_id[shape.value("id", "")] = shape;
  EXPECT_TRUE(by_id.count("mine"));
  EXPECT_FALSE(by_id.count("closed"));
  EXPECT_FALSE(by_id.count("foreign"));
  // Checked fatally before the lookups below, since indexing a map with an absent key would insert
  // an empty shape.
  ASSERT_TRUE(by_id.count("older"));
  EXPECT_EQ(by_id["older"]["style"]["uid"], uid(4));
  EXPECT_EQ(by_id["older"]["style"]["account_key"], kDragAccount);
}

}  // namespace trade_rays_sync_test
}  // namespace vantrel
