// The broker tab of the trade-accounts dialog on a real store in a temporary
// HOME, with the loopback broker gateway over TLS (its certificate pinned as
// the gateway CA) as the public gateway: the form and list, Test & Add with
// its session, sockets and save, the failures, the gate, the retest that
// keeps a stored password, delete, and a test that outlives its dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "core/general_settings.h"
#include "core/value_rules.h"
#include "desktop_api/broker_gateway_socket.h"
#include "desktop_api/broker_gateway_urls.h"
#include "infrastructure/storage/account_cache_repository.h"
#include "storage/ports/broker_gateway_urls.h"
#include "storage/sqlite_store.h"
#include "support/event_loop_stall.h"
#include "support/local_peer_gateway.h"
#include "support/loopback_gateway_session.h"
#include "support/loopback_http_server.h"
#include "support/main_window_test_access.h"
#include "support/message_box_answerer.h"
#include "support/temp_store.h"
#include "support/trade_accounts_dialog_signals.h"
#include "ui/accounts/trade_accounts_manager_dialog.h"
#include "ui/dialogs/trade_accounts_dialog.h"
#include "ui/main_window.h"
#include "ui/shell/theme.h"

namespace vantrel {
namespace trade_accounts_dialog_broker_test {

using test::BoxAnswerer;
using test::Emitted;
using test::GatewayRole;

// An upper limit for loaded machines; each wait ends as soon as its condition holds.
constexpr int WAIT_MS = 30000;
constexpr const char* kOpenPath = "/api/v1/sessions/open/";
constexpr const char* kNewForm = "Enter broker account no, then click Test & Add.";
// Expected for a saved account that has no connection status yet.
constexpr const char* kSavedHint =
    "Saved locally. Click Select This Account to reconnect, or Test & Add to verify again.";
const test::LoopbackHeaders kJson = {{"Content-Type", "application/json"}};

// The gateway's answer to an opened session. Its values match the identity the fixture gives the
// peer, so a test passes unless a case changes one side. The socket URLs are paths without a host.
Json session_reply(const std::string& account = "5001") {
  return Json{{"ok", true},
              {"session",
               {{"id", "s-1"},
                {"uuid", "u-1"},
                {"epoch", 3},
                {"client_instance_id", "win-0123:test"},
                {"broker_slug", "ruvo-finance"},
                {"trading_account", account},
                {"manager_server", "Ruvo-Live"},
                {"account_group", "real"},
                {"permissions", {"trade"}}}},
              {"socket", {{"command_url", "/ws/command/"}, {"stream_url", "/ws/stream/"}}}};
}

std::string text(const QLabel* label) {
  return label->text().toStdString();
}

// Gives 0 for a row that does not exist, such as the current row -1 of a list without a selection.
// Stored ids are above 0, so it cannot match an account.
long long row_id(const QListWidget* list, int row) {
  const QListWidgetItem* item = list->item(row);
  return item ? item->data(Qt::UserRole).toLongLong() : 0;
}

// Each test starts with a gateway that accepts account 5001 and a store that holds the desktop
// token and client instance id needed for a session. Tests then replace the gateway's reply or add
// accounts before they build a dialog.
class BrokerTabTest : public test::TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    ASSERT_TRUE(test::pin_loopback_gateway(gateway, dir));
    // As start-up does: the account cache reads URLs by the gateway's rules.
    previous_urls_ = install_broker_gateway_urls(std::make_shared<BrokerGatewayUrlRules>());
    ASSERT_TRUE(general_settings::set_desktop_token(*store, "desk-token").ok);
    // Only the bare id is stored. A test session is opened under that id with ":test" added, which
    // is why the peer's identity and the reply carry "win-0123:test".
    ASSERT_TRUE(store->set_state(general_settings::KEY_CLIENT_INSTANCE_ID, "win-0123"));
    gateway.identity.client_instance_id = "win-0123:test";
    gateway.identity.broker_slug = "ruvo-finance";
    gateway.identity.trading_account = "5001";
    gateway.http().set_reply(kOpenPath, {200, session_reply().dump(), kJson});
  }
  void TearDown() override {
    // Closes the socket of session "s-1" in case a failed test left it registered. The URL rules
    // and endpoints are process-wide, so they are put back as well, before the base class tears
    // down its own part.
    close_broker_gateway_socket("broker-gateway:s-1");
    (void)install_broker_gateway_urls(previous_urls_);
    set_broker_gateway_endpoints({});
    TempStoreTest::TearDown();
  }

