#include "ui/accounts/trade_accounts.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMutexLocker>
#include <QRecursiveMutex>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "application/trading_runtime/symbol_metadata_cache.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/config.h"
#include "core/field_rules.h"
#include "core/user_archives.h"
#include "core/value_rules.h"
#include "desktop_api/broker_gateway_socket.h"
#include "desktop_api/broker_gateway_urls.h"
#include "local_meta/activity_gate.h"
#include "local_meta/chart_feed.h"
#include "support/darid_izor_connection.h"
#include "support/local_peer_gateway.h"
#include "support/loopback_gateway_session.h"
#include "support/loopback_http_server.h"
#include "support/loopback_relay.h"
#include "support/main_window_test_access.h"
#include "support/recording_trade_accounts.h"
#include "support/simulated_terminal_install.h"
#include "support/temp_store.h"
#include "support/trade_accounts_window_fixture.h"
#include "support/zip_reader.h"
#include "trading/demo_engine.h"
#include "trading/demo_engine_repo.h"
#include "ui/accounts/darid_izor.h"
#include "ui/accounts/symbol_dock.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/main_window.h"
#include "ui/main_window_menus.h"
#include "ui/positions/positions_monitor.h"
#include "ui/symbols/symbol_scopes.h"

namespace vantrel {
namespace trade_accounts_test {

struct TradeAccountsFixture : test::TradeAccountsWindowFixture {
  std::string stored_selection() { return store->get_state("trade_accounts.selected"); }
};

TEST_F(TradeAccountsFixture, SelectingACachedDemoAccountLoadsItAndTradesAtOnce) {
  MainWindow& w = open();
  PositionsMonitor& monitor = *w.positions_monitor();
  // Each poll of the monitor begins by clearing the real-server quotes: the
  // overlay is read there, in the poll the monitor's start sends at once.
  int polls = 0;
  std::string overlay_during;
  QObject::connect(&monitor, &PositionsMonitor::stream_quotes_cleared, &w, [&] {
    ++polls;
    auto* label = w.findChild<QLabel*>(QStringLiteral("kelmPlanLoadingLabel"));
    auto* overlay = w.findChild<QWidget*>(QStringLiteral("kelmPlanLoadingOverlay"));
    if (label && overlay && overlay->isVisibleTo(&w)) overlay_during = label->text().toStdString();
  });
  w.show();
  ASSERT_FALSE(monitor.timer_running());
  TradeAccounts& t = accounts_of();
  t._select_trade_account_demo(" 1001 ");
  // Started once: its timer runs and one demo fetch went out within the select.
  EXPECT_TRUE(monitor.timer_running());
  EXPECT_EQ(polls, 1);
  EXPECT_EQ(monitor.workers_started(), 1);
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
  EXPECT_EQ(left, (std::vector<std::string>{"demo_selected"}));
  EXPECT_EQ(w.windowTitle().toStdString(), "1001 / Vantrel Demo / Demo -> Connected");
  auto* overlay = w.findChild<QWidget*>(QStringLiteral("kelmPlanLoadingOverlay"));
  EXPECT_TRUE(!overlay || !overlay->isVisible());
  // The fetch reached the demo broker and its answer applied.
  EXPECT_TRUE(wait_until(
      [&] { return !monitor.poll_inflight() && monitor.live_trades_last_update_ms() == clock.wall_ms(); },
      5000));
  EXPECT_EQ(monitor.live_trades_last_error(), "");
}

TEST_F(TradeAccountsFixture, ADemoAccountMissingFromTheCacheGivesDataOnlyQuietly) {
  open();
  TradeAccounts& t = accounts_of();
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
  TradeAccounts& t = accounts_of();
  const std::vector<std::function<void()>> requests = {
      [&] { t._select_trade_account(3); },
      [&] { t._select_broker_account(4); },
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
  TradeAccounts& t = accounts_of();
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

// The manager opens the dialog behind the gate, marks the persisted account
// on its own section, selects what the dialog asks for and refreshes after.
TEST_F(TradeAccountsFixture, TheManagerRunsTheDialogAndSelectsThroughIt) {
  open();
  TradeAccounts& t = accounts_of();
  auto dock_refreshes_since = [this, start = window->symbol_dock().refresh_requests()]() mutable {
    const int now = window->symbol_dock().refresh_requests();
    const int since = now - start;
    start = now;
    return since;
  };
  t._select_trade_account_demo("1001");
  t._select_trade_account_vantrel();
  accounts->menu_refreshes.clear();
  std::vector<bool> refreshes_inside;
  accounts->while_open = [&](test::RecordingTradeAccountsDialog& dialog) {
    dialog.accounts_changed();
    dialog.selection_requested("vantrel:demo:1001");
    refreshes_inside = accounts->menu_refreshes;
  };
  (void)dock_refreshes_since();
  t._open_trade_accounts_manager(" DEMO ");
  ASSERT_EQ(accounts->dialogs.size(), 1u);
  const test::OpenedTradeAccountsDialog& demo = accounts->dialogs.back();
  EXPECT_EQ(demo.options.initial_section, "demo");
  EXPECT_TRUE(demo.options.disable_remote_broker_accounts);
  EXPECT_EQ(demo.current_key, "");  // data only was persisted when it opened
  EXPECT_TRUE(demo.ran);
  EXPECT_EQ(refreshes_inside, (std::vector<bool>{false}));
  EXPECT_EQ(window->persisted_trade_account().key, "vantrel:demo:1001");
  EXPECT_EQ(status_message(), "Demo account loaded.");
  EXPECT_EQ(accounts->menu_refreshes, (std::vector<bool>{false, false}));
  EXPECT_GE(dock_refreshes_since(), 1);

  // Which sections mark the persisted demo account.
  accounts->while_open = nullptr;
  const std::pair<const char*, const char*> marks[] = {
      {"demo", "vantrel:demo:1001"}, {"darid-izor", ""}, {"accounts", "vantrel:demo:1001"}};
  for (const auto& [section, key] : marks) {
    SCOPED_TRACE(section);
    t._open_trade_accounts_manager(section);
    EXPECT_EQ(accounts->dialogs.back().options.initial_section, section);
    EXPECT_EQ(accounts->dialogs.back().current_key, key);
  }

  // Without a dialog the manager opens nothing and refreshes nothing.
  window->trade_accounts().set_dialog_factory({});
  window->refresh_command_availability();
  (void)dock_refreshes_since();
  t._open_trade_accounts_manager("demo");
  EXPECT_EQ(dock_refreshes_since(), 0);
}

// A Darid-Izor request goes to the connection lifecycle; without one it is
// only recorded: persisted and marked in menu and dock, the effective
// selection left as it was.
TEST_F(TradeAccountsFixture, ADaridIzorRequestIsRecordedOrHandedOn) {
  test::SimulatedTerminalInstall sim(*store);
  open();
  TradeAccounts& t = accounts_of();
  DaridIzorLifecycle& lifecycle = *window->darid_izor();
  t.set_darid_izor(nullptr);  // as before the window builds its lifecycle
  QAction* data_only = window->menus().act_trade_only_vantrel();
  t._select_trade_account_demo("1001");
  EXPECT_FALSE(data_only->isChecked());
  t._select_trade_account_by_key("darid-izor:local:5");
  EXPECT_EQ(stored_selection(), "darid-izor:local:5");
  EXPECT_EQ(window->persisted_trade_account().key, "darid-izor:local:5");
  EXPECT_EQ(window->selected_trade_account().key, "vantrel:demo:1001");
  EXPECT_FALSE(data_only->isChecked());
  EXPECT_EQ(lifecycle.connection_state(), "idle");

  // The window's own lifecycle takes each request, as its log and state tell.
  t.set_darid_izor(&lifecycle);
  std::vector<std::pair<std::string, Json>> events;
  lifecycle.on_log_event = [&, fixture_log = lifecycle.on_log_event](const std::string& event,
                                                                     const Json& fields) {
    fixture_log(event, fields);
    events.emplace_back(event, fields);
  };
  const auto handed = [&] {
    std::vector<long long> ids;
    for (const auto& [event, fields] : events) {
      if (event == "local_meta_connection_failed" || event == "local_meta_connection_started") {
        ids.push_back(fields.value("account_id", -1LL));
      } else if (event == "local_meta_runtime_fallback" &&
                 fields.value("reason", std::string()) == "invalid_local_meta_account") {
        ids.push_back(0);
      }
    }
    return ids;
  };
  // Ids from records and the wire are read by their callers (positive_id) first.
  t._select_local_meta_account(positive_id(Json("7")).value_or(0));
  EXPECT_EQ(handed(), (std::vector<long long>{7}));
  EXPECT_EQ(lifecycle.connection_state(), "failed");
  EXPECT_EQ(status_message(),
            "Darid-Izor account switch failed: Saved Darid-Izor account was not found. Vantrel is running in "
            "data-only mode for this session.");
  EXPECT_EQ(stored_selection(), "darid-izor:local:5");  // the lifecycle decides
  // An invalid id is the lifecycle's to report too; nothing is persisted here.
  t._select_local_meta_account(0);
  t._select_local_meta_account(positive_id(Json("abc")).value_or(0));
  EXPECT_EQ(handed(), (std::vector<long long>{7, 0, 0}));
  EXPECT_EQ(lifecycle.connection_error(),
            "Invalid saved Darid-Izor account id. Vantrel is running in data-only mode for this session.");
  EXPECT_EQ(stored_selection(), "darid-izor:local:5");

  // Account 7 saved on the terminal: the lifecycle logs in to it and connects.
  ASSERT_TRUE(store->upsert_local_meta_account_cache(sim.account_record(7)));
  t._select_local_meta_account(7);
  EXPECT_EQ(handed(), (std::vector<long long>{7, 0, 0, 7}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return lifecycle.connection_state() == "connected"; }, 15000))
      << lifecycle.connection_state() << ": " << lifecycle.connection_error();
  EXPECT_EQ(stored_selection(), "darid-izor:local:7");
  EXPECT_EQ(window->selected_trade_account().key, "darid-izor:local:7");
  // The terminal was opened at the account's own path and asked whose account it holds.
  std::vector<std::string> calls;
  for (const Mt5Call& call : sim.terminal->call_log()) {
    if (call.operation == "initialize")
      calls.push_back("initialize " + call.arguments.value("path", std::string()));
    if (call.operation == "account_info") calls.push_back("account_info");
  }
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0], "initialize " + sim.terminal_path);
  EXPECT_EQ(calls[1], "account_info");
  window.reset();  // its runtime goes before the terminal
}

// What the constructor makes of the stored selection.
TEST_F(TradeAccountsFixture, StartUpRestoresTheStoredSelection) {
  struct Case {
    const char* stored;
    const char* persisted;
    const char* effective;
    const char* stored_after;
    const char* local_meta_state;
    const char* session;  // empty: none
    const char* message;
  };
  // A demo account is selected again, so its session is back at once.
  const Case cases[] = {
      {"vantrel:demo:1001", "vantrel:demo:1001", "vantrel:demo:1001", "vantrel:demo:1001", "idle",
       "demo:1001", "Demo account loaded."},
      {"vantrel:demo:4040", "vantrel:data-only", "vantrel:data-only", "vantrel:data-only", "idle", "", ""},
      {"vantrel:remote:3", "vantrel:data-only", "vantrel:data-only", "vantrel:data-only", "idle", "", ""},
      {"broker:local:4", "vantrel:data-only", "vantrel:data-only", "vantrel:data-only", "idle", "", ""},
      {"darid-izor:local:5", "darid-izor:local:5", "vantrel:data-only", "darid-izor:local:5", "pending", "",
       ""},
      // The broker-firm placeholder has nothing to connect: data only.
      {"ruvo:not-implemented", "vantrel:data-only", "vantrel:data-only", "vantrel:data-only", "idle", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    window.reset();
    ASSERT_TRUE(store->set_state("trade_accounts.selected", c.stored));
    open();
    EXPECT_EQ(window->persisted_trade_account().key, c.persisted);
    EXPECT_EQ(window->selected_trade_account().key, c.effective);
    EXPECT_EQ(stored_selection(), c.stored_after);
    EXPECT_EQ(window->darid_izor()->connection_state(), c.local_meta_state);
    EXPECT_EQ(accounts_of()._mt5_proxy_session(), *c.session ? Json(c.session) : Json());
    EXPECT_EQ(status_message(), c.message);
    // The runtime is the effective selection's.
    EXPECT_EQ(accounts_of()._selected_trade_engine()->is_active_for(window->selected_trade_account()), true);
    // The Darid-Izor account's own status waits with it.
    const Json overrides = window->darid_izor()->status_overrides();
    EXPECT_EQ(overrides.contains("5"), std::string(c.local_meta_state) == "pending");
    if (overrides.contains("5")) {
      EXPECT_EQ(overrides["5"]["connection_status"], "pending");
    }
  }
}

// The live positions are made sane for display only while broker time
// applies: a broker or Darid-Izor account or session, or a Darid-Izor key.
TEST_F(TradeAccountsFixture, LivePositionsAreSanitisedUnderBrokerTimeOnly) {
  open();
  TradeAccounts& t = accounts_of();
  const Json rows = Json::array({Json{{"ticket", 1}, {"price_open", 1.105}, {"sl", 110.5}}});
  struct Case {
    const char* name;
    std::function<void()> arrange;
    Json key;
    bool sanitised;
  };
  const Case cases[] = {
      {"data only", [&] { t._select_trade_account_vantrel(); }, Json(), false},
      {"demo", [&] { t._select_trade_account_demo("1001"); }, Json(), false},
      {"demo with a demo key", [&] { t._select_trade_account_demo("1001"); }, Json("vantrel:demo:1001"),
       false},
      {"a Darid-Izor key", [&] { t._select_trade_account_vantrel(); }, Json("darid-izor:local:5"), true},
      {"a Darid-Izor session", [&] { t.set_session(Json("darid-izor:5"), "darid-izor", 1, 5); }, Json(), true},
      {"a Darid-Izor account in force",
       [&] {
         t._select_trade_account_vantrel();
         (void)t._set_selected_trade_account_state("darid-izor:local:5", false);
       },
       Json(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    const Json shown = t._broker_sanitize_live_positions_for_display(rows, c.key);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_DOUBLE_EQ(shown[0]["sl"].get<double>(), c.sanitised ? 0.0 : 110.5);
  }
}

// The seven questions the trading code asks, one row per situation.
TEST_F(TradeAccountsFixture, Questions) {
  // The demo broker on a database of its own, with no symbol catalog synced.
  _install_repo(std::make_shared<DemoRepo>(DemoRepoOptions{home_path() + "/demo.db", &clock, 5000}));
  test::SimulatedTerminalInstall sim(*store);
  open();
  TradeAccounts& t = accounts_of();
  const std::string data_only_message = selected_trade_account_unavailable_message(
      parse_selected_trade_account_state("vantrel:data-only"), TRADE_ACCOUNT_RELEASE_GATE);
  const std::string not_connected =
      "Darid-Izor is not connected. Select the Darid-Izor account in Accounts to retry; trading is blocked "
      "until it connects.";
  const std::string connecting =
      "Darid-Izor is still connecting. Trading stays blocked until the connection succeeds.";
  const std::string timed_out = not_connected + " Details: Darid-Izor connection timed out.";
  const auto darid_izor = [&](const std::string& state, const std::string& error) {
    t._select_trade_account_vantrel();
    MainWindowTestAccess::set_persisted(*window, "darid-izor:local:5");
    MainWindowTestAccess::set_local_meta_state(*window, state, error);
  };
  // Connected afresh on the simulated terminal, which opens the activity gate again.
  const auto connected_darid_izor = [&] {
    t._select_trade_account_vantrel();
    test::connect_darid_izor_account(*window, *store, sim, 5);
  };
  struct Case {
    const char* name;
    std::function<void()> arrange;
    bool can_trade;
    std::string message;  // why trading is unavailable
    const char* symbol;
    bool can_trade_symbol;
    std::string symbol_message;
    bool requires_proxy;
    long long local_id;
    bool connected;
  };
  const Case cases[] = {
      {"data only", [&] { t._select_trade_account_vantrel(); }, false, data_only_message, "EURUSD", false,
       data_only_message, false, 0, false},
      {"demo, empty catalog", [&] { t._select_trade_account_demo("1001"); }, true, "", "eurusd", false,
       std::string(DEMO_CATALOG_SYNC_ERROR), true, 0, true},
      {"Darid-Izor connecting", [&] { darid_izor("connecting", ""); }, false, connecting, "EURUSD", false,
       connecting, false, 0, false},
      {"Darid-Izor timed out", [&] { darid_izor("timed_out", "Darid-Izor connection timed out."); }, false,
       timed_out, "EURUSD", false, timed_out, false, 0, false},
      {"Darid-Izor pending at start-up", [&] { darid_izor("pending", ""); }, false, data_only_message,
       "EURUSD", false, data_only_message, false, 0, false},
      {"remote on a demo session",
       [&] {
         (void)t._set_selected_trade_account_state("vantrel:remote:3", false);
         t.set_session(Json("demo:1001"), "demo-local", 1, 0);
       },
       false, "", "EURUSD", false, "EURUSD is not tradable on the selected trading account.", true, 3, false},
      {"Darid-Izor connected, lock or gate missing",
       [&] {
         connected_darid_izor();
         (void)quiesce_local_meta_activity();  // a drain closed the gate
       },
       false, "", "XAUUSD", false, "XAUUSD is not tradable on the selected trading account.", true, 5, true},
      {"Darid-Izor connected, empty symbol cache", connected_darid_izor, true, "", "xauusd", true,
       "XAUUSD is not tradable on the selected trading account.", true, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    EXPECT_EQ(t._selected_trade_account_can_trade(), c.can_trade);
    if (!c.message.empty()) {
      EXPECT_EQ(t._selected_trade_account_unavailable_message(), c.message);
    }
    EXPECT_EQ(t._selected_trade_account_can_trade_symbol(c.symbol), c.can_trade_symbol);
    EXPECT_EQ(t._selected_trade_account_symbol_unavailable_message(c.symbol), c.symbol_message);
    EXPECT_EQ(t._selected_trade_account_requires_proxy(), c.requires_proxy);
    EXPECT_EQ(t._selected_trade_account_local_id(), c.local_id);
    EXPECT_EQ(t._selected_trade_account_is_proxy_connected(), c.connected);
    EXPECT_FALSE(t._selected_trade_account_can_trade_symbol("  "));
  }

  // A Darid-Izor cache holding only the broker spelling: the symbol is
  // tradable when it resolves to that spelling.
  connected_darid_izor();
  ASSERT_TRUE(window->symbol_scopes().set_cached_symbols_for_account("darid-izor:local:5", {"EURUSD.m"}));
  EXPECT_TRUE(t._selected_trade_account_can_trade_symbol("eurusd.m"));
  EXPECT_FALSE(t._selected_trade_account_can_trade_symbol("XAUUSD"));
  window.reset();  // its runtime goes before the terminal
  _install_repo(nullptr);
}

TEST_F(TradeAccountsFixture, SymbolMappingsOnTheRealTables) {
  open();
  TradeAccounts& t = accounts_of();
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
    const long long account = to_int_or(id, 0);  // read as its callers read it
    EXPECT_EQ(t._resolve_trade_symbol_for_account("eurusd", account), "EURUSD");
    EXPECT_EQ(t._resolve_system_symbol_for_account("eurusd", account), "EURUSD");
    EXPECT_TRUE(t._get_remote_account_symbol_map(account).empty());
  }
  EXPECT_EQ(t._resolve_trade_symbol_for_account("  ", 4), "");
}

// A positions poll runs the row pass on its worker over the inputs copied
// before it, and order workers resolve symbols through the engines' gateway,
// while the GUI thread saves mappings and switches the selection. Run under
// -DVANTREL_SANITIZE=thread this must stay free of reports.
TEST_F(TradeAccountsFixture, TradeWorkersReadWhileTheGuiThreadSavesMappings) {
  open();
  TradeAccounts& t = accounts_of();
  (void)t._set_selected_trade_account_state("vantrel:remote:4", false);
  ASSERT_EQ(t._set_account_broker_symbol_mapping(4, "XAUUSD", "GOLD"), "GOLD");
  const TradeRowsPassInputs inputs = t.trade_rows_pass_inputs(4);
  Json rows = Json::array();
  for (int i = 0; i < 200; ++i) rows.push_back(Json{{"ticket", i + 1}, {"symbol", "gold"}, {"volume", 0.1}});
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::thread poll([&] {
    for (int i = 0; i < 20; ++i) {
      const Json out = _normalize_proxy_trade_rows_for_account(rows, inputs);
      if (out.size() != 200 || out[199]["symbol"] != "XAUUSD") ++wrong;
    }
    done = true;
  });
  std::thread order([&] {
    const TradeGateway& gateway = t;
    while (!done) {
      const Result<std::string> symbol = gateway.resolve_trade_symbol_for_account("xauusd", 4);
      if (!symbol.ok || (symbol.data != "GOLD" && symbol.data != "XAUUSD")) ++wrong;
      (void)gateway.mt5_proxy_connection();
      (void)gateway.selected_trade_account_local_id();
    }
  });
  for (int i = 0; !done && i < 300; ++i) {
    const std::string n = std::to_string(i);
    (void)t._set_account_broker_symbol_mapping(4, "S" + n, "B" + n);
    if (i % 50 == 0)
      (void)t._set_selected_trade_account_state(i % 100 ? "vantrel:remote:4" : "vantrel:data-only", false);
    t.set_session(Json("remote:" + n), "relay", 1, 4);
  }
  poll.join();
  done = true;
  order.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(t._get_account_broker_symbol_mapping(4, "XAUUSD", "remote"), "GOLD");
}

// The installed connection carries the owning account, and an operation's
// optional account id resolves to it or to the selection.
TEST_F(TradeAccountsFixture, InstalledConnectionAndTheActingAccount) {
  open();
  TradeAccounts& t = accounts_of();
  const TradeGateway& gateway = t;
  t.set_session(Json("remote:9::token"), "relay", 8900, 7);
  TradeConnectionContext c = gateway.mt5_proxy_connection();
  EXPECT_EQ(c.session, "remote:9::token");
  EXPECT_EQ(c.host, "relay");
  EXPECT_EQ(c.port, 8900);
  EXPECT_EQ(c.account_id, 7);
  EXPECT_TRUE(c.is_ready());

  t._select_trade_account_demo("1001");
  c = gateway.mt5_proxy_connection();
  EXPECT_EQ(c.session, "demo:1001");
  EXPECT_EQ(c.account_id, 0);
  EXPECT_TRUE(c.is_ready());
  // Leaving the account removes the session and its owner; host and port stay.
  t._select_trade_account_vantrel();
  c = gateway.mt5_proxy_connection();
  EXPECT_EQ(c.host, "demo-local");
  EXPECT_EQ(c.account_id, 0);
  EXPECT_FALSE(c.is_ready());
  EXPECT_FALSE((TradeConnectionContext{"demo-local", 1, "  ", 0}.is_ready()));
  EXPECT_FALSE((TradeConnectionContext{"demo-local", 0, "demo:1001", 0}.is_ready()));
  EXPECT_FALSE((TradeConnectionContext{"", 1, "demo:1001", 0}.is_ready()));

  const struct {
    const char* name;
    std::function<void()> select;
    long long selected;
  } selections[] = {
      {"remote", [&] { (void)t._set_selected_trade_account_state("vantrel:remote:3", false); }, 3},
      {"Darid-Izor", [&] { (void)t._set_selected_trade_account_state("darid-izor:local:5", false); }, 5},
      {"data only", [&] { t._select_trade_account_vantrel(); }, 0},
      {"demo", [&] { t._select_trade_account_demo("1001"); }, 0},
  };
  for (const auto& s : selections) {
    SCOPED_TRACE(s.name);
    s.select();
    EXPECT_EQ(t.commands()._resolve_proxy_mapping_account_id(7), 7);
    // An id from a record or the wire is read by its caller (to_whole_int) first.
    EXPECT_EQ(t.commands()._resolve_proxy_mapping_account_id(to_whole_int(Json(" 7 ")).value_or(0)), 7);
    for (const Json& id : {Json(0), Json(-1), Json("x"), Json(), Json(0.5)}) {
      SCOPED_TRACE(id.dump());
      EXPECT_EQ(t.commands()._resolve_proxy_mapping_account_id(to_whole_int(id).value_or(0)), s.selected);
    }
    EXPECT_EQ(t.commands()._resolve_proxy_mapping_account_id(), s.selected);
  }
}

// Order workers copy the connection while the GUI thread installs one
// after another; every copy must be one whole installation. Run under
// -DVANTREL_SANITIZE=thread this must stay free of reports.
TEST_F(TradeAccountsFixture, WorkersNeverSeeATornConnection) {
  open();
  TradeAccounts& t = accounts_of();
  const TradeGateway& gateway = t;
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::atomic<long long> reads{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&] {
      while (!done) {
        const TradeConnectionContext c = gateway.mt5_proxy_connection();
        const std::string id = std::to_string(c.account_id);
        const bool whole = c.account_id == 0 ? c.session.empty()
                                             : c.session == "remote:" + id && c.host == "relay-" + id &&
                                                   c.port == c.account_id;
        if (!whole) ++torn;
        (void)t.commands()._resolve_proxy_mapping_account_id(0);
        ++reads;
      }
    });
  }
  for (long long i = 1; i <= 10'000; ++i) {
    const std::string id = std::to_string(i);
    t.set_session(Json("remote:" + id), "relay-" + id, static_cast<int>(i), i);
  }
  // Let the readers see the last installation too.
  const long long seen = reads.load();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (reads.load() < seen + 100 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  done = true;
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(torn, 0);
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(gateway.mt5_proxy_connection().account_id, 10'000);
}

// A Darid-Izor symbol's exact spelling: the chart feed's metadata of its
// own account (learned from the terminal) first, then the metadata cache of
// the account's scope, then the account's own symbol list.
TEST_F(TradeAccountsFixture, DaridIzorExactSymbolsOverTheThreeSources) {
  test::SimulatedTerminalInstall sim(*store);
  sim.terminal->set_symbols(Json::array({Json{{"name", "EURUSD.m"}}}));
  ASSERT_TRUE(store->upsert_local_meta_account_cache(sim.account_record(7)));
  if (!local_meta_activity_accepting()) {
    ASSERT_GT(resume_local_meta_activity(), 0);
  }
  open();
  TradeAccounts& t = accounts_of();
  SymbolScopes& scopes = window->symbol_scopes();
  const std::string key = "darid-izor:local:7";
  (void)t._set_selected_trade_account_state(key, false);
  // The feed warms up the account's listed symbols; the list then goes again.
  ASSERT_TRUE(scopes.set_cached_symbols_for_account(key, {"EURUSD.m"}));
  auto* feed = dynamic_cast<LocalMetaChartFeed*>(window->feed());
  ASSERT_NE(feed, nullptr);
  feed->warmup_local_meta_async();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return feed->local_meta_cached_symbol_metadata().contains("EURUSD.m"); }, 15000));
  (void)scopes.set_cached_symbols_for_account(key, {});
  ASSERT_TRUE(scopes.cached_symbols_for_account(key).empty());

  EXPECT_EQ(t._resolve_trade_symbol_for_account("eurusd.m", 7), "EURUSD.m");
  EXPECT_EQ(t._resolve_system_symbol_for_account("eurusd.m", 7), "EURUSD.M");
  // Account 9 is not the feed's: its metadata is not used.
  EXPECT_EQ(t._local_meta_exact_symbol_for_account("eurusd.m", 9), "eurusd.m");
  // The scope's cache where the feed names no spelling; the feed's wins over it.
  ASSERT_TRUE(window->symbol_metadata_cache().merge(
      key, Json{{"GBPUSD.x", {{"name", "GBPUSD.x"}}}, {"EURUSD.M", {{"name", "EURUSD.M"}}}}));
  EXPECT_EQ(t._local_meta_exact_symbol_for_account("gbpusd.X", 7), "GBPUSD.x");
  EXPECT_EQ(t._local_meta_exact_symbol_for_account("eurusd.m", 7), "EURUSD.m");
  // The account's list where neither names it.
  EXPECT_EQ(t._local_meta_exact_symbol_for_account("xauusd.PRO", 7), "xauusd.PRO");
  ASSERT_TRUE(scopes.set_cached_symbols_for_account(key, {"XAUUSD.pro"}));
  EXPECT_EQ(t._local_meta_exact_symbol_for_account("xauusd.PRO", 7), "XAUUSD.pro");
  EXPECT_EQ(t._local_meta_exact_symbol_for_account(" ", 7), "");
}

using test::LoopbackGatewaySession;

// The monitor on every panel, from the status of a session on the loopback gateway.

TEST_F(TradeAccountsFixture, GatewayMonitorOnThePanels) {
  LoopbackGatewaySession session;
  const Result<std::string>& key = session.key;
  ASSERT_TRUE(key.ok) << key.error;

  MainWindow& w = open();
  w.resize(1200, 800);
  w.show();
  ChartPanel* panel = MainWindowTestAccess::add_panel(w);
  ASSERT_NE(panel, nullptr);
  auto* label = panel->findChild<QLabel*>(QStringLiteral("brokerGatewayMonitor"));
  ASSERT_NE(label, nullptr);
  TradeAccounts& t = accounts_of();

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
}

// The record of a loopback session in the real store: its text holds no
// plain token, loading gives the token back, and a settings archive of the
// store leaves the record out.
TEST_F(TradeAccountsFixture, TheReconnectRecordOfALoopbackSession) {
  LoopbackGatewaySession session("tok-loopback-secret");
  ASSERT_TRUE(session.key.ok) << session.key.error;
  open();
  TradeAccounts& t = accounts_of();
  EXPECT_FALSE(t._remember_broker_gateway_reconnect_state(7, "demo:1001"));  // not a gateway session
  ASSERT_TRUE(t._remember_broker_gateway_reconnect_state(7, session.key.data));
  const std::string stored = store->get_state("broker_gateway_reconnect_state:7");
  EXPECT_EQ(stored.find("tok-loopback-secret"), std::string::npos) << stored;
  EXPECT_NE(stored.find("reconnect_token_protected"), std::string::npos);
  const Json loaded = t._load_broker_gateway_reconnect_state(7);
  EXPECT_EQ(loaded["reconnect_token"], "tok-loopback-secret");
  EXPECT_EQ(loaded["session_epoch"], "3");
  EXPECT_EQ(loaded["session_id"], "s-1");
  EXPECT_EQ(loaded["trading_account"], "1001");
  EXPECT_EQ(loaded["account_id"], 7);
  EXPECT_EQ(loaded["saved_at_ms"], clock.wall_ms());

  const SettingsExportResult archive =
      export_user_settings(config::db_file(), config::data_dir(), home_path() + "/settings");
  bool any_record = false;
  for (const ArchiveMember& member : test::read_zip(archive.path))
    any_record = any_record || member.data.find("broker_gateway_reconnect_state") != std::string::npos ||
                 member.data.find("reconnect_token") != std::string::npos;
  EXPECT_FALSE(any_record);

  t._clear_broker_gateway_reconnect_state(7);
  EXPECT_TRUE(t._load_broker_gateway_reconnect_state(7).empty());
}

// The reconnect state as the window keeps it, step by step on the fixture's
// clock; the block is lifted by the check time of the broker account cache.
TEST_F(TradeAccountsFixture, ReconnectStateOnTheInjectedClock) {
  MainWindow& w = open();
  w.show();
  ChartPanel* panel = MainWindowTestAccess::add_panel(w);
  auto* label = panel->findChild<QLabel*>(QStringLiteral("brokerGatewayMonitor"));
  ASSERT_NE(label, nullptr);
  TradeAccounts& t = accounts_of();
  struct Step {
    const char* name;
    std::function<void()> act;
    int attempt;
    bool exhausted;
    qint64 next_in_ms;  // 0: no next attempt
    const char* note;   // in the monitor; "" for none, nullptr: the monitor is not updated
    bool danger;
  };
  const Step steps[] = {
      {"the driver starts attempt 3", [&] { t.reconnect_state().set_attempt(3); }, 3, false, 0, nullptr,
       false},
      {"a failure with attempt 0 is attempt 3", [&] { t._broker_gateway_reconnect_failed("socket lost"); }, 3,
       false, 5000, "Try{3} - Connecting ...", false},
      {"attempt 4 fails on the driver's delay",
       [&] { t._broker_gateway_reconnect_failed("socket lost", 4, false, Json(), 2500); }, 3, false, 2500,
       "Try{4} - Connecting ...", false},
      {"attempt 5 fails", [&] { t._broker_gateway_reconnect_failed("socket lost", 5); }, 3, true, 60000, "",
       true},
      {"a silent attempt fails", [&] { t._broker_gateway_reconnect_failed("again", 0, true); }, 3, true,
       60000, nullptr, true},
      {"a session is live again", [&] { t._reset_broker_gateway_reconnect_state(); }, 0, false, 0, nullptr,
       true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const QString before = label->text();
    clock.advance_ms(1000);
    step.act();
    const auto snapshot = t.reconnect_state().snapshot();
    EXPECT_EQ(snapshot.attempt, step.attempt);
    EXPECT_EQ(snapshot.exhausted, step.exhausted);
    EXPECT_EQ(snapshot.next_ms, step.next_in_ms ? clock.wall_ms() + step.next_in_ms : 0);
    if (!step.note) {
      EXPECT_EQ(label->text(), before);
      continue;
    }
    if (*step.note) {
      EXPECT_TRUE(label->text().contains(QString::fromUtf8(step.note))) << label->text().toStdString();
    }
    EXPECT_FALSE(label->text().contains(QStringLiteral("Try{")) && !*step.note);
    EXPECT_EQ(label->textFormat() == Qt::RichText, step.danger);
  }

  // Rejections of account 7 twice, then 9: 9 is counted once; two more block it.
  for (const long long id : {7, 7, 9})
    EXPECT_FALSE(t._record_broker_gateway_auth_rejected(id, "401 rejected"));
  EXPECT_EQ(t.reconnect_state().snapshot().auth_reject_count, 1);
  EXPECT_FALSE(t._broker_gateway_auth_reconnect_blocked(9));
  EXPECT_FALSE(t._record_broker_gateway_auth_rejected(9, "401 rejected"));
  EXPECT_TRUE(t._record_broker_gateway_auth_rejected(9, "401 rejected"));
  EXPECT_TRUE(label->text().contains(QStringLiteral("Dead")));
  const double blocked_at = t.reconnect_state().snapshot().auth_reject_blocked_at;
  EXPECT_DOUBLE_EQ(blocked_at, static_cast<double>(clock.wall_ms()) / 1000.0);

  // Polled questions keep blocked-at; a check time equal to it keeps the block.
  ASSERT_TRUE(store->upsert_broker_account_cache({{"id", 9}, {"last_checked_at", blocked_at}}));
  for (int i = 0; i < 10; ++i) {
    clock.advance_ms(500);
    EXPECT_TRUE(t._broker_gateway_auth_reconnect_blocked(9));
  }
  EXPECT_DOUBLE_EQ(t.reconnect_state().snapshot().auth_reject_blocked_at, blocked_at);
  EXPECT_DOUBLE_EQ(t._broker_gateway_account_last_checked_at(9), blocked_at);
  // A Test/Add after the block lifts it at the next question.
  ASSERT_TRUE(store->upsert_broker_account_cache({{"id", 9}, {"last_checked_at", blocked_at + 4}}));
  EXPECT_FALSE(t._broker_gateway_auth_reconnect_blocked(9));
  EXPECT_FALSE(t.reconnect_state().snapshot().auth_reject_blocked);
  EXPECT_EQ(t.reconnect_state().snapshot().auth_reject_count, 0);
}

// A failure reported from a trade worker reaches the panels on the GUI thread.
TEST_F(TradeAccountsFixture, ReconnectFailuresFromAWorkerUpdateThePanels) {
  MainWindow& w = open();
  w.show();
  ChartPanel* panel = MainWindowTestAccess::add_panel(w);
  auto* label = panel->findChild<QLabel*>(QStringLiteral("brokerGatewayMonitor"));
  ASSERT_NE(label, nullptr);
  // A relay account the monitor has polled once: its pending orders are
  // fresh on the window's clock, so a poll at the cadence lists positions
  // only, and a forced one would list the pending orders again.
  test::LoopbackRelay relay;
  ASSERT_TRUE(relay.listening());
  MainWindowTestAccess::open_release_gate(w);
  ASSERT_EQ(store->replace_remote_accounts_cache({Json{{"id", 3},
                                                       {"login", "5003"},
                                                       {"server_name", "Relay-Live"},
                                                       {"proxy_host", relay.host()},
                                                       {"proxy_port", relay.port()},
                                                       {"connection_token", "tok"}}}),
            1);
  TradeAccounts& t = accounts_of();
  (void)t._set_selected_trade_account_state("vantrel:remote:3", false);
  t.set_session(Json("relay-session::tok"), relay.host(), relay.port(), 3);
  PositionsMonitor& monitor = *w.positions_monitor();
  const auto commands = [&relay] {
    std::vector<std::string> out;
    for (const test::LoopbackRelayRequest& request : relay.requests())
      out.push_back(request.json.is_object() ? request.json.value("cmd", "") : std::string());
    return out;
  };
  monitor.schedule_live_trades_poll(true);
  ASSERT_TRUE(wait_until([&] { return monitor.workers_started() == 1 && !monitor.poll_inflight(); }, 5000));
  const std::size_t before = relay.requests().size();
  ASSERT_GT(before, 0u);
  int polls = 0;
  std::string label_at_poll;
  QObject::connect(&monitor, &PositionsMonitor::stream_quotes_cleared, &w, [&] {
    ++polls;
    label_at_poll = label->text().toStdString();
  });

  t.reconnect_state().set_attempt(2);
  std::thread worker([&] { t.reconnect_state().reconnect_failed("socket lost", 0, false, Json(), 10); });
  worker.join();
  EXPECT_TRUE(wait_until([&] { return polls == 1 && !monitor.poll_inflight(); }, 5000));
  EXPECT_TRUE(label_at_poll.find("Try{2} - Connecting ...") != std::string::npos) << label_at_poll;
  EXPECT_EQ(monitor.workers_started(), 2);
  ASSERT_TRUE(relay.wait_for_requests(before + 1, 5000));
  const std::vector<std::string> sent = commands();
  EXPECT_EQ(std::vector<std::string>(sent.begin() + static_cast<long>(before), sent.end()),
            std::vector<std::string>{"positions.list"});
  EXPECT_FALSE(monitor.timer_running());
}

TEST_F(TradeAccountsFixture, BrokerGatewayErrorsAndTheReconnectLockAsTheEnginesSeeThem) {
  MainWindow& w = open();
  // The broker-account engine holds the window's family as its gateway.
  TradeGateway& gateway = w.trade_accounts();
  EXPECT_TRUE(gateway.broker_gateway_error_needs_reconnect(
      "send failed: [WinError 10054] An existing connection was forcibly closed by the remote host"));
  EXPECT_FALSE(gateway.broker_gateway_error_needs_reconnect("broker gateway security mismatch"));
  EXPECT_FALSE(gateway.broker_gateway_error_needs_reconnect(""));

  QRecursiveMutex& lock = accounts_of()._broker_gateway_reconnect_lock();
  EXPECT_EQ(&lock, &accounts_of()._broker_gateway_reconnect_lock());
  // Re-entrant on one thread; another thread waits for the last unlock.
  QMutexLocker outer(&lock);
  QMutexLocker inner(&lock);
  std::atomic<bool> other_got_it{false};
  std::thread other([&] { other_got_it = lock.tryLock(50); if (other_got_it) lock.unlock(); });
  other.join();
  EXPECT_FALSE(other_got_it.load());
  inner.unlock();
  outer.unlock();
  std::thread after([&] { other_got_it = lock.tryLock(1000); if (other_got_it) lock.unlock(); });
  after.join();
  EXPECT_TRUE(other_got_it.load());
}

}  // namespace trade_accounts_test
}  // namespace vantrel
