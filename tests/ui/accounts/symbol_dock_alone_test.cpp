// The Symbols dock built alone (no window): rows of the scope's favourites
// from a real store with its catalog labels, the scope followed through the
// real selection part, a picked row handed to the symbol combo when no chart
// is open, and a mapping saved through the editor into the store and announced.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QTimer>

#include <map>
#include <string>
#include <vector>

#include "application/trading_runtime/symbol_mappings.h"
#include "application/trading_runtime/symbol_scope.h"
#include "application/trading_runtime/symbol_scope_store.h"
#include "storage/sqlite_store.h"
#include "support/accounts_alone.h"
#include "support/temp_store.h"
#include "trading/account_selection.h"
#include "ui/accounts/symbol_dock.h"
#include "ui/accounts/trade_account_selection.h"

namespace vantrel {
namespace symbol_dock_alone_test {

// A remote account's mappings as the store keeps them.
struct StoredMappings : BrokerSymbolMappings {
  // The selection is held by reference, so it has to outlive this object; the account id below is
  // then worked out afresh at each call and follows a change of account without being told.
  StoredMappings(CandleStore& store, TradeAccountSelection& selection) : maps(store), selection(selection) {}
  // Zero stands for an account that takes no mappings. With the demo key selected the answer is 0;
  // with the remote key made from 5 it is 5, the id under which the mapping test later finds GOLD
  // in the store.
  long long _selected_remote_symbol_mapping_account_id() override {
    const SelectedTradeAccount s = selection.effective();
    return s.is_remote() ? s.local_account_id : 0;
  }
  std::string _selected_mapping_family(long long) override { return "remote"; }
  // The maps are asked at each call and nothing is kept here, so a mapping saved through the
  // setter below is what the next rebuild of the rows reads.
  std::string _get_account_broker_symbol_mapping(long long id, std::string_view symbol,
                                                 std::string_view family) override {
    return mapped_broker_symbol(maps.family_map(family, id), symbol);
  }
  // Hands back what set_mapping reports, which can differ from the typed text: elsewhere in these
  // tests eurusd.x goes in and EURUSD.X comes out.
  std::string _set_account_broker_symbol_mapping(long long id, std::string_view symbol,
                                                 std::string_view broker, std::string_view family) override {
    return maps.set_mapping(id, symbol, broker, family);
  }
  AccountSymbolMaps maps;
  TradeAccountSelection& selection;
};

// The scope's favourites, as the symbol scopes offer them first.
struct ScopeFavourites : ActiveSymbols {
  ScopeFavourites(CandleStore& store, TradeAccountSelection& selection)
      : store(store), selection(selection) {}
  // The scope key is derived from the effective selection at each call, so one object serves both
  // accounts: EURUSD and BTCX for demo 77, XAUUSD for remote 5.
  std::vector<std::string> active_symbols_for_ui() override {
    return stored_scope_favorites(store, selected_symbol_scope_key(selection.effective()));
  }
  CandleStore& store;
  TradeAccountSelection& selection;
};

// The dock works on parts owned by this fixture, so SetUp builds them before it and TearDown lets
// it go first. Keep that order when adding a part.
struct SymbolDockAlone : test::TempStoreTest {
  void SetUp() override {
    test::TempStoreTest::SetUp();
    const std::string demo = make_vantrel_demo_key(Json("77"));
    const std::string remote = make_vantrel_remote_key(5);
    // Favourites are one JSON object with an array under each account key, stored before the dock
    // is built because the first test reads the rows without a refresh. The lower case eurusd is
    // there to show that the row comes out as EURUSD.
    ASSERT_TRUE(store->set_state(STATE_KEY_TRADE_ACCOUNT_FAVORITES,
                                 Json{{demo, Json::array({"eurusd", "BTCX"})}, {remote, Json::array({"XAUUSD"})}}
                                     .dump()));
    ASSERT_TRUE(store->replace_symbol_catalog({Json{{"name", "BTCX"},
                                                    {"display_symbol", "Bitcoin usd"},
                                                    {"broker_name", "Acme"},
                                                    {"provider_symbol", "BTCUSD.x"},
                                                    {"canonical_symbol", "BTCX"}}})
                    .ok);
    alone = std::make_unique<test::AloneSelection>(*store);
    selection = &alone->selection;
    (void)selection->set_selected(demo, false);
    mappings = std::make_unique<StoredMappings>(*store, *selection);
    symbols = std::make_unique<ScopeFavourites>(*store, *selection);
    // The panel list given here is empty, so a picked row has no chart to load and the combo is
    // where the pick can be seen.
    dock = std::make_unique<SymbolDock>(SymbolDock::Dependencies{
        .store = *store,
        .selection = *selection,
        .mappings = *mappings,
        .symbols = *symbols,
        .panels = panels,
        .symbol_combo = &combo,
        .dialog_parent = &host,
        .host = frame,
    });
    // With no panel to change, this signal must not fire in either test, and any emission is
    // turned into a failure. The dock is also the context object, so the connection ends with it.
    QObject::connect(dock.get(), &SymbolDock::panel_changed, dock.get(),
                     [] { ADD_FAILURE() << "no panel is open"; });
    QObject::connect(dock.get(), &SymbolDock::mapping_saved, dock.get(), [this] { ++saved; });
    QObject::connect(dock.get(), &SymbolDock::status_message, dock.get(),
                     [this](const QString& text) { status = text.toStdString(); });
    // Building the dock also fills its list: the first test checks the rows straight after SetUp.
    // The account must therefore be selected, and the favourites stored, before this call.
    ASSERT_NE(dock->_build_symbol_list_dock(), nullptr);
  }
  void TearDown() override {
    // The dock goes before the selection it was given, and both go before the base class takes
    // down the store they work on. From here on the selection pointer and the two helpers that
    // refer to it must not be used.
    dock.reset();
    alone.reset();
    test::TempStoreTest::TearDown();
  }
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    for (int i = 0; i < dock->list()->count(); ++i) out.push_back(dock->_symbol_item_symbol(dock->list()->item(i)));
    return out;
  }
  // The item belongs to the list and may be gone after a rebuild, so look it up again after a
  // refresh or a saved mapping.
  QListWidgetItem* row_of(const std::string& symbol) {
    for (int i = 0; i < dock->list()->count(); ++i)
      if (dock->_symbol_item_symbol(dock->list()->item(i)) == symbol) return dock->list()->item(i);
    return nullptr;
  }

