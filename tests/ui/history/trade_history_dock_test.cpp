/*
 * Drives a real main window through clicks, edits and account changes and checks the Trade History
 * dock that results. The fixtures build on one another: the first opens a window on a temporary
 * store with a hand-set clock and scripted dialogs, the second adds accounts that a fetch can ask,
 * the third a folder and videos for saving. A fetch runs on a worker and its rows reach the dock
 * through the event loop, so tests wait on a condition. Where exact timing matters, a test holds
 * the relay's answer or brings its own scheduler.
 */
#include "ui/history/trade_history_dock.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStyleOptionViewItem>
#include <QTabBar>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <tuple>

#include "application/trading_runtime/trade_level_traces.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/journal_settings.h"
#include "core/value_rules.h"
#include "local_meta/activity_gate.h"
#include "local_meta/history_mirror.h"
#include "presentation/shell/dock_policy.h"
#include "storage/sqlite_store.h"
#include "support/held_history_relay.h"
#include "support/loopback_relay.h"
#include "support/manual_scheduler.h"
#include "support/shell_dialog_fakes.h"
#include "support/simulated_terminal_install.h"
#include "support/temp_store.h"
#include "support/test_files.h"
#include "support/ward_haven_files.h"
#include "theming/theme_manager.h"
#include "trading/demo_engine.h"
#include "ui/accounts/trade_account_selection.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/common/command_table.h"
#include "ui/common/shell_widgets.h"
#include "ui/history/trade_history_feature.h"
#include "ui/history/trade_history_overlays.h"
#include "ui/history/trade_history_redraw.h"
#include "ui/history/trade_history_refresh.h"
#include "ui/history/trade_history_table_model.h"
#include "ui/journal/journal_feature.h"
#include "ui/main_window.h"
#include "ui/main_window_menus.h"
#include "ui/positions/positions_monitor.h"
#include "ui/settings/reports.h"
#include "ui/shell/docks.h"
#include "ui/shell/theme.h"
#include "ui/trade_tables/trade_columns.h"
#include "ui/trade_tables/trade_table_columns.h"
#include "ui/trading/risk_lock.h"
#include "ui/widgets/dock_widgets.h"

namespace vantrel {
namespace trade_history_dock_test {

// Noon keeps the clock well inside the local day, so small steps forward do not change what Today
// means.
qint64 local_noon_ms(const QDate& day) {
  return QDateTime(day, QTime(12, 0)).toMSecsSinceEpoch();
}

// Gives each test a temporary store with one demo account and two symbols, and opens the window on
// request, so that a test can first write the preferences which the start-up reads. ManualClock
// stands in for the wall clock: the date stays 15 March 2024 until a test moves it.
struct HistoryWindow : test::TempStoreTest {
  void SetUp() override {
    test::TempStoreTest::SetUp();
    _install_repo(nullptr);
    ASSERT_EQ(store->replace_demo_accounts_cache({Json{{"account_no", "1001"}, {"leverage", 100}}}), 1);
    ASSERT_TRUE(store->replace_symbols({{"EURUSD", 1}, {"XAUUSD", 2}}).ok);
  }
  void TearDown() override {
    // The window works on the fixture's store and must go before the base class takes that store
    // down. The theme was set on the application object, which outlives the test, so dark is put
    // back for the next one.
    window.reset();
    _install_repo(nullptr);
    theming::apply_theme(qApp, "dark", true);
    test::TempStoreTest::TearDown();
  }
  MainWindow& open(bool shown = true, Scheduler* scheduler = nullptr) {
    // The old window is destroyed before the new one is built, since make_unique alone would build
    // the second while the first still ran on the same store.
    window.reset();
    MainWindow::Options options;
    options.start_collaborators = false;
    options.clock = &clock;
    options.scheduler = scheduler;
    window = std::make_unique<MainWindow>(*store, options);
    window->set_prompts(prompts);
    if (shown) {
      window->resize(1500, 900);
      window->show();
      EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    return *window;
  }
  // These two dereference what the window has built so far, so open() must come first. The dock
  // widget inside can still be null until the first opening.
  TradeHistoryDock& history() { return *window->trade_history_if_built(); }
  TradeColumns& columns() { return *window->trade_columns_if_built(); }
  // The refreshes asked of the dock's fetch, and the overlays it handed the charts.
  int refreshes_asked() { return history().fetch()->asked().count; }
  int overlay_refreshes() { return history().overlays()->refreshes(); }
  // The user's click on "Show history on chart".
  void show_on_chart() {
    QCheckBox* check = history().show_on_chart_check();
    ASSERT_FALSE(check->isChecked());
    // The click is aimed 8 pixels from the left, on the box itself: a check box stretched wider
    // than its text ignores a press beyond the text.
    QTest::mouseClick(check, Qt::LeftButton, Qt::NoModifier, QPoint(8, check->height() / 2));
    ASSERT_TRUE(history().overlays_shown());
  }
  // The user's click on the "Trade History" edge tab.
  void click_history_tab() {
    QTabBar* bar = window->docks().bottom_edge_tabbar();
    ASSERT_NE(bar, nullptr);
    const int index = 2;
    // The position is checked against the key table, so a reordered tab bar fails here rather than
    // opening another dock.
    ASSERT_STREQ(BOTTOM_EDGE_DOCK_KEYS[index], "history");
    const QPoint at = bar->tabRect(index).center();
    QTest::mouseMove(bar, at);
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, at);
  }
  // The first opening: its forced fetch, and the one the shown dock without
  // rows asks for on the next turn (no account: neither runs long).
  RowOutlineTableView* open_dock() {
    click_history_tab();
    EXPECT_NE(history().dock(), nullptr);
    // An ASSERT cannot stand in a function that returns a value, so a missing dock is reported
    // here and guarded by the && before it is asked whether it shows.
    EXPECT_TRUE(history().dock() && history().dock()->isVisible());
    EXPECT_TRUE(wait_until([&] { return refreshes_asked() >= 2; }, 2000));
    return history().table();
  }
  // The texts carry the sort marks, for example "Open Time ▼1", so a column in the sort has to be
  // looked up with its current mark.
  QStringList labels() {
    QStringList out;
    RowOutlineTableView* table = history().table();
    for (int i = 0; i < table->model()->columnCount(); ++i)
      out << table->model()->headerData(i, Qt::Horizontal).toString();
    return out;
  }
  void click_header(const QString& label, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    RowOutlineTableView* table = history().table();
    const int section = labels().indexOf(label);
    ASSERT_GE(section, 0) << label.toStdString();
    QHeaderView* header = table->horizontalHeader();
    // A section outside the viewport cannot be hit, so it is scrolled to the left edge first. Its
    // viewport position is read after the events are turned, and the click goes to the middle,
    // away from the edges where a press would resize the column.
    table->horizontalScrollBar()->setValue(header->sectionPosition(section));
    QApplication::processEvents();
    const int x = header->sectionViewportPosition(section) + header->sectionSize(section) / 2;
    const QPoint at(x, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, modifiers, at);
  }
  std::string pref(const std::string& key) {
    return store->get_state("trade_history_pref:" + selected_key() + ":" + key);
  }
  // No account and the data-only account share one set of preferences under "global"; the preset,
  // for example, is then kept as "trade_history_pref:global:preset".
  std::string selected_key() {
    const std::string key = window->trade_accounts()._selected_trade_account_ref().key;
    return key == "vantrel:data-only" || key.empty() ? std::string("global") : key;
  }
  Json stored_columns() {
    // Text that does not parse comes back as null, on which contains() is false instead of an
    // error.
    const std::optional<Json> value = parse_json(store->get_state(STATE_KEY_TRADE_HISTORY_COLUMNS));
    return value ? *value : Json();
  }
  void switch_theme(const std::string& mode) {
    QAbstractButton* toggle = window->shell_widgets().theme_switch;
    ASSERT_NE(toggle, nullptr);
    // The switch flips between the themes, so it is clicked only if the other one is on; a click
    // too many would lead away from mode.
    if (window->theme_family().mode() != mode) toggle->click();
    ASSERT_EQ(window->theme_family().mode(), mode);
  }
  // Rows as the table's redraw lists them: in its order, the expanded trades' partial closes under them.
  void seed_rows(const Json& rows, const std::set<long long>& expanded = {}) {
    // The rows go straight into the model, past the fetch and the feature's own list, so a redraw
    // that runs later replaces them. The order is computed on the very list the model is given.
    auto listed = std::make_shared<const Json>(rows);
    history().table_model()->set_rows(listed, history().trade_history_row_order(*listed), expanded,
                                      columns()._trade_history_displayed_column_defs(), false, "UTC");
  }
  void click_cell(int row, const std::string& key) {
    RowOutlineTableView* table = history().table();
    const int column = columns()._trade_history_col_index(key);
    ASSERT_GE(column, 0);
    // The cell is scrolled into view before its rectangle is read, because the rectangle moves
    // with the scroll. row counts the lines of the table, so partial closes listed above the
    // wanted trade count too.
    table->scrollTo(table->model()->index(row, column));
    QApplication::processEvents();
    const QRect rect = table->visualRect(table->model()->index(row, column));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
  }

