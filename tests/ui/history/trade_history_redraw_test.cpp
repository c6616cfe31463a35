// The Trade History window's redraw on a real window: a demo account's
// closed trades from the real demo store (one closed in two partials and a
// final close), a disconnected account, review-only mode over a signed
// risk lock, the table rebuilt only when what it shows changed, the Journal
// and Video links, and requests coalesced on the window's scheduler and held
// back by a chart gesture.
#include "ui/history/trade_history_redraw.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QTimeZone>
#include <QToolButton>

#include <memory>
#include <optional>
#include <string>

#include "charting/native/native_chart_view.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/features.h"
#include "core/journal_settings.h"
#include "core/value_rules.h"
#include "storage/sqlite_store.h"
#include "support/main_window_test_access.h"
#include "support/manual_scheduler.h"
#include "support/shell_dialog_fakes.h"
#include "support/temp_store.h"
#include "support/test_files.h"
#include "support/ward_haven_files.h"
#include "theming/theme_manager.h"
#include "trading/demo_engine.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/common/shell_widgets.h"
#include "ui/history/trade_history_cells.h"
#include "ui/history/trade_history_dock.h"
#include "ui/history/trade_history_feature.h"
#include "ui/history/trade_history_overlays.h"
#include "ui/history/trade_history_refresh.h"
#include "ui/history/trade_history_table_model.h"
#include "ui/journal/journal_feature.h"
#include "ui/main_window.h"
#include "ui/shell/docks.h"
#include "ui/shell/theme.h"
#include "ui/trade_tables/trade_columns.h"
#include "ui/trading/risk_lock.h"
#include "ui/widgets/dock_widgets.h"

