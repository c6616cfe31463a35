/*
 * Drives the trade history dock of a real MainWindow with simulated clicks, edits and polls, then
 * checks the widgets, the preferences written to the store and the fetches and redraws the dock
 * asks for. The fixture builds the window over a temporary store, a clock the tests set by hand,
 * fake prompts and a recorder that answers for the history sources. Call open() first, and
 * open_dock() before touching the table, since the dock does not exist until its tab is clicked.
 * No fetch delivers rows here, so seed_rows() writes them in the layout the click handlers read.
 * Column and preset state goes through the store, so several tests write a key, refresh or open,
 * and read the key back.
 */
#include "ui/main_window_trade_history.h"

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
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>
#include <mutex>

#include "core/async.h"
#include "core/clock.h"
#include "presentation/shell/dock_policy.h"
#include "storage/sqlite_store.h"
#include "support/loopback_relay.h"
#include "support/shell_dialog_fakes.h"
#include "support/temp_store.h"
#include "theming/theme_manager.h"
#include "trading/demo_engine.h"
#include "ui/main_window.h"
#include "ui/main_window_commands.h"
#include "ui/main_window_docks.h"
#include "ui/main_window_journal.h"
#include "ui/main_window_menus.h"
#include "ui/main_window_positions_monitor.h"
#include "ui/main_window_risk_lock.h"
#include "ui/main_window_shell_widgets.h"
#include "ui/main_window_theme.h"
#include "ui/main_window_trade_accounts.h"
#include "ui/main_window_trade_columns.h"
#include "ui/main_window_trade_sources.h"
#include "ui/main_window_widgets.h"
#include "ui/trade_tables/trade_table_columns.h"

namespace vantrel {
namespace main_window_trade_history_test {

// Stands where the history fetch, its automatic refreshes and the chart
// overlays plug in, which are not built yet: it records what the dock asks.
struct RecordingHistorySources : ShellTradeSources {
  bool trade_history_inflight() const override { return inflight; }
  void trade_history_refresh(MainWindow&, bool force) override { fetches.push_back(force); }
  // Takes the lock because the poll that leads here may not run on the test's thread. The other
  // recorders write plain fields without it, so they rely on being called from the test's own
  // thread.
  void schedule_trade_history_auto_refresh(MainWindow&, const std::string& reason, int delay_ms) override {
    std::lock_guard lock(mu);
    auto_refreshes.emplace_back(reason, delay_ms);
  }
  bool trade_history_show_on_chart_enabled() const override { return shown_on_chart; }
  void refresh_trade_history_chart_overlays(MainWindow&) override { ++overlay_redraws; }
  // Hands out a copy made under the lock, so a caller can loop over it while further requests are
  // still being added.
  std::vector<std::pair<std::string, int>> auto_refreshes_seen() {
    std::lock_guard lock(mu);
    return auto_refreshes;
  }

