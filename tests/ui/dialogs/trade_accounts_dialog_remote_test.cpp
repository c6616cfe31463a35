// The remote tab of the trade-accounts dialog on a real store in a
// temporary HOME, with the local peer as the site and a loopback JSON-lines
// relay (and its HTTP form) behind the accounts: the list and form, Refresh
// From Site and its failures, Check Status and what it records, the
// validation, the setup page, the selection and the gate.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QUrl>

#include <string>
#include <vector>

#include "core/config.h"
#include "core/general_settings.h"
#include "infrastructure/storage/account_cache_repository.h"
#include "storage/sqlite_store.h"
#include "support/local_peer.h"
#include "support/loopback_relay.h"
#include "support/message_box_answerer.h"
#include "support/scoped_env.h"
#include "support/temp_store.h"
#include "support/trade_accounts_dialog_signals.h"
#include "ui/dialogs/trade_accounts_dialog.h"

namespace vantrel {
namespace trade_accounts_dialog_remote_test {

using test::BoxAnswerer;
using test::Emitted;
using test::LocalPeer;
using test::LoopbackRelay;
using test::LoopbackRelayReply;

// Drives the remote tab of the dialog through its own widgets and compares the list, form, status
// line, message boxes, signals and stored cache with exact expectations. The fixture joins three
// ends: the store the dialog reads, a site peer reached through an environment override, and a
// relay whose address is written into the account rows. A test seeds the cache and prepares the
// site rows or relay reply first, then builds the dialog, clicks, and runs the event loop until
// the worker pointer is null again. Site rows and relay replies have to be in place before the
// click or show that uses them.
constexpr const char* kToken = "VANTREL-remote-tab";
// Request counts on this path show whether a fetch reached the site, and also that none did.
constexpr const char* kRemotePath = "/api/desktop/remote-accounts/";
// An upper bound in milliseconds. The waits return as soon as their condition holds, so a generous
// limit costs time just when a test is about to fail.
constexpr int WAIT_MS = 20000;

// A function, because the fixture builds its peer in a member initialiser and needs the finished
// options there. The token has to equal the one SetUp saves in the store, since dialog and peer
// must agree on it.
LocalPeer::Options peer_options() {
  LocalPeer::Options o;
  o.token = kToken;
  return o;
}

// Records what the dialog hands the browser instead of starting one.
class BrowserRecorder : public QObject {
  Q_OBJECT
 public:
  // Qt looks the slot up by the name "open" and keeps the handler for the whole process, so one
  // recorder at a time should hold the two schemes.
  BrowserRecorder() {
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
  }
  // Qt keeps a plain pointer to the handler object. Without these calls a later openUrl in the
  // same process would reach a destroyed recorder.
  ~BrowserRecorder() override {
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
  }
  // One entry for each call, in call order, so comparing the whole vector also catches a page
  // opened twice.
  std::vector<std::string> opened;

 public slots:
  // Has to remain a slot with this exact name and a QUrl argument. The string passed to
  // setUrlHandler is matched at run time, so a rename would still compile.
  void open(const QUrl& url) { opened.push_back(url.toString().toStdString()); }
};

// Keeps the order on screen, so one comparison covers the sorting, the wording and the number of
// rows.
std::vector<std::string> row_texts(const QListWidget* list) {
  std::vector<std::string> out;
  for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->text().toStdString());
  return out;
}

// Finds a row by the account id stored under Qt::UserRole, because a row's position depends on
// sorting by name. It returns -1 for an id that is not listed, and item(-1) is a null pointer, so
// a caller that dereferences the item must know the account is among the rows shown.
int row_of(const QListWidget* list, long long id) {
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->data(Qt::UserRole).toLongLong() == id) return i;
  return -1;
}

// The members are constructed before SetUp runs, so the site override is already in the
// environment when a test builds its dialog.
class RemoteTabTest : public test::TempStoreTest {
 protected:
  // The base class comes first because the token is written through its store. A failed assertion
  // here keeps the test body from running against a peer that does not listen.
  void SetUp() override {
    TempStoreTest::SetUp();
    ASSERT_TRUE(site.listening());
    ASSERT_TRUE(relay.listening());
    ASSERT_TRUE(general_settings::set_desktop_token(*store, kToken).ok);
  }

