// Price-alert checks, triggers and the charts' alert requests on offscreen
// XAUUSD panels over a real store in a temporary HOME, the wall clock
// injected.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

#include <cmath>

#include "application/price_alerts/triggering.h"
#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "core/value_rules.h"
#include "storage/sqlite_store.h"
#include "support/main_window_test_access.h"
#include "support/modal_answerer.h"
#include "support/temp_store.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/main_window.h"
#include "ui/workspace/chart_lifecycle.h"
#include "ui/drawings/drawings_glue.h"
#include "ui/dialogs/price_alerts_dialog.h"
#include "ui/shell/tray.h"

namespace vantrel {
namespace price_alerts_test {

// The user at the window's real alert dialogs: the list records what it
// was opened with and closes; the editor saves the answer's price, condition,
// one-shot and note, or cancels without one.
struct RecordingDialogs {
  int edits() const { return editors.runs; }
  // Empty means the editor is cancelled. It is read when an editor opens, so a test can change it
  // between two requests.
  std::optional<Json> answer;
  std::vector<std::optional<double>> list_crosshairs;
  std::vector<std::optional<double>> list_last_prices;
  // The lambda captures this, so the object must stay where it was built; the fixture holds it
  // through a pointer. The prices are read before the click that closes the dialog.
  test::ModalAnswerer<PriceAlertsDialog> lists{[this](PriceAlertsDialog& d) {
    list_crosshairs.push_back(d.crosshair_price());
    list_last_prices.push_back(d.last_price());
    QTest::mouseClick(d.close_button(), Qt::LeftButton);
  }};
  test::ModalAnswerer<EditPriceAlertDialog> editors{[this](EditPriceAlertDialog& e) {
    if (!answer) {
      QTest::mouseClick(e.cancel_button(), Qt::LeftButton);
      return;
    }
    e.price_field()->setValue(answer->at("price").get<double>());
    // findData() gives -1 for a condition the box does not offer, such as an empty one, and the
    // box then keeps the choice it opened with.
    const int condition = e.condition_combo()->findData(QString::fromStdString(answer->value("condition", "")));
    if (condition >= 0) e.condition_combo()->setCurrentIndex(condition);
    e.one_shot_box()->setChecked(answer->value("is_one_shot", false));
    e.note_field()->setText(QString::fromStdString(answer->value("note", "")));
    QTest::mouseClick(e.save_button(), Qt::LeftButton);
  }};
};

class MainWindowPriceAlertsTest : public test::TempStoreTest {
 protected:
  void SetUp() override {
    test::TempStoreTest::SetUp();
    const auto plan = store->create_plan("Gold twice", "HC2");
    ASSERT_TRUE(plan.ok);
    // Both panels show the same symbol, so a difference between their alerts can come only from
    // the owner and the sync flag.
    for (int slot : {0, 1}) ASSERT_TRUE(store->set_plan_chart(plan.data, slot, "XAUUSD", "M1").ok);
    MainWindow::Options options;
    options.start_collaborators = false;
    options.clock = &clock;
    window = std::make_unique<MainWindow>(*store, options);
    // view() below dereferences the panel's view, which exists only once the body is attached.
    MainWindowTestAccess::attach_bodies(*window);
    dialogs = std::make_unique<RecordingDialogs>();
    // Replaces the real sound with a counter, which the tests read as the number of alerts that
    // fired.
    window->tray().set_sound_player([this](int) { ++sounds; }, [] {});
  }
  void TearDown() override {
    // The window was built on the fixture's store, so it goes before the base class tears down.
    window.reset();
    test::TempStoreTest::TearDown();
  }
  // owner is a chart id counted from one, so the default 1 means the panel in slot 0. An alert
  // that cannot be created fails the test and gives 0.
  qint64 alert(double price, const char* condition, bool one_shot = false, int owner = 1,
               bool sync_all = true, const char* note = "") {
    const auto id =
        store->create_price_alert("XAUUSD", price, condition, one_shot, true, note, owner, sync_all);
    EXPECT_TRUE(id);
    return id.value_or(0);
  }
  charting::NativeChartView& view(int slot) {
    return *window->chart_panels().at(static_cast<std::size_t>(slot))->view();
  }
  ChartLifecycle& alerts() { return window->chart_lifecycle(); }
  // Sends the symbol in lower case, so every price in these tests also depends on the lookup
  // ignoring case.
  void price(double p) { alerts().maybe_check_price_alerts("xauusd", p, 0); }