namespace vantrel {
namespace trade_history_redraw_test {

// The trade journal dialog is not built yet: this one saves every entry it is shown.
class SavingJournalDialogs : public ShellJournalDialogs {
 public:
  // Hands the entry straight back with one value filled in, so clicking a Journal link completes a
  // save without a dialog waiting for input.
  Result<std::optional<Json>> trade_journal(QWidget*, const QString&, const Json&, const Json& entry,
                                            const std::string& key, const QString&, bool) override {
    opened.push_back(key);
    Json saved = entry;
    saved["values"] = Json{{"f1", "done"}};
    return Result<std::optional<Json>>::success(saved);
  }
  std::vector<std::string> opened;
};

// The window is not built in SetUp but by open(), because the review-only test has to write a
// build profile, fill the store and set the clock before the window exists.
struct HistoryRedraw : test::TempStoreTest {
  void SetUp() override {
    test::TempStoreTest::SetUp();
    _install_repo(nullptr);
    ASSERT_EQ(store->replace_demo_accounts_cache({Json{{"account_no", "1001"}, {"leverage", 100}}}), 1);
    ASSERT_TRUE(store->replace_symbols({{"EURUSD", 1}}).ok);
  }
  // The window goes first, while the store it refers to still exists. The profile path and the
  // theme outlive a window, so both are put back for the tests that follow.
  void TearDown() override {
    window.reset();
    _install_repo(nullptr);
    features::set_build_profile_path(QString());
    theming::apply_theme(qApp, "dark", true);
    test::TempStoreTest::TearDown();
  }
  // Call once at the start of a test; the accessors below dereference the window and its dock
  // unchecked. The exposure check is an EXPECT because gtest's ASSERT macros need a function
  // returning void.
  MainWindow& open() {
    MainWindow::Options options = MainWindowTestAccess::quiet();
    options.clock = &clock;
    options.scheduler = &scheduler;
    window = std::make_unique<MainWindow>(*store, options);
    window->set_prompts(prompts);
    window->resize(1600, 900);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return *window;
  }
  TradeHistoryDock& history() { return *window->trade_history_if_built(); }
  TradeHistoryRedraw& redraw() { return *history().redraw(); }
  TradeColumns& columns() { return *window->trade_columns_if_built(); }
  RowOutlineTableView& table() { return *history().table(); }
  // Returns an empty line for a missing row, so a wrong row number is reported as a failure and
  // the caller still gets a valid reference.
  const TradeHistoryTableModel::Line& line(int row) {
    const TradeHistoryTableModel::Line* at = history().table_model()->line(row);
    EXPECT_NE(at, nullptr) << "row " << row;
    // Static, so the reference stays valid after the call returns.
    static const TradeHistoryTableModel::Line none;
    return at ? *at : none;
  }
  void click_history_tab() {
    QTabBar* bar = window->docks().bottom_edge_tabbar();
    ASSERT_NE(bar, nullptr);
    // The history tab is taken by position, as the third tab of the bottom bar; a change in the
    // order of the docks has to be followed here.
    const QPoint at = bar->tabRect(2).center();
    QTest::mouseMove(bar, at);
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, at);
  }
  // The deferred redraw's turn; the dock's own next-turn calls run first.
  void settle() {
    // A fetch answers from its worker.
    EXPECT_TRUE(wait_until([&] { return !history().fetch() || !history().fetch()->inflight(); }, 5000));
    // The worker's answer may still sit in the event queue. Delivering it before the advance lets
    // a redraw it asks for come due in the same settle.
    QApplication::processEvents();
    scheduler.advance(TRADE_HISTORY_WINDOW_REFRESH_DELAY_MS);
  }
  // A cell as the view reads it from the model; `->` reads like an item's.
  struct Cell {
    // Data is read from the model at each call, but the index belongs to the current rows. After a
    // rebuild ask for a new cell instead of keeping an old one.
    QModelIndex index;
    QString text() const { return index.data(Qt::DisplayRole).toString(); }
    QString toolTip() const { return index.data(Qt::ToolTipRole).toString(); }
    // A cell without its own colour yields a default brush, whose style is Qt::NoBrush; the first
    // test uses that to tell "no colour set" from black.
    QBrush foreground() const { return index.data(Qt::ForegroundRole).value<QBrush>(); }
    QBrush background() const { return index.data(Qt::BackgroundRole).value<QBrush>(); }
    QFont font() const { return index.data(Qt::FontRole).value<QFont>(); }
    // Lets a cell returned by value be written like an item pointer, as in cell(0, "id")->text().
    const Cell* operator->() const { return this; }
  };
  Cell cell(int row, const std::string& key) {
    return Cell{table().model()->index(row, columns()._trade_history_col_index(key))};
  }
  // Null when the cell holds no widget or one that is not a tool button, so tests use it to ask
  // whether a link exists.
  QToolButton* link(int row, const std::string& key) {
    return qobject_cast<QToolButton*>(
        table().indexWidget(table().model()->index(row, columns()._trade_history_col_index(key))));
  }
  // Sends the click and does not settle. A redraw it asks for stays queued until the caller
  // settles, which lets a test look at the state in between.
  void click_cell(int row, const std::string& key) {
    const QModelIndex index = table().model()->index(row, columns()._trade_history_col_index(key));
    table().scrollTo(index);
    QApplication::processEvents();
    QTest::mouseClick(table().viewport(), Qt::LeftButton, Qt::NoModifier, table().visualRect(index).center());
  }
  void click_header(const std::string& key) {
    QHeaderView* header = table().horizontalHeader();
    const int section = columns()._trade_history_col_index(key);
    // Scrolls the column to the left edge first, since a click on a section outside the viewport
    // would hit nothing. The x position is read after the scroll, as it is relative to the
    // viewport.
    table().horizontalScrollBar()->setValue(header->sectionPosition(section));
    QApplication::processEvents();
    // The middle of the section keeps clear of its borders, where a press would start a column
    // resize instead of a sort.
    const int x = header->sectionViewportPosition(section) + header->sectionSize(section) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, header->height() / 2));
  }
  QString status() { return history().status_label()->text(); }
  QString hint() { return history().hint_label()->text(); }
  void switch_theme(const std::string& mode) {
    QAbstractButton* toggle = window->shell_widgets().theme_switch;
    ASSERT_NE(toggle, nullptr);
    // The switch is a toggle, so it is clicked only if the mode differs; clicking without the
    // check would leave the wanted theme. The ASSERT after it confirms the result.
    if (window->theme_family().mode() != mode) toggle->click();
    ASSERT_EQ(window->theme_family().mode(), mode);
  }
  // The demo account selected with a live EURUSD price.
  void select_demo() {
    // Two bars a minute apart give the demo broker a current bid and ask, which have to be there
    // before an order is placed. Real time is used because the broker does not follow the manual
    // clock.
    const long long now = QDateTime::currentSecsSinceEpoch();
    for (long long at : {now - 60, now})
      demo_push_live_bar("EURUSD", "M1", {{"time", at}, {"close", 1.1}, {"bid", 1.1}, {"ask", 1.1001}});
    window->trade_accounts()._select_trade_account_demo("1001");
    // The selection's own refresh, on the worker: trades closed while it
    // runs would be answered by it (the running fetch answers a same-range request).
    ASSERT_TRUE(wait_until([&] { return !history().fetch() || !history().fetch()->inflight(); }, 5000));
  }
  // A buy of `volume` closed in the given parts; the remainder closes last.
  void trade_closed_in(double volume, const std::vector<double>& partials) {
    ASSERT_TRUE(demo_order_create_call("demo:1001", "EURUSD", "buy", volume).ok);
    // The new position's ticket is taken from the last entry of the open positions, so the
    // position just opened must be the last one listed.
    const Result<Json> open_rows = demo_positions_list_call("demo:1001");
    ASSERT_TRUE(open_rows.ok && !open_rows.data.empty()) << open_rows.error;
    const long long ticket = to_int_or(open_rows.data.back().at("ticket"), 0);
    // Each part is closed by volume, and the call after the loop names none and closes the rest:
    // 0.3 with parts 0.1 and 0.1 leaves 0.1 for the final close, giving one trade with two
    // partials.
    for (double part : partials) ASSERT_TRUE(demo_position_close_call("demo:1001", ticket, "", part).ok);
    ASSERT_TRUE(demo_position_close_call("demo:1001", ticket).ok);
  }
  // Rows on a connected demo session, without the demo broker's own fetch.
  void show_rows(const Json& rows) {
    // The session matters as much as the rows: without a connected account the redraw lists
    // nothing, whatever rows are set. The table itself changes at the next refresh, which the
    // caller asks for.
    TradeAccounts& accounts = window->trade_accounts();
    (void)accounts._set_selected_trade_account_state("vantrel:demo:1001", false);
    accounts.set_session(Json("demo:1001"), "demo-local", 1, 0);
    window->trade_history_feature().set_rows(rows);
  }
  // Opens the dock without the tab click and settles, so the redraw caused by opening is over
  // before a test notes the rebuild count.
  void open_dock_directly() {
    history()._open_trade_history_window();
    settle();
  }

  ManualClock clock{QDateTime::currentMSecsSinceEpoch()};  // the demo broker stamps closes with the real time
  test::ManualScheduler scheduler{clock};
  // Declared after the clock and the scheduler it uses, so it is destroyed before them even
  // without the reset in TearDown.
  std::unique_ptr<MainWindow> window;
  std::shared_ptr<test::FakePrompts> prompts = std::make_shared<test::FakePrompts>();
};

