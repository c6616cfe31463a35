// The window's side of the data-server manager: the indicator's hold-off on
// an injected clock, the server switch, one catalog refresh per API base,
// the control snapshot and the server panel; and the real manager against
// the local peer.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTemporaryDir>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QLineEdit>

#include "core/clock.h"
#include "core/config.h"
#include "core/display_settings.h"
#include "core/general_settings.h"
#include "feeds/dp_control_session.h"
#include "servers/manager.h"
#include "servers/ping.h"
#include "storage/sqlite_store.h"
#include "support/local_peer.h"
#include "support/main_window_test_access.h"
#include "support/manual_scheduler.h"
#include "support/scoped_env.h"
#include "support/temp_store.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/main_window.h"
#include "ui/workspace/chart_lifecycle.h"
#include "ui/servers/data_servers.h"
#include "ui/replay/replay_feature.h"
#include "ui/shell/scaling.h"
#include "ui/shell/status.h"
#include "ui/shell/theme.h"
#include "ui/servers/server_panel.h"

namespace vantrel {
namespace data_servers_test {

constexpr const char* kToken = "VANTREL-window-servers";

// The forced catalog syncs the data servers ask for (the window runs each
// on the symbol catalog).
struct CountingAccounts {
  int syncs = 0;
  void install(MainWindow& window) {
    QObject::connect(&window.data_servers(), &DataServers::catalog_sync_requested, &window, [this] { ++syncs; });
  }
};

class RecordingReplay final : public ChartContextGate {
 public:
  std::vector<int> asked;
  bool allow = true;
  bool confirm_chart_context_change(int slot, const std::string&) override {
    asked.push_back(slot);
    return allow;
  }
};

class RecordingPanel final : public ServerPanelPort {
 public:
  struct Log {
    bool visible = false;
    std::vector<Json> updates;
    std::vector<std::string> active;
    int shown = 0;
    int hidden = 0;
    std::string selected;
    Actions actions;
  };
  explicit RecordingPanel(Log& log) : log_(log) {}
  bool available() const override { return true; }
  void connect_actions(Actions actions) override { log_.actions = std::move(actions); }
  bool is_visible() const override { return log_.visible; }
  void hide() override {
    ++log_.hidden;
    log_.visible = false;
  }
  void update_servers(const Json& rows) override { log_.updates.push_back(rows); }
  void set_active_base_url(const std::string& base) override { log_.active.push_back(base); }
  std::string selected_base_url() const override { return log_.selected; }
  void show_over_window(QWidget*) override {
    ++log_.shown;
    log_.visible = true;
  }

 private:
  Log& log_;
};

class DataServersTest : public test::TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    ASSERT_TRUE(general_settings::set_desktop_token(*store, kToken).ok);
    MainWindow::Options options;
    options.start_collaborators = false;
    options.clock = &clock;
    options.scheduler = &scheduler;
    window = std::make_unique<MainWindow>(*store, options);
    accounts->install(*window);
    window->chart_lifecycle().set_context_gate(replay);
  }
  void TearDown() override {
    window.reset();
    TempStoreTest::TearDown();
  }
  ServerManager& manager() { return *window->server_manager(); }
  std::string shown() { return window->status().conn()->text().toStdString(); }

  test::LocalPeer::Options peer_options() {
    test::LocalPeer::Options o;
    o.token = kToken;
    return o;
  }
  test::LocalPeer site{peer_options()};
  test::ScopedEnv override_env{config::SITE_BASE_OVERRIDE_ENV, site.base_url()};
  ManualClock clock;
  test::ManualScheduler scheduler{clock};
  std::shared_ptr<CountingAccounts> accounts = std::make_shared<CountingAccounts>();
  std::shared_ptr<RecordingReplay> replay = std::make_shared<RecordingReplay>();
  std::unique_ptr<MainWindow> window;
};

