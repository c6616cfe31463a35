// The Pendings dock on the real window: one offscreen EURUSD chart over a
// real store, on a manual clock and scheduler. The demo account's orders
// sit in the real demo broker; the remote account's session is on the
// loopback relay (JSON lines over TCP, or HTTP POST), which lists what the
// test puts in `listed`. Buttons are pressed with the mouse; the prompts
// and the edit dialog's run are answered by the test's prompts.
#include "ui/positions/pending_orders_dock.h"
#include "charting/native/chart_drawing_editor.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "application/trading_runtime/trade_rays_core.h"
#include "charting/native/native_chart_view.h"
#include "core/async.h"
#include "core/clock.h"
#include "support/loopback_relay.h"
#include "support/main_window_test_access.h"
#include "support/manual_scheduler.h"
#include "support/shell_dialog_fakes.h"
#include "support/temp_store.h"
#include "support/typed_number_texts.h"
#include "trading/demo_engine.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/common/shell_widgets.h"
#include "ui/main_window.h"
#include "ui/main_window_trade_execution.h"
#include "ui/positions/positions_monitor.h"
#include "ui/shell/docks.h"
#include "ui/shell/theme.h"
#include "ui/trading/pending_orders.h"
#include "ui/workspace/chart_lifecycle.h"

namespace vantrel {
namespace pending_orders_dock_test {

constexpr const char* DEMO_KEY = "trade-account:vantrel:demo:1001";
constexpr const char* DEMO_SESSION = "demo:1001";
constexpr const char* RELAY_KEY = "trade-account:vantrel:remote:3";
// Names the one order that most of the relay tests share. The dock ties a listed row, a stored
// state and the chart lines together through this tag, so the row and the metadata below have to
// use the same one.
constexpr const char* TAG = "magic_00000000dd";
constexpr long long TICKET = 71;
// Compared whole with the text of the warning prompt, so a change to the dock's wording has to be
// made here too.
constexpr const char* INVALID =
    "Please enter valid numeric prices. Entry is required, SL/TP are optional.";

// Puts the tag inside an order's comment, which is how an order carries it through a broker's
// list. A listed order without such a comment ends up under a tag made from its ticket, such as
// mt5-order-88.
std::string comment_for(const std::string& tag) {
  return "Vantrel-magic vantrel-kelm:" + tag;
}

// Rebuilds the id a chart gives to one line of a pending order, with a role such as "order" or
// "sl". The tests look these ids up in lines(), so slug and prefix must match what the charts
// draw.
std::string line_id(const std::string& tag, const std::string& role) {
  return "pending-" + trade_rays::uid_slug(tag) + "-" + role;
}

// The relay's buy stop limit of TAG.
Json stop_limit_row() {
  // Type 6 shows as BUY STOP LIMIT in the table. The setup time is in seconds and lies 1,000
  // seconds before the fixture's clock, which starts at 1,900,000,000 seconds.
  return {{"ticket", TICKET},      {"symbol", "EURUSD"},    {"type", 6},         {"volume_current", 0.1},
          {"price_open", 1.1020},  {"sl", 1.0990},          {"tp", 1.1080},      {"time_setup", 1'899'999'000},
          {"comment", comment_for(TAG)}};
}

// The state the window would hold for the order above. Prices, volume, ticket and comment repeat
// stop_limit_row(), so the stored state and the relay's list agree until a test changes one of
// them.
Json meta_of_tag() {
  return {{"client_tag", TAG},  {"chart_id", 1},    {"symbol", "EURUSD"},       {"side", "buy"},
          {"state", "placed"},  {"order_kind", "buy_stop_limit"}, {"order_ticket", TICKET},
          {"price", 1.1020},    {"sl", 1.0990},     {"tp", 1.1080},             {"volume", 0.1},
          {"account_key", RELAY_KEY}, {"comment", comment_for(TAG)}};
}

// Builds a fresh window, relay and clock for each test. Time that the window takes from the clock
// moves only when a test advances it, while poll and reply waits run in real time with the event
// loop turning. That is why waits use qWaitFor and holds use advance_ms.
struct PendingsDockFixture : test::TempStoreTest {
  void SetUp() override {
    test::TempStoreTest::SetUp();
    _install_repo(nullptr);
    // The account number is the one in DEMO_KEY and DEMO_SESSION. The call returns how many
    // accounts were stored, so 1 confirms that the demo account is known before the window is
    // built.
    ASSERT_EQ(store->replace_demo_accounts_cache({Json{{"account_no", "1001"}, {"leverage", 100}}}), 1);
    // XAUUSD is a known symbol that no chart shows. The test of an order placed elsewhere needs it
    // to see chart id 0.
    ASSERT_TRUE(store->replace_symbols({{"EURUSD", 1}, {"GBPUSD", 2}, {"XAUUSD", 3}}).ok);
    ASSERT_TRUE(relay.listening());
    // Set before the window exists, so even its first request gets a scripted answer and is
    // recorded.
    relay.set_answer([this](const Json& request) { return answer(request); });
    MainWindow::Options options;
    options.start_collaborators = false;
    options.clock = &clock;
    options.scheduler = &scheduler;
    window = std::make_unique<MainWindow>(*store, options);
    MainWindowTestAccess::open_release_gate(*window);
    prompts = std::make_shared<test::FakePrompts>();
    window->set_prompts(prompts);
    // Two charts, as the chart views come with the second panel; EURUSD is chart 1.
    while (window->chart_panels().size() < 2) ASSERT_TRUE(MainWindowTestAccess::add_panel(*window));
    // The signals are wired by hand for both slots, after each panel has its symbol.
    for (int slot = 0; slot < 2; ++slot) {
      ChartPanel* each = window->chart_panels()[static_cast<std::size_t>(slot)];
      ASSERT_TRUE(each && each->view());
      each->set_selection(QString::fromLatin1(slot == 0 ? "EURUSD" : "GBPUSD"), QStringLiteral("M1"));
      window->chart_lifecycle().wire_panel_view_signals(each, slot);
    }
    panel = window->chart_panels()[0];
    // meta_of_tag() names chart 1, so the order's lines can only be expected on this panel if it
    // really has that id.
    ASSERT_EQ(panel->chart_id(), 1);
    // Keeps the whole history because a status message lives only briefly. Qt also signals a
    // cleared bar, with an empty text, so the last entry is not necessarily the last real message.
    QObject::connect(window->statusBar(), &QStatusBar::messageChanged,
                     [this](const QString& text) { messages.push_back(text.toStdString()); });
    // Two M1 bars one minute apart, the later one at the clock's current second, set the demo
    // market at 1.1. The demo buy stop at 1.1020 therefore lies above the market, as a buy stop
    // must.
    for (const qint64 at : {clock.wall_ms() / 1000 - 60, clock.wall_ms() / 1000})
      demo_push_live_bar("EURUSD", "M1", {{"time", at}, {"close", 1.1}});
    window->resize(1400, 900);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  void TearDown() override {
    // The window was built over *store, so it has to go before the base class tears the store
    // down.
    window.reset();
    _install_repo(nullptr);
    test::TempStoreTest::TearDown();
  }

  // Records every request before choosing a reply, so sent() also sees refused ones. A cancel is
  // answered with success but does not touch `listed`: the relay goes on reporting the order,
  // which the cancel-hold test relies on. Commands without a case of their own get an ok with an
  // empty object.
  test::LoopbackRelayReply answer(const Json& request) {
    std::lock_guard lock(mu);
    const std::string cmd = request.value("cmd", "");
    commands.push_back(request);
    if (cmd == "order.modify") return modify_reply;
    if (cmd == "order.cancel")
      return test::LoopbackRelayReply::of({{"ok", true}, {"data", {{"result", {{"retcode", 10009}}}}}});
    if (cmd == "orders.pending")
      return test::LoopbackRelayReply::of({{"ok", true}, {"data", {{"orders", listed}}}});
    if (cmd == "positions.list")
      return test::LoopbackRelayReply::of({{"ok", true}, {"data", {{"positions", Json::array()}}}});
    return test::LoopbackRelayReply::of({{"ok", true}, {"data", Json::object()}});
  }
  // Copies the matching requests under the lock, so a test can look through them while the relay
  // goes on recording.
  std::vector<Json> sent(const std::string& cmd) {
    std::lock_guard lock(mu);
    std::vector<Json> out;
    for (const Json& request : commands)
      if (request.value("cmd", "") == cmd) out.push_back(request);
    return out;
  }

  // Selects the account first and then gives it a session, the same order relay_on() uses.
  void demo_on() {
    (void)accounts()._set_selected_trade_account_state("vantrel:demo:1001", false);
    accounts().set_session(Json(DEMO_SESSION), "demo-local", 1, 0);
  }
  // The remote account on the relay, over TCP or at its HTTP address.
  void relay_on(bool http = false) {
    (void)accounts()._set_selected_trade_account_state("vantrel:remote:3", false);
    // Over HTTP the session carries the desktop token.
    accounts().set_session(Json(http ? "relay-s1::tok" : "relay-s1"), http ? relay.http_url() : relay.host(),
                           relay.port(), 3);
  }
  // The relay lists TAG's buy stop limit, the window keeps its state, the dock shows it.
  void relay_order_shown(bool http = false) {
    // Connection, list and stored state are all in place before the dock opens or polls, so the
    // very first poll already finds the order.
    relay_on(http);
    {
      std::lock_guard lock(mu);
      listed = Json::array({stop_limit_row()});
    }
    orders()->_pending_order_repaint_book_meta(TAG, meta_of_tag(), 0, false);
    // The dock widget is null until the first opening. In a second round, as in the edit test's
    // HTTP pass, the dock is already visible and a forced poll brings the new list instead of
    // another click on the tab.
    if (!dock().dock() || !dock().dock()->isVisible()) {
      open_by_tab();
    } else {
      poll();
    }
    ASSERT_TRUE(poll_done());
    // The end of the poll and the new row are awaited separately, because the table may be filled
    // a little after the in-flight flag drops.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows() == 1; }, 5000));
  }
  // True at once when no poll is running, so it proves only that none is pending, not that one
  // took place. Use poll() when a new list has to be fetched.
  bool poll_done() {
    return wait_until([&] { return !monitor().poll_inflight(); }, 5000);
  }
  void poll() {
    // The argument forces the poll, so it does not depend on the manual clock having moved.
    monitor()._schedule_live_trades_poll(true);
    ASSERT_TRUE(poll_done());
  }

  TradeAccounts& accounts() { return window->trade_accounts(); }
  PendingOrders* orders() { return installed_pending_orders(window->trade_execution()); }
  PositionsMonitor& monitor() { return *window->positions_monitor(); }
  PendingOrdersDock& dock() { return *monitor().pending_orders_dock(); }
  QTableView* table() { return dock().table(); }
  int rows() { return table()->model()->rowCount(); }
  QModelIndex at(int row, int column) { return table()->model()->index(row, column); }
  QString cell(int row, int column) {
    const QModelIndex index = at(row, column);
    return index.isValid() ? index.data().toString() : QStringLiteral("<none>");
  }
  // Finds a button by object name inside the widget that sits in the row's action column, or
  // returns null. Look it up again after anything that may rebuild the table, since a rebuild
  // replaces the row's widgets and leaves an older pointer dangling.
  QPushButton* button(int row, const char* name) {
    QWidget* widget = table()->indexWidget(at(row, PENDING_ORDERS_ACTION_COLUMN));
    return widget ? widget->findChild<QPushButton*>(QString::fromLatin1(name)) : nullptr;
  }
  void press(int row, const char* name) {
    QPushButton* b = button(row, name);
    ASSERT_NE(b, nullptr) << name;
    ASSERT_TRUE(b->isVisible());
    QTest::mouseMove(b);
    QTest::mouseClick(b, Qt::LeftButton);
    QApplication::processEvents();  // the click's request is queued
  }
  // Tab 1 of the bottom edge is the Pendings tab. The click goes through the real tab bar, so the
  // dock's creation on first opening is exercised as well.
  void open_by_tab() {
    QTabBar* bar = window->docks().bottom_edge_tabbar();
    ASSERT_TRUE(bar->isTabEnabled(1));
    EXPECT_TRUE(bar->tabToolTip(1).isEmpty());
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    ASSERT_NE(monitor().pending_orders_dock()->dock(), nullptr);
  }
  // The edit dialog answered with these texts and Save; null texts stay as shown.
  void answer_dialog(const char* entry, const char* sl, const char* tp) {
    // The handler stays installed and answers every later dialog until it is replaced. It keeps
    // the bare pointers, so the texts must outlive the dialog, as string literals do. Null and ""
    // differ: null leaves the field alone, "" empties it.
    prompts->on_exec = [this, entry, sl, tp](QDialog& dialog) {
      ++dialogs;
      dialog_title = dialog.windowTitle();
      for (const auto& [name, text] : {std::pair{"pendingEditEntry", entry}, {"pendingEditSl", sl},
                                       {"pendingEditTp", tp}}) {
        auto* edit = dialog.findChild<QLineEdit*>(QString::fromLatin1(name));
        if (!edit) return static_cast<int>(QDialog::Rejected);
        // Read before the new text goes in, so `shown` holds what the dialog offered from the row.
        // type_into_dialog() stores the text after typing instead.
        shown[name] = edit->text();
        if (text) edit->setText(QString::fromLatin1(text));
      }
      return static_cast<int>(QDialog::Accepted);
    };
  }
  // The edit dialog shown, one field's text replaced key by key, then saved
  // with Enter or with a click on Save.
  void type_into_dialog(const char* name, const test::TypedText& typed) {
    prompts->on_exec = [this, name, typed](QDialog& dialog) {
      ++dialogs;
      dialog.show();
      auto* edit = dialog.findChild<QLineEdit*>(QString::fromLatin1(name));
      auto* buttons = dialog.findChild<QDialogButtonBox*>();
      if (!edit || !buttons) return static_cast<int>(QDialog::Rejected);
      // Selecting and deleting first matters for the empty text of the table: keyClicks would send
      // nothing, and the old price would stay in the field.
      edit->selectAll();
      QTest::keyClick(edit, Qt::Key_Backspace);
      QTest::keyClicks(edit, QString::fromLatin1(typed.text));
      shown[name] = edit->text();
      if (typed.enter) {
        QTest::keyClick(edit, Qt::Key_Return);
      } else {
        QTest::mouseClick(buttons->button(QDialogButtonBox::Save), Qt::LeftButton);
      }
      // The dialog's own result is returned, so the edit goes on only if Enter or Save really
      // accepted it.
      return dialog.result();
    };
  }
  // A member of the demo broker's pending order, 0 when it holds none.
  static double demo_order_member(long long ticket, const char* key) {
    const Result<Json> listed = demo_pending_orders_list_call(DEMO_SESSION, "EURUSD");
    const Json held = listed.ok && listed.data.is_array() ? listed.data : Json::array();
    for (const Json& row : held) {
      if (row.value("ticket", 0LL) != ticket) continue;
      const Json& value = json_member(row, key);
      // A null or missing member reads as 0.0, the same value the tests expect for a removed stop
      // or target. An order that is not there at all gives -1.0 and a failure.
      return value.is_number() ? value.get<double>() : 0.0;
    }
    ADD_FAILURE() << "no demo order " << ticket;
    return -1.0;
  }
  // Waits until exactly this text is anywhere in the history, not just the latest message. Clear
  // `messages` first when the same text may already have been shown, otherwise an earlier one
  // satisfies the wait. On failure it lists everything that was shown.
  testing::AssertionResult said(const std::string& text, int timeout_ms = 5000) {
    if (QTest::qWaitFor([&] { return std::find(messages.begin(), messages.end(), text) != messages.end(); },
                        timeout_ms))
      return testing::AssertionSuccess();
    testing::AssertionResult out = testing::AssertionFailure() << "not shown: " << text << "; shown:";
    for (const std::string& message : messages) out << "\n  " << message;
    return out;
  }
  std::map<std::string, Json> lines() {
    // Every chart's pending-order lines, read from the charts the window has now.
    std::map<std::string, Json> out;
    for (ChartPanel* each : window->chart_panels()) {
      if (!each || !each->view()) continue;
      const Json held =
          parse_json(each->view()->drawing_editor().export_drawings_state().toStdString()).value_or(Json());
      // Only shapes whose style carries the pending-order tag are kept, so other drawings on a
      // chart cannot be mistaken for order lines.
      for (const Json& shape : held.value("shapes", Json::array()))
        if (shape.value("style", Json::object()).value("tag", "") == "trade_pending_order")
          out[shape.value("id", "")] = shape;
    }
    return out;
  }

  // Declared before the scheduler, which is constructed on it; members are initialised in this
  // order.
  ManualClock clock{1'900'000'000'000};
  test::ManualScheduler scheduler{clock};
  test::LoopbackRelay relay;
  std::mutex mu;
  std::vector<Json> commands;
  Json listed = Json::array();
  // A successful modify unless a test replaces it. The dock takes retcode 10009 as done; the
  // refused-modify test sends another code inside the same ok envelope.
  test::LoopbackRelayReply modify_reply =
      test::LoopbackRelayReply::of({{"ok", true}, {"data", {{"result", {{"retcode", 10009}}}}}});
  std::unique_ptr<MainWindow> window;
  std::shared_ptr<test::FakePrompts> prompts;
  ChartPanel* panel = nullptr;
  std::vector<std::string> messages;
  int dialogs = 0;
  QString dialog_title;
  std::map<std::string, QString> shown;
};

// ---- the dock and its rows

TEST_F(PendingsDockFixture, TheEdgeTabOpensADemoOrderAsOneRowAndForcesAPoll) {
  demo_on();
  const Result<Json> placed =
      demo_order_create_call(DEMO_SESSION, "EURUSD", "buy_stop", 0.1, 1.1020, 1.0990, 1.1080, comment_for(TAG));
  ASSERT_TRUE(placed.ok) << placed.error;
  const long long ticket = placed.data.value("order", 0LL);
  // Taken before the dock opens, so the later comparison can tell that opening it started a new
  // worker.
  const int workers = monitor().workers_started();
  open_by_tab();
  QDockWidget* shown_dock = window->docks().dock_by_edge_tab_key("pendings");
  ASSERT_EQ(shown_dock, dock().dock());
  EXPECT_EQ(shown_dock->objectName(), "pendingOrdersDock");
  EXPECT_EQ(shown_dock->windowTitle(), "Pendings");
  EXPECT_TRUE(shown_dock->isVisible());
  EXPECT_EQ(edge_tab_index(window->docks().bottom_edge_tabbar()), 1);
  EXPECT_GT(monitor().workers_started(), workers) << "opening forces a poll";
  ASSERT_TRUE(QTest::qWaitFor([&] { return rows() == 1; }, 5000));
  ASSERT_TRUE(poll_done());
  EXPECT_EQ(table()->objectName(), "pendingOrdersTable");
  EXPECT_EQ(table()->model()->columnCount(), PENDING_ORDERS_COLUMN_COUNT);
  EXPECT_EQ(cell(0, 0), QString::number(ticket));
  EXPECT_EQ(cell(0, 1), "EURUSD");
  EXPECT_EQ(cell(0, 2), "BUY STOP");
  EXPECT_EQ(cell(0, 3), "0.1");
  EXPECT_EQ(cell(0, 4), "1.102");
  EXPECT_EQ(cell(0, 5), "1.099");
  EXPECT_EQ(cell(0, 6), "1.108");
  // Only the presence of a setup time is checked, not its text.
  EXPECT_NE(cell(0, 7), "-");
  EXPECT_EQ(at(0, 0).data(Qt::TextAlignmentRole).toInt(), Qt::AlignCenter);
  ASSERT_NE(button(0, "pendingEditBtn"), nullptr);
  EXPECT_EQ(button(0, "pendingEditBtn")->text(), "Edit");
  EXPECT_EQ(button(0, "pendingDeleteBtn")->text(), "Delete");
  EXPECT_EQ(dock().status_label()->text(), "Monitoring 1 pending order(s).");
  EXPECT_TRUE(dock().hint_label()->text().startsWith("Last update: ")) << dock().hint_label()->text().toStdString();
  ASSERT_NE(dock().columns_button(), nullptr);
  EXPECT_EQ(dock().columns_button()->toolTip(), "Choose Pending Orders columns");
  EXPECT_EQ(table()->selectionMode(), QAbstractItemView::NoSelection);
  EXPECT_FALSE(table()->verticalHeader()->isVisible());

  // Deleted from its row: asked, cancelled at the broker, gone.
  prompts->answer_yes = true;
  // Goes the whole way of a delete: the prompt is answered yes, the broker cancels, the status
  // confirms with the ticket, and the row goes. With no rows left, the hint changes from the last
  // update to the empty-list text.
  press(0, "pendingDeleteBtn");
  ASSERT_EQ(prompts->count("question"), 1);
  EXPECT_EQ(prompts->asked.back().title, "Delete Pending Order");
  EXPECT_EQ(prompts->asked.back().text, QString("Delete pending order #%1 on EURUSD?").arg(ticket));
  ASSERT_TRUE(said("Pending order canceled (ticket=" + std::to_string(ticket) + ")."));
  EXPECT_TRUE(QTest::qWaitFor([&] { return rows() == 0; }, 3000));
  EXPECT_EQ(dock().hint_label()->text(), "No pending orders found in MetaTrader for the selected account.");
}

// The hold runs on the manual clock alone. After the cancel the clock moves 11,000 ms and the row
// is still hidden; another 1,001 ms makes 12,001, just past the 12,000 ms hold, and the next poll
// shows the order again because the relay never dropped it.
TEST_F(PendingsDockFixture, ACancelledOrderStaysHiddenTwelveSecondsThoughPollsReportIt) {
  relay_order_shown();
  EXPECT_EQ(cell(0, 2), "BUY STOP LIMIT");
  prompts->answer_yes = true;
  press(0, "pendingDeleteBtn");
  ASSERT_TRUE(said("Pending order canceled (ticket=71)."));
  ASSERT_EQ(sent("order.cancel").size(), 1u);
  // Checked without another wait: the row has to be gone by the time the success message is shown,
  // not after the next poll.
  EXPECT_EQ(rows(), 0);
  ASSERT_TRUE(poll_done());
  poll();
  EXPECT_EQ(rows(), 0) << "the relay still lists it";
  clock.advance_ms(11'000);
  poll();
  EXPECT_EQ(rows(), 0);
  clock.advance_ms(1'001);
  poll();
  EXPECT_TRUE(QTest::qWaitFor([&] { return rows() == 1; }, 3000)) << "the hold is over";
  EXPECT_EQ(cell(0, 0), "71");
  EXPECT_EQ(at(0, 0).data(Qt::UserRole).toLongLong(), 71);
}

// The book is kept while what it reads stays the same, and built again when
// a list is published, a cancel hold is set or one ends on the clock alone.
TEST_F(PendingsDockFixture, TheBookIsBuiltAgainOnlyWhenWhatItReadsChanges) {
  relay_order_shown();
  const std::shared_ptr<const Json> first = dock().pending_order_book_rows_shared();
  ASSERT_TRUE(first);
  ASSERT_EQ(first->size(), 1u);
  EXPECT_EQ(dock().pending_order_book_rows_shared(), first) << "nothing changed";

  // Publishes a copy of the same list. The content is equal, yet the book must be a new object,
  // because publishing is what triggers the rebuild and not a comparison of the rows.
  accounts().live_trade_lists().publish_pending_orders(Json(*monitor().live_pending_orders()));
  const std::shared_ptr<const Json> republished = dock().pending_order_book_rows_shared();
  EXPECT_NE(republished, first);
  EXPECT_EQ(*republished, *first);

  monitor()._mark_recently_canceled_pending_hold(TAG, 71, "EURUSD", RELAY_KEY, 12'000);
  EXPECT_TRUE(dock().pending_order_book_rows_shared()->empty()) << "a new hold hides the order";
  // At 11,999 ms the 12,000 ms hold still applies; 2 ms more makes 12,001 and ends it. Nothing is
  // published in between, so a book cached only by list would go on hiding the order.
  clock.advance_ms(11'999);
  EXPECT_TRUE(dock().pending_order_book_rows_shared()->empty());
  clock.advance_ms(2);
  EXPECT_EQ(dock().pending_order_book_rows_shared()->size(), 1u) << "the hold ended with no new list";
  dock()._refresh_pending_orders_window();
  EXPECT_EQ(rows(), 1);
}

TEST_F(PendingsDockFixture, AnUnchangedRefreshKeepsTheTableAndAHiddenDockIsLeftAlone) {
  relay_order_shown();
  const int rebuilds = dock().table_rebuilds();
  // Kept only to compare addresses: the same pointer after a refresh and a poll shows that the
  // row's widgets were not built again, so a click in progress would not lose its button.
  QPushButton* edit = button(0, "pendingEditBtn");
  monitor().refresh_position_tables();
  poll();
  EXPECT_EQ(dock().table_rebuilds(), rebuilds);
  EXPECT_EQ(button(0, "pendingEditBtn"), edit) << "the same buttons";

  // A moved stop loss rebuilds it.
  {
    std::lock_guard lock(mu);
    listed[0]["sl"] = 1.0980;
  }
  // The stored state still carries the old stop of 1.0990. With it removed, the row can only take
  // its stop from the relay's list, which now says 1.0980.
  orders()->remove_pending_order_state(TAG);
  poll();
  EXPECT_EQ(cell(0, 5), "1.098");
  const int after = dock().table_rebuilds();
  EXPECT_GT(after, rebuilds);

  // Hidden: nothing changes, not even the status.
  dock().dock()->close();
  ASSERT_FALSE(dock().dock()->isVisible());
  const QString status = dock().status_label()->text();
  // Dropping the session and publishing an empty list would each change a visible dock. Row count,
  // rebuild count and status text must all stay as they were while it is closed.
  accounts().set_session(Json(), "", 0, 3);
  accounts().live_trade_lists().publish_pending_orders(Json::array());
  monitor().refresh_position_tables();
  EXPECT_EQ(dock().table_rebuilds(), after);
  EXPECT_EQ(rows(), 1);
  EXPECT_EQ(dock().status_label()->text(), status);

  // Opened again: not connected, emptied, the hint asks for an account.
  window->positions_monitor()->open_dock(BottomDock::Pendings);
  // Checked straight after opening, with no wait, so opening has to refresh the dock by itself and
  // not leave it to a later poll.
  EXPECT_EQ(rows(), 0);
  EXPECT_EQ(dock().status_label()->text(), "Not connected to a Trade Account.");
  EXPECT_EQ(dock().hint_label()->text(), "Select a Trade Account from the Accounts tab and wait for -> Connected.");
}

TEST_F(PendingsDockFixture, ARowWithoutATicketShowsADashAndItsButtonsDoNothing) {
  relay_on();
  // Both orders exist only as stored states, since the relay lists nothing here. The one being
  // placed shows without a ticket, with its null stop as a dash; the draft is left out of the
  // table.
  orders()->store_pending_order_state(
      "placing-1", {{"client_tag", "placing-1"}, {"state", "placing"}, {"symbol", "EURUSD"},
                    {"order_kind", "sell_limit"}, {"price", 1.2}, {"sl", nullptr}, {"account_key", RELAY_KEY}});
  orders()->store_pending_order_state("draft-1", {{"client_tag", "draft-1"}, {"state", "draft"}, {"symbol", "EURUSD"},
                                                  {"order_kind", "buy_limit"}, {"price", 1.0}});
  open_by_tab();
  ASSERT_TRUE(poll_done());
  ASSERT_TRUE(QTest::qWaitFor([&] { return rows() == 1; }, 3000)) << "the draft never shows";
  EXPECT_EQ(cell(0, 0), "-");
  EXPECT_EQ(cell(0, 2), "SELL LIMIT");
  EXPECT_EQ(cell(0, 5), "-");
  // Dialog and question are both set to agree, so a button that did act would show up as a counted
  // dialog, a question or a request.
  answer_dialog("1.3", nullptr, nullptr);
  prompts->answer_yes = true;
  press(0, "pendingEditBtn");
  press(0, "pendingDeleteBtn");
  QApplication::processEvents();
  EXPECT_EQ(dialogs, 0);
  EXPECT_EQ(prompts->count("question"), 0);
  EXPECT_TRUE(sent("order.modify").empty());
  EXPECT_TRUE(sent("order.cancel").empty());
}

// ---- the edit

TEST_F(PendingsDockFixture, AnEditSendsTheModifyOverEitherTransportAndStoresTheOrder) {
  for (const bool http : {false, true}) {
    SCOPED_TRACE(http ? "HTTP" : "TCP");
    relay_order_shown(http);
    // The stop line has to be on the chart first. Without this wait, the later check that it is
    // gone would also pass if it had never been drawn.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines().count(line_id(TAG, "sl")) > 0; }, 3000));
    messages.clear();
    // The three fields cover three cases. The spaces around the entry are trimmed and 1.103 is
    // sent, the empty stop goes out as 0.0, and the untouched target is sent as the 1.108 it
    // showed.
    answer_dialog(" 1.1030 ", "", nullptr);
    press(0, "pendingEditBtn");
    EXPECT_EQ(dialog_title, "Edit Pending #71");
    EXPECT_EQ(shown["pendingEditEntry"], "1.102");
    EXPECT_EQ(shown["pendingEditSl"], "1.099");
    EXPECT_TRUE(said("Modifying pending order (ticket=71)..."));
    ASSERT_TRUE(said("Pending order updated (ticket=71)."));
    const std::vector<Json> modifies = sent("order.modify");
    ASSERT_FALSE(modifies.empty());
    const Json& m = modifies.back();
    EXPECT_EQ(m["order"], TICKET);
    EXPECT_EQ(m["symbol"], "EURUSD");
    EXPECT_EQ(m["price"], 1.103);
    EXPECT_EQ(m["sl"], 0.0) << "an emptied stop loss is removed";
    EXPECT_EQ(m["tp"], 1.108);
    // Only the start is compared, because over HTTP the session was set as relay-s1::tok and over
    // TCP as plain relay-s1.
    EXPECT_EQ(m.value("session", "").rfind("relay-s1", 0), 0u);
    const Json state = orders()->pending_order_state(TAG);
    // A removed stop is 0.0 in the request but null in the stored state. Code that reads the state
    // must not expect a zero price there.
    EXPECT_TRUE(state["sl"].is_null());
    EXPECT_EQ(state["price"], 1.103);
    EXPECT_EQ(state["order_ticket"], TICKET);
    EXPECT_EQ(state["chart_id"], 1);
    EXPECT_EQ(state["book_authoritative"], true);
    // The manual clock does not move during the edit, so the end of the 1,200 ms window can be
    // compared exactly.
    EXPECT_EQ(state["ignore_until_ms"], clock.wall_ms() + 1200);
    EXPECT_FALSE(dock().modify_inflight(TICKET));
    EXPECT_TRUE(QTest::qWaitFor([&] { return lines().count(line_id(TAG, "sl")) == 0; }, 3000))
        << "the line is redrawn without its stop";
    EXPECT_TRUE(lines().count(line_id(TAG, "order")));
    // The poll must finish before the records are cleared, or a late request of the TCP round
    // could land among those of the HTTP round. The state is then removed so that the second round
    // starts from meta_of_tag() again.
    ASSERT_TRUE(poll_done());
    {
      std::lock_guard lock(mu);
      commands.clear();
    }
    orders()->remove_pending_order_state(TAG);
  }
}

TEST_F(PendingsDockFixture, AnOrderPlacedElsewhereIsStoredUnderItsTicketsTag) {
  relay_on();
  {
    std::lock_guard lock(mu);
    // Of a symbol no chart shows.
    listed = Json::array({{{"ticket", 88}, {"symbol", "XAUUSD"}, {"type", 5}, {"volume_current", 0.3},
                           {"price_open", 2300.5}, {"time_setup", 1'899'999'000}}});
  }
  open_by_tab();
  ASSERT_TRUE(poll_done());
  ASSERT_TRUE(QTest::qWaitFor([&] { return rows() == 1; }, 3000));
  EXPECT_EQ(cell(0, 2), "SELL STOP");
  // Prices in the order a sell stop needs: the stop at 2310 above the entry of 2290, the target at
  // 2250 below it.
  answer_dialog("2290", "2310", "2250");
  press(0, "pendingEditBtn");
  ASSERT_TRUE(said("Pending order updated (ticket=88)."));
  // The listed row had neither comment nor stored state, so everything checked here was derived by
  // the edit: the tag from ticket 88, side and kind from type 5, and chart id 0 because no chart
  // shows XAUUSD.
  const Json state = orders()->pending_order_state("mt5-order-88");
  EXPECT_EQ(state["comment"], "Vantrel-classic");
  EXPECT_EQ(state["chart_id"], 0);
  EXPECT_EQ(state["side"], "sell");
  EXPECT_EQ(state["order_kind"], "sell_stop");
  EXPECT_EQ(state["account_key"], RELAY_KEY);
  EXPECT_EQ(state["sl"], 2310.0);
}

TEST_F(PendingsDockFixture, ARefusedModifyShowsItsErrorAndLeavesTheStates) {
  relay_order_shown();
  // The envelope says ok and only the inner retcode refuses. The dock has to judge the result
  // itself and not just the transport's answer.
  modify_reply = test::LoopbackRelayReply::of(
      {{"ok", true}, {"data", {{"result", {{"retcode", 10013}, {"comment", "Invalid request"}}}}}});
  // All states are compared afterwards, not just this order's, so a refused edit may neither
  // change a state nor add one.
  const Json before = orders()->pending_order_states();
  answer_dialog("1.1030", "1.0995", "1.1090");
  press(0, "pendingEditBtn");
  // The status bar hands every message on to a toast and clears it on the next
  // turn, so the failure is looked for among everything shown.
  const std::string prefix = "Pending order modify failed (ticket=71): ";
  const auto failure = [&] {
    return std::find_if(messages.begin(), messages.end(),
                        [&](const std::string& m) { return m.rfind(prefix, 0) == 0; });
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return failure() != messages.end(); }, 5000))
      << said(prefix, 0).message();
  // Longer than the bare prefix means that some reason follows it; its wording is left open.
  EXPECT_GT(failure()->size(), prefix.size());
  EXPECT_EQ(orders()->pending_order_states(), before);
  EXPECT_EQ(sent("order.modify").size(), 1u);
  EXPECT_FALSE(dock().modify_inflight(TICKET));
}

TEST_F(PendingsDockFixture, ASlowModifyNeverHoldsTheEventLoopAndASecondEditWaits) {
  relay_order_shown();
  // The reply comes in two pieces with a 5,000 ms pause, which keeps the modify in flight long
  // enough for a second press.
  modify_reply = test::LoopbackRelayReply::of({{"ok", true}, {"data", {{"result", {{"retcode", 10009}}}}}})
                     .in_chunks(2, 5000);
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(50);
  answer_dialog("1.1030", nullptr, nullptr);
  QElapsedTimer took;
  took.start();
  press(0, "pendingEditBtn");
  EXPECT_LT(took.elapsed(), 1000) << "the click returned at once";
  ASSERT_TRUE(dock().modify_inflight(TICKET));
  ASSERT_TRUE(said("Modifying pending order (ticket=71)..."));
  // The dialog handler is still set to accept, so a second edit that got through would count as
  // another dialog and send another request.
  press(0, "pendingEditBtn");
  EXPECT_TRUE(said("Pending order modify already in progress (ticket=71)."));
  EXPECT_EQ(dialogs, 1) << "no second dialog";
  // The default wait of 5,000 ms is about as long as the reply's own pause, hence the longer
  // limit.
  ASSERT_TRUE(said("Pending order updated (ticket=71).", 15000));
  EXPECT_GE(took.elapsed(), 4500);
  // A 50 ms timer fires about 100 times in 5 seconds. Asking for 60 leaves room for a slow machine
  // but still fails if the loop was blocked for most of that time.
  EXPECT_GE(ticks, 60) << "the timer kept firing while the relay was slow";
  EXPECT_EQ(sent("order.modify").size(), 1u);
}

TEST_F(PendingsDockFixture, BadInputNoConnectionAndANoSendNothing) {
  relay_order_shown();
  struct Case {
    const char *entry, *sl, *tp;
  };
  // Each case has exactly one bad field. An entry must be a finite number above zero, so "inf" is
  // refused even though number parsers often take it; a stop or target may stay as shown, but text
  // or a negative number is refused there too.
  for (const Case& c : {Case{"", nullptr, nullptr}, Case{"0", nullptr, nullptr}, Case{"-1", nullptr, nullptr},
                        Case{"abc", nullptr, nullptr}, Case{"inf", nullptr, nullptr}, Case{"1.1", "x", nullptr},
                        Case{"1.1", nullptr, "-5"}}) {
    SCOPED_TRACE(c.entry);
    const int warned = prompts->count("warning");
    answer_dialog(c.entry, c.sl, c.tp);
    press(0, "pendingEditBtn");
    // Exactly one more warning per case, so neither a missing nor a doubled prompt gets through.
    ASSERT_EQ(prompts->count("warning"), warned + 1);
    EXPECT_EQ(prompts->asked.back().title, "Pending Orders");
    EXPECT_EQ(prompts->asked.back().text, INVALID);
  }
  // Cancelled dialog: nothing.
  prompts->on_exec = [](QDialog&) { return static_cast<int>(QDialog::Rejected); };
  press(0, "pendingEditBtn");
  // Delete answered No.
  prompts->answer_yes = false;
  press(0, "pendingDeleteBtn");
  EXPECT_EQ(prompts->count("question"), 1);
  // Not connected: the dialog still opens, then the status says so.
  accounts().set_session(Json(), "", 0, 3);
  answer_dialog("1.1030", nullptr, nullptr);
  const int opened = dialogs;
  // Calls the handler directly with a small row of its own, so the check does not depend on the
  // table still having a button to press once the session is gone.
  dock()._request_pending_order_edit_from_panel(Json{{"ticket", TICKET}, {"symbol", "EURUSD"}, {"type", 6}});
  EXPECT_EQ(dialogs, opened + 1);
  // The last message can be read here because the event loop has not run since the call; after the
  // next turn the bar would already have been cleared.
  EXPECT_EQ(messages.back(), "Cannot modify pending order: not connected to a Trade Account.");
  // Gives a request that was wrongly sent time to reach the relay before its record is checked.
  QTest::qWait(100);
  EXPECT_TRUE(sent("order.modify").empty());
  EXPECT_TRUE(sent("order.cancel").empty());
  EXPECT_EQ(orders()->pending_order_state(TAG)["price"], 1.102);
}

// Each text of the one typed table, typed with the keys into each price field
// of the shown edit dialog and saved: the demo broker's order then holds
// exactly the number typed, or the warning says why and the order keeps what
// it held ("1,5" is 1.5, never 15; "1e2" is no price). An emptied stop or
// target removes it. Under a market of 2.0 a buy limit at 1.9 takes every
// entry and stop of the table, a sell stop at 1.9 every target.
TEST_F(PendingsDockFixture, ATypedPriceIsWhatTheDemoOrderHoldsOrTheWarningSaysWhy) {
  demo_on();
  // Moves the demo market from 1.1 to 2.0 before any order is placed, which makes 1.9 a valid
  // price for both a buy limit and a sell stop.
  demo_push_live_bar("EURUSD", "M1", {{"time", clock.wall_ms() / 1000}, {"close", 2.0}});
  struct Field {
    const char* name;  // the dialog's field
    const char* kind;  // the order it edits
    const char* key;   // the order's member that holds it
  };
  bool opened = false;
  for (const Field& f :
       {Field{"pendingEditEntry", "buy_limit", "price_open"}, Field{"pendingEditSl", "buy_limit", "sl"},
        Field{"pendingEditTp", "sell_stop", "tp"}}) {
    SCOPED_TRACE(f.name);
    const bool entry = std::string(f.key) == "price_open";
    const Result<Json> placed = demo_order_create_call(DEMO_SESSION, "EURUSD", f.kind, 0.1, 1.9);
    ASSERT_TRUE(placed.ok) << placed.error;
    const long long ticket = placed.data.value("order", 0LL);
    if (!opened) {
      open_by_tab();
      opened = true;
    } else {
      poll();
    }
    // The ticket is checked along with the count, because the cancelled order of the previous
    // field may still fill the single row.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows() == 1 && cell(0, 0) == QString::number(ticket); }, 5000));
    // Follows what the broker should hold across the cases. It changes only when a text is
    // accepted, so each refused text is compared with the last accepted value. The order is placed
    // without stop or target, so those two start at 0.
    double held = entry ? 1.9 : 0.0;
    for (const test::TypedText& c : test::TYPED_TEXTS) {
      SCOPED_TRACE(c.label());
      // A price is any typed number above 0, with as many decimals as typed.
      const std::optional<double> price =
          test::taken_by_field(c, std::numeric_limits<double>::min(), 1e9, 15);
      // An empty text removes a stop or target but is an error for the entry, which every order
      // needs.
      const bool removes = !entry && std::string(c.text).empty();
      const int warned = prompts->count("warning");
      // The same success text comes back for each accepted case on this ticket, so an old one
      // would satisfy the wait below.
      messages.clear();
      type_into_dialog(f.name, c);
      press(0, "pendingEditBtn");
      EXPECT_EQ(shown[f.name].toStdString(), c.text) << "the field shows what was typed";
      if (price || removes) {
        ASSERT_TRUE(said("Pending order updated (ticket=" + std::to_string(ticket) + ")."));
        EXPECT_EQ(prompts->count("warning"), warned);
        held = price.value_or(0.0);
      } else {
        ASSERT_EQ(prompts->count("warning"), warned + 1);
        EXPECT_EQ(prompts->asked.back().text, INVALID);
      }
      EXPECT_DOUBLE_EQ(demo_order_member(ticket, f.key), held);
      ASSERT_TRUE(poll_done());
    }
    // Cancelled directly at the broker, so the next field starts with no other pending order in
    // the list.
    ASSERT_TRUE(demo_pending_order_cancel_call(DEMO_SESSION, ticket, "EURUSD").ok);
  }
}

// ---- look

TEST_F(PendingsDockFixture, BothThemesStyleTheDockAndItsButtons) {
  relay_order_shown();
  const QString keep = qEnvironmentVariable("VANTREL_SCREENSHOT_DIR");
  struct Case {
    const char* mode;
    const char* delete_text;
    const char* edit_border;
    const char* frame_border;
  };
  // The colours are looked for as plain text in the style sheets, so their spelling, spaces
  // included, has to match how the theme writes them.
  for (const Case& c : {Case{"light", "#B91C1C", "rgba(37,99,235,110)", "rgba(0,0,0,46)"},
                        Case{"dark", "#FFFFFF", "rgba(147,197,253,128)", "rgba(255,213,74,140)"}}) {
    SCOPED_TRACE(c.mode);
    // The user's theme switch in the corner.
    QAbstractButton* toggle = window->shell_widgets().theme_switch;
    ASSERT_NE(toggle, nullptr);
    // The switch toggles, so it is clicked only if the window is not already in the wanted mode.
    // The loop thus works whichever theme the window starts in.
    if (window->theme_family().mode() != c.mode) toggle->click();
    ASSERT_EQ(window->theme_family().mode(), c.mode);
    QApplication::processEvents();
    // Both buttons are fetched again for each theme, since restyling may have rebuilt the row.
    EXPECT_TRUE(button(0, "pendingDeleteBtn")->styleSheet().contains(QString::fromLatin1(c.delete_text)));
    EXPECT_TRUE(button(0, "pendingEditBtn")->styleSheet().contains(QString::fromLatin1(c.edit_border)));
    // No label is clipped: the bold button texts and the longest order kind fit.
    for (const char* name : {"pendingEditBtn", "pendingDeleteBtn"}) {
      QPushButton* b = button(0, name);
      b->ensurePolished();
      EXPECT_TRUE(b->font().bold()) << name;
      // The 16 pixels on top of the text's width stand for the button's padding; the column check
      // below allows 12 in the same way.
      EXPECT_GE(b->width(), QFontMetrics(b->font()).horizontalAdvance(b->text()) + 16) << name;
    }
    EXPECT_GE(table()->columnWidth(2),
              QFontMetrics(table()->font()).horizontalAdvance(QStringLiteral("SELL STOP LIMIT")) + 12);
    auto* frame = dock().dock()->findChild<QFrame*>(QStringLiteral("pendingOrdersFrame"));
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->styleSheet().contains(QString::fromLatin1(c.frame_border)));
    const QImage shot = window->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    // Pictures are saved only when the environment variable names a folder, one per theme. The
    // grab itself is checked in either case.
    if (!keep.isEmpty()) {
      QDir().mkpath(keep);
      shot.save(keep + QStringLiteral("/pendings_%1.png").arg(QString::fromLatin1(c.mode)));
    }
  }
  // "remove" is not a kind with a look of its own and falls back to the edit style, so a caller
  // that wants the delete colours must not ask for them by that word.
  EXPECT_EQ(dock()._pending_order_button_style("remove"), dock()._pending_order_button_style("edit"));
}

}  // namespace pending_orders_dock_test
}  // namespace vantrel
