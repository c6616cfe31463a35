/*
 * Checks how the trade tables' columns are chosen, sized, stored and shown, from the state store
 * through TradeColumns to the table widgets. One fixture opens a real MainWindow and builds its
 * docks by hand; the other runs TradeColumns alone behind a small host. Most tests seed the store
 * if needed, attach a table, call a layout refresh, and then compare the table with the stored
 * JSON. Dialogs go through fake prompts, whose on_exec callback plays the user on the real dialog
 * widgets while the button's click is still running.
 */
#include "ui/trade_tables/trade_columns.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <map>
#include <memory>

#include "support/shell_dialog_fakes.h"
#include "support/temp_store.h"
#include "theming/theme_manager.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/common/shell_widgets.h"
#include "ui/journal/journal_feature.h"
#include "ui/main_window.h"
#include "ui/shell/docks.h"
#include "ui/shell/scaling.h"
#include "ui/shell/theme.h"

namespace vantrel {
namespace trade_columns_test {

// Polls every 10 ms through QTest::qWait, which keeps the event loop turning, so layout work
// posted for a later turn can happen between checks. The condition is tested before the clock, so
// one that already holds returns without waiting.
bool wait_for(const std::function<bool()>& done, int timeout_ms = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeout_ms) return false;
    QTest::qWait(10);
  }
  return true;
}

// The window with its bottom docks built the way their builders do: a
// frame with the table, the table handed to the columns glue.
struct TradeColumnsWindow : test::TempStoreTest {
  // Null until open() runs, which lets a test seed the store before the window first reads it.
  std::unique_ptr<MainWindow> window;
  std::shared_ptr<test::FakePrompts> prompts = std::make_shared<test::FakePrompts>();

  void open() {
    MainWindow::Options options;
    options.start_collaborators = false;
    window = std::make_unique<MainWindow>(*store, options);
    window->set_prompts(prompts);
  }
  void TearDown() override {
    // The window was built on a reference to the fixture's store, so it has to go before the base
    // class tears down.
    window.reset();
    test::TempStoreTest::TearDown();
  }
  // Needs open() first, since it goes through the window and dereferences what that returns.
  TradeColumns& columns() { return *window->trade_columns_if_built(); }

  // Builds one dock and attaches its table to the columns code. The dock is registered with the
  // window's docks before attach_table, as the layout code finds it through them. Two rows are the
  // default, which is what the tests that read row 1 rely on.
  QTableWidget* build_dock(const char* dock_key, const std::string& table_key, int rows = 2) {
    const char* frame_name = std::string(dock_key) == "live" ? "liveTradesFrame" : "tradeTableFrame";
    auto* dock = new QDockWidget(QString::fromLatin1(dock_key), window.get());
    dock->setObjectName(QString::fromLatin1(dock_key) + QStringLiteral("Dock"));
    auto* frame = new QFrame(dock);
    frame->setObjectName(QString::fromLatin1(frame_name));
    auto* layout = new QVBoxLayout(frame);
    auto* table = new QTableWidget(frame);
    layout->addWidget(table);
    dock->setWidget(frame);
    window->docks().set_dock(dock_key, dock);
    window->docks().configure_dock_widget(dock, Qt::BottomDockWidgetArea);
    // The history table starts with no columns because its refresh creates the ones to show. The
    // other two tables hide columns in place, so they need the full configured set, with labels,
    // from the start.
    if (table_key != "trade_history") {
      const TradeTableConfig& config = trade_monitor_table_config(table_key);
      table->setColumnCount(static_cast<int>(config.columns.size()));
      QStringList labels;
      for (const TradeTableColumn& c : config.columns) labels << QString::fromStdString(c.label);
      table->setHorizontalHeaderLabels(labels);
    }
    table->setRowCount(rows);
    (void)columns().attach_table(table_key, table);
    return table;
  }
  QTableWidget* live() { return build_dock("live", "live_trades"); }