  // A site account reached through the loopback TCP relay.
  Json account(long long id, const std::string& name) const {
    // The values follow from the id, so a test can tell which account was used: id 5 gives login
    // "5005", token "tok-5" and container "box-5". Host and port are those of the loopback relay,
    // so a check on an unchanged record ends there.
    return Json{{"id", id},
                {"display_name", name},
                {"login", std::to_string(5000 + id)},
                {"server_name", "Srv-Live"},
                {"proxy_host", relay.host()},
                {"proxy_port", relay.port()},
                {"connection_token", "tok-" + std::to_string(id)},
                {"status", "active"},
                {"container_name", "box-" + std::to_string(id)},
                {"assigned_host_name", "node-a"},
                {"assigned_slot_no", 3},
                {"can_connect", true}};
  }
  void cache(const std::vector<Json>& accounts) {
    // Replaces the whole cache, so an empty vector clears it. The assertion leaves just this
    // helper when it fails, not the calling test.
    ASSERT_EQ(store->replace_remote_accounts_cache(accounts), static_cast<int>(accounts.size()));
  }
  // An id that is not cached comes back as a null Json.
  Json cached(long long id) { return store->get_remote_account_cache(id).value_or(Json()); }
  // Parses the raw state text, so a comparison before and after also covers accounts beyond the
  // rows the list shows.
  Json stored_list() { return parse_json(store->get_state(STATE_KEY_REMOTE_ACCOUNTS_CACHE)).value_or(Json()); }

  static std::string value(TradeAccountsDialog& dialog, const char* field) {
    // A missing label yields "<missing>" and not an empty string, so an expectation of "" cannot
    // pass because a field name is wrong.
    QLabel* label = dialog.remote_value(QString::fromUtf8(field));
    return label ? label->text().toStdString() : "<missing>";
  }
  static std::string status(TradeAccountsDialog& dialog) { return dialog.remote_status()->text().toStdString(); }

  static bool fetch_done(TradeAccountsDialog& dialog) {
    // Asks for both the worker being gone and the button being back. It is true at once when no
    // fetch has started, so a test relying on the fetch at opening must first see its request
    // arrive.
    return QTest::qWaitFor([&] { return !dialog.remote_fetch_worker() && dialog.remote_refresh_button()->isEnabled(); },
                           WAIT_MS);
  }
  static bool check(TradeAccountsDialog& dialog) {
    dialog.remote_check_button()->click();
    // Also returns true when the click started no worker at all, so the caller has to look at the
    // status or the relay to know that a check took place.
    return QTest::qWaitFor([&] { return !dialog.remote_test_worker(); }, WAIT_MS);
  }

  // Declared before the override, whose initialiser calls site.base_url(). Destruction runs the
  // other way round, so the environment is restored while the peer still exists.
  LocalPeer site{peer_options()};
  test::ScopedEnv override_env{config::SITE_BASE_OVERRIDE_ENV, site.base_url()};
  // Serves the TCP form through host() and port() and the HTTP form through http_url() and http().
  // account() reads the address, so the relay must be listening before a record is built.
  LoopbackRelay relay;
};

