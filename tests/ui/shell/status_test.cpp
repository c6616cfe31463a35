/*
 * Checks the window's status bar and the chart notices tied to it, from plain text helpers up to a
 * running window fed by a local peer. The helper tests call pure functions with tables of input
 * and expected text. The fixture tests build a window on a temporary store, drive its status
 * object directly and read back labels, timers and panels, so they seldom wait for real ticks. The
 * window is mostly built with its collaborators off and a hand-driven clock; the two
 * undecodable-frame tests turn the collaborators on and poll the event loop until a chart shows
 * the awaited text. Store state, environment variables and peer faults are set before the window
 * that depends on them is built.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <string>

#include "charting/native/native_chart_view.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/config.h"
#include "feeds/dp_chart_feed.h"
#include "support/event_tally.h"
#include "support/peer_data_server.h"
#include "support/scoped_env.h"
#include "support/temp_store.h"
#include "support/window_replay.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/chart_panel/chart_panel_header_bar.h"
#include "ui/common/command_table.h"
#include "ui/main_window.h"
#include "ui/main_window_menus.h"
#include "ui/servers/data_servers.h"
#include "ui/shell/status.h"

namespace vantrel {
namespace status_test {

using namespace status_bar;

// The clock is a member while windows are locals of the test bodies, so the pointer handed out in
// the options stays valid for as long as a window lives.
struct StatusFixture : test::TempStoreTest {
  // Time moves only when a test sets or advances the clock, which makes time limits exact to the
  // millisecond.
  MainWindow::Options quiet() {
    MainWindow::Options options;
    options.start_collaborators = false;
    options.clock = &clock;
    return options;
  }
  // A missing label and an empty one both read as "", so a test can expect "no toast" without
  // knowing whether the label has been created yet.
  static QString toast_text(ChartPanel* panel) {
    auto* label = panel->findChild<QLabel*>(QStringLiteral("chartStatusToastLabel"));
    return label ? label->text() : QString();
  }
  // Emptying the label lets a test that raises the same words twice tell a new toast from the text
  // left by the last one.
  static void clear_toast(ChartPanel* panel) {
    if (auto* label = panel->findChild<QLabel*>(QStringLiteral("chartStatusToastLabel"))) label->clear();
  }
  ManualClock clock;
};

// Input is bytes per second, output is bits: the value is multiplied by 8 and then stepped down by
// thousands.
TEST(StatusBarTexts, SpeedTextSteppingTruncationAndClamp) {
  struct Case {
    double bytes_per_s;
    const char* text;
  };
  // 124 bytes are 992 bits and stay in bps, 125 make exactly 1,000 and become 1 kbs. 124,999 bytes
  // are 999,992 bits, shown as 999 kbs because the fraction is cut, not rounded up to 1000. 125e9
  // would be 1000 gbs and is held at 999. Negative, NaN and infinite rates read as zero.
  const Case cases[] = {{0, "0 bps"},       {-5, "0 bps"},        {124, "992 bps"},   {125, "1 kbs"},
                        {2000, "16 kbs"},   {124'999, "999 kbs"}, {125'000, "1 mbs"}, {125e6, "1 gbs"},
                        {125e9, "999 gbs"}, {1e15, "999 gbs"},    {NAN, "0 bps"},     {INFINITY, "0 bps"}};
  for (const Case& c : cases) EXPECT_EQ(speed_text(c.bytes_per_s).toStdString(), c.text) << c.bytes_per_s;
  // The first argument is the download rate, the second the upload rate; each picks its own unit.
  EXPECT_EQ(speed_label_text(125, 0).toStdString(), "↓ 1 kbs  ↑ 0 bps");
}

TEST(StatusBarTexts, ConnectionWordsAndColours) {
  // Case and surrounding blanks are ignored, and a word that is neither "connected" nor
  // "connecting", the empty one included, counts as disconnected.
  const std::pair<const char*, const char*> cases[] = {
      {"connected", "connected"}, {"Connected ", "connected"}, {" CONNECTING", "connecting"},
      {"error", "disconnected"},  {"", "disconnected"},        {"disconnected", "disconnected"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_connection_state(in), out) << in;
  EXPECT_STREQ(connection_state_color("connected"), "#16C172");
  EXPECT_STREQ(connection_state_color("connecting"), "#F59E0B");
  EXPECT_STREQ(connection_state_color("disconnected"), "#FF5A52");
}

TEST(StatusBarTexts, LiveLineStates) {
  // The current time is passed in, so the age limits below are tested without a clock.
  const double now = 1'700'000'000.0;
  struct Case {
    Json stats;
    const char* state;
  };
  // A known colour word in the stats wins, even over "connected" being 0. An unknown word such as
  // "blue" is ignored and the connection decides: not connected is red however fresh the data,
  // connected with data at most 6 s old is green, and older, zero or missing time stamps give
  // yellow. An age of 6.0 s is still green, 6.1 s is not. Stats that are not an object give red
  // instead of throwing.
  const Case cases[] = {
      {Json{{"live_line_state", " Green"}, {"connected", 0}}, "green"},
      {Json{{"live_line_state", "YELLOW"}}, "yellow"},
      {Json{{"live_line_state", "blue"}, {"connected", 1}, {"last_live_data_wall_ts", now - 1}}, "green"},
      {Json{{"connected", 1}, {"last_live_data_wall_ts", now - 6.0}}, "green"},
      {Json{{"connected", 1}, {"last_live_data_wall_ts", now - 6.1}}, "yellow"},
      {Json{{"connected", 1}, {"last_live_data_wall_ts", 0}}, "yellow"},
      {Json{{"connected", true}}, "yellow"},
      {Json{{"connected", 0}, {"last_live_data_wall_ts", now}}, "red"},
      {Json::object(), "red"},
      {Json::array({1, 2}), "red"},
      {Json(), "red"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(determine_global_live_line_state(c.stats, now), c.state) << c.stats.dump();
}

TEST(StatusBarTexts, ToastKindsAndDurations) {
  // The kind is read from the words of the message, in any case. Blank text counts as an error,
  // and text without a failure word is a success.
  const std::pair<const char*, const char*> kinds[] = {{"Order rejected by the broker", "error"},
                                                       {"Saved.", "success"},
                                                       {"", "error"},
                                                       {"   ", "error"},
                                                       {"Data server Disconnected", "error"},
                                                       {"Request Timed Out", "error"},
                                                       {"failure in step", "error"},
                                                       {"Layout applied", "success"}};
  for (const auto& [text, kind] : kinds) EXPECT_EQ(infer_chart_toast_kind(text).toStdString(), kind) << text;
  // A positive duration is held between 2,500 and 10,000 ms: 1,000 becomes 2,500 and 60,000
  // becomes 10,000. Zero, negative and absent values do not fall to the lower bound but take the
  // full 10,000.
  const std::pair<std::optional<int>, int> durations[] = {{1000, 2500}, {60000, 10000},        {0, 10000},
                                                          {-5, 10000},  {std::nullopt, 10000}, {5000, 5000}};
  for (const auto& [asked, given] : durations) EXPECT_EQ(chart_toast_duration_ms(asked), given);
}

TEST_F(StatusFixture, TheNineItemsInOrderWithTheExtraOnesHidden) {
  MainWindow window(*store, quiet());
  WindowStatus& s = window.status();
  QStatusBar* bar = window.statusBar();
  EXPECT_FALSE(bar->isSizeGripEnabled());
  EXPECT_EQ(bar->maximumHeight(), 18);
  // Texts as they stand before the first status tick: the speed is "-/-" here and becomes a figure
  // only once update_status() has run.
  const std::vector<std::pair<QLabel*, const char*>> items = {{s.data_title(), "Data-server :"},
                                                              {s.conn(), "disconnected"},
                                                              {s.proxy_title(), " | Proxy-server :"},
                                                              {s.proxy_conn(), "disconnected"},
                                                              {s.mt_title(), " | Meta Trader :"},
                                                              {s.mt_conn(), "disconnected"},
                                                              {s.speed(), "-/-"},
                                                              {s.chart_source(), "Chart : Vantrel"},
                                                              {s.chart_diag_label(), "snap:- | live:-"}};
  // The null check is an ASSERT because the next lines dereference the label.
  for (const auto& [label, text] : items) {
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text().toStdString(), text);
    EXPECT_EQ(label->parentWidget(), bar);
  }
  EXPECT_TRUE(s.conn()->styleSheet().contains("#FF5A52"));
  // The window is not shown in this test, so isVisible() would be false for every label.
  // isHidden() reads the label's own hidden flag and tells the two groups apart.
  for (QLabel* hidden :
       {s.proxy_title(), s.proxy_conn(), s.mt_title(), s.mt_conn(), s.chart_source(), s.chart_diag_label()})
    EXPECT_TRUE(hidden->isHidden()) << hidden->text().toStdString();
  for (QLabel* shown : {s.data_title(), s.conn(), s.speed()}) EXPECT_FALSE(shown->isHidden());
  EXPECT_EQ(s.speed()->objectName(), "statusBandwidthLabel");
  // The window's own server panel: the label points to it.
  EXPECT_EQ(s.speed()->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_TRUE(s.speed()->toolTip().isEmpty());
  // The left-hand items come before the permanent ones.
  EXPECT_LT(s.conn()->x(), s.speed()->x() + 1);
}

TEST_F(StatusFixture, APressOnTheSpeedLabelWithoutAPanelDoesNothing) {
  MainWindow window(*store, quiet());
  // The window takes ownership of the port. Replacing the panel also updates the speed label's
  // tip, which is empty while the window has its own panel.
  window.data_servers().set_server_panel(std::make_unique<ServerPanelPort>());
  EXPECT_EQ(window.status().speed()->toolTip(), QString::fromLatin1(NOT_AVAILABLE_YET_TIP));
  QTest::mousePress(window.status().speed(), Qt::LeftButton);
  EXPECT_FALSE(window.data_servers().server_panel().is_visible());
}

// Certificates go unchecked only on the developer's word, and then the
// status bar says so for the whole run.
TEST_F(StatusFixture, UncheckedCertificatesShowOnTheStatusBar) {
  // This override stays in place for both windows below, so only the second variable differs
  // between them.
  test::ScopedEnv site(config::SITE_BASE_OVERRIDE_ENV, "https://10.9.9.9");
  {
    // No value means the variable is unset. The block ends the first window's life before the
    // second one is built with the setting on.
    test::ScopedEnv setting(config::SITE_TLS_UNVERIFIED_ENV, std::nullopt);
    MainWindow window(*store, quiet());
    // Both the accessor and a search by object name come up empty: without the setting the label
    // does not exist, rather than being hidden.
    EXPECT_EQ(window.status().tls_warning(), nullptr);
    EXPECT_EQ(window.statusBar()->findChild<QLabel*>("statusTlsUnverified"), nullptr);
  }
  test::ScopedEnv setting(config::SITE_TLS_UNVERIFIED_ENV, "1");
  MainWindow window(*store, quiet());
  // isVisible() is true only when the parents are shown as well, so the window has to be shown
  // first.
  window.show();
  QLabel* warning = window.statusBar()->findChild<QLabel*>("statusTlsUnverified");
  ASSERT_NE(warning, nullptr);
  EXPECT_TRUE(warning->isVisible());
  EXPECT_EQ(warning->text(), "TLS unchecked");
  EXPECT_EQ(warning->toolTip(), QString::fromLatin1(config::SITE_TLS_UNVERIFIED_WARNING));
}

TEST_F(StatusFixture, HiddenIndicatorsAreStillWritten) {
  MainWindow window(*store, quiet());
  WindowStatus& s = window.status();
  // These setters pass their word through the same normalisation as the text tests: the trailing
  // blank is dropped, and "error" is written as "disconnected".
  s.set_proxy_server_status("Connected ");
  s.set_mt_server_status("error");
  EXPECT_EQ(s.proxy_conn()->text(), "connected");
  EXPECT_TRUE(s.proxy_conn()->styleSheet().contains("color:#16C172;font-weight:800;"));
  EXPECT_EQ(s.mt_conn()->text(), "disconnected");
  EXPECT_TRUE(s.mt_conn()->styleSheet().contains("#FF5A52"));
  s.set_conn_label_state(nullptr, "connected");  // an absent label does nothing

  // Every server status comes again: the unchanged look is not applied anew.
  test::EventTally tally({s.proxy_conn()});
  // The tally was attached after the first writes, so it counts only what follows. Setting a style
  // sheet makes Qt send StyleChange, so a count of zero shows that the sheet was not set again.
  s.set_proxy_server_status("connected");
  EXPECT_EQ(tally.count(s.proxy_conn(), QEvent::StyleChange), 0);
  s.set_proxy_server_status("error");
  EXPECT_GT(tally.count(s.proxy_conn(), QEvent::StyleChange), 0);
  EXPECT_TRUE(s.proxy_conn()->styleSheet().contains("#FF5A52"));
}

// "connected" is written at once; any other word reported here waits for the single-shot timer
// before the label changes.
TEST_F(StatusFixture, DataServerStatesWaitOutTheDebounce) {
  MainWindow window(*store, quiet());
  WindowStatus& s = window.status();
  QTimer* timer = window.status().data_server_status_timer();
  ASSERT_NE(timer, nullptr);
  EXPECT_TRUE(timer->isSingleShot());
  EXPECT_EQ(timer->interval(), DATA_SERVER_STATUS_DEBOUNCE_MS);

  s.report_data_server_status("connected");
  EXPECT_EQ(s.conn()->text(), "connected");
  EXPECT_FALSE(timer->isActive());

  // A drop healed within the debounce time never shows.
  s.report_data_server_status("disconnected");
  // The drop is held as pending while the label keeps its old word.
  EXPECT_TRUE(timer->isActive());
  EXPECT_EQ(s.conn()->text(), "connected");
  s.report_data_server_status("connected");
  // Recovery has to stop the timer and drop the pending word together; otherwise a later timeout
  // could write a drop that is already over.
  EXPECT_FALSE(timer->isActive());
  EXPECT_FALSE(s.data_server_pending_status());
  EXPECT_EQ(s.conn()->text(), "connected");

  // A run of reports shows the latest word once the first has stood 7 s;
  // the second report does not restart the wait.
  s.report_data_server_status("connecting");
  const int first_remaining = timer->remainingTime();
  s.report_data_server_status("disconnected");
  EXPECT_LE(timer->remainingTime(), first_remaining);
  EXPECT_EQ(s.conn()->text(), "connected");
  // Starting with 1 ms replaces the long interval, so the real timeout path runs without the wait.
  // It writes "disconnected", the latest report, and not the "connecting" that started the timer.
  timer->start(1);  // the hold-off runs out
  ASSERT_TRUE(QTest::qWaitFor([&] { return s.conn()->text() == "disconnected"; }, 2000));
  EXPECT_EQ(s.data_server_status(), "disconnected");
  EXPECT_TRUE(s.conn()->styleSheet().contains("#FF5A52"));
}

TEST_F(StatusFixture, SpeedsFromCountersWhenTheFeedReportsNoRates) {
  MainWindow window(*store, quiet());
  WindowStatus& s = window.status();
  const double t = 1'700'000'000.0;
  // Both reported rates are zero, which is what makes the resolver fall back to the difference
  // between byte counters.
  const auto counters = [](double down, double up) {
    return Json{{"bps_down", 0.0}, {"bps_up", 0.0}, {"bytes_down", down}, {"bytes_up", up}};
  };
  // First sample: nothing to compare with.
  EXPECT_EQ(s.resolve_status_speed_bps(counters(1000, 50), t), std::make_pair(0.0, 0.0));
  // Each call stores its counters and time as the base of the next, so the order of calls matters
  // here. Down: (3000 - 1000) bytes over 1 s gives 2000. Up: 50 - 50 gives 0. The two directions
  // are judged apart: in the next sample the down counter falls and yields 0, while up still
  // yields 80 - 50 = 30.
  const auto second = s.resolve_status_speed_bps(counters(3000, 50), t + 1.0);
  EXPECT_DOUBLE_EQ(second.first, 2000.0);
  EXPECT_DOUBLE_EQ(second.second, 0.0);
  EXPECT_EQ(speed_text(second.first).toStdString(), "16 kbs");
  // A counter that went down derives nothing for that tick.
  EXPECT_EQ(s.resolve_status_speed_bps(counters(100, 80), t + 2.0), std::make_pair(0.0, 30.0));
  // The same time stamp derives nothing.
  EXPECT_EQ(s.resolve_status_speed_bps(counters(900, 90), t + 2.0), std::make_pair(0.0, 0.0));
  // A reported rate wins over the counters.
  const Json reported{{"bps_down", 77.0}, {"bps_up", -3.0}, {"bytes_down", 99'999.0}, {"bytes_up", 0.0}};
  // The down rate is taken as reported although the counters moved too, and the negative up rate
  // is raised to 0.
  EXPECT_EQ(s.resolve_status_speed_bps(reported, t + 3.0), std::make_pair(77.0, 0.0));
  // Pairs and other shapes.
  EXPECT_EQ(s.resolve_status_speed_bps(Json::array({12.0, 5.0}), t + 4.0), std::make_pair(12.0, 5.0));
  // A value that is neither an object nor a pair gives zero rates instead of an exception.
  EXPECT_EQ(s.resolve_status_speed_bps(Json("junk"), t + 5.0), std::make_pair(0.0, 0.0));
  // Without a time the injected clock is the sample time.
  clock.set_wall_ms(static_cast<qint64>((t + 10.0) * 1000));
  (void)s.resolve_status_speed_bps(counters(0, 0), t + 9.0);
  // The clock stands at t + 10 and the previous sample was taken at t + 9 with zero counters, so
  // 500 bytes over one second give 500.
  EXPECT_DOUBLE_EQ(s.resolve_status_speed_bps(counters(500, 0)).first, 500.0);
}

TEST_F(StatusFixture, TheTickWritesTheSpeedAndTheChartSource) {
  MainWindow window(*store, quiet());
  WindowStatus& s = window.status();
  ASSERT_NE(s.status_timer(), nullptr);
  EXPECT_TRUE(s.status_timer()->isActive());
  EXPECT_EQ(s.status_timer()->interval(), window.polling_cadence().status_ms);
  // The tick is called directly, so the test does not depend on the timer's interval.
  s.update_status();
  EXPECT_EQ(s.speed()->text().toStdString(), "↓ 0 bps  ↑ 0 bps");
  // The window starts on the data-proxy feed's decision.
  EXPECT_EQ(s.chart_diag().value("source_display", ""), "RURE");
  EXPECT_EQ(s.chart_diag().value("source_reason", ""), "history on-demand via da_ravo_vivur");
  // Without a decision the tick writes its own fallback source and reason into the diagnostics.
  s.set_chart_source_decision(std::nullopt);
  s.update_status();
  EXPECT_EQ(s.chart_diag().value("source_display", ""), "Vantrel");
  EXPECT_EQ(s.chart_diag().value("source_reason", ""), "status fallback");

  // The third field, the reason, is left empty on purpose: the tooltip must then get its text from
  // elsewhere.
  s.set_chart_source_decision(ChartSourceDecision{"vantrel_server", "RURE", "", false});
  // chart_diag() hands out the live object, so this write is seen by the next tick. 41.6 is
  // rounded to 42 in the label, and the live half keeps its dash because no live time was
  // recorded.
  s.chart_diag()["last_snapshot_ms"] = 41.6;
  s.update_status();
  EXPECT_EQ(s.chart_source()->text(), "Chart : RURE");
  // No reason: the feed's source names it.
  EXPECT_FALSE(s.chart_source()->toolTip().isEmpty());
  EXPECT_EQ(s.chart_diag_label()->text(), "snap:42ms | live:-");
  // Writing the text must not bring the label back into the bar.
  EXPECT_TRUE(s.chart_source()->isHidden());
}

TEST_F(StatusFixture, TheLiveLineReachesEveryPanel) {
  MainWindow window(*store, quiet());
  ASSERT_FALSE(window.chart_panels().empty());
  ASSERT_TRUE(window.status().global_live_line_timer()->isActive());
  // Called by hand instead of waiting for the timer, which was only checked to be running.
  window.status().refresh_global_live_line_state();
  EXPECT_EQ(window.status().global_live_line_state(), "red");  // the feed is not connected
  EXPECT_TRUE(window.chart_panels()[0]->live_feed_status_text().contains("live line disconnected"))
      << window.chart_panels()[0]->live_feed_status_text().toStdString();
}

// The window as the program starts it, against the local peer, whose
// history answers while its live socket stays open and sends frames that do
// not decode (junk, or each cut in half): the chart says its live stream
// failed, as the loading says its own failures, and takes live packs again
// once they read. On a symbol traded every day, so the packs come any day.
TEST_F(StatusFixture, AChartSaysWhenItsLiveFramesDoNotDecodeAndTakesThemAgainOnceTheyDo) {
  // The chart's symbol and timeframe come from the store, so they are written before the window is
  // built.
  store->set_state("mode", "single");
  store->set_state("single_symbol", "BTCUSD");
  store->set_state("single_tf", "M1");
  // Each fault gets a server and a window of its own, so a failure recorded in the first round
  // cannot satisfy the second.
  for (const test::PeerFault fault : {test::PeerFault::Garbage, test::PeerFault::Truncating}) {
    SCOPED_TRACE(static_cast<int>(fault));
    test::PeerDataServer server;
    // Limited to the live surface, the fault leaves history intact: the chart fills with bars and
    // only its stream fails.
    server.peer.set_fault(fault, test::PeerSurface::Live);
    MainWindow::Options options;
    // Unlike quiet(), this starts the collaborators, since the test needs the feed to load history
    // and listen. No manual clock is passed either, as the waits run in real time.
    options.start_collaborators = true;
    // Declared after the server, the window is destroyed first, so the peer outlives the feed that
    // talks to it.
    MainWindow window(*store, options);
    window.resize(1600, 1000);
    window.show();
    ASSERT_FALSE(window.chart_panels().empty());
    ChartPanel* panel = window.chart_panels().at(0);
    // The view can still be null at first, hence the check before its bars are read. Waiting for
    // history first separates a load failure from a live one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->view() && !panel->view()->bars().all().empty(); }, 30000))
        << "the history did not load";
    const QString failed = QStringLiteral("BTCUSD M1 | ") + QString::fromLatin1(DP_LIVE_UNREADABLE_TEXT);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->live_feed_status_text() == failed; }, 30000))
        << panel->live_feed_status_text().toStdString();
    EXPECT_EQ(panel->live_feed_status_kind(), "error");
    EXPECT_EQ(window.feed()->unreadable_live_symbols(), std::set<std::string>{":BTCUSD"});  // the full symbol
    // The next broadcasts keep saying it, not "live line idle".
    window.status().refresh_global_live_line_state();
    EXPECT_EQ(panel->live_feed_status_text(), failed);

    server.peer.set_fault(test::PeerFault::None);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return panel->live_feed_status_kind() == QLatin1String("live") &&
                 panel->live_feed_status_text().contains(QStringLiteral(" | Live"));
        },
        30000))
        << panel->live_feed_status_text().toStdString();
    // Readable frames must also take the symbol out of the feed's failed set, not just change the
    // panel's text.
    EXPECT_TRUE(window.feed()->unreadable_live_symbols().empty());
    window.close();
  }
}

// A chart reloaded while its live stream still does not decode says so
// again once the reload is done, whatever reloaded it (a replay closed after
// the line's tick came under it, a timeframe or symbol picked, a plan
// switch), and takes live packs once the frames read again.
TEST_F(StatusFixture, AChartReloadedWhileItsLiveFramesDoNotDecodeSaysSoAgain) {
  store->set_state("mode", "single");
  store->set_state("single_symbol", "XAUUSD");
  store->set_state("single_tf", "M1");
  // The plan is stored before the window is built, so that it can be picked from the plan list
  // later. Its charts differ from the single chart in number, symbol and timeframe.
  const auto pair_plan = store->create_plan("Pair", "HC2");
  ASSERT_TRUE(pair_plan.ok) << pair_plan.error;
  ASSERT_TRUE(store->set_plan_chart(pair_plan.data, 0, "GBPUSD", "M1").ok);
  ASSERT_TRUE(store->set_plan_chart(pair_plan.data, 1, "XAUUSD", "M5").ok);
  test::PeerDataServer server;
  // Surfaces combine as bit flags; history is again left out of the fault, so each reload can
  // finish.
  server.peer.set_fault(test::PeerFault::Garbage, test::PeerSurface::Catalog | test::PeerSurface::Live);
  MainWindow::Options options;
  options.start_collaborators = true;
  MainWindow window(*store, options);
  window.resize(1600, 1000);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // Waits until the condition holds for all panels in the same poll. The panel list is read anew
  // each time because a plan switch changes it. An empty list would pass, so callers make sure
  // that the expected panels exist first.
  const auto every_chart = [&](auto&& holds) {
    return QTest::qWaitFor(
        [&] {
          return std::all_of(window.chart_panels().begin(), window.chart_panels().end(),
                             [&](ChartPanel* panel) { return holds(*panel); });
        },
        30000);
  };
  // The expected text is built from the panel's present symbol and timeframe, so a line left over
  // from before a reload does not pass. After the timeframe pick, for example, it has to begin
  // with "XAUUSD M5 | ".
  const auto says_failed = [](const ChartPanel& panel) {
    return panel.live_feed_status_kind() == QLatin1String("error") &&
           panel.live_feed_status_text() == panel.symbol() + QLatin1Char(' ') + panel.timeframe() +
                                                QStringLiteral(" | ") +
                                                QString::fromLatin1(DP_LIVE_UNREADABLE_TEXT);
  };
  const auto texts = [&] {
    std::string all;
    for (ChartPanel* panel : window.chart_panels())
      all += panel->live_feed_status_text().toStdString() + "; ";
    return all;
  };
  // This pointer and the header below belong to the single chart. The plan switch replaces the set
  // of charts, so it runs last, and nothing after it uses either pointer.
  ChartPanel* panel = window.chart_panels().at(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel->view() && !panel->view()->bars().all().empty(); }, 30000))
      << "the history did not load";
  ASSERT_TRUE(every_chart(says_failed)) << texts();

  const auto close_a_replay = [&] {
    ASSERT_TRUE(test::start_replay_on_chart(window, *panel));
    // The line's five-second tick comes while the replay is up; the
    // replay's own line stays on the chart.
    window.status().refresh_global_live_line_state();
    EXPECT_TRUE(panel->live_feed_status_text().endsWith(QStringLiteral(" | Replay")))
        << panel->live_feed_status_text().toStdString();
    ASSERT_TRUE(test::close_replay(window, *panel));
  };
  // findText() gives -1 for an absent entry, which must not reach setCurrentIndex(). Qt signals
  // only a changed index, so the chart picks use values other than those shown: M1 goes to M5,
  // then XAUUSD to BTCUSD.
  const auto pick = [](QComboBox* combo, const QString& text) {
    const int index = combo->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    combo->setCurrentIndex(index);  // as a pick in the list does
  };
  ChartPanelHeaderBar* header = panel->findChild<ChartPanelHeaderBar*>();
  ASSERT_NE(header, nullptr);
  enum class Reload { ReplayClosed, TimeframePicked, SymbolPicked, PlanSwitched };
  // The cases share one window and build on each other: the symbol pick already finds the chart on
  // M5.
  for (const Reload reload :
       {Reload::ReplayClosed, Reload::TimeframePicked, Reload::SymbolPicked, Reload::PlanSwitched}) {
    SCOPED_TRACE(static_cast<int>(reload));
    switch (reload) {
      case Reload::ReplayClosed:
        close_a_replay();
        break;
      case Reload::TimeframePicked:
        pick(header->timeframe_combo(), QStringLiteral("M5"));
        break;
      case Reload::SymbolPicked:
        pick(header->symbol_combo(), QStringLiteral("BTCUSD"));
        break;
      case Reload::PlanSwitched:
        pick(window.menus().plan_combo(), QStringLiteral("Pair"));
        // Without this wait the check after the switch could be met by the old single chart, which
        // still says that its stream failed.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.chart_panels().size() == 2; }, 10000));
        break;
    }
    // A failed ASSERT inside a lambda leaves only that lambda, so the test has to stop here
    // itself.
    ASSERT_FALSE(HasFatalFailure());
    // An EXPECT, so that one failing kind of reload does not keep the others from being tried.
    EXPECT_TRUE(every_chart(says_failed)) << texts();
  }

  // Clears the fault on every surface; both charts of the plan must then turn live.
  server.peer.set_fault(test::PeerFault::None);
  EXPECT_TRUE(every_chart([](const ChartPanel& panel) {
    return panel.live_feed_status_kind() == QLatin1String("live") &&
           panel.live_feed_status_text().contains(QStringLiteral(" | Live"));
  })) << texts();
  window.close();
}

TEST_F(StatusFixture, StatusBarMessagesBecomeToastsAndLeaveTheBarEmpty) {
  MainWindow window(*store, quiet());
  ChartPanel* panel = window.chart_panels().at(0);
  QStatusBar* bar = window.statusBar();

  // Left alone, the message would stay for a minute. The bar being empty within 2 s shows that it
  // was cleared, not timed out.
  bar->showMessage(QStringLiteral("Saved."), 60000);
  EXPECT_EQ(toast_text(panel), "Saved.");
  ASSERT_TRUE(wait_until([&] { return bar->currentMessage().isEmpty(); }, 2000));

  clear_toast(panel);
  // One millisecond short of 1,500, the same text is still taken as a repeat.
  clock.advance_ms(1499);
  bar->showMessage(QStringLiteral("Saved."));
  EXPECT_EQ(toast_text(panel), "");  // the repeat raised nothing
  ASSERT_TRUE(wait_until([&] { return bar->currentMessage().isEmpty(); }, 2000));

  // Now exactly 1,500 ms since the first toast. The swallowed repeat did not restart the count, or
  // this one would be dropped as well.
  clock.advance_ms(1);
  bar->showMessage(QStringLiteral("Saved."));
  EXPECT_EQ(toast_text(panel), "Saved.");
  ASSERT_TRUE(wait_until([&] { return bar->currentMessage().isEmpty(); }, 2000));
}

TEST_F(StatusFixture, ToastTargets) {
  MainWindow window(*store, quiet());
  WindowStatus& s = window.status();

  QWidget host;
  auto* layout = new QVBoxLayout(&host);
  auto* first = new ChartPanel({"EURUSD"}, {}, &host, true);
  auto* second = new ChartPanel({"GBPUSD"}, {}, &host, true);
  layout->addWidget(first);
  layout->addWidget(second);

  // An empty list means that there is no target at all: the toast is dropped and the result is
  // null.
  s.set_panels_for_toasts(std::vector<ChartPanel*>{});
  EXPECT_EQ(s.show_chart_panel_toast(QStringLiteral("dropped")), nullptr);

  s.set_panels_for_toasts(std::vector<ChartPanel*>{first, second});
  // Nothing shown: the first panel, visible or not.
  EXPECT_EQ(s.resolve_chart_panel_for_toast(), first);
  // A panel passed by the caller wins over the order of the list, even while it is not visible.
  EXPECT_EQ(s.resolve_chart_panel_for_toast(second), second);
  // Blank text raises no toast, although a target exists.
  EXPECT_EQ(s.show_chart_panel_toast(QStringLiteral("   ")), nullptr);

  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  // Keyboard focus is given only inside the active window, so the host has to be active before the
  // line edit can take it.
  QApplication::setActiveWindow(&host);
  // Any focusable widget inside the panel counts.
  auto* inside = new QLineEdit(second);
  // A child added to a widget already on screen stays hidden until it is shown, and a hidden
  // widget does not get focus.
  inside->show();
  inside->setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(wait_until([&] { return QApplication::focusWidget() == inside; }, 2000));
  // The focused panel is chosen although the first one is visible and earlier in the list.
  EXPECT_EQ(s.show_chart_panel_toast(QStringLiteral("Layout applied"), 1000), second);
  EXPECT_EQ(toast_text(second), "Layout applied");
  EXPECT_EQ(toast_text(first), "");

  // With the focus gone, visibility decides, and list order only among visible panels.
  inside->clearFocus();
  second->hide();
  EXPECT_EQ(s.resolve_chart_panel_for_toast(), first);
  first->hide();
  second->show();
  EXPECT_EQ(s.resolve_chart_panel_for_toast(), second);  // the first visible one
  // The host was declared after the window, so it and its panels are destroyed first. Taking back
  // the list keeps the window's status from holding pointers to them.
  s.set_panels_for_toasts(std::nullopt);
}

}  // namespace status_test
}  // namespace vantrel