  // State that doesn't parse comes back as a null Json value.
  Json stored(const char* key) {
    const std::optional<Json> value = parse_json(store->get_state(key));
    return value ? *value : Json();
  }
  // Gives the position in the configured column list, which matches the table's index for the two
  // tables that hide in place; -1 means an unknown key. The history table contains just its shown
  // columns, so its tests ask _trade_history_col_index instead.
  static int col(const std::string& table_key, const std::string& key) {
    const auto& cs = trade_monitor_table_config(table_key).columns;
    for (std::size_t i = 0; i < cs.size(); ++i) {
      if (cs[i].key == key) return static_cast<int>(i);
    }
    return -1;
  }
  // Measures the title on the actual table. Expected widths are computed this way because they
  // depend on the font in use and can't be written as constants.
  static int readable(QTableWidget* table, int section) {
    return TradeColumns::_table_header_readable_column_width(table, section, {});
  }
  // The user's theme switch in the corner.
  void switch_theme(const std::string& mode) {
    QAbstractButton* toggle = window->shell_widgets().theme_switch;
    ASSERT_NE(toggle, nullptr);
    // The switch toggles, so it is clicked just when the mode differs; a needless click would move
    // away from the wanted theme. The ASSERT lines end this helper, not the test that called it.
    if (window->theme_family().mode() != mode) toggle->click();
    ASSERT_EQ(window->theme_family().mode(), mode);
  }
  static QStringList labels(QTableWidget* table) {
    QStringList out;
    for (int i = 0; i < table->columnCount(); ++i) {
      QTableWidgetItem* item = table->horizontalHeaderItem(i);
      // A section without an item gives an empty string, so the list keeps one entry per column
      // and positions still line up.
      out << (item ? item->text() : QString());
    }
    return out;
  }
};

// What a user does in the columns dialog, step by step, on its own widgets.
struct DialogSteps {
  // The steps run in order, and "check:<title>" is accepted too. A word that matches no branch
  // does nothing.
  std::vector<std::string> steps;  // "show_all", "reset", "save", "cancel", "uncheck:<title>", "none"
  QString title;
  QSize size, minimum;
  int items = 0;
  bool bold_heading = false;
  // Qt's Rejected is 0 and Accepted is 1, so a leftover -1 shows that the dialog never ran.
  int result = -1;
  // Stands in for the dialog's exec. It notes the look of the dialog before touching it, then
  // clicks through the steps and returns the result those clicks left behind. A Save that the
  // dialog refuses leaves it open, so later steps still act on the same widgets.
  int operator()(QDialog& dialog) {
    title = dialog.windowTitle();
    size = dialog.size();
    minimum = dialog.minimumSize();
    auto* list = dialog.findChild<QListWidget*>();
    items = list->count();
    for (QLabel* label : dialog.findChildren<QLabel*>())
      bold_heading |= label->text() == "Visible columns" && label->font().bold();
    auto* box = dialog.findChild<QDialogButtonBox*>();
    // Clicks the first button with this text and stops there. If there is none, the test is marked
    // as failed but the remaining steps still run.
    const auto push = [&](const QString& text) {
      for (QPushButton* b : dialog.findChildren<QPushButton*>()) {
        if (b->text() == text) return b->click();
      }
      ADD_FAILURE() << text.toStdString();
    };
    for (const std::string& step : steps) {
      if (step == "show_all") push("Show All");
      if (step == "reset") push("Reset");
      if (step == "save") box->button(QDialogButtonBox::Save)->click();
      if (step == "cancel") box->button(QDialogButtonBox::Cancel)->click();
      if (step == "none") {
        for (int i = 0; i < list->count(); ++i) list->item(i)->setCheckState(Qt::Unchecked);
      }
      if (step.rfind("uncheck:", 0) == 0 || step.rfind("check:", 0) == 0) {
        // Both prefixes end in a colon, and the first letter tells them apart. For "uncheck:Type"
        // the colon is at index 7, so the title is the text from index 8, "Type", and the leading
        // u means unchecked. "cancel" also starts with c but never gets past the prefix test.
        const bool on = step[0] == 'c';
        const QString name = QString::fromStdString(step.substr(step.find(':') + 1));
        for (int i = 0; i < list->count(); ++i) {
          if (list->item(i)->text() == name) list->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        }
      }
    }
    result = dialog.result();
    return result;
  }
};

// The callback refers to the caller's DialogSteps, so what it records can be read after the click.
// It is cleared afterwards because that object may be gone by the time another dialog opens.
void run_dialog(test::FakePrompts& prompts, DialogSteps& steps, QToolButton* button) {
  prompts.on_exec = [&steps](QDialog& dialog) { return steps(dialog); };
  button->click();
  prompts.on_exec = nullptr;
}

// The button is a child of the table, found by object name; the result is null if there is no such
// child.
QToolButton* button_of(QTableWidget* table, const char* name) {
  return table->findChild<QToolButton*>(QString::fromLatin1(name));
}