  // Members go in reverse order, so the clock, to which the window is given a pointer, outlives
  // it.
  ManualClock clock{local_noon_ms(QDate(2024, 3, 15))};
  std::unique_ptr<MainWindow> window;
  std::shared_ptr<test::FakePrompts> prompts = std::make_shared<test::FakePrompts>();
};

TEST_F(HistoryWindow, TheEdgeTabOpensTheDockAsBuilt) {
  open();
  QTabBar* bar = window->docks().bottom_edge_tabbar();
  EXPECT_TRUE(bar->isTabEnabled(2));
  EXPECT_TRUE(bar->tabToolTip(2).isEmpty());
  EXPECT_TRUE(window->menus().action(CommandId::TradeHistory)->isEnabled());
  EXPECT_EQ(history().dock(), nullptr);

  RowOutlineTableView* table = open_dock();
  ASSERT_NE(table, nullptr);
  QDockWidget* dock = history().dock();
  EXPECT_EQ(dock->objectName(), "tradeHistoryDock");
  EXPECT_EQ(dock->windowTitle(), "Trade History");
  EXPECT_EQ(window->docks().dock_by_edge_tab_key("history"), dock);
  EXPECT_EQ(edge_tab_index(bar), 2);
  EXPECT_EQ(trade_table_layout("trade_history").dock_min_width, 980);
  EXPECT_GE(dock->minimumWidth(), 980);
  EXPECT_EQ(dock->minimumHeight(), 260);
  EXPECT_TRUE(window->dockWidgetArea(dock) == Qt::BottomDockWidgetArea);
  // Opening asks for a forced fetch, and the dock shown with no rows once more.
  EXPECT_EQ(refreshes_asked(), 2);
  EXPECT_EQ(history().fetch()->asked().forced, 2);
  EXPECT_TRUE(history().window_opened());

  // The filter bar, left to right.
  QStringList combo_items;
  for (int i = 0; i < history().range_combo()->count(); ++i)
    combo_items << history().range_combo()->itemText(i);
  EXPECT_EQ(combo_items, (QStringList{"All Trades", "Today", "Yesterday", "Last 7 Days", "Last 30 Days",
                                      "This Month", "Previous Month", "Custom"}));
  EXPECT_EQ(history().range_combo()->objectName(), "tradeHistoryRangeCombo");
  EXPECT_EQ(history().from_edit()->displayFormat(), "yyyy-MM-dd");
  EXPECT_TRUE(history().to_edit()->calendarPopup());
  EXPECT_TRUE(history().refresh_button()->isEnabled());
  // The chart switch works and starts unchecked.
  EXPECT_TRUE(history().save_button()->isEnabled());
  EXPECT_EQ(history().save_button()->toolTip(),
            "Save the selected trades and journals; safely move available videos");
  EXPECT_TRUE(history().show_on_chart_check()->isEnabled());
  EXPECT_EQ(history().show_on_chart_check()->toolTip(), "");
  EXPECT_FALSE(history().show_on_chart_check()->isChecked());
  QSpinBox* spin = history().rr_candles_spin();
  EXPECT_EQ(spin->objectName(), "tradeHistoryRrCandlesSpin");
  EXPECT_EQ(spin->minimum(), 1);
  EXPECT_EQ(spin->maximum(), 500);
  EXPECT_EQ(spin->value(), 3);
  EXPECT_FALSE(spin->keyboardTracking());
  EXPECT_EQ(spin->width(), 72);
  EXPECT_EQ(spin->toolTip(), "How many candles wide the history RR overlay should be.");
  EXPECT_EQ(history().status_label()->objectName(), "tradeHistoryStatus");
  // The redraw on showing put the advice of a data-only account in place of the built tip.
  EXPECT_EQ(history().hint_label()->text(),
            "Select a Trade Account from the Accounts tab and wait for -> Connected.");
  QFrame* frame = dock->findChild<QFrame*>("tradeHistoryFrame");
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->layout()->contentsMargins(), QMargins(12, 10, 12, 10));

  // The table: no selection, editing or focus; the columns button over its corner.
  EXPECT_EQ(table->objectName(), "tradeHistoryTable");
  EXPECT_EQ(table->selectionMode(), QAbstractItemView::NoSelection);
  EXPECT_EQ(table->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_EQ(table->focusPolicy(), Qt::NoFocus);
  EXPECT_FALSE(table->verticalHeader()->isVisible());
  EXPECT_FALSE(table->horizontalHeader()->sectionsMovable());
  EXPECT_NE(qobject_cast<NoNativeSelectionItemDelegate*>(table->itemDelegate()), nullptr);
  QToolButton* button = history().columns_button();
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->objectName(), "tradeHistoryColumnsButton");
  EXPECT_EQ(button->text(), QString::fromUtf8("▾"));
  EXPECT_TRUE(wait_until([&] { return button->isVisible(); }, 2000));
  // The opening time is the first sort key without a click, newest first, hence the mark on a
  // fresh dock.
  EXPECT_EQ(labels().indexOf(QString::fromUtf8("Open Time ▼1")), 17);

