// The window's symbol scopes on the real store: the Symbol List modal's two
// lists, hints and buttons per account kind, its Add and Remove, and what the
// favourites change in the Symbols dock and the symbol combo.
#include <gtest/gtest.h>

#include <QToolButton>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <functional>

#include "application/trading_runtime/symbol_metadata_cache.h"
#include "application/trading_runtime/symbol_scope_store.h"
#include "core/async.h"
#include "core/config.h"
#include "core/general_settings.h"
#include "storage/sqlite_store.h"
#include "support/local_peer.h"
#include "support/main_window_test_access.h"
#include "support/scoped_env.h"
#include "support/temp_store.h"
#include "trading/account_selection.h"
#include "trading/demo_engine.h"
#include "ui/accounts/symbol_dock.h"
#include "ui/accounts/symbol_modals.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/common/command_table.h"
#include "ui/common/shell_widgets.h"
#include "ui/main_window.h"
#include "ui/main_window_menus.h"
#include "ui/servers/data_servers.h"
#include "ui/symbols/symbol_catalog_feature.h"
#include "ui/symbols/symbol_scopes.h"
#include "ui/widgets/better_combo_box.h"

namespace vantrel {
namespace symbol_scopes_test {

using Symbols = std::vector<std::string>;

// Takes each symbol from the row's Qt::UserRole data, not its display text, so the tests don't
// depend on how a row is drawn. The result keeps the row order. With visible_only, rows the search
// has hidden are left out; isHidden() reads the item's own flag, so it works whether or not the
// list is on screen.
Symbols symbols_of(const QListWidget* list, bool visible_only = false) {
  Symbols out;
  for (int i = 0; i < list->count(); ++i) {
    if (visible_only && list->item(i)->isHidden()) continue;
    out.push_back(list->item(i)->data(Qt::UserRole).toString().toStdString());
  }
  return out;
}

// Replaces the selection instead of adding to it. A symbol without a row is passed over silently,
// so a misspelt one shows up only in a later expectation.
void select_rows(QListWidget* list, const Symbols& symbols) {
  list->clearSelection();
  for (int i = 0; i < list->count(); ++i) {
    const std::string s = list->item(i)->data(Qt::UserRole).toString().toStdString();
    if (std::find(symbols.begin(), symbols.end(), s) != symbols.end()) list->item(i)->setSelected(true);
  }
}

Symbols combo_items(const QComboBox* combo) {
  Symbols out;
  for (int i = 0; i < combo->count(); ++i) out.push_back(combo->itemText(i).toStdString());
  return out;
}

// A window with the real accounts family over a store in a temporary HOME.
class SymbolScopesTest : public test::TempStoreTest {
 protected:
  // The base class goes first because it provides the store that the window is built on.
  void SetUp() override {
    TempStoreTest::SetUp();
    // The demo broker's store is the process's: an earlier test's demo
    // symbols must not be this one's.
    _install_repo(nullptr);
    // The window receives the store by reference, so it must never outlive it. Tests that change
    // stored state a window should read at construction reset this window and build another.
    window = std::make_unique<MainWindow>(*store, MainWindowTestAccess::quiet());
    (void)window->symbol_dock()._build_symbol_list_dock();
  }
  // Undoes SetUp in reverse: the window is destroyed while its store still exists, then the
  // process-wide demo store is reset, and the temporary store goes last.
  void TearDown() override {
    window.reset();
    _install_repo(nullptr);
    TempStoreTest::TearDown();
  }
  // Accepts the same key text that the favourites are stored under, so one constant such as LOCAL3
  // both selects the account and looks up its entry.
  void select(const std::string& key) {
    MainWindowTestAccess::set_selected_trade_account(*window, parse_selected_trade_account_state(key));
  }
  // Opens the list through the real button. The click has to return while the dialog is open,
  // since the callers go on to work with its widgets. The result is a reference to the feature's
  // own record, so a hint or list read later through it shows the current state.
  const SymbolListModal& open() {
    window->menus().symbol_list_btn()->click();
    return window->symbol_catalog().symbol_list_modal();
  }
  // Parses the stored favourites afresh on each call, so every expectation sees what was really
  // written. A state never written reads as an empty object, and malformed text gives a discarded
  // value instead of an exception. Indexing a missing key yields null, and only in this temporary
  // copy.
  Json favourites() {
    return Json::parse(store->get_state(STATE_KEY_TRADE_ACCOUNT_FAVORITES, "{}"), nullptr, false);
  }
  SymbolScopes& scopes() { return window->symbol_scopes(); }