// Each stored value takes a different path when read. "250.9" is text and becomes 250, 20 is
// raised to 36, and 5000 is cut to 1200, while 0 and "x" are dropped. The one visible key is
// unknown, which leaves no valid choice, so all 15 columns show.
TEST_F(TradeColumnsWindow, StoredValuesReadCleanAndApplyOnFirstLayout) {
  ASSERT_TRUE(
      store->set_state(STATE_KEY_LIVE_TRADES_COLUMNS,
                       R"({"visible": ["bogus"], "widths": {"symbol": "250.9", "entry": 20, "sl": 5000,
                                   "tp": 0, "id": "x"}})"));
  open();
  QTableWidget* table = live();
  const TradeColumnsPref pref = columns()._trade_monitor_load_columns_pref("live_trades");
  EXPECT_EQ(pref.visible.size(), 15u);
  EXPECT_EQ(pref.widths, (Json{{"symbol", 250}, {"entry", 36}, {"sl", 1200}}));

  columns()._refresh_live_trades_layout();
  for (int i = 0; i < 15; ++i) EXPECT_FALSE(table->isColumnHidden(i)) << i;
  EXPECT_EQ(table->columnWidth(col("live_trades", "symbol")), 250);
  EXPECT_EQ(table->columnWidth(col("live_trades", "sl")), 1200);
  // 36 is below the title's readable width, which wins.
  const int entry = col("live_trades", "entry");
  EXPECT_EQ(table->columnWidth(entry), std::max(36, readable(table, entry)));
  EXPECT_GT(readable(table, entry), 36);
  // The stored 0 was dropped on reading, so this column is laid out at 96 instead of collapsing.
  EXPECT_EQ(table->columnWidth(col("live_trades", "tp")), 96);
  EXPECT_EQ(table->property("live_tradesColumnWidthsInitialized").toBool(), true);
  // Interactive sections let the user drag widths. With no stretched last section and no movable
  // ones, each column keeps the width and place it was given.
  EXPECT_EQ(table->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
  EXPECT_FALSE(table->horizontalHeader()->stretchLastSection());
  EXPECT_FALSE(table->horizontalHeader()->sectionsMovable());
  // Reading changed nothing stored.
  EXPECT_EQ(stored(STATE_KEY_LIVE_TRADES_COLUMNS).at("widths").at("symbol"), "250.9");
}

// A drag below the readable width is widened first, and the widened value is what gets stored. One
// drag stores the widths of all 15 shown columns, not just the dragged one, and later refreshes
// must bring the same widths back.
TEST_F(TradeColumnsWindow, DragsSnapToReadableAreStoredAndSurviveRefreshes) {
  open();
  QTableWidget* table = live();
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  window->docks().show_dock(window->docks().dock_by_edge_tab_key("live"));
  columns()._refresh_live_trades_layout();
  const int symbol = col("live_trades", "symbol");
  const int swap = col("live_trades", "swap");

  table->horizontalHeader()->resizeSection(symbol, 8);  // what a drag does
  const int snapped = readable(table, symbol);
  EXPECT_EQ(table->columnWidth(symbol), snapped);
  EXPECT_EQ(stored(STATE_KEY_LIVE_TRADES_COLUMNS).at("widths").at("symbol"), snapped);
  table->horizontalHeader()->resizeSection(swap, 201);
  EXPECT_EQ(stored(STATE_KEY_LIVE_TRADES_COLUMNS).at("widths").at("swap"), 201);
  EXPECT_EQ(stored(STATE_KEY_LIVE_TRADES_COLUMNS).at("widths").size(), 15u);

  for (int i = 0; i < 2; ++i) columns()._refresh_live_trades_layout();
  // Stored widths are not multiplied by the content scale: 201 stays 201 at 1.25 and does not
  // become 251.
  window->display_scaling().preview_display_settings(Json{{"dockContentScale", 1.25}});
  EXPECT_EQ(table->columnWidth(swap), 201);
  EXPECT_EQ(table->columnWidth(symbol), snapped);
}

TEST_F(TradeColumnsWindow, ColumnsButtonSitsInTheHeaderCornerAndFollowsTheTheme) {
  open();
  QTableWidget* table = live();
  QToolButton* button = button_of(table, "liveTradesColumnsButton");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), QString::fromUtf8("▾"));
  EXPECT_EQ(button->toolTip(), "Choose Live Trades columns");
  EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
  EXPECT_TRUE(button->autoRaise());
  EXPECT_EQ(columns().attach_table("live_trades", table), button);  // once per table
  window->show();
  window->docks().show_dock(window->docks().dock_by_edge_tab_key("live"));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  columns()._refresh_live_trades_layout();
  // The header's own layout events put it back on the next turn.
  window->docks().dock_by_edge_tab_key("live")->resize(900, 300);
  // Works out where the button belongs from the header as it is now. With a header 30 high in a
  // table 900 wide and no scroll bar, the side is clamp(28, 18, 24) = 24, x is 900 - 24 - 3 = 873,
  // and y is 3 below the header's top. A visible vertical scroll bar moves the button left by its
  // width.
  const auto in_corner = [&] {
    const QHeaderView* header = table->horizontalHeader();
    const int h = std::max(18, header->geometry().height());
    const int s = std::clamp(h - 2, 18, 24);
    const int bar = table->verticalScrollBar()->isVisible() ? table->verticalScrollBar()->width() : 0;
    return button->isVisible() && button->width() == s &&
           button->x() == std::max(0, table->width() - bar - s - 3) &&
           button->y() == header->geometry().top() + std::max(0, (h - s) / 2);
  };
  EXPECT_TRUE(wait_for(in_corner));

  for (const auto& [mode, border] :
       {std::pair{"light", "rgba(0,0,0,46)"}, std::pair{"dark", "rgba(255,213,74,140)"}}) {
    window->docks().set_theme(mode);
    window->docks().apply_live_trades_theme();
    EXPECT_TRUE(button->styleSheet().contains(QStringLiteral("border:1px solid %1").arg(border))) << mode;
    // The rule must name the button's id, which keeps the border off other tool buttons that the
    // style sheet could reach.
    EXPECT_TRUE(button->styleSheet().contains("QToolButton#liveTradesColumnsButton")) << mode;
  }
}

