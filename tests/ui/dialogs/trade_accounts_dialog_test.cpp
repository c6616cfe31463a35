// The trade-accounts dialog on a real store in a temporary HOME with the
// local peer as the site: the frame (tabs, gate, initial tab, entering on
// a key, the title hint), the demo details, the fetch and its results, the
// selection, and a fetch that outlives the closed dialog.
#include "ui/dialogs/trade_accounts_dialog.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QThread>

#include "core/config.h"
#include "core/general_settings.h"
#include "storage/sqlite_store.h"
#include "support/local_peer.h"
#include "support/message_box_answerer.h"
#include "support/scoped_env.h"
#include "support/temp_store.h"
#include "ui/accounts/trade_accounts_dock.h"

namespace vantrel {
namespace trade_accounts_dialog_test {

using test::BoxAnswerer;
using test::LocalPeer;
using test::PeerFault;
namespace PeerSurface = test::PeerSurface;

// Exercises the dialog frame and the demo tab against a real store and a local site peer. Tests
// seed the demo cache through the store and the site's answer through the peer, then click and
// read labels, rows, boxes and cache. A BoxAnswerer must exist before a click that opens a box,
// because the box is modal and would block the test. A fetch runs on a worker thread, so its
// result is awaited with the event loop running, while a refusal or a locked button can be read
// right after the click.
constexpr const char* kToken = "VANTREL-accounts-dialog";
// Used to count requests at the peer, so that a test can prove a fetch was made once or not at
// all.
constexpr const char* kDemoPath = "/api/desktop/demo-accounts/";

// The delay matters to the last test, which sets PeerFault::Slow. It has to stay well above the 50
// ms that test waits before looking for the running worker.
LocalPeer::Options peer_options() {
  LocalPeer::Options o;
  o.token = kToken;
  o.slow_ms = 700;
  return o;
}

// Two accounts, the site's first not the lowest number.
Json two_site_accounts() {
  // The first account has no name and a leverage of 0, which exercises the made-up label and the
  // "-" shown for the leverage. The second has both values filled in.
  return Json::array({Json{{"account_no", "2002"}, {"initial_margin", 250}, {"leverage", 0}},
                      Json{{"account_no", "1001"}, {"name", "Main demo"}, {"initial_margin", 10000.5},
                           {"leverage", 100}}});
}

// Keeps the order of the rows, so comparing the result checks sorting and labels together.
std::vector<std::string> row_texts(const QListWidget* list) {
  std::vector<std::string> out;
  for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->text().toStdString());
  return out;
}

// Returns the numbers in the store's own order, which need not be the order the site sent. A
// record without a number would appear as an empty string.
std::vector<std::string> cached_numbers(CandleStore& store) {
  std::vector<std::string> out;
  for (const Json& record : store.list_demo_accounts_cache(Json(500)))
    out.push_back(record.value("account_no", std::string()));
  return out;
}

// Gives every test a fresh store and a site with the same two accounts. The demo cache starts
// empty unless the test fills it.
class TradeAccountsDialogTest : public test::TempStoreTest {
 protected:
  // The base class creates the store that the token is written to, so it has to run first.
  void SetUp() override {
    TempStoreTest::SetUp();
    ASSERT_TRUE(site.listening());
    ASSERT_TRUE(general_settings::set_desktop_token(*store, kToken).ok);
    site.set_demo_accounts(two_site_accounts());
  }

  // Tells a field that does not exist ("<missing>") from one that is shown as "-".
  std::string value(TradeAccountsDialog& dialog, const char* field) {
    QLabel* label = dialog.demo_value(QString::fromUtf8(field));
    return label ? label->text().toStdString() : "<missing>";
  }

  // Clicks Fetch and waits until the fetch has ended and its box was answered.
  bool fetch(TradeAccountsDialog& dialog, BoxAnswerer& boxes) {
    // The answerer keeps its boxes over several fetches, so the wait has to look for one more than
    // before and not for any box at all.
    const std::size_t before = boxes.seen.size();
    QTest::mouseClick(dialog.demo_fetch_button(), Qt::LeftButton);
    // Both conditions are needed: the box shows that the result was reported, and the enabled
    // button shows that the dialog will accept another click.
    return QTest::qWaitFor(
        [&] { return boxes.seen.size() > before && dialog.demo_fetch_button()->isEnabled(); }, 10000);
  }

