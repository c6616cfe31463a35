#include "ui/main_window_trade_accounts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QStatusBar>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/async.h"
#include "core/clock.h"
#include "desktop_api/broker_gateway_socket.h"
#include "desktop_api/broker_gateway_urls.h"
#include "support/local_peer_gateway.h"
#include "support/loopback_http_server.h"
#include "support/main_window_test_access.h"
#include "support/temp_store.h"
#include "trading/demo_engine.h"
#include "ui/chart_panel.h"
#include "ui/main_window.h"
#include "ui/main_window_families.h"

namespace vantrel {
namespace main_window_trade_accounts_test {

// The trade-accounts dialog and the Darid-Izor lifecycle are other families:
// these stand-ins record what the selection asks of them.
struct RecordingAccounts : ShellAccountsFamily {
  std::vector<std::string> opened;
  std::vector<std::string> left;
  void open_trade_accounts_manager(MainWindow&, const std::string& kind) override { opened.push_back(kind); }
  void leave_local_meta_runtime(MainWindow&, const std::string& reason) override { left.push_back(reason); }
};

struct TradeAccountsFixture : test::TempStoreTest {
  void SetUp() override {
    test::TempStoreTest::SetUp();
    ASSERT_EQ(store->replace_demo_accounts_cache({Json{{"account_no", "1001"}, {"leverage", 100}}}), 1);
  }
  void TearDown() override {
    window.reset();
    test::TempStoreTest::TearDown();
  }
  MainWindow& open() {
    MainWindow::Options options;
    options.start_collaborators = false;
    options.clock = &clock;
    window = std::make_unique<MainWindow>(*store, options);
    window->set_accounts_family(accounts);
    return *window;
  }
  MainWindowTradeAccounts& accounts_of() { return window->trade_accounts(); }
  std::string stored_selection() { return store->get_state("trade_accounts.selected"); }
  std::string status_message() { return window->statusBar()->currentMessage().toStdString(); }