  // Held by pointer so that a test can destroy the window and build a new one over the same store,
  // and so that TearDown controls when it goes.
  std::unique_ptr<MainWindow> window;
};

// The last part is the account id: calls that take an id beside this key pass 3.
constexpr const char* LOCAL3 = "darid-izor:local:3";

TEST_F(SymbolScopesTest, DataOnlyListsTheCatalogAndAddAndRemoveStoreFavourites) {
  ASSERT_TRUE(store
                  ->replace_symbol_catalog(
                      {Json{{"name", "EURUSD"}}, Json{{"name", "GBPUSD"}}, Json{{"name", "XAUUSD"}}})
                  .ok);
  // Stored before the dialog opens, because the hint checked below quotes this address after
  // "Source:".
  ASSERT_TRUE(store->set_state("symbol_catalog_sync_last_url", "http://127.0.0.1:1/symbols"));
  const SymbolListModal& m = open();
  ASSERT_NE(m.dialog, nullptr);
  EXPECT_EQ(symbols_of(m.all_symbols), (Symbols{"EURUSD", "GBPUSD", "XAUUSD"}));
  EXPECT_EQ(m.hint->text(), "3 Vantrel symbols loaded. Source: http://127.0.0.1:1/symbols");
  EXPECT_TRUE(symbols_of(m.favorites).empty());
  EXPECT_EQ(m.favorites_hint->text(), "No favorites yet. Select symbols on the left and click Add →");
  EXPECT_EQ(m.refresh_button->text(), "Refresh from server");
  EXPECT_FALSE(m.catalog_link->isHidden());

  select_rows(m.all_symbols, {"XAUUSD", "EURUSD"});
  m.add_button->click();
  // The order in which two selected rows are added is left open. The favourites are read back
  // once, and the store, dock and combo are then all compared with that same order.
  const Symbols two = symbols_of(m.favorites);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(favourites()["vantrel:data-only"], Json(two));
  EXPECT_EQ(m.favorites_hint->text(), "2 favorite Vantrel symbols.");
  // Favourites are the active symbols: the dock and the symbol combo follow.
  EXPECT_EQ(symbols_of(window->symbol_dock().list()), two);
  const Symbols combo = combo_items(window->menus().single_symbol_combo());
  // The combo may hold more than the favourites, since a chart's symbol outside them stays
  // offered, so only the first two entries are compared.
  ASSERT_GE(combo.size(), 2u);
  EXPECT_EQ(Symbols(combo.begin(), combo.begin() + 2), two);

  // Adding a favourite again changes nothing.
  const std::string stored = store->get_state(STATE_KEY_TRADE_ACCOUNT_FAVORITES);
  select_rows(m.all_symbols, {"EURUSD"});
  m.add_button->click();
  // Compares the raw stored text, so a duplicate or a changed order would be noticed as well.
  EXPECT_EQ(store->get_state(STATE_KEY_TRADE_ACCOUNT_FAVORITES), stored);

  // Removing the last favourites stores an empty list; the catalog is active again.
  select_rows(m.favorites, two);
  m.remove_button->click();
  // The scope's key stays, with an empty array as its value. An empty array means no favourites,
  // not an empty symbol list, which is why the dock shows the whole catalog again.
  EXPECT_EQ(favourites()["vantrel:data-only"], Json::array());
  EXPECT_TRUE(symbols_of(m.favorites).empty());
  EXPECT_EQ(symbols_of(window->symbol_dock().list()), (Symbols{"EURUSD", "GBPUSD", "XAUUSD"}));
}

TEST_F(SymbolScopesTest, AChartSymbolOutsideTheFavouritesStaysOfferedAndSelected) {
  ChartPanel* panel = MainWindowTestAccess::add_panel(*window);
  // The test depends on this starting symbol: it must differ from GBPUSD, the only favourite
  // added, to count as a symbol outside the favourites.
  ASSERT_EQ(panel->symbol(), "XAUUSD");
  const SymbolListModal& m = open();
  select_rows(m.all_symbols, {"GBPUSD"});
  m.add_button->click();
  ASSERT_EQ(favourites()["vantrel:data-only"], Json::array({"GBPUSD"}));
  EXPECT_EQ(panel->symbol(), "XAUUSD");
  EXPECT_EQ(panel->timeframe(), "M1");
  const QComboBox* combo = window->menus().single_symbol_combo();
  // The favourite comes first and the chart's symbol follows it, so the combo can still show what
  // the chart displays.
  EXPECT_EQ(combo_items(combo), (Symbols{"GBPUSD", "XAUUSD"}));
  EXPECT_EQ(combo->currentText(), "XAUUSD");
}

TEST_F(SymbolScopesTest, AnEmptyCatalogOffersTheTenDefaultsAndARefillKeepsTheSearch) {
  // Only a status is stored, with no catalog and no source address, so the hint ends in the sync
  // status instead of "Source:".
  ASSERT_TRUE(store->set_state("symbol_catalog_sync_last_status", "fallback:error"));
  const SymbolListModal& m = open();
  EXPECT_EQ(symbols_of(m.all_symbols).size(), 10u);
  EXPECT_EQ(symbols_of(m.all_symbols).front(), "XAUUSD");
  EXPECT_EQ(m.hint->text(), "10 Vantrel symbols loaded. Sync status: fallback:error.");
  m.search->setText("usd");
  // The second search replaces the first. Rows that "usd" had hidden have to be judged again by
  // "eur", and matching ignores case.
  m.search->setText("eur");
  // Refills the rows while the search box still holds "eur". If the filter were not applied to the
  // new rows, all ten defaults would be visible instead of EURUSD alone.
  scopes().refresh_symbol_list_dialog();
  EXPECT_EQ(symbols_of(m.all_symbols, true), (Symbols{"EURUSD"}));
}

TEST_F(SymbolScopesTest, ADemoAccountWithoutDemoSymbolsShowsAnEmptyList) {
  select(make_vantrel_demo_key(Json("77")));
  // The modal shows the demo account's own list, which is empty, while the active symbols checked
  // at the end must not be: an empty scope would leave the dock and the combo with nothing to
  // offer.
  const SymbolListModal& m = open();
  EXPECT_EQ(m.refresh_button->text(), "Refresh Demo Symbols");
  EXPECT_TRUE(symbols_of(m.all_symbols).empty());
  EXPECT_EQ(m.hint->text(), "0 Demo symbols loaded.");
  // The active symbols still fall back to the catalog, here the defaults.
  EXPECT_EQ(scopes().active_symbols_for_ui().size(), 10u);
}

TEST_F(SymbolScopesTest, ADaridIzorAccountListsItsOwnSymbolsInTheBrokersSpelling) {
  select(LOCAL3);
  // One symbol is stored in the wrong case on purpose. The metadata merged next holds the broker's
  // spelling, and it must be there before the dialog opens, because opening the list is what turns
  // "xauusd" into "XAUUSD". "EURUSD.m" keeps its lower-case suffix.
  ASSERT_TRUE(scopes().set_cached_symbols_for_account(LOCAL3, {"xauusd", "EURUSD.m"}));
  ASSERT_TRUE(window->symbol_metadata_cache().merge(
      LOCAL3, Json{{"XAUUSD", {{"digits", 2}}}, {"EURUSD.m", {{"digits", 5}}}}));
  const SymbolListModal& m = open();
  EXPECT_EQ(symbols_of(m.all_symbols), (Symbols{"XAUUSD", "EURUSD.m"}));
  EXPECT_EQ(scopes().cached_symbols_for_account(LOCAL3), (Symbols{"XAUUSD", "EURUSD.m"}))
      << "the restored spelling is stored";
  // The first number is the account's symbol count and the second its limit.
  EXPECT_EQ(m.hint->text(), "2 / 300 Darid-Izor account symbols.");
  EXPECT_EQ(m.refresh_button->text(), "Add Symbols from MetaTrader...");
  EXPECT_TRUE(m.catalog_link->isHidden());

  select_rows(m.all_symbols, {"EURUSD.m"});
  m.add_button->click();
  EXPECT_EQ(favourites()[LOCAL3], Json::array({"EURUSD.m"}));
  EXPECT_EQ(m.favorites_hint->text(), "1 favorite Darid-Izor symbols.");
  // The single favourite narrows the active symbols from the account's two to one.
  EXPECT_EQ(scopes().active_symbols_for_ui(), (Symbols{"EURUSD.m"}));
  // Another account's favourites are its own.
  select("vantrel:remote:3");
  EXPECT_NE(scopes().active_symbols_for_ui(), (Symbols{"EURUSD.m"}));
}

TEST_F(SymbolScopesTest, DaridIzorPanelsMoveOffSymbolsTheAccountDoesNotOffer) {
  ChartPanel* kept = MainWindowTestAccess::add_panel(*window);
  ChartPanel* moved = MainWindowTestAccess::add_panel(*window);
  // Lower case on purpose: the account offers "XAUUSD", and a match that ignores case must leave
  // this panel where it is. GBPUSD on the other panel has no match in any case.
  kept->set_selection("xauusd", "H1");
  moved->set_selection("GBPUSD", "M5");
  select(LOCAL3);
  // The list has to be stored before the symbols are applied, because it decides which panels may
  // stay.
  ASSERT_TRUE(scopes().set_cached_symbols_for_account(LOCAL3, {"EURUSD.m", "XAUUSD"}));
  scopes().apply_active_symbols_to_ui();
  // Compared in upper case, so the test accepts either spelling on the panel that stayed.
  EXPECT_EQ(kept->symbol().toUpper(), "XAUUSD");
  EXPECT_EQ(kept->timeframe(), "H1");
  // A panel that has to move takes the first symbol of the account's list and keeps its timeframe,
  // here M5.
  EXPECT_EQ(moved->symbol(), "EURUSD.m");
  EXPECT_EQ(moved->timeframe(), "M5");
  // Outside Darid-Izor nothing is moved.
  moved->set_selection("GBPUSD", "M5");
  select("vantrel:remote:3");
  scopes().apply_active_symbols_to_ui();
  EXPECT_EQ(moved->symbol(), "GBPUSD");
}

TEST_F(SymbolScopesTest, ADaridIzorAccountWithoutSymbolsAdoptsADefaultSelectionFromStoredMetadata) {
  select(LOCAL3);
  const SymbolListModal& m = open();
  EXPECT_TRUE(symbols_of(m.all_symbols).empty());
  // With neither a stored list nor metadata there is nothing to adopt, so the account starts at
  // zero. The catalog's defaults are not shown in its place.
  EXPECT_EQ(m.hint->text(), "0 / 300 Darid-Izor account symbols.");

  Json metadata = Json::object();
  for (const char* s : {"EURUSD.m", "GBPUSD.m", "XAUUSD.m"}) metadata[s] = Json{{"path", "Forex"}};
  // The metadata arrives while the dialog is open, so the refresh that follows has to pick the
  // selection up without reopening.
  ASSERT_TRUE(window->symbol_metadata_cache().merge(LOCAL3, metadata));
  scopes().refresh_symbol_list_dialog();
  // The stored rows are keyed upper case; the selection is in the broker's spelling.
  const Symbols shown = symbols_of(m.all_symbols);
  // Stops the test here if nothing was adopted, since front() on an empty vector is undefined.
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.front(), "EURUSD.m");
  // The adopted selection is written to the account's stored list, not merely shown.
  EXPECT_EQ(scopes().cached_symbols_for_account(LOCAL3), shown);
}

// A switch of workspace moves the dock's mark to the new first chart.
TEST_F(SymbolScopesTest, TheDockFollowsTheFirstChartAfterAWorkspaceSwitch) {
  // The first window goes before the store is prepared, so that the new one finds the plan, the
  // mode and the symbol when it is built.
  window.reset();
  // The plan has two charts, at indexes 0 and 1. They get different symbols so that the mark shows
  // which of them counts as the first.
  const auto plan = store->create_plan("Pair", "HC2");
  ASSERT_TRUE(plan.ok);
  ASSERT_TRUE(store->set_plan_chart(plan.data, 0, "GBPUSD", "M1").ok);
  ASSERT_TRUE(store->set_plan_chart(plan.data, 1, "XAUUSD", "M1").ok);
  // The new window therefore starts with one chart on EURUSD, a symbol that neither chart of the
  // plan uses.
  ASSERT_TRUE(store->set_state("mode", "single"));
  ASSERT_TRUE(store->set_state("single_symbol", "EURUSD"));
  window = std::make_unique<MainWindow>(*store, MainWindowTestAccess::quiet());
  (void)window->symbol_dock()._build_symbol_list_dock();
  QListWidget* list = window->symbol_dock().list();
  ASSERT_NE(list, nullptr);
  const Symbols rows = symbols_of(list);
  // Each symbol needs a row in the dock. Without one the mark could not reach it, and the later
  // checks would fail for the wrong reason.
  for (const char* wanted : {"EURUSD", "GBPUSD", "XAUUSD"})
    ASSERT_NE(std::find(rows.begin(), rows.end(), wanted), rows.end()) << wanted;
  // Reads the dock's current row at the time of each call, and gives an empty string when no row
  // is current.
  const auto marked = [&] {
    return list->currentItem() ? list->currentItem()->data(Qt::UserRole).toString().toStdString()
                               : std::string();
  };
  ASSERT_EQ(marked(), "EURUSD");
  QComboBox* plans = window->shell_widgets().plan_combo;
  ASSERT_NE(plans, nullptr);
  // Index 0 is the single chart and index 1 the plan, which the two switches below rely on.
  ASSERT_EQ(plans->count(), 2);
  plans->setCurrentIndex(1);  // the user's pick
  ASSERT_EQ(window->chart_panels().size(), 2u);
  // GBPUSD belongs to the plan's chart 0; XAUUSD here would mean that the mark followed the second
  // chart.
  EXPECT_EQ(marked(), "GBPUSD");
  // Changed while the plan is showing, so the switch back has to read the single chart's symbol
  // from the store again. EURUSD would be the stale answer.
  ASSERT_TRUE(store->set_state("single_symbol", "XAUUSD"));
  plans->setCurrentIndex(0);
  EXPECT_EQ(marked(), "XAUUSD");
}

TEST_F(SymbolScopesTest, TheFamilyStoresAccountListsByKey) {
  // The key names the account; anything that names none stores nothing.
  EXPECT_FALSE(scopes().set_cached_symbols_for_account("vantrel:data-only", {"EURUSD"}));
  // The form is right, but id 0 names no account.
  EXPECT_FALSE(scopes().set_cached_symbols_for_account("darid-izor:local:0", {"EURUSD"}));
  // The two spellings differ only in case and are folded into one entry, EURUSD.
  ASSERT_TRUE(scopes().set_cached_symbols_for_account("broker:local:4", {"eurusd", "EURUSD"}));
  EXPECT_EQ(scopes().cached_symbols_for_account("broker:local:4"), (Symbols{"EURUSD"}));
  EXPECT_TRUE(scopes().cached_symbols_for_account("broker:local:5").empty());
}

TEST_F(SymbolScopesTest, TheExactBrokerSpellingComesFromTheStoredListAndRows) {
  select(LOCAL3);
  TradeAccounts& accounts = window->trade_accounts();
  // With no list and no metadata stored, the asked spelling comes back unchanged.
  EXPECT_EQ(accounts._local_meta_exact_symbol_for_account("eurusd.M", 3), "eurusd.M");
  ASSERT_TRUE(scopes().set_cached_symbols_for_account(LOCAL3, {"EURUSD.m"}));
  // Now the stored list holds a match that ignores case, and its spelling wins over the asked one.
  EXPECT_EQ(accounts._local_meta_exact_symbol_for_account("eurusd.M", 3), "EURUSD.m");
  ASSERT_TRUE(scopes().set_cached_symbols_for_account(LOCAL3, {"EURUSD.m", "XAUUSD.pro"}));
  ASSERT_TRUE(window->symbol_metadata_cache().merge(LOCAL3, Json{{"XAUUSD.pro", {{"digits", 2}}}}));
  EXPECT_EQ(accounts._local_meta_exact_symbol_for_account("xauusd.PRO", 3), "XAUUSD.pro");
}

// Favourites set by account id land under the account's storage key, read
// back from the older bare-id entry only without an explicit key, and each
// write refreshes the Symbols dock once; the older chart favourites are also
// the data-only scope's.
TEST_F(SymbolScopesTest, FavouritesByAccountAndTheChartFavouritesRefreshTheDockOnce) {
  WindowSymbolFavorites favorites = window->symbol_scopes().favorites();
  // Counts the refreshes the dock was asked for during one write, so a write that asks twice gives
  // 2 and one that is refused gives 0.
  const auto refreshed = [&](const std::function<void()>& write) {
    const int before = window->symbol_dock().refresh_requests();
    write();
    return window->symbol_dock().refresh_requests() - before;
  };
  EXPECT_EQ(refreshed([&] {
              favorites._set_favorites_for_account(7, Json::array({"eurusd", "XAUUSD", "EURUSD "}));
            }),
            1);
  // The input is trimmed, put in upper case and stripped of repeats, keeping the first of each:
  // "eurusd", "XAUUSD" and "EURUSD " become EURUSD and XAUUSD.
  EXPECT_EQ(favourites()["vantrel:remote:7"], Json::array({"EURUSD", "XAUUSD"}));
  EXPECT_EQ(
      refreshed([&] {
        favorites._set_favorites_for_account(7, Json::array({"EURUSD.m", "eurusd.M", "XAUUSD"}), LOCAL3);
      }),
      1);
  // A storage key of another account is not this account's: the remote key holds.
  EXPECT_EQ(favourites()[LOCAL3], nullptr);
  // Under a remote key the suffix is put in upper case too, so "EURUSD.m" and "eurusd.M" become
  // one EURUSD.M. Under a Darid-Izor key the first spelling would be kept.
  EXPECT_EQ(favourites()["vantrel:remote:7"], Json::array({"EURUSD.M", "XAUUSD"}));
  // Id 0 is refused, and a write that stores nothing asks for no refresh.
  EXPECT_EQ(refreshed([&] { favorites._set_favorites_for_account(0, Json::array({"GBPUSD"})); }), 0);

  // Written straight to the state, past the setters, so that repeats and lower case are still
  // there and the clean-up has to happen on reading. The "8" entry has the older bare-id form.
  ASSERT_TRUE(store->set_state(STATE_KEY_TRADE_ACCOUNT_FAVORITES,
                               dump_spaced(Json{{"8", Json::array({"gbpusd", "GBPUSD"})},
                                                {LOCAL3, Json::array({"EURUSD.m", "eurusd.M", "XAUUSD"})}})));
  EXPECT_EQ(favorites._get_favorites_for_account(8), (Symbols{"GBPUSD"}));
  EXPECT_TRUE(favorites._get_favorites_for_account(8, "vantrel:remote:8").empty());
  // Repeats are dropped when reading too, and the account keeps the first spelling, "EURUSD.m".
  EXPECT_EQ(favorites._get_favorites_for_account(3, LOCAL3), (Symbols{"EURUSD.m", "XAUUSD"}));
  EXPECT_TRUE(favorites._get_favorites_for_account(-1).empty());

  EXPECT_EQ(refreshed([&] {
              // This one call updates two stored states, the chart favourites and the data-only
              // scope, yet may ask for only one refresh.
              favorites._set_chart_symbol_favorites(Json::array({"xauusd", "EURUSD", "XAUUSD"}));
            }),
            1);
  EXPECT_EQ(Json::parse(store->get_state(STATE_KEY_CHART_SYMBOL_FAVORITES)),
            Json::array({"XAUUSD", "EURUSD"}));
  EXPECT_EQ(favourites()["vantrel:data-only"], Json::array({"XAUUSD", "EURUSD"}));
  EXPECT_EQ(favorites._get_chart_symbol_favorites(), (Symbols{"XAUUSD", "EURUSD"}));
  EXPECT_EQ(symbols_of(window->symbol_dock().list()), (Symbols{"XAUUSD", "EURUSD"}));
}

// The Symbol List's write goes to the scope it names; without one, to the
// Darid-Izor account's favourites, else to the chart favourites; one dock
// refresh each way.
TEST_F(SymbolScopesTest, TheSymbolListWritesTheFavouritesWhereItsScopeSays) {
  WindowSymbolFavorites favorites = window->symbol_scopes().favorites();
  const auto refreshed = [&](const std::function<void()>& write) {
    const int before = window->symbol_dock().refresh_requests();
    write();
    return window->symbol_dock().refresh_requests() - before;
  };
  const Json picked = Json::array({"EURUSD.m", "eurusd.M", "XAUUSD"});
  // The flag says whether the account is a Darid-Izor one, and the number is its id. Both matter
  // only when the last argument, the scope, is empty.
  EXPECT_EQ(refreshed([&] { favorites._symbol_dialog_set_favorites(picked, true, 3, LOCAL3); }), 1);
  EXPECT_EQ(favourites()[LOCAL3], Json::array({"EURUSD.m", "XAUUSD"}));
  // The scope alone decides here: the flag is off and the id is 0, yet the remote account 9 is
  // written.
  EXPECT_EQ(refreshed([&] { favorites._symbol_dialog_set_favorites(picked, false, 0, "vantrel:remote:9"); }), 1);
  EXPECT_EQ(favourites()["vantrel:remote:9"], Json::array({"EURUSD.M", "XAUUSD"}));
  // Without a scope a Darid-Izor account's own favourites are written; with
  // data only selected its storage key is the remote form of the id.
  EXPECT_EQ(refreshed([&] { favorites._symbol_dialog_set_favorites(picked, true, 3, ""); }), 1);
  EXPECT_EQ(favourites()["vantrel:remote:3"], Json::array({"EURUSD.M", "XAUUSD"}));
  // With the flag off and no scope, the id 3 plays no part and the chart favourites are written.
  EXPECT_EQ(refreshed([&] { favorites._symbol_dialog_set_favorites(Json::array({"gbpusd"}), false, 3, ""); }), 1);
  EXPECT_EQ(Json::parse(store->get_state(STATE_KEY_CHART_SYMBOL_FAVORITES)), Json::array({"GBPUSD"}));
  EXPECT_EQ(favourites()["vantrel:data-only"], Json::array({"GBPUSD"}));
}

// Used for the peer and again for the token the test stores, so both sides hold the same one.
test::LocalPeer::Options peer_options() {
  test::LocalPeer::Options options;
  options.token = "VANTREL-symbol-scopes";
  return options;
}

class SymbolScopesSyncTest : public SymbolScopesTest {
 protected:
  // Declared before the override, which needs the peer's address. Both members are constructed
  // before SetUp runs, so the window is built with the override already in place, and they are
  // destroyed only after TearDown has removed the window.
  test::LocalPeer peer{peer_options()};
  test::ScopedEnv site{config::SITE_BASE_OVERRIDE_ENV, peer.base_url()};
};

TEST_F(SymbolScopesSyncTest, ASyncFromTheLocalPeerRefillsTheOpenListAndTheDock) {
  ASSERT_TRUE(general_settings::set_desktop_token(*store, peer_options().token).ok);
  const SymbolListModal& m = open();
  // Fixes the state before the sync. The wait below looks for " Source: " in the hint, so the hint
  // must not contain it yet.
  ASSERT_EQ(m.hint->text(), "10 Vantrel symbols loaded.");
  const int rebuilds = window->symbol_dock().rebuilds();
  window->data_servers()._on_server_selected(peer.base_url(), "test");
  // The sync finishes later, so the test waits up to 30 seconds for the hint to name its source.
  // The hint is read again through the open dialog each time.
  ASSERT_TRUE(wait_until([&] { return m.hint->text().contains(" Source: "); }, 30000))
      << m.hint->text().toStdString();
  EXPECT_TRUE(m.hint->text().startsWith("10 Vantrel symbols loaded. Source: " +
                                        QString::fromStdString(peer.base_url())))
      << m.hint->text().toStdString();
  // The defaults are ten as well, so this count cannot prove the sync by itself; the source in the
  // hint and the rebuild of the dock do that.
  EXPECT_EQ(symbols_of(m.all_symbols).size(), 10u);
  EXPECT_GT(window->symbol_dock().rebuilds(), rebuilds) << "the new catalog rebuilds the Symbols dock";
}

}  // namespace symbol_scopes_test
}  // namespace vantrel
