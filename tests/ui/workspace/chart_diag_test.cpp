// Chart source diagnostics, the active-feed refresh and the session time
// context of an offscreen window on a real store in a temporary HOME.
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>

#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "feeds/dp_chart_feed.h"
#include "storage/sqlite_store.h"
#include "support/main_window_test_access.h"
#include "support/temp_store.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/main_window.h"
#include "ui/workspace/chart_lifecycle.h"
#include "ui/shell/status.h"
#include "ui/chart_panel/session_times.h"

namespace vantrel {
namespace chart_diag_test {

// Options shared by the tests here. The clock is passed as a bare pointer, so a test that gives
// one declares it before the window and it outlives the window.
MainWindow::Options quiet(const Clock* clock = nullptr) {
  MainWindow::Options options;
  options.start_collaborators = false;
  options.clock = clock;
  return options;
}

// Handles the session settings as raw text, so that a test can tell an untouched file from one
// rewritten with equal values.
class MainWindowChartDiagTest : public test::TempStoreTest {
 protected:
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  static QString read_settings() {
    QFile file(session_times::settings_file());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }
  // ASSERT_TRUE needs a void function and returns only from this helper, so the calling test goes
  // on after a failed open. The file is closed, and so flushed, when QFile leaves scope, before
  // the next read.
  static void write_settings(const Json& settings) {
    QFile file(session_times::settings_file());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(settings.dump(2)));
  }
};

TEST_F(MainWindowChartDiagTest, MarksFillTheDiagnosticsLabel) {
  ManualClock clock;
  MainWindow window(*store, quiet(&clock));
  ChartLifecycle& lifecycle = window.chart_lifecycle();
  QLabel* label = window.status().chart_diag_label();
  EXPECT_EQ(label->text(), "snap:- | live:-");
  // Held by reference and read again after each mark below, so the checks rely on the status
  // updating this same object in place.
  const Json& diag = window.status().chart_diag();
  EXPECT_EQ(diag.at("source_switches"), 0);
  EXPECT_EQ(diag.at("source_reason"), "startup default");

  // Loads through the coordinator mark no start.
  lifecycle.mark_chart_snapshot_arrived(":xauusd", "m5", 3);
  // With no start recorded there is nothing to measure, so the label keeps its dash. The
  // diagnostics are still filled, with the leading colon dropped and both names in upper case:
  // ":xauusd" and "m5" become "XAUUSD" and "M5".
  EXPECT_EQ(label->text(), "snap:- | live:-");
  EXPECT_EQ(diag.at("last_snapshot_symbol"), "XAUUSD");
  EXPECT_EQ(diag.at("last_snapshot_tf"), "M5");
  EXPECT_EQ(diag.at("last_snapshot_count"), 3);

  // The start carries an empty timeframe and the arrival says M1, yet the two are paired: the
  // label shows the 1234 ms the clock was moved in between.
  lifecycle.mark_chart_reload_started(":EURUSD", "");
  clock.advance_ms(1234);
  lifecycle.mark_chart_snapshot_arrived(":EURUSD", "M1", 300);
  EXPECT_EQ(label->text(), "snap:1234ms | live:-");
  lifecycle.mark_chart_snapshot_arrived(":EURUSD", "M1", 300);
  EXPECT_EQ(label->text(), "snap:- | live:-") << "the start was used up";

  // The first live update has no earlier one to measure from, so the gap stays a dash. The second
  // comes 250 ms later and gives 250ms, although its pair and timeframe differ.
  lifecycle.mark_chart_live_update(":EURUSD", "M1");
  EXPECT_EQ(label->text(), "snap:- | live:-");
  clock.advance_ms(250);
  lifecycle.mark_chart_live_update(":GBPUSD", "H1");
  EXPECT_EQ(label->text(), "snap:- | live:250ms") << "across pairs";
  EXPECT_EQ(label->toolTip(), "snapshot=- | live_gap=250ms | symbol=GBPUSD | tf=H1");
}

TEST_F(MainWindowChartDiagTest, ActiveFeedRefreshes) {
  // Created before the window, so that there are two panels: the reloads expected below are for
  // slots 0 and 1.
  const auto plan = store->create_plan("Two", "HC2");
  ASSERT_TRUE(plan.ok);
  MainWindow::Options options = quiet();
  std::vector<std::tuple<int, bool, bool, std::string>> reloads;
  // Captures the vector by reference, so it must be declared ahead of the window that may call
  // this.
  options.on_chart_reload = [&](int slot, bool reset, bool clear, const std::string& reason) {
    reloads.emplace_back(slot, reset, clear, reason);
  };
  MainWindow window(*store, options);
  ChartLifecycle& lifecycle = window.chart_lifecycle();
  const Json& diag = window.status().chart_diag();
  // Without arguments a refresh only brings the source name and tooltip up to date. Doing it twice
  // shows that a repeat is not counted as a switch and reloads nothing.
  lifecycle.refresh_active_chart_feed();
  lifecycle.refresh_active_chart_feed();
  EXPECT_EQ(diag.at("source_switches"), 0);
  EXPECT_EQ(diag.at("source_display"), "RURE");
  EXPECT_EQ(window.status().chart_source()->text(), "Chart : RURE");
  EXPECT_EQ(window.status().chart_source()->toolTip(), "history on-demand via da_ravo_vivur");
  EXPECT_TRUE(reloads.empty());

  // Another feed's provider state and payloads that are no mapping change nothing.
  QObject other;
  // Two ways to be ignored: a well-formed payload from a sender that is not the window's feed,
  // then the right sender with an array in place of an object.
  lifecycle.on_chart_provider_state(&other, Json{{"kind", "live_connection"}, {"symbol", ":XAUUSD"}});
  lifecycle.on_chart_provider_state(window.feed(), Json::array());

  // The first flag asks for reloads although the source is the same. The second picks the kind:
  // true clears the charts and gives the activation reason, false keeps them and gives
  // "source-change". The reset flag is false either way.
  lifecycle.refresh_active_chart_feed(true, true);
  using Reload = std::tuple<int, bool, bool, std::string>;
  EXPECT_EQ(reloads, (std::vector<Reload>{{0, false, true, "darid-izor-account-activation"},
                                          {1, false, true, "darid-izor-account-activation"}}));
  reloads.clear();
  lifecycle.refresh_active_chart_feed(true, false);
  EXPECT_EQ(reloads,
            (std::vector<Reload>{{0, false, false, "source-change"}, {1, false, false, "source-change"}}))
      << "panels without bars reload";
  EXPECT_FALSE(lifecycle.chart_feed_connected()) << "the feed was never started";
}

TEST_F(MainWindowChartDiagTest, BrokerOffsetsAndCalendarZones) {
  MainWindow window(*store, quiet());
  MainWindowTestAccess::attach_bodies(window);
  ChartLifecycle& lifecycle = window.chart_lifecycle();
  ChartPanel* panel = window.chart_panels().at(0);
  ASSERT_EQ(panel->symbol(), "XAUUSD");
  struct Case {
    qint64 offset;
    const char* zone;
  };
  // The zone name holds hours and minutes only, while the offset keeps its seconds. 10800 s is 3
  // h, so +03:00; -16200 s is 4 h 30 min behind, so -04:30; 12645 s is 3 h 30 min 45 s, which
  // gives +03:30 with broker_offset_sec still 12645.
  for (const Case c : {Case{0, "UTC"}, Case{10800, "fixed:+03:00"}, Case{-16200, "fixed:-04:30"},
                       Case{12645, "fixed:+03:30"}}) {
    store->remember_utc_offset(":XAUUSD", "M1", c.offset);
    const auto [zone, offset] = lifecycle.panel_broker_calendar_time_zone(*panel);
    EXPECT_EQ(zone, c.zone) << c.offset;
    EXPECT_EQ(offset, c.offset);
    lifecycle.refresh_panel_session_time_context(*panel);
    EXPECT_EQ(panel->sessions_config().at("calendar_tz"), c.zone);
    EXPECT_EQ(panel->sessions_config().at("broker_offset_sec"), c.offset);
  }
  // Offsets are found under the name with a leading colon. The one stored as "EURUSD" is missed
  // and 0 comes back, while "GBPUSD" finds ":GBPUSD". The H1 question is answered by the offset
  // remembered for M1.
  store->remember_utc_offset("EURUSD", "M1", 3600);
  EXPECT_EQ(lifecycle.symbol_broker_offset_sec("eurusd"), 0) << "the display symbol is never looked up";
  store->remember_utc_offset(":GBPUSD", "M1", 7200);
  EXPECT_EQ(lifecycle.symbol_broker_offset_sec("GBPUSD", "H1"), 7200);
  EXPECT_EQ(lifecycle.symbol_broker_offset_sec(""), 0);

  // With base_tz gone the refresh has to fill it in, and sessions_tz comes out the same.
  // display_tz takes the zone name just as passed, except that an empty name turns into "system".
  panel->sessions_config().erase("base_tz");
  lifecycle.refresh_panel_session_time_context(*panel, std::string("Asia/Tehran"));
  EXPECT_EQ(panel->sessions_config().at("base_tz"), "fixed:+03:30");
  EXPECT_EQ(panel->sessions_config().at("sessions_tz"), "fixed:+03:30");
  EXPECT_EQ(panel->sessions_config().at("display_tz"), "Asia/Tehran");
  lifecycle.refresh_panel_session_time_context(*panel, std::string(""));
  EXPECT_EQ(panel->sessions_config().at("display_tz"), "system");
}

TEST_F(MainWindowChartDiagTest, FetchedHoursAreSavedOnlyInAutomaticMode) {
  const Json hours = {{"AsiaStart", "02:00"}, {"AsiaEnd", "10:00"}};
  write_settings({{"auto", false}, {"base_tz", "fixed:+02:00"}});
  const QString manual = read_settings();
  {
    MainWindow window(*store, quiet());
    MainWindowTestAccess::attach_bodies(window);
    ChartPanel* panel = window.chart_panels().at(0);
    // A copy, not a reference, since it is compared with the live configuration after the call.
    const Json before = panel->sessions_config();
    window.chart_lifecycle().on_panel_session_times_updated(hours);
    EXPECT_EQ(read_settings(), manual);
    EXPECT_EQ(panel->sessions_config(), before);
  }
  // There is no "auto" key here, and the hours are saved all the same: a missing key counts as
  // automatic, and the save then writes it out as true.
  write_settings({{"base_tz", "fixed:+02:00"}, {"show_times", true}});
  MainWindow window(*store, quiet());
  MainWindowTestAccess::attach_bodies(window);
  ChartPanel* panel = window.chart_panels().at(0);
  window.chart_lifecycle().on_panel_session_times_updated(hours);
  const auto saved = parse_json(read_settings().toStdString());
  ASSERT_TRUE(saved && saved->is_object());
  EXPECT_EQ(saved->at("auto"), true);
  EXPECT_EQ(saved->at("times"), hours);
  EXPECT_EQ(saved->at("base_tz"), "fixed:+02:00") << "other keys kept";
  EXPECT_EQ(panel->sessions_config().at("times"), hours);
  EXPECT_EQ(panel->sessions_config().at("base_tz"), "fixed:+02:00");
  // An empty object must not wipe the hours saved just before.
  window.chart_lifecycle().on_panel_session_times_updated(Json::object());
  EXPECT_EQ(parse_json(read_settings().toStdString())->at("times"), hours) << "empty hours change nothing";
}

}  // namespace chart_diag_test
}  // namespace vantrel