  // The tab again hides it; the corner command shows it again.
  click_history_tab();
  EXPECT_FALSE(dock->isVisible());
  window->menus().action(CommandId::TradeHistory)->trigger();
  EXPECT_TRUE(dock->isVisible());
  EXPECT_EQ(window->docks().dock_by_edge_tab_key("history"), dock);
}

TEST_F(HistoryWindow, ColumnsFollowThePreferenceAndTheAccount) {
  // Stored before `known` existed, with two hidden columns.
  Json all = Json::array();
  // Two keys are left out of the visible list. As no known list stands beside it, absence is the
  // one sign that they were hidden, and the first read must take it so instead of showing them as
  // new.
  for (const TradeTableColumn& c : trade_history_column_defs(false, false))
    if (c.key != "swap" && c.key != "comment") all.push_back(c.key);
  ASSERT_TRUE(store->set_state(STATE_KEY_TRADE_HISTORY_COLUMNS, Json{{"visible", all}}.dump()));
  open();
  const bool journal = window->journal()._journal_feature_enabled();
  RowOutlineTableView* table = open_dock();
  // Upgraded on the first read: `known` written, the hidden ones still hidden.
  EXPECT_TRUE(stored_columns().contains("known"));
  EXPECT_FALSE(labels().contains("Swap"));
  EXPECT_FALSE(labels().contains("Comment"));

  // A key missing from `known` is new and shows.
  Json value = stored_columns();
  // After this Swap is in neither list, while Comment is in known alone: the first counts as new
  // and shows, the second as hidden by choice.
  auto& known = value["known"];
  known.erase(std::find(known.begin(), known.end(), Json("swap")));
  ASSERT_TRUE(store->set_state(STATE_KEY_TRADE_HISTORY_COLUMNS, value.dump()));
  columns()._refresh_trade_history_layout();
  EXPECT_TRUE(labels().contains("Swap"));
  EXPECT_FALSE(labels().contains("Comment"));

  // No preference: every column in definition order at its default width.
  ASSERT_TRUE(store->set_state(STATE_KEY_TRADE_HISTORY_COLUMNS, ""));
  columns()._refresh_trade_history_layout();
  const std::vector<TradeTableColumn> defs = trade_history_column_defs(journal, false);
  ASSERT_EQ(table->model()->columnCount(), static_cast<int>(defs.size()));
  for (int i = 0; i < table->model()->columnCount(); ++i) {
    const int readable = TradeColumns::_table_header_readable_column_width(table, i, {});
    EXPECT_EQ(table->columnWidth(i), std::max(defs[i].width, readable)) << defs[i].key;
  }

  // A broker account: its two times after Close Time, before Comment.
  (void)window->trade_accounts()._set_selected_trade_account_state("broker:local:7", false);
  columns()._refresh_trade_history_layout();
  QStringList shown = labels();
  const int close = shown.indexOf("Close Time");
  ASSERT_GE(close, 0);
  EXPECT_EQ(shown.mid(close + 1, 2), (QStringList{"Broker Open", "Broker Close"}));
  if (!journal) {
    EXPECT_EQ(shown.at(close + 3), "Comment");
  }

  // A resize keeps the other widths; nothing checked is refused.
  table->horizontalHeader()->resizeSection(columns()._trade_history_col_index("symbol"), 140);
  table->horizontalHeader()->resizeSection(columns()._trade_history_col_index("profit"), 150);
  EXPECT_EQ(stored_columns()["widths"]["symbol"], 140);
  EXPECT_EQ(stored_columns()["widths"]["profit"], 150);
  const auto run_dialog = [&](const std::function<void(QDialog&, QListWidget&, QDialogButtonBox&)>& steps) {
    // The scripted prompts call on_exec where the dialog would block, so the steps run inside the
    // click below, on a dialog that is fully built. It is cleared afterwards, as it holds a
    // reference to steps, which end with this call.
    prompts->on_exec = [&](QDialog& dialog) {
      steps(dialog, *dialog.findChild<QListWidget*>(), *dialog.findChild<QDialogButtonBox*>());
      return dialog.result();
    };
    history().columns_button()->click();
    prompts->on_exec = nullptr;
  };
  run_dialog([](QDialog&, QListWidget& list, QDialogButtonBox& box) {
    for (int i = 0; i < list.count(); ++i) list.item(i)->setCheckState(Qt::Unchecked);
    // Save with nothing checked warns and leaves the dialog open, so Cancel is needed to end it;
    // the stored preference stays as it was.
    box.button(QDialogButtonBox::Save)->click();
    box.button(QDialogButtonBox::Cancel)->click();
  });
  EXPECT_EQ(prompts->count("warning"), 1);
  EXPECT_EQ(prompts->asked.back().text, "Select at least one column.");
  EXPECT_EQ(stored_columns()["widths"]["symbol"], 140);

  // Hidden under broker time, then a resize on a demo account: still hidden when it comes back.
  run_dialog([](QDialog&, QListWidget& list, QDialogButtonBox& box) {
    for (int i = 0; i < list.count(); ++i)
      if (list.item(i)->text() == "Broker Open") list.item(i)->setCheckState(Qt::Unchecked);
    box.button(QDialogButtonBox::Save)->click();
  });
  EXPECT_FALSE(labels().contains("Broker Open"));
  (void)window->trade_accounts()._set_selected_trade_account_state("vantrel:demo:1001", false);
  columns()._refresh_trade_history_layout();
  EXPECT_FALSE(labels().contains("Broker Close"));
  // This resize saves the preference while the two broker columns are not among the shown ones.
  // Their state must be carried over: Broker Open stays hidden, Broker Close stays visible and the
  // profit width of 150 survives.
  table->horizontalHeader()->resizeSection(columns()._trade_history_col_index("volume"), 120);
  (void)window->trade_accounts()._set_selected_trade_account_state("broker:local:7", false);
  columns()._refresh_trade_history_layout();
  EXPECT_FALSE(labels().contains("Broker Open"));
  EXPECT_TRUE(labels().contains("Broker Close"));
  EXPECT_EQ(table->columnWidth(columns()._trade_history_col_index("profit")), 150);

  // Reset and Save: every column back at its default width.
  run_dialog([](QDialog& dialog, QListWidget&, QDialogButtonBox& box) {
    for (QPushButton* b : dialog.findChildren<QPushButton*>())
      if (b->text() == "Reset") b->click();
    box.button(QDialogButtonBox::Save)->click();
  });
  EXPECT_TRUE(stored_columns()["widths"].empty());
  EXPECT_TRUE(labels().contains("Broker Open"));
  const int symbol = columns()._trade_history_col_index("symbol");
  EXPECT_EQ(table->columnWidth(symbol),
            std::max(92, TradeColumns::_table_header_readable_column_width(table, symbol, {})));
}

TEST_F(HistoryWindow, HeaderClicksSortAndMarkTheColumns) {
  open();
  open_dock();
  // The redraws asked from here on: 1 for each deferred one, 100 for each at once.
  const TradeHistoryRedraw& redraw = *history().redraw();
  const int deferred = redraw.deferred_requests();
  const int immediate = redraw.immediate_requests();
  const auto redraws = [&] {
    // One number shows both kinds: six deferred redraws read 6, while five deferred and one at
    // once would read 105.
    return redraw.deferred_requests() - deferred + 100 * (redraw.immediate_requests() - immediate);
  };
  // Trades 1 and 3 share their opening time, so a second sort key decides between them; trade 2 is
  // newer and leads under the default order.
  const Json rows = Json::array({
      {{"id", 1}, {"open_time", 100}, {"profit", 5.0}, {"close_reason", 5}},
      {{"id", 2}, {"open_time", 200}, {"profit", -1.0}, {"close_reason", 4}},
      {{"id", 3}, {"open_time", 100}, {"profit", -2.0}, {"close_reason", 0}},
  });
  const auto order = [&] {
    std::vector<long long> ids;
    for (const Json& row : history()._sorted_trade_history_rows(rows)) ids.push_back(row["id"]);
    return ids;
  };
  EXPECT_TRUE(labels().contains(QString::fromUtf8("Open Time ▼1")));
  EXPECT_EQ(order(), (std::vector<long long>{2, 1, 3}));

  click_header("P/L");
  EXPECT_TRUE(labels().contains(QString::fromUtf8("P/L ▲2")));
  // With the opening time still first, P/L ascending settles the tie: -2 stands before 5, so 3
  // comes before 1.
  EXPECT_EQ(order(), (std::vector<long long>{2, 3, 1}));
  EXPECT_EQ(redraws(), 1);  // deferred
  click_header(QString::fromUtf8("P/L ▲2"));
  EXPECT_TRUE(labels().contains(QString::fromUtf8("P/L ▼2")));
  EXPECT_EQ(order(), (std::vector<long long>{2, 1, 3}));
  // A new key goes in right behind the opening time and pushes P/L from second to third place.
  click_header("Symbol");
  EXPECT_TRUE(labels().contains(QString::fromUtf8("Symbol ▲2")));
  EXPECT_TRUE(labels().contains(QString::fromUtf8("P/L ▼3")));
  // Ctrl takes a key out of the sort, and the one behind it moves up a place.
  click_header(QString::fromUtf8("Symbol ▲2"), Qt::ControlModifier);
  EXPECT_TRUE(labels().contains("Symbol"));
  EXPECT_TRUE(labels().contains(QString::fromUtf8("P/L ▼2")));
  click_header("Swap", Qt::ControlModifier);  // not a key: nothing changes
  // The opening time is absent from the specs although the header marks it as first: it leads on
  // its own, and the specs hold what was added to it.
  EXPECT_EQ(history().sort_specs(), (TradeHistorySortSpecs{{"profit", false}}));
  click_header(QString::fromUtf8("Open Time ▼1"));
  EXPECT_TRUE(history().sort_specs().empty());
  EXPECT_TRUE(labels().contains("P/L"));
  // Six header clicks gave six deferred redraws, the one on Swap included, although it left the
  // sort as it was.
  EXPECT_EQ(redraws(), 6);

  // The status column's texts of the deal reasons.
  seed_rows(rows);
  const int status = columns()._trade_history_col_index("status");
  QStringList texts;
  for (int r = 0; r < 3; ++r) texts << history().table()->model()->index(r, status).data().toString();
  // The table follows the order 2, 1, 3, so the reasons read 4, 5, 0: stop loss, take profit,
  // closed by hand.
  EXPECT_EQ(texts, (QStringList{"SL", "TP", "Manual"}));
}

TEST_F(HistoryWindow, CellClicksSelectAndExpandTrades) {
  // The window's scheduler holds the deferred redraws, so the rows put in the table stay.
  test::ManualScheduler scheduler(clock);
  open(true, &scheduler);
  open_dock();
  show_on_chart();
  const TradeHistoryRedraw& redraw = *history().redraw();
  const int asked = redraw.deferred_requests() + redraw.immediate_requests();
  // Deferred and immediate requests are added up, since it matters here whether a redraw was asked
  // and not of which kind.
  const auto redraws = [&] { return redraw.deferred_requests() + redraw.immediate_requests() - asked; };
  const Json deals = Json::array({{{"deal_ticket", 111}}, {{"deal_ticket", 112}}});
  const Json rows = Json::array({{{"id", 11}, {"open_time", 300}, {"partial_count", 2}, {"partials", deals}},
                                 {{"id", 12}, {"open_time", 200}, {"partial_count", 0}}});
  seed_rows(rows);
  const int overlays = overlay_refreshes();

  // A click on the count of a trade with partial closes does two things: it selects the trade,
  // which refreshes the overlays, and flips its expansion, which asks for one table redraw.
  click_cell(0, "partial_count");
  EXPECT_EQ(history().selected_trade_id(), 11);
  EXPECT_EQ(history().expanded_ids(), (std::set<long long>{11}));
  EXPECT_EQ(history().table()->outlined_rows(), (std::set<int>{0}));
  EXPECT_EQ(redraws(), 1);
  EXPECT_EQ(overlay_refreshes(), overlays + 1);

  // The redraw lists the two partial rows; one of them selects its trade.
  seed_rows(rows, history().expanded_ids());
  // Two trades and two partial closes: row 0 is trade 11, rows 1 and 2 are its partials, row 3 is
  // trade 12.
  ASSERT_EQ(history().table()->model()->rowCount(), 4);
  click_cell(3, "partial_count");  // the trade without partials only selects
  EXPECT_EQ(history().selected_trade_id(), 12);
  EXPECT_EQ(history().expanded_ids().size(), 1u);
  EXPECT_EQ(redraws(), 1);
  click_cell(2, "symbol");
  EXPECT_EQ(history().selected_trade_id(), 11);
  // Three selections since the count was taken, on rows 0, 3 and 2, each gave the charts one
  // refresh, while the last two asked for no redraw of the table.
  EXPECT_EQ(overlay_refreshes(), overlays + 3);

  // The held scheduler has left the seeded lines in place, so row 0 is still trade 11; the second
  // click on its count folds it.
  click_cell(0, "partial_count");
  EXPECT_TRUE(history().expanded_ids().empty());
  EXPECT_EQ(redraws(), 2);
  // An account change lists no partial closes.
  click_cell(0, "partial_count");
  window->trade_accounts()._reset_trade_history_runtime_state();
  EXPECT_TRUE(history().expanded_ids().empty());
  window.reset();  // before its scheduler
}

// A saved Darid-Izor account is connected only after the window is built;
// its own range is still the one the restart resets.
TEST_F(HistoryWindow, TheStartUpRangeIsTheSavedDaridIzorAccounts) {
  ASSERT_TRUE(store->upsert_local_meta_account_cache(Json{
      {"id", 5}, {"terminal_path", "C:/MT5/terminal64.exe"}, {"account_number", 111}, {"server_name", "S"}}));
  ASSERT_TRUE(store->set_state(STATE_KEY_TRADE_ACCOUNT_SELECTED, "darid-izor:local:5"));
  const std::string prefix = "trade_history_pref:darid-izor:local:5";
  // Preferences written before the window exists are what its start-up finds. Of the three, the
  // preset and From are replaced by the range from today to the day after tomorrow, 15 to 17
  // March, while the 6 candles stay.
  ASSERT_TRUE(store->set_state(prefix + ":preset", "prev_month"));
  ASSERT_TRUE(store->set_state(prefix + ":from", "2024-02-01"));
  ASSERT_TRUE(store->set_state(prefix + ":rr_candles", "6"));
  open(false);
  ASSERT_TRUE(window->persisted_trade_account().is_local_meta());
  EXPECT_EQ(store->get_state(prefix + ":preset"), "custom");
  EXPECT_EQ(store->get_state(prefix + ":from"), "2024-03-15");
  EXPECT_EQ(store->get_state(prefix + ":to"), "2024-03-17");
  EXPECT_EQ(store->get_state(prefix + ":rr_candles"), "6");
  EXPECT_EQ(store->get_state("trade_history_pref:global:preset"), "");
}

TEST_F(HistoryWindow, PresetsOnAnInjectedDayAndTheirPreferences) {
  // A choice from an earlier run, and its RR candles.
  ASSERT_TRUE(store->set_state("trade_history_pref:global:preset", "prev_month"));
  ASSERT_TRUE(store->set_state("trade_history_pref:global:rr_candles", "6"));
  ASSERT_TRUE(store->set_state("trade_history_pref:vantrel:demo:1001:preset", "7d"));
  open();
  // A restart opens Custom from today to the day after tomorrow, RR candles kept.
  EXPECT_EQ(store->get_state("trade_history_pref:global:preset"), "custom");
  EXPECT_EQ(store->get_state("trade_history_pref:vantrel:demo:1001:preset"), "7d");
  open_dock();
  QComboBox* combo = history().range_combo();
  EXPECT_EQ(combo->currentText(), "Custom");
  EXPECT_EQ(history().from_edit()->date(), QDate(2024, 3, 15));
  EXPECT_EQ(history().to_edit()->date(), QDate(2024, 3, 17));
  EXPECT_EQ(history().rr_candles(), 6);
  EXPECT_EQ(history().rr_candles_spin()->value(), 6);
  EXPECT_EQ(history()._trade_history_pref_prefix(), "trade_history_pref:global");
  int asked = refreshes_asked();

  struct Case {
    const char* label;
    qint64 now_ms;
    QDate from, to;
  };
  // To is the day after the last one covered: seven days ending 15 March are 9 to 16 March. The
  // January case checks that the previous month steps back over the year.
  const Case cases[] = {
      {"Previous Month", local_noon_ms({2024, 3, 15}), {2024, 2, 1}, {2024, 3, 1}},
      {"Last 7 Days", local_noon_ms({2024, 3, 15}), {2024, 3, 9}, {2024, 3, 16}},
      {"Previous Month", local_noon_ms({2024, 1, 10}), {2023, 12, 1}, {2024, 1, 1}},
  };
  for (const Case& c : cases) {
    clock.set_wall_ms(c.now_ms);
    combo->setCurrentIndex(combo->findText("Custom"));
    combo->setCurrentIndex(combo->findText(c.label));
    EXPECT_EQ(history().from_edit()->date(), c.from) << c.label;
    EXPECT_EQ(history().to_edit()->date(), c.to) << c.label;
    EXPECT_EQ(pref("from"), c.from.toString("yyyy-MM-dd").toStdString()) << c.label;
    EXPECT_EQ(pref("to"), c.to.toString("yyyy-MM-dd").toStdString()) << c.label;
  }
  EXPECT_EQ(pref("preset"), "prev_month");
  EXPECT_EQ(pref("rr_candles"), "6");
  // The combo stood on Custom at the start, so the first round changes it once and the other two
  // twice: 1 + 2 + 2 = 5. Choosing the entry already shown changes nothing and asks nothing.
  EXPECT_EQ(refreshes_asked() - asked, 5);  // every range chosen fetches

  // A date edit only saves and turns the range Custom; it fetches nothing.
  clock.set_wall_ms(local_noon_ms({2024, 3, 15}));
  combo->setCurrentIndex(combo->findText("Today"));
  asked = refreshes_asked();
  // Today had set To to 16 March; moving it to the 20th no longer fits the preset, so the combo
  // turns to Custom.
  history().to_edit()->setDate({2024, 3, 20});
  EXPECT_EQ(combo->currentText(), "Custom");
  EXPECT_EQ(pref("to"), "2024-03-20");
  EXPECT_EQ(refreshes_asked(), asked);

  // A From typed but not confirmed counts at Refresh, which turns Today into Custom.
  combo->setCurrentIndex(combo->findText("Today"));
  asked = refreshes_asked();
  const int forced = history().fetch()->asked().forced;
  QLineEdit* typed = history().from_edit()->findChild<QLineEdit*>();
  ASSERT_NE(typed, nullptr);
  {
    // Text the edit has not taken in yet, as while the user still types.
    const QSignalBlocker pending(typed);
    // The date edit hears of new text by its line edit's signals, so blocking them leaves the
    // typed text unread and the date at the 15th until Refresh takes it in.
    typed->setText("2024-03-01");
  }
  EXPECT_EQ(history().from_edit()->date(), QDate(2024, 3, 15));
  QTest::mouseClick(history().refresh_button(), Qt::LeftButton);
  EXPECT_EQ(history().from_edit()->date(), QDate(2024, 3, 1));
  EXPECT_EQ(combo->currentText(), "Custom");
  EXPECT_EQ(pref("from"), "2024-03-01");
  EXPECT_EQ(pref("preset"), "custom");
  EXPECT_EQ(refreshes_asked(), asked + 1);
  EXPECT_EQ(history().fetch()->asked().forced, forced + 1);
  EXPECT_EQ(history().fetch()->asked().source, "manual");
  // The range the fetch and the review mode ask for.
  EXPECT_EQ(history().current_range_seconds(),
            (std::pair<long long, long long>{QDateTime(QDate(2024, 3, 1), QTime(0, 0)).toSecsSinceEpoch(),
                                             QDateTime(QDate(2024, 3, 16), QTime(0, 0)).toSecsSinceEpoch()}));
  history().to_edit()->setDate({2024, 3, 1});  // To not later than From: one day
  // An end on the start day would leave an empty range, so it is moved to the next midnight: 1
  // March to 2 March.
  EXPECT_EQ(history()._trade_history_current_range().second, QDateTime(QDate(2024, 3, 2), QTime(0, 0)));

  // A dynamic preset follows the day at the next fetch; a fixed one keeps its dates.
  combo->setCurrentIndex(combo->findText("Today"));
  clock.set_wall_ms(local_noon_ms({2024, 3, 16}));
  // Today moves with the clock to the 16th. Yesterday, chosen on the 16th, covers the 15th and
  // keeps it even when the clock reads the 18th.
  history()._trade_history_sync_dynamic_range();
  EXPECT_EQ(history().from_edit()->date(), QDate(2024, 3, 16));
  combo->setCurrentIndex(combo->findText("Yesterday"));
  clock.set_wall_ms(local_noon_ms({2024, 3, 18}));
  history()._trade_history_sync_dynamic_range();
  EXPECT_EQ(history().from_edit()->date(), QDate(2024, 3, 15));
}

TEST_F(HistoryWindow, AnUnknownSavedPresetReadsTodayAndEachAccountHasItsOwn) {
  open();
  (void)window->trade_accounts()._set_selected_trade_account_state("vantrel:demo:1001", false);
  // Both values are unusable: no preset is called "weekly" and "x" is no number. The dock falls
  // back to Today and to 3 candles, and "today" is written back in place of the unknown name.
  ASSERT_TRUE(store->set_state("trade_history_pref:vantrel:demo:1001:preset", "weekly"));
  ASSERT_TRUE(store->set_state("trade_history_pref:vantrel:demo:1001:rr_candles", "x"));
  open_dock();
  EXPECT_EQ(history().range_combo()->currentText(), "Today");
  EXPECT_EQ(history().from_edit()->date(), QDate(2024, 3, 15));
  EXPECT_EQ(history().to_edit()->date(), QDate(2024, 3, 16));
  EXPECT_EQ(history().rr_candles(), 3);
  EXPECT_EQ(pref("preset"), "today");
  // After an account change the dock keeps its range and saves it under the new account.
  (void)window->trade_accounts()._set_selected_trade_account_state("vantrel:data-only", false);
  // The dock was filled from the demo account's preferences, but the prefix is taken from the
  // account selected at the moment of saving, so 30d lands under global.
  history().range_combo()->setCurrentIndex(history().range_combo()->findText("Last 30 Days"));
  EXPECT_EQ(store->get_state("trade_history_pref:global:preset"), "30d");
  EXPECT_EQ(store->get_state("trade_history_pref:vantrel:demo:1001:preset"), "today");
}

TEST_F(HistoryWindow, TheRrCandlesApplyOnceTheSpinRests) {
  open();
  open_dock();
  QSpinBox* spin = history().rr_candles_spin();
  QTimer* timer = history().rr_candles_apply_timer();
  ASSERT_NE(timer, nullptr);
  show_on_chart();
  // The redraws of the opening end with the overlays.
  ASSERT_TRUE(wait_until([&] { return !history().redraw()->refresh_pending(); }, 2000));
  // Taken after the redraws still waiting from the opening, whose overlay refreshes would
  // otherwise count as the spin's.
  const int overlays = overlay_refreshes();
  // 3 to 6 and back within the debounce: nothing stored, nothing redrawn.
  spin->setValue(6);
  spin->setValue(3);
  EXPECT_TRUE(timer->isActive());
  ASSERT_TRUE(wait_until([&] { return !timer->isActive(); }, 2000));
  QApplication::processEvents();
  // The timer falls idle once it has fired, so by now the value at rest has been compared with the
  // one in use; 3 equals 3 and the charts are left alone.
  EXPECT_EQ(overlay_refreshes(), overlays);
  EXPECT_EQ(history().rr_candles(), 3);
  EXPECT_EQ(pref("rr_candles"), "3");

  spin->setValue(8);
  ASSERT_TRUE(wait_until([&] { return history().rr_candles() == 8; }, 2000));
  EXPECT_EQ(overlay_refreshes(), overlays + 1);
  EXPECT_EQ(pref("rr_candles"), "8");
}

TEST_F(HistoryWindow, PaddingFollowsTheBrokerOffset) {
  open(false);
  TradeAccounts& accounts = window->trade_accounts();
  const std::string key = "trade-account:broker:local:7";
  (void)accounts._set_selected_trade_account_state("broker:local:7", false);
  // Offsets in seconds on the left, paddings on the right: 3 h gives the floor of 6 h, 10 h gives
  // 12 h, and 80 h is held at 72 h.
  for (const auto& [offset, padding] :
       {std::pair{10800, 21600}, std::pair{36000, 43200}, std::pair{288000, 259200}}) {
    accounts.remember_broker_time_context(
        {{"broker_utc_offset_sec", offset}, {"valid", true}, {"generated_at_utc_msc", clock.wall_ms()}}, key);
    EXPECT_EQ(history()._trade_history_time_padding_seconds(key), padding) << offset;
  }
  EXPECT_TRUE(history()._selected_trade_context_uses_broker_time());
  (void)accounts._set_selected_trade_account_state("vantrel:remote:3", false);
  EXPECT_FALSE(history()._selected_trade_context_uses_broker_time());
  EXPECT_EQ(history()._trade_history_time_padding_seconds("trade-account:vantrel:remote:3"), 0);
  // The key itself names a broker account: its context still pads.
  EXPECT_EQ(history()._trade_history_time_padding_seconds(key), 259200);
}

TEST_F(HistoryWindow, ADemoOpeningAsksForTheHistoryAndARelayOpeningDoesNot) {
  open(false);
  auto* monitor = window->positions_monitor();
  ASSERT_NE(monitor, nullptr);
  // What the polls ask of the history, each scheduled on the window's feature.
  QSignalSpy asked(monitor, &PositionsMonitor::history_refresh_wanted);
  const long long token = window->trade_history_feature().auto_refresh_token();
  const auto bootstraps = [&] {
    int n = 0;
    // Each request carries its reason and its delay: 250 ms for a bootstrap, 800 ms for another
    // reason. The feature's token must have gone up once per request, which shows that each one
    // reached the feature and was scheduled.
    for (const QList<QVariant>& ask : asked) {
      const std::string reason = ask.at(0).toString().toStdString();
      EXPECT_EQ(ask.at(1).toInt(), reason == "bootstrap" ? 250 : 800) << reason;
      n += reason == "bootstrap";
    }
    EXPECT_EQ(window->trade_history_feature().auto_refresh_token(), token + asked.size());
    return n;
  };
  demo_push_live_bar("EURUSD", "M1", {{"time", clock.wall_ms() / 1000 - 60}, {"close", 1.1}});
  demo_push_live_bar("EURUSD", "M1", {{"time", clock.wall_ms() / 1000}, {"close", 1.1}});
  window->trade_accounts()._select_trade_account_demo("1001");
  ASSERT_TRUE(wait_until([&] { return bootstraps() == 1; }, 5000));  // the account's first snapshot
  ASSERT_TRUE(wait_until([&] { return !monitor->poll_inflight(); }, 5000));
  monitor->_schedule_live_trades_poll(true);
  // At least two polls begun and none running means the second has ended, so the unchanged count
  // below is a result and not a check made too soon.
  ASSERT_TRUE(wait_until([&] { return monitor->workers_started() >= 2 && !monitor->poll_inflight(); }, 5000));
  EXPECT_EQ(bootstraps(), 1);  // nothing changed
  const Result<Json> order = demo_order_create_call("demo:1001", "EURUSD", "buy", 0.1);
  ASSERT_TRUE(order.ok) << order.error;
  monitor->_schedule_live_trades_poll(true);
  ASSERT_TRUE(wait_until([&] { return bootstraps() == 2; }, 5000));

  // A relay account: its first poll asks, an opening afterwards does not.
  window->trade_accounts()._select_trade_account_vantrel();
  std::atomic<int> tickets{0};
  test::LoopbackRelay relay;  // after what its answer reads, so it stops answering first
  relay.set_answer([&](const Json& request) {
    Json positions = Json::array();
    for (int t = 1; t <= tickets.load(); ++t)
      positions.push_back({{"ticket", 500 + t}, {"symbol", "XAUUSD"}, {"type", 0}, {"volume", 0.1}});
    if (request.value("cmd", "") == "positions.list")
      return test::LoopbackRelayReply::of({{"ok", true}, {"data", {{"positions", positions}}}});
    return test::LoopbackRelayReply::of({{"ok", true}, {"data", {{"orders", Json::array()}}}});
  });
  (void)window->trade_accounts()._set_selected_trade_account_state("vantrel:remote:3", false);
  window->trade_accounts().set_session(Json("s-1"), relay.host(), relay.port(), 3);
  const int before = monitor->workers_started();
  monitor->_schedule_live_trades_poll(true);
  ASSERT_TRUE(wait_until([&] { return bootstraps() == 3; }, 5000));
  ASSERT_TRUE(wait_until([&] { return !monitor->poll_inflight(); }, 5000));
  tickets = 1;
  monitor->_schedule_live_trades_poll(true);
  ASSERT_TRUE(wait_until(
      [&] { return monitor->workers_started() >= before + 2 && !monitor->poll_inflight(); }, 5000));
  // The new position must be listed before the last check; otherwise a poll that had not seen it
  // would pass for one that asked nothing.
  ASSERT_TRUE(wait_until([&] { return (*monitor->live_trades_positions()).size() == 1; }, 5000));
  EXPECT_EQ(bootstraps(), 3);
}

TEST_F(HistoryWindow, TheThemeToggleRestylesTheDock) {
  open();
  open_dock();
  QDockWidget* dock = history().dock();
  // The dock stays the same object through both switches, so the new colours must reach the
  // widgets already built: the frame, the row outline, the corner button and the spin box.
  for (const auto& [mode, border, outline] : {std::tuple{"light", "rgba(0,0,0,46)", "#9ca3af"},
                                              std::tuple{"dark", "rgba(255,213,74,140)", "#ffd54a"}}) {
    switch_theme(mode);
    EXPECT_TRUE(dock->findChild<QFrame*>("tradeHistoryFrame")->styleSheet().contains(border)) << mode;
    EXPECT_EQ(history().table()->selection_outline_color().name().toStdString(), outline) << mode;
    EXPECT_TRUE(history().columns_button()->styleSheet().contains(border)) << mode;
    EXPECT_TRUE(history().rr_candles_spin()->styleSheet().contains(border)) << mode;
  }
}

// The dock as a user sees it, both themes, with rows as the redraw lists them.
TEST_F(HistoryWindow, ScreenshotsOfTheDock) {
  // Names a folder in which the pictures are kept; unset, the test still draws both themes and
  // checks that a picture came out.
  const QString keep = qEnvironmentVariable("VANTREL_SCREENSHOT_DIR");
  open();
  open_dock();
  Json rows = Json::array();
  const char* symbols[] = {"EURUSD", "XAUUSD", "GBPUSD", "USDJPY"};
  // The rows cycle through sides, reasons and signs of profit, (i % 3 - 1) * 12.5 giving -12.5, 0
  // and 12.5, so the pictures show the different colours and texts. Trade 9002 is the one with a
  // partial count and is listed expanded.
  for (int i = 0; i < 8; ++i)
    rows.push_back({{"id", 9000 + i},
                    {"symbol", symbols[i % 4]},
                    {"side", i % 2 ? "SELL" : "BUY"},
                    {"volume", 0.1 * (i + 1)},
                    {"entry_price", 1.1 + i * 0.001},
                    {"exit_price", 1.102 + i * 0.001},
                    {"profit", (i % 3 - 1) * 12.5},
                    {"close_reason", i % 3 == 0   ? 5
                                     : i % 3 == 1 ? 4
                                                  : 0},
                    {"partial_count", i == 2 ? 2 : 0},
                    {"open_time", QDateTime(QDate(2024, 3, 15), QTime(9 + i / 2, 0)).toSecsSinceEpoch()},
                    {"comment", "closed"}});
  seed_rows(rows, {9002});
  history().status_label()->setText("Showing 8 closed trade(s).");
  for (const char* mode : {"dark", "light"}) {
    switch_theme(mode);
    // A short turn of the event loop lets the restyled widgets lay out and paint before the grab.
    QTest::qWait(60);
    const QImage shot = window->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    if (!keep.isEmpty()) {
      QDir().mkpath(keep);
      shot.save(keep + QStringLiteral("/trade_history_%1.png").arg(mode));
    }
  }
}

// ---- the fetch

// One MetaTrader position opened and closed within the day of `open_s`.
Json closed_position_deals(long long position, long long open_s, double profit = 10.0) {
  // A deal as the terminal reports it: type 0 buys and 1 sells, entry 0 opens and 1 closes. Ticket
  // numbers come from the position, 801 giving 8010 and 8011, so deals of different positions do
  // not collide.
  const auto deal = [&](long long ticket, int type, int entry, long long at, double pnl) {
    return Json{{"ticket", ticket},      {"position_id", position}, {"symbol", "EURUSD"}, {"type", type},
                {"entry", entry},        {"volume", 0.1},           {"price", 1.1},       {"time", at},
                {"time_msc", at * 1000}, {"commission", 0.0},       {"fee", 0.0},         {"swap", 0.0},
                {"profit", pnl},         {"comment", ""},           {"reason", 0}};
  };
  // The close follows 60 seconds after the opening and carries the whole profit, while the opening
  // has none.
  return Json::array(
      {deal(position * 10, 0, 0, open_s, 0.0), deal(position * 10 + 1, 1, 1, open_s + 60, profit)});
}

test::LoopbackRelayReply history_reply(int trades, long long open_s) {
  Json deals = Json::array();
  // Positions count from 701 and open two minutes apart, so one is closed a minute before the next
  // opens; two trades make four deals.
  for (int i = 1; i <= trades; ++i)
    for (const Json& deal : closed_position_deals(700 + i, open_s + i * 120)) deals.push_back(deal);
  return test::LoopbackRelayReply::of({{"ok", true}, {"data", {{"items", deals}}}});
}

using test::HeldHistoryRelay;

// Adds the accounts a fetch can ask: a relay whose answers wait until the test lets them through,
// and the demo broker. Refreshes are counted at three points: asked for, started as a fetch, and
// arrived at the relay.
struct FetchWindow : HistoryWindow {
  TradeHistoryRefresh& fetch() { return *history().fetch(); }
  void select_relay(HeldHistoryRelay& held, const std::string& session, long long account_id) {
    // The account is selected before its session is set, and both carry the same id; the check at
    // the end confirms that the pair counts as connected, which the tests need for a fetch to go
    // to the relay.
    TradeAccounts& accounts = window->trade_accounts();
    (void)accounts._set_selected_trade_account_state("vantrel:remote:" + std::to_string(account_id), false);
    accounts.set_session(Json(session), held.relay.host(), held.relay.port(), account_id);
    ASSERT_TRUE(accounts._selected_trade_account_is_proxy_connected());
  }
  const Json& rows() { return window->trade_history_feature().rows(); }
  // True at once if no fetch is running, so the fetch has to be asked for before this is called.
  bool settled() {
    return wait_until([&] { return !fetch().inflight(); }, 5000);
  }
  // The fixture's clock in seconds; it is noon as long as the test has not moved the clock.
  long long noon_s() const { return clock.wall_ms() / 1000; }
  void quote_demo_now() {
    // The demo broker works with real time, so its quotes are stamped with the system clock and
    // not with the fixture's.
    const long long now = QDateTime::currentSecsSinceEpoch();
    for (long long at : {now - 60, now})
      demo_push_live_bar("EURUSD", "M1", {{"time", at}, {"close", 1.1}, {"bid", 1.1}, {"ask", 1.1001}});
  }
  // Opens and closes demo positions on the demo account "1001".
  void close_demo_positions(int count) {
    for (int i = 0; i < count; ++i) {
      const Result<Json> order = demo_order_create_call("demo:1001", "EURUSD", "buy", 0.1);
      ASSERT_TRUE(order.ok) << order.error;
      // The position just opened is looked up in the broker's list, and the last entry is closed;
      // the list must not be empty before back() is read.
      const Result<Json> open = demo_positions_list_call("demo:1001");
      ASSERT_TRUE(open.ok && !open.data.empty()) << open.error;
      ASSERT_TRUE(demo_position_close_call("demo:1001", to_int_or(open.data.back().at("ticket"), 0)).ok);
    }
  }
};

TEST_F(FetchWindow, ADemoAccountFillsTheDockAtOnceAndAgainAfterAClose) {
  clock.set_wall_ms(QDateTime::currentMSecsSinceEpoch());  // the demo broker stamps closes with the real time
  open(true);
  quote_demo_now();
  window->trade_accounts()._select_trade_account_demo("1001");
  // The selection's own refresh, on the worker: trades closed while it runs
  // would be answered by it (the running fetch answers a same-range request).
  ASSERT_TRUE(settled());
  close_demo_positions(3);
  click_history_tab();
  // Fetched on the history worker, off the GUI thread: the click only starts it.
  ASSERT_TRUE(settled());
  EXPECT_EQ(rows().size(), 3u);
  EXPECT_FALSE(fetch().inflight());
  EXPECT_EQ(window->trade_history_feature().last_error(), "");
  EXPECT_GT(window->trade_history_feature().last_update_ms(), 0);
  const QDate today = QDate::currentDate();
  EXPECT_EQ(fetch().last_range_text(), today.toString("yyyy-MM-dd").toStdString() + " -> " +
                                           today.addDays(1).toString("yyyy-MM-dd").toStdString());
  for (const Json& row : rows()) EXPECT_EQ(row.value("symbol", ""), "EURUSD");

  // A close the positions poll sees refreshes the history on its own.
  auto* monitor = window->positions_monitor();
  ASSERT_NE(monitor, nullptr);
  ASSERT_TRUE(demo_order_create_call("demo:1001", "EURUSD", "sell", 0.2).ok);
  const Result<Json> sold = demo_positions_list_call("demo:1001");
  ASSERT_TRUE(sold.ok && sold.data.size() == 1u) << sold.error;
  const Json ticket = sold.data.at(0).at("ticket");
  // A close shows as a position that one poll lists and a later one does not, so the sell must be
  // seen open first.
  monitor->_schedule_live_trades_poll(true);
  // A poll begun while the earlier positions were still open may answer
  // late with one of them: wait for the sell itself.
  ASSERT_TRUE(wait_until(
      [&] {
        const Json& listed = *monitor->live_trades_positions();
        return listed.size() == 1 && listed.at(0).value("ticket", Json()) == ticket;
      },
      5000));
  const Result<Json> closed = demo_position_close_call("demo:1001", to_int_or(ticket, 0));
  ASSERT_TRUE(closed.ok) << closed.error;
  ASSERT_TRUE(wait_until([&] { return !monitor->poll_inflight(); }, 5000));
  clock.advance_ms(13000);  // past the hold that keeps a just-opened position listed
  monitor->_schedule_live_trades_poll(true);
  EXPECT_TRUE(wait_until([&] { return rows().size() == 4u; }, 5000)) << rows().size();
}

// A demo trade closed in three parts at the default column widths: its
// Exit, the mean of the three closes, reads whole in the quotes' decimals
// with the exact mean as its tooltip, and every Entry and Exit cell fits.
TEST_F(FetchWindow, AnExitOfPartialClosesFitsItsColumnAtTheDefaultWidths) {
  clock.set_wall_ms(QDateTime::currentMSecsSinceEpoch());  // the demo broker stamps closes with the real time
  open(true);
  quote_demo_now();
  window->trade_accounts()._select_trade_account_demo("1001");
  ASSERT_TRUE(settled());
  const Result<Json> opened = demo_order_create_call("demo:1001", "EURUSD", "buy", 0.03);
  ASSERT_TRUE(opened.ok) << opened.error;
  const long long ticket = to_int_or(opened.data.value("position", Json()), 0);
  const long long now = QDateTime::currentSecsSinceEpoch();
  int step = 0;
  // Each quote is one minute newer than the last, and a buy closes at the bid, so the three parts
  // close at 1.10031, 1.10047 and 1.10052. Their sum 3.30130 over 3 is 1.10043333, shown as
  // 1.10043.
  for (const double bid : {1.10031, 1.10047, 1.10052}) {
    demo_push_live_bar("EURUSD", "M1",
                       {{"time", now + 60 * ++step}, {"close", bid}, {"bid", bid}, {"ask", bid + 0.0001}});
    ASSERT_TRUE(demo_position_close_call("demo:1001", ticket, "EURUSD", 0.01).ok);
  }
  click_history_tab();
  ASSERT_TRUE(settled());
  ASSERT_EQ(rows().size(), 1u);
  RowOutlineTableView* table = history().table();
  ASSERT_TRUE(wait_until([&] { return table->model()->rowCount() == 1; }, 5000));
  const int exit = columns()._trade_history_col_index("exit_price");
  ASSERT_GE(exit, 0);
  const QModelIndex cell = table->model()->index(0, exit);
  EXPECT_EQ(cell.data().toString(), "1.10043");
  EXPECT_EQ(cell.data(Qt::ToolTipRole).toString(), "1.1004333333");
  for (const char* key : {"entry_price", "exit_price"}) {
    const int column = columns()._trade_history_col_index(key);
    ASSERT_GE(column, 0) << key;
    // The option gets the table's font and widget, as for painting, so the size hint is the width
    // the text needs in this view; a hint above the column width would mean a text cut short.
    QStyleOptionViewItem option;
    option.initFrom(table->viewport());
    option.font = table->font();
    option.widget = table;
    const QModelIndex index = table->model()->index(0, column);
    EXPECT_LE(table->itemDelegate()->sizeHint(option, index).width(), table->columnWidth(column))
        << key << " \"" << index.data().toString().toStdString() << "\" in " << table->columnWidth(column)
        << " px";
  }
}

TEST_F(FetchWindow, RefreshesDuringARelayFetchQueueOneMore) {
  HeldHistoryRelay held;
  open(true);
  select_relay(held, "s-1", 3);
  click_history_tab();
  ASSERT_TRUE(wait_until([&] { return held.asked_count() == 1; }, 5000));
  EXPECT_TRUE(fetch().inflight());
  EXPECT_NE(window->background_threads().slot(TRADE_HISTORY_WORKER_SLOT), nullptr);
  EXPECT_EQ(window->background_threads().slot(TRADE_HISTORY_WORKER_SLOT)->objectName(),
            "_TradeHistoryWorker");
  // The running fetch answers an automatic request for the same range.
  window->trade_history_feature().refresh(true);
  EXPECT_FALSE(window->reports().trade_history_refresh_pending());
  // Two clicks on Refresh queue one more fetch.
  for (int i = 0; i < 2; ++i)
    QTest::mouseClick(history().refresh_button(), Qt::LeftButton, Qt::NoModifier,
                      history().refresh_button()->rect().center());
  EXPECT_TRUE(window->reports().trade_history_refresh_pending());
  // The clicks wait as one flag and not as a list, so two of them cost one fetch; the first fetch
  // is still the one running.
  EXPECT_EQ(fetch().fetches_started(), 1);
  held.let_through(history_reply(2, noon_s() - 3600));
  ASSERT_TRUE(wait_until([&] { return held.asked_count() == 2; }, 5000));
  // The first result was applied before the queued fetch went out.
  EXPECT_EQ(rows().size(), 2u);
  EXPECT_TRUE(fetch().inflight());
  held.let_through(history_reply(3, noon_s() - 3600));
  ASSERT_TRUE(settled());
  EXPECT_EQ(rows().size(), 3u);
  EXPECT_EQ(fetch().fetches_started(), 2);
  EXPECT_FALSE(window->reports().trade_history_refresh_pending());
  // A turn of the loop gives a wrongly queued third fetch the chance to show itself before the
  // count is read.
  QApplication::processEvents();
  EXPECT_EQ(held.asked_count(), 2);
}

// The dock shown while its fetch runs asks only the opening's refresh; with
// no rows and no fetch running it asks for one more on the next turn.
TEST_F(FetchWindow, ShowingTheDockFetchesAgainOnlyWhileNoFetchRuns) {
  HeldHistoryRelay held;
  // Automatic refreshes wait on the window's scheduler: only the dock's own asks count.
  test::ManualScheduler scheduler(clock);
  open(true, &scheduler);
  select_relay(held, "s-1", 3);
  click_history_tab();
  ASSERT_TRUE(wait_until([&] { return held.asked_count() == 1; }, 5000));
  // The shown dock asks on the next turn of the loop; turning it here puts that request, if there
  // is one, behind us before the count is taken.
  QApplication::processEvents();
  QApplication::processEvents();
  const int asked = refreshes_asked();
  // Opened again while the fetch runs: the opening's own refresh, no second fetch.
  click_history_tab();
  // The first click hides the dock and this one shows it again, so there is one opening to count.
  click_history_tab();
  ASSERT_TRUE(history().dock()->isVisible());
  QApplication::processEvents();
  QApplication::processEvents();
  EXPECT_EQ(refreshes_asked(), asked + 1);
  EXPECT_EQ(fetch().fetches_started(), 1);
  held.let_through(test::LoopbackRelayReply::of({{"ok", true}, {"data", {{"items", Json::array()}}}}));
  ASSERT_TRUE(settled());
  // Without rows and without a running fetch (no account) the shown dock asks for one.
  window->trade_accounts()._select_trade_account_vantrel();
  ASSERT_TRUE(rows().empty());
  click_history_tab();
  const int before = refreshes_asked();
  click_history_tab();
  // Two requests: the forced one of the opening and the one for a dock without rows. Neither
  // reaches the relay, as no account is connected, so its count stays at 1.
  ASSERT_TRUE(wait_until([&] { return refreshes_asked() == before + 2; }, 2000));
  QApplication::processEvents();
  EXPECT_EQ(refreshes_asked(), before + 2);
  EXPECT_EQ(held.asked_count(), 1);
  window.reset();  // before its scheduler
}

// Automatic refreshes within their delay ask once, for the last reason (the
// first two would be throttled right after a fetch); none asks at once,
// where an empty reason reads "auto"; one still waiting asks nothing once
// the feature goes.
TEST_F(FetchWindow, AutomaticRefreshesWithinTheirDelayAskOnceForTheLastReason) {
  HeldHistoryRelay held;
  test::ManualScheduler scheduler(clock);
  open(false, &scheduler);
  select_relay(held, "s-1", 3);
  for (int i = 0; i < 4; ++i) held.let_through(history_reply(1, noon_s() - 3600));
  fetch()._trade_history_refresh(true);
  ASSERT_TRUE(settled());
  const int asked = refreshes_asked();
  const int forced = fetch().asked().forced;
  // The requests come at 0, 100 and 200 ms with a delay of 800 ms each. The first would fall due
  // at 800 and the second at 900, but a newer request replaces the one before it, so at 1100 ms
  // only the third, due at 1000, has asked.
  for (const char* reason : {"connect", "bootstrap", "position.closed"}) {
    window->trade_history_feature().schedule_refresh(reason, 800);
    scheduler.advance(100);
  }
  EXPECT_EQ(refreshes_asked(), asked);
  scheduler.advance(800);
  EXPECT_EQ(refreshes_asked(), asked + 1);
  EXPECT_EQ(fetch().asked().source, "position.closed");
  EXPECT_EQ(fetch().asked().forced, forced + 1);
  ASSERT_TRUE(settled());
  EXPECT_EQ(held.asked_count(), 2);
  window->trade_history_feature().schedule_refresh("  ", 0);
  EXPECT_EQ(refreshes_asked(), asked + 2);
  EXPECT_EQ(fetch().asked().source, "auto");
  ASSERT_TRUE(settled());
  // Still 500 ms from its time when the window goes; advancing the scheduler past it must start
  // nothing, and the relay's count stays at 3 from the fetches before.
  window->trade_history_feature().schedule_refresh("connect", 500);
  window.reset();
  scheduler.advance(1000);
  EXPECT_EQ(held.asked_count(), 3);
}

TEST_F(FetchWindow, ThrottledSourcesOnlyRedrawSoonAfterTheSameFetch) {
  HeldHistoryRelay held;
  test::ManualScheduler scheduler(clock);
  open(false, &scheduler);
  select_relay(held, "s-1", 3);
  for (int i = 0; i < 8; ++i) held.let_through(history_reply(1, noon_s() - 3600));
  fetch()._trade_history_refresh(true);
  ASSERT_TRUE(settled());
  ASSERT_EQ(held.asked_count(), 1);
  // (source, milliseconds later, whether it fetches)
  const std::tuple<const char*, int, bool> cases[] = {
      {"connect", 5000, false},        {" Bootstrap ", 0, false}, {"startup", 0, false},
      {"account.bootstrap", 0, false}, {"connect", 8000, true},   {"position.closed", 0, true},
      {"position.closed", 0, true},    {"manual", 0, true},
  };
  int fetched = 1;
  // The waits add up from the first fetch: connect at 5 s and the three sources at the same moment
  // fall within 12 s and only redraw, while connect at 13 s is past it and fetches. A close and a
  // manual refresh have no such limit and fetch without a wait.
  for (const auto& [source, later_ms, fetches] : cases) {
    clock.advance_ms(later_ms);
    window->trade_history_feature().schedule_refresh(source, 0);
    ASSERT_TRUE(settled());
    fetched += fetches;
    EXPECT_EQ(held.asked_count(), fetched) << source << " +" << later_ms;
  }
  // Sources are matched trimmed and whatever their case; one without a limit of its own gives 0
  // and is not held back.
  EXPECT_EQ(TradeHistoryRefresh::_trade_history_source_min_interval_ms(" CONNECT "), 12000);
  EXPECT_EQ(TradeHistoryRefresh::_trade_history_source_min_interval_ms("darid-izor.broker-time"), 0);

  // Three automatic refreshes within 800 ms fetch once, for the last reason:
  // the first two would be throttled right after a fetch.
  const long long token = window->trade_history_feature().auto_refresh_token();
  for (const char* reason : {"connect", "bootstrap", "position.closed"}) {
    window->trade_history_feature().schedule_refresh(reason, 800);
    scheduler.advance(100);
  }
  EXPECT_EQ(window->trade_history_feature().auto_refresh_token(), token + 3);
  scheduler.advance(800);
  ASSERT_TRUE(settled());
  EXPECT_EQ(held.asked_count(), fetched + 1);
  scheduler.advance(2000);
  QApplication::processEvents();
  EXPECT_EQ(held.asked_count(), fetched + 1);
}

TEST_F(FetchWindow, AnAccountSwitchDropsTheOldResultAndFailuresKeepOnlyLockedRows) {
  HeldHistoryRelay held;
  open(false);
  select_relay(held, "s-1", 3);
  fetch()._trade_history_refresh(true);
  ASSERT_TRUE(wait_until([&] { return held.asked_count() == 1; }, 5000));
  // Another account while the fetch runs: its refresh waits behind it.
  TradeAccounts& accounts = window->trade_accounts();
  (void)accounts._set_selected_trade_account_state("vantrel:remote:4", false);
  accounts.set_session(Json("s-2"), held.relay.host(), held.relay.port(), 4);
  // The reset is for the rows of the account left behind; the fetch under way goes on, so its
  // result has to be dropped on arrival.
  accounts._reset_trade_history_runtime_state();
  fetch()._trade_history_refresh(true);
  EXPECT_TRUE(window->reports().trade_history_refresh_pending());
  held.let_through(history_reply(2, noon_s() - 3600));
  ASSERT_TRUE(wait_until([&] { return held.asked_count() == 2; }, 5000));
  EXPECT_TRUE(rows().empty());  // the old account's trades never showed
  // The queued fetch reads the account when it starts, so it goes out with the session of the new
  // one.
  EXPECT_EQ(held.session_of(2), "s-2");
  held.let_through(history_reply(1, noon_s() - 3600));
  ASSERT_TRUE(settled());
  ASSERT_EQ(rows().size(), 1u);

  // (relay error, rows kept)
  const std::pair<const char*, bool> failures[] = {{"WARD_HAVEN_LOCKED: the trading day is locked", true},
                                                   {"relay is restarting", false}};
  // The lock's error must come first, as it leaves the one row that the other error then clears.
  // Each failed answer is let through before the fetch, and its text has to appear in the
  // feature's error.
  for (const auto& [error, kept] : failures) {
    held.let_through(test::LoopbackRelayReply::of({{"ok", false}, {"error", error}}));
    fetch()._trade_history_refresh(true, "manual");
    ASSERT_TRUE(settled());
    EXPECT_EQ(rows().size(), kept ? 1u : 0u) << error;
    EXPECT_NE(window->trade_history_feature().last_error().find(error), std::string::npos)
        << window->trade_history_feature().last_error();
  }
}

TEST_F(FetchWindow, ADaridIzorFetchAsksOnTheBrokerClockAndKeepsTheVisibleRange) {
  constexpr long long OFFSET = 10800;  // +3 h: the padding is its floor of 6 h
  const long long from_s = QDateTime(QDate(2024, 3, 15), QTime(0, 0)).toSecsSinceEpoch();
  const long long to_s = QDateTime(QDate(2024, 3, 16), QTime(0, 0)).toSecsSinceEpoch();
  Json deals = Json::array();
  // (position, its close in UTC): inside, just after and just before the day.
  for (const auto& [position, close_s] :
       {std::pair{801LL, from_s + 3600}, std::pair{802LL, to_s + 1800}, std::pair{803LL, from_s - 1800}})
    for (const Json& deal : closed_position_deals(position, close_s - 60 + OFFSET)) deals.push_back(deal);
  // The deals are stamped on the broker's clock: the wanted close less the 60 seconds between
  // opening and close, plus the offset. All three trades fall inside the padded range that is
  // asked for, so it is the visible day that must sort out 802 and 803.
  test::SimulatedTerminalInstall sim(*store, deals);
  ASSERT_TRUE(store->upsert_local_meta_account_cache(sim.account_record(5)));
  if (!local_meta_activity_accepting()) {
    ASSERT_GT(resume_local_meta_activity(), 0);
  }
  open(false);
  TradeAccounts& accounts = window->trade_accounts();
  const std::string key = make_local_meta_account_key(5);
  (void)accounts._set_selected_trade_account_state(key, false);
  accounts.set_session(Json("darid-izor:5"), "darid-izor", 1, 5);
  ASSERT_TRUE(accounts._selected_trade_account_is_proxy_connected());
  accounts.remember_broker_time_context(
      {{"broker_utc_offset_sec", OFFSET}, {"valid", true}, {"generated_at_utc_msc", clock.wall_ms()}},
      "trade-account:" + key);
  fetch()._trade_history_refresh(true);
  ASSERT_TRUE(settled());
  EXPECT_EQ(window->trade_history_feature().last_error(), "");
  Json asked;
  for (const Mt5Call& call : sim.terminal->call_log())
    if (call.operation == "history_deals_get") asked = call.arguments;
  // The day is moved to the broker's clock and widened by 6 h on both sides: from is midnight + 3
  // h - 6 h, three hours early, and to is midnight + 3 h + 6 h, nine hours late.
  EXPECT_EQ(asked.value("from", 0LL), from_s + OFFSET - 21600) << asked.dump();
  EXPECT_EQ(asked.value("to", 0LL), to_s + OFFSET + 21600) << asked.dump();
  ASSERT_EQ(rows().size(), 1u) << rows().dump();
  EXPECT_EQ(rows()[0].value("id", 0LL), 801);
  // The offset added to the deal has been taken off again, so the close reads one hour into the
  // day.
  EXPECT_EQ(rows()[0].value("close_time", 0LL), from_s + 3600);
}

// Under the risk lock a Darid-Izor account's fetched list is kept in the
// lock's mirror, which its review mode shows while the terminal is closed.
TEST_F(FetchWindow, ADaridIzorFetchUnderTheRiskLockIsKeptInTheLocksMirror) {
  test::WardHavenInstall install;
  const long long from_s = QDateTime(QDate(2024, 3, 15), QTime(0, 0)).toSecsSinceEpoch();
  test::SimulatedTerminalInstall sim(*store, closed_position_deals(801, from_s + 3600));
  ASSERT_TRUE(store->upsert_local_meta_account_cache(sim.account_record(5)));
  if (!local_meta_activity_accepting()) {
    ASSERT_GT(resume_local_meta_activity(), 0);
  }
  open(false);
  RiskLock& lock = window->risk_lock();
  ASSERT_TRUE(lock.feature_available());
  ASSERT_NE(lock.mirror(), nullptr);
  TradeAccounts& accounts = window->trade_accounts();
  (void)accounts._set_selected_trade_account_state(make_local_meta_account_key(5), false);
  accounts.set_session(Json("darid-izor:5"), "darid-izor", 1, 5);
  ASSERT_TRUE(accounts._selected_trade_account_is_proxy_connected());
  fetch()._trade_history_refresh(true);
  ASSERT_TRUE(settled());
  ASSERT_EQ(rows().size(), 1u) << rows().dump();
  // The mirror has a write of its own to finish, so rows in the dock do not yet mean that it was
  // written; the wait has to come before the reading.
  ASSERT_TRUE(lock.mirror()->wait_written(5.0));
  const std::optional<Json> record = store->get_local_meta_account_cache(5);
  ASSERT_TRUE(record.has_value());
  const Json mirrored = lock.mirror()->read_rows(5, *record);
  ASSERT_EQ(mirrored.size(), 1u) << mirrored.dump();
  EXPECT_EQ(mirrored[0].value("id", 0LL), 801);
}

// The worker makes the rows the dock shows: broker times on UTC, the rows of
// the visible range, the level traces and the dock's sort. A sort or a
// trace that changes while the fetch runs shows in the result all the same.
TEST_F(FetchWindow, TheShownRowsFollowTheSortAndTracesOfTheirApply) {
  const struct {
    const char* what;
    bool sort_meanwhile;   // P/L ascending clicked while the fetch runs
    bool trace_meanwhile;  // a stop set on the second trade while it runs
  } cases[] = {
      {"nothing changes meanwhile", false, false},
      {"the sort changes meanwhile", true, false},
      {"a trace changes meanwhile", false, true},
      {"both change meanwhile", true, true},
  };
  long long base = 700;
  for (const auto& c : cases) {
    // Each round uses its own position numbers, 711 to 714 and then 721 to 724, so a trace kept
    // from one round cannot mark a trade of the next.
    base += 10;
    HeldHistoryRelay held;
    open(true);
    select_relay(held, "s-1", 3);
    const Result<std::string> key = positions_monitor_account_key(window->positions_monitor());
    ASSERT_TRUE(key.ok && !key.data.empty()) << key.error;
    PositionsMonitor* monitor = window->positions_monitor();
    ASSERT_TRUE(monitor && monitor->level_traces());
    TradeLevelTraces& traces = *monitor->level_traces();
    // The first trade's stop is recorded before the fetch starts, so the worker can already see
    // it; the second one's, below, comes while the fetch runs and must still be in the rows that
    // are applied.
    traces.record_modify_result(key.data, base + 1, Json(1.05), Json(), Json::array());

    click_history_tab();
    ASSERT_TRUE(wait_until([&] { return held.asked_count() == 1; }, 5000)) << c.what;
    // The request has reached the relay and its answer is held, so these changes surely fall into
    // the running fetch.
    if (c.sort_meanwhile) click_header("P/L");
    if (c.trace_meanwhile) traces.record_modify_result(key.data, base + 2, Json(1.04), Json(), Json::array());
    // Three trades opened together within the day (P/L 3, -1, 2), one three days before.
    const long long open_s = noon_s() - 3 * 3600;
    // The three trades of the day open at the same second, so the default order leaves them as
    // fetched and a sort by P/L shows at once. The fourth is three days old and must be left out,
    // hence 3 rows from 4.
    Json deals = Json::array();
    const std::tuple<long long, long long, double> trades[] = {{base + 1, open_s, 3.0},
                                                               {base + 2, open_s, -1.0},
                                                               {base + 3, open_s, 2.0},
                                                               {base + 4, open_s - 3 * 86400, 1.0}};
    for (const auto& [position, at, profit] : trades)
      for (const Json& deal : closed_position_deals(position, at, profit)) deals.push_back(deal);
    held.let_through(test::LoopbackRelayReply::of({{"ok", true}, {"data", {{"items", deals}}}}));
    ASSERT_TRUE(settled()) << c.what;
    ASSERT_TRUE(wait_until([&] { return rows().size() == 3u; }, 5000)) << c.what << ": " << rows().dump();

    std::vector<long long> ids;
    for (const Json& row : rows()) ids.push_back(row.value("id", 0LL));
    // By rising P/L: -1 is base + 2, 2 is base + 3 and 3 is base + 1.
    const std::vector<long long> by_profit{base + 2, base + 3, base + 1};
    const std::vector<long long> as_fetched{base + 1, base + 2, base + 3};
    EXPECT_EQ(ids, c.sort_meanwhile ? by_profit : as_fetched) << c.what;
    for (const Json& row : rows()) {
      const long long id = row.value("id", 0LL);
      EXPECT_EQ(row.value("open_time", 0LL), open_s) << c.what << " " << id;
      const bool traced = id == base + 1 || (id == base + 2 && c.trace_meanwhile);
      // A trade with a recorded stop has one entry in its trace and a dash before the count in its
      // histogram text; one without has an empty trace and the bare count.
      EXPECT_EQ(row.value("sl_histogram", ""), traced ? "\u2013 (0)" : "(0)") << c.what << " " << id;
      EXPECT_EQ(row.value("sl_trace", Json()).size(), traced ? 1u : 0u) << c.what << " " << id;
    }
    EXPECT_EQ(window->trade_history_feature().last_error(), "") << c.what;
    // The changes are worked into the one result; none of them may cost a second fetch.
    EXPECT_EQ(fetch().fetches_started(), 1) << c.what;
  }
}

// ---- Save History

void write_video(const QString& path) {
  ASSERT_TRUE(test::write_file(path, test::playable_mp4()));
}

// Adds a folder for the journal's videos and one to save into, which the scripted chooser answers
// with; an empty folder_name stands for a cancelled choice.
struct SaveWindow : FetchWindow {
  void SetUp() override {
    FetchWindow::SetUp();
    videos = QDir(home_path()).filePath("jvideos");
    out = QDir(home_path()).filePath("saved");
    ASSERT_TRUE(QDir().mkpath(out));
    Json settings = default_journal_settings();
    settings["video_save_dir"] = videos.toStdString();
    (void)save_journal_settings(*store, settings);
    prompts->folder_name = out;
  }
  void click_save() {
    QPushButton* save = history().save_button();
    ASSERT_TRUE(save->isEnabled());
    QTest::mouseClick(save, Qt::LeftButton, Qt::NoModifier, save->rect().center());
  }
  // The last box of a kind: its title and text.
  std::pair<QString, QString> last(const std::string& kind) {
    // Read from the newest box backwards; with no box of that kind both texts are empty.
    for (auto it = prompts->asked.rbegin(); it != prompts->asked.rend(); ++it)
      if (it->kind == kind) return {it->title, it->text};
    return {};
  }
  // Holds after an export however it ended, whether saved, cancelled, refused or failed: nothing
  // is busy, no destination is kept and the locked controls are back.
  void expect_controls_enabled() {
    EXPECT_FALSE(fetch().export_busy());
    EXPECT_TRUE(fetch().export_destination().empty());
    EXPECT_EQ(history().save_button()->text(), "Save History...");
    for (QWidget* control : std::initializer_list<QWidget*>{history().save_button(), history().range_combo(),
                                                            history().from_edit(), history().to_edit(),
                                                            history().refresh_button()})
      EXPECT_TRUE(control->isEnabled()) << control->metaObject()->className();
  }
  QString videos, out;
};

TEST_F(SaveWindow, SaveHistoryWritesTheFolderAndMovesOnlyTheJournalsOwnVideos) {
  clock.set_wall_ms(QDateTime::currentMSecsSinceEpoch());
  open(true);
  window->journal().set_feature_flags(true, false);
  quote_demo_now();
  click_history_tab();
  EXPECT_EQ(history().save_button()->toolTip(),
            "Save the selected trades and journals; safely move available videos");

  // (what stands before the click, the box it ends with)
  click_save();
  // Without an account the save is refused before a folder is asked for.
  EXPECT_EQ(last("information").second, "Select and connect a Trade Account before saving its history.");
  EXPECT_EQ(prompts->count("folder"), 0);
  window->trade_accounts()._select_trade_account_demo("1001");
  ASSERT_TRUE(settled());  // the selection's own refresh, on the worker
  // The folder is chosen first and the range looked at afterwards, so an empty range shows itself
  // only once the folder is known.
  click_save();
  EXPECT_EQ(prompts->count("folder"), 1);
  ASSERT_TRUE(wait_until([&] { return !fetch().export_busy(); }, 5000));
  EXPECT_EQ(last("information").second, "No closed trades were found in the selected date range.");
  expect_controls_enabled();
  prompts->folder_name.clear();  // a cancelled chooser ends quietly
  const std::size_t boxes = prompts->asked.size();
  click_save();
  EXPECT_EQ(prompts->asked.size(), boxes + 1);  // only the chooser
  expect_controls_enabled();
  prompts->folder_name = out;

  close_demo_positions(2);
  QTest::mouseClick(history().refresh_button(), Qt::LeftButton);
  ASSERT_TRUE(settled());
  ASSERT_EQ(rows().size(), 2u);
  const std::string inside_key = normalize_trade_id(rows()[0].at("id"));
  const std::string outside_key = normalize_trade_id(rows()[1].at("id"));
  // The journal's own folder is the one from its settings. A video in it may be moved into the
  // export; one linked from another place must stay where it is.
  const QString inside = QDir(videos).filePath(QString::fromStdString("trade_" + inside_key + ".mp4"));
  const QString elsewhere = QDir(home_path()).filePath("elsewhere/clip.mp4");
  write_video(inside);
  write_video(elsewhere);
  Json entries = window->journal()._journal_entries_current();
  entries[inside_key] = {
      {"trade_id", inside_key}, {"values", Json::object()}, {"video_path", inside.toStdString()}};
  entries[outside_key] = {
      {"trade_id", outside_key}, {"values", Json::object()}, {"video_path", elsewhere.toStdString()}};
  window->journal()._save_journal_entries_current(entries);

  click_save();
  ASSERT_TRUE(wait_until([&] { return !fetch().export_busy(); }, 10000));
  const auto [title, text] = last("information");
  EXPECT_EQ(title, "Trade History Saved");
  // The video outside the journal's folder is counted as not available, though the file exists, so
  // 2 trades give 1 moved and 1 without.
  for (const char* line : {"Trades: 2", "Videos moved: 1", "Trades without an available video: 1"})
    EXPECT_TRUE(text.contains(line)) << text.toStdString();
  const QStringList made = QDir(out).entryList({"Vantrel_History_*"}, QDir::Dirs);
  ASSERT_EQ(made.size(), 1) << made.join(",").toStdString();
  const QDir folder(QDir(out).filePath(made.front()));
  EXPECT_TRUE(text.contains(folder.absolutePath())) << text.toStdString();
  EXPECT_EQ(folder.entryList({"*.vtlhistory"}, QDir::Files).size(), 1);
  EXPECT_EQ(QDir(folder.filePath("videos")).entryList(QDir::Files).size(), 1);
  EXPECT_FALSE(QFileInfo::exists(inside));
  EXPECT_TRUE(QFileInfo::exists(elsewhere));
  const Json after = window->journal()._journal_entries_current();
  // After the move the entry must point to the new place, or the journal would lose its video; the
  // other entry keeps its path.
  const QString moved = QString::fromStdString(after.at(inside_key).value("video_path", ""));
  EXPECT_TRUE(moved.startsWith(folder.absolutePath())) << moved.toStdString();
  EXPECT_TRUE(QFileInfo::exists(moved));
  EXPECT_EQ(after.at(outside_key).value("video_path", ""), elsewhere.toStdString());
  expect_controls_enabled();
}

// Under load the export's worker can end before the window has handled its
// progress steps: its end then arrives while a step's setValue turns the
// event loop, and the dialog is closed and deleted only after that call.
TEST_F(SaveWindow, AnExportEndingDuringAProgressStepClosesTheDialogAfterIt) {
  clock.set_wall_ms(QDateTime::currentMSecsSinceEpoch());
  open(true);
  quote_demo_now();
  click_history_tab();
  window->trade_accounts()._select_trade_account_demo("1001");
  ASSERT_TRUE(settled());
  close_demo_positions(2);
  QTest::mouseClick(history().refresh_button(), Qt::LeftButton);
  ASSERT_TRUE(settled());
  ASSERT_EQ(rows().size(), 2u);
  // Counts progress dialogs among the widgets of the whole application, hidden ones too, so 0
  // means the dialog was deleted and not just closed.
  const auto dialogs = [] {
    int n = 0;
    for (QWidget* widget : QApplication::allWidgets()) n += qobject_cast<QProgressDialog*>(widget) ? 1 : 0;
    return n;
  };
  // The worker's first step reaches the dialog: from there no event is turned
  // while the worker writes, so its other steps and its end wait together.
  // Held at that step rather than after a poll saw the dialog: a loaded
  // machine may run the whole export between two polls.
  struct HoldAtFirstStep : QObject {
    std::function<int()> count;
    // Stays -1 until the hold has happened, which also makes the filter act once.
    int dialogs_held = -1;
    bool eventFilter(QObject* target, QEvent* event) override {
      // A slot call queued from another thread arrives as a MetaCall event. Sleeping in the filter
      // stops the GUI thread just before the first step is handled, while the worker goes on for
      // 1.5 seconds and queues its other steps and its end.
      if (dialogs_held < 0 && event->type() == QEvent::MetaCall && qobject_cast<QProgressDialog*>(target)) {
        dialogs_held = count();
        QThread::msleep(1500);
      }
      // False lets the event through, so the held step is still handled, with the rest now waiting
      // behind it.
      return false;
    }
  } hold;
  hold.count = dialogs;
  // Installed on the application, the filter sees the events of the dialog without having a
  // pointer to it, which a test could not get before the click.
  qApp->installEventFilter(&hold);
  click_save();
  const bool held = wait_until([&] { return hold.dialogs_held >= 0; }, 5000);
  // Taken off before the check that may end the test, as hold lives on the stack.
  qApp->removeEventFilter(&hold);
  ASSERT_TRUE(held);
  EXPECT_EQ(hold.dialogs_held, 1);
  ASSERT_TRUE(wait_until([&] { return !fetch().export_busy(); }, 10000));
  EXPECT_EQ(last("information").first, "Trade History Saved");
  EXPECT_TRUE(wait_until([&] { return dialogs() == 0; }, 5000));
  expect_controls_enabled();
}

TEST_F(SaveWindow, SaveDuringAFetchAsksToWait) {
  HeldHistoryRelay held;
  open(true);
  select_relay(held, "s-1", 3);
  click_history_tab();
  ASSERT_TRUE(wait_until([&] { return held.asked_count() == 1; }, 5000));
  // The fetch is held, so the save meets it running and ends with advice alone; it is not queued
  // behind the fetch.
  click_save();
  EXPECT_EQ(last("information").second,
            "Trade history is still refreshing. Please wait for it to finish and try again.");
  EXPECT_EQ(prompts->count("folder"), 0);
  held.let_through(history_reply(1, noon_s() - 3600));
  ASSERT_TRUE(settled());
  expect_controls_enabled();
  // A failed refresh ends the export with its warning.
  held.let_through(test::LoopbackRelayReply::of({{"ok", false}, {"error", "relay is restarting"}}));
  click_save();
  // The save first refreshes its range. Until that result is handled, the busy state, the button
  // text and the locked controls can be read without a wait, since no event is turned between
  // these checks.
  EXPECT_TRUE(fetch().export_busy());
  EXPECT_EQ(history().save_button()->text(), "Saving...");
  EXPECT_FALSE(history().refresh_button()->isEnabled());
  EXPECT_EQ(history().status_label()->text(), "Refreshing the selected date range before saving...");
  ASSERT_TRUE(settled());
  ASSERT_TRUE(wait_until([&] { return !fetch().export_busy(); }, 5000));
  const auto [title, text] = last("warning");
  EXPECT_EQ(title, "Save Trade History");
  EXPECT_TRUE(text.startsWith("Trade history could not be refreshed for export.\n\n")) << text.toStdString();
  EXPECT_TRUE(text.contains("relay is restarting")) << text.toStdString();
  expect_controls_enabled();
}

}  // namespace trade_history_dock_test
}  // namespace vantrel