  // Set by a test to pretend that a fetch is running. Recording a fetch does not change it, so it
  // keeps its value until the test sets it back.
  bool inflight = false;
  bool shown_on_chart = false;
  // One entry per request in call order, holding its `force` flag; {true, true} means two forced
  // fetches.
  std::vector<bool> fetches;
  int overlay_redraws = 0;
  std::mutex mu;
  std::vector<std::pair<std::string, int>> auto_refreshes;
};

// Noon keeps the instant well away from both midnights, so turning it back into a local date gives
// the same day.
qint64 local_noon_ms(const QDate& day) {
  return QDateTime(day, QTime(12, 0)).toMSecsSinceEpoch();
}

struct HistoryWindow : test::TempStoreTest {
  // The base SetUp has to run first because the lines after it already use `store`. Account 1001
  // and the two symbols are what the demo and relay polls later refer to.
  void SetUp() override {
    test::TempStoreTest::SetUp();
    _install_repo(nullptr);
    ASSERT_EQ(store->replace_demo_accounts_cache({Json{{"account_no", "1001"}, {"leverage", 100}}}), 1);
    ASSERT_TRUE(store->replace_symbols({{"EURUSD", 1}, {"XAUUSD", 2}}).ok);
  }
  // The window holds the store by reference and the clock by pointer, so it goes before the base
  // class tears the store down. The theme is applied to the whole application, and a test may end
  // in light mode, so dark is put back for the next one.
  void TearDown() override {
    window.reset();
    _install_repo(nullptr);
    theming::apply_theme(qApp, "dark", true);
    test::TempStoreTest::TearDown();
  }
  // Replaces a window left from an earlier call, then installs the fakes before showing, so that
  // nothing the shown window asks for bypasses them. Pass false when a test needs no geometry or
  // clicks. The exposure check is an EXPECT because ASSERT cannot be used in a function that
  // returns a value.
  MainWindow& open(bool shown = true) {
    window.reset();
    MainWindow::Options options;
    options.start_collaborators = false;
    // The window keeps a pointer to the fixture's clock, so a later set_wall_ms() moves the day
    // the dock sees without reopening it.
    options.clock = &clock;
    window = std::make_unique<MainWindow>(*store, options);
    window->set_prompts(prompts);
    window->set_trade_sources(sources);
    if (shown) {
      window->resize(1500, 900);
      window->show();
      EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    return *window;
  }
  // Dereferences the pointer unchecked, so open() must have run. The object exists before its dock
  // does: dock() is still null until the tab is first clicked.
  MainWindowTradeHistory& history() { return *window->trade_history_if_built(); }
  MainWindowTradeColumns& columns() { return *window->trade_columns_if_built(); }
  // The user's click on the "Trade History" edge tab.
  void click_history_tab() {
    QTabBar* bar = window->docks().bottom_edge_tabbar();
    ASSERT_NE(bar, nullptr);
    const int index = 2;
    // Ties the hard-coded index to its key, so reordering the edge tabs fails here instead of
    // silently clicking another dock. An ASSERT in a helper leaves the helper, not the calling
    // test.
    ASSERT_STREQ(BOTTOM_EDGE_DOCK_KEYS[index], "history");
    const QPoint at = bar->tabRect(index).center();
    QTest::mouseMove(bar, at);
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, at);
  }
  // The first opening: its forced fetch, and the one the shown dock without
  // rows asks for on the next turn.
  RowOutlineTableWidget* open_dock() {
    click_history_tab();
    EXPECT_NE(history().dock(), nullptr);
    EXPECT_TRUE(history().dock() && history().dock()->isVisible());
    // Waits for the second, delayed request as well, so a test that clears `fetches` afterwards
    // does not find a late one from the opening. The count starts at zero per test, so this wait
    // is meaningful for the first opening only.
    EXPECT_TRUE(wait_until([&] { return sources->fetches.size() >= 2; }, 2000));
    return history().table();
  }
  // Texts in column order, sort marker included. A sorted column therefore reads "P/L ▲2", and
  // looking for plain "P/L" will not find it.
  QStringList labels() {
    QStringList out;
    RowOutlineTableWidget* table = history().table();
    for (int i = 0; i < table->columnCount(); ++i) out << table->horizontalHeaderItem(i)->text();
    return out;
  }
  // Clicks the middle of the section whose text matches exactly, so a sorted column must be named
  // with its current marker, as in "P/L ▲2".
  void click_header(const QString& label, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    RowOutlineTableWidget* table = history().table();
    const int section = labels().indexOf(label);
    ASSERT_GE(section, 0) << label.toStdString();
    QHeaderView* header = table->horizontalHeader();
    table->horizontalScrollBar()->setValue(header->sectionPosition(section));
    QApplication::processEvents();
    // Read after scrolling and processing events: the scroll bar limits its value, so a section
    // near the right end does not land at the left edge and its place cannot be assumed.
    const int x = header->sectionViewportPosition(section) + header->sectionSize(section) / 2;
    const QPoint at(x, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, modifiers, at);
  }
  // Reads the key for the account selected at the moment of the call; switching accounts between
  // two calls makes them read different keys.
  std::string pref(const std::string& key) {
    return store->get_state("trade_history_pref:" + selected_key() + ":" + key);
  }
  // The data-only account and an empty key share the "global" preferences, so pref("to") then
  // reads "trade_history_pref:global:to".
  std::string selected_key() {
    const std::string key = window->trade_accounts()._selected_trade_account_ref().key;
    return key == "vantrel:data-only" || key.empty() ? std::string("global") : key;
  }
  // Gives a null Json when the stored text does not parse, so contains() on the result is false
  // rather than an error.
  Json stored_columns() {
    const std::optional<Json> value = parse_json(store->get_state(STATE_KEY_TRADE_HISTORY_COLUMNS));
    return value ? *value : Json();
  }
  // Clicks the toggle only when the mode differs, so asking for the current mode leaves it alone.
  // The last check catches a click that did not take effect.
  void switch_theme(const std::string& mode) {
    QAbstractButton* toggle = window->shell_widgets().theme_switch;
    ASSERT_NE(toggle, nullptr);
    if (window->theme_family().mode() != mode) toggle->click();
    ASSERT_EQ(window->theme_family().mode(), mode);
  }
  // Rows as the table's redraw writes them: texts and the row marker in column 0.
  void seed_rows(const Json& rows, const std::set<long long>& expanded = {}) {
    RowOutlineTableWidget* table = history().table();
    // Cells are filled by position, so the columns must be the displayed ones in displayed order;
    // a list of all definitions would shift the texts once a column is hidden.
    const std::vector<TradeTableColumn> shown = columns()._trade_history_displayed_column_defs();
    // Uses the dock's own sorting, so row numbers in the tests follow the sort in force when
    // seeding. Changing the sort later does not move rows already seeded.
    const Json sorted = history()._sorted_trade_history_rows(rows);
    int r = 0;
    table->setRowCount(0);
    for (const Json& row : sorted) {
      const long long id = MainWindowTradeHistory::_trade_history_row_id(row);
      const int partials = row.value("partial_count", 0);
      table->insertRow(r);
      for (std::size_t c = 0; c < shown.size(); ++c) {
        const std::string& key = shown[c].key;
        QString text;
        if (key == "status") {
          text = QString::fromStdString(MainWindowTradeHistory::_trade_history_status_info(row).label);
        } else if (row.contains(key)) {
          // Strings are taken as they are because dump() would put quotes around them; numbers go
          // through dump().
          text = QString::fromStdString(row[key].is_string() ? row[key].get<std::string>() : row[key].dump());
        } else {
          text = QStringLiteral("-");
        }
        table->setItem(r, static_cast<int>(c), new QTableWidgetItem(text));
      }
      // The marker sits in column 0 whatever column is clicked, which is how a click on Symbol or
      // Partials can be traced to its trade id.
      table->item(r, 0)->setData(Qt::UserRole, QVariantMap{{TRADE_HISTORY_ROW_KIND, "trade"},
                                                           {TRADE_HISTORY_ROW_TRADE_ID, id},
                                                           {TRADE_HISTORY_ROW_PARTIAL_COUNT, partials}});
      ++r;
      if (!expanded.count(id)) continue;
      // Partial rows follow their trade directly and count from 1. With trade 11 expanded (2
      // partials) and trade 12 below it, rows 0 to 3 are 11, deal 1, deal 2 and 12.
      for (int p = 1; p <= partials; ++p) {
        table->insertRow(r);
        table->setItem(r, 0, new QTableWidgetItem(QStringLiteral("deal %1").arg(p)));
        table->item(r, 0)->setData(Qt::UserRole, QVariantMap{{TRADE_HISTORY_ROW_KIND, "partial"},
                                                             {TRADE_HISTORY_ROW_TRADE_ID, id},
                                                             {TRADE_HISTORY_ROW_PARTIAL_INDEX, p}});
        ++r;
      }
    }
  }
  // Scrolls first and reads the rectangle afterwards, because visualRect() is relative to the
  // viewport and changes with scrolling. The click goes to the viewport for the same reason.
  void click_cell(int row, const std::string& key) {
    RowOutlineTableWidget* table = history().table();
    const int column = columns()._trade_history_col_index(key);
    ASSERT_GE(column, 0);
    table->scrollTo(table->model()->index(row, column));
    QApplication::processEvents();
    const QRect rect = table->visualRect(table->model()->index(row, column));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
  }