TEST_F(DataServersTest, BadNewsWaitsSevenSecondsUnlessConnectedComesFirst) {
  emit manager().status_changed("connected");
  EXPECT_EQ(shown(), "connected");

  emit manager().status_changed("disconnected");
  scheduler.advance(6999);
  EXPECT_EQ(shown(), "connected");
  // Repeated reports do not extend the hold-off; the latest word shows.
  emit manager().status_changed("connecting");
  scheduler.advance(1);
  EXPECT_EQ(shown(), "connecting");

  emit manager().status_changed("connected");
  emit manager().status_changed("disconnected");
  scheduler.advance(3000);
  emit manager().status_changed("connected");
  scheduler.advance(10000);
  EXPECT_EQ(shown(), "connected");
  EXPECT_FALSE(window->status().data_server_pending_status());
}

TEST_F(DataServersTest, ASwitchShowsConnectingRebasesEveryPanelAndReloadsIt) {
  ChartPanel* second = MainWindowTestAccess::add_panel(*window);
  ASSERT_EQ(window->chart_panels().size(), 2u);
  emit manager().status_changed("connected");
  ASSERT_EQ(accounts->syncs, 1);  // the first connected report of a base refreshes its catalog
  emit manager().status_changed("connected");
  EXPECT_EQ(accounts->syncs, 1);

  emit manager().status_changed("disconnected");  // pending while the switch comes
  emit manager().server_selected(" http://127.0.0.1:9/ ", "manual");
  EXPECT_EQ(shown(), "connecting");
  EXPECT_EQ(window->api_base_url(), "http://127.0.0.1:9/backend/api");
  for (ChartPanel* panel : window->chart_panels())
    EXPECT_EQ(panel->api_base_url().toStdString(), "http://127.0.0.1:9/backend/api");
  EXPECT_EQ(second->api_base_url().toStdString(), "http://127.0.0.1:9/backend/api");
  EXPECT_EQ(replay->asked, (std::vector<int>{0, 1}));
  EXPECT_EQ(accounts->syncs, 2);  // the switch forces one
  EXPECT_EQ(window->data_servers().last_symbol_catalog_sync_base(), "");

  // The pending word still applies when its hold-off ends.
  scheduler.advance(7000);
  EXPECT_EQ(shown(), "disconnected");
  // The next connected report starts no second sync for the new base.
  emit manager().status_changed("connected");
  EXPECT_EQ(accounts->syncs, 2);

  // A blank base changes nothing.
  emit manager().server_selected("  ", "auto");
  EXPECT_EQ(window->api_base_url(), "http://127.0.0.1:9/backend/api");
  EXPECT_EQ(replay->asked.size(), 2u);

  // A refused reload leaves the chart alone; the switch back forces a sync.
  replay->allow = false;
  emit manager().server_selected(QString::fromStdString(site.base_url()), "failover");
  EXPECT_EQ(window->api_base_url(), site.api_base());
  EXPECT_EQ(accounts->syncs, 3);
}

TEST_F(DataServersTest, ACatalogSyncedFromTheBaseIsNotRefreshedAgain) {
  const std::string api = window->api_base_url();
  ASSERT_FALSE(api.empty());
  window->data_servers().set_last_symbol_catalog_sync_base(api + "/");
  ASSERT_TRUE(store->set_state("chart_symbol_metadata_sync_last_api_base", api + "/"));
  emit manager().status_changed("connected");
  EXPECT_EQ(accounts->syncs, 0);
  // Only the metadata synced: the catalog is refreshed once.
  window->data_servers().set_last_symbol_catalog_sync_base("");
  emit manager().status_changed("connected");
  emit manager().status_changed("connected");
  EXPECT_EQ(accounts->syncs, 1);
}