  // The window keeps a pointer to it; declared first, it outlives the window.
  ManualClock clock{1'765'000'000'000};
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<RecordingDialogs> dialogs;
  int sounds = 0;
};

TEST_F(MainWindowPriceAlertsTest, EachPanelShowsItsOwnAndTheSyncedAlerts) {
  // Owned by chart 2 and not synced, so only slot 1 may show it. The next one is synced and must
  // appear on both charts.
  const qint64 own = alert(2100.0, "cross", false, 2, false);
  const qint64 synced = alert(2200.0, "cross", false, 1, true);
  alerts().refresh_price_alerts_for_symbol("xauusd");
  ASSERT_EQ(window->chart_panels()[1]->chart_id(), 2);
  EXPECT_EQ(view(0).price_alerts().count(), 1u);
  EXPECT_TRUE(view(0).price_alerts().item(synced));
  EXPECT_EQ(view(1).price_alerts().count(), 2u);
  EXPECT_TRUE(view(1).price_alerts().item(own));
  // The cache holds both alerts under the upper-case symbol, although slot 0 shows only one: the
  // choice by owner is made per panel.
  EXPECT_EQ(alerts().price_alerts_cache().at("XAUUSD").size(), 2u);
}

TEST_F(MainWindowPriceAlertsTest, CrossingsThrottleAndOneShots) {
  alert(2000.0, "cross_up");
  // The first price has no earlier one to compare with, so it cannot cross anything.
  price(1999.5);
  EXPECT_EQ(sounds, 0);
  price(1999.5);
  // Reaching the level is enough for a crossing up; the price need not go beyond it.
  price(2000.0);
  EXPECT_EQ(sounds, 1) << "1999.5 -> 2000.0 crosses up";
  // Moves past the throttle, so the silence after the next two prices is due to their direction
  // alone.
  clock.advance_ms(5000);
  price(2000.5);
  price(1999.5);
  EXPECT_EQ(sounds, 1) << "down is no crossing up";

  // A plain crossing fires both ways, again from T + 3 s.
  const qint64 any = alert(1990.0, "cross");
  // Alerts are checked from the cached list, so one created straight in the store has to be loaded
  // first.
  alerts().refresh_price_alerts_for_symbol("XAUUSD");
  clock.advance_ms(5000);
  // From 1999.5 to 1989.0 passes 1990 downwards. The alert at 2000 stays out of it, as both prices
  // are below its level.
  price(1989.0);
  EXPECT_EQ(sounds, 2);
  clock.advance_ms(2000);
  price(1991.0);
  EXPECT_EQ(sounds, 2) << "T + 2: throttled";
  clock.advance_ms(1000);
  // Fires only because the throttled 1991.0 was still remembered as the last price; compared with
  // the earlier 1989.0 there would be no crossing.
  price(1989.0);
  EXPECT_EQ(sounds, 3) << "T + 3 fires again";
  EXPECT_TRUE(view(0).price_alerts().item(any));

  const qint64 once = alert(1950.0, "cross_down", true, 1, true, "breakout");
  alerts().refresh_price_alerts_for_symbol("XAUUSD");
  ASSERT_TRUE(view(0).price_alerts().item(once));
  clock.advance_ms(5000);
  // From 1989.0 to 1949.0 passes 1950 but not 1990, so exactly one alert fires.
  price(1949.0);
  EXPECT_EQ(sounds, 4);
  clock.advance_ms(5000);
  // Goes back over the level so that the next price would cross it downwards again, after the
  // throttle has run out.
  price(1951.0);
  price(1949.0);
  EXPECT_EQ(sounds, 4) << "a one-shot fires once";
  EXPECT_FALSE(view(0).price_alerts().item(once)) << "and leaves the charts";
  EXPECT_FALSE(view(1).price_alerts().item(once));
  const auto events = store->list_price_alert_events("XAUUSD");
  ASSERT_FALSE(events.empty());
  // The front entry is the latest trigger, ahead of the events left by the alerts at 2000 and
  // 1990.
  EXPECT_EQ(events.front().value("alert_id", Json(0)), once);
  EXPECT_EQ(events.front().value("condition", ""), "cross_down");
  EXPECT_EQ(to_finite(events.front().value("hit_price", Json())).value_or(0), 1949.0);
}

TEST_F(MainWindowPriceAlertsTest, WithoutATrayTheStatusBarSaysItAll) {
  alert(2000.0, "cross_up", false, 1, true, "breakout");
  price(1999.9);
  price(2000.1);
  // The text gives the alert's level first and the price that set it off after it; the note comes
  // last.
  EXPECT_EQ(window->statusBar()->currentMessage().toStdString(),
            "Price Alert — XAUUSD: Triggered at 2000.0 (Crossing up (↑)) — Current: 2000.1 — breakout");
  EXPECT_EQ(price_alert_condition_label("cross"), "Crossing (any)");
  EXPECT_EQ(price_alert_condition_label("cross_down"), "Crossing down (↓)");
  // An unknown condition is shown as it is and does not turn into an empty label.
  EXPECT_EQ(price_alert_condition_label("odd"), "odd");
}

TEST_F(MainWindowPriceAlertsTest, TheChartsRequests) {
  // Zero and NaN are both turned away before the editor opens, so a bad price from the chart costs
  // the user no dialog.
  alerts().on_price_alert_add_from_chart(1, "XAUUSD", "M1", 0.0);
  alerts().on_price_alert_add_from_chart(1, "XAUUSD", "M1", std::nan(""));
  EXPECT_EQ(dialogs->edits(), 0) << "no dialog for a price that is no level";
  alerts().on_price_alert_add_from_chart(1, "XAUUSD", "M1", 2050.0);
  EXPECT_EQ(dialogs->edits(), 1);
  EXPECT_TRUE(store->list_price_alerts("XAUUSD").empty()) << "not accepted";
  // The empty condition matches no entry of the editor's box, so its preset choice is saved, which
  // the check below finds to be "cross".
  dialogs->answer = Json{{"price", 2050.0}, {"condition", ""}, {"is_one_shot", false}, {"note", "n"}};
  alerts().on_price_alert_add_from_chart(1, "xauusd", "M1", 2050.0);
  const auto created = store->list_price_alerts("XAUUSD");
  ASSERT_EQ(created.size(), 1u);
  const qint64 id = created[0].at("id").get<qint64>();
  EXPECT_EQ(created[0].at("condition"), "cross");
  // The request came from slot 1, whose chart id is 2.
  EXPECT_EQ(created[0].at("owner_chart_id"), 2);
  EXPECT_TRUE(view(1).price_alerts().item(id));
  EXPECT_FALSE(view(0).price_alerts().item(id)) << "owned by chart 2, not synced";

  alerts().on_price_alert_update_from_chart(1, id, 2060.5);
  EXPECT_EQ(store->get_price_alert(id)->at("price"), 2060.5);
  // A negative price is no level either: the update is ignored and the stored 2060.5 stays.
  alerts().on_price_alert_update_from_chart(1, id, -1.0);
  EXPECT_EQ(store->get_price_alert(id)->at("price"), 2060.5);
  // Removes the alert from the store and from the chart in one call, without a separate refresh.
  alerts().on_price_alert_delete_from_chart(1, id);
  EXPECT_FALSE(store->get_price_alert(id));
  EXPECT_FALSE(view(1).price_alerts().item(id));
}

// The alerts list opens with the crosshair's price while the crosshair
// stands on the chart's own symbol, and without one otherwise.
TEST_F(MainWindowPriceAlertsTest, TheAlertsListTakesTheCrosshairPrice) {
  struct Case {
    const char* name;
    const char* symbol;
    double price;
    bool visible;
    std::optional<double> expected;
  };
  // Only the first row has a visible crosshair, the chart's own symbol and a price above zero. The
  // others each break one of these, and each must lead to no price at all.
  const Case cases[] = {
      {"on the chart", "XAUUSD", 2345.5, true, 2345.5},
      {"left the chart", "XAUUSD", 2345.5, false, std::nullopt},
      {"another symbol", "EURUSD", 1.08, true, std::nullopt},
      {"no price", "XAUUSD", 0.0, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window->drawings_glue().on_panel_crosshair(0, c.symbol, "M1", 1'700'000'000, c.price, c.visible);
    // The list dialog runs and is closed by the answerer, so the recorded price can be read right
    // after the signal.
    emit window->chart_panels().at(0)->alerts_requested();  // the panel's alerts button
    ASSERT_FALSE(dialogs->list_crosshairs.empty());
    EXPECT_EQ(dialogs->list_crosshairs.back(), c.expected);
  }
  // Cleared so that the single entry below must come from slot 1's own request.
  dialogs->list_crosshairs.clear();
  emit window->chart_panels().at(1)->alerts_requested();
  ASSERT_EQ(dialogs->list_crosshairs.size(), 1u);
  EXPECT_EQ(dialogs->list_crosshairs[0], std::nullopt) << "the crosshair of another slot";
}

// The list's last price is the live one once a live price came in: the
// store's current bar keeps the price of the last load.
TEST_F(MainWindowPriceAlertsTest, TheAlertsListTakesTheLivePriceOverTheStoredBar) {
  // Opens the list from slot 0 and gives the last price it was opened with; no value can also mean
  // that no list has opened yet.
  const auto ask = [&] {
    emit window->chart_panels().at(0)->alerts_requested();
    return dialogs->list_last_prices.empty() ? std::nullopt : dialogs->list_last_prices.back();
  };
  EXPECT_EQ(ask(), std::nullopt) << "no bar, no live price";
  CurrentBar stored;
  stored.time = 1'700'000'040;
  stored.open = stored.high = stored.low = stored.close = 2000.0;
  // The current bar is stored under the full symbol that the window uses for its feed data, so the
  // bare XAUUSD would not be the right key here.
  ASSERT_TRUE(store->upsert_current_bar(MainWindowTestAccess::full_symbol(*window, "XAUUSD"), "M1", stored).ok);
  EXPECT_EQ(ask(), 2000.0) << "the stored bar while nothing live came";
  // The price check is also the way a live price becomes known to the list; no alert has to exist
  // for that.
  price(2101.25);
  EXPECT_EQ(ask(), 2101.25);
}

}  // namespace price_alerts_test
}  // namespace vantrel