// Starts with one cached and checked account, lets the fetch at opening bring twelve, then walks
// through rows and finally swaps the cache under the open dialog.
TEST_F(RemoteTabTest, RefreshListsTenOfTwelveKeepingTheChecksTheSiteOmits) {
  cache({account(3, "Gamma")});
  // This result exists just in the local cache. The site rows below carry no such fields, so a
  // plain overwrite during the refresh would lose it.
  ASSERT_TRUE(store->update_remote_account_runtime_status(3, "connected", "not_connected", "Not logged in.", 77));
  // Twelve on the site, out of order and of mixed case; none carries a check.
  const char* names[] = {"lima", "Alpha", "kilo", "Echo", "gamma", "Delta", "India", "beta", "Foxtrot", "hotel",
                         "Juliet", "Mike"};
  Json site_rows = Json::array();
  // Ids are the index plus one, so index 2 is id 3 and index 4 is id 5. The name "kilo" at index 2
  // is replaced below.
  for (int i = 0; i < 12; ++i) site_rows.push_back(account(i + 1, names[i]));
  site_rows[2]["display_name"] = "Gamma";  // id 3, the checked one
  site_rows[4]["display_name"] = "gamma";  // id 5: the same name, ordered by id
  // Set before the dialog is shown, because showing it on the remote section fetches by itself.
  site.set_remote_accounts(site_rows);

  BoxAnswerer boxes;
  // The last argument is the gate. With it off and "remote" as the section, the dialog opens on
  // this tab and fetches without a click.
  TradeAccountsDialog dialog(*store, nullptr, "remote", false);
  Emitted emitted(dialog);
  // Before the event loop runs, the cache is listed already.
  EXPECT_EQ(row_texts(dialog.remote_list()), std::vector<std::string>{"Gamma"});
  EXPECT_EQ(dialog.tabs()->tabText(TRADE_ACCOUNTS_TAB_REMOTE), QString::fromUtf8("Vantrel – Remote Account"));
  EXPECT_EQ(dialog.remote_list()->objectName(), "remoteAccountsList");
  dialog.show();
  // The fetch at opening.
  ASSERT_TRUE(QTest::qWaitFor([&] { return site.server().request_count(kRemotePath) > 0; }, WAIT_MS));
  // The preceding wait for a request is what makes this one meaningful, since before the fetch
  // starts there is no worker either.
  ASSERT_TRUE(fetch_done(dialog));
  EXPECT_TRUE(boxes.seen.empty());
  // Counts all accounts loaded, not the rows shown. The list stops at ten, so "lima" and "Mike",
  // last in the order that ignores case, are left out.
  EXPECT_EQ(status(dialog), "Loaded 12 remote account(s) from the website.");
  EXPECT_EQ(emitted.order, std::vector<std::string>{"changed"});
  EXPECT_EQ(row_texts(dialog.remote_list()),
            (std::vector<std::string>{"Alpha", "beta", "Delta", "Echo", "Foxtrot", "Gamma", "gamma", "hotel", "India",
                                      "Juliet"}));
  // The check the site knows nothing of stays, and colours its row.
  const Json kept = cached(3);
  // Read from the store after the refresh, which shows that the old check was merged into the new
  // record and not just kept in the widgets.
  EXPECT_EQ(kept.value("mt5_binding_status", std::string()), "not_connected");
  EXPECT_EQ(kept.value("mt5_binding_message", std::string()), "Not logged in.");
  // The row is looked up because Gamma moved from row 0 to row 5 when the other names arrived.
  const QListWidgetItem* amber = dialog.remote_list()->item(row_of(dialog.remote_list(), 3));
  EXPECT_EQ(amber->foreground().color(), QColor("#FBBF24"));
  EXPECT_EQ(amber->background().color(), QColor("#4A3210"));
  // Row 0 is Alpha, which has no check recorded, so it must have no background of its own.
  EXPECT_EQ(dialog.remote_list()->item(0)->background().style(), Qt::NoBrush);

  // The account shown before the refresh stays current, and says why it is amber.
  EXPECT_EQ(dialog.current_remote_account_id(), 3);
  EXPECT_EQ(dialog.remote_list()->currentRow(), row_of(dialog.remote_list(), 3));
  EXPECT_EQ(value(dialog, "Meta Trader Account Binding Status"),
            "MetaTrader account is not connected inside the container.");

  // Another row loads into the form.
  dialog.remote_list()->setCurrentRow(0);
  // Row 0 is Alpha, which the site listed second, hence id 2, login 5002 and container "box-2".
  EXPECT_EQ(dialog.current_remote_account_id(), 2);
  EXPECT_EQ(value(dialog, "Remote Account"), "Alpha");
  EXPECT_EQ(value(dialog, "Broker Server"), "Srv-Live");
  EXPECT_EQ(value(dialog, "Assigned Host / Slot"), "node-a / slot #3");
  EXPECT_EQ(value(dialog, "Website Status"), "ACTIVE");
  EXPECT_EQ(value(dialog, "Meta Trader Account Binding Status"), "Not checked yet.");
  EXPECT_EQ(value(dialog, "Container"), "box-2");
  EXPECT_EQ(dialog.remote_host_field()->text().toStdString(), relay.host());
  EXPECT_EQ(dialog.remote_port_field()->text(), QString::number(relay.port()));
  EXPECT_EQ(dialog.remote_login_field()->text(), "5002");
  // The dialog is shown and this tab is current, so a false here means the field itself is hidden.
  // It still holds the relay address checked above.
  EXPECT_FALSE(dialog.remote_host_field()->isVisible());
  EXPECT_FALSE(dialog.remote_broker_email_field()->isVisible());
  // Built on the overridden site base, so the link follows the configured site.
  EXPECT_EQ(dialog.remote_setup_url(), site.base_url() + "/dashboard/remote-accounts/");
  EXPECT_EQ(status(dialog),
            "Website status: ACTIVE. MetaTrader binding: Not checked yet. Use Open Remote Accounts Page to manage "
            "this account on the website.");
  for (QPushButton* b : {dialog.remote_refresh_button(), dialog.remote_open_page_button(),
                         dialog.remote_check_button(), dialog.remote_select_button()})
    EXPECT_TRUE(b->isEnabled()) << b->text().toStdString();

  // A binding recorded as not connected adds a sentence about repairing the login, which the
  // unchecked Alpha did not get.
  dialog.remote_list()->setCurrentRow(row_of(dialog.remote_list(), 3));
  EXPECT_EQ(status(dialog),
            "Website status: ACTIVE. MetaTrader binding: MetaTrader account is not connected inside the container. "
            "Use Open Remote Accounts Page to complete or repair the MetaTrader login. Use Open Remote Accounts "
            "Page to manage this account on the website.");

  // An endpoint text stands in for a missing host; an empty cache clears the form.
  Json endpoint = account(20, "Twenty");
  // The record still carries the relay's proxy_port, yet the form must show 9000: once the host is
  // empty, the port is taken from the endpoint text as well.
  endpoint["proxy_host"] = "";
  endpoint["proxy_endpoint"] = "relayhost:9000";
  cache({endpoint});
  // The call makes the dialog read the changed cache again. Id 99 is not in it, so the first
  // account, 20, is shown.
  dialog.set_current_account_id(99);
  EXPECT_EQ(dialog.current_remote_account_id(), 20);
  EXPECT_EQ(dialog.remote_host_field()->text(), "relayhost");
  EXPECT_EQ(dialog.remote_port_field()->text(), "9000");
  cache({});
  // Id 20 was current a moment ago but is no longer cached, so the form has to be emptied and must
  // not keep the old values.
  dialog.set_current_account_id(20);
  EXPECT_EQ(dialog.remote_list()->count(), 0);
  EXPECT_EQ(dialog.current_remote_account_id(), std::nullopt);
  EXPECT_EQ(status(dialog), "No provisioned remote accounts are cached yet. Click Refresh From Site.");
  EXPECT_EQ(value(dialog, "Remote Account"), "");
  // The refresh button is left out, as the status line has just told the user to click it.
  for (QPushButton* b : {dialog.remote_open_page_button(), dialog.remote_check_button(), dialog.remote_select_button()})
    EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
}