TEST_F(DataServersTest, ControlSnapshotsMergeBySection) {
  DataServers& ds = window->data_servers();
  const Json clock_section = {{"broker_time_msc", 1'700'000'000'000LL}, {"broker_offset_minutes", 120}};
  emit window->control_session()->snapshot_changed(Json{{"storage_state", {{"phase", "live"}}},
                                                        {"storage_time", clock_section},
                                                        {"catalog", {{"n", 1}}},
                                                        {"last_error", "x"}});
  EXPECT_EQ(ds.dp_control_snapshot().at("storage_state").at("phase"), "live");
  EXPECT_FALSE(ds.dp_control_snapshot().contains("last_error"));
  // Only a clock: the other sections stay; a clock that is no mapping keeps the old one.
  emit window->control_session()->snapshot_changed(Json{{"storage_time", {{"broker_time_msc", 5}}}});
  EXPECT_EQ(ds.dp_control_snapshot().at("catalog").at("n"), 1);
  EXPECT_EQ(ds.dp_control_snapshot().at("storage_time").at("broker_time_msc"), 5);
  emit window->control_session()->snapshot_changed(Json{{"storage_time", "late"}, {"catalog", 3}});
  EXPECT_EQ(ds.dp_control_snapshot().at("storage_time").at("broker_time_msc"), 5);
  EXPECT_EQ(ds.dp_control_snapshot().at("catalog").at("n"), 1);
  emit window->control_session()->snapshot_changed(Json("not a mapping"));
  EXPECT_EQ(ds.dp_control_snapshot().at("storage_state").at("phase"), "live");
}

TEST_F(DataServersTest, TheServerPanelFromTheStatusBar) {
  RecordingPanel::Log log;
  window->data_servers().set_server_panel(std::make_unique<RecordingPanel>(log));
  QLabel* speed = window->status().speed();
  EXPECT_TRUE(speed->toolTip().isEmpty());
  EXPECT_EQ(speed->cursor().shape(), Qt::PointingHandCursor);
  // No servers known yet: an empty panel and a refresh from the site.
  QTest::mousePress(speed, Qt::LeftButton);
  ASSERT_EQ(log.updates.size(), 1u);
  EXPECT_TRUE(log.updates.front().empty());
  EXPECT_EQ(log.shown, 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return log.updates.size() >= 2; }, 10000));  // rows from servers_updated
  EXPECT_EQ(log.updates.back().at(0).at("base_url"), site.base_url());
  // A second press hides it and nothing else.
  QTest::mousePress(speed, Qt::LeftButton);
  EXPECT_EQ(log.hidden, 1);
  EXPECT_EQ(log.shown, 1);

  // Choosing a row pins it; no row does nothing.
  window->data_servers()._on_server_row_selected();
  log.selected = site.base_url();
  log.actions.row_selected();
  EXPECT_EQ(store->get_state(SERVER_MANUAL_BASE_URL_KEY), site.base_url());
}

// The window builds its own panel: hidden at first, shown and hidden from
// the status bar, fed the manager's rows, and the user's row, add request
// and the theme reach the manager and the panel.
TEST_F(DataServersTest, TheWindowsServerPanelFromTheStatusBar) {
  auto* panel = qobject_cast<ServerPanel*>(window->shell_widgets().server_panel.data());
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->parentWidget(), window.get());
  EXPECT_FALSE(panel->isVisible());
  QLabel* speed = window->status().speed();
  EXPECT_TRUE(speed->toolTip().isEmpty());
  QTest::mousePress(speed, Qt::LeftButton);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
  EXPECT_EQ(panel->table()->columnWidth(0), 220) << "the panel's own sizes after the window's scaling";
  EXPECT_EQ(panel->table()->columnWidth(2), 50);
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel->table()->rowCount() == 1; }, 10000));
  EXPECT_EQ(panel->table()->item(0, 0)->text(), QString::fromUtf8("\u25CF Local peer")) << "the active server";

  panel->table()->selectRow(0);
  EXPECT_EQ(store->get_state(SERVER_MANUAL_BASE_URL_KEY), site.base_url());

  panel->btn_add()->click();
  panel->host_edit()->setText("10.9.9.9");
  panel->port_edit()->setText("8080");
  panel->btn_save()->click();
  EXPECT_NE(store->get_state("data_servers_cache").find("http://10.9.9.9:8080"), std::string::npos);

  window->theme_family().apply_theme("light");
  EXPECT_EQ(panel->theme_mode(), "light");
  QTest::mousePress(speed, Qt::LeftButton);
  EXPECT_FALSE(panel->isVisible());
}

