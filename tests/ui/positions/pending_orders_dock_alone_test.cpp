// The Pendings dock built alone, as the window builds it but with no
// window: its real store, a main window frame for its dock and status bar,
// the monitor's lists as the test publishes them, and the modify sent by
// the real relay command to a loopback relay.
#include "ui/positions/pending_orders_dock.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "application/trading_runtime/relay_trade_commands.h"
#include "application/trading_runtime/trade_connection.h"
#include "core/clock.h"
#include "support/loopback_relay.h"
#include "support/plain_trade_dock_frame.h"
#include "support/shell_dialog_fakes.h"
#include "support/temp_store.h"

namespace vantrel {
namespace pending_orders_dock_alone_test {

// The expected status messages spell this number out as "ticket=71", so they must change with it.
constexpr long long TICKET = 71;

// Host and port stay empty until SetUp() copies them from the listening relay. The session text
// matches the one in session_endpoint(), which the test expects in the sent request.
struct RelayConnection final : TradeConnection {
  std::string host_text;
  int port_number = 0;
  std::string session() const override { return "relay-s1"; }
  std::string host() const override { return host_text; }
  int port() const override { return port_number; }
  long long account_id() const override { return 3; }
  bool connected() const override { return true; }
};

// What the monitor would have published; the modify is the real relay command.
struct PublishedOrders final : PendingOrdersSources {
  // A new list replaces this pointer instead of editing the array, so a reader still holding the
  // previous list sees it unchanged.
  std::shared_ptr<const Json> live = std::make_shared<const Json>(Json::array());
  std::string endpoint_host;
  int endpoint_port = 0;
  // Atomic, so calls from a worker thread and from the test thread can both be counted without a
  // lock.
  std::atomic<int> polls{0}, bursts{0};

