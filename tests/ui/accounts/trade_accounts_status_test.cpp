// The runtime status of remote and broker accounts in their cached records,
// the refusal of trade commands without a live session, the window title of
// a failed relay connect, and the hidden trade-accounts menu, all on the
// real window over a real store.
#include <QAction>
#include <QMenu>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "storage/sqlite_store.h"
#include "support/loopback_relay.h"
#include "support/main_window_test_access.h"
#include "support/trade_accounts_window_fixture.h"
#include "ui/main_window.h"
#include "ui/main_window_menus.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/positions/positions_monitor.h"

namespace vantrel {
namespace trade_accounts_status_test {

// Seeds account records in the store first, then opens a window over it, drives the window's trade
// accounts through `t()` and reads the caches back as JSON, so the checks see what was persisted
// rather than what the window holds. `open()` from the base fixture gives an accounts family whose
// menu refreshes are recorded in `accounts->menu_refreshes`; the menu tests use `open_own()` so
// that real menu entries are built. Tests that need remote or broker accounts to be selectable
// open the release gate once the window exists.
constexpr const char* BROKER_NOT_CONNECTED =
    "Broker gateway socket is not connected. Open Broker Account, run Test & Add, then select the account "
    "again.";

struct AccountStatusFixture : test::TradeAccountsWindowFixture {
  // Parses the stored text anew on each call, so a result kept by a test is a snapshot and can
  // serve as the "before" side of a comparison.
  Json remote_list() { return Json::parse(store->get_state("trade_accounts.remote_cache.v1", "[]")); }
  // Returns a copy of the first record with this id, or a null Json when there is none. A record
  // lacking an id reads as id 0.
  Json broker_record(long long id) {
    for (const Json& record : Json::parse(store->get_state("trade_accounts.broker_cache.v1", "[]")))
      if (record.value("id", 0LL) == id) return record;
    return Json();
  }
  // Record i gets name R%02d and login 5000 + i, so 12 becomes "R12" with login "5012". The
  // records carry no proxy host, which a later test needs for a connect that stops early. A failed
  // ASSERT leaves only this helper, not its caller.
  void cache_remotes(int count) {
    std::vector<Json> items;
    for (int i = 1; i <= count; ++i) {
      char name[8];
      std::snprintf(name, sizeof name, "R%02d", i);
      items.push_back(Json{{"id", i}, {"display_name", name}, {"login", std::to_string(5000 + i)}});
    }
    ASSERT_EQ(store->replace_remote_accounts_cache(items), count);
  }
  TradeAccounts& t() { return window->trade_accounts(); }
};

// ---- runtime status

TEST_F(AccountStatusFixture, ARuntimeStatusRewritesOnlyTheRecordItNames) {
  ASSERT_EQ(store->replace_remote_accounts_cache(
                {Json{{"id", 7}, {"display_name", "seven"}, {"login", "77"}, {"connection_token", "tok"}},
                 Json{{"id", 8}, {"display_name", "eight"}, {"mt5_binding_status", "bound"}}}),
            2);
  // The check time of 100 is a marker: any update that stamped the broker record from the clock
  // would replace it visibly.
  ASSERT_EQ(store->upsert_broker_account_cache({{"id", 4}, {"login", "4004"}, {"last_checked_at", 100}}), 4);
  open();
  // Five seconds move the whole-second stamp by exactly 5, so a time taken while the window was
  // opening cannot pass for the time of the update.
  clock.advance_ms(5000);
  // Taken after opening, so that whatever start-up may write to the records belongs to the
  // baseline.
  const Json remotes_before = remote_list();

  // The padding, capitals and inner space are deliberate: " Connected " must be stored as
  // "connected", "Not Connected" as "not_connected", and the message loses only its outer spaces.
  t()._update_remote_account_runtime_status(7, " Connected ", "Not Connected", "  No terminal. ");
  const Json remotes = remote_list();
  ASSERT_EQ(remotes.size(), 2u);
  for (std::size_t i = 0; i < remotes.size(); ++i) {
    // Starting from the old record and comparing whole objects also catches lost or added fields,
    // such as a dropped connection_token on 7 or a changed "bound" on 8.
    Json expected = remotes_before[i];
    if (expected["id"] == 7) {
      expected["remote_container_status"] = "connected";
      expected["mt5_binding_status"] = "not_connected";
      expected["mt5_binding_message"] = "No terminal.";
      expected["last_binding_checked_at"] = clock.wall_ms() / 1000;
    }
    EXPECT_EQ(remotes[i], expected);
  }
  // One applied update asks for one menu refresh, with false: the entries are rebuilt without
  // selecting the stored account again.
  EXPECT_EQ(accounts->menu_refreshes, (std::vector<bool>{false}));

  // An id in neither cache, and a remote id that only a broker record
  // shares while no broker account is selected, change nothing.
  const Json broker_before = broker_record(4);
  for (long long id : {99LL, 4LL, 0LL})
    t()._update_remote_account_runtime_status(id, "connected", "connected", "x");
  EXPECT_EQ(remote_list(), remotes);
  EXPECT_EQ(broker_record(4), broker_before);
  EXPECT_EQ(accounts->menu_refreshes.size(), 1u);

  // The selected broker account keeps the lower-cased status and the
  // message, and its check time stays.
  (void)t()._set_selected_trade_account_state("broker:local:4", false);
  // The two statuses differ on purpose. The broker record has a single connection_status, and it
  // must take the third argument, not the second.
  t()._update_remote_account_runtime_status(4, "connected", "Not_Connected", "Check it.");
  const Json broker = broker_record(4);
  EXPECT_EQ(broker["connection_status"], "not_connected");
  EXPECT_EQ(broker["last_error"], "Check it.");
  EXPECT_EQ(broker["last_checked_at"], 100);
  t()._update_remote_account_runtime_status(4, "CONNECTED", "connected", "");
  EXPECT_EQ(broker_record(4)["connection_status"], "connected");
  // One remote and two broker updates make three refreshes; the three calls that matched nothing
  // added none.
  EXPECT_EQ(accounts->menu_refreshes, (std::vector<bool>{false, false, false}));
  EXPECT_EQ(remote_list(), remotes);
}

// ---- refusal

TEST_F(AccountStatusFixture, ABrokerCommandOnADemoSessionIsRefusedAndTheSessionDropped) {
  ASSERT_EQ(store->upsert_broker_account_cache({{"id", 4}, {"login", "4004"}}), 4);
  open();
  ASSERT_TRUE(store->set_state("mt5_proxy_session", "demo:1001"));
  (void)t()._set_selected_trade_account_state("broker:local:4", false);
  // Creates the mismatch under test: a broker account is selected while the installed session
  // belongs to a demo account.
  t().set_session(Json("demo:1001"), "demo-local", 1, 0);

  EXPECT_TRUE(t()._reject_remote_trade_without_mt5());
  EXPECT_TRUE(t()._mt5_proxy_session().is_null());
  EXPECT_EQ(t()._mt5_proxy_host(), "");
  EXPECT_EQ(t()._mt5_proxy_port(), 0);
  // The fallback "?" tells the two cases apart: "" means the key is still stored but emptied, "?"
  // would mean it is missing.
  EXPECT_EQ(store->get_state("mt5_proxy_session", "?"), "");
  EXPECT_EQ(t()._proxy_server_status(), "connected");
  EXPECT_EQ(t()._mt_server_status(), "disconnected");
  EXPECT_EQ(status_message(), BROKER_NOT_CONNECTED);
  // The status bar's own timer says how long the text stays.
  std::vector<int> shown_for;
  // Only direct children are searched and only active timers counted, so timers deeper in the
  // window cannot add an interval.
  for (QTimer* timer : window->statusBar()->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly))
    if (timer->isActive()) shown_for.push_back(timer->interval());
  EXPECT_EQ(shown_for, (std::vector<int>{12000}));
  EXPECT_EQ(broker_record(4)["connection_status"], "not_connected");
  EXPECT_EQ(broker_record(4)["last_error"], BROKER_NOT_CONNECTED);