  std::string default_base() const { return broker_gateway_public_http_base(); }

  // A failed write is reported but does not stop the test; the 0 returned then matches no stored
  // account.
  long long store_account(Json record) {
    const std::optional<qint64> id = store->upsert_broker_account_cache(record);
    EXPECT_TRUE(id.has_value());
    return id.value_or(0);
  }
  // Reads the accounts through the store, which gives passwords back in the clear, while
  // stored_text() returns the raw state as it is kept.
  std::vector<Json> accounts() { return store->list_broker_accounts_cache(Json(500)); }
  std::string stored_text() { return store->get_state(STATE_KEY_BROKER_ACCOUNTS_CACHE); }

  // Picks out the session requests, so other traffic to the peer does not disturb the counts.
  std::vector<test::LoopbackRequest> open_requests() {
    std::vector<test::LoopbackRequest> out;
    for (const test::LoopbackRequest& r : gateway.http().requests())
      if (r.path == kOpenPath) out.push_back(r);
    return out;
  }

  // Clicks Test & Add and waits until the test's thread has ended.
  static bool test_and_add(TradeAccountsDialog& dialog) {
    // A null worker means that the test has ended. It is also null when the click started nothing,
    // so callers check the status or the stored accounts afterwards.
    dialog.broker_test_button()->click();
    return QTest::qWaitFor([&] { return !dialog.broker_test_worker(); }, WAIT_MS);
  }

  test::LoopbackGatewayPeer gateway;
  QTemporaryDir dir;
  // The rules found at set-up, handed back in TearDown.
  std::shared_ptr<const BrokerGatewayUrls> previous_urls_;
};