// Profit is set freely and does not follow from the prices, so a test can pick the sums it needs.
// Times are small raw seconds; only their order matters to the sorting.
Json trade(long long id, long long open_time, double profit, int partials = 0) {
  Json row{{"id", id},
           {"symbol", "EURUSD"},
           {"side", "BUY"},
           {"volume", 0.1},
           {"entry_price", 1.1},
           {"exit_price", 1.2},
           {"profit", profit},
           {"swap", 0.0},
           {"commission", 0.0},
           {"open_time", open_time},
           {"close_time", open_time + 60}};
  Json list = Json::array();
  // Partial tickets are built from the trade id, so they differ between trades: trade 1 with two
  // partials gets 11 and 12. The count stored below matches the length of the list, which is empty
  // for 0.
  for (int i = 1; i <= partials; ++i)
    list.push_back({{"deal_ticket", id * 10 + i}, {"volume", 0.05}, {"price", 1.15}, {"profit", 1.0}});
  row["partials"] = list;
  row["partial_count"] = partials;
  return row;
}

TEST_F(HistoryRedraw, ADemoAccountListsItsTradesAndExpandsTheOneClosedInParts) {
  // Screenshots are written only when this variable names a folder; the checks run either way.
  const QString keep = qEnvironmentVariable("VANTREL_SCREENSHOT_DIR");
  open();
  select_demo();
  // The trade with partials is opened first, so with the newest on top it ends up in row 1 and the
  // plain one in row 0.
  trade_closed_in(0.3, {0.1, 0.1});
  trade_closed_in(0.1, {});
  click_history_tab();
  settle();

  // The demo broker's trades come from the history worker.
  EXPECT_TRUE(wait_until([&] { return status() == "Showing 2 closed trade(s)."; }, 5000))
      << status().toStdString();
  ASSERT_EQ(table().model()->rowCount(), 2);
  // Newest first: the trade without partials opened last.
  EXPECT_EQ(cell(0, "partial_count")->text(), "0");
  EXPECT_EQ(cell(0, "partial_count")->toolTip(), "");
  EXPECT_EQ(cell(0, "partial_count")->foreground().style(), Qt::NoBrush);
  EXPECT_EQ(cell(1, "partial_count")->text(), QString::fromUtf8("2 ▸"));
  EXPECT_EQ(cell(1, "partial_count")->foreground().color(), QColor("#FFD54A"));
  EXPECT_TRUE(cell(1, "partial_count")->font().bold());
  EXPECT_EQ(cell(1, "partial_count")->toolTip(), "Click to expand partial-close details");
  EXPECT_EQ(table().rowHeight(0), TRADE_HISTORY_TRADE_ROW_HEIGHT);
  EXPECT_EQ(line(1).partial_index, 0) << "a trade's own line";
  ASSERT_NE(line(1).trade, nullptr);
  EXPECT_EQ(trade_history_partial_count_of(*line(1).trade, trade_history_partials_of(*line(1).trade)), 2);
  // Copied out because the line belongs to the model's present rows.
  const long long trade_id = line(1).trade_id;
  EXPECT_EQ(cell(1, "id")->text(), QString::number(trade_id));
  EXPECT_EQ(cell(1, "volume")->text(), "0.3");
  EXPECT_EQ(cell(1, "status")->text(), "Manual");
  EXPECT_EQ(cell(1, "status")->toolTip(), "");
  EXPECT_TRUE(hint().startsWith("<span")) << hint().toStdString();
  EXPECT_TRUE(hint().contains("Trades 2   |   Net ")) << hint().toStdString();
  EXPECT_TRUE(hint().contains("Partials 2"));
  EXPECT_TRUE(hint().contains("Sort Open Time DESC"));
  EXPECT_TRUE(hint().contains("Range "));

  // A click on the count lists the partial closes under their trade.
  click_cell(1, "partial_count");
  // The click has only queued the redraw: the manual scheduler has not moved, so the old two rows
  // must still be there.
  EXPECT_EQ(table().model()->rowCount(), 2) << "the redraw waits for its turn";
  settle();
  // Two trades plus the two partial closes of row 1, which take rows 2 and 3 right below their
  // trade.
  ASSERT_EQ(table().model()->rowCount(), 4);
  EXPECT_EQ(cell(1, "partial_count")->text(), QString::fromUtf8("2 ▾"));
  const Json partials = window->trade_history_feature().rows().at(1).at("partials");
  ASSERT_EQ(partials.size(), 2u);
  // Two neighbouring partial lines have different backgrounds, and the id column numbers them
  // within the trade; the broker's deal ticket appears in the comment column instead.
  const struct {
    int row;
    const char* id;
    const char* background;
  } expected[] = {{2, "deal 1", "#1C2A3D"}, {3, "deal 2", "#22324A"}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.id);
    EXPECT_EQ(cell(e.row, "id")->text(), e.id);
    EXPECT_EQ(cell(e.row, "id")->foreground().color(), QColor("#FFD54A"));
    EXPECT_TRUE(cell(e.row, "id")->font().bold());
    EXPECT_FALSE(cell(e.row, "id")->font().italic());
    EXPECT_EQ(cell(e.row, "partial_count")->text(), "deal");
    EXPECT_EQ(cell(e.row, "symbol")->text(), "EURUSD");
    EXPECT_TRUE(cell(e.row, "symbol")->font().italic());
    EXPECT_EQ(cell(e.row, "symbol")->foreground().color(), QColor("#AFC0D6"));
    EXPECT_EQ(cell(e.row, "volume")->text(), "0.1");
    // Sampled from across the row, including columns with no styling of their own, to see that the
    // background covers the whole line.
    for (const std::string key : {"id", "symbol", "comment", "profit"})
      EXPECT_EQ(cell(e.row, key)->background().color(), QColor(e.background)) << key;
    EXPECT_EQ(table().rowHeight(e.row), TRADE_HISTORY_PARTIAL_ROW_HEIGHT);
    // Partials count from 1 and 0 marks the trade's own line, so row 2 has index 1 and row 3 has
    // index 2.
    EXPECT_EQ(line(e.row).partial_index, e.row - 1) << "a partial close's line";
  }
  EXPECT_EQ(
      cell(2, "comment")->text().toStdString(),
      "[DEAL] Partial close #1 | deal " + std::to_string(partials[0].at("deal_ticket").get<long long>()));

  // The trade without partials only gets selected and outlined.
  click_cell(0, "partial_count");
  settle();
  // Row 0 has no partials to open, and clicking it must not fold up the trade expanded before.
  EXPECT_EQ(table().model()->rowCount(), 4);
  EXPECT_EQ(table().outlined_rows(), (std::set<int>{0}));

  // Both themes are redrawn with the partials open, and the light one needs its own darker count
  // colour, so the colour cannot be fixed when the trade is first listed.
  for (const char* mode : {"dark", "light"}) {
    switch_theme(mode);
    settle();  // the theme asks for the redraw
    if (std::string(mode) == "light") {
      EXPECT_EQ(cell(1, "partial_count")->foreground().color(), QColor("#7B4F00"));
    }
    // Skips just the picture; the colour check above has already run.
    if (keep.isEmpty()) continue;
    QDir().mkpath(keep);
    (void)window->grab().toImage().save(keep + QStringLiteral("/trade_history_rows_%1.png").arg(mode));
  }
}