  // Has to come before the override, which reads the peer's address while it is being initialised.
  LocalPeer site{peer_options()};
  test::ScopedEnv override_env{config::SITE_BASE_OVERRIDE_ENV, site.base_url()};
};

// Covers the parts that exist before any account does, with and without the gate, and then the
// Close button of each tab.
TEST_F(TradeAccountsDialogTest, TheFrameTabsAndGate) {
  TradeAccountsDialog dialog(*store, nullptr, "demo", true);
  EXPECT_EQ(dialog.windowTitle(), "Trade Accounts");
  EXPECT_TRUE(dialog.isModal());
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
  EXPECT_EQ(dialog.size(), QSize(920, 540));
  QTabWidget* tabs = dialog.tabs();
  // The count is asserted because the lines below address tabs by number: 0 demo, 1 remote, 2
  // broker, 3 local.
  ASSERT_EQ(tabs->count(), 4);
  EXPECT_EQ(tabs->tabText(0), QString::fromUtf8("Vantrel – Demo Account"));
  EXPECT_EQ(tabs->tabText(1), QString::fromUtf8("Vantrel – Remote Account"));
  EXPECT_EQ(tabs->tabText(2), "Broker Account");
  EXPECT_EQ(tabs->tabText(3), "Darid-Izor");
  EXPECT_EQ(dialog.title_hint()->objectName(), "mutedHint");
  EXPECT_EQ(dialog.demo_list()->objectName(), "demoAccountsList");
  const QString gate = "Remote Account and Broker Account are temporarily disabled in this update.";
  // The gate closes tabs 1 and 2 and explains itself in the tooltip. Tabs 0 and 3 stay usable.
  for (int tab : {1, 2}) {
    EXPECT_FALSE(tabs->isTabEnabled(tab));
    EXPECT_EQ(tabs->tabToolTip(tab), gate);
  }
  EXPECT_TRUE(tabs->isTabEnabled(3));
  // An empty cache: an empty list, every detail "-", nothing to select, no fetch.
  EXPECT_EQ(dialog.demo_list()->count(), 0);
  for (const char* field : {"Display Name", "Connected Email", "Account No", "Initial Margin", "Leverage", "Fetched At"})
    EXPECT_EQ(value(dialog, field), "-") << field;
  EXPECT_FALSE(dialog.demo_select_button()->isEnabled());
  EXPECT_EQ(dialog.demo_status()->text(), "Use Fetch to load the demo accounts from the website.");
  EXPECT_EQ(dialog.demo_fetch_worker(), nullptr);
  // The demo tab does not fetch on its own when opened, unlike the ungated remote tab.
  EXPECT_EQ(site.server().request_count(kDemoPath), 0);

  // Without the gate every tab is open.
  TradeAccountsDialog open(*store, nullptr, "demo", false);
  for (int tab : {1, 2}) EXPECT_TRUE(open.tabs()->isTabEnabled(tab));

  // Every tab's Close rejects the dialog.
  for (int tab = 0; tab < 4; ++tab) {
    // A new dialog for each tab, since closing one ends it and leaves its result behind.
    TradeAccountsDialog closing(*store, nullptr, "demo", false);
    closing.show();
    closing.tabs()->setCurrentIndex(tab);
    QPushButton* close = nullptr;
    // Searches the page of this tab alone. Each page has a Close button of its own, and a search
    // over the whole dialog could return another tab's button.
    for (QPushButton* b : closing.tabs()->widget(tab)->findChildren<QPushButton*>())
      if (b->text() == "Close") close = b;
    ASSERT_NE(close, nullptr) << tab;
    close->click();
    EXPECT_EQ(closing.result(), QDialog::Rejected) << tab;
  }
}

// Three ways lead to a tab: the section given at construction, a selection key, and a remote
// account id. The gate has to redirect each of them in the same way.
TEST_F(TradeAccountsDialogTest, InitialTabsAndKeysOpenTheirKindsTab) {
  struct Section {
    const char* section;
    bool gate;
    int tab;
  };
  // Case and surrounding blanks do not matter: " localmeta " opens tab 3. An empty or unknown
  // section means the remote tab, 1. Where the gate closes the wanted tab, the dialog lands on 0,
  // while tab 3 is reached either way.
  const Section sections[] = {
      {"LOCAL_META", true, 3}, {" localmeta ", false, 3}, {"darid-izor", true, 3}, {"remote", true, 0},
      {"remote", false, 1},    {"", false, 1},            {"elsewhere", false, 1}, {"broker", false, 2},
      {"ruvo", false, 2},      {"Ruvo", true, 0},         {"demo", false, 0},
  };
  for (const Section& s : sections) {
    SCOPED_TRACE(s.section + std::string(s.gate ? " gated" : ""));
    TradeAccountsDialog dialog(*store, nullptr, s.section, s.gate);
    EXPECT_EQ(dialog.tabs()->currentIndex(), s.tab);
    EXPECT_EQ(dialog.title_hint()->text(), dialog.tabs()->tabText(s.tab)) << "the hint reads the tab's title";
  }

  // Two accounts are cached so that a key can point to the second one, which a fallback to the
  // first row would miss.
  ASSERT_EQ(store->replace_demo_accounts_cache({Json{{"account_no", "1001"}}, Json{{"account_no", "3003"}}}), 2);
  struct Key {
    const char* key;
    bool gate;
    int tab;
  };
  // The part before the number picks the kind of account, and a bare "42" counts as a remote id.
  // An empty key and "vantrel:data-only" name no account and open tab 3.
  const Key keys[] = {
      {"broker:local:5", true, 0},        {"broker:local:5", false, 2}, {"vantrel:remote:9", true, 0},
      {"vantrel:remote:9", false, 1},     {"42", false, 1},             {"darid-izor:local:7", true, 3},
      {"ruvo:not-implemented", true, 0},  {"ruvo:later", false, 2},     {"vantrel:demo:3003", true, 0},
      {"", false, 3},                     {"vantrel:data-only", true, 3},
  };
  for (const Key& k : keys) {
    SCOPED_TRACE(k.key + std::string(k.gate ? " gated" : ""));
    TradeAccountsDialog dialog(*store, nullptr, "darid-izor", k.gate);
    // Moves away from tab 3 first. Otherwise, without the gate, the 3 expected for the empty key
    // could simply be left over from the constructor.
    dialog.tabs()->setCurrentIndex(1);
    dialog.set_current_selection_key(k.key);
    EXPECT_EQ(dialog.tabs()->currentIndex(), k.tab);
    EXPECT_EQ(dialog.title_hint()->text(), dialog.tabs()->tabText(k.tab));
  }

  TradeAccountsDialog dialog(*store, nullptr, "demo", false);
  // 3003 is the second cached number, hence row 1.
  dialog.set_current_selection_key("vantrel:demo:3003");
  EXPECT_EQ(dialog.demo_list()->currentRow(), 1);
  EXPECT_EQ(dialog.current_demo_account_no(), "3003");
  dialog.set_current_selection_key("vantrel:demo:999");  // not cached: the first row
  EXPECT_EQ(dialog.demo_list()->currentRow(), 0);
  EXPECT_EQ(dialog.current_demo_account_no(), "1001");
  // So does a broker key.
  dialog.set_current_selection_key("broker:local:5");
  // The key names broker account 5 before it is saved, so nothing may be selected yet. The same
  // key works once the record exists.
  EXPECT_EQ(dialog.current_broker_account_id(), std::nullopt);
  // The store returns the id it saved under, which must be the 5 used in the key.
  ASSERT_EQ(store->upsert_broker_account_cache(Json{{"id", 5}, {"account_number", "5005"}}), 5);
  dialog.set_current_selection_key("broker:local:5");
  EXPECT_EQ(dialog.current_broker_account_id(), 5);
  EXPECT_EQ(dialog.broker_account_field()->text(), "5005");
  // A Darid-Izor key shows its saved account; one not saved, the new form.
  dialog.set_current_selection_key("darid-izor:local:8");
  // Account 8 is not saved, so the form has no id. An id carried over from the key would make the
  // form look like an existing account.
  EXPECT_EQ(dialog.current_local_meta_account_id(), std::nullopt);
  ASSERT_EQ(store->upsert_local_meta_account_cache(
                Json{{"id", 7}, {"terminal_path", "C:/MT5/terminal64.exe"}, {"account_number", "7007"}}),
            7);
  dialog.set_current_selection_key("darid-izor:local:7");
  EXPECT_EQ(dialog.current_local_meta_account_id(), 7);
  EXPECT_EQ(dialog.local_meta_account_field()->text(), "7007");
  // A remote id shows that cached account; none (or one not cached) the first by name.
  dialog.set_current_account_id(12);
  EXPECT_EQ(dialog.tabs()->currentIndex(), 1);
  EXPECT_EQ(dialog.current_remote_account_id(), std::nullopt) << "nothing cached";
  // The names run against the ids: 13 is "A" and comes first, 12 is "B". Getting 12 therefore
  // shows that the id was honoured and not just the first row taken.
  ASSERT_EQ(store->replace_remote_accounts_cache(
                {Json{{"id", 12}, {"display_name", "B"}}, Json{{"id", 13}, {"display_name", "A"}}}),
            2);
  dialog.set_current_account_id(12);
  EXPECT_EQ(dialog.current_remote_account_id(), 12);
  // A negative id cannot be found in the cache, so the first account by name, 13, is shown.
  dialog.set_current_account_id(-3);
  EXPECT_EQ(dialog.current_remote_account_id(), 13);
  TradeAccountsDialog gated(*store, nullptr, "darid-izor", true);
  // The id 12 is cached, and still 13 becomes current, because behind the gate the request is
  // dropped and the first row stays.
  gated.set_current_account_id(12);
  EXPECT_EQ(gated.tabs()->currentIndex(), 0);
  EXPECT_EQ(gated.current_remote_account_id(), 13) << "the gated tab is filled from the cache; the id is ignored";
}

// Checks the formatting rules on records read from the cache, then calls the two static formatters
// directly with awkward values.
TEST_F(TradeAccountsDialogTest, DetailsAndLabelsOfCachedAccounts) {
  // Blanks around the number are cut before the prefix is added.
  EXPECT_EQ(format_demo_account_label(Json{{"account_no", " 12345 "}}), "vTl-Demo-12345");
  // A null name counts as no name, and with no number either, a fixed text is used.
  EXPECT_EQ(format_demo_account_label(Json{{"display_name", nullptr}}), "Vantrel Demo");
  EXPECT_EQ(format_demo_account_label(Json::object()), "Vantrel Demo");

  // The two records differ in each optional field: one has a fetch time but no name and a zero
  // leverage, the other a name and a leverage but no fetch time.
  ASSERT_EQ(store->replace_demo_accounts_cache(
                {Json{{"account_no", "7"}, {"initial_margin", 250}, {"leverage", 0}, {"fetched_at", 1'700'000'000}},
                 Json{{"account_no", "8"}, {"display_name", "Eight"}, {"initial_margin", 1000.25},
                      {"leverage", 100}}}),
            2);
  TradeAccountsDialog dialog(*store, nullptr, "demo", true);
  EXPECT_EQ(row_texts(dialog.demo_list()), (std::vector<std::string>{"vTl-Demo-7", "Eight"}));
  struct Row {
    int row;
    const char* name;
    const char* number;
    const char* margin;
    const char* leverage;
  };
  // Whole margins keep one decimal, so 250 reads "250.0", while 1000.25 keeps both of its digits.
  // A leverage of 100 reads "1:100", and 0 means not known.
  for (const Row& r : {Row{0, "vTl-Demo-7", "7", "250.0", "-"}, Row{1, "Eight", "8", "1000.25", "1:100"}}) {
    SCOPED_TRACE(r.row);
    dialog.demo_list()->setCurrentRow(r.row);
    EXPECT_EQ(value(dialog, "Display Name"), r.name);
    EXPECT_EQ(value(dialog, "Account No"), r.number);
    EXPECT_EQ(value(dialog, "Initial Margin"), r.margin);
    EXPECT_EQ(value(dialog, "Leverage"), r.leverage);
    EXPECT_TRUE(dialog.demo_select_button()->isEnabled());
  }
  dialog.demo_list()->setCurrentRow(0);
  // The expected text is computed in local time like the label, so the test does not depend on the
  // machine's time zone.
  EXPECT_EQ(value(dialog, "Fetched At"),
            QDateTime::fromSecsSinceEpoch(1'700'000'000).toString("yyyy-MM-dd HH:mm:ss").toStdString());
  // Row -1 means no selection in Qt. The details must then go back to "-", or Select would seem to
  // apply to an account that is no longer marked.
  dialog.demo_list()->setCurrentRow(-1);
  EXPECT_EQ(value(dialog, "Account No"), "-");
  EXPECT_EQ(dialog.current_demo_account_no(), "");
  EXPECT_FALSE(dialog.demo_select_button()->isEnabled());

  // Zero, negative, null, text that is not a number, and 1e300, which is too large for a time, all
  // give "-". A number held as text is converted like a plain number.
  const std::pair<Json, std::string> stamps[] = {
      {Json(0), "-"},  {Json(-5), "-"}, {Json(nullptr), "-"}, {Json("soon"), "-"}, {Json(1e300), "-"},
      {Json("1700000000"),
       QDateTime::fromSecsSinceEpoch(1'700'000'000).toString("yyyy-MM-dd HH:mm:ss").toStdString()},
  };
  for (const auto& [stamp, shown] : stamps) EXPECT_EQ(TradeAccountsDialog::fmt_timestamp(stamp), shown) << stamp;
  // Values that are empty in the widest sense, including 0 and false, read "-", so an HTTP status
  // of 0 is not shown as a number. Text is trimmed.
  const std::pair<Json, std::string> diag[] = {
      {Json(0), "-"}, {Json(false), "-"}, {Json(""), "-"}, {Json(nullptr), "-"}, {Json(" x "), "x"}, {Json(404), "404"},
  };
  for (const auto& [raw, shown] : diag) EXPECT_EQ(TradeAccountsDialog::fmt_diag_value(raw), shown) << raw;
}

// Follows one successful fetch from the click to the end of the worker, including the state in
// between.
TEST_F(TradeAccountsDialogTest, AFetchFillsCacheAndListAndSelectsTheSitesFirstAccount) {
  // 555 is unknown to the site and has to vanish, while 1001 is known and has to be updated.
  ASSERT_EQ(store->replace_demo_accounts_cache({Json{{"account_no", "555"}}, Json{{"account_no", "1001"}}}), 2);
  TradeAccountsDialog dialog(*store, nullptr, "demo", true);
  int changes = 0;
  // Counts the notifications, as a fetch should cause one and not one per account.
  dialog.on_accounts_changed([&] { ++changes; });
  dialog.show();
  dialog.demo_list()->setCurrentRow(1);  // the user looked at 1001 before
  BoxAnswerer boxes;

  QTest::mouseClick(dialog.demo_fetch_button(), Qt::LeftButton);
  // These lines run before the event loop does, so they see the state that the click itself set
  // up.
  EXPECT_FALSE(dialog.demo_fetch_button()->isEnabled());
  EXPECT_EQ(dialog.demo_status()->text(), "Fetching demo accounts from the website...");
  EXPECT_EQ(value(dialog, "Connected Email"), "Resolving...");
  QThread* worker = dialog.demo_fetch_worker();
  // Asserted because the pointer is dereferenced in the next line.
  ASSERT_NE(worker, nullptr);
  EXPECT_EQ(worker->objectName(), "vantrel-demo-accounts-fetch");
  QTest::mouseClick(dialog.demo_fetch_button(), Qt::LeftButton);  // a second click starts nothing
  ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.seen.size() == 1 && dialog.demo_fetch_button()->isEnabled(); },
                              10000));
  // The second click landed while the button was disabled, so one request is expected for two
  // clicks.
  EXPECT_EQ(site.server().request_count(kDemoPath), 1);

  EXPECT_EQ(dialog.demo_status()->text(),
            "Fetched 2 demo account(s) from the website. HTTP 200; API returned 2 item(s).");
  // The cache is ordered by number although the site sent 2002 first, and 555 is gone: the fetch
  // replaces the list and does not add to it.
  EXPECT_EQ(cached_numbers(*store), (std::vector<std::string>{"1001", "2002"}));
  EXPECT_EQ(row_texts(dialog.demo_list()), (std::vector<std::string>{"Main demo", "vTl-Demo-2002"}));
  // 1001 was selected before and is still cached, so staying on it would have been possible. The
  // dialog moves to the account the site listed first, which is in row 1 after sorting.
  EXPECT_EQ(dialog.demo_list()->currentRow(), 1) << "the site's first account";
  EXPECT_EQ(dialog.current_demo_account_no(), "2002");
  EXPECT_EQ(value(dialog, "Initial Margin"), "250.0");
  EXPECT_EQ(value(dialog, "Connected Email"), "local-dev@127.0.0.1");
  EXPECT_EQ(changes, 1);
  const BoxAnswerer::Seen& box = boxes.seen[0];
  EXPECT_EQ(box.icon, QMessageBox::Information);
  EXPECT_EQ(box.title, "Demo Accounts");
  EXPECT_EQ(box.text, "Demo accounts fetched successfully.");
  EXPECT_EQ(box.informative,
            "Connected Email: local-dev@127.0.0.1\nDemo HTTP Status: 200\nAPI List Count: 2\nCached Count: 2");
  // rfind with position 0 looks at the start alone, so a result of 0 means that the details begin
  // with exactly this block.
  const std::string details = box.details.toStdString();
  EXPECT_EQ(details.rfind("Connected Email: local-dev@127.0.0.1\nAPI Base URL: " + site.base_url() +
                              "\nDemo Endpoint: api/desktop/demo-accounts/\nDemo URL: " + site.base_url() +
                              "/api/desktop/demo-accounts/\nDemo HTTP Status: 200\nAuth Endpoint: api/desktop/auth/me",
                          0),
            0u)
      << details;
  EXPECT_NE(details.find("API List Count: 2\nNormalized Count: 2\nCached Count: 2\n"), std::string::npos);
  EXPECT_NE(details.find("Attempts:\n  api/desktop/demo-accounts/ -> HTTP 200"), std::string::npos);
  EXPECT_EQ(details.find(kToken), std::string::npos) << "the token never shows";
  // The button comes back before the worker pointer is necessarily cleared, so the end of the
  // thread gets a wait of its own.
  EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.demo_fetch_worker() == nullptr; }, 5000));
}

// Separates a failure, which proves nothing about the accounts, from a successful answer with no
// accounts, which is taken at its word.
TEST_F(TradeAccountsDialogTest, AFailedFetchKeepsTheCacheAndAnEmptyOneClearsIt) {
  ASSERT_EQ(store->replace_demo_accounts_cache({Json{{"account_no", "555"}}, Json{{"account_no", "777"}}}), 2);
  TradeAccountsDialog dialog(*store, nullptr, "demo", true);
  int changes = 0;
  dialog.on_accounts_changed([&] { ++changes; });
  dialog.show();
  // Selects 777 so that the test can see the selection survive the failed fetch.
  dialog.demo_list()->setCurrentRow(1);
  BoxAnswerer boxes;

  site.set_fault(PeerFault::ServerError, PeerSurface::Site);
  ASSERT_TRUE(fetch(dialog, boxes));
  // Just the first 25 characters are compared, as far as the "In" after the status. The rest is
  // the peer's own wording.
  EXPECT_EQ(dialog.demo_status()->text().left(25), "Fetch failed: HTTP 500 In");
  EXPECT_EQ(cached_numbers(*store), (std::vector<std::string>{"555", "777"}));
  EXPECT_EQ(row_texts(dialog.demo_list()), (std::vector<std::string>{"vTl-Demo-555", "vTl-Demo-777"}));
  EXPECT_EQ(dialog.demo_list()->currentRow(), 1);
  // The cache did not change, so listeners must not be told that it did.
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(value(dialog, "Connected Email"), "Not resolved");
  EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Warning);
  EXPECT_EQ(boxes.seen[0].text, "Failed to fetch demo accounts.");
  EXPECT_TRUE(boxes.seen[0].informative.startsWith("Connected Email: Not resolved\nDemo HTTP Status: 500\nError: HTTP 500"))
      << boxes.seen[0].informative.toStdString();
  EXPECT_TRUE(boxes.seen[0].details.contains("\nFetch Error: HTTP 500"));
  EXPECT_TRUE(boxes.seen[0].details.contains("\nAuth Error: "));
  // Nothing was written to the cache on this path, so the report must not give a count for it.
  EXPECT_FALSE(boxes.seen[0].details.contains("Cached Count"));