// Runs one stored choice through cancelled edits, a refused Save, an accepted Save and a Reset.
// The order matters, as each part starts from the state the previous one stored.
TEST_F(TradeColumnsWindow, DialogCancelKeepsEverythingAndSaveApplies) {
  ASSERT_TRUE(store->set_state(STATE_KEY_LIVE_TRADES_COLUMNS,
                               R"({"visible": ["id", "symbol", "profit"], "widths": {"symbol": 240}})"));
  open();
  QTableWidget* table = live();
  columns()._refresh_live_trades_layout();
  QToolButton* button = button_of(table, "liveTradesColumnsButton");
  // Kept as raw text, so a cancelled dialog that merely rewrote the same choice in another form
  // would be caught too.
  const std::string before = store->get_state(STATE_KEY_LIVE_TRADES_COLUMNS);
  const auto screen_state = [&] {
    std::vector<std::pair<bool, int>> out;
    for (int i = 0; i < table->columnCount(); ++i)
      out.emplace_back(table->isColumnHidden(i), table->columnWidth(i));
    return out;
  };
  const auto shown_before = screen_state();
  EXPECT_TRUE(table->isColumnHidden(col("live_trades", "swap")));

  // Both buttons change the checks inside the dialog. Until Save, neither the stored text nor the
  // table behind the dialog may follow.
  for (const std::vector<std::string>& steps :
       {std::vector<std::string>{"show_all", "cancel"}, std::vector<std::string>{"reset", "cancel"}}) {
    DialogSteps user{steps};
    run_dialog(*prompts, user, button);
    EXPECT_EQ(user.result, QDialog::Rejected);
    EXPECT_EQ(user.title, "Live Trades Columns");
    EXPECT_EQ(user.items, 15);
    EXPECT_EQ(store->get_state(STATE_KEY_LIVE_TRADES_COLUMNS), before);
    EXPECT_EQ(screen_state(), shown_before);
  }

  // Nothing checked: the warning over the dialog, which stays.
  DialogSteps none{{"none", "save", "check:Swap", "save"}};
  // The first Save finds nothing checked and leads to the warning. The dialog stays open, so the
  // same run can check Swap and save again, this time without a second warning.
  run_dialog(*prompts, none, button);
  ASSERT_EQ(prompts->count("warning"), 1);
  EXPECT_EQ(prompts->asked.back().title, "Live Trades Columns");
  EXPECT_EQ(prompts->asked.back().text, "Select at least one column.");
  EXPECT_EQ(none.result, QDialog::Accepted);
  EXPECT_EQ(stored(STATE_KEY_LIVE_TRADES_COLUMNS).at("visible"), Json({"swap"}));
  for (int i = 0; i < 15; ++i) EXPECT_EQ(table->isColumnHidden(i), i != col("live_trades", "swap")) << i;
  // Saved with the widths shown at Save; the next save holds only what shows now.
  EXPECT_EQ(stored(STATE_KEY_LIVE_TRADES_COLUMNS).at("widths").size(), 3u);
  // The drag stores the widths afresh from the columns now shown, so id, symbol and profit drop
  // out and the three entries become one.
  table->horizontalHeader()->resizeSection(col("live_trades", "swap"), 150);
  EXPECT_EQ(stored(STATE_KEY_LIVE_TRADES_COLUMNS).at("widths"), (Json{{"swap", 150}}));

  // Reset and Save: everything at the default widths, nothing stored.
  DialogSteps reset{{"reset", "save"}};
  run_dialog(*prompts, reset, button);
  EXPECT_EQ(reset.result, QDialog::Accepted);
  EXPECT_TRUE(stored(STATE_KEY_LIVE_TRADES_COLUMNS).at("widths").empty());
  EXPECT_EQ(stored(STATE_KEY_LIVE_TRADES_COLUMNS).at("visible").size(), 15u);
  const TradeTableConfig& config = trade_monitor_table_config("live_trades");
  for (int i = 0; i < 15; ++i) {
    EXPECT_FALSE(table->isColumnHidden(i)) << i;
    // The configured width is a starting point; a title that needs more room wins over it.
    EXPECT_EQ(table->columnWidth(i), std::max(config.columns[i].width, readable(table, i))) << i;
  }
  EXPECT_EQ(reset.size, QSize(360, 480));
  EXPECT_EQ(reset.minimum, QSize(320, 380));
  EXPECT_TRUE(reset.bold_heading);
}