  // Without any session a worker's refusal reaches the window on its thread.
  window->statusBar()->clearMessage();
  bool refused = false;
  // Account 4 is still selected, nullopt passes no session of its own, and 300 replaces the 12000
  // ms display time seen above.
  std::thread worker([&] { refused = t()._reject_remote_trade_without_mt5(4, std::nullopt, 300); });
  // The GUI thread is blocked here, so the refusal must return without waiting for it; a blocking
  // call to the window would deadlock. The join also makes reading `refused` free of a race.
  worker.join();
  EXPECT_TRUE(refused);
  // Runs the event loop, which is what delivers the worker's message to the status bar.
  ASSERT_TRUE(QTest::qWaitFor([&] { return status_message() == BROKER_NOT_CONNECTED; }, 10000));
  // The earlier refusal left "connected" because a session was installed when it came; with no
  // session at all the proxy counts as disconnected as well.
  EXPECT_EQ(t()._proxy_server_status(), "disconnected");
  EXPECT_TRUE(QTest::qWaitFor([&] { return status_message().empty(); }, 10000));  // after its 300 ms

  // A live relay session, and any selection that is no remote or broker account, trade on.
  t().set_session(Json("relay-session::tok"), "127.0.0.1", 8900, 4);
  EXPECT_FALSE(t()._reject_remote_trade_without_mt5());
  // A session handed in as an argument may carry outer spaces and still counts as live.
  EXPECT_FALSE(t()._reject_remote_trade_without_mt5(4, std::string(" broker-gateway:s-1 ")));
  t()._select_trade_account_demo("1001");
  EXPECT_FALSE(t()._reject_remote_trade_without_mt5(0, std::string("")));
  EXPECT_EQ(t()._mt5_proxy_session(), Json("demo:1001"));
}

// ---- a failed relay connect

TEST_F(AccountStatusFixture, AFailedRelayConnectShowsItsClassAndSupportCode) {
  test::LoopbackRelay relay;
  // Queued before the window opens, so the answer is ready when the connect asks for it. The relay
  // does reply, but with an error about the terminal.
  relay.push_reply(
      test::LoopbackRelayReply::of({{"ok", false}, {"error", "account_info request timed out"}}));
  ASSERT_EQ(store->replace_remote_accounts_cache({Json{{"id", 3},
                                                       {"login", "5001"},
                                                       {"server_name", "Relay-Live"},
                                                       {"account_type", "live/ECN"},
                                                       {"proxy_host", relay.host()},
                                                       {"proxy_port", relay.port()},
                                                       {"connection_token", "tok"}}}),
            1);
  open();
  // With the gate closed, selecting a remote account would only fall back to data only and no
  // connect would start.
  MainWindowTestAccess::open_release_gate(*window);
  t()._select_trade_account(3);
  const std::string failed =
      "5001 / Relay-Live / Live (ECN) -> MetaTrader is not connected for this remote account. Open the "
      "Remote "
      "Accounts page on the website. (MT5-BINDING-NOT-READY)";
  // The connect finishes asynchronously. The checks below do not wait again, so the status text,
  // the record and the session state must be settled by the time the title shows the failure.
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->windowTitle().toStdString() == failed; }, 15000))
      << window->windowTitle().toStdString();
  const std::string notice =
      "MetaTrader is not connected for this remote account. Open the Remote Accounts page on the website. "
      "Support "
      "code: MT5-BINDING-NOT-READY";
  EXPECT_EQ(status_message(), notice);
  const Json record = remote_list()[0];
  // The relay answered, so the container counts as connected and only the terminal binding is
  // marked as failed; the two server statuses below split the same way.
  EXPECT_EQ(record["remote_container_status"], "connected");
  EXPECT_EQ(record["mt5_binding_status"], "not_connected");
  EXPECT_EQ(record["mt5_binding_message"], notice);
  EXPECT_EQ(t()._proxy_server_status(), "connected");
  EXPECT_EQ(t()._mt_server_status(), "disconnected");
  EXPECT_TRUE(t()._mt5_proxy_session().is_null());
}