  // The fault has to be lifted first, or the empty list would not be delivered as an HTTP 200.
  site.set_fault(PeerFault::None);
  site.set_demo_accounts(Json::array());
  ASSERT_TRUE(fetch(dialog, boxes));
  EXPECT_EQ(dialog.demo_status()->text(), "Fetched 0 demo account(s) from the website. HTTP 200; API returned 0 item(s).");
  // The two old accounts are removed, since an empty answer from the site is a valid result.
  EXPECT_TRUE(cached_numbers(*store).empty());
  EXPECT_EQ(dialog.demo_list()->count(), 0);
  EXPECT_EQ(value(dialog, "Account No"), "-");
  EXPECT_EQ(value(dialog, "Connected Email"), "local-dev@127.0.0.1");
  EXPECT_FALSE(dialog.demo_select_button()->isEnabled());
  // Still 1 after two fetches: the failure did not count and the empty success did.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(boxes.seen[1].text, "Demo accounts fetched successfully.");
  EXPECT_TRUE(boxes.seen[1].informative.endsWith("Cached Count: 0"));
}

TEST_F(TradeAccountsDialogTest, WithoutATokenNothingIsAsked) {
  // Overwrites the token that SetUp saved for all tests.
  ASSERT_TRUE(store->set_state(general_settings::KEY_DESKTOP_TOKEN, ""));
  TradeAccountsDialog dialog(*store, nullptr, "demo", true);
  dialog.show();
  // Must be in place before the click, because the warning runs its own event loop inside the
  // click and would wait there for an answer.
  BoxAnswerer boxes;
  QTest::mouseClick(dialog.demo_fetch_button(), Qt::LeftButton);
  ASSERT_EQ(boxes.seen.size(), 1u);  // the box ran modally inside the click
  EXPECT_EQ(boxes.seen[0].title, "Demo Accounts");
  EXPECT_EQ(boxes.seen[0].text, "Desktop token is missing. Please sign in first.");
  EXPECT_TRUE(dialog.demo_fetch_button()->isEnabled());
  // The refusal comes before a worker is created, and the button stays usable so that the user can
  // retry after signing in.
  EXPECT_EQ(dialog.demo_fetch_worker(), nullptr);
  EXPECT_EQ(site.server().request_count(kDemoPath), 0);
}