// Saving the dialog records widths while Type is still on screen, so its 150 stays in the store
// although the column is then hidden. The next drag records the shown columns again, and Type's
// entry goes: 8 widths for 9 columns.
TEST_F(TradeColumnsWindow, PendingsHideInPlaceAndAHiddenColumnLosesItsWidth) {
  open();
  QTableWidget* table = build_dock("pendings", "pending_orders");
  columns()._refresh_pending_orders_layout();
  QToolButton* button = button_of(table, "pendingOrdersColumnsButton");
  ASSERT_NE(button, nullptr);
  table->horizontalHeader()->resizeSection(col("pending_orders", "type"), 150);
  EXPECT_EQ(stored(STATE_KEY_PENDING_ORDERS_COLUMNS).at("widths").at("type"), 150);

  DialogSteps user{{"uncheck:Type", "save"}};
  run_dialog(*prompts, user, button);
  EXPECT_EQ(user.title, "Pending Orders Columns");
  EXPECT_EQ(user.items, 9);
  EXPECT_EQ(table->columnCount(), 9);  // hidden in place
  EXPECT_TRUE(table->isColumnHidden(col("pending_orders", "type")));
  EXPECT_TRUE(stored(STATE_KEY_PENDING_ORDERS_COLUMNS).at("widths").contains("type"));
  table->horizontalHeader()->resizeSection(col("pending_orders", "symbol"), 140);
  EXPECT_FALSE(stored(STATE_KEY_PENDING_ORDERS_COLUMNS).at("widths").contains("type"));
  EXPECT_EQ(stored(STATE_KEY_PENDING_ORDERS_COLUMNS).at("widths").size(), 8u);
  EXPECT_EQ(window->docks().dock_by_edge_tab_key("pendings")->minimumSize(), QSize(380, 210));
}