TEST_F(HistoryRedraw, ADisconnectedAccountListsNothingAndSaysSo) {
  open();
  open_dock_directly();
  // Rows of an earlier account do not show while nothing is connected.
  window->trade_history_feature().set_rows(Json::array({trade(1, 100, 5.0)}));
  history()._refresh_trade_history_window(false);
  // The stored trade is still in the feature, but without a session the table must not show it.
  EXPECT_EQ(table().model()->rowCount(), 0);
  EXPECT_EQ(status(), "Not connected to a Trade Account.");
  EXPECT_EQ(hint(), "Select a Trade Account from the Accounts tab and wait for -> Connected.");
  // The advice is plain text with "->" in it, while the summary of a connected account is markup
  // starting with a span, so the label's format has to follow the kind of hint.
  EXPECT_EQ(history().hint_label()->textFormat(), Qt::PlainText);

  // Connected after a failed fetch: the error and the plain advice.
  show_rows(Json::array());
  window->trade_history_feature().set_last_error("proxy connection is not ready");
  history()._refresh_trade_history_window(false);
  EXPECT_EQ(status(), "Refresh failed: proxy connection is not ready");
  // The advice differs from the disconnected case: here a session exists, so picking an account is
  // not what the user is told to do.
  EXPECT_EQ(hint(), "Try another date range or click Refresh.");
}