  QMainWindow host;
  // Takes the address of host, so host has to stay declared above it.
  test::BareSidebarHost frame{&host};
  QComboBox combo;
  const std::vector<ChartPanel*> panels;  // no chart open
  std::unique_ptr<test::AloneSelection> alone;
  TradeAccountSelection* selection = nullptr;
  std::unique_ptr<StoredMappings> mappings;
  std::unique_ptr<ScopeFavourites> symbols;
  std::unique_ptr<SymbolDock> dock;
  int saved = 0;
  std::string status;
};

TEST_F(SymbolDockAlone, RowsFollowTheScopeAndAPickReachesTheSymbolCombo) {
  EXPECT_EQ(rows(), (std::vector<std::string>{"EURUSD", "BTCX"}));
  EXPECT_EQ(dock->hint()->text(), "2 favorite Demo symbols.");
  // The visible text sits in a label inside the row's widget and is found by object name. It joins
  // the display symbol in upper case with the broker name as stored: "Bitcoin usd" and "Acme" give
  // "BITCOIN USD | Acme".
  QLabel* label = dock->list()->itemWidget(row_of("BTCX"))->findChild<QLabel*>(QStringLiteral("symbolDockRowLabel"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), "BITCOIN USD | Acme") << "the store's catalog label";

  // A combo that is not editable can show just the entries it has, so both are added before the
  // pick. The first entry, EURUSD, becomes current by itself, which makes the change to BTCX proof
  // that the pick arrived.
  combo.addItems({QStringLiteral("EURUSD"), QStringLiteral("BTCX")});
  dock->list()->setCurrentItem(row_of("BTCX"));
  EXPECT_EQ(combo.currentText(), "BTCX");
  EXPECT_EQ(dock->_primary_chart_symbol(), "BTCX");

  (void)selection->set_selected(make_vantrel_remote_key(5), false);
  dock->_refresh_symbol_dock();
  EXPECT_EQ(rows(), std::vector<std::string>{"XAUUSD"});
  EXPECT_EQ(dock->hint()->text(), "1 favorite Remote symbols.");
}

TEST_F(SymbolDockAlone, AMappingSavedInTheEditorIsHandedOnAndShown) {
  (void)selection->set_selected(make_vantrel_remote_key(5), false);
  dock->_refresh_symbol_dock();
  QWidget* row = dock->list()->itemWidget(row_of("XAUUSD"));
  ASSERT_NE(row, nullptr);
  QPushButton* button = row->findChild<QPushButton*>(QStringLiteral("symbolDockMapButton"));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), "XAUUSD") << "unmapped";

  // The click further down blocks inside the modal dialog's own event loop, so the answer has to
  // come from a timer started beforehand.
  QTimer answer;
  answer.setInterval(10);
  QObject::connect(&answer, &QTimer::timeout, [&answer] {
    auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
    // A tick that comes before the dialog is up does nothing and the next one, 10 ms later, tries
    // again. The timer is stopped before accepting, so one dialog gets one answer.
    if (!dialog) return;
    answer.stop();
    dialog->setTextValue(QStringLiteral("GOLD"));
    dialog->accept();
  });
  answer.start();
  button->click();
  EXPECT_EQ(store->get_remote_account_symbol_mapping(5, "XAUUSD").data, "GOLD");
  EXPECT_EQ(saved, 1);
  EXPECT_EQ(status, "Mapped XAUUSD to broker symbol GOLD.");
  // Saving rebuilds the rows, so the row and button fetched earlier are not reused here.
  QWidget* rebuilt = dock->list()->itemWidget(row_of("XAUUSD"));
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_EQ(rebuilt->findChild<QPushButton*>(QStringLiteral("symbolDockMapButton"))->text(), "GOLD");
}

}  // namespace symbol_dock_alone_test
}  // namespace vantrel
