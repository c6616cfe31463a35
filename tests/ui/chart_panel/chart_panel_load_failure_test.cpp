// A chart panel whose history server never answers: the real panel behind
// the real loading glue, the real feed and the local peer on 127.0.0.1.
#include <gtest/gtest.h>

#include <QTest>

#include "application/chart_loading/coordinator.h"
#include "application/chart_loading/dp_feed_port.h"
#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "core/config.h"
#include "feeds/dp_chart_feed.h"
#include "support/bar_fixtures.h"
#include "support/chart_loading_fakes.h"
#include "support/local_peer.h"
#include "support/manual_scheduler.h"
#include "support/temp_store.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/chart_panel/session_times.h"
#include "ui/workspace/chart_panel_ports.h"

namespace vantrel {
namespace chart_panel_load_failure_test {

// Monday 6 May 2024, 09:30:15 UTC.
constexpr qint64 kMondayMs = 1714987815000;

class SilentHistoryServer : public test::TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    test::LocalPeer::Options peer_options;
    peer_options.clock = &clock;
    peer = std::make_unique<test::LocalPeer>(peer_options);
    peer->set_fault(test::PeerFault::Silent, test::PeerSurface::History);
    DpChartFeedOptions feed_options;
    feed_options.clock = &clock;
    feed = std::make_unique<DpChartFeed>(
        store.get(), [this] { return peer->api_base(); }, feed_options);
    port = std::make_unique<chart_loading::DpChartFeedPort>(*feed);
    chart_loading::CoordinatorOptions options;
    options.clock = &clock;
    options.scheduler = &scheduler;
    options.progressive_bootstrap_enabled = true;
    options.demo_push_live_bar = [](const std::string&, const std::string&, const Bar&) {};
    coordinator = std::make_unique<chart_loading::DpLoadCoordinator>(host, *port, broker_clock,
                                                                     config::db_file(), options);
    chart_loading::connect_chart_feed(*feed, *coordinator, &context);
    feed->start();

    ChartPanelServices services;
    services.clock = &clock;
    services.fetcher = &fetcher;
    services.theme_mode = [] { return std::string("dark"); };
    panel = std::make_unique<ChartPanel>(QStringList{"EURUSD"}, [](const QString&, const QString&) {},
                                         nullptr, false, services);
    panel->resize(900, 600);
    panel->set_selection("EURUSD", "M5");
    panel_port = std::make_unique<ChartPanelLoadingPort>(*panel);
    host.panel_list.push_back(panel_port.get());
  }
  void TearDown() override {
    feed->stop();
    coordinator->close();
    coordinator.reset();
    host.panel_list.clear();
    panel_port.reset();
    panel.reset();
    feed.reset();
    peer.reset();
    TempStoreTest::TearDown();
  }

  ManualClock clock{kMondayMs, 1'000'000};
  test::ManualScheduler scheduler{clock};
  session_times::SessionTimesFetcher fetcher{nullptr, &clock};
  std::unique_ptr<test::LocalPeer> peer;
  std::unique_ptr<DpChartFeed> feed;
  std::unique_ptr<chart_loading::DpChartFeedPort> port;
  test::RecordingHost host;
  test::SettableBrokerClock broker_clock;
  QObject context;
  std::unique_ptr<chart_loading::DpLoadCoordinator> coordinator;
  std::unique_ptr<ChartPanel> panel;
  std::unique_ptr<ChartPanelLoadingPort> panel_port;
};

// The give-up text stays through the live line's state broadcasts and the
// feed's own late time-out of the same request; a reload replaces it.
TEST_F(SilentHistoryServer, TheGiveUpTextStaysUntilTheUserReloads) {
  const QString gave_up = QStringLiteral("EURUSD M5 | Server bootstrap timed out. Reload to retry.");
  coordinator->load_panel(0, true, true, "initial-load");
  scheduler.advance(12000);
  scheduler.advance(12000);
  ASSERT_EQ(panel->live_feed_status_text(), gave_up);
  ASSERT_NE(panel->view(), nullptr);
  EXPECT_EQ(panel->view()->bars().shown_count(), 0u);

  // The main window's broadcast every 5 s, in every state.
  for (const char* state : {"green", "yellow", "red", "green"}) {
    panel->set_global_live_line_state(QString::fromLatin1(state), panel->symbol(), panel->timeframe());
    EXPECT_EQ(panel->live_feed_status_text(), gave_up) << state;
  }
  EXPECT_EQ(panel->live_feed_status_kind(), QStringLiteral("idle"));

  // The feed reports its own time-out of the request given up on.
  chart_loading::PairSession* session = coordinator->session(chart_loading::PairKey::make(":EURUSD", "M5"));
  ASSERT_NE(session, nullptr);
  coordinator->handle_snapshot_failed(":EURUSD", "M5", "History request timed out.",
                                      session->expected_remote_request_id);
  EXPECT_EQ(session->state, chart_loading::SessionState::preload_failed);
  EXPECT_EQ(panel->live_feed_status_text(), gave_up);
  panel->set_global_live_line_state(QStringLiteral("green"), panel->symbol(), panel->timeframe());
  EXPECT_EQ(panel->live_feed_status_text(), gave_up);

  // A reload shows its own status again, and the line's state after it.
  coordinator->load_panel(0, true, true, "reload");
  EXPECT_NE(panel->live_feed_status_text(), gave_up);
}

// Any other failure of a fresh load reads the same way.
TEST_F(SilentHistoryServer, AFailureReportStaysThroughTheLiveLine) {
  coordinator->load_panel(0, true, true, "initial-load");
  coordinator->handle_snapshot_failed(":EURUSD", "M5", "No history data returned from server.", "");
  const QString failed = QStringLiteral("EURUSD M5 | No history data returned from server.");
  ASSERT_EQ(panel->live_feed_status_text(), failed);
  panel->set_global_live_line_state(QStringLiteral("green"), panel->symbol(), panel->timeframe());
  EXPECT_EQ(panel->live_feed_status_text(), failed);
  // A live bar is news of its own.
  panel->arm_live_feed(panel->symbol(), panel->timeframe());
  panel->set_live_feed_status(panel->symbol(), panel->timeframe(), test::price_bar(1.1, 1.2, 1.0, 1.15));
  EXPECT_TRUE(panel->live_feed_status_text().startsWith(QStringLiteral("EURUSD M5 | O 1.1")))
      << panel->live_feed_status_text().toStdString();
}

}  // namespace chart_panel_load_failure_test
}  // namespace vantrel