// A site failure must leave cache, rows and listeners as they were, and the message must carry a
// code the user can quote.
TEST_F(RemoteTabTest, AFailedRefreshKeepsTheCacheAndGivesItsSupportCode) {
  cache({account(1, "One"), account(2, "Two")});
  const Json before = stored_list();
  site.set_remote_accounts(Json::array(), 503);
  BoxAnswerer boxes;
  // Opening on "demo" avoids the automatic fetch, so the click below is the sole cause of the
  // request and of the box.
  TradeAccountsDialog dialog(*store, nullptr, "demo", false);
  Emitted emitted(dialog);
  dialog.show();
  dialog.tabs()->setCurrentIndex(TRADE_ACCOUNTS_TAB_REMOTE);
  EXPECT_EQ(site.server().request_count(kRemotePath), 0) << "no fetch when opened on another section";
  dialog.remote_refresh_button()->click();
  // Read straight after the click, before the event loop runs, so the buttons must be locked
  // inside the click itself.
  EXPECT_FALSE(dialog.remote_refresh_button()->isEnabled());
  EXPECT_FALSE(dialog.remote_check_button()->isEnabled());
  EXPECT_FALSE(dialog.remote_select_button()->isEnabled());
  EXPECT_EQ(status(dialog), "Fetching remote accounts from the website...");
  ASSERT_TRUE(fetch_done(dialog));
  // Exactly one box. The answerer closes it, since a modal box would otherwise hold up the wait
  // above.
  ASSERT_EQ(boxes.seen.size(), 1u);
  EXPECT_EQ(boxes.seen[0].title, "Remote Accounts Sync");
  EXPECT_EQ(boxes.seen[0].text, "Could not sync remote accounts.");
  // The end of the support code is the HTTP status, here 503.
  EXPECT_EQ(boxes.seen[0].informative,
            "The Vantrel site could not complete the request right now.\nSupport code: REMOTE-SYNC-503");
  const std::string details = boxes.seen[0].details.toStdString();
  EXPECT_NE(details.find("Remote HTTP Status: 503"), std::string::npos) << details;
  // The 2 is the number of accounts seeded at the start of the test.
  EXPECT_NE(details.find("Cached Accounts Kept: 2"), std::string::npos) << details;
  EXPECT_NE(details.find("Configured Site: " + site.base_url()), std::string::npos) << details;
  EXPECT_EQ(status(dialog),
            "Could not sync remote accounts. Existing cached items were kept if available. Support code: "
            "REMOTE-SYNC-503.");
  EXPECT_EQ(row_texts(dialog.remote_list()), (std::vector<std::string>{"One", "Two"}));
  // Compares the stored list as a whole, which would also show a rewritten field that no widget
  // displays.
  EXPECT_EQ(stored_list(), before);
  EXPECT_TRUE(emitted.order.empty());
  EXPECT_TRUE(dialog.remote_select_button()->isEnabled());

  // Without a token nothing is asked.
  ASSERT_TRUE(general_settings::set_desktop_token(*store, "").ok);
  // The failed fetch has already been counted, so the check below compares with this number and
  // not with zero.
  const int asked = site.server().request_count(kRemotePath);
  dialog.remote_refresh_button()->click();
  EXPECT_EQ(status(dialog), "Desktop token is missing. Set your token first, then refresh again.");
  // The refusal happens inside the click, so no wait is needed before looking for a worker.
  EXPECT_EQ(dialog.remote_fetch_worker(), nullptr);
  EXPECT_EQ(site.server().request_count(kRemotePath), asked);
}

