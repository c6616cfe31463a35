// The Accounts dock on a real store in a temporary HOME: the five groups and
// their rows, the release gate, the Darid-Izor status rows, the selection
// handed over and returned, the retry click, and screenshots of the dock in
// both themes under build/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QLabel>
#include <QStatusBar>
#include <QTest>
#include <QThread>
#include <QTreeWidget>

#include "core/clock.h"
#include "support/temp_store.h"
#include "trading/account_selection.h"
#include "ui/accounts/darid_izor.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/accounts/trade_accounts_dock.h"
#include "ui/accounts/trade_accounts_manager_dialog.h"
#include "ui/common/command_table.h"
#include "ui/main_window.h"
#include "ui/shell/docks.h"
#include "ui/shell/theme.h"

namespace vantrel {
namespace trade_accounts_dock_test {

// The manager dialog's sections as the window asks for them; it opens none.
struct RecordingAccounts {
  // The initial_section of each dialog request, in the order the window made them. It stays empty
  // as long as no request was made, which is how the tests show that a click opened nothing.
  std::vector<std::string> opened;
  // The factory captures this object by pointer, so the recorder must stay at its address for as
  // long as the window can still ask for a dialog.
  void install(MainWindow& window) {
    window.trade_accounts().set_dialog_factory([this](const TradeAccountsDialogOptions& options) {
      opened.push_back(options.initial_section);
      // A null dialog ends the request here: nothing modal appears, so a test goes straight on
      // after picking a manage row.
      return std::unique_ptr<TradeAccountsManagerDialog>();
    });
    // The manage rows are enabled by whether a dialog factory is set, and this call brings them up
    // to date after the factory changed.
    window.refresh_command_availability();
  }
};

// Each test fills the temporary store first and builds its MainWindow afterwards, so the dock
// finds the accounts when it is built. Tests that change state later on either refresh the dock or
// go through a call that moves its marked row.
struct AccountsDockFixture : test::TempStoreTest {
  // The windows get the address of this clock through quiet(). As a fixture member it outlives the
  // windows, which are locals of the test bodies.
  ManualClock clock;
  // Options for a window without its collaborators started and with time taken from the manual
  // clock, so that what a test sees comes from the store and from its own calls.
  MainWindow::Options quiet() {
    MainWindow::Options options;
    options.start_collaborators = false;
    options.clock = &clock;
    return options;
  }
  // The window shown with its Accounts dock, and a click on the account's row.
  static void pick_in_shown_dock(MainWindow& window, const std::string& key);
};

// The first-column text of a group's children in display order. Index 0 is the manage row in every
// group but the first, so account rows start at index 1 there.
std::vector<std::string> texts(const QTreeWidgetItem* group) {
  std::vector<std::string> out;
  for (int i = 0; i < group->childCount(); ++i) out.push_back(group->child(i)->text(0).toStdString());
  return out;
}

// The titles are copied as strings, so a caller can keep them while the tree changes underneath.
// They include the counts, as in "Demo Accounts (0)".
std::vector<std::string> group_titles(const QTreeWidget* tree) {
  std::vector<std::string> out;
  for (int i = 0; i < tree->topLevelItemCount(); ++i)
    out.push_back(tree->topLevelItem(i)->text(0).toStdString());
  return out;
}

// Finds a row by the selection key stored with it, not by its label, and gives nullptr if no leaf
// row carries the key. Tests call it again after each change instead of keeping the pointer.
QTreeWidgetItem* row_with_key(MainWindow& window, const std::string& key) {
  for (QTreeWidgetItem* item : window.accounts_dock()._trade_accounts_dock_leaf_items())
    if (trade_accounts_dock_row(item).selection_key == key) return item;
  return nullptr;
}

// Gives the first leaf row of the kind in the dock's own order, or nullptr. Group titles and
// placeholders are not among the leaf items, so they have to be reached by their position in the
// tree.
QTreeWidgetItem* row_of_kind(MainWindow& window, const std::string& kind) {
  for (QTreeWidgetItem* item : window.accounts_dock()._trade_accounts_dock_leaf_items())
    if (trade_accounts_dock_row(item).kind == kind) return item;
  return nullptr;
}

// Sends a real mouse click, so the tree must be visible and the item not null. A failed assertion
// leaves only this helper; the calling test goes on.
void click(QTreeWidget* tree, QTreeWidgetItem* item) {
  // Scrolling comes first because a row outside the visible part could not be hit by a click at
  // its centre.
  tree->scrollToItem(item);
  const QRect rect = tree->visualItemRect(item);
  ASSERT_TRUE(rect.isValid());
  // visualItemRect is in viewport coordinates, so the click goes to the viewport and not to the
  // tree widget around it.
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
}

// The steps build on each other: the window has to be exposed before the dock is shown, and the
// tree visible before its row can be clicked. A fatal failure in here only returns to the caller,
// hence the ASSERT_NO_FATAL_FAILURE around the calls.
void AccountsDockFixture::pick_in_shown_dock(MainWindow& window, const std::string& key) {
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.docks().show_dock(window.accounts_dock().dock());
  QTreeWidget* tree = window.accounts_dock().tree();
  ASSERT_TRUE(QTest::qWaitFor([&] { return tree->isVisible(); }, 5000));
  // The key must belong to an account that was in the store before the window was built, otherwise
  // there is no row to click.
  click(tree, row_with_key(window, key));
  // Checks that the pick reached the persisted selection, so callers can start from this account
  // being in force.
  ASSERT_EQ(window.persisted_trade_account().key, key);
}

TEST(TradeAccountsDockLabels, LabelsAndStatusWords) {
  // Without a name the label is built from the number, an explicit name replaces it whole, and an
  // empty object still gives a readable label.
  EXPECT_EQ(format_demo_account_label(Json{{"account_no", "77"}}), "vTl-Demo-77");
  EXPECT_EQ(format_demo_account_label(Json{{"name", "Mine"}, {"account_no", "77"}}), "Mine");
  EXPECT_EQ(format_demo_account_label(Json::object()), "Vantrel Demo");
  // A missing server shows as "-". In the next case login stands in for account_number and
  // broker_server_name supplies the server.
  EXPECT_EQ(format_trade_account_label(Json{{"account_number", "9"}}), "9 / -");
  EXPECT_EQ(format_trade_account_label(Json{{"login", "9"}, {"broker_server_name", "Srv"}}), "9 / Srv");
  // With a number but no broker name the word "Broker" fills the second half; with a broker name
  // alone, that name is the entire label.
  EXPECT_EQ(format_broker_account_label(Json{{"account_no", "12"}}), "12 / Broker");
  EXPECT_EQ(format_broker_account_label(Json{{"broker", "Acme"}}), "Acme");
  // Only the last part of the Windows path is shown: "C:\\MT\\terminal64.exe" becomes
  // "terminal64.exe". Without a path the slash goes too, and without a number just the product
  // word is left.
  EXPECT_EQ(format_local_meta_account_label(
                Json{{"account_number", "5001"}, {"terminal_path", "C:\\MT\\terminal64.exe"}}),
            "Darid-Izor 5001 / terminal64.exe");
  EXPECT_EQ(format_local_meta_account_label(Json{{"account_number", "5001"}}), "Darid-Izor 5001");
  EXPECT_EQ(format_local_meta_account_label(Json::object()), "Darid-Izor");

  // The status is matched after trimming and without regard to case or to the hyphen, so "
  // Connection-Failed " counts as a failed container.
  EXPECT_EQ(remote_account_runtime_visual_state(Json{{"container_status", " Connection-Failed "}}),
            "container_disconnected");
  EXPECT_EQ(
      remote_account_runtime_visual_state(Json{{"proxy_status", "online"}, {"mt5_status", "Not Logged In"}}),
      "mt5_not_connected");
  // An empty result means no special colouring. Healthy statuses and an object with no statuses at
  // all both give it.
  EXPECT_EQ(remote_account_runtime_visual_state(Json{{"proxy_status", "online"}, {"mt5_status", "ok"}}), "");
  EXPECT_EQ(remote_account_runtime_visual_state(Json::object()), "");

  // One raw connection status with the words appended to the label and the style name expected for
  // it.
  struct Case {
    const char* status;
    const char* suffix;
    const char* style;
  };
  // Several statuses share one outcome: " Pending " and "connecting" both read "Connecting...",
  // timed_out and cancelled both read as a failure. Busy has its own words but the error style,
  // and the last three add neither words nor style.
  for (const Case& c : {Case{"connected", "Connected", "local_meta_connected"},
                        Case{" Pending ", "Connecting...", "local_meta_connecting"},
                        Case{"connecting", "Connecting...", "local_meta_connecting"},
                        Case{"busy", "In use by another instance", "local_meta_error"},
                        Case{"timed_out", "Connection failed", "local_meta_error"},
                        Case{"cancelled", "Connection failed", "local_meta_error"},
                        Case{"disconnected", "", ""}, Case{"review_only", "", ""}, Case{"", "", ""}}) {
    const LocalMetaRowStatus s = local_meta_row_status(c.status);
    EXPECT_EQ(s.suffix, c.suffix) << c.status;
    EXPECT_EQ(s.style, c.style) << c.status;
  }
}

TEST_F(AccountsDockFixture, EmptyCachesGiveFiveGroupsWithManageAndPlaceholderRows) {
  MainWindow window(*store, quiet());
  QTreeWidget* tree = window.accounts_dock().tree();
  ASSERT_NE(tree, nullptr);
  // Without an accounts dialog the manage rows say it is not available yet.
  window.trade_accounts().set_dialog_factory({});
  // The disabled state checked next depends on the empty factory, so these checks have to come
  // before the recorder is installed below.
  window.refresh_command_availability();
  EXPECT_FALSE(tree->topLevelItem(1)->child(0)->flags() & Qt::ItemIsEnabled);
  EXPECT_EQ(tree->topLevelItem(1)->child(0)->toolTip(0), QString::fromLatin1(NOT_AVAILABLE_YET_TIP));
  RecordingAccounts recording;
  recording.install(window);
  EXPECT_EQ(tree->objectName(), "tradeAccountsDockTree");
  EXPECT_EQ(window.accounts_dock().dock()->windowTitle(), "Accounts");
  EXPECT_TRUE(tree->isHeaderHidden());
  EXPECT_EQ(tree->selectionMode(), QAbstractItemView::SingleSelection);

  EXPECT_EQ(group_titles(tree),
            (std::vector<std::string>{"Vantrel Data", "Demo Accounts (0)",
                                      "Remote Accounts (0) - Temporarily Disabled",
                                      "Broker Accounts (0) - Temporarily Disabled", "Darid-Izor (0)"}));
  EXPECT_EQ(texts(tree->topLevelItem(0)), std::vector<std::string>{"Only data from Vantrel servers"});
  EXPECT_EQ(texts(tree->topLevelItem(1)),
            (std::vector<std::string>{"Manage demo accounts...", "No demo accounts saved"}));
  EXPECT_EQ(texts(tree->topLevelItem(2)),
            (std::vector<std::string>{"Manage remote accounts...", "No remote accounts synced yet"}));
  EXPECT_EQ(texts(tree->topLevelItem(3)),
            (std::vector<std::string>{"Manage broker accounts...", "No broker accounts saved"}));
  EXPECT_EQ(texts(tree->topLevelItem(4)),
            (std::vector<std::string>{"Manage Darid-Izor accounts...", "No Darid-Izor accounts saved"}));
  for (int g = 0; g < 5; ++g) {
    QTreeWidgetItem* group = tree->topLevelItem(g);
    EXPECT_TRUE(group->isExpanded());
    // Titles cannot be selected, while the placeholders under them can, as checked further down.
    EXPECT_FALSE(group->flags() & Qt::ItemIsSelectable);
    EXPECT_TRUE(group->font(0).bold());
  }
  QTreeWidgetItem* manage_remote = tree->topLevelItem(2)->child(0);
  // The recorder is installed by now, so a missing dialog no longer explains a disabled row: what
  // is left is the release gate, and the tooltip carries its message. The demo manage row, which
  // is not gated, is enabled at this point.
  EXPECT_FALSE(manage_remote->flags() & Qt::ItemIsEnabled) << "gated in this release";
  EXPECT_EQ(manage_remote->toolTip(0), REMOTE_BROKER_DISABLED_MESSAGE);
  EXPECT_FALSE(tree->topLevelItem(3)->child(0)->flags() & Qt::ItemIsEnabled);
  EXPECT_TRUE(tree->topLevelItem(1)->child(0)->flags() & Qt::ItemIsEnabled);
  EXPECT_TRUE(tree->topLevelItem(1)->child(1)->flags() & Qt::ItemIsSelectable)
      << "placeholders stay selectable";
  EXPECT_EQ(window.accounts_dock().hint()->text(),
            "0 demo account(s) cached | 0 remote account(s) synced | 0 broker account(s) saved | 0 "
            "Darid-Izor account(s) saved.");
  // The data-only row and four manage rows make 5. The four placeholders are not counted.
  EXPECT_EQ(window.accounts_dock()._trade_accounts_dock_leaf_items().size(), 5u) << "kinds only";
  EXPECT_EQ(tree->currentItem(), tree->topLevelItem(0)->child(0)) << "data only is selected";
}

TEST_F(AccountsDockFixture, TwelveRemoteAccountsShowTheFirstTenByName) {
  std::vector<Json> remote;
  // Inserted from 12 down to 1, so rows that merely kept the insertion order would fail the checks
  // on names below.
  for (int i = 12; i >= 1; --i) {
    char name[16];
    // The zero padding makes the order by text equal the order by number: "Remote 02" sorts before
    // "Remote 10", where "Remote 2" would sort after it.
    std::snprintf(name, sizeof name, "Remote %02d", i);
    remote.push_back(Json{{"id", i},
                          {"display_name", name},
                          {"login", std::to_string(1000 + i)},
                          {"server_name", "Srv"},
                          {"container_status", i == 1 ? "down" : "ready"}});
  }
  // The store takes all 12 accounts, so the limit of ten seen below is not applied when the cache
  // is written.
  ASSERT_EQ(store->replace_remote_accounts_cache(remote), 12);
  ASSERT_TRUE(store->upsert_broker_account_cache(Json{{"account_number", "12"}, {"broker_name", "Acme"}}));
  MainWindow window(*store, quiet());
  QTreeWidget* tree = window.accounts_dock().tree();
  QTreeWidgetItem* group = tree->topLevelItem(2);
  // The title counts the rows shown, 10, and not the 12 accounts stored. The hint checked below
  // does the same.
  EXPECT_EQ(group->text(0), "Remote Accounts (10) - Temporarily Disabled");
  const std::vector<std::string> rows = texts(group);
  // One manage row plus ten accounts. Row 10 is therefore "Remote 10", and 11 and 12 are the two
  // left out.
  ASSERT_EQ(rows.size(), 11u);
  EXPECT_EQ(rows[1], "Remote 01");
  EXPECT_EQ(rows[10], "Remote 10");
  // Starts at 1 to pass over the manage row at index 0.
  for (int i = 1; i < group->childCount(); ++i) {
    EXPECT_FALSE(group->child(i)->flags() & Qt::ItemIsEnabled);
    EXPECT_EQ(group->child(i)->toolTip(0), REMOTE_BROKER_DISABLED_MESSAGE);
    EXPECT_EQ(trade_accounts_dock_row(group->child(i)).kind, "remote-account");
  }
  // Child 1 is "Remote 01", the account with id 1 and the only one stored as "down". Being
  // disabled by the gate does not take its status colour away.
  EXPECT_EQ(group->child(1)->background(0).color(), QColor("#5A1A1A")) << "the down container's status stays";
  EXPECT_EQ(tree->topLevelItem(3)->text(0), "Broker Accounts (1) - Temporarily Disabled");
  EXPECT_TRUE(window.accounts_dock().hint()->text().contains("10 remote account(s) synced"));

  // A persisted remote selection marks the data-only row in this release.
  window.trade_accounts()._set_requested_trade_account_state(make_vantrel_remote_key(3));
  // The requested account, id 3, does have a row, but a disabled one, so the mark goes to the
  // data-only row instead.
  EXPECT_EQ(tree->currentItem(), tree->topLevelItem(0)->child(0));
  // A persisted key whose account is gone marks nothing.
  window.trade_accounts()._set_requested_trade_account_state(make_vantrel_demo_key(Json("404")));
  // No current item and no selected item are two separate facts in Qt, so both are checked.
  EXPECT_EQ(tree->currentItem(), nullptr);
  EXPECT_TRUE(tree->selectedItems().isEmpty());
}

TEST_F(AccountsDockFixture, DaridIzorRowsShowTheirConnection) {
  const std::optional<qint64> connecting = store->upsert_local_meta_account_cache(Json{
      {"account_number", "5001"}, {"terminal_path", "C:\\A\\terminal64.exe"}, {"display_name", "Alpha"}});
  const std::optional<qint64> failed =
      store->upsert_local_meta_account_cache(Json{{"account_number", "5002"}, {"display_name", "Bravo"}});
  const std::optional<qint64> busy =
      store->upsert_local_meta_account_cache(Json{{"account_number", "5003"}, {"display_name", "Charlie"}});
  const std::optional<qint64> idle =
      store->upsert_local_meta_account_cache(Json{{"account_number", "5004"}, {"display_name", "Delta"}});
  // Each insert gives an optional id, and the overrides below dereference all four.
  ASSERT_TRUE(connecting && failed && busy && idle);
  MainWindow window(*store, quiet());
  window.darid_izor()->set_status_override(*connecting, Json{{"connection_status", "connecting"}});
  window.darid_izor()->set_status_override(
      *failed, Json{{"connection_status", "failed"}, {"last_error", "terminal not found"}});
  // Surrounding blanks and capitals do not matter here either: the row reads "In use by another
  // instance".
  window.darid_izor()->set_status_override(*busy, Json{{"connection_status", " BUSY "}});
  // This status adds no words, so the row below shows the bare name "Delta".
  window.darid_izor()->set_status_override(*idle, Json{{"connection_status", "review_only"}});
  // Refreshed by hand after the last override, so the rows are known to reflect all four before
  // they are read.
  window.accounts_dock()._refresh_trade_accounts_dock();

  QTreeWidgetItem* group = window.accounts_dock().tree()->topLevelItem(4);
  EXPECT_EQ(group->text(0), "Darid-Izor (4)");
  EXPECT_EQ(texts(group),
            (std::vector<std::string>{"Manage Darid-Izor accounts...", "Alpha \u2014 Connecting...",
                                      "Bravo \u2014 Connection failed",
                                      "Charlie \u2014 In use by another instance", "Delta"}));
  // The tooltip is the last_error of the override. Child 2 is "Bravo", since child 0 is the manage
  // row and the accounts follow by name.
  EXPECT_EQ(group->child(2)->toolTip(0), "terminal not found");
  EXPECT_EQ(group->child(2)->foreground(0).color(), QColor("#FCA5A5")) << "dark theme";
  EXPECT_EQ(group->child(2)->background(0).color(), QColor("#4A1717"));
  EXPECT_EQ(group->child(1)->background(0).color(), QColor("#3D2C0A"));
  EXPECT_TRUE(group->child(4)->flags() & Qt::ItemIsSelectable);
  // The key is made from the id the store returned, so a row can be traced back to its account
  // whatever its label says.
  EXPECT_EQ(trade_accounts_dock_row(group->child(2)).selection_key,
            make_local_meta_account_key(*failed));
}

// A demo account picked in the dock in one session is the account in force
// in the next one on the same data folder: session, statuses, title, row.
TEST_F(AccountsDockFixture, ADemoAccountPickedBeforeARestartIsConnectedAfterIt) {
  ASSERT_EQ(store->replace_demo_accounts_cache({Json{{"account_no", "77"}}}), 1);
  // Used in both sessions; the store is the only other thing they share that knows of the account.
  const std::string key = make_vantrel_demo_key(Json("77"));
  {
    // The inner scope destroys the first window before the second is built, which makes this a
    // restart and not two windows side by side.
    MainWindow first(*store, quiet());
    ASSERT_NO_FATAL_FAILURE(pick_in_shown_dock(first, key));
    // The session is the JSON string "demo:77". The same value is expected after the restart
    // without another pick.
    ASSERT_EQ(first.trade_accounts()._mt5_proxy_session(), Json("demo:77"));
    ASSERT_EQ(first.windowTitle(), "77 / Vantrel Demo / Demo -> Connected");
  }

  // Nothing is clicked or refreshed in this window before the checks, so the values below come
  // from its construction on the same store.
  MainWindow window(*store, quiet());
  TradeAccounts& accounts = window.trade_accounts();
  EXPECT_EQ(window.persisted_trade_account().key, key);
  EXPECT_EQ(window.selected_trade_account().key, key);
  EXPECT_EQ(accounts._mt5_proxy_session(), Json("demo:77"));
  EXPECT_EQ(accounts._proxy_server_status(), "connected");
  EXPECT_EQ(accounts._mt_server_status(), "connected");
  EXPECT_TRUE(accounts._selected_trade_account_can_trade());
  EXPECT_EQ(window.windowTitle(), "77 / Vantrel Demo / Demo -> Connected");
  int connected_labels = 0;
  // Each comparison adds 0 or 1, so the sum is the number of status bar labels that read exactly
  // "connected".
  for (const QLabel* label : window.statusBar()->findChildren<QLabel*>())
    connected_labels += label->text() == "connected";
  EXPECT_EQ(connected_labels, 2) << "the proxy and MetaTrader indicators";
  QTreeWidget* tree = window.accounts_dock().tree();
  EXPECT_EQ(tree->currentItem(), row_with_key(window, key));
  // The row marked is the account in force: picking data only changes it.
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.docks().show_dock(window.accounts_dock().dock());
  ASSERT_TRUE(QTest::qWaitFor([&] { return tree->isVisible(); }, 5000));
  // The only child of the first group is the data-only row.
  click(tree, tree->topLevelItem(0)->child(0));
  // A null session, not an empty string, stands for no account being connected, and the title
  // falls back to the program's name.
  EXPECT_EQ(accounts._mt5_proxy_session(), Json());
  EXPECT_EQ(window.windowTitle(), "Vantrel");
}

TEST_F(AccountsDockFixture, ManageDemoOpensTheDialogAndReturnsTheHighlight) {
  ASSERT_EQ(store->replace_demo_accounts_cache({Json{{"account_no", "77"}, {"display_name", "vTl-Demo-77"}}}),
            1);
  MainWindow window(*store, quiet());
  auto accounts = std::make_shared<RecordingAccounts>();
  accounts->install(window);
  QTreeWidget* tree = window.accounts_dock().tree();
  window.accounts_dock()._refresh_trade_accounts_dock();
  ASSERT_EQ(tree->currentItem(), tree->topLevelItem(0)->child(0));

  // Changing the current item is enough to trigger the row's action, so this test needs neither a
  // shown window nor a mouse.
  tree->setCurrentItem(row_of_kind(window, "manage-demo"));
  EXPECT_EQ(accounts->opened, std::vector<std::string>{"demo"});
  // The manage row does not keep the highlight even though the factory returned no dialog. Nothing
  // but data only was selected, so its row is current again.
  EXPECT_EQ(trade_accounts_dock_row(tree->currentItem()).kind, "vantrel")
      << "the selected account's row again";

  // No Darid-Izor account is stored, so child 1 of the last group is its placeholder.
  QTreeWidgetItem* placeholder = tree->topLevelItem(4)->child(1);
  tree->setCurrentItem(placeholder);
  EXPECT_EQ(tree->currentItem(), placeholder) << "a placeholder only moves the highlight";
  // Still the one request from the manage row above.
  EXPECT_EQ(accounts->opened.size(), 1u);
  EXPECT_EQ(window.persisted_trade_account().key, std::string(VANTREL_DATA_ONLY_KEY));

  // Picking the demo account hands it to the selection.
  tree->setCurrentItem(row_with_key(window, make_vantrel_demo_key(Json("77"))));
  // The key is persisted by the change of row alone; no further confirmation is needed.
  EXPECT_EQ(window.persisted_trade_account().key, make_vantrel_demo_key(Json("77")));
  EXPECT_EQ(trade_accounts_dock_row(tree->currentItem()).account_no, "77");
}

// A click on a row the release gate disabled says why, and changes nothing.
TEST_F(AccountsDockFixture, AClickOnAGatedRowShowsTheGatesNotice) {
  ASSERT_EQ(store->replace_demo_accounts_cache({Json{{"account_no", "77"}}}), 1);
  // One remote and one broker account, so that each of the four kinds in the loop below has a row
  // to find.
  ASSERT_EQ(store->replace_remote_accounts_cache({Json{{"id", 3}, {"display_name", "Remote 03"}}}), 1);
  ASSERT_TRUE(store->upsert_broker_account_cache(Json{{"account_number", "12"}, {"broker_name", "Acme"}}));
  MainWindow window(*store, quiet());
  auto accounts = std::make_shared<RecordingAccounts>();
  accounts->install(window);
  QTreeWidget* tree = window.accounts_dock().tree();
  const std::string demo = make_vantrel_demo_key(Json("77"));
  // Starting from a picked demo account and not from data only makes an unwanted change visible:
  // losing it would alter both the key and the session.
  ASSERT_NO_FATAL_FAILURE(pick_in_shown_dock(window, demo));

  for (const char* kind : {"manage-remote", "remote-account", "manage-broker", "broker-account"}) {
    SCOPED_TRACE(kind);
    // Cleared on each round, otherwise the notice left by the previous kind would satisfy the
    // check for this one.
    window.statusBar()->clearMessage();
    QTreeWidgetItem* row = row_of_kind(window, kind);
    ASSERT_TRUE(row);
    // Qt sends its clicked signals for enabled items only, so the notice for these rows cannot
    // come from the ordinary click handling.
    ASSERT_FALSE(row->flags() & Qt::ItemIsEnabled);
    click(tree, row);
    EXPECT_EQ(window.statusBar()->currentMessage().toStdString(), REMOTE_BROKER_DISABLED_MESSAGE);
    EXPECT_EQ(window.persisted_trade_account().key, demo) << "the account in force stays";
    EXPECT_EQ(window.trade_accounts()._mt5_proxy_session(), Json("demo:77"));
    EXPECT_TRUE(accounts->opened.empty());
  }
  // The other rows say nothing of the gate.
  window.statusBar()->clearMessage();
  // The Darid-Izor placeholder: an enabled row outside the two gated groups.
  click(tree, tree->topLevelItem(4)->child(1));
  EXPECT_TRUE(window.statusBar()->currentMessage().isEmpty());
}

// A group title selects nothing: clicked, the account trades go to stays marked.
TEST_F(AccountsDockFixture, AClickOnAGroupTitleKeepsTheAccountInForceMarked) {
  ASSERT_EQ(store->replace_demo_accounts_cache({Json{{"account_no", "77"}}}), 1);
  MainWindow window(*store, quiet());
  auto accounts = std::make_shared<RecordingAccounts>();
  accounts->install(window);
  QTreeWidget* tree = window.accounts_dock().tree();
  const std::string demo = make_vantrel_demo_key(Json("77"));
  ASSERT_NO_FATAL_FAILURE(pick_in_shown_dock(window, demo));
  // True if exactly one row is selected, it is the demo account's row, and it is also the current
  // one. Qt keeps selection and current item apart, so a click could move one without the other.
  // The row is looked up on each call.
  const auto marked = [&] {
    const QList<QTreeWidgetItem*> selected = tree->selectedItems();
    return selected.size() == 1 && selected.front() == row_with_key(window, demo) &&
           tree->currentItem() == selected.front();
  };
  // Holds before the first title is clicked, so a failure in the loop is due to a click.
  ASSERT_TRUE(marked());

  const std::vector<std::string> titles = group_titles(tree);
  // Five titles run from index 4 down to 0. The signed index matters: an unsigned one would wrap
  // past zero and the loop would not end.
  for (int g = static_cast<int>(titles.size()) - 1; g >= 0; --g) {
    SCOPED_TRACE(titles[static_cast<std::size_t>(g)]);
    click(tree, tree->topLevelItem(g));
    EXPECT_TRUE(marked());
    EXPECT_EQ(window.persisted_trade_account().key, demo);
    EXPECT_EQ(window.trade_accounts()._mt5_proxy_session(), Json("demo:77"));
  }
  EXPECT_TRUE(accounts->opened.empty());
}

// Screenshots of the dock with every kind of row, dark and light.
// Each switch of the theme gives every row the colours of the new one; the
// picked row stays picked.
TEST_F(AccountsDockFixture, ThemeSwitchesRecolourTheRows) {
  ASSERT_EQ(store->replace_demo_accounts_cache({Json{{"account_no", "1001"}}}), 1);
  MainWindow window(*store, quiet());
  // Sets the selection without a click, as the window is not shown in this test.
  window.trade_accounts()._set_requested_trade_account_state(make_vantrel_demo_key(Json("1001")));
  window.accounts_dock()._refresh_trade_accounts_dock();
  QTreeWidget* tree = window.accounts_dock().tree();
  // Two rounds cover the switch in both directions and a return to a theme already used, where
  // colours left from an earlier pass would show up.
  for (const char* mode : {"light", "dark", "light", "dark"}) {
    window.theme_family().apply_theme(mode);
    const bool light = std::string(mode) == "light";
    // Three places carry colours and each is checked: the tree's style sheet, the property with
    // the selected text colour, and the brushes of the single items.
    EXPECT_TRUE(tree->styleSheet().contains(light ? "color:#111111" : "color:#F5F5F5")) << mode;
    EXPECT_EQ(tree->property("tradeAccountsSelectedText").toString(), light ? "#111111" : "#F5F5F5") << mode;
    QTreeWidgetItem* data_group = tree->topLevelItem(0);
    // The brushes are stored on the items themselves, so a new style sheet alone would leave the
    // old colours in them.
    EXPECT_EQ(data_group->foreground(0).color(), QColor(light ? "#111827" : "#F9FAFB")) << mode;
    EXPECT_EQ(data_group->background(0).color(), QColor(light ? "#E5E7EB" : "#3F3320")) << mode;
    QTreeWidgetItem* placeholder = tree->topLevelItem(2)->child(1);  // "No remote accounts synced yet"
    EXPECT_EQ(placeholder->foreground(0).color(), QColor(light ? "#6B7280" : "#C9C9C9")) << mode;
    // Looked up again after each switch, so the check does not depend on the item surviving it.
    QTreeWidgetItem* demo = row_with_key(window, make_vantrel_demo_key(Json("1001")));
    ASSERT_NE(demo, nullptr) << mode;
    EXPECT_EQ(tree->currentItem(), demo) << mode;
  }
}

TEST_F(AccountsDockFixture, ScreenshotsInBothThemes) {
  ASSERT_EQ(store->replace_demo_accounts_cache({Json{{"account_no", "77"}}, Json{{"account_no", "78"}}}), 2);
  // Two different remote troubles, a container that is down and an online proxy with MetaTrader
  // offline, so that both appear in the pictures.
  ASSERT_TRUE(store->replace_remote_accounts_cache(
      {Json{{"id", 1}, {"display_name", "Relay One"}, {"container_status", "down"}},
       Json{{"id", 2},
            {"display_name", "Relay Two"},
            {"proxy_status", "online"},
            {"mt5_status", "offline"}}}));
  const std::optional<qint64> a = store->upsert_local_meta_account_cache(
      Json{{"account_number", "5001"}, {"terminal_path", "C:\\MT5\\terminal64.exe"}});
  const std::optional<qint64> b =
      store->upsert_local_meta_account_cache(Json{{"account_number", "5002"}, {"display_name", "Live FX"}});
  ASSERT_TRUE(a && b);
  const QString out = QString::fromUtf8(VANTREL_BINARY_DIR) + QStringLiteral("/screenshots");
  // mkpath also succeeds if the folder is already there, so repeated runs work.
  ASSERT_TRUE(QDir().mkpath(out));
  for (const char* mode : {"dark", "light"}) {
    // A new window for each theme on the same store. The overrides and the selection are set on
    // each one before it is shown.
    MainWindow window(*store, quiet());
    window.darid_izor()->set_status_override(*a, Json{{"connection_status", "connected"}});
    window.darid_izor()->set_status_override(
        *b, Json{{"connection_status", "failed"}, {"last_error", "terminal not found"}});
    window.trade_accounts()._set_requested_trade_account_state(make_vantrel_demo_key(Json("77")));
    window.theme_family().apply_theme(mode);
    window.resize(1400, 850);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.docks().show_dock(window.accounts_dock().dock());
    window.accounts_dock()._refresh_trade_accounts_dock();
    QDockWidget* dock = window.accounts_dock().dock();
    // Visibility alone is not enough: the dock must also have reached 280 pixels in width before
    // it is grabbed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dock->isVisible() && dock->width() >= 280; }, 5000));
    QTest::qWait(150);
    // Gives accounts_dock_dark.png and accounts_dock_light.png; a later run writes to the same
    // names.
    const QString path = out + QStringLiteral("/accounts_dock_%1.png").arg(QLatin1String(mode));
    // save returns false if the file cannot be written, and the path is then printed.
    ASSERT_TRUE(dock->grab().save(path)) << path.toStdString();
    EXPECT_GT(QFileInfo(path).size(), 0);
    // The failed row is painted in its status colours, not the sheet's.
    QTreeWidget* tree = window.accounts_dock().tree();
    QTreeWidgetItem* failed = row_with_key(window, make_local_meta_account_key(*b));
    ASSERT_NE(failed, nullptr);
    // The rectangle and the image grabbed next both use the viewport's coordinates, so the row can
    // be found in the picture without conversion as long as one logical pixel is one image pixel.
    const QRect rect = tree->visualItemRect(failed);
    const QImage image = tree->viewport()->grab().toImage();
    const bool light = std::string(mode) == "light";
    // The sample is taken 12 pixels in from the row's left edge at half its height, and must match
    // the failed status background exactly.
    EXPECT_EQ(image.pixelColor(rect.left() + 12, rect.center().y()), QColor(light ? "#FEE2E2" : "#4A1717"))
        << mode;
  }
}

}  // namespace trade_accounts_dock_test
}  // namespace vantrel