// The button and the double-click must end in the same key and the same result, so both run
// through the same checks.
TEST_F(TradeAccountsDialogTest, SelectingEmitsTheDemoKeyAndAccepts) {
  ASSERT_EQ(store->replace_demo_accounts_cache({Json{{"account_no", "1001"}}, Json{{"account_no", "2002"}}}), 2);
  for (const bool double_click : {false, true}) {
    SCOPED_TRACE(double_click ? "double-click" : "button");
    TradeAccountsDialog dialog(*store, nullptr, "demo", true);
    std::vector<std::string> keys;
    // Starts at -1, because an open dialog reports 0. If the callback did not run, the value would
    // differ from the expected one.
    int result_at_emission = -1;
    dialog.on_selection_requested([&](const std::string& key) {
      keys.push_back(key);
      // Taken inside the callback, which shows the order: the key is emitted first and the dialog
      // accepted after it.
      result_at_emission = dialog.result();
    });
    dialog.show();
    // The double-click below aims at the coordinates of a row, so the window has to be on screen
    // and laid out first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QListWidget* list = dialog.demo_list();
    if (double_click) {
      const QRect rect = list->visualItemRect(list->item(1));
      // Sends the single click first, as a real double-click does, so row 1 is already current
      // when the second event arrives.
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
      QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    } else {
      list->setCurrentRow(1);
      QTest::mouseClick(dialog.demo_select_button(), Qt::LeftButton);
    }
    // The key is the fixed prefix followed by the account number of row 1, and it is emitted once.
    EXPECT_EQ(keys, std::vector<std::string>{"vantrel:demo:2002"});
    EXPECT_EQ(result_at_emission, 0) << "the selection runs while the dialog is still open";
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  }
}