// A check rewrites one record in a stored list that is far longer than the visible one. The test
// guards against saving back just the ten visible rows or touching a neighbour.
TEST_F(RemoteTabTest, ACheckAmongManyCachedAccountsRecordsOnlyTheTestedRow) {
  std::vector<Json> many;
  // Padding to three digits makes name order equal id order. Without it "Acct 10" would sort
  // before "Acct 2", and row 4 would not be id 5.
  for (int i = 1; i <= 250; ++i) many.push_back(account(i, "Acct " + std::string(i < 10 ? "00" : i < 100 ? "0" : "") +
                                                              std::to_string(i)));
  cache(many);
  const Json before = stored_list();
  ASSERT_EQ(before.size(), 250u);
  // The relay answers but reports a failure of the terminal behind it, which is a different case
  // from a relay that cannot be reached.
  relay.push_reply(LoopbackRelayReply::of({{"ok", false}, {"error", {{"message", "MT5 IPC timeout"}}}}));

  BoxAnswerer boxes;
  TradeAccountsDialog dialog(*store, nullptr, "demo", false);
  Emitted emitted(dialog);
  dialog.show();
  dialog.tabs()->setCurrentIndex(TRADE_ACCOUNTS_TAB_REMOTE);
  ASSERT_EQ(dialog.remote_list()->count(), 10);
  dialog.remote_list()->setCurrentRow(4);
  ASSERT_EQ(dialog.current_remote_account_id(), 5);
  dialog.remote_check_button()->click();
  EXPECT_FALSE(dialog.remote_check_button()->isEnabled());
  EXPECT_EQ(status(dialog), "Checking MetaTrader account binding. The first check can take up to 30 seconds...");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.remote_test_worker(); }, WAIT_MS));

  // One click leads to one request, and login and token show that it was made for id 5.
  ASSERT_EQ(relay.requests().size(), 1u);
  EXPECT_EQ(relay.requests()[0].json["login"], "5005");
  EXPECT_EQ(relay.requests()[0].json["token"], "tok-5");
  const std::string notice =
      "MetaTrader is not connected for this remote account. Open the Remote Accounts page and complete the account "
      "setup. Support code: MT5-BINDING-NOT-READY";
  // The status line adds a full stop and one line break to the notice, while the box below puts
  // the code in a paragraph of its own. The relay's own wording appears in neither.
  EXPECT_EQ(status(dialog), notice + ".\nUse Open Remote Accounts Page to review this account on the website.");
  ASSERT_EQ(boxes.seen.size(), 1u);
  EXPECT_EQ(boxes.seen[0].title, "Remote Account Status");
  EXPECT_EQ(boxes.seen[0].text.toStdString(),
            "MetaTrader is not connected for this remote account. Open the Remote Accounts page and complete the "
            "account setup.\n\nSupport code: MT5-BINDING-NOT-READY\n\nUse Open Remote Accounts Page to review this "
            "account on the website.");
  EXPECT_EQ(emitted.order, std::vector<std::string>{"changed"});

  const Json after = stored_list();
  ASSERT_EQ(after.size(), 250u);
  // Compares by position, so the order of the stored list has to survive too. Id 5 is skipped
  // because its check fields are meant to change.
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (after[i].value("id", 0) == 5) continue;
    EXPECT_EQ(after[i], before[i]) << i;
  }
  const Json tested = cached(5);
  // The two states are recorded separately: the container counts as connected because the relay
  // replied, while the MetaTrader binding failed.
  EXPECT_EQ(tested.value("remote_container_status", std::string()), "connected");
  EXPECT_EQ(tested.value("mt5_binding_status", std::string()), "not_connected");
  EXPECT_EQ(tested.value("mt5_binding_message", std::string()), notice);
  // The time is taken during the test, so it can just be required to be set.
  EXPECT_GT(tested.value("last_binding_checked_at", 0LL), 0LL);
  // The row follows at once, and the buttons come back.
  EXPECT_EQ(dialog.current_remote_account_id(), 5);
  EXPECT_EQ(dialog.remote_list()->currentItem()->background().color(), QColor("#4A3210"));
  EXPECT_EQ(value(dialog, "Meta Trader Account Binding Status"),
            "MetaTrader account is not connected inside the container.");
  EXPECT_TRUE(dialog.remote_check_button()->isEnabled());
  EXPECT_TRUE(dialog.remote_select_button()->isEnabled());
}