TEST_F(BrokerTabTest, TestAndAddOfANewAccountOpensASessionProvesBothSocketsStoresAndSelects) {
  // Records the message boxes that come up. The list must stay empty here, since a passed test
  // reports through the status line only.
  BoxAnswerer boxes;
  TradeAccountsDialog dialog(*store, nullptr, "broker", false);
  // Notes the dialog's signals in the order they arrive, with a selection written as its account
  // key.
  Emitted emitted(dialog);
  dialog.show();
  ASSERT_EQ(dialog.tabs()->currentIndex(), TRADE_ACCOUNTS_TAB_BROKER);
  EXPECT_EQ(dialog.tabs()->tabText(TRADE_ACCOUNTS_TAB_BROKER), "Broker Account");
  EXPECT_EQ(dialog.broker_list()->objectName(), "brokerAccountsList");
  EXPECT_EQ(dialog.broker_test_button()->text(), "Test && Add");
  EXPECT_EQ(dialog.broker_server_field()->text().toStdString(), default_base());
  EXPECT_EQ(dialog.broker_server_field()->placeholderText().toStdString(), default_base());
  ASSERT_EQ(dialog.broker_combo()->count(), 1);
  EXPECT_EQ(dialog.broker_combo()->currentText(), "Ruvo-Finance");
  EXPECT_EQ(dialog.broker_password_field()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(text(dialog.broker_status()), kNewForm);
  EXPECT_FALSE(dialog.broker_select_button()->isEnabled());
  EXPECT_FALSE(dialog.broker_delete_button()->isEnabled());

  // An empty server field means the default gateway.
  dialog.broker_server_field()->clear();
  // Account and username are given with blanks to show that they are trimmed, while the password
  // must be sent and stored with its blanks, because they may belong to it.
  dialog.broker_account_field()->setText(" 5001 ");
  dialog.broker_username_field()->setText(" me@example.com ");
  dialog.broker_password_field()->setText(" s3cret ");
  dialog.broker_test_button()->click();
  // Read before the event loop runs again, so this is the state the click itself left: both
  // buttons are locked while the worker runs.
  EXPECT_FALSE(dialog.broker_test_button()->isEnabled());
  EXPECT_FALSE(dialog.broker_select_button()->isEnabled());
  EXPECT_EQ(text(dialog.broker_status()),
            "Creating a broker-gateway session and testing the stream and command sockets...");
  // Edits after the click do not change what is saved.
  dialog.broker_account_field()->setText("9999");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.broker_test_worker(); }, WAIT_MS));

  EXPECT_TRUE(boxes.seen.empty());
  const std::vector<Json> saved = accounts();
  ASSERT_EQ(saved.size(), 1u);
  const Json& account = saved[0];
  const long long id = to_int_or(account.value("id", Json(0)), 0);
  ASSERT_GT(id, 0);
  EXPECT_EQ(account["account_number"], "5001");
  EXPECT_EQ(account["broker_username"], "me@example.com");
  EXPECT_EQ(account["broker_password"], " s3cret ");
  EXPECT_EQ(account["broker_slug"], "ruvo-finance");
  EXPECT_EQ(account["broker_name"], "Ruvo-Finance");
  EXPECT_EQ(account["display_name"], "5001 / Ruvo-Finance");
  // Server name and account type are not on the form; they come from manager_server and
  // account_group in the session reply.
  EXPECT_EQ(account["server_name"], "Ruvo-Live");
  EXPECT_EQ(account["account_type"], "real");
  EXPECT_EQ(account["connection_status"], "connected");
  EXPECT_EQ(account["last_error"], "");
  // Stored in seconds, with a minute allowed for a slow run.
  EXPECT_NEAR(to_int_or(account["last_checked_at"], 0), QDateTime::currentSecsSinceEpoch(), 60);
  // The account keeps the full session URL, although the server field was empty and the form shows
  // the base alone.
  EXPECT_EQ(account["broker_gateway_session_open_url"], default_base() + kOpenPath);
  EXPECT_EQ(stored_text().find("s3cret"), std::string::npos) << "the password is stored protected";

  // The order matters: a listener that receives the key has already been told that the accounts
  // changed, so it can find the new one.
  EXPECT_EQ(emitted.order, (std::vector<std::string>{"changed", "broker:local:" + std::to_string(id)}));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_FALSE(dialog.isVisible());
  // Accepting only hides the dialog, which lives on the stack, so its widgets can still be read.
  EXPECT_EQ(dialog.current_broker_account_id(), id);
  EXPECT_EQ(row_id(dialog.broker_list(), dialog.broker_list()->currentRow()), id) << "the saved row is shown";
  EXPECT_EQ(text(dialog.broker_status()),
            "Broker socket test passed. Account was saved and will be selected now.");

  // One open-session for the test identity, without symbol or permissions.
  const std::vector<test::LoopbackRequest> opens = open_requests();
  // Asserted before the first element is read; it also shows that the test does not open a second
  // session.
  ASSERT_EQ(opens.size(), 1u);
  const Json body = parse_json_object(opens[0].body);
  EXPECT_EQ(body["client_token"], "desk-token");
  EXPECT_EQ(body["client_instance_id"], "win-0123:test");
  EXPECT_EQ(body["broker_slug"], "ruvo-finance");
  EXPECT_EQ(body["trading_account"], "5001");
  EXPECT_EQ(body["broker_email"], "me@example.com");
  EXPECT_EQ(body["broker_password"], " s3cret ");
  EXPECT_EQ(body["requested_permissions"], Json::array());
  EXPECT_FALSE(body.contains("symbol"));
  // Both sockets were connected, then closed at once; nothing stays registered.
  EXPECT_EQ(gateway.connection_count(GatewayRole::command), 1);
  EXPECT_EQ(gateway.connection_count(GatewayRole::stream), 1);
  // The peer notices the closes on its own time, so they are waited for and not read at once.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return gateway.disconnection_count(GatewayRole::command) == 1 &&
               gateway.disconnection_count(GatewayRole::stream) == 1;
      },
      WAIT_MS));
  EXPECT_FALSE(broker_gateway_socket_connected("broker-gateway:s-1"));
}