// Follows one history table through stored choices of different ages and through two kinds of
// account. A key in `known` but not in `visible` was hidden by choice; a key in neither is new and
// is shown.
TEST_F(TradeColumnsWindow, TradeHistoryColumnsByContextAndKnownKeys) {
  // Stored before `known` existed: rewritten with it on the first read.
  ASSERT_TRUE(store->set_state(STATE_KEY_TRADE_HISTORY_COLUMNS,
                               R"({"visible": ["id", "symbol", "profit", "comment"]})"));
  open();
  QTableWidget* table = build_dock("history", "trade_history");
  columns()._refresh_trade_history_layout();
  EXPECT_TRUE(stored(STATE_KEY_TRADE_HISTORY_COLUMNS).contains("known"));
  EXPECT_EQ(labels(table), (QStringList{"ID", "Symbol", "P/L", "Comment"}));
  // Indexes count the shown columns: ID, Symbol, P/L, Comment puts profit at 2. A column left out
  // has no index at all, hence -1 for swap.
  EXPECT_EQ(columns()._trade_history_col_index("profit"), 2);
  EXPECT_EQ(columns()._trade_history_col_index("swap"), -1);
  EXPECT_EQ(window->docks().dock_by_edge_tab_key("history")->minimumSize(), QSize(980, 260));

  // A key the stored `known` lacks is new and shows.
  Json value = stored(STATE_KEY_TRADE_HISTORY_COLUMNS);
  // Makes the store look as if it was written before swap existed. Swap then shows up between
  // Symbol and P/L, in its defined place, not at the end.
  value["known"].erase(std::find(value["known"].begin(), value["known"].end(), Json("swap")));
  ASSERT_TRUE(store->set_state(STATE_KEY_TRADE_HISTORY_COLUMNS, dump_spaced(value)));
  columns()._refresh_trade_history_layout();
  EXPECT_EQ(labels(table), (QStringList{"ID", "Symbol", "Swap", "P/L", "Comment"}));

  // Every stored key invalid: every column.
  ASSERT_TRUE(store->set_state(STATE_KEY_TRADE_HISTORY_COLUMNS, R"({"visible": ["x"], "known": ["x"]})"));
  columns()._refresh_trade_history_layout();
  // The journal setting is an input to the column definitions, so the expected count is taken from
  // them and not written as a number.
  const bool journal = window->journal()._journal_feature_enabled();
  const int demo_count = static_cast<int>(trade_history_column_defs(journal, false).size());
  EXPECT_EQ(table->columnCount(), demo_count);

  // A broker account adds its two times after Close Time.
  (void)window->trade_accounts()._set_selected_trade_account_state("broker:local:7", false);
  ASSERT_TRUE(store->set_state(STATE_KEY_TRADE_HISTORY_COLUMNS, ""));
  columns()._refresh_trade_history_layout();
  QStringList shown = labels(table);
  ASSERT_EQ(shown.size(), demo_count + 2);
  // Four labels from index 17 on: the two broker times must come at 19 and 20, right behind Close
  // Time at 18.
  EXPECT_EQ(shown.mid(17, 4), (QStringList{"Open Time", "Close Time", "Broker Open", "Broker Close"}));

  // Hidden there, a resize on a demo account, and back: still hidden.
  DialogSteps hide{{"uncheck:Broker Open", "save"}};
  run_dialog(*prompts, hide, button_of(table, "tradeHistoryColumnsButton"));
  EXPECT_EQ(hide.title, "Trade History Columns");
  EXPECT_EQ(hide.size, QSize(360, 520));
  EXPECT_FALSE(labels(table).contains("Broker Open"));
  (void)window->trade_accounts()._set_selected_trade_account_state("vantrel:demo:1", false);
  columns()._refresh_trade_history_layout();
  EXPECT_EQ(table->columnCount(), demo_count);
  // This drag saves while the demo account does not offer Broker Open at all. The save must still
  // keep the fact that it was hidden, or the column would come back as a new one on the broker
  // account.
  table->horizontalHeader()->resizeSection(columns()._trade_history_col_index("symbol"), 133);
  EXPECT_EQ(stored(STATE_KEY_TRADE_HISTORY_COLUMNS).at("widths").at("symbol"), 133);
  (void)window->trade_accounts()._set_selected_trade_account_state("broker:local:7", false);
  columns()._refresh_trade_history_layout();
  shown = labels(table);
  EXPECT_FALSE(shown.contains("Broker Open"));
  EXPECT_TRUE(shown.contains("Broker Close"));
  // The width is shared between account kinds: it was dragged on the demo account and holds on the
  // broker account.
  EXPECT_EQ(table->columnWidth(columns()._trade_history_col_index("symbol")), 133);
}

// No dock is built here, so the layout calls find no table. They must return quietly and leave the
// store untouched.
TEST_F(TradeColumnsWindow, RefreshWithoutTheDockDoesNothing) {
  open();
  columns()._refresh_live_trades_layout();
  columns()._refresh_pending_orders_layout();
  columns()._refresh_trade_history_layout();
  columns()._position_trade_monitor_columns_button("live_trades");
  columns()._open_trade_history_columns_dialog();  // no table: a dialog over nothing, cancelled
  EXPECT_EQ(store->get_state(STATE_KEY_LIVE_TRADES_COLUMNS), "");
  EXPECT_EQ(store->get_state(STATE_KEY_PENDING_ORDERS_COLUMNS), "");
  EXPECT_EQ(columns()._trade_monitor_table_widget("live_trades"), nullptr);
}

// At scale 1.0 the tables differ, 32, 32 and 28, while at 1.5 all three come to 36. That is what a
// shared scaled height gives when each table has its own lower bound: the bounds show at 1.0 and
// the common height rises above them at 1.5.
TEST_F(TradeColumnsWindow, RowsFollowTheScaleWithTheirMinimum) {
  open();
  QTableWidget* tables[] = {live(), build_dock("pendings", "pending_orders"),
                            build_dock("history", "trade_history")};
  struct Case {
    double scale;
    int rows[3];
  };
  for (const Case& c : {Case{1.0, {32, 32, 28}}, Case{1.5, {36, 36, 36}}}) {
    // The display-scale change refreshes the three layouts itself.
    window->display_scaling().preview_display_settings(Json{{"dockContentScale", c.scale}});
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(tables[i]->verticalHeader()->defaultSectionSize(), c.rows[i]) << c.scale << " " << i;
      // The default size alone would not prove that rows already in the table changed, so an
      // existing row is measured as well.
      EXPECT_EQ(tables[i]->rowHeight(1), c.rows[i]) << c.scale << " " << i;
    }
  }
}