// The result of a check belongs to the account it was started for, whichever row is current when
// the reply arrives.
TEST_F(RemoteTabTest, ARowChangedDuringACheckStillRecordsOnTheTestedAccount) {
  cache({account(1, "One"), account(2, "Two")});
  // The old values differ from those expected later, so a check that recorded nothing could not
  // pass.
  ASSERT_TRUE(store->update_remote_account_runtime_status(1, "disconnected", "unknown", "old", 5));
  // Sending the reply in pieces keeps the check running long enough for the row to be changed in
  // the middle of it.
  relay.push_reply(LoopbackRelayReply::ok(Json{{"session", "s-1"}}).in_chunks(2, 600));
  BoxAnswerer boxes;
  TradeAccountsDialog dialog(*store, nullptr, "demo", false);
  dialog.show();
  dialog.tabs()->setCurrentIndex(TRADE_ACCOUNTS_TAB_REMOTE);
  ASSERT_EQ(dialog.current_remote_account_id(), 1);
  dialog.remote_check_button()->click();
  // The request must have left before the row changes. Otherwise the test would not prove that the
  // check in flight belongs to account 1.
  ASSERT_TRUE(relay.wait_for_requests(1, WAIT_MS));
  dialog.remote_list()->setCurrentRow(1);
  EXPECT_EQ(dialog.current_remote_account_id(), 2);
  EXPECT_FALSE(dialog.remote_check_button()->isEnabled()) << "one check at a time";
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.remote_test_worker(); }, WAIT_MS));
  EXPECT_TRUE(boxes.seen.empty());
  EXPECT_EQ(cached(1).value("mt5_binding_status", std::string()), "connected");
  EXPECT_EQ(cached(1).value("remote_container_status", std::string()), "connected");
  EXPECT_EQ(cached(1).value("mt5_binding_message", std::string()), "MetaTrader account is connected.");
  // Account 2 was current when the reply came, so a result written to the current row would show
  // up here.
  EXPECT_EQ(cached(2).value("mt5_binding_message", std::string()), "");
  EXPECT_EQ(dialog.current_remote_account_id(), 2);
  EXPECT_EQ(status(dialog), "MetaTrader account is connected. This remote account is ready to select.");
  // Row 0 is "One", so the colour of the tested row is refreshed although another row is selected.
  EXPECT_EQ(dialog.remote_list()->item(0)->background().style(), Qt::NoBrush) << "no longer red";
}

