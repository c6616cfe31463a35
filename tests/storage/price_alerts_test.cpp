/*
 * Follows price alerts from creation through listing, updating and triggering to the event log,
 * with its trimming, limits and purging. Prices, times and limits may be given as numbers or text,
 * and the tests pin down which bad values are refused and which are replaced by a default.
 * Refusals show as an empty optional or false, and failed listings as an empty list. Expected
 * times come from the fixture's clock, so they can be compared exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/field_rules.h"
#include "support/store_fixture.h"

namespace vantrel {
namespace price_alerts_test {

class PriceAlerts : public test::StoreFixture {
 protected:
  // Reduces alerts to their prices; the listing test gives each alert a different price, so the
  // result identifies both the alerts and their order.
  std::vector<double> prices(const std::vector<Json>& alerts) {
    std::vector<double> out;
    for (const auto& a : alerts) out.push_back(a["price"].get<double>());
    return out;
  }
  // Alert times are stored in whole seconds while the clock counts milliseconds, so advancing it
  // by 60'000 moves this by 60.
  qint64 seconds() const { return clock.wall_ms() / 1000; }
};

TEST_F(PriceAlerts, CreateNormalisesAndRefuses) {
  for (const Json& price : {Json(0), Json(-1.5), Json("abc"), Json(std::nan("")), Json(nullptr)})
    EXPECT_FALSE(store->create_price_alert("EURUSD", price)) << price.dump();
  EXPECT_FALSE(store->create_price_alert("   ", 1.1));
  EXPECT_EQ(count("SELECT COUNT(*) FROM price_alerts"), 0);

  // The two flags after the condition are one-shot and then active, as the record below shows.
  // Owner chart 0 is not a valid id and becomes 1.
  const auto up = store->create_price_alert(" eurusd ", "1.2", "  Cross_Up ", false, true, "note", 0, true);
  ASSERT_TRUE(up);
  auto alert = store->get_price_alert(*up);
  ASSERT_TRUE(alert);
  EXPECT_EQ(*alert, (Json{{"id", *up},
                          {"symbol", "EURUSD"},
                          {"price", 1.2},
                          {"condition", "cross_up"},
                          {"is_active", true},
                          {"is_one_shot", false},
                          {"note", "note"},
                          {"triggered_at", nullptr},
                          {"created_at", seconds()},
                          {"updated_at", seconds()},
                          {"owner_chart_id", 1},
                          {"sync_all_charts", true}}));
  // An unknown condition is not refused but stored as "cross", unlike a bad price or a blank
  // symbol.
  const auto other = store->create_price_alert("EURUSD", 1.3, "above", true, true, "", 4);
  EXPECT_EQ((*store->get_price_alert(*other))["condition"], "cross");
  EXPECT_EQ((*store->get_price_alert(*other))["owner_chart_id"], 4);
  for (long long id : {0LL, -1LL}) EXPECT_FALSE(store->get_price_alert(id)) << id;
  // Ids from records and the wire are read by their callers, which find none in these.
  for (const Json& id : {Json("x"), Json(1.5)}) EXPECT_FALSE(positive_id(id)) << id.dump();
}

TEST_F(PriceAlerts, ListingOrdersByTheArguments) {
  const auto inactive = store->create_price_alert("EURUSD", 1.1, "cross", true, false);
  store->create_price_alert("EURUSD", 1.3);
  store->create_price_alert("EURUSD", 1.2);
  store->create_price_alert("AUDUSD", 0.7, "cross", true, false);
  store->create_price_alert("XAUUSD", 2000.0);
  ASSERT_TRUE(inactive);

  // Active alerts come before inactive ones, so 1.1 is last despite being the lowest price; 1.2
  // precedes 1.3 although it was created later.
  EXPECT_EQ(prices(store->list_price_alerts(" eurusd ")), (std::vector<double>{1.2, 1.3, 1.1}));
  EXPECT_EQ(prices(store->list_price_alerts("EURUSD", false)), (std::vector<double>{1.2, 1.3}));
  // Without a symbol the list is grouped by symbol first. The inactive AUDUSD alert therefore
  // leads, since active-before-inactive holds only within a symbol.
  EXPECT_EQ(prices(store->list_price_alerts()), (std::vector<double>{0.7, 1.2, 1.3, 1.1, 2000.0}));
  // A blank symbol means all symbols here, whereas list_price_alert_events returns nothing for an
  // empty one.
  EXPECT_EQ(prices(store->list_price_alerts("  ", false)), (std::vector<double>{1.2, 1.3, 2000.0}));

  // A row whose price is no number is left out.
  exec("INSERT INTO price_alerts(symbol, price, condition) VALUES('EURUSD', 'junk', 'cross')");
  // Four EURUSD rows exist by now. The bad one had to be inserted with SQL because
  // create_price_alert refuses such a price.
  EXPECT_EQ(store->list_price_alerts("EURUSD").size(), 3u);
}

TEST_F(PriceAlerts, UpdateSetsOnlyWhatIsGiven) {
  const auto id = *store->create_price_alert("EURUSD", 1.1);
  clock.advance_ms(60'000);

  // With its only field invalid, the change has nothing left to write: the call answers false and
  // updated_at stays at the creation time, 60 seconds back.
  CandleStore::PriceAlertChanges bad_price;
  bad_price.price = -1;
  EXPECT_FALSE(store->update_price_alert(id, bad_price));
  EXPECT_EQ(count("SELECT updated_at FROM price_alerts WHERE id = ?", {id}), seconds() - 60);

  // Beside a valid note the same bad price is dropped without failing the call, so the old price
  // stays and the note is saved.
  CandleStore::PriceAlertChanges with_note = bad_price;
  with_note.note = "later";
  EXPECT_TRUE(store->update_price_alert(id, with_note));
  auto alert = *store->get_price_alert(id);
  EXPECT_EQ(alert["price"], 1.1);
  EXPECT_EQ(alert["note"], "later");
  EXPECT_EQ(alert["updated_at"], seconds());

  CandleStore::PriceAlertChanges all;
  all.price = "1.25";
  all.condition = "CROSS_DOWN";
  all.is_one_shot = false;
  all.sync_all_charts = true;
  EXPECT_TRUE(store->update_price_alert(id, all));
  EXPECT_TRUE(store->set_price_alert_active(id, false));
  alert = *store->get_price_alert(id);
  EXPECT_EQ(alert["price"], 1.25);
  EXPECT_EQ(alert["condition"], "cross_down");
  EXPECT_EQ(alert["is_one_shot"], false);
  EXPECT_EQ(alert["is_active"], false);
  EXPECT_EQ(alert["sync_all_charts"], true);

  // A positive id that matches no alert counts as success, while an id of 0 is refused.
  EXPECT_TRUE(store->update_price_alert(9999, with_note));
  EXPECT_TRUE(store->delete_price_alert(9999));
  EXPECT_FALSE(store->update_price_alert(0, with_note));
  EXPECT_FALSE(store->delete_price_alert(0));
}

TEST_F(PriceAlerts, MarkTriggeredLeavesTheAlertArmed) {
  const auto id = *store->create_price_alert("EURUSD", 1.1);
  EXPECT_TRUE(store->mark_price_alert_triggered(id, 1234));
  EXPECT_EQ((*store->get_price_alert(id))["triggered_at"], 1234);
  // A time that cannot be read is replaced by the current one. log_price_alert_event is stricter
  // and refuses the event for such a time.
  EXPECT_TRUE(store->mark_price_alert_triggered(id, "soon"));
  EXPECT_EQ((*store->get_price_alert(id))["triggered_at"], seconds());
  EXPECT_EQ((*store->get_price_alert(id))["is_active"], true);
  EXPECT_FALSE(store->mark_price_alert_triggered(-3));
}

TEST_F(PriceAlerts, EventsAreLoggedWithoutAnAlertWhenItsIdIsNotValid) {
  // Alert id 0 does not block logging; the event is stored with a null alert_id. The refused calls
  // below write nothing, which the single listed event confirms.
  EXPECT_TRUE(store->log_price_alert_event(0, " eurusd ", "Cross_Up", 1.1, "1.1005", "n", 100));
  EXPECT_FALSE(store->log_price_alert_event(1, "EURUSD", "cross", "abc", 1.1));
  EXPECT_FALSE(store->log_price_alert_event(1, "EURUSD", "cross", 1.1, std::nan("")));
  EXPECT_FALSE(store->log_price_alert_event(1, "  ", "cross", 1.1, 1.2));
  EXPECT_FALSE(store->log_price_alert_event(1, "EURUSD", "cross", 1.1, 1.2, "", "never"));
  EXPECT_FALSE(store->log_price_alert_event(1, "EURUSD", "cross", 1.1, 1.2, "", -5));
  auto events = store->list_price_alert_events("EURUSD");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["alert_id"], nullptr);
  EXPECT_EQ(events[0]["condition"], "cross_up");
  EXPECT_EQ(events[0]["hit_price"], 1.1005);
  EXPECT_EQ(events[0]["triggered_at"], 100);
  EXPECT_EQ(events[0]["created_at"], seconds());

  // Events outlive their alert.
  const auto id = *store->create_price_alert("XAUUSD", 2000.0);
  EXPECT_TRUE(store->log_price_alert_event(id, "XAUUSD", "cross", 2000.0, 2001.0));
  EXPECT_TRUE(store->delete_price_alert(id));
  EXPECT_EQ(store->list_price_alert_events("xauusd")[0]["alert_id"], id);
  EXPECT_EQ(store->list_price_alert_events("xauusd")[0]["triggered_at"], seconds());
}

TEST_F(PriceAlerts, TheFiveHundredAndFirstEventTrimsTheLog) {
  // Fills the log to its limit of 500 for EURUSD, with firing times 1001 to 1500.
  for (int i = 1; i <= 500; ++i)
    ASSERT_TRUE(store->log_price_alert_event(7, "EURUSD", "cross", 1.1, 1.2, "", 1000 + i));
  // At time 50 this is the oldest event in the table, so it would be the first to go if the limit
  // were shared between symbols.
  ASSERT_TRUE(store->log_price_alert_event(8, "GBPUSD", "cross", 1.3, 1.4, "", 50));
  EXPECT_EQ(count("SELECT COUNT(*) FROM price_alert_events WHERE symbol = 'EURUSD'"), 500);

  // The oldest by firing time goes, whatever the order of writing.
  ASSERT_TRUE(store->log_price_alert_event(7, "EURUSD", "cross", 1.1, 1.2, "", 999));
  // The event at 999 is logged successfully but is itself the oldest of 501, so it is trimmed at
  // once. The later event at 5000 pushes out 1001 instead, which makes 1002 the minimum.
  EXPECT_EQ(count("SELECT COUNT(*) FROM price_alert_events WHERE symbol = 'EURUSD'"), 500);
  EXPECT_EQ(count("SELECT COUNT(*) FROM price_alert_events WHERE symbol = 'EURUSD' AND triggered_at = 999"),
            0);
  EXPECT_EQ(count("SELECT MIN(triggered_at) FROM price_alert_events WHERE symbol = 'EURUSD'"), 1001);
  ASSERT_TRUE(store->log_price_alert_event(7, "EURUSD", "cross", 1.1, 1.2, "", 5000));
  EXPECT_EQ(count("SELECT MIN(triggered_at) FROM price_alert_events WHERE symbol = 'EURUSD'"), 1002);
  EXPECT_EQ(count("SELECT COUNT(*) FROM price_alert_events WHERE symbol = 'GBPUSD'"), 1);

  // A limit of 0 is raised to 1 and gives the newest event. An unreadable limit falls back to 200,
  // fewer than the 500 stored.
  auto newest = store->list_price_alert_events("EURUSD", 0);
  ASSERT_EQ(newest.size(), 1u);
  EXPECT_EQ(newest[0]["triggered_at"], 5000);
  EXPECT_EQ(store->list_price_alert_events("EURUSD", "many").size(), 200u);
}

TEST_F(PriceAlerts, ListLimitsClearAndPurge) {
  // Direct inserts bypass the trimming done on logging, which would stop at 500 rows; the 2000-row
  // cap on listing needs more than that to show.
  for (int i = 0; i < 2100; ++i)
    exec(
        "INSERT INTO price_alert_events(symbol, threshold, hit_price, triggered_at) "
        "VALUES('BTCUSD', 1, 2, ?)",
        {i + 1});
  EXPECT_EQ(store->list_price_alert_events("BTCUSD", 5000).size(), 2000u);
  EXPECT_TRUE(store->list_price_alert_events("").empty());

  // Keeping 0 does not empty the log but falls back to 500. Keeping 3 of the times up to 2100
  // leaves 2098, 2099 and 2100.
  store->purge_price_alert_events("BTCUSD", 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM price_alert_events"), 500);
  store->purge_price_alert_events("BTCUSD", 3);
  EXPECT_EQ(count("SELECT MIN(triggered_at) FROM price_alert_events"), 2098);

  // A blank symbol is refused, so it can never be taken to mean clearing the events of all
  // symbols.
  EXPECT_FALSE(store->clear_price_alert_events(" "));
  EXPECT_TRUE(store->clear_price_alert_events("btcusd"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM price_alert_events"), 0);
}

TEST_F(PriceAlerts, FailuresAnswerTheirDefaults) {
  refuse_writes("price_alerts");
  EXPECT_FALSE(store->create_price_alert("EURUSD", 1.1));
  refuse_writes("price_alert_events");
  EXPECT_FALSE(store->log_price_alert_event(1, "EURUSD", "cross", 1.1, 1.2));
  // Calls on a closed store answer with an empty list or false instead of throwing.
  store->close();
  EXPECT_TRUE(store->list_price_alerts().empty());
  EXPECT_FALSE(store->delete_price_alert(1));
  EXPECT_FALSE(store->clear_price_alert_events("EURUSD"));
}

}  // namespace price_alerts_test
}  // namespace vantrel