// ---- the trade-accounts menu, with the window's own accounts family

struct TradeAccountsMenuFixture : AccountStatusFixture {
  // The window borrows the fixture's store and clock, so both must outlive it. With
  // `start_collaborators` false the positions monitor exists but stays idle, which
  // `expect_monitor_idle()` relies on.
  MainWindow& open_own() {
    MainWindow::Options options;
    options.start_collaborators = false;
    options.clock = &clock;
    window = std::make_unique<MainWindow>(*store, options);
    return *window;
  }
  // This is the menu's live list. A refresh replaces the entries, so look an action up again
  // afterwards instead of keeping its pointer.
  std::vector<QAction*>& entries() { return window->menus().trade_account_actions(); }
  QStringList texts() {
    QStringList out;
    for (QAction* entry : entries()) out << entry->text();
    return out;
  }
  QAction* entry_with_key(const std::string& key) {
    for (QAction* entry : entries())
      if (entry->data().toString().toStdString() == key) return entry;
    return nullptr;
  }
  // The data-only action is not in the account list, so it is added under a label of its own. A
  // result with one element thus proves that nothing else is checked.
  std::vector<std::string> checked() {
    std::vector<std::string> keys;
    for (QAction* entry : entries())
      if (entry->isChecked()) keys.push_back(entry->data().toString().toStdString());
    if (window->menus().act_trade_only_vantrel()->isChecked()) keys.push_back("data-only entry");
    return keys;
  }
  void SetUp() override {
    AccountStatusFixture::SetUp();
    // Twelve is two more than the menu lists, which leaves accounts 11 and 12 cached but without
    // an entry.
    cache_remotes(12);
    ASSERT_EQ(store->upsert_broker_account_cache({{"id", 4}, {"login", "4004"}, {"display_name", "B4"}}), 4);
    ASSERT_TRUE(store->upsert_local_meta_account_cache({{"id", 5}, {"account_number", "5005"}}).has_value());
  }
  // The window's monitor never started: its timer is off and no poll of
  // any kind went out.
  void expect_monitor_idle() {
    const PositionsMonitor* monitor = window->positions_monitor();
    ASSERT_NE(monitor, nullptr);
    EXPECT_FALSE(monitor->timer_running());
    EXPECT_EQ(monitor->workers_started(), 0);
    EXPECT_EQ(monitor->gateway_polls(), 0);
    EXPECT_EQ(monitor->live_trades_last_update_ms(), 0);
  }
};