  ManualClock clock{1'700'000'000'000};
  std::shared_ptr<RecordingAccounts> accounts = std::make_shared<RecordingAccounts>();
  std::unique_ptr<MainWindow> window;
};

TEST_F(TradeAccountsFixture, SelectingACachedDemoAccountLoadsItAndTradesAtOnce) {
  MainWindow& w = open();
  std::string overlay_during;
  w.register_handler("_start_live_trades_monitor", [&] {
    auto* label = w.findChild<QLabel*>(QStringLiteral("kelmPlanLoadingLabel"));
    auto* overlay = w.findChild<QWidget*>(QStringLiteral("kelmPlanLoadingOverlay"));
    if (label && overlay && overlay->isVisibleTo(&w)) overlay_during = label->text().toStdString();
  });
  w.show();
  MainWindowTradeAccounts& t = accounts_of();
  t._select_trade_account_demo(" 1001 ");
  EXPECT_EQ(overlay_during, "Loading Demo account 1001...");
  EXPECT_EQ(t._mt5_proxy_session(), "demo:1001");
  EXPECT_EQ(t._mt5_proxy_host(), "demo-local");
  EXPECT_EQ(t._mt5_proxy_port(), 1);
  EXPECT_EQ(t._proxy_server_status(), "connected");
  EXPECT_EQ(t._mt_server_status(), "connected");
  EXPECT_EQ(stored_selection(), "vantrel:demo:1001");
  EXPECT_EQ(w.persisted_trade_account().key, "vantrel:demo:1001");
  EXPECT_EQ(w.selected_trade_account().key, "vantrel:demo:1001");
  EXPECT_TRUE(t._selected_trade_account_can_trade());
  EXPECT_TRUE(t._selected_trade_account_requires_proxy());
  EXPECT_TRUE(t._selected_trade_account_is_proxy_connected());
  EXPECT_EQ(t._selected_trade_engine()->account_type(), "vantrel-demo");
  EXPECT_EQ(status_message(), "Demo account loaded.");
  EXPECT_EQ(accounts->left, (std::vector<std::string>{"demo_selected"}));
  EXPECT_EQ(w.windowTitle().toStdString(), "1001 / Vantrel Demo -> Connected");
  auto* overlay = w.findChild<QWidget*>(QStringLiteral("kelmPlanLoadingOverlay"));
  EXPECT_TRUE(!overlay || !overlay->isVisible());
}

TEST_F(TradeAccountsFixture, ADemoAccountMissingFromTheCacheGivesDataOnlyQuietly) {
  open();
  MainWindowTradeAccounts& t = accounts_of();
  t._select_trade_account_demo("1001");
  window->statusBar()->clearMessage();
  t._select_trade_account_demo("9999");
  EXPECT_EQ(stored_selection(), "vantrel:data-only");
  EXPECT_TRUE(window->selected_trade_account().is_vantrel_data_only());
  EXPECT_TRUE(t._mt5_proxy_session().is_null());
  EXPECT_EQ(t._proxy_server_status(), "disconnected");
  EXPECT_EQ(status_message(), "");
  EXPECT_FALSE(t._selected_trade_account_can_trade());
  EXPECT_EQ(window->windowTitle().toStdString(), "Vantrel");
}

TEST_F(TradeAccountsFixture, RemoteAndBrokerRequestsPersistDataOnlyWithTheNotice) {
  open();
  MainWindowTradeAccounts& t = accounts_of();
  const std::vector<std::function<void()>> requests = {
      [&] { t._select_trade_account(Json(3)); },
      [&] { t._select_broker_account(Json(4)); },
      [&] { t._select_trade_account_by_key("vantrel:remote:3"); },
      [&] { t._select_trade_account_by_key("broker:local:4"); },
  };
  for (std::size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(i);
    t._select_trade_account_demo("1001");
    window->statusBar()->clearMessage();
    requests[i]();
    EXPECT_EQ(stored_selection(), "vantrel:data-only");
    EXPECT_TRUE(window->selected_trade_account().is_vantrel_data_only());
    EXPECT_TRUE(window->persisted_trade_account().is_vantrel_data_only());
    EXPECT_EQ(status_message(), "Remote Account and Broker Account are temporarily disabled in this update.");
  }
}

TEST_F(TradeAccountsFixture, AStoredBrokerKeyTurnsDataOnlyAtStartUpSilently) {
  ASSERT_TRUE(store->set_state("trade_accounts.selected", "broker:local:4"));
  open();
  EXPECT_EQ(stored_selection(), "vantrel:data-only");
  EXPECT_TRUE(window->persisted_trade_account().is_vantrel_data_only());
  EXPECT_EQ(status_message(), "");
}

TEST_F(TradeAccountsFixture, TheRuvoPlaceholderOnlyNotifiesAndGatedManagersOpenNothing) {
  open();
  MainWindowTradeAccounts& t = accounts_of();
  t._select_trade_account_demo("1001");
  window->statusBar()->clearMessage();
  t._select_trade_account_by_key("ruvo:not-implemented");
  EXPECT_EQ(status_message(), "Remote Account and Broker Account are temporarily disabled in this update.");
  EXPECT_EQ(window->selected_trade_account().key, "vantrel:demo:1001");
  EXPECT_EQ(window->persisted_trade_account().key, "vantrel:demo:1001");
  for (const char* section : {"remote", "broker", "ruvo", " Remote ", ""})
    t._open_trade_accounts_manager(section);
  EXPECT_TRUE(accounts->opened.empty());
  t._open_trade_accounts_manager("demo");
  t._open_trade_accounts_manager("darid-izor");
  EXPECT_EQ(accounts->opened, (std::vector<std::string>{"demo", "darid-izor"}));
}

TEST_F(TradeAccountsFixture, Questions) {
  open();
  MainWindowTradeAccounts& t = accounts_of();
  // Data only.
  EXPECT_FALSE(t._selected_trade_account_can_trade());
  EXPECT_FALSE(t._selected_trade_account_requires_proxy());
  EXPECT_FALSE(t._selected_trade_account_is_proxy_connected());
  EXPECT_EQ(t._selected_trade_account_local_id(), 0);
  EXPECT_EQ(t._selected_trade_account_unavailable_message(),
            selected_trade_account_unavailable_message(
                parse_selected_trade_account_state("vantrel:data-only"), TRADE_ACCOUNT_RELEASE_GATE));

  // Demo with an empty catalog.
  t._select_trade_account_demo("1001");
  if (demo_symbols_list().empty()) {
    EXPECT_FALSE(t._selected_trade_account_can_trade_symbol("eurusd"));
    EXPECT_EQ(t._selected_trade_account_symbol_unavailable_message("eurusd"), DEMO_CATALOG_SYNC_ERROR);
  } else {
    EXPECT_TRUE(t._selected_trade_account_can_trade_symbol(demo_symbols_list().front()));
    EXPECT_EQ(t._selected_trade_account_symbol_unavailable_message("zzz"),
              "ZZZ is not tradable on the selected Vantrel Demo account.");
  }
  EXPECT_FALSE(t._selected_trade_account_can_trade_symbol("  "));

  // A Darid-Izor account still connecting, then timed out.
  t._select_trade_account_vantrel();
  MainWindowTestAccess::set_persisted(*window, "darid-izor:local:5");
  MainWindowTestAccess::set_local_meta_state(*window, "connecting");
  EXPECT_FALSE(t._selected_trade_account_can_trade());
  EXPECT_EQ(t._selected_trade_account_unavailable_message(),
            "Darid-Izor is still connecting. Trading stays blocked until the connection succeeds.");
  MainWindowTestAccess::set_local_meta_state(*window, "timed_out", "Darid-Izor connection timed out.");
  EXPECT_EQ(
      t._selected_trade_account_unavailable_message(),
      "Darid-Izor is not connected. Select the Darid-Izor account in Accounts to retry; trading is blocked "
      "until it connects. Details: Darid-Izor connection timed out.");
  MainWindowTestAccess::set_local_meta_state(*window, "pending");
  EXPECT_EQ(t._selected_trade_account_unavailable_message(),
            selected_trade_account_unavailable_message(
                parse_selected_trade_account_state("vantrel:data-only"), TRADE_ACCOUNT_RELEASE_GATE));

  // A remote selection on a demo session is not connected.
  (void)t._set_selected_trade_account_state("vantrel:remote:3", false);
  t.set_session(Json("demo:1001"), "demo-local", 1);
  EXPECT_FALSE(t._selected_trade_account_is_proxy_connected());
  EXPECT_EQ(t._selected_trade_account_local_id(), 3);

  // A connected Darid-Izor account with an empty symbol cache trades any symbol.
  (void)t._set_selected_trade_account_state("darid-izor:local:5", true);
  MainWindowTestAccess::set_local_meta_state(*window, "connected");
  t.set_session(Json("darid-izor:5"), "darid-izor", 1);
  EXPECT_FALSE(t._selected_trade_account_can_trade());  // the lock and gate are not there yet
  t.local_meta_runtime_accepting = [] { return true; };
  EXPECT_TRUE(t._selected_trade_account_can_trade());
  EXPECT_TRUE(t._selected_trade_account_can_trade_symbol("XAUUSD"));
  t.sources.cached_symbols = [](long long) { return std::vector<std::string>{"EURUSD.m"}; };
  EXPECT_TRUE(t._selected_trade_account_can_trade_symbol("eurusd.m"));
  EXPECT_FALSE(t._selected_trade_account_can_trade_symbol("XAUUSD"));
  EXPECT_EQ(t._selected_trade_account_symbol_unavailable_message("xauusd"),
            "XAUUSD is not tradable on the selected trading account.");
}

TEST_F(TradeAccountsFixture, SymbolMappingsOnTheRealTables) {
  open();
  MainWindowTradeAccounts& t = accounts_of();
  EXPECT_EQ(t._set_account_broker_symbol_mapping(4, "xauusd", "gold"), "GOLD");
  EXPECT_EQ(t._resolve_trade_symbol_for_account("xauusd", 4), "GOLD");
  EXPECT_EQ(t._resolve_system_symbol_for_account("gold", 4), "XAUUSD");
  EXPECT_EQ(t._get_account_broker_symbol_mapping(4, "XAUUSD"), "GOLD");
  EXPECT_EQ(t._set_account_broker_symbol_mapping(4, "XAUUSD", "xauusd.M"), "XAUUSD.M");
  EXPECT_EQ(store->get_remote_account_symbol_mapping(4, "XAUUSD").data, "XAUUSD.M");
  EXPECT_EQ(t._set_account_broker_symbol_mapping(4, "XAUUSD", ""), "");
  EXPECT_EQ(t._set_account_broker_symbol_mapping(4, "XAUUSD", "gold"), "GOLD");
  EXPECT_EQ(t._set_account_broker_symbol_mapping(4, "XAUUSD", "xauusd"), "");
  EXPECT_TRUE(t._get_remote_account_symbol_map(4).empty());
  EXPECT_EQ(t._set_account_broker_symbol_mapping(4, "XAUUSD", "GOLD", "darid-izor"), "");
  EXPECT_TRUE(t._get_account_symbol_map(4, "darid-izor").empty());
  for (const Json& id : {Json(0), Json(-1), Json("x")}) {
    SCOPED_TRACE(id.dump());
    EXPECT_EQ(t._resolve_trade_symbol_for_account("eurusd", id), "EURUSD");
    EXPECT_EQ(t._resolve_system_symbol_for_account("eurusd", id), "EURUSD");
    EXPECT_TRUE(t._get_remote_account_symbol_map(id).empty());
  }
  EXPECT_EQ(t._resolve_trade_symbol_for_account("  ", 4), "");
}

TEST_F(TradeAccountsFixture, DaridIzorExactSymbolsOverTheThreeSources) {
  open();
  MainWindowTradeAccounts& t = accounts_of();
  (void)t._set_selected_trade_account_state("darid-izor:local:7", false);
  t.sources.local_meta_chart_feed_context = [] { return Json{{"active", true}, {"account_id", 7}}; };
  t.sources.local_meta_feed_metadata = [] { return Json{{"EURUSD.m", Json::object()}}; };
  EXPECT_EQ(t._resolve_trade_symbol_for_account("eurusd.m", 7), "EURUSD.m");
  EXPECT_EQ(t._resolve_system_symbol_for_account("eurusd.m", 7), "EURUSD.M");
  // Account 9 is not the feed's: its metadata is not used.
  EXPECT_EQ(t._local_meta_exact_symbol_for_account("eurusd.m", 9), "eurusd.m");
  t.sources.local_meta_feed_metadata = [] {
    return Json{{"EURUSD.m", Json::object()}, {"EURUSD.M", Json::object()}};
  };
  t.sources.symbol_metadata_cache = [](const std::string& scope) {
    return scope == "darid-izor:local:7" ? Json{{"a", {{"name", "EURUSD.m"}}}, {"b", {{"name", "EURUSD.M"}}}}
                                         : Json::object();
  };
  EXPECT_EQ(t._local_meta_exact_symbol_for_account("EURUSD.M", 7), "EURUSD.M");
  EXPECT_EQ(t._local_meta_exact_symbol_for_account("eurusd.m", 7), "eurusd.m");
  t.sources.cached_symbols = [](long long id) {
    return id == 7 ? std::vector<std::string>{"EURUSD.m"} : std::vector<std::string>{};
  };
  EXPECT_EQ(t._local_meta_exact_symbol_for_account("eurusd.m", 7), "EURUSD.m");
  EXPECT_EQ(t._local_meta_exact_symbol_for_account(" ", 7), "");
}

// The monitor on every panel, from the status of a session on the loopback gateway.
TEST_F(TradeAccountsFixture, GatewayMonitorOnThePanels) {
  test::LoopbackGatewayPeer gateway;
  ASSERT_TRUE(gateway.listening());
  QTemporaryDir dir;
  const QString ca = dir.filePath("ca.pem");
  {
    QFile file(ca);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const std::string pem = gateway.certificate_pem();
    file.write(pem.data(), static_cast<qint64>(pem.size()));
  }
  BrokerGatewayEndpoints endpoints;
  endpoints.public_host = "127.0.0.1";
  endpoints.public_tls_port = gateway.http().port();
  endpoints.ca_cert_path = ca.toStdString();
  set_broker_gateway_endpoints(endpoints);
  BrokerGatewayConnectRequest request;
  request.command_url = gateway.command_url();
  request.stream_url = gateway.stream_url();
  request.timeout_s = 5;
  request.expected_session_id = "s-1";
  request.expected_trading_account = "1001";
  const Result<std::string> key = connect_broker_gateway_socket(request);
  ASSERT_TRUE(key.ok) << key.error;

  MainWindow& w = open();
  w.resize(1200, 800);
  w.show();
  ChartPanel* panel = MainWindowTestAccess::add_panel(w);
  ASSERT_NE(panel, nullptr);
  auto* label = panel->findChild<QLabel*>(QStringLiteral("brokerGatewayMonitor"));
  ASSERT_NE(label, nullptr);
  MainWindowTradeAccounts& t = accounts_of();

  Json status = t._broker_gateway_current_status(key.data);
  status["session"] = "warming up";
  status.erase("session_note");
  status.erase("session_detail");
  status["warmup_missing"] = Json::array({"a", "b", "c", "d"});
  t._set_broker_gateway_monitor_panels(status);
  EXPECT_TRUE(label->isVisibleTo(panel));
  EXPECT_TRUE(label->text().contains(QStringLiteral("Preparing: a, b, c"))) << label->text().toStdString();
  EXPECT_FALSE(label->text().contains(QStringLiteral(", d")));
  if (const char* shots = std::getenv("VANTREL_SCREENSHOT_DIR"))
    w.grab().save(QString::fromUtf8(shots) + QStringLiteral("/gateway_monitor_warmup.png"));

  status["session"] = "Live";
  status["session_danger"] = true;
  status["error"] = "Broker time context is missing for this session.";
  t._set_broker_gateway_monitor_panels(status);
  EXPECT_TRUE(label->text().contains(QStringLiteral("Syncing broker time"))) << label->text().toStdString();
  EXPECT_EQ(label->textFormat(), Qt::PlainText);  // no danger colours
  if (const char* shots = std::getenv("VANTREL_SCREENSHOT_DIR"))
    w.grab().save(QString::fromUtf8(shots) + QStringLiteral("/gateway_monitor_syncing.png"));

  t._set_broker_gateway_monitor_panels(Json());
  EXPECT_TRUE(label->text().contains(QStringLiteral("BK"))) << label->text().toStdString();
  EXPECT_TRUE(label->text().contains(QStringLiteral("Dead"))) << label->text().toStdString();
  if (const char* shots = std::getenv("VANTREL_SCREENSHOT_DIR"))
    w.grab().save(QString::fromUtf8(shots) + QStringLiteral("/gateway_monitor_dead.png"));

  t._clear_broker_gateway_monitor_panels();
  EXPECT_FALSE(label->isVisibleTo(panel));
  close_broker_gateway_socket(key.data);
  set_broker_gateway_endpoints({});
}

// A failure reported from a trade worker reaches the panels on the GUI thread.
TEST_F(TradeAccountsFixture, ReconnectFailuresFromAWorkerUpdateThePanels) {
  MainWindow& w = open();
  w.show();
  ChartPanel* panel = MainWindowTestAccess::add_panel(w);
  auto* label = panel->findChild<QLabel*>(QStringLiteral("brokerGatewayMonitor"));
  ASSERT_NE(label, nullptr);
  int polls = 0;
  w.register_handler("_schedule_live_trades_poll", [&] { ++polls; });
  MainWindowTradeAccounts& t = accounts_of();
  t.reconnect_state().set_attempt(2);
  std::thread worker([&] { t.reconnect_state().reconnect_failed("socket lost", 0, false, Json(), 10); });
  worker.join();
  EXPECT_TRUE(
      wait_until([&] { return label->text().contains(QStringLiteral("Try{2} - Connecting ...")); }, 5000))
      << label->text().toStdString();
  EXPECT_TRUE(wait_until([&] { return polls == 1; }, 5000));
}

}  // namespace main_window_trade_accounts_test
}  // namespace vantrel
