// The data servers built alone, as the window builds them but with no
// window: the real store, manager, chart feed and control session (left
// idle), the status bar's indicator and the display scaling on a plain
// frame, the local peer as the site, a plain window widget, and what they
// announce recorded in order.
#include "ui/servers/data_servers.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QThreadPool>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "desktop_api/site_http.h"
#include "feeds/dp_chart_feed.h"
#include "feeds/dp_control_session.h"
#include "servers/manager.h"
#include "storage/sqlite_store.h"
#include "core/clock.h"
#include "support/look_alone.h"
#include "support/peer_data_server.h"
#include "support/temp_store.h"
#include "ui/common/api_base_source.h"
#include "ui/common/background_threads.h"
#include "ui/shell/status.h"

namespace vantrel {
namespace data_servers_alone_test {

class Panel final : public ServerPanelPort {
 public:
  explicit Panel(std::vector<std::string>& log) : log_(log) { button_ = new QPushButton("Refresh", &widget_); }
  bool available() const override { return true; }
  bool is_visible() const override { return visible_; }
  void hide() override { visible_ = false; }
  void set_active_base_url(const std::string& base) override { log_.push_back("active " + base); }
  QWidget* widget() override { return &widget_; }
  void show_over_window(QWidget* window) override {
    visible_ = true;
    log_.push_back(window && window->objectName() == "owner" ? "shown over the owner" : "shown elsewhere");
  }

 private:
  std::vector<std::string>& log_;
  QWidget widget_;
  bool visible_ = false;

 public:
  QPushButton* button_ = nullptr;
};

// The fixture keeps the API base as the window does: the one announced last.
class DataServersAlone : public test::TempStoreTest, public ApiBaseSource {
 protected:
  std::string api_base_url() const override { return api; }
  void SetUp() override {
    TempStoreTest::SetUp();
    window.setObjectName("owner");
    manager = std::make_unique<ServerManager>(*store);
    feed = std::make_unique<DpChartFeed>(store.get(), [this] { return api; });
    control = std::make_unique<DpControlSession>(store.get(), [this] { return api; });
    look = std::make_unique<test::LookAlone>(frame, *store, panels);
    status = std::make_unique<WindowStatus>(WindowStatus::Dependencies{
        .clock = system_clock(),
        .timer_parent = frame,
        .timers = threads,
        .status_ms = 1000,
        .scheduler = nullptr,
        .feed = feed.get(),
        .panels = panels,
    });
    status->build(frame.statusBar());
    DataServers::Dependencies d{*manager, *feed,   nullptr, *control,      panels,       panels_loaded,
                                false,    *store,  &window, &window,       *this,        look->scaling,
                                look->widgets};
    servers = std::make_unique<DataServers>(std::move(d));
    servers->set_indicator(status.get());
    QObject::connect(servers.get(), &DataServers::api_base_changed, &window, [this](const std::string& a) {
      api = a;
      log.push_back("api " + a);
    });
    QObject::connect(servers.get(), &DataServers::catalog_sync_requested, &window,
                     [this] { log.push_back("catalog"); });
    QObject::connect(servers.get(), &DataServers::switching, &window, [this] { log.push_back("switching"); });
    QObject::connect(servers.get(), &DataServers::charts_reload_requested, &window,
                     [this] { log.push_back("reload"); });
    QObject::connect(servers.get(), &DataServers::server_panel_installed, &window, [this](bool available) {
      log.push_back(std::string(look->widgets.server_panel ? "panel" : "no panel") + (available ? " available" : ""));
    });
    servers->connect_sources();
  }
  void TearDown() override {
    // The panel's server-list fetch runs on the global pool. One still
    // waiting for a thread when the process ends starts while the
    // application object goes, where its event loop cannot run, and the
    // exit waits for it for ever.
    QThreadPool::globalInstance()->waitForDone(10000);
    servers.reset();
    status.reset();
    look.reset();
    control.reset();
    feed.reset();
    manager.reset();
    TempStoreTest::TearDown();
  }

  // The panel asks for the server list when it has none: from the local
  // peer, never from the network.
  test::PeerDataServer data_server;
  QWidget window;
  QMainWindow frame;
  BackgroundThreads threads{BackgroundThreads::Dependencies{.owner = frame}};
  std::string api = "http://127.0.0.1:9/backend/api";
  std::vector<ChartPanel*> panels;
  bool panels_loaded = true;
  std::unique_ptr<ServerManager> manager;
  std::unique_ptr<DpChartFeed> feed;
  std::unique_ptr<DpControlSession> control;
  std::unique_ptr<test::LookAlone> look;
  std::unique_ptr<WindowStatus> status;
  std::unique_ptr<DataServers> servers;
  std::vector<std::string> log;
};

TEST_F(DataServersAlone, ASwitchAnnouncesTheNewBaseBeforeItsConsumersFollow) {
  servers->_on_server_selected("http://10.1.2.3:8000/", "test");
  const std::string next = site_http::strip_base(ServerManager::api_base_for("http://10.1.2.3:8000"));
  EXPECT_EQ(log, (std::vector<std::string>{"api " + next, "catalog", "switching", "reload"}));
  EXPECT_FALSE(panels_loaded) << "no panel to load";
  // Connected on the base it just asked for: no second catalog sync.
  log.clear();
  emit manager->status_changed("connected");
  EXPECT_EQ(status->data_server_status(), "connected");
  EXPECT_EQ(status->conn()->text(), "connected");
  EXPECT_TRUE(log.empty());
  servers->_on_server_selected("", "test");
  EXPECT_TRUE(log.empty()) << "a blank base switches nothing";
}

TEST_F(DataServersAlone, TheServerPanelOpensOverTheOwnersWindow) {
  std::vector<std::string> panel_log;
  auto made = std::make_unique<Panel>(panel_log);
  QPushButton* button = made->button_;
  servers->set_server_panel(std::move(made));
  EXPECT_EQ(log, (std::vector<std::string>{"panel available"}));
  EXPECT_FALSE(button->property(DISPLAY_BASE_POINT_SIZE_PROPERTY).isValid());
  servers->_toggle_server_panel();
  EXPECT_TRUE(servers->server_panel().is_visible());
  ASSERT_FALSE(panel_log.empty());
  EXPECT_EQ(panel_log.back(), "shown over the owner");
  EXPECT_TRUE(button->property(DISPLAY_BASE_POINT_SIZE_PROPERTY).isValid()) << "the dock-content scale reached it";
  servers->_toggle_server_panel();
  EXPECT_FALSE(servers->server_panel().is_visible());
}

}  // namespace data_servers_alone_test
}  // namespace vantrel