  std::shared_ptr<const Json> live_pending_orders() const override { return live; }
  std::optional<std::string> monitor_account_key() override { return std::string("trade-account:vantrel:remote:3"); }
  long long cancel_holds_revision() const override { return 0; }
  // No cancel is held for an order or a row, and there is no hold deadline, so cancel holds play
  // no part in these tests.
  bool cancel_held(const std::string&, long long, const std::string&, const std::string&, qint64) override {
    return false;
  }
  bool row_cancel_held(const Json&, const std::string&, qint64) override { return false; }
  std::optional<qint64> next_cancel_hold_deadline(qint64) const override { return std::nullopt; }
  std::string last_error() const override { return {}; }
  qint64 last_update_ms() const override { return 1'900'000'000'000; }
  void schedule_poll() override { ++polls; }
  void kick_trade_sync_burst() override { ++bursts; }
  bool has_order_states() const override { return false; }
  std::shared_ptr<const Json> published_order_states() const override { return nullptr; }
  Json order_states() const override { return Json::object(); }
  Json order_state(const std::string&) const override { return Json::object(); }
  void store_modified_order_state(const std::string&, const Json&) override {}
  void cancel_order(const std::string&, long long, const std::string&) override {}
  relay::RelayEndpoint session_endpoint() const override { return {endpoint_host, endpoint_port, "relay-s1"}; }
  long long session_account_id() const override { return 3; }
  std::string symbol_hint(long long, long long) override { return {}; }
  // The request travels to whatever endpoint it is given, here the loopback relay, and the reply's
  // result comes back unaltered. The last argument is not used.
  Result<Json> modify_order(const relay::RelayEndpoint& endpoint, long long ticket, const std::string& symbol,
                            double price, double sl, double tp, long long) override {
    return relay::pending_order_modify(endpoint, ticket, symbol, price, sl, tp);
  }
};

// Only the stop varies. Entry 1.102 and target 1.108 are fixed, and the edit test relies on the
// target being sent back as 1.108.
Json order_row(double sl) {
  return {{"ticket", TICKET}, {"symbol", "EURUSD"}, {"type", 4},   {"price_open", 1.102},
          {"volume_current", 0.1}, {"sl", sl},      {"tp", 1.108}, {"time_setup", 1'700'000'000}};
}

// The dock gets plain pointers to the frame, connection, clock and store, so these must outlive
// it. That governs both the member order and the order of steps in TearDown().
struct PendingOrdersDockAlone : test::TempStoreTest {
  void SetUp() override {
    test::TempStoreTest::SetUp();
    // A fatal failure here ends SetUp() and skips the test body, but TearDown() still runs; with
    // no threads and a null dock its loop and reset do nothing.
    ASSERT_TRUE(relay.listening());
    // The lock covers the recorded commands as well as the read of modify_reply. A test that wants
    // another reply must set it before the click that sends the request.
    relay.set_answer([this](const Json& request) {
      std::lock_guard lock(mu);
      commands.push_back(request);
      return request.value("cmd", "") == "order.modify" ? modify_reply : test::LoopbackRelayReply::ok();
    });
    connection.host_text = relay.host();
    connection.port_number = relay.port();
    sources->endpoint_host = relay.host();
    sources->endpoint_port = relay.port();
    // Keeps the whole history of status texts, so a message is still found after another has
    // replaced it.
    QObject::connect(frame.statusBar(), &QStatusBar::messageChanged,
                     [this](const QString& text) { messages.push_back(text.toStdString()); });
    PendingOrdersDock::Dependencies d;
    d.window = &frame;
    d.connection = &connection;
    d.clock = &clock;
    d.store = store.get();
    d.frame = std::make_shared<test::PlainTradeDockFrame>(prompts);
    d.sources = sources;
    // Threads are kept in a list and not deleted when they finish, so that TearDown() can wait for
    // each one.
    d.launch = [this](std::function<void()> job) {
      QThread* thread = QThread::create(std::move(job));
      thread->setObjectName(QStringLiteral("_PendingModifyWorker"));
      threads.push_back(thread);
      thread->start();
    };
    d.placement.show_dock = [this](QDockWidget* shown) {
      frame.addDockWidget(Qt::BottomDockWidgetArea, shown);
      shown->show();
    };
    // The dependencies are moved away here, so every field has to be set before this line.
    dock = std::make_unique<PendingOrdersDock>(std::move(d));
    frame.resize(1200, 700);
    frame.show();
    // The dock counts as visible only when its window is shown too, which the opening check
    // depends on.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  }
  void TearDown() override {
    // Workers are waited for, up to 10 seconds each, before the dock goes, because a job may still
    // need it. The base TearDown() comes last since the dock points into its store.
    for (QThread* thread : threads) {
      thread->wait(10000);
      delete thread;
    }
    dock.reset();
    test::TempStoreTest::TearDown();
  }
  // Changes only what the sources answer. The dock shows the new stop once it is opened or
  // refreshed.
  void publish(double sl) { sources->live = std::make_shared<const Json>(Json::array({order_row(sl)})); }
  // Looks in the action cell of the first row and gives null when the cell has no widget or the
  // widget has no button of that name.
  QPushButton* button(const char* name) {
    QWidget* cell = dock->table()->indexWidget(dock->model()->index(0, PENDING_ORDERS_ACTION_COLUMN));
    return cell ? cell->findChild<QPushButton*>(QString::fromLatin1(name)) : nullptr;
  }
  // Waits up to 5 seconds with events running, because the outcome arrives from a worker thread.
  // It searches all messages so far, so one that came before the call also counts.
  bool said(const std::string& text) {
    return QTest::qWaitFor(
        [&] { return std::find(messages.begin(), messages.end(), text) != messages.end(); }, 5000);
  }
  // Returns copies made under the lock, so the test can examine them while the relay is still able
  // to record more.
  std::vector<Json> modifies() {
    std::lock_guard lock(mu);
    std::vector<Json> out;
    for (const Json& c : commands)
      if (c.value("cmd", "") == "order.modify") out.push_back(c);
    return out;
  }

  // The same value last_update_ms() answers, so by this clock the published list has no age.
  ManualClock clock{1'900'000'000'000};
  test::LoopbackRelay relay;
  std::mutex mu;
  std::vector<Json> commands;
  // The outcome lies in the inner retcode: with 10009 the edit test sees "updated", while 10013
  // makes the modify fail although "ok" is true in both replies.
  test::LoopbackRelayReply modify_reply =
      test::LoopbackRelayReply::of({{"ok", true}, {"data", {{"result", {{"retcode", 10009}}}}}});
  RelayConnection connection;
  std::shared_ptr<PublishedOrders> sources = std::make_shared<PublishedOrders>();
  test::FakePrompts prompts;
  QMainWindow frame;
  std::vector<QThread*> threads;
  std::vector<std::string> messages;
  // Declared last so that it is destroyed first, ahead of the members it points to.
  std::unique_ptr<PendingOrdersDock> dock;
};

// A moved stop rewrites its row alone, keeps its buttons, and Edit then
// asks with the moved stop and sends the modify to the relay.
TEST_F(PendingOrdersDockAlone, AMovedStopKeepsTheRowsButtonsWhichEditWithTheNewStop) {
  publish(1.099);
  dock->_open_pending_orders_window();
  ASSERT_NE(dock->dock(), nullptr);
  EXPECT_TRUE(dock->dock()->isVisible());
  EXPECT_EQ(sources->polls.load(), 1) << "opening forces a poll";
  ASSERT_EQ(dock->model()->rowCount(), 1);
  EXPECT_EQ(dock->model()->index(0, 5).data().toString(), "1.099");
  EXPECT_EQ(dock->status_label()->text(), "Monitoring 1 pending order(s).");
  QPushButton* edit = button("pendingEditBtn");
  ASSERT_NE(edit, nullptr);
  // Taken after the opening has written its row, so the refresh below must add exactly one.
  const long long written = dock->rows_written();

  publish(1.098);
  dock->_refresh_pending_orders_window();
  EXPECT_EQ(dock->model()->index(0, 5).data().toString(), "1.098");
  EXPECT_EQ(dock->rows_written(), written + 1);
  // Comparing pointers shows that the cell's widget was not rebuilt, and the click below needs
  // this same button to be alive.
  EXPECT_EQ(button("pendingEditBtn"), edit) << "the same buttons";

  QString shown_sl;
  // Plays the user at the dialog. Only the entry is typed, "1.1030", which is sent as 1.103; stop
  // and target go out as the dialog was filled. Should a field be missing, it rejects and shown_sl
  // stays empty, so the checks below fail.
  prompts.on_exec = [&](QDialog& dialog) {
    auto* sl = dialog.findChild<QLineEdit*>(QStringLiteral("pendingEditSl"));
    auto* entry = dialog.findChild<QLineEdit*>(QStringLiteral("pendingEditEntry"));
    if (!sl || !entry) return static_cast<int>(QDialog::Rejected);
    shown_sl = sl->text();
    entry->setText(QStringLiteral("1.1030"));
    return static_cast<int>(QDialog::Accepted);
  };
  // Processing events afterwards runs the prompt on this thread, so shown_sl is filled before it
  // is checked. The relay's answer is awaited separately.
  QTest::mouseClick(edit, Qt::LeftButton);
  QApplication::processEvents();  // the click's request is queued
  EXPECT_EQ(shown_sl, "1.098") << "asked with the moved stop";
  ASSERT_TRUE(said("Pending order updated (ticket=71)."));
  const std::vector<Json> sent = modifies();
  // Fatal, because the checks below read the first request.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["order"], TICKET);
  EXPECT_EQ(sent[0]["price"], 1.103);
  EXPECT_EQ(sent[0]["sl"], 1.098);
  EXPECT_EQ(sent[0]["tp"], 1.108);
  EXPECT_EQ(sent[0].value("session", ""), "relay-s1");
  EXPECT_FALSE(dock->modify_inflight(TICKET));
  // One burst for the accepted modify, and polls go from 1 at the opening to 2.
  EXPECT_EQ(sources->bursts.load(), 1);
  EXPECT_EQ(sources->polls.load(), 2) << "a poll follows the update";
}

TEST_F(PendingOrdersDockAlone, ARefusedModifyShowsTheRelaysErrorAndAsksNoPoll) {
  publish(1.099);
  dock->_open_pending_orders_window();
  // Set before the click, so the relay's answer handler already has the refusal when the request
  // comes in.
  modify_reply = test::LoopbackRelayReply::of(
      {{"ok", true}, {"data", {{"result", {{"retcode", 10013}, {"comment", "Invalid request"}}}}}});
  // Accepts without typing, so the order's existing values are submitted, and they still reach the
  // relay.
  prompts.on_exec = [](QDialog&) { return static_cast<int>(QDialog::Accepted); };
  QPushButton* edit = button("pendingEditBtn");
  ASSERT_NE(edit, nullptr);
  QTest::mouseClick(edit, Qt::LeftButton);
  QApplication::processEvents();
  const std::string prefix = "Pending order modify failed (ticket=71): ";
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // The text must start with the prefix and have something after it, so an error is shown
        // but its wording is left open.
        return std::any_of(messages.begin(), messages.end(),
                           [&](const std::string& m) { return m.rfind(prefix, 0) == 0 && m.size() > prefix.size(); });
      },
      5000));
  // Exactly one request shows that the refusal came from the relay's reply and that the modify was
  // not sent again. The in-flight mark is cleared on failure too, as after a success.
  EXPECT_EQ(modifies().size(), 1u);
  EXPECT_FALSE(dock->modify_inflight(TICKET));
  EXPECT_EQ(sources->bursts.load(), 0);
  EXPECT_EQ(sources->polls.load(), 1) << "only the opening's";
}

}  // namespace pending_orders_dock_alone_test
}  // namespace vantrel