TEST_F(TradeAccountsMenuFixture, EntriesFollowTheCachesAndTheShippedReleaseSwitch) {
  open_own();
  MainWindowMenus& menus = window->menus();
  QStringList expected{"vTl-Demo-1001"};
  // Stops at R10 although twelve remotes are cached.
  for (int i = 1; i <= 10; ++i) expected << QString::asprintf("R%02d", i);
  expected << "B4"
           << "Darid-Izor 5005";
  EXPECT_EQ(texts(), expected);
  for (QAction* entry : entries()) {
    const std::string key = entry->data().toString().toStdString();
    // `rfind(prefix, 0) == 0` is a starts-with test: it looks for the prefix at position 0 only.
    const bool remote_or_broker = key.rfind("vantrel:remote:", 0) == 0 || key.rfind("broker:local:", 0) == 0;
    EXPECT_EQ(entry->isEnabled(), !remote_or_broker) << key;
    EXPECT_TRUE(entry->isCheckable()) << key;
    EXPECT_EQ(entry->actionGroup(), menus.trade_accounts_group()) << key;
    EXPECT_TRUE(menus.trade_accounts_menu()->actions().contains(entry)) << key;
  }
  EXPECT_EQ(menus.act_trade_remote_manager()->text(), "Vantrel Remote Account (Temporarily Disabled)");
  EXPECT_EQ(menus.act_trade_broker_manager()->text(), "Broker Account (Temporarily Disabled)");
  EXPECT_FALSE(menus.act_trade_remote_manager()->isEnabled());
  EXPECT_FALSE(menus.act_trade_broker_manager()->isEnabled());
  EXPECT_EQ(checked(), (std::vector<std::string>{"data-only entry"}));

  // A stored broker selection comes back as data only, without its notice.
  ASSERT_TRUE(store->set_state("trade_accounts.selected", "broker:local:4"));
  t()._refresh_trade_accounts_menu(true);
  EXPECT_EQ(store->get_state("trade_accounts.selected"), "vantrel:data-only");
  EXPECT_TRUE(window->selected_trade_account().is_vantrel_data_only());
  EXPECT_EQ(status_message(), "");
  // One demo, ten remote, one broker and one Darid-Izor entry make 13.
  EXPECT_EQ(entries().size(), 13u);  // the old entries went, not doubled

  // Triggering the demo entry in the menu selects that account.
  entry_with_key("vantrel:demo:1001")->trigger();
  EXPECT_EQ(window->persisted_trade_account().key, "vantrel:demo:1001");
  EXPECT_EQ(t()._mt5_proxy_session(), Json("demo:1001"));
  EXPECT_EQ(checked(), (std::vector<std::string>{"vantrel:demo:1001"}));
  EXPECT_EQ(window->windowTitle().toStdString(), "1001 / Vantrel Demo / Demo -> Connected");
  // A disabled entry's trigger selects nothing.
  entry_with_key("broker:local:4")->trigger();
  EXPECT_EQ(window->persisted_trade_account().key, "vantrel:demo:1001");
}

