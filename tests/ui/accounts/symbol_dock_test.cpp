// The Symbols dock on a real store in a temporary HOME: rows of the active
// scope with catalog labels, the hint, the search, selection to the primary
// chart and back, the mapping buttons and the mapping editor answered here.
#include <gtest/gtest.h>

#include <QDockWidget>
#include <QLabel>
#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include "application/trading_runtime/symbol_scope.h"
#include "application/trading_runtime/symbol_scope_store.h"
#include "support/temp_store.h"
#include "trading/account_selection.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/main_window.h"
#include "ui/accounts/trade_accounts.h"
#include "support/symbol_dock_test_access.h"
#include "ui/accounts/symbol_dock.h"

namespace vantrel {
namespace symbol_dock_test {

// The dock's symbols: the favourites of the active scope, else a fixed list.
struct ScopeSymbols : ActiveSymbols {
  // Used whole when the scope has no favourites and ignored otherwise; the two lists are not
  // merged. Left empty, it gives the dock a scope without symbols.
  std::vector<std::string> fallback;
  MainWindow* window = nullptr;
  // The window is noted before the dock gets this object, because active_symbols_for_ui uses the
  // pointer without a null check. A refresh has to follow for the rows to come from here.
  void install(MainWindow& w) {
    window = &w;
    SymbolDockTestAccess::set_active_symbols(w.symbol_dock(), *this);
  }
  // Account and favourites are read at each call, so a test can change either one, or the
  // fallback, and just refresh.
  std::vector<std::string> active_symbols_for_ui() override {
    const std::string scope =
        selected_symbol_scope_key(window->trade_accounts()._selected_trade_account_ref());
    std::vector<std::string> favourites = stored_scope_favorites(window->store(), scope);
    return favourites.empty() ? fallback : favourites;
  }
};

struct SymbolDockFixture : test::TempStoreTest {
  MainWindow::Options quiet() {
    MainWindow::Options options;
    options.start_collaborators = false;
    return options;
  }
  // Replaces the whole stored map and not one scope's entry: an empty object leaves every account
  // without favourites. The dock shows the change after its next refresh.
  void favourites(const Json& map) {
    ASSERT_TRUE(store->set_state(STATE_KEY_TRADE_ACCOUNT_FAVORITES, map.dump()));
  }
};

// The search hides rows and leaves them in the list, so a plain count does not show its effect.
// Pass visible_only to read what the user would see.
std::vector<std::string> row_symbols(SymbolDock& dock, bool visible_only = false) {
  std::vector<std::string> out;
  QListWidget* list = dock.list();
  for (int i = 0; i < list->count(); ++i) {
    if (visible_only && list->item(i)->isHidden()) continue;
    out.push_back(dock._symbol_item_symbol(list->item(i)));
  }
  return out;
}

// Gives null when the symbol has no row. Comparing the result with currentItem says something only
// for a symbol known to be listed.
QListWidgetItem* row_of(SymbolDock& dock, const std::string& symbol) {
  for (int i = 0; i < dock.list()->count(); ++i)
    if (dock._symbol_item_symbol(dock.list()->item(i)) == symbol) return dock.list()->item(i);
  return nullptr;
}

// Null means either no row or a row without a button. A test that expects no button should first
// check that the row exists, as the demo and Darid-Izor tests do through row_symbols.
QPushButton* button_of(SymbolDock& dock, const std::string& symbol) {
  QListWidgetItem* item = row_of(dock, symbol);
  QWidget* row = item ? dock.list()->itemWidget(item) : nullptr;
  return row ? row->findChild<QPushButton*>(QStringLiteral("symbolDockMapButton")) : nullptr;
}

// Answers the next text dialog with the text, recording its title and label.
struct DialogAnswer {
  // The text the editor opened with, read before the answer overwrites it; it shows which mapping
  // the editor started from.
  QString title, label, initial;
  QTimer timer;
  // Create this before the click that opens the editor, since that click returns after the dialog
  // has closed. The handler holds a pointer to this object, so it has to stay alive and in place
  // until then.
  explicit DialogAnswer(const QString& answer) {
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [this, answer] {
      auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      // Stopped before accepting, so the object answers a single dialog. The mapping test relies
      // on this: its first answer is still in scope when the second editor opens and must leave
      // that one to the second answer.
      timer.stop();
      title = dialog->windowTitle();
      label = dialog->labelText();
      initial = dialog->textValue();
      dialog->setTextValue(answer);
      dialog->accept();
    });
    timer.start();
  }
};

TEST(SymbolDockLabels, ScopeLabelsAndButtonColours) {
  EXPECT_EQ(symbol_scope_label(make_local_meta_account_key(3)), "Darid-Izor");
  EXPECT_EQ(symbol_scope_label(make_vantrel_demo_key(Json("77"))), "Demo");
  EXPECT_EQ(symbol_scope_label(make_broker_account_key(2)), "Broker");
  EXPECT_EQ(symbol_scope_label(make_vantrel_remote_key(5)), "Remote");
  EXPECT_EQ(symbol_scope_label(std::string(VANTREL_DATA_ONLY_KEY)), "Vantrel");
  // A key that cannot be read as an account gets the same label as the data-only key, so the hint
  // still has a name to show.
  EXPECT_EQ(symbol_scope_label("garbage"), "Vantrel");
  // (mapped, light)
  EXPECT_EQ(remote_symbol_mapping_button_colors(true, true).text, "#16A34A");
  // The hover colour is the dark mapped text colour with an alpha of 18: #4ADE80 is 74, 222, 128
  // in decimal. The editor test looks for the same #4ADE80 in the style sheet of a mapped button.
  EXPECT_EQ(remote_symbol_mapping_button_colors(true, false).hover, "rgba(74,222,128,18)");
  EXPECT_EQ(remote_symbol_mapping_button_colors(false, true).border, "rgba(107,114,128,82)");
  EXPECT_EQ(remote_symbol_mapping_button_colors(false, false).text, "#FFD54A");
}

TEST_F(SymbolDockFixture, DemoFavouritesCatalogLabelsAndSearch) {
  favourites(Json{{make_vantrel_demo_key(Json("77")), Json::array({"eurusd", "BTCX", "gbpjpy"})}});
  // BTCX alone gets a catalog row, so the other two favourites show what the dock falls back to
  // without one.
  ASSERT_TRUE(store
                  ->replace_symbol_catalog({Json{{"name", "BTCX"},
                                                 {"display_symbol", "Bitcoin usd"},
                                                 {"broker_name", "Acme"},
                                                 {"broker_server_name", "Acme-Live"},
                                                 {"provider_symbol", "BTCUSD.x"},
                                                 {"canonical_symbol", "BTCX"}}})
                  .ok);
  MainWindow window(*store, quiet());
  auto family = std::make_shared<ScopeSymbols>();
  family->install(window);
  (void)window.trade_accounts()._set_selected_trade_account_state(make_vantrel_demo_key(Json("77")), false);
  SymbolDock& dock = window.symbol_dock();
  // The window has built its dock before the symbols are installed and the account is chosen, so
  // the rows are refreshed by hand after both.
  dock._refresh_symbol_dock();

  // The rows keep the stored order, in upper case; sorting by name would put BTCX first.
  EXPECT_EQ(row_symbols(dock), (std::vector<std::string>{"EURUSD", "BTCX", "GBPJPY"}));
  EXPECT_EQ(dock.hint()->text(), "3 favorite Demo symbols.");
  EXPECT_EQ(dock.dock()->windowTitle(), "Symbols");
  EXPECT_EQ(dock.search()->placeholderText(), "Search symbols...");
  EXPECT_EQ(dock._symbol_display_label("btcx"), "BITCOIN USD | Acme");
  // The provider symbol is put in upper case, BTCUSD.x becoming BTCUSD.X, while the broker and
  // server names keep their letters as stored.
  EXPECT_EQ(dock._symbol_tooltip_text("BTCX"),
            "BTCX\nBroker: Acme\nServer: Acme-Live\nProvider Symbol: BTCUSD.X");
  EXPECT_EQ(dock._symbol_display_label("eurusd"), "EURUSD") << "no catalog row";
  EXPECT_EQ(button_of(dock, "EURUSD"), nullptr) << "no mapping for a demo account";
  // The names are trimmed before the lookup, so " BTCX " comes back under the key BTCX with the
  // same text as the dock's own tooltip.
  EXPECT_EQ(dock._symbol_combo_tooltips({" BTCX ", ""}),
            (std::map<std::string, std::string>{{"BTCX", dock._symbol_tooltip_text("BTCX")}}));

  // The search text is trimmed and letter case is ignored. EURUSD contains usd itself, BTCX
  // matches through its label BITCOIN USD, and GBPJPY has it in neither and is hidden.
  dock.search()->setText(QStringLiteral(" usd "));
  EXPECT_EQ(row_symbols(dock, true), (std::vector<std::string>{"EURUSD", "BTCX"})) << "label or symbol";
  dock.search()->setText(QStringLiteral("GBP"));
  EXPECT_EQ(row_symbols(dock, true), std::vector<std::string>{"GBPJPY"});
  dock.search()->clear();
  EXPECT_EQ(row_symbols(dock, true).size(), 3u);

  // Without favourites the hint tells so; without symbols too.
  favourites(Json::object());
  family->fallback = {"EURUSD", "XAUUSD"};
  dock._refresh_symbol_dock();
  EXPECT_EQ(dock.hint()->text(), "2 Demo symbols available. Favorites are empty.");
  family->fallback = {};
  dock._refresh_symbol_dock();
  EXPECT_EQ(dock.hint()->text(), "No Demo symbols are available.");
}

// EURUSD.m and eurusd.M differ in letter case alone, so they count as one symbol and the first
// spelling stays: three stored favourites give two rows. Under the demo account the names are put
// in upper case instead.
TEST_F(SymbolDockFixture, DaridIzorScopeKeepsLetterCaseAndHasNoMappingButtons) {
  const std::string scope = make_local_meta_account_key(3);
  favourites(Json{{scope, Json::array({"EURUSD.m", "eurusd.M", "XAUUSD"})}});
  MainWindow window(*store, quiet());
  auto family = std::make_shared<ScopeSymbols>();
  family->install(window);
  (void)window.trade_accounts()._set_selected_trade_account_state(scope, false);
  // Makes sure the key was taken as an account of this kind; under another scope the letter case
  // checks below would be testing different rules.
  ASSERT_TRUE(window.trade_accounts()._selected_trade_account_ref().is_local_meta());
  SymbolDock& dock = window.symbol_dock();
  dock._refresh_symbol_dock();
  EXPECT_EQ(row_symbols(dock), (std::vector<std::string>{"EURUSD.m", "XAUUSD"}));
  EXPECT_EQ(dock.hint()->text(), "2 favorite Darid-Izor symbols.");
  EXPECT_EQ(dock._symbol_display_label(" EURUSD.m "), "EURUSD.m");
  EXPECT_EQ(button_of(dock, "EURUSD.m"), nullptr);
  dock._sync_symbol_dock_selection(std::string("EURUSD.m"));
  EXPECT_EQ(dock.list()->currentItem(), row_of(dock, "EURUSD.m"));

  // No fallback was set in this test, so dropping the favourites leaves the list with no rows at
  // all.
  favourites(Json::object());
  dock._refresh_symbol_dock();
  EXPECT_EQ(dock.list()->count(), 0);
  EXPECT_EQ(dock.hint()->text(), "No Darid-Izor symbols are available.");
}

TEST_F(SymbolDockFixture, SelectionLoadsThePrimaryChartUnlessItShowsTheSymbol) {
  // The plan is stored before the window is built, and the check on chart_panels below stops the
  // test if no chart came up.
  ASSERT_TRUE(store->create_plan("Grid", "GRID2X2").ok);
  MainWindow::Options options = quiet();
  std::vector<int> reloads;
  // Records the slot of each reload. The vector is declared before the window, so it outlives it
  // and the callback has somewhere to write while the window exists.
  options.on_chart_reload = [&](int slot, bool, bool, const std::string&) { reloads.push_back(slot); };
  MainWindow window(*store, options);
  ASSERT_FALSE(window.chart_panels().empty());
  ChartPanel* primary = window.chart_panels().front();
  SymbolDock& dock = window.symbol_dock();
  EXPECT_EQ(dock._primary_chart_panel(), primary);
  const std::string shown = primary->symbol().trimmed().toUpper().toStdString();
  ASSERT_FALSE(shown.empty());
  // Picks a symbol the chart is not showing, whichever it started with: XAUUSD on the chart gives
  // EURUSD, anything else gives XAUUSD.
  const std::string other = shown == "XAUUSD" ? "EURUSD" : "XAUUSD";
  auto family = std::make_shared<ScopeSymbols>();
  // The shown symbol is put second, so finding its row current cannot be explained by the list
  // simply starting on its first row.
  family->fallback = {other, shown};
  family->install(window);
  dock._refresh_symbol_dock();
  EXPECT_EQ(dock._primary_chart_symbol(), shown);
  EXPECT_EQ(dock.list()->currentItem(), row_of(dock, shown)) << "the chart's symbol is selected";

  // Drops reloads made while the window was starting, so that what follows counts just the test's
  // own actions.
  reloads.clear();
  dock.list()->setCurrentItem(row_of(dock, shown));
  // The row is already current, so setting it again makes Qt report no change. The handler is
  // called directly to reach its check against the symbol on the chart.
  dock._on_symbol_dock_selection_changed();
  EXPECT_TRUE(reloads.empty()) << "the shown symbol does not reload";

  dock.list()->setCurrentItem(row_of(dock, other));
  // The reload may come through the event loop, so events are run until it is recorded, for 5
  // seconds at most. Slot 0 below is the primary chart, the first panel.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !reloads.empty(); }, 5000));
  EXPECT_EQ(reloads.front(), 0);
  EXPECT_EQ(primary->symbol().toStdString(), other);

  // The chart moving on selects its row without loading anything.
  reloads.clear();
  dock._sync_symbol_dock_selection(shown);
  EXPECT_EQ(dock.list()->currentItem(), row_of(dock, shown));
  // A symbol with no row clears the current row, so the list does not go on pointing at a symbol
  // the chart has left.
  dock._sync_symbol_dock_selection(std::string("NOPE"));
  EXPECT_EQ(dock.list()->currentItem(), nullptr);
  // Gives a delayed reload time to arrive. Without this wait the check below could pass while one
  // was still pending.
  QTest::qWait(20);
  EXPECT_TRUE(reloads.empty());
}

// Follows one mapping through its life: set through the accounts, shown on the button, kept over
// idle refreshes, cleared in the editor and set again there. No favourites are stored, so the
// three fallback symbols are the rows.
TEST_F(SymbolDockFixture, MappingButtonsAndTheEditor) {
  MainWindow window(*store, quiet());
  auto family = std::make_shared<ScopeSymbols>();
  family->fallback = {"EURUSD", "XAUUSD", "GBPJPY"};
  family->install(window);
  TradeAccounts& accounts = window.trade_accounts();
  (void)accounts._set_selected_trade_account_state(make_vantrel_remote_key(5), false);
  ASSERT_EQ(accounts._selected_remote_symbol_mapping_account_id(), 5);
  // The broker symbol is stored in upper case, gold becoming GOLD, and the button, its tooltip and
  // the editor's opening text are all expected in that form.
  ASSERT_EQ(accounts._set_account_broker_symbol_mapping(5, "XAUUSD", "gold", "remote"), "GOLD");
  SymbolDock& dock = window.symbol_dock();
  dock._refresh_symbol_dock();

  QPushButton* gold = button_of(dock, "XAUUSD");
  ASSERT_NE(gold, nullptr);
  EXPECT_EQ(gold->text(), "GOLD");
  EXPECT_TRUE(gold->property("mapped").toBool());
  EXPECT_TRUE(gold->styleSheet().contains("#4ADE80")) << "mapped, dark";
  EXPECT_EQ(
      gold->toolTip(),
      "Broker symbol for XAUUSD: GOLD\nClick to edit. Leave the value empty to use the Vantrel symbol name.");
  QPushButton* eur = button_of(dock, "EURUSD");
  ASSERT_NE(eur, nullptr);
  EXPECT_EQ(eur->text(), "EURUSD");
  EXPECT_FALSE(eur->property("mapped").toBool());

  // An unchanged refresh keeps the row widgets.
  const int rebuilds = dock.rebuilds();
  QWidget* row = dock.list()->itemWidget(row_of(dock, "XAUUSD"));
  dock._refresh_symbol_dock();
  dock._refresh_symbol_dock();
  // The counter and the widget's address both have to stay the same. The button fetched above is
  // clicked further down, which works because these refreshes did not replace its row.
  EXPECT_EQ(dock.rebuilds(), rebuilds);
  EXPECT_EQ(dock.list()->itemWidget(row_of(dock, "XAUUSD")), row);

  // Clearing the mapping in the editor.
  DialogAnswer answer(QString{});
  gold->click();
  EXPECT_EQ(answer.title, "Broker Symbol Mapping");
  EXPECT_EQ(answer.label,
            "Broker symbol for XAUUSD on this remote account:\nLeave empty to use the Vantrel symbol name.");
  EXPECT_EQ(answer.initial, "GOLD");
  // Closing the editor rebuilds the rows, so the button is looked up anew; the earlier pointer
  // must not be used after the click.
  QPushButton* cleared = button_of(dock, "XAUUSD");
  ASSERT_NE(cleared, nullptr);
  EXPECT_EQ(cleared->text(), "XAUUSD");
  EXPECT_FALSE(cleared->property("mapped").toBool());
  EXPECT_TRUE(cleared->styleSheet().contains("#FFD54A")) << "unmapped, dark";
  EXPECT_EQ(accounts._get_account_broker_symbol_mapping(5, "XAUUSD", "remote"), "");
  EXPECT_EQ(window.statusBar()->currentMessage(), "Cleared broker symbol mapping for XAUUSD.");
  bool nine_seconds = false;
  // The message's timeout cannot be read from the status bar directly, so its child timers are
  // searched for a running one of 9000 ms. This leans on how Qt keeps that timeout inside the
  // status bar.
  for (QTimer* timer : window.statusBar()->findChildren<QTimer*>())
    nine_seconds = nine_seconds || (timer->isActive() && timer->interval() == 9000);
  EXPECT_TRUE(nine_seconds) << "shown for 9 s";
  // Nothing in this test sets the current row, so it can have come from the click alone, and it
  // has survived the rebuild.
  EXPECT_EQ(dock.list()->currentItem(), row_of(dock, "XAUUSD")) << "the button made its row current";

  // Mapping again names the broker symbol.
  DialogAnswer again(QStringLiteral("xau.pro"));
  button_of(dock, "XAUUSD")->click();
  EXPECT_EQ(button_of(dock, "XAUUSD")->text(), "XAU.PRO");
  EXPECT_EQ(window.statusBar()->currentMessage(), "Mapped XAUUSD to broker symbol XAU.PRO.");
}

TEST_F(SymbolDockFixture, ButtonsShareTheWidestWidthPlusTwo) {
  MainWindow window(*store, quiet());
  auto family = std::make_shared<ScopeSymbols>();
  family->fallback = {"EURUSD", "XAUUSD", "US30"};
  family->install(window);
  TradeAccounts& accounts = window.trade_accounts();
  (void)accounts._set_selected_trade_account_state(make_vantrel_remote_key(5), false);
  SymbolDock& dock = window.symbol_dock();
  // Collects two things: the width each button is fixed to, and the widest width any of them would
  // ask for from its own text. The expected shared width is worked out from the second.
  const auto widths = [&] {
    std::vector<int> fixed;
    int widest = 0;
    for (const char* symbol : {"EURUSD", "XAUUSD", "US30"}) {
      QPushButton* button = button_of(dock, symbol);
      // A missing button is reported by name and skipped; the count of three checked by the
      // callers then stops the test before an index runs past the end.
      EXPECT_NE(button, nullptr) << symbol;
      if (!button) continue;
      EXPECT_EQ(button->minimumWidth(), button->maximumWidth()) << "fixed";
      // The window is not shown in this test, so a button's current width may not reflect the
      // layout yet. The fixed minimum is used in that case, which equals the maximum checked just
      // above.
      fixed.push_back(button->width() > 0 && button->isVisible() ? button->width() : button->minimumWidth());
      widest = std::max(widest, button->sizeHint().width());
    }
    return std::make_pair(fixed, widest);
  };

  (void)accounts._set_account_broker_symbol_mapping(5, "US30", "X", "remote");
  dock._refresh_symbol_dock();
  auto [short_widths, short_widest] = widths();
  ASSERT_EQ(short_widths.size(), 3u);
  EXPECT_EQ(short_widths[0], short_widths[1]);
  EXPECT_EQ(short_widths[1], short_widths[2]);
  // The shared width is the widest wish plus 2, held between 46 and 132. A widest wish of 60 gives
  // 62, one of 40 gives 42 and is raised to 46, and one of 200 is cut to 132.
  EXPECT_EQ(short_widths[0], std::clamp(short_widest + 2, 46, 132));
  EXPECT_GE(short_widths[0], 46);

  (void)accounts._set_account_broker_symbol_mapping(5, "EURUSD", "EURUSD.PROFESSIONAL.LONGNAME",
                                                    "remote");
  // The long name is already stored, but the row still shows the old button because nothing was
  // refreshed. Confirming the same text in the editor brings on the rebuild that measures the new
  // name.
  DialogAnswer keep(QStringLiteral("EURUSD.PROFESSIONAL.LONGNAME"));
  button_of(dock, "EURUSD")->click();  // the editor stores it and rebuilds the rows
  auto [long_widths, long_widest] = widths();
  ASSERT_EQ(long_widths.size(), 3u);
  // Makes sure the limit is really at work: unless the widest wish is above 130, a width of 132
  // would not show that anything was cut.
  EXPECT_GT(long_widest + 2, 132);
  for (int w : long_widths) EXPECT_EQ(w, 132) << "never wider than 132";
}

}  // namespace symbol_dock_test
}  // namespace vantrel