TEST_F(TradeColumnsWindow, CloseButtonsRestyleInPlaceOnThemeAndScale) {
  open();
  QTableWidget* table = live();
  WindowDocks& docks = window->docks();
  table->setCellWidget(0, 14, docks.make_live_trades_close_cell(42, "EURUSD", false));
  // Column 14 is the last of the 15 and holds the close cell. The final argument marks a close
  // already under way, which shows as a disabled button with an ellipsis.
  table->setCellWidget(1, 14, docks.make_live_trades_close_cell(43, "EURUSD", true));
  auto* idle = table->cellWidget(0, 14)->findChild<QPushButton*>("liveTradesCloseBtn");
  auto* closing = table->cellWidget(1, 14)->findChild<QPushButton*>("liveTradesCloseBtn");
  ASSERT_TRUE(idle && closing);
  EXPECT_EQ(idle->text(), QString::fromUtf8("×"));
  EXPECT_EQ(closing->text(), QString::fromUtf8("…"));
  EXPECT_EQ(idle->size(), QSize(24, 22));

  for (const auto& [mode, text] : {std::pair{"light", "#B91C1C"}, std::pair{"dark", "#FFFFFF"}}) {
    switch_theme(mode);
    for (QPushButton* b : {idle, closing}) {
      EXPECT_TRUE(b->styleSheet().contains(QStringLiteral("color:%1").arg(text))) << mode;
      // A default or auto-default button can be pressed with Enter, so both flags must stay off
      // through each restyle.
      EXPECT_FALSE(b->isDefault() || b->autoDefault() || b->isCheckable());
    }
    // The pointer must be the same as before: a theme change restyles the button where it is. Its
    // disabled state and its ellipsis have to survive as well.
    EXPECT_EQ(table->cellWidget(1, 14)->findChild<QPushButton*>("liveTradesCloseBtn"), closing);
    EXPECT_FALSE(closing->isEnabled());
    EXPECT_EQ(closing->text(), QString::fromUtf8("…"));
    EXPECT_TRUE(idle->isEnabled());
  }
  window->display_scaling().preview_display_settings(Json{{"dockContentScale", 1.5}});
  // The base size of 24 by 22 times 1.5 gives 36 by 33, applied to the buttons already in the
  // cells.
  EXPECT_EQ(idle->size(), QSize(36, 33));
  EXPECT_EQ(closing->size(), QSize(36, 33));
  EXPECT_TRUE(idle->styleSheet().contains("font-size:19px"));
  // The theme is set on the application object, which outlives this window, so the test leaves it
  // dark for whatever runs next.
  theming::apply_theme(qApp, "dark", true);
}

// The docks as a user sees them, both themes, for a look at the pictures.
TEST_F(TradeColumnsWindow, ScreenshotsOfTheTablesAndTheDialog) {
  // Without this variable the pictures are still taken and checked for being non-null, but nothing
  // is written to disk.
  const QString keep = qEnvironmentVariable("VANTREL_SCREENSHOT_DIR");
  open();
  QTableWidget* table = live();
  // Cells 0 to 13 get running numbers, r * 14 + c, so the second row starts at 14. Column 14 takes
  // the close cell, shown as closing in the second row.
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 14; ++c)
      table->setItem(r, c, new QTableWidgetItem(QStringLiteral("%1").arg(r * 14 + c)));
    table->setCellWidget(r, 14, window->docks().make_live_trades_close_cell(10 + r, "EURUSD", r == 1));
  }
  window->resize(1400, 700);
  window->show();
  window->docks().show_dock(window->docks().dock_by_edge_tab_key("live"));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  for (const char* mode : {"dark", "light"}) {
    switch_theme(mode);
    window->docks().set_theme(mode);
    window->docks().apply_live_trades_theme();
    columns()._refresh_live_trades_layout();
    // Gives the event loop time for pending layout and paint work before the window is grabbed.
    QTest::qWait(60);
    EXPECT_TRUE(button_of(table, "liveTradesColumnsButton")->isVisible());
    const QImage shot = window->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    QImage dialog_shot;
    // Shows the dialog just long enough to grab it and answers Rejected, so taking the picture
    // changes no stored choice. The callback refers to dialog_shot, a local of this loop pass, and
    // so is cleared right after the click.
    prompts->on_exec = [&](QDialog& dialog) {
      dialog.show();
      QTest::qWait(30);
      dialog_shot = dialog.grab().toImage();
      return int(QDialog::Rejected);
    };
    button_of(table, "liveTradesColumnsButton")->click();
    prompts->on_exec = nullptr;
    // A null picture here means that the click opened no dialog or that the grab failed.
    ASSERT_FALSE(dialog_shot.isNull());
    if (!keep.isEmpty()) {
      QDir().mkpath(keep);
      shot.save(keep + QStringLiteral("/live_trades_%1.png").arg(mode));
      dialog_shot.save(keep + QStringLiteral("/live_trades_columns_dialog_%1.png").arg(mode));
    }
  }
  // The loop ends on light, so the application is put back to dark here.
  theming::apply_theme(qApp, "dark", true);
}