TEST_F(BrokerTabTest, AFailedTestShowsTheStepsErrorAndStoresNothing) {
  // With an account already stored, the dialog starts on a selected row, and a failed test would
  // have something to overwrite.
  const long long saved = store_account(Json{{"account_number", "5001"}, {"broker_password", "first"}});
  struct Case {
    const char* name;
    // The gateway's reply to the session request.
    test::LoopbackReply open;
    // The first message on the stream socket; empty keeps the peer's normal one.
    std::optional<Json> stream_first;
    std::string error;
    // How many new socket connections the case should cause, command and stream together.
    int sockets;
  };
  Json no_stream = session_reply();
  // The missing URL is noticed before anything is connected, so this case expects no sockets.
  no_stream["socket"].erase("stream_url");
  // Correct except for the session id, "s-9" instead of the "s-1" that the reply announced. The
  // mismatch shows only in the stream's first message, when both sockets are already connected,
  // hence 2.
  const Json other_session{{"type", "connected"},
                           {"ok", true},
                           {"connection_type", "STREAM"},
                           {"session_id", "s-9"},
                           {"trading_account", "5001"}};
  const std::vector<Case> cases = {
      {"broker refused",
       {403, R"({"error": {"code": "BROKER_AUTH", "message": "bad password"}})", kJson},
       std::nullopt,
       "BROKER_AUTH: bad password",
       0},
      {"stream of another session",
       {200, session_reply().dump(), kJson},
       other_session,
       "broker gateway security mismatch: session_id",
       2},
      {"no stream URL",
       {200, no_stream.dump(), kJson},
       std::nullopt,
       "broker gateway requires both command and stream socket URLs",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gateway.http().set_reply(kOpenPath, c.open);
    // Set in every case, also when empty, so that the wrong message of the second case does not
    // carry over into the third.
    gateway.set_first_message(GatewayRole::stream, c.stream_first);
    // The peer counts over the whole test, so each case compares the totals before and after.
    const int before =
        gateway.connection_count(GatewayRole::command) + gateway.connection_count(GatewayRole::stream);
    // The raw text is compared, so even a failed status or an error written to the existing
    // account would be noticed.
    const std::string stored_before = stored_text();
    BoxAnswerer boxes;
    TradeAccountsDialog dialog(*store, nullptr, "broker", false);
    Emitted emitted(dialog);
    dialog.show();
    // The stored account is preselected, so Select starts enabled and its later disabling is due
    // to the failed test.
    ASSERT_EQ(dialog.current_broker_account_id(), saved);
    EXPECT_TRUE(dialog.broker_select_button()->isEnabled());
    ASSERT_TRUE(test_and_add(dialog));

    EXPECT_EQ(text(dialog.broker_status()), "Broker gateway test failed: " + c.error);
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].title, "Broker Account");
    // The box and the status line carry the same error. For a refusal by the gateway it is put
    // together from code and message: "BROKER_AUTH: bad password".
    EXPECT_EQ(boxes.seen[0].text.toStdString(),
              "Could not establish the secure broker socket.\n\n" + c.error);
    EXPECT_EQ(stored_text(), stored_before) << "nothing stored";
    EXPECT_TRUE(emitted.order.empty());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.broker_test_button()->isEnabled());
    EXPECT_FALSE(dialog.broker_select_button()->isEnabled()) << "until the list's row changes";
    const int after =
        gateway.connection_count(GatewayRole::command) + gateway.connection_count(GatewayRole::stream);
    EXPECT_EQ(after - before, c.sockets);
    EXPECT_FALSE(broker_gateway_socket_connected("broker-gateway:s-1"));
  }
}