// Each case starts from a complete account and takes away one requirement. Both ways of using the
// account must then stop with the same warning before anything is sent.
TEST_F(RemoteTabTest, ValidationRefusesIncompleteAccountsUnsent) {
  struct Case {
    const char* name;
    Json change;  // merged into a TCP account
    const char* warning;
  };
  // Some cases blank several keys because one can stand in for another: an endpoint text can
  // replace the host, so it has to go as well.
  const Case cases[] = {
      {"no relay host", Json{{"proxy_host", ""}, {"proxy_port", 0}, {"proxy_endpoint", ""}},
       "This remote account is not ready yet. Open the Remote Accounts page on the website, then refresh from site."},
      {"no login", Json{{"login", ""}},
       "The remote account metadata is incomplete. Refresh from site or resolve it on the website."},
      {"no token", Json{{"connection_token", ""}}, "Remote account access is not ready. Refresh from site and try again."},
      {"a gateway without its slug",
       Json{{"broker_gateway_session_open_url", "https://gw.example/api/v1/sessions/open/"}, {"broker_slug", ""},
            {"socket_transport", "broker_gateway_wss"}},
       "Broker gateway metadata is incomplete. Refresh from site or contact support."},
      {"no broker server", Json{{"server_name", ""}, {"broker_server_name", ""}},
       "Broker server metadata is incomplete. Resolve the remote account on the website, then refresh from site."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json record = account(7, "Seven");
    // update() overwrites the keys named in the change and adds new ones, such as the gateway
    // fields. The rest of the record stays valid.
    record.update(c.change);
    // Set after the merge, so the account still counts as connectable and the refusal has to come
    // from the missing metadata.
    record["can_connect"] = true;
    // Replaces the record of the previous case, so id 7 is the single row each time.
    cache({record});
    BoxAnswerer boxes;
    TradeAccountsDialog dialog(*store, nullptr, "demo", false);
    Emitted emitted(dialog);
    dialog.tabs()->setCurrentIndex(TRADE_ACCOUNTS_TAB_REMOTE);
    ASSERT_EQ(dialog.current_remote_account_id(), 7);
    // A double-click selects whatever the buttons offer; it validates first.
    emit dialog.remote_list()->itemDoubleClicked(dialog.remote_list()->item(0));
    // The warning runs inside the emitted signal, so it can be read without waiting.
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].title, "Remote Account");
    EXPECT_EQ(boxes.seen[0].text.toStdString(), c.warning);
    EXPECT_TRUE(emitted.order.empty());
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    // Check Status, where the site offers it, refuses the same way.
    if (dialog.remote_check_button()->isEnabled()) {
      // The button is enabled in some cases and not in others, hence the condition around this
      // click.
      dialog.remote_check_button()->click();
      ASSERT_EQ(boxes.seen.size(), 2u);
      EXPECT_EQ(boxes.seen[1].text.toStdString(), c.warning);
      EXPECT_EQ(dialog.remote_test_worker(), nullptr);
      // A refused check must not leave the button locked, as no worker will finish later to unlock
      // it.
      EXPECT_TRUE(dialog.remote_check_button()->isEnabled());
    }
  }
  // Counted over all cases together, for double-clicks and checks alike.
  EXPECT_EQ(relay.requests().size(), 0u);
}