TEST_F(TradeAccountsMenuFixture, WithTheSwitchOpenAStoredRemoteBeyondTheTenEntriesIsSelectedAgain) {
  open_own();
  MainWindowTestAccess::open_release_gate(*window);
  ASSERT_TRUE(store->set_state("trade_accounts.selected", "vantrel:remote:12"));

  // Without re-applying: the stored key is only marked, nothing connects.
  MainWindowTestAccess::set_persisted(*window, "broker:local:4");
  // The stored key and the window's persisted account now both name broker 4, while the effective
  // selection is still data only.
  ASSERT_TRUE(store->set_state("trade_accounts.selected", "broker:local:4"));
  t()._refresh_trade_accounts_menu(false);
  EXPECT_TRUE(window->selected_trade_account().is_vantrel_data_only());
  EXPECT_TRUE(t()._mt5_proxy_session().is_null());
  EXPECT_FALSE(t().relay_connect_running());
  EXPECT_FALSE(t().broker_gateway_connect_inflight());
  expect_monitor_idle();
  // The check mark follows the persisted account, not the effective one, which is data only at
  // this point.
  EXPECT_EQ(checked(), (std::vector<std::string>{"broker:local:4"}));
  for (QAction* entry : entries()) EXPECT_TRUE(entry->isEnabled()) << entry->text().toStdString();
  EXPECT_EQ(window->menus().act_trade_remote_manager()->text(),
            QString::fromUtf8("Vantrel – Remote Account"));
  EXPECT_EQ(window->menus().act_trade_broker_manager()->text(), "Broker Account");
  EXPECT_TRUE(window->menus().act_trade_remote_manager()->isEnabled());
  EXPECT_TRUE(window->menus().act_trade_broker_manager()->isEnabled());

  // Moves the marks without rebuilding the menu; the padded key must match after trimming, and the
  // broker entry must lose its mark.
  t()._sync_trade_accounts_menu_checks(" vantrel:remote:2 ");
  EXPECT_EQ(checked(), (std::vector<std::string>{"vantrel:remote:2"}));
  t()._sync_trade_accounts_menu_checks("vantrel:data-only");
  EXPECT_EQ(checked(), (std::vector<std::string>{"data-only entry"}));

  // Re-applying selects the eleventh-and-later remote account from its record.
  ASSERT_EQ(entry_with_key("vantrel:remote:12"), nullptr);
  ASSERT_TRUE(store->set_state("trade_accounts.selected", "vantrel:remote:12"));
  // Account 12 has no menu entry, so the selection has to be resolved from the cached record.
  t()._refresh_trade_accounts_menu(true);
  EXPECT_EQ(window->persisted_trade_account().key, "vantrel:remote:12");
  EXPECT_EQ(window->selected_trade_account().key, "vantrel:remote:12");
  // The record has no relay host, so the connect stops at once and says so.
  EXPECT_EQ(window->windowTitle().toStdString(), "5012 / Remote -> Remote account is not ready");
  // Account 12 was seeded last, so its record is at the back of the list.
  EXPECT_EQ(remote_list().back().value("remote_container_status", ""), "not_ready");

  // A stored account whose record is gone falls back to data only.
  ASSERT_TRUE(store->set_state("trade_accounts.selected", "broker:local:44"));
  // The gate is open here, so the fallback comes from the missing record for id 44 and not from
  // the release switch.
  t()._refresh_trade_accounts_menu(true);
  EXPECT_EQ(store->get_state("trade_accounts.selected"), "vantrel:data-only");
  EXPECT_EQ(checked(), (std::vector<std::string>{"data-only entry"}));
}

}  // namespace trade_accounts_status_test
}  // namespace vantrel