// ---- alone: no window, the real store, the tables registered by key

struct TradeColumnsAlone : test::TempStoreTest {
  // The tables by key, the columns that style the close buttons, and the account's kind.
  struct Host final : TradeColumnsHost {
    // Keeps a reference to the fixture and answers from its fields at the time of each call. A
    // test can therefore change a field between two refreshes and see the effect.
    explicit Host(TradeColumnsAlone& test) : t(test) {}
    ShellPrompts& prompts() override { return *t.prompts; }
    QWidget* table(const std::string& key) override {
      const auto at = t.tables.find(key);
      return at == t.tables.end() ? nullptr : at->second;
    }
    void register_table(const std::string& key, QTableView* table) override { t.tables[key] = table; }
    // Takes the columns object at install and null when it goes away, so the fixture's pointer
    // shows whether a styler is in place.
    void set_close_button_styler(TradeColumns* columns) override { t.styler = columns; }
    bool broker_or_terminal_account() override { return t.broker; }
    bool journal_enabled() override { return false; }
    bool light_theme() override { return false; }
    TradeColumnsAlone& t;
  };

  // Parent of the dialogs and of the tables the test creates, and so the owner of those tables;
  // the map below holds plain pointers to them.
  QWidget parent;
  std::shared_ptr<test::FakePrompts> prompts = std::make_shared<test::FakePrompts>();
  std::map<std::string, QTableView*> tables;
  TradeColumns* styler = nullptr;
  bool broker = false;

  // Builds the object but does not install it, leaving that step to the test. The store is passed
  // as a plain pointer and stays owned by the fixture, so the result must not outlive it.
  std::unique_ptr<TradeColumns> make() {
    TradeColumns::Dependencies d;
    d.store = store.get();
    d.dialog_parent = &parent;
    d.host = std::make_shared<Host>(*this);
    return std::make_unique<TradeColumns>(std::move(d));
  }
};

// Covers the same ground as the window tests with nothing but a store and a host: a stored choice,
// a drag, and the account kind. This shows that the columns code needs the host interface and not
// a MainWindow.
TEST_F(TradeColumnsAlone, TheStoredChoiceShowsADragIsStoredAndTheAccountPicksTheHistoryColumns) {
  ASSERT_TRUE(store->set_state(STATE_KEY_LIVE_TRADES_COLUMNS, R"({"visible": ["id", "symbol", "profit"]})"));
  std::unique_ptr<TradeColumns> columns = make();
  columns->install();
  ASSERT_TRUE(styler) << "the close buttons' styler is installed";

  auto* live = new QTableWidget(&parent);
  // Monitor tables must have their full column count before the refresh, which then hides some of
  // them by index.
  live->setColumnCount(static_cast<int>(trade_monitor_table_config("live_trades").columns.size()));
  ASSERT_NE(columns->attach_table("live_trades", live), nullptr);
  EXPECT_EQ(tables.at("live_trades"), live);
  columns->_refresh_live_trades_layout();
  for (const char* key : {"id", "symbol", "profit"})
    EXPECT_FALSE(live->isColumnHidden(TradeColumnsWindow::col("live_trades", key))) << key;
  EXPECT_TRUE(live->isColumnHidden(TradeColumnsWindow::col("live_trades", "swap")));
  live->horizontalHeader()->resizeSection(TradeColumnsWindow::col("live_trades", "symbol"), 240);
  const Json stored = parse_json(store->get_state(STATE_KEY_LIVE_TRADES_COLUMNS)).value_or(Json());
  EXPECT_EQ(stored.at("widths").at("symbol"), 240);

  auto* history = new QTableWidget(&parent);
  ASSERT_NE(columns->attach_table("trade_history", history), nullptr);
  columns->_refresh_trade_history_layout();
  const int demo_count = history->columnCount();
  ASSERT_GT(demo_count, 0);
  // Changing the flag does nothing by itself; the next refresh asks the host again and rebuilds
  // the columns, two more than the count noted before.
  broker = true;
  columns->_refresh_trade_history_layout();
  EXPECT_EQ(history->columnCount(), demo_count + 2) << "a broker account adds its two times";

  // Destroying the columns must also clear the host's styler, which would otherwise point to a
  // destroyed object.
  columns.reset();
  EXPECT_FALSE(styler) << "the styler goes with the columns";
}

}  // namespace trade_columns_test
}  // namespace vantrel