TEST_F(BrokerTabTest, UnderTheGateTheTabIsLoadedButDisabledAndSelectsNothing) {
  const long long id = store_account(Json{{"account_number", "5001"}});
  // The last argument is the gate. The dialog opens on the demo section, but the broker list is
  // filled all the same.
  TradeAccountsDialog dialog(*store, nullptr, "demo", true);
  Emitted emitted(dialog);
  dialog.show();
  EXPECT_FALSE(dialog.tabs()->isTabEnabled(TRADE_ACCOUNTS_TAB_BROKER));
  ASSERT_EQ(dialog.broker_list()->count(), 1);
  EXPECT_EQ(dialog.current_broker_account_id(), id) << "the list is loaded";
  // Reached anyway, Select and a double-click refuse.
  emit dialog.broker_select_button()->clicked();
  emit dialog.broker_list()->itemDoubleClicked(dialog.broker_list()->item(0));
  EXPECT_TRUE(emitted.order.empty());
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_NE(dialog.result(), QDialog::Accepted);

  // Without the gate the same row selects and closes.
  TradeAccountsDialog open(*store, nullptr, "broker", false);
  Emitted selected(open);
  open.show();
  emit open.broker_list()->itemDoubleClicked(open.broker_list()->item(0));
  // Selecting a stored account changes nothing in the store, so no "changed" comes before the key.
  EXPECT_EQ(selected.order, (std::vector<std::string>{"broker:local:" + std::to_string(id)}));
  EXPECT_EQ(open.result(), QDialog::Accepted);
}

TEST_F(BrokerTabTest, ValidationAndASecondClickStartNothing) {
  BoxAnswerer boxes;
  TradeAccountsDialog dialog(*store, nullptr, "broker", false);
  dialog.show();
  // Blanks alone count as no account number. The box must come before any worker is started, and
  // the status line stays as it was.
  dialog.broker_account_field()->setText("   ");
  dialog.broker_test_button()->click();
  ASSERT_EQ(boxes.seen.size(), 1u);
  EXPECT_EQ(boxes.seen[0].title, "Broker Account");
  EXPECT_EQ(boxes.seen[0].text, "Account no is required.");
  EXPECT_EQ(dialog.broker_test_worker(), nullptr);
  EXPECT_EQ(text(dialog.broker_status()), kNewForm);

  // A slow gateway: the GUI thread stays free while the test waits for it,
  // and a second click, reached while the first test runs, adds nothing.
  test::LoopbackReply slow{200, session_reply().dump(), kJson};
  slow.delay_ms = 2000;
  gateway.http().set_reply(kOpenPath, slow);
  dialog.broker_account_field()->setText("5001");
  BrokerGatewayTestWorker* first = nullptr;
  bool started = false;
  // The first function does the clicks, the second says how long to go on measuring. The started
  // flag keeps the measurement from ending before the clicks, when there is no worker yet.
  const qint64 stall = test::longest_event_loop_stall_ms(
      [&] {
        started = true;
        dialog.broker_test_button()->click();
        first = dialog.broker_test_worker();
        // The first click disabled the button, and a disabled button ignores click(). Enabling it
        // by hand lets the second click reach the handler, which must leave the running worker in
        // place.
        dialog.broker_test_button()->setEnabled(true);
        dialog.broker_test_button()->click();
        EXPECT_EQ(dialog.broker_test_worker(), first);
      },
      // On a loaded machine the start may come late: wait for it too.
      [&] { return !started || dialog.broker_test_worker() != nullptr; }, WAIT_MS);
  ASSERT_NE(first, nullptr);
  // Had the GUI thread waited for the reply, the stall would be about 2000 ms; the limit of 1500
  // lies below that and leaves room for a slow machine.
  EXPECT_LT(stall, 1500) << "the gateway's 2 s went by off the GUI thread";
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.broker_test_worker(); }, WAIT_MS));
  // One request and one account show that the second click was not queued for later either.
  EXPECT_EQ(open_requests().size(), 1u);
  EXPECT_EQ(accounts().size(), 1u);
  EXPECT_EQ(boxes.seen.size(), 1u);
}