// Started at a stored dock-content scale, the window scales the panel's
// table after the panel has filled its rows, at the start and on every
// change: the active row stays in the table's font, only bold, as tall as
// its neighbour.
TEST_F(DataServersTest, TheActiveRowFollowsTheTablesFontAsTheWindowScalesThePanel) {
  window.reset();
  (void)display_settings::save_display_settings(*store, Json{{"dockContentScale", 1.25}});
  MainWindow::Options options;
  options.start_collaborators = false;
  options.clock = &clock;
  options.scheduler = &scheduler;
  window = std::make_unique<MainWindow>(*store, options);
  auto* panel = qobject_cast<ServerPanel*>(window->shell_widgets().server_panel.data());
  ASSERT_NE(panel, nullptr);
  QTest::mousePress(window->status().speed(), Qt::LeftButton);
  ASSERT_TRUE(panel->isVisible());
  QTableWidget* table = panel->table();
  ASSERT_TRUE(QTest::qWaitFor([&] { return table->rowCount() == 1; }, 10000));
  panel->btn_add()->click();
  panel->host_edit()->setText("10.9.9.9");
  panel->port_edit()->setText("8080");
  panel->btn_save()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return table->rowCount() == 2; }, 10000));
  const auto active_row = [&] {
    for (int r = 0; r < table->rowCount(); ++r) {
      if (table->item(r, 0)->text().startsWith(QString::fromUtf8("\u25CF "))) return r;
    }
    return -1;
  };
  // What the view paints a cell in: the item's font over the table's.
  const auto shown = [&](int r, int c) { return table->item(r, c)->font().resolve(table->font()); };
  const QAbstractItemView* view = table;
  for (const double scale : {1.25, 1.5, 0.75}) {
    SCOPED_TRACE(scale);
    if (scale != 1.25) window->display_scaling().preview_display_settings(Json{{"dockContentScale", scale}});
    const int active = active_row();
    ASSERT_GE(active, 0);
    const int other = 1 - active;
    for (int c = 0; c < 3; ++c) {
      EXPECT_TRUE(shown(active, c).bold()) << c;
      EXPECT_FALSE(shown(other, c).bold()) << c;
      EXPECT_DOUBLE_EQ(shown(active, c).pointSizeF(), table->font().pointSizeF()) << c;
      EXPECT_DOUBLE_EQ(shown(other, c).pointSizeF(), table->font().pointSizeF()) << c;
    }
    EXPECT_EQ(view->sizeHintForRow(active), view->sizeHintForRow(other));
  }
}

// The real manager and its system ping against the local peer: the status
// bar ends on "connected" and the charts take the peer's API base.
TEST(DataServersEndToEnd, TheStatusBarFollowsTheRealManager) {
  if (!ping_host("127.0.0.1").ok) GTEST_SKIP() << "ping is not permitted here";
  QTemporaryDir home;
  test::ScopedEnv home_env("HOME", home.path().toStdString());
  test::LocalPeer::Options o;
  o.token = kToken;
  test::LocalPeer site(o);
  test::ScopedEnv override_env(config::SITE_BASE_OVERRIDE_ENV, site.base_url());
  CandleStore store(config::db_file());
  ASSERT_TRUE(general_settings::set_desktop_token(store, kToken).ok);
  {
    MainWindow window(store);
    QLabel* conn = window.status().conn();
    ASSERT_TRUE(QTest::qWaitFor([&] { return conn->text() == "connected"; }, 20000))
        << conn->text().toStdString();
    EXPECT_EQ(window.api_base_url(), site.api_base());
    EXPECT_EQ(window.chart_panels().front()->api_base_url().toStdString(), site.api_base());
    window.close();
  }
}

}  // namespace data_servers_test
}  // namespace vantrel