// The window lets go of a dialog whose fetch still runs: the dialog hides,
// the worker runs on, the late result is applied and the dialog goes after.
TEST_F(TradeAccountsDialogTest, AReleasedDialogTakesItsLateResultAndGoesOnceIdle) {
  // Keeps the worker busy long enough for the dialog to be released in the middle of the fetch.
  site.set_fault(PeerFault::Slow, PeerSurface::Site);
  // Declared before the seat, so it is destroyed after it. The dialog is its child, which is how
  // the test finds it.
  QWidget parent;
  TradeAccountsDialogOptions options;
  options.initial_section = "demo";
  // The caller holds the dialog through this pointer. Letting go of it does not have to destroy
  // the dialog at once, which is what the test is about.
  std::unique_ptr<TradeAccountsManagerDialog> seat = make_trade_accounts_dialog(*store, &parent, options);
  // A QPointer turns null when the object is destroyed, so the test can watch the dialog go
  // without touching freed memory.
  QPointer<TradeAccountsDialog> dialog = parent.findChild<TradeAccountsDialog*>();
  ASSERT_TRUE(dialog);
  int changes = 0;
  // Registered through the seat, yet it has to fire after the seat is gone. The counter it
  // captures must therefore live as long as the dialog may still report.
  seat->on_accounts_changed([&] { ++changes; });
  dialog->show();
  BoxAnswerer boxes;
  QTest::mouseClick(dialog->demo_fetch_button(), Qt::LeftButton);
  QPointer<QThread> worker = dialog->demo_fetch_worker();
  ASSERT_TRUE(worker);

  seat.reset();
  // Gives a deferred deletion the chance to run, so that finding the dialog afterwards really
  // means it was kept. The wait must stay shorter than the peer's delay.
  QTest::qWait(50);
  ASSERT_TRUE(dialog) << "kept while its worker runs";
  EXPECT_FALSE(dialog->isVisible());
  ASSERT_TRUE(worker);
  EXPECT_TRUE(worker->isRunning());

  // The box appears although the dialog is hidden, because the late result goes through the normal
  // path, including the cache and the notification.
  ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.seen.size() == 1; }, 10000));
  EXPECT_EQ(boxes.seen[0].text, "Demo accounts fetched successfully.");
  EXPECT_EQ(cached_numbers(*store), (std::vector<std::string>{"1001", "2002"}));
  EXPECT_EQ(changes, 1);
  // Deletion needs further turns of the event loop after the result was handled, so this waits for
  // both pointers to turn null.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog && !worker; }, 5000)) << "both go once idle";

  // A dialog without a running worker goes at once.
  seat = make_trade_accounts_dialog(*store, &parent, options);
  dialog = parent.findChild<TradeAccountsDialog*>();
  ASSERT_TRUE(dialog);
  // No fetch was started on this second dialog, so nothing holds it back. The wait just leaves
  // room for a deletion that goes through the event loop.
  seat.reset();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog; }, 2000));
}

}  // namespace trade_accounts_dialog_test
}  // namespace vantrel