TEST_F(BrokerTabTest, ARetestWithAnEmptiedPasswordSendsItEmptyAndKeepsTheStoredOne) {
  // Stored with the full session URL; the form must show only its base in the server field.
  const long long id = store_account(Json{{"account_number", "5001"},
                                          {"broker_username", "me@example.com"},
                                          {"broker_password", "first"},
                                          {"broker_gateway_session_open_url", default_base() + kOpenPath}});
  BoxAnswerer boxes;
  TradeAccountsDialog dialog(*store, nullptr, "broker", false);
  Emitted emitted(dialog);
  dialog.show();
  ASSERT_EQ(dialog.current_broker_account_id(), id);
  EXPECT_EQ(dialog.broker_account_field()->text(), "5001");
  EXPECT_EQ(dialog.broker_username_field()->text(), "me@example.com");
  EXPECT_EQ(dialog.broker_password_field()->text(), "first");
  EXPECT_EQ(dialog.broker_server_field()->text().toStdString(), default_base());
  // An emptied field means two different things: the gateway is sent the empty password as typed,
  // while the store keeps the old one.
  dialog.broker_password_field()->clear();
  ASSERT_TRUE(test_and_add(dialog));

  ASSERT_EQ(open_requests().size(), 1u);
  EXPECT_EQ(parse_json_object(open_requests()[0].body)["broker_password"], "");
  EXPECT_TRUE(boxes.seen.empty());
  const std::vector<Json> saved = accounts();
  ASSERT_EQ(saved.size(), 1u) << "the shown account is updated, not added";
  // The same id shows that the retest wrote to the selected account.
  EXPECT_EQ(saved[0]["id"], id);
  EXPECT_EQ(saved[0]["broker_password"], "first");
  EXPECT_EQ(saved[0]["connection_status"], "connected");
  EXPECT_EQ(emitted.order, (std::vector<std::string>{"changed", "broker:local:" + std::to_string(id)}));
}

TEST_F(BrokerTabTest, TheFormFollowsTheListAndDeleteEndsInTheNewForm) {
  // The three accounts cover the status texts: a status written "Connected" is shown in lower
  // case, a failure adds its last error after a dash, and an account without a status shows the
  // saved hint. The last also has its address under broker_email, which must still fill the
  // username field.
  const long long connected =
      store_account(Json{{"account_number", "1001"}, {"connection_status", "Connected"}});
  const long long failed = store_account(
      Json{{"account_number", "1002"}, {"connection_status", "failed"}, {"last_error", "socket timeout"}});
  const long long plain =
      store_account(Json{{"account_number", "1003"}, {"broker_email", "old@example.com"}});
  TradeAccountsDialog dialog(*store, nullptr, "broker", false);
  Emitted emitted(dialog);
  QListWidget* list = dialog.broker_list();
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->currentRow(), 0) << "the first row is shown";
  struct Shown {
    long long id;
    const char* number;
    const char* user;
    std::string status;
  };
  for (const Shown& s : std::vector<Shown>{{connected, "1001", "", "Last status: connected"},
                                           {failed, "1002", "", "Last status: failed - socket timeout"},
                                           {plain, "1003", "old@example.com", kSavedHint}}) {
    SCOPED_TRACE(s.number);
    // The row is looked up by id, so the test does not depend on how the list is sorted.
    for (int row = 0; row < list->count(); ++row)
      if (row_id(list, row) == s.id) list->setCurrentRow(row);
    EXPECT_EQ(dialog.current_broker_account_id(), s.id);
    EXPECT_EQ(dialog.broker_account_field()->text(), s.number);
    EXPECT_EQ(dialog.broker_username_field()->text(), s.user);
    EXPECT_EQ(text(dialog.broker_status()), s.status);
    EXPECT_TRUE(dialog.broker_select_button()->isEnabled());
    EXPECT_TRUE(dialog.broker_delete_button()->isEnabled());
  }

  dialog.broker_new_button()->click();
  // The new form has no account id at all, which is why Select and Delete are disabled.
  EXPECT_FALSE(dialog.current_broker_account_id().has_value());
  EXPECT_TRUE(dialog.broker_account_field()->text().isEmpty());
  EXPECT_EQ(dialog.broker_server_field()->text().toStdString(), default_base());
  EXPECT_EQ(text(dialog.broker_status()), kNewForm);
  EXPECT_FALSE(dialog.broker_select_button()->isEnabled());
  EXPECT_FALSE(dialog.broker_delete_button()->isEnabled());
  // The button is disabled, so the signal is emitted directly to reach the handler.
  emit dialog.broker_select_button()->clicked();
  EXPECT_TRUE(emitted.order.empty()) << "nothing to select on the new form";

  // Delete removes the shown account without asking, down to the last.
  BoxAnswerer boxes;
  // Counts what must remain after each delete, 2, 1 and 0. The list and the store are both
  // checked, since either could fall behind the other.
  for (int left = 2; left >= 0; --left) {
    list->setCurrentRow(0);
    dialog.broker_delete_button()->click();
    EXPECT_EQ(list->count(), left);
    EXPECT_EQ(accounts().size(), static_cast<std::size_t>(left));
  }
  EXPECT_TRUE(boxes.seen.empty());
  // One "changed" for each delete and no selection in between, although the current row moves.
  EXPECT_EQ(emitted.order, (std::vector<std::string>{"changed", "changed", "changed"}));
  EXPECT_EQ(text(dialog.broker_status()), kNewForm);
  EXPECT_FALSE(dialog.broker_delete_button()->isEnabled());
  EXPECT_FALSE(dialog.broker_select_button()->isEnabled());
}

