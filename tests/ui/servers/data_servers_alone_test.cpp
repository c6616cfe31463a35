// The data servers built alone, as the window builds them but with no
// window: the real store, manager, chart feed and control session (left
// idle), the local peer as the site, a plain window widget, and what they
// announce recorded in order.
#include "ui/servers/data_servers.h"

#include <gtest/gtest.h>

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
#include "support/peer_data_server.h"
#include "support/temp_store.h"

namespace vantrel {
namespace data_servers_alone_test {

class Panel final : public ServerPanelPort {
 public:
  explicit Panel(std::vector<std::string>& log) : log_(log) {}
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
};

class DataServersAlone : public test::TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    window.setObjectName("owner");
    manager = std::make_unique<ServerManager>(*store);
    feed = std::make_unique<DpChartFeed>(store.get(), [this] { return api; });
    control = std::make_unique<DpControlSession>(store.get(), [this] { return api; });
    DataServers::Dependencies d{*manager, *feed, nullptr, *control, panels, panels_loaded, false, *store};
    d.context = &window;
    d.window = &window;
    d.api_base = [this] { return api; };
    d.report_status = [this](const std::string& word) {
      log.push_back("status " + word);
      return true;
    };
    d.display_settings = [] { return Json::object(); };
    d.scale_dock_content = [this](QWidget*) { log.push_back("scaled"); };
    servers = std::make_unique<DataServers>(std::move(d));
    QObject::connect(servers.get(), &DataServers::api_base_changed, &window, [this](const std::string& a) {
      api = a;
      log.push_back("api " + a);
    });
    QObject::connect(servers.get(), &DataServers::catalog_sync_requested, &window,
                     [this] { log.push_back("catalog"); });
    QObject::connect(servers.get(), &DataServers::switching, &window, [this] { log.push_back("switching"); });
    QObject::connect(servers.get(), &DataServers::charts_reload_requested, &window,
                     [this] { log.push_back("reload"); });
    QObject::connect(
        servers.get(), &DataServers::server_panel_installed, &window,
        [this](QWidget* widget, bool available) {
          log.push_back(std::string(widget ? "panel" : "no panel") + (available ? " available" : ""));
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
    control.reset();
    feed.reset();
    manager.reset();
    TempStoreTest::TearDown();
  }

  // The panel asks for the server list when it has none: from the local
  // peer, never from the network.
  test::PeerDataServer data_server;
  QWidget window;
  std::string api = "http://127.0.0.1:9/backend/api";
  std::vector<ChartPanel*> panels;
  bool panels_loaded = true;
  std::unique_ptr<ServerManager> manager;
  std::unique_ptr<DpChartFeed> feed;
  std::unique_ptr<DpControlSession> control;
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
  EXPECT_EQ(log, (std::vector<std::string>{"status connected"}));
  servers->_on_server_selected("", "test");
  EXPECT_EQ(log.size(), 1u) << "a blank base switches nothing";
}

TEST_F(DataServersAlone, TheServerPanelOpensOverTheOwnersWindow) {
  std::vector<std::string> panel_log;
  servers->set_server_panel(std::make_unique<Panel>(panel_log));
  EXPECT_EQ(log, (std::vector<std::string>{"panel available"}));
  servers->_toggle_server_panel();
  EXPECT_TRUE(servers->server_panel().is_visible());
  ASSERT_FALSE(panel_log.empty());
  EXPECT_EQ(panel_log.back(), "shown over the owner");
  EXPECT_EQ(log.back(), "scaled");
  servers->_toggle_server_panel();
  EXPECT_FALSE(servers->server_panel().is_visible());
}

}  // namespace data_servers_alone_test
}  // namespace vantrel