  // Starts at noon on 15 March 2024, the day the expected dates below are counted from. Declared
  // before `window`, so it is also destroyed after it.
  ManualClock clock{local_noon_ms(QDate(2024, 3, 15))};
  std::unique_ptr<MainWindow> window;
  std::shared_ptr<test::FakePrompts> prompts = std::make_shared<test::FakePrompts>();
  std::shared_ptr<RecordingHistorySources> sources = std::make_shared<RecordingHistorySources>();
};

TEST_F(HistoryWindow, TheEdgeTabOpensTheDockAsBuilt) {
  open();
  QTabBar* bar = window->docks().bottom_edge_tabbar();
  EXPECT_TRUE(bar->isTabEnabled(2));
  EXPECT_TRUE(bar->tabToolTip(2).isEmpty());
  EXPECT_TRUE(window->menus().action(CommandId::TradeHistory)->isEnabled());
  // The window is open but the dock is built lazily, so there is nothing to find until the tab is
  // clicked.
  EXPECT_EQ(history().dock(), nullptr);

  RowOutlineTableWidget* table = open_dock();
  ASSERT_NE(table, nullptr);
  QDockWidget* dock = history().dock();
  EXPECT_EQ(dock->objectName(), "tradeHistoryDock");
  EXPECT_EQ(dock->windowTitle(), "Trade History");
  EXPECT_EQ(window->docks().dock_by_edge_tab_key("history"), dock);
  EXPECT_EQ(edge_tab_index(bar), 2);
  EXPECT_EQ(dock->minimumSize(), QSize(980, 260));
  EXPECT_TRUE(window->dockWidgetArea(dock) == Qt::BottomDockWidgetArea);
  // Opening asks for a forced fetch, and the dock shown with no rows once more.
  EXPECT_EQ(sources->fetches, (std::vector<bool>{true, true}));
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
  // Saving and the chart switch are the history's later parts: off, and they say so.
  EXPECT_FALSE(history().save_button()->isEnabled());
  EXPECT_EQ(history().save_button()->toolTip(), "Not available yet.");
  EXPECT_FALSE(history().show_on_chart_check()->isEnabled());
  EXPECT_EQ(history().show_on_chart_check()->toolTip(), "Not available yet.");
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
  EXPECT_EQ(
      history().hint_label()->text(),
      "Tip: click a header to add/toggle sorting. Ctrl+click removes that column from sorting. Click the "
      "Partials count to expand close details.");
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
  // Checks two things at once: indexOf() needs the exact marked text, so the default sort must be
  // Open Time descending as first key, and the column must stand at zero-based position 17.
  EXPECT_EQ(labels().indexOf(QString::fromUtf8("Open Time ▼1")), 17);

  // The tab again hides it; the corner command shows it again.
  click_history_tab();
  EXPECT_FALSE(dock->isVisible());
  window->menus().action(CommandId::TradeHistory)->trigger();
  EXPECT_TRUE(dock->isVisible());
  // The same object comes back: hiding keeps the dock, and showing it again does not build a
  // second one.
  EXPECT_EQ(window->docks().dock_by_edge_tab_key("history"), dock);
}

TEST_F(HistoryWindow, ColumnsFollowThePreferenceAndTheAccount) {
  // Stored before `known` existed, with two hidden columns.
  Json all = Json::array();
  // Leaves out two keys to imitate a user who hid them. Without a `known` list the stored value
  // cannot say whether they were hidden or did not exist yet.
  for (const TradeTableColumn& c : trade_history_column_defs(false, false))
    if (c.key != "swap" && c.key != "comment") all.push_back(c.key);
  ASSERT_TRUE(store->set_state(STATE_KEY_TRADE_HISTORY_COLUMNS, Json{{"visible", all}}.dump()));
  open();
  // The journal feature changes the set of columns, so the expectations below take its state from
  // the window instead of assuming it.
  const bool journal = window->journal()._journal_feature_enabled();
  RowOutlineTableWidget* table = open_dock();
  // Upgraded on the first read: `known` written, the hidden ones still hidden.
  EXPECT_TRUE(stored_columns().contains("known"));
  EXPECT_FALSE(labels().contains("Swap"));
  EXPECT_FALSE(labels().contains("Comment"));

  // A key missing from `known` is new and shows.
  Json value = stored_columns();
  auto& known = value["known"];
  // Removes Swap from `known` while it is also absent from `visible`, which is how a newly added
  // column looks. Comment stays in `known`, so its absence from `visible` still means the user hid
  // it.
  known.erase(std::find(known.begin(), known.end(), Json("swap")));
  ASSERT_TRUE(store->set_state(STATE_KEY_TRADE_HISTORY_COLUMNS, value.dump()));
  // The layout is read from the store again here; writing the state alone does not change the
  // table.
  columns()._refresh_trade_history_layout();
  EXPECT_TRUE(labels().contains("Swap"));
  EXPECT_FALSE(labels().contains("Comment"));

  // No preference: every column in definition order at its default width.
  ASSERT_TRUE(store->set_state(STATE_KEY_TRADE_HISTORY_COLUMNS, ""));
  columns()._refresh_trade_history_layout();
  const std::vector<TradeTableColumn> defs = trade_history_column_defs(journal, false);
  ASSERT_EQ(table->columnCount(), static_cast<int>(defs.size()));
  for (int i = 0; i < table->columnCount(); ++i) {
    const int readable = MainWindowTradeColumns::_table_header_readable_column_width(table, i, {});
    // A column gets the larger of its default width and the width its header text needs, so a long
    // title is not cut off.
    EXPECT_EQ(table->columnWidth(i), std::max(defs[i].width, readable)) << defs[i].key;
  }

  // A broker account: its two times after Close Time, before Comment.
  (void)window->trade_accounts()._set_selected_trade_account_state("broker:local:7", false);
  columns()._refresh_trade_history_layout();
  QStringList shown = labels();
  const int close = shown.indexOf("Close Time");
  ASSERT_GE(close, 0);
  EXPECT_EQ(shown.mid(close + 1, 2), (QStringList{"Broker Open", "Broker Close"}));
  if (!journal) EXPECT_EQ(shown.at(close + 3), "Comment");

  // A resize keeps the other widths; nothing checked is refused.
  table->horizontalHeader()->resizeSection(columns()._trade_history_col_index("symbol"), 140);
  table->horizontalHeader()->resizeSection(columns()._trade_history_col_index("profit"), 150);
  EXPECT_EQ(stored_columns()["widths"]["symbol"], 140);
  EXPECT_EQ(stored_columns()["widths"]["profit"], 150);
  // Runs `steps` on the columns dialog in place of a blocking exec(). The click on the button must
  // reach on_exec before it returns, because the callback is cleared right after; it refers to
  // `steps` by reference and must not outlive this call.
  const auto run_dialog = [&](const std::function<void(QDialog&, QListWidget&, QDialogButtonBox&)>& steps) {
    prompts->on_exec = [&](QDialog& dialog) {
      steps(dialog, *dialog.findChild<QListWidget*>(), *dialog.findChild<QDialogButtonBox*>());
      return dialog.result();
    };
    history().columns_button()->click();
    prompts->on_exec = nullptr;
  };
  run_dialog([](QDialog&, QListWidget& list, QDialogButtonBox& box) {
    for (int i = 0; i < list.count(); ++i) list.item(i)->setCheckState(Qt::Unchecked);
    box.button(QDialogButtonBox::Save)->click();
    // Save with nothing checked is refused and leaves the dialog open, so Cancel is needed to end
    // it.
    box.button(QDialogButtonBox::Cancel)->click();
  });
  EXPECT_EQ(prompts->count("warning"), 1);
  EXPECT_EQ(prompts->asked.back().text, "Select at least one column.");
  // The refused Save and the Cancel leave the stored widths alone.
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
  // This resize stores the layout while the broker columns are not displayed. Saving just the
  // displayed columns at this point would lose the fact that Broker Open was hidden and Broker
  // Close was not.
  table->horizontalHeader()->resizeSection(columns()._trade_history_col_index("volume"), 120);
  (void)window->trade_accounts()._set_selected_trade_account_state("broker:local:7", false);
  columns()._refresh_trade_history_layout();
  EXPECT_FALSE(labels().contains("Broker Open"));
  EXPECT_TRUE(labels().contains("Broker Close"));
  // The Profit width set earlier survives two account switches, a dialog Save and the resize of
  // another column.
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
  // The rule from the loop above, with 92 as the default width of Symbol; the 140 set by hand is
  // gone.
  EXPECT_EQ(table->columnWidth(symbol),
            std::max(92, MainWindowTradeColumns::_table_header_readable_column_width(table, symbol, {})));
}

TEST_F(HistoryWindow, HeaderClicksSortAndMarkTheColumns) {
  open();
  open_dock();
  int redraws = 0;
  MainWindowTradeHistory::Hooks hooks;
  // Adds 1 for a redraw that may be deferred and 100 for one that may not, so a single total shows
  // both how many there were and of which kind.
  hooks.refresh_window = [&](bool allow_defer) { redraws += allow_defer ? 1 : 100; };
  history().set_hooks(hooks);
  // Rows 1 and 3 share open_time 100, so a second sort key is what decides between them, while row
  // 2 with 200 stays first under Open Time descending.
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
  // With no second key the tied rows keep their input order, 1 before 3.
  EXPECT_EQ(order(), (std::vector<long long>{2, 1, 3}));

  click_header("P/L");
  EXPECT_TRUE(labels().contains(QString::fromUtf8("P/L ▲2")));
  // P/L ascending breaks the tie: -2.0 of row 3 comes before 5.0 of row 1. Row 2 stays first
  // because P/L is the second key.
  EXPECT_EQ(order(), (std::vector<long long>{2, 3, 1}));
  EXPECT_EQ(redraws, 1);  // deferred
  click_header(QString::fromUtf8("P/L ▲2"));
  EXPECT_TRUE(labels().contains(QString::fromUtf8("P/L ▼2")));
  EXPECT_EQ(order(), (std::vector<long long>{2, 1, 3}));
  click_header("Symbol");
  // A newly clicked column goes in directly behind Open Time and pushes the earlier keys back, so
  // P/L moves from 2 to 3 with its direction kept.
  EXPECT_TRUE(labels().contains(QString::fromUtf8("Symbol ▲2")));
  EXPECT_TRUE(labels().contains(QString::fromUtf8("P/L ▼3")));
  click_header(QString::fromUtf8("Symbol ▲2"), Qt::ControlModifier);
  EXPECT_TRUE(labels().contains("Symbol"));
  // Taking Symbol out closes the gap: P/L is renumbered from 3 to 2.
  EXPECT_TRUE(labels().contains(QString::fromUtf8("P/L ▼2")));
  click_header("Swap", Qt::ControlModifier);  // not a key: nothing changes
  // `false` is descending. Open Time is not in the list although its header shows ▼1: it is the
  // built-in first key, and the specs hold just what the user added.
  EXPECT_EQ(history().sort_specs(), (TradeHistorySortSpecs{{"profit", false}}));
  // A click on Open Time drops the added keys rather than flipping its own direction.
  click_header(QString::fromUtf8("Open Time ▼1"));
  EXPECT_TRUE(history().sort_specs().empty());
  EXPECT_TRUE(labels().contains("P/L"));
  // Six header clicks gave six deferred redraws. The Ctrl+click on Swap is among them: it changes
  // no key but still asks for a redraw.
  EXPECT_EQ(redraws, 6);

  // The status column's texts of the deal reasons.
  seed_rows(rows);
  const int status = columns()._trade_history_col_index("status");
  QStringList texts;
  for (int r = 0; r < 3; ++r) texts << history().table()->item(r, status)->text();
  // Without added keys the seeded order is 2, 1, 3, so close reasons 4, 5 and 0 read SL, TP and
  // Manual.
  EXPECT_EQ(texts, (QStringList{"SL", "TP", "Manual"}));
}

TEST_F(HistoryWindow, CellClicksSelectAndExpandTrades) {
  open();
  open_dock();
  int redraws = 0;
  MainWindowTradeHistory::Hooks hooks;
  // Counts requests without redrawing, so the table keeps its old rows until the test calls
  // seed_rows() again.
  hooks.refresh_window = [&](bool) { ++redraws; };
  history().set_hooks(hooks);
  const Json rows = Json::array({{{"id", 11}, {"open_time", 300}, {"partial_count", 2}},
                                 {{"id", 12}, {"open_time", 200}, {"partial_count", 0}}});
  seed_rows(rows);
  // Switched on before the clicks, because the overlay counts below expect a redraw for each of
  // the selections.
  sources->shown_on_chart = true;

  // A click on a Partials count above zero does both jobs: it selects the trade and expands it,
  // which needs a table redraw as well as an overlay redraw.
  click_cell(0, "partial_count");
  EXPECT_EQ(history().selected_trade_id(), 11);
  EXPECT_EQ(history().expanded_ids(), (std::set<long long>{11}));
  EXPECT_EQ(history().table()->outlined_rows(), (std::set<int>{0}));
  EXPECT_EQ(redraws, 1);
  EXPECT_EQ(sources->overlay_redraws, 1);

  // The redraw lists the two partial rows; one of them selects its trade.
  seed_rows(rows, history().expanded_ids());
  // Two trades plus the two partial rows of trade 11; trade 12 has moved from row 1 to row 3.
  ASSERT_EQ(history().table()->rowCount(), 4);
  click_cell(3, "partial_count");  // the trade without partials only selects
  EXPECT_EQ(history().selected_trade_id(), 12);
  EXPECT_EQ(history().expanded_ids().size(), 1u);
  EXPECT_EQ(redraws, 1);
  // Row 2 is the second partial of trade 11. Its marker carries the trade's id, so the selection
  // goes to 11 although the row is not the trade's own.
  click_cell(2, "symbol");
  EXPECT_EQ(history().selected_trade_id(), 11);
  // Three selections so far (11, 12 and 11 again), while the table redraw count has stayed at 1.
  EXPECT_EQ(sources->overlay_redraws, 3);

  // A second click on the same count collapses the trade and asks for another table redraw.
  click_cell(0, "partial_count");
  EXPECT_TRUE(history().expanded_ids().empty());
  EXPECT_EQ(redraws, 2);
  // An account change lists no partial closes.
  click_cell(0, "partial_count");
  window->trade_accounts()._reset_trade_history_runtime_state();
  EXPECT_TRUE(history().expanded_ids().empty());
}

TEST_F(HistoryWindow, PresetsOnAnInjectedDayAndTheirPreferences) {
  // A choice from an earlier run, and its RR candles.
  ASSERT_TRUE(store->set_state("trade_history_pref:global:preset", "prev_month"));
  ASSERT_TRUE(store->set_state("trade_history_pref:global:rr_candles", "6"));
  // Another account's choice, to show that opening the window rewrites the preset of the selected
  // account alone.
  ASSERT_TRUE(store->set_state("trade_history_pref:vantrel:demo:1001:preset", "7d"));
  // The preferences have to be in the store before this call, since opening the window already
  // replaces the global preset.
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
  // Drops the requests of the opening, so that the count after the loop covers the range choices
  // alone.
  sources->fetches.clear();

  struct Case {
    const char* label;
    qint64 now_ms;
    QDate from, to;
  };
  // To is the first day no longer included. Last 7 Days on 15 March covers the 9th to the 15th, so
  // To is the 16th; Previous Month on 10 January goes back into December 2023 and ends on 1
  // January.
  const Case cases[] = {
      {"Previous Month", local_noon_ms({2024, 3, 15}), {2024, 2, 1}, {2024, 3, 1}},
      {"Last 7 Days", local_noon_ms({2024, 3, 15}), {2024, 3, 9}, {2024, 3, 16}},
      {"Previous Month", local_noon_ms({2024, 1, 10}), {2023, 12, 1}, {2024, 1, 1}},
  };
  for (const Case& c : cases) {
    // Must come before the choice of the preset, which takes its dates from the clock at that
    // moment.
    clock.set_wall_ms(c.now_ms);
    // Going through Custom makes the next line a real change of index. A combo box does not signal
    // when the index set is the one it already has.
    combo->setCurrentIndex(combo->findText("Custom"));
    combo->setCurrentIndex(combo->findText(c.label));
    EXPECT_EQ(history().from_edit()->date(), c.from) << c.label;
    EXPECT_EQ(history().to_edit()->date(), c.to) << c.label;
    EXPECT_EQ(pref("from"), c.from.toString("yyyy-MM-dd").toStdString()) << c.label;
    EXPECT_EQ(pref("to"), c.to.toString("yyyy-MM-dd").toStdString()) << c.label;
  }
  EXPECT_EQ(pref("preset"), "prev_month");
  EXPECT_EQ(pref("rr_candles"), "6");
  // Three presets plus two returns to Custom make five. In the first round the combo already stood
  // on Custom, so that step sent no signal and fetched nothing.
  EXPECT_EQ(sources->fetches.size(), 5u);  // every range chosen fetches

  // A date edit only saves and turns the range Custom; it fetches nothing.
  clock.set_wall_ms(local_noon_ms({2024, 3, 15}));
  combo->setCurrentIndex(combo->findText("Today"));
  // Choosing Today has just fetched, so the list is emptied to show that the date edit adds
  // nothing.
  sources->fetches.clear();
  history().to_edit()->setDate({2024, 3, 20});
  EXPECT_EQ(combo->currentText(), "Custom");
  EXPECT_EQ(pref("to"), "2024-03-20");
  EXPECT_TRUE(sources->fetches.empty());

  // A From typed but not confirmed counts at Refresh, which turns Today into Custom.
  combo->setCurrentIndex(combo->findText("Today"));
  sources->fetches.clear();
  // The date edit's inner line edit, needed to put in text without going through setDate().
  QLineEdit* typed = history().from_edit()->findChild<QLineEdit*>();
  ASSERT_NE(typed, nullptr);
  {
    // Text the edit has not taken in yet, as while the user still types.
    const QSignalBlocker pending(typed);
    typed->setText("2024-03-01");
  }
  // The date edit still holds the old date: with the signals blocked it has not heard of the new
  // text. Refresh therefore has to take the text in before it uses the range.
  EXPECT_EQ(history().from_edit()->date(), QDate(2024, 3, 15));
  QTest::mouseClick(history().refresh_button(), Qt::LeftButton);
  EXPECT_EQ(history().from_edit()->date(), QDate(2024, 3, 1));
  EXPECT_EQ(combo->currentText(), "Custom");
  EXPECT_EQ(pref("from"), "2024-03-01");
  EXPECT_EQ(pref("preset"), "custom");
  // One forced fetch in all: the switch to Custom that Refresh causes does not add a second,
  // unlike choosing Custom in the combo.
  EXPECT_EQ(sources->fetches, (std::vector<bool>{true}));
  // The range the fetch and the review mode ask for.
  EXPECT_EQ(window->risk_lock().host().trade_history_current_range(*window),
            (std::pair<long long, long long>{QDateTime(QDate(2024, 3, 1), QTime(0, 0)).toSecsSinceEpoch(),
                                             QDateTime(QDate(2024, 3, 16), QTime(0, 0)).toSecsSinceEpoch()}));
  history().to_edit()->setDate({2024, 3, 1});  // To not later than From: one day
  // The edited To equals From, 1 March, which would be an empty range; the range used ends at
  // midnight on 2 March instead.
  EXPECT_EQ(history()._trade_history_current_range().second, QDateTime(QDate(2024, 3, 2), QTime(0, 0)));

  // A dynamic preset follows the day at the next fetch; a fixed one keeps its dates.
  combo->setCurrentIndex(combo->findText("Today"));
  clock.set_wall_ms(local_noon_ms({2024, 3, 16}));
  // Moving the clock alone changes nothing; this call recomputes the dates of a preset that
  // follows the day.
  history()._trade_history_sync_dynamic_range();
  EXPECT_EQ(history().from_edit()->date(), QDate(2024, 3, 16));
  // Chosen on the 16th, so From is the 15th. Yesterday counts as fixed: with the clock on the 18th
  // the sync leaves the 15th in place rather than moving to the 17th.
  combo->setCurrentIndex(combo->findText("Yesterday"));
  clock.set_wall_ms(local_noon_ms({2024, 3, 18}));
  history()._trade_history_sync_dynamic_range();
  EXPECT_EQ(history().from_edit()->date(), QDate(2024, 3, 15));
}

TEST_F(HistoryWindow, AnUnknownSavedPresetReadsTodayAndEachAccountHasItsOwn) {
  open();
  (void)window->trade_accounts()._set_selected_trade_account_state("vantrel:demo:1001", false);
  ASSERT_TRUE(store->set_state("trade_history_pref:vantrel:demo:1001:preset", "weekly"));
  // Not a number, so the dock falls back to its default of 3 candles.
  ASSERT_TRUE(store->set_state("trade_history_pref:vantrel:demo:1001:rr_candles", "x"));
  // The preferences are read when the dock is built, so both bad values had to be stored under the
  // selected account before this.
  open_dock();
  EXPECT_EQ(history().range_combo()->currentText(), "Today");
  EXPECT_EQ(history().from_edit()->date(), QDate(2024, 3, 15));
  EXPECT_EQ(history().to_edit()->date(), QDate(2024, 3, 16));
  EXPECT_EQ(history().rr_candles(), 3);
  // The fallback is also written back, so the unknown value is gone from the store.
  EXPECT_EQ(pref("preset"), "today");
  // After an account change the dock keeps its range and saves it under the new account.
  (void)window->trade_accounts()._set_selected_trade_account_state("vantrel:data-only", false);
  history().range_combo()->setCurrentIndex(history().range_combo()->findText("Last 30 Days"));
  EXPECT_EQ(store->get_state("trade_history_pref:global:preset"), "30d");
  // The account selected before keeps its own preset; the later choice went to the global key.
  EXPECT_EQ(store->get_state("trade_history_pref:vantrel:demo:1001:preset"), "today");
}

TEST_F(HistoryWindow, TheRrCandlesApplyOnceTheSpinRests) {
  open();
  open_dock();
  QSpinBox* spin = history().rr_candles_spin();
  QTimer* timer = history().rr_candles_apply_timer();
  ASSERT_NE(timer, nullptr);
  // 3 to 6 and back within the debounce: nothing stored, nothing redrawn.
  spin->setValue(6);
  // Both changes fall within one run of the timer. When it fires, the value equals the 3 already
  // in force, so there is nothing to apply.
  spin->setValue(3);
  EXPECT_TRUE(timer->isActive());
  ASSERT_TRUE(wait_until([&] { return !timer->isActive(); }, 2000));
  QApplication::processEvents();
  EXPECT_EQ(sources->overlay_redraws, 0);
  EXPECT_EQ(history().rr_candles(), 3);
  EXPECT_EQ(pref("rr_candles"), "3");

  spin->setValue(8);
  ASSERT_TRUE(wait_until([&] { return history().rr_candles() == 8; }, 2000));
  // The redraw is asked for although `shown_on_chart` is false here. The move from 3 to 8 gives
  // exactly one request.
  EXPECT_EQ(sources->overlay_redraws, 1);
  EXPECT_EQ(pref("rr_candles"), "8");
}

TEST_F(HistoryWindow, PaddingFollowsTheBrokerOffset) {
  open(false);
  MainWindowTradeAccounts& accounts = window->trade_accounts();
  // Broker time contexts are stored under the account key with a "trade-account:" prefix, while
  // the selection call below takes the bare account key.
  const std::string key = "trade-account:broker:local:7";
  (void)accounts._set_selected_trade_account_state("broker:local:7", false);
  // Offset and padding in seconds. In hours the pairs are 3 to 6, 10 to 12 and 80 to 72, so the
  // padding is no fixed multiple of the offset, and for a very large offset it stays below it.
  for (const auto& [offset, padding] :
       {std::pair{10800, 21600}, std::pair{36000, 43200}, std::pair{288000, 259200}}) {
    // Stamped with the test clock's time, so the context is as recent as the window's own idea of
    // now. Each round replaces the context of the round before under the same key.
    accounts.sources.remember_broker_time_context(
        {{"broker_utc_offset_sec", offset}, {"valid", true}, {"generated_at_utc_msc", clock.wall_ms()}}, key);
    EXPECT_EQ(history()._trade_history_time_padding_seconds(key), padding) << offset;
  }
  EXPECT_TRUE(history()._selected_trade_context_uses_broker_time());
  (void)accounts._set_selected_trade_account_state("vantrel:remote:3", false);
  EXPECT_FALSE(history()._selected_trade_context_uses_broker_time());
  // An account that does not use broker time gets no padding.
  EXPECT_EQ(history()._trade_history_time_padding_seconds("trade-account:vantrel:remote:3"), 0);
  // The key itself names a broker account: its context still pads.
  EXPECT_EQ(history()._trade_history_time_padding_seconds(key), 259200);
}

TEST_F(HistoryWindow, ADemoOpeningAsksForTheHistoryAndARelayOpeningDoesNot) {
  open(false);
  auto* monitor = installed_positions_monitor(*window);
  ASSERT_NE(monitor, nullptr);
  // Counts the bootstrap requests and, on the way, checks the delay of all requests so far: 250 ms
  // for a bootstrap, 800 ms for any other reason. Since it runs inside wait_until(), the delays
  // are checked again on each try.
  const auto bootstraps = [&] {
    int n = 0;
    for (const auto& [reason, delay] : sources->auto_refreshes_seen()) {
      EXPECT_EQ(delay, reason == "bootstrap" ? 250 : 800) << reason;
      n += reason == "bootstrap";
    }
    return n;
  };
  // Two EURUSD bars a minute apart, the later one at the test clock's current time. The clock
  // gives milliseconds and the bar time is in seconds, hence the division.
  demo_push_live_bar("EURUSD", "M1", {{"time", clock.wall_ms() / 1000 - 60}, {"close", 1.1}});
  demo_push_live_bar("EURUSD", "M1", {{"time", clock.wall_ms() / 1000}, {"close", 1.1}});
  window->trade_accounts()._select_trade_account_demo("1001");
  ASSERT_TRUE(wait_until([&] { return bootstraps() == 1; }, 5000));  // the account's first snapshot
  // Lets the first poll finish, so that the next one starts as a poll of its own.
  ASSERT_TRUE(wait_until([&] { return !monitor->poll_inflight(); }, 5000));
  monitor->_schedule_live_trades_poll(true);
  // Requires a second worker to have started and finished. Without this the unchanged count below
  // could just mean that the poll had not run yet.
  ASSERT_TRUE(wait_until([&] { return monitor->workers_started() >= 2 && !monitor->poll_inflight(); }, 5000));
  EXPECT_EQ(bootstraps(), 1);  // nothing changed
  // Places the order with the demo engine directly, not through the window, so the next poll is
  // what has to notice the new position.
  const Result<Json> order = demo_order_create_call("demo:1001", "EURUSD", "buy", 0.1);
  ASSERT_TRUE(order.ok) << order.error;
  monitor->_schedule_live_trades_poll(true);
  ASSERT_TRUE(wait_until([&] { return bootstraps() == 2; }, 5000));

  // A relay account: its first poll asks, an opening afterwards does not.
  window->trade_accounts()._select_trade_account_vantrel();
  test::LoopbackRelay relay;
  // Atomic because the relay's answers read it while the test changes it, possibly from another
  // thread.
  std::atomic<int> tickets{0};
  // Lists `tickets` open positions, numbered from 501, for positions.list; other commands get an
  // empty list of orders. Raising the count thus looks like a trade opened on the remote side.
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
  // Workers already started for the demo account are counted in, so the later check is relative to
  // this number.
  const int before = monitor->workers_started();
  monitor->_schedule_live_trades_poll(true);
  ASSERT_TRUE(wait_until([&] { return bootstraps() == 3; }, 5000));
  ASSERT_TRUE(wait_until([&] { return !monitor->poll_inflight(); }, 5000));
  tickets = 1;
  monitor->_schedule_live_trades_poll(true);
  // Two more workers than before: the first relay poll and the one that sees the new ticket, both
  // finished.
  ASSERT_TRUE(wait_until(
      [&] { return monitor->workers_started() >= before + 2 && !monitor->poll_inflight(); }, 5000));
  // Shows that the new position did arrive, so the unchanged count below means the opening was
  // seen and did not ask, not that it was missed.
  ASSERT_TRUE(wait_until([&] { return (*monitor->live_trades_positions()).size() == 1; }, 5000));
  EXPECT_EQ(bootstraps(), 3);
}

TEST_F(HistoryWindow, ShowingTheDockFetchesAgainOnlyWhileNoFetchRuns) {
  open();
  open_dock();
  ASSERT_EQ(sources->fetches.size(), 2u);
  // Opened again while a fetch runs: the opening's own fetch, no second one.
  click_history_tab();
  // Set while the dock is hidden, so that the showing on the next line already finds a fetch
  // running.
  sources->inflight = true;
  click_history_tab();
  ASSERT_TRUE(history().dock()->isVisible());
  // Two turns of the event loop give a delayed second request the chance to appear before the
  // count is checked.
  QApplication::processEvents();
  QApplication::processEvents();
  EXPECT_EQ(sources->fetches.size(), 3u);
  // Without rows and without a running fetch the shown dock asks for one.
  click_history_tab();
  sources->inflight = false;
  click_history_tab();
  // Three from before plus two for this opening: its own forced fetch and the delayed one, as the
  // table has no rows and nothing is running.
  ASSERT_TRUE(wait_until([&] { return sources->fetches.size() == 5u; }, 2000));
}

TEST_F(HistoryWindow, TheThemeToggleRestylesTheDock) {
  open();
  open_dock();
  QDockWidget* dock = history().dock();
  // Light comes first, so the dark round has to toggle and is not satisfied by the state the
  // window started in.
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
  // Names a folder to keep the pictures in. When it is not set, the test still draws the dock in
  // both themes and checks that there is an image, but writes no files.
  const QString keep = qEnvironmentVariable("VANTREL_SCREENSHOT_DIR");
  open();
  open_dock();
  Json rows = Json::array();
  const char* symbols[] = {"EURUSD", "XAUUSD", "GBPUSD", "USDJPY"};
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
  // Id 9002 is the row with i == 2, the one with partials, so the table shows the 8 trades and 2
  // partial rows.
  seed_rows(rows, {9002});
  // Written by hand because the recorder delivers no rows, so no finished fetch sets this text.
  history().status_label()->setText("Showing 8 closed trade(s).");
  for (const char* mode : {"dark", "light"}) {
    switch_theme(mode);
    // Runs the event loop for a moment so the new styles are laid out and painted before the
    // window is grabbed.
    QTest::qWait(60);
    const QImage shot = window->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    if (!keep.isEmpty()) {
      QDir().mkpath(keep);
      shot.save(keep + QStringLiteral("/trade_history_%1.png").arg(mode));
    }
  }
}

}  // namespace main_window_trade_history_test
}  // namespace vantrel