TEST_F(BrokerTabTest, ATestOutlivesTheGivenUpDialogAndStillSaves) {
  test::LoopbackReply slow{200, session_reply().dump(), kJson};
  // Long enough for the owner to be dropped while the reply is still outstanding.
  slow.delay_ms = 800;
  gateway.http().set_reply(kOpenPath, slow);
  TradeAccountsDialogOptions options;
  options.initial_section = "broker";
  options.disable_remote_broker_accounts = false;
  // Returns an owner that does not expose the dialog itself, so the dialog is looked up among the
  // top-level widgets below.
  std::unique_ptr<TradeAccountsManagerDialog> seat = make_trade_accounts_dialog(*store, nullptr, options);
  std::vector<std::string> keys;
  // The callback runs only after the owner has been reset, so it must not depend on it; it writes
  // to a local that lives until the end of the test.
  seat->on_selection_requested([&](const std::string& key) { keys.push_back(key); });
  QPointer<TradeAccountsDialog> dialog;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* found = qobject_cast<TradeAccountsDialog*>(widget)) dialog = found;
  ASSERT_TRUE(dialog);
  dialog->broker_account_field()->setText("5001");
  dialog->broker_test_button()->click();
  ASSERT_NE(dialog->broker_test_worker(), nullptr);
  // Gives the dialog up while its test is running. It may not be deleted yet, because the result
  // still has to be stored and reported.
  seat.reset();
  EXPECT_TRUE(dialog) << "kept while its test runs";
  // The dialog's end is the signal that everything is done: by then the account is stored and its
  // key has been passed on.
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, WAIT_MS)) << "deleted once the test ended";
  ASSERT_EQ(accounts().size(), 1u);
  EXPECT_EQ(keys, (std::vector<std::string>{"broker:local:" + accounts()[0]["id"].dump()}));
}

TEST_F(BrokerTabTest, ScreenshotsOfTheTab) {
  (void)store_account(Json{{"account_number", "5001"}, {"connection_status", "connected"}});
  (void)store_account(Json{{"account_number", "5002"},
                           {"broker_username", "me@example.com"},
                           {"broker_password", "first"},
                           {"connection_status", "failed"},
                           {"last_error", "broker gateway security mismatch: session_id"}});
  const QString out = QString::fromUtf8(VANTREL_BINARY_DIR) + QStringLiteral("/screenshots");
  ASSERT_TRUE(QDir().mkpath(out));
  // One window serves both modes, so the second picture also shows that the theme can be switched
  // at run time.
  MainWindow window(*store, MainWindowTestAccess::quiet());
  for (const char* mode : {"dark", "light"}) {
    SCOPED_TRACE(mode);
    // Applied before the dialog is built, so the dialog starts out in the mode it is pictured in.
    window.theme_family().apply_theme(mode);
    window.resize(1280, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    TradeAccountsDialog dialog(*store, &window, "broker", false);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Picks the second row, so that the form is shown with an account selected.
    dialog.broker_list()->setCurrentRow(1);
    // Lets pending layout and paint events finish before the picture is taken.
    QTest::qWait(100);
    const QString path = out + QStringLiteral("/trade_accounts_broker_%1.png").arg(QLatin1String(mode));
    ASSERT_TRUE(dialog.grab().save(path));
    // Only the existence of a non-empty file is checked; the pictures are for looking at and are
    // not compared.
    EXPECT_GT(QFileInfo(path).size(), 0);
  }
}

}  // namespace trade_accounts_dialog_broker_test
}  // namespace vantrel