// Follows an account without a TCP address through a check over HTTP and on to its selection.
TEST_F(RemoteTabTest, ARelayUrlAccountIsCheckedOverHttpWithTheDesktopToken) {
  // No relay host: the relay URL stands in for it.
  Json record = account(4, "Four");
  record["proxy_host"] = "";
  // Host and port are both cleared, so the check has no TCP address to fall back on.
  record["proxy_port"] = 0;
  record["http_proxy_url"] = relay.http_url();
  cache({record});
  // The reply is queued on the same relay object as for TCP, and has to be there before the check
  // starts.
  relay.push_reply(LoopbackRelayReply::ok(Json{{"session", "h-1"}}));
  BoxAnswerer boxes;
  TradeAccountsDialog dialog(*store, nullptr, "demo", false);
  Emitted emitted(dialog);
  dialog.tabs()->setCurrentIndex(TRADE_ACCOUNTS_TAB_REMOTE);
  ASSERT_TRUE(dialog.remote_check_button()->isEnabled());
  ASSERT_TRUE(check(dialog));
  EXPECT_TRUE(boxes.seen.empty());
  EXPECT_EQ(status(dialog), "MetaTrader account is connected. This remote account is ready to select.");
  ASSERT_EQ(relay.http().requests().size(), 1u);
  const test::LoopbackRequest posted = relay.http().requests()[0];
  // The request identifies the desktop with the token from the store, once in its own header and
  // once as a bearer token. The TCP check above sent the account's own token in the message body
  // instead.
  EXPECT_EQ(posted.header("X-Desktop-Token"), kToken);
  EXPECT_EQ(posted.header("Authorization"), std::string("Bearer ") + kToken);
  EXPECT_FALSE(parse_json_object(posted.body).contains("token")) << "the relay's token stays with TCP";
  EXPECT_EQ(cached(4).value("mt5_binding_status", std::string()), "connected");

  // Select hands the key over and closes the dialog; no check is needed.
  dialog.remote_select_button()->click();
  // "changed" comes from the check that was recorded, the key from the selection. The number at
  // the end of the key is the account id.
  EXPECT_EQ(emitted.order, (std::vector<std::string>{"changed", "vantrel:remote:4"}));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(RemoteTabTest, TheSetupPageOpensInTheBrowser) {
  cache({account(1, "One")});
  // Has to exist before the click, or Qt would hand the page to the real desktop browser.
  BrowserRecorder browser;
  BoxAnswerer boxes;
  TradeAccountsDialog dialog(*store, nullptr, "demo", false);
  dialog.tabs()->setCurrentIndex(TRADE_ACCOUNTS_TAB_REMOTE);
  ASSERT_TRUE(dialog.remote_open_page_button()->isEnabled());
  dialog.remote_open_page_button()->click();
  // Comparing the whole vector requires exactly one page, on the overridden site base.
  EXPECT_EQ(browser.opened, std::vector<std::string>{site.base_url() + "/dashboard/remote-accounts/"});
  EXPECT_TRUE(boxes.seen.empty());
}

// The gate closes the tab to the user but not to the cache: the rows are loaded, while fetching
// and selecting are held back.
TEST_F(RemoteTabTest, UnderTheGateTheTabIsFilledButInert) {
  cache({account(1, "One")});
  BoxAnswerer boxes;
  // Asks for the gated section on purpose, so the dialog has to fall back to the demo tab.
  TradeAccountsDialog dialog(*store, nullptr, "remote", true);
  Emitted emitted(dialog);
  dialog.show();
  // There is no event to wait for when nothing should happen, so the loop runs for a fixed time in
  // which a fetch at opening would have started.
  QTest::qWait(200);
  EXPECT_EQ(dialog.tabs()->currentIndex(), TRADE_ACCOUNTS_TAB_DEMO);
  EXPECT_FALSE(dialog.tabs()->isTabEnabled(TRADE_ACCOUNTS_TAB_REMOTE));
  EXPECT_EQ(dialog.tabs()->tabToolTip(TRADE_ACCOUNTS_TAB_REMOTE), dialog.gate_message());
  EXPECT_EQ(site.server().request_count(kRemotePath), 0);
  EXPECT_EQ(dialog.remote_fetch_worker(), nullptr);
  EXPECT_EQ(row_texts(dialog.remote_list()), std::vector<std::string>{"One"});
  EXPECT_EQ(value(dialog, "Remote Account"), "One");
  // A double-click on the row selects nothing.
  emit dialog.remote_list()->itemDoubleClicked(dialog.remote_list()->item(0));
  // The signal was emitted directly, past the disabled tab, so the handler itself has to respect
  // the gate.
  EXPECT_TRUE(emitted.order.empty());
  EXPECT_EQ(dialog.result(), 0);
  EXPECT_TRUE(boxes.seen.empty());
}

}  // namespace trade_accounts_dialog_remote_test
}  // namespace vantrel

#include "trade_accounts_dialog_remote_test.moc"