TEST_F(HistoryRedraw, ReviewOnlyModeListsTheCachedTradesWithTheOfflineHint) {
  test::WardHavenInstall install;
  const QString profile = home_path() + QStringLiteral("/build_profile.json");
  QFile file(profile);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(Json{{"features", {{"journal", true}, {"journal_review", true}}}}.dump().c_str());
  // Closing writes the buffered text to disk before the path is handed over to be read.
  file.close();
  // Set before open(), so the window is built with the journal and review features on.
  features::set_build_profile_path(profile);
  const qint64 account = *store->upsert_local_meta_account_cache(
      Json{{"account_number", "7001"}, {"server_name", "Broker-Live"}, {"terminal_path", "C:/mt5"}});
  // Noon UTC on the day of all three closes: they fall at 03:40, 00:53:20 and 01:10 on 2025-12-15.
  clock.set_wall_ms(QDateTime(QDate(2025, 12, 15), QTime(12, 0), QTimeZone::utc()).toMSecsSinceEpoch());
  open();
  open_dock_directly();
  // Position 40 is already in the feature, and 41 and 42 arrive with the lock below. The list has
  // to hold all three, so taking on the locked trades may not drop the earlier one.
  window->trade_history_feature().set_rows(
      Json::array({Json{{"position_id", 40}, {"symbol", "EURUSD"}, {"close_time", 1'765'770'000}}}));
  // The monitor has to exist for this account before the poll below can pick up its lock row; the
  // account number and server name in that row match the cached account.
  window->risk_lock()._ensure_ward_haven_monitor_for_account(account);
  const Json locked = Json::array(
      {Json{{"position_id", 41}, {"symbol", "EURUSD"}, {"close_time", 1'765'760'000}, {"profit", -20}},
       Json{{"position_id", 42}, {"symbol", "EURUSD"}, {"close_time", 1'765'761'000}, {"profit", -30}}});
  install.write_accounts(Json::array({test::WardHavenInstall::lock_row(7001, "Broker-Live", true, locked)}));
  // Polled by hand after the file is written, so the test does not depend on a timer.
  window->risk_lock()._poll_ward_haven_runtime();
  ASSERT_TRUE(window->risk_lock()._ward_haven_review_mode_active());
  ASSERT_TRUE(wait_until(
      [&] {
        // Settling inside the condition is what drives the wait: the manual scheduler stands still
        // otherwise, and a redraw queued after the last check would never run.
        settle();
        return status().startsWith("Review Only") && table().model()->rowCount() == 3;
      },
      5000))
      << status().toStdString() << " rows " << table().model()->rowCount();
  EXPECT_EQ(status(), "Review Only: showing 3 cached closed trade(s).");
  EXPECT_EQ(hint(), "Offline snapshot; MetaTrader remains closed and all trading actions are disabled.");
}

TEST_F(HistoryRedraw, TheTableIsRebuiltOnlyWhenWhatItShowsChanged) {
  open();
  // Installed before any link is clicked, since the click further down has to come back with a
  // saved entry.
  window->journal().set_dialogs(std::make_shared<SavingJournalDialogs>());
  window->journal().set_feature_flags(true, false);
  open_dock_directly();
  // Opened together: the open time, always the first key, leaves their order to the user's key.
  show_rows(Json::array({trade(1, 100, 5.0), trade(2, 100, -1.0), trade(3, 100, 2.0)}));
  history()._refresh_trade_history_window(false);
  ASSERT_EQ(table().model()->rowCount(), 3);
  // The count is noted after the first fill. Two more refreshes with the same rows must leave it
  // alone, and the later steps are measured from it.
  const int rebuilt = redraw().table_rebuilds();
  history()._refresh_trade_history_window(false);
  history()._refresh_trade_history_window(false);
  EXPECT_EQ(redraw().table_rebuilds(), rebuilt);

  // A header click that only changes the order re-sorts.
  EXPECT_EQ(cell(0, "id")->text(), "1");
  // With equal open times the profit decides, ascending: -1.00 (id 2), +2.00 (id 3), +5.00 (id 1).
  // The order changed, so this costs exactly one rebuild.
  click_header("profit");
  settle();
  EXPECT_EQ(redraw().table_rebuilds(), rebuilt + 1);
  EXPECT_EQ(cell(0, "id")->text(), "2");
  EXPECT_EQ(cell(0, "profit")->text(), "-1.00");
  EXPECT_EQ(cell(2, "profit")->text(), "+5.00");
  // Either form is accepted because the hint is markup, in which the ">" between the sort keys may
  // be escaped.
  EXPECT_TRUE(hint().contains("Sort Open Time DESC &gt; P/L ASC") ||
              hint().contains("Sort Open Time DESC > P/L ASC"))
      << hint().toStdString();

  // Saving a journal entry turns its link green at once.
  QToolButton* journal = link(1, "journal");
  ASSERT_NE(journal, nullptr);
  EXPECT_EQ(journal->text(), "Journal");
  EXPECT_TRUE(journal->styleSheet().contains("#ef4444"));
  EXPECT_EQ(journal->toolTip(), "Add trade journal");
  // Row 1 is trade 3 after the sort. The click runs the fake dialog, and no settle follows: the
  // saved entry has to show without the redraw delay.
  journal->click();
  QApplication::processEvents();
  // The link is looked up again rather than reusing the old pointer, because a redraw may have
  // replaced the button.
  ASSERT_NE(link(1, "journal"), nullptr);
  EXPECT_TRUE(link(1, "journal")->styleSheet().contains("#22c55e"));
  EXPECT_EQ(link(1, "journal")->toolTip(), "Edit complete trade journal");
  // Saving one entry must not recolour the links of other trades.
  EXPECT_TRUE(link(0, "journal")->styleSheet().contains("#ef4444"));

  // Video recording off: the Video cells stay empty; on, each trade has its link.
  EXPECT_EQ(link(0, "video"), nullptr);
  EXPECT_EQ(cell(0, "video")->text(), "");
  // The whole settings object is read, one key changed and all of it saved, so the remaining
  // settings keep their values.
  Json settings = window->journal()._journal_settings_current();
  settings["record_video"] = true;
  (void)save_journal_settings(*store, settings);
  window->journal().set_feature_flags(true, false);
  // The trades are the same as before, yet the links must appear: the video setting counts as part
  // of what the table shows, so a refresh may not be skipped when just that has changed.
  history()._refresh_trade_history_window(false);
  ASSERT_NE(link(0, "video"), nullptr);
  // Recording is on, but there is no file for this trade, so the link is there and disabled.
  EXPECT_FALSE(link(0, "video")->isEnabled());
  EXPECT_EQ(link(0, "video")->toolTip(), "Trade video file is not available yet");
}

TEST_F(HistoryRedraw, JournalLinksOfALongListAppearAsTheirRowsScrollIntoView) {
  open();
  window->journal().set_feature_flags(true, false);
  open_dock_directly();
  Json rows = Json::array();
  // Trade i opens at 1000 - i, so a higher id is older. Newest first, that puts trade 1 in row 0
  // and trade 300 in row 299.
  for (int i = 1; i <= 300; ++i) rows.push_back(trade(i, 1000 - i, 1.0));
  show_rows(rows);
  history()._refresh_trade_history_window(false);
  ASSERT_EQ(table().model()->rowCount(), 300);
  // Links are made for rows in view and not for the whole list, so a null link far down is
  // expected and says nothing about the trade.
  EXPECT_NE(link(0, "journal"), nullptr);
  EXPECT_EQ(link(299, "journal"), nullptr) << "far below the view";
  QApplication::processEvents();  // the view's scroll range follows its new rows
  // The scroll alone must create the links: no refresh or settle comes between it and the check.
  table().verticalScrollBar()->setValue(table().verticalScrollBar()->maximum());
  ASSERT_NE(link(299, "journal"), nullptr);
  EXPECT_EQ(link(299, "journal")->text(), "Journal");
  EXPECT_EQ(link(299, "journal")->toolTip(), "Add trade journal");
}

TEST_F(HistoryRedraw, RequestsCoalesceWaitForAChartGestureAndAHiddenDockOnlyRedrawsOverlays) {
  open();
  MainWindowTestAccess::attach_bodies(*window);
  open_dock_directly();
  show_rows(Json::array({trade(1, 100, 5.0)}));
  history()._refresh_trade_history_window(false);
  const int rebuilt = redraw().table_rebuilds();

  // Twenty requests within 10 ms rebuild once.
  for (int i = 0; i < 20; ++i) {
    // Each round has a different profit, so none of these requests could be skipped as unchanged.
    // The last round, i = 19, sets 24.0, the value the single rebuild must show.
    window->trade_history_feature().set_rows(Json::array({trade(1, 100, 5.0 + i)}));
    history()._refresh_trade_history_window(true);
    // Moves the time on the ten odd rounds, 10 ms in total, without running the scheduler, so the
    // requests differ in time but stay within one delay.
    if (i % 2) clock.advance_ms(1);
  }
  EXPECT_TRUE(redraw().refresh_pending());
  EXPECT_EQ(redraw().table_rebuilds(), rebuilt);
  scheduler.advance(TRADE_HISTORY_WINDOW_REFRESH_DELAY_MS);
  EXPECT_EQ(redraw().table_rebuilds(), rebuilt + 1);
  EXPECT_EQ(cell(0, "profit")->text(), "+24.00");
  // A second queued redraw would run in this time and raise the count.
  scheduler.advance(1000);
  EXPECT_EQ(redraw().table_rebuilds(), rebuilt + 1);

  // During a drag on a chart's time axis nothing rebuilds until release.
  ASSERT_FALSE(window->chart_panels().empty());
  // The front panel's own view is driven directly: the drag is begun at the middle of the time
  // axis and ended by a call, with no mouse events.
  charting::NativeChartView* view = window->chart_panels().front()->view();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(view->begin_bottom_time_axis_drag(view->scene().bottom_axis_scene_rect().center()));
  ASSERT_TRUE(redraw()._trade_history_chart_interaction_active());
  window->trade_history_feature().set_rows(Json::array({trade(1, 100, 7.0)}));
  history()._refresh_trade_history_window(true);
  // The request stays pending instead of being dropped: after 500 ms nothing is rebuilt, and the
  // release below is followed by one rebuild with the new profit.
  scheduler.advance(500);
  EXPECT_EQ(redraw().table_rebuilds(), rebuilt + 1);
  EXPECT_TRUE(redraw().refresh_pending());
  view->finish_bottom_time_axis_drag();
  scheduler.advance(TRADE_HISTORY_WINDOW_REFRESH_DELAY_MS);
  EXPECT_EQ(redraw().table_rebuilds(), rebuilt + 2);
  EXPECT_EQ(cell(0, "profit")->text(), "+7.00");

  // Hidden, with history shown on charts: only the overlays are redrawn.
  QCheckBox* check = history().show_on_chart_check();
  QTest::mouseClick(check, Qt::LeftButton, Qt::NoModifier, QPoint(8, check->height() / 2));
  ASSERT_TRUE(history().overlays_shown());
  // Read after the box is checked, as checking it refreshes the overlays too. The one refresh
  // counted below is then due to the request on the hidden dock.
  const int overlays = history().overlays()->refreshes();
  history().dock()->hide();
  window->trade_history_feature().set_rows(Json::array({trade(1, 100, 9.0)}));
  history()._refresh_trade_history_window(false);
  EXPECT_EQ(history().overlays()->refreshes(), overlays + 1);
  // The hidden table keeps its old content: the rows now say 9.0 and the cell still reads +7.00.
  EXPECT_EQ(redraw().table_rebuilds(), rebuilt + 2);
  EXPECT_EQ(cell(0, "profit")->text(), "+7.00");
}

TEST_F(HistoryRedraw, TheSummaryAndItsNetColour) {
  open();
  // One case per sign of the net, as the colour follows the sign: 10 - 5 + 0 gives +5.00, a single
  // loss gives -2.50, and no trades give 0.00. The win rate is in percent.
  const struct {
    Json rows;
    long long trades;
    const char* net;
    double win_rate;
    const char* dark;
    const char* light;
  } cases[] = {
      {Json::array({trade(1, 100, 10.0), trade(2, 200, -5.0), trade(3, 300, 0.0)}), 3, "+5.00", 100.0 / 3,
       "#4ADE80", "#16A34A"},
      {Json::array({trade(1, 100, -2.5)}), 1, "-2.50", 0.0, "#FB7185", "#DC2626"},
      {Json::array(), 0, "0.00", 0.0, "#FFD54A", "#D97706"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.net);
    // Worked out from the rows passed in, so nothing needs to be connected or listed. In the first
    // case the trade at 0.0 counts towards the total but not as a win, hence one in three; an
    // empty list gives a rate of 0 and no division by zero.
    const TradeHistorySummaryStats stats = redraw()._build_trade_history_summary_stats(c.rows);
    EXPECT_EQ(stats.trades, c.trades);
    EXPECT_NEAR(stats.win_rate, c.win_rate, 1e-9);
    EXPECT_NE(stats.text.find("Net " + std::string(c.net)), std::string::npos) << stats.text;
    switch_theme("dark");
    // The same net is asked for again after each switch, so the colour has to be looked up in the
    // current theme at the time of the call.
    EXPECT_EQ(redraw()._trade_history_net_color(Json(stats.net_total)), c.dark);
    switch_theme("light");
    EXPECT_EQ(redraw()._trade_history_net_color(Json(stats.net_total)), c.light);
  }
  const std::string line = redraw()._build_trade_history_summary_line(cases[0].rows);
  EXPECT_EQ(line,
            "Trades 3   |   Net +5.00   |   Price P/L +5.00   |   Swap 0.00   |   Comm 0.00   |   Win 33.3%");
  // The partials appear as an extra last part when there are any. Their own profits of 1.0 each
  // are not added again, so the net stays at +1.00 and not +3.00.
  EXPECT_EQ(
      redraw()._build_trade_history_summary_line(Json::array({trade(1, 100, 1.0, 2)})),
      "Trades 1   |   Net +1.00   |   Price P/L +1.00   |   Swap 0.00   |   Comm 0.00   |   Win 100.0%   |   "
      "Partials 2");
  // A value that is not a number gets the colour of a zero net. It is the light one because the
  // loop above ended with the light theme.
  EXPECT_EQ(redraw()._trade_history_net_color(Json("not a number")), "#D97706");
}

}  // namespace trade_history_redraw_test
}  // namespace vantrel
