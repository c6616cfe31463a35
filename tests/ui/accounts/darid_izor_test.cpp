// The Darid-Izor connection lifecycle of the main window against the
// simulated terminal: selection, activation and its posted finalisation,
// superseded requests, the deadline on an injected clock, the runtime lock
// held by another owner, probe failures and a shutdown mid-attempt.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "application/trading_runtime/symbol_scope_store.h"
#include "core/clock.h"
#include "core/field_rules.h"
#include "infrastructure/runtime_lock/local_meta_runtime_lock.h"
#include "local_meta/account_probe.h"
#include "local_meta/async_orders.h"
#include "local_meta/engine.h"
#include "local_meta/ward_haven_bridge.h"
#include "platform/simulated_mt5_terminal.h"
#include "storage/sqlite_store.h"
#include "support/darid_izor_connection.h"
#include "support/main_window_test_access.h"
#include "support/manual_scheduler.h"
#include "support/scoped_env.h"
#include "support/temp_store.h"
#include "support/terminal_fixture.h"
#include "support/ward_haven_files.h"
#include "ui/main_window.h"
#include "ui/accounts/darid_izor.h"
#include "ui/accounts/darid_izor/poller.h"
#include "ui/accounts/trade_account_selection.h"
#include "ui/shell/docks.h"
#include "ui/trading/risk_lock.h"
#include "ui/symbols/symbol_scopes.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/accounts/trade_accounts_dock.h"

namespace vantrel {
namespace darid_izor_test {

// Selects accounts in a real MainWindow while a SimulatedMt5Terminal built from scenario_ answers
// the native calls, and checks what the requester hears, what is stored and who holds the runtime
// lock. The terminal and the window are built on first use, so a test edits scenario_ and prepares
// the store before calling window(). An attempt runs its native calls on a worker thread; the
// result returns to the GUI thread, a Told records it, and events_ and reloads_ collect the logged
// events and chart reloads. Tests freeze a worker inside a call with hold() and free it with
// release(), and reach deadlines by moving the manual clock or scheduler.
constexpr int WAIT_MS = 15000;
// The slot under which the window shows its connection progress; its text is empty again once an
// attempt has been finalised.
constexpr const char* OVERLAY = "trade_account:account";

// What one requester was told, and how often.
struct Told {
  // A counter rather than a flag, so a completion that runs twice for one request shows up.
  int count = 0;
  bool ok = false;
  std::string message;
};

// The account symbol lists the lifecycle clears, recorded from the real
// symbol scopes' writes.
struct SymbolCacheRecorder {
  void install(MainWindow& window) {
    QObject::connect(&window.symbol_scopes(), &SymbolScopes::account_symbols_stored, &window,
                     [this](const std::string& account_key, const std::vector<std::string>& symbols) {
                       // Only an empty list means that the account's symbols were cleared; lists
                       // with symbols are ordinary stores and are passed over.
                       if (symbols.empty()) cleared.push_back(account_key);
                     });
  }
  std::vector<std::string> cleared;
};

// The window's callbacks write into reloads_ and events_, which are declared after window_ and
// would be destroyed before it. TearDown therefore resets the window by hand while both still
// exist.
class DaridIzorLifecycleTest : public test::TempStoreTest {
 protected:
  void SetUp() override {
    test::TempStoreTest::SetUp();
    ASSERT_TRUE(runtime_dir_.isValid());
    ASSERT_TRUE(terminal_dir_.isValid());
    terminal_path_ = test::make_terminal_file(terminal_dir_.path());
    test::detach_terminal_for_test();
    // By default the terminal knows both logins, 111 and 222, so accounts with either number can
    // connect. Tests that need a refusal replace the list before the terminal is built.
    scenario_ = Json{{"terminal_path", terminal_path_},
                     {"accounts", Json::array({Json{{"login", 111}, {"server", "Broker-Live"}},
                                               Json{{"login", 222}, {"server", "Broker-Live"}}})}};
  }

  void TearDown() override {
    // Held calls are released first: a worker still frozen in one would never end, and the wait
    // for retained threads below would run out.
    if (terminal_) {
      for (const char* op : {"initialize", "login", "account_info"}) terminal_->release(op);
    }
    window_.reset();
    if (trade_bridge_installed_) install_local_meta_bridge(nullptr);
    // A worker can outlive its window and still be inside the simulated terminal, so the previous
    // library goes back only after these threads have ended.
    EXPECT_TRUE(QTest::qWaitFor([] { return BackgroundThreads::retained() == 0; }, WAIT_MS));
    // Runs pending deleteLater() calls now, while the store and the terminal are still there.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    (void)install_mt5_terminal_library(previous_library_);
    test::TempStoreTest::TearDown();
  }

  // Builds the terminal from scenario_ on the first call and installs it in place of the current
  // library, which is kept for TearDown. It is given the system clock, unlike the window, which
  // runs on clock_.
  SimulatedMt5Terminal& terminal() {
    if (!terminal_) {
      terminal_ = std::make_shared<SimulatedMt5Terminal>(scenario_, system_clock());
      previous_library_ = install_mt5_terminal_library(terminal_);
    }
    return *terminal_;
  }

  // The number of panels counts only on the call that builds the window; later calls return the
  // existing one. The terminal is installed first, so the window never sees another library.
  MainWindow& window(int panels = 0) {
    if (!window_) {
      (void)terminal();
      MainWindow::Options options = MainWindowTestAccess::quiet();
      options.clock = &clock_;
      options.scheduler = &scheduler_;
      // Records only the reason of each reload, which is enough to tell activation reloads from
      // others and to count them per chart.
      options.on_chart_reload = [this](int, bool, bool, const std::string& reason) {
        reloads_.push_back(reason);
      };
      window_ = std::make_unique<MainWindow>(*store, options);
      for (int i = 0; i < panels; ++i) MainWindowTestAccess::add_panel(*window_);
      // The hook is set once the window exists, so events logged during its construction are not
      // in events_.
      lifecycle().on_log_event = [this](const std::string& event, const Json& fields) {
        events_.emplace_back(event, fields);
      };
    }
    return *window_;
  }
  // Reads window_ directly, so window() must have been called before this and before select().
  DaridIzorLifecycle& lifecycle() { return *window_->darid_izor(); }
  const DaridIzorPoller& positions_poller() { return *window_->positions_monitor()->local_meta_poller(); }
  // The window's positions poller follows the account, and its list of
  // positions reached the terminal off the GUI thread.
  bool positions_polled(long long account_id) {
    if (!test::positions_poller_follows(*window_, account_id)) return false;
    for (const Mt5Call& call : terminal().call_log())
      if (call.operation == "positions_get" && !call.main_thread) return true;
    return false;
  }

  // The program's trade bridge, so an account's engine reaches the terminal.
  void use_trade_bridge() {
    // Installed outside the window, hence the flag that tells TearDown to take it out again.
    install_local_meta_trade_bridge(*store);
    trade_bridge_installed_ = true;
  }

  // Entries in extra are applied last and override the defaults. The terminal path is the
  // fixture's own file, so accounts differ only by id, login and whatever extra adds.
  void store_account(long long id, const Json& login, Json extra = Json::object()) {
    Json record{{"id", id},
                {"terminal_path", terminal_path_},
                {"account_number", login},
                {"server_name", "Broker-Live"}};
    for (auto it = extra.begin(); it != extra.end(); ++it) record[it.key()] = it.value();
    ASSERT_TRUE(store->upsert_local_meta_account_cache(record).has_value());
  }

  // Captures told by reference, so the Told has to live as long as the completion can still run.
  DaridIzorLifecycle::Completion into(Told& told) {
    return std::function<void(bool, const std::string&)>([&told](bool ok, const std::string& message) {
      ++told.count;
      told.ok = ok;
      told.message = message;
    });
  }

  // Returns without waiting for the terminal. Refusals that need no native call, such as a busy
  // lock or a missing record, are already in told on return; other outcomes need wait_told.
  void select(long long id, Told& told) { lifecycle()._select_local_meta_account(id, false, into(told)); }

  bool wait_told(const Told& told) {
    // Satisfied by the first completion, so tests that care about a second one compare the count
    // again at their end.
    return QTest::qWaitFor([&] { return told.count > 0; }, WAIT_MS);
  }
  bool wait_in_call(const char* op = "initialize") {
    // Waits until a worker is really blocked in the named call, not merely until the attempt has
    // started. Uses terminal_ directly, so the terminal must already be built.
    return QTest::qWaitFor([&] { return terminal_->waiting(op) > 0; }, WAIT_MS);
  }
  // Selects the account with the terminal holding its first native call;
  // true once the worker is inside it.
  bool select_held(long long id, Told& told) {
    // Set before the selection, since a worker that starts first could pass the call before the
    // hold applies.
    terminal().hold("initialize");
    (void)window();
    select(id, told);
    return wait_in_call();
  }

  // Returns the fields of each event with this name in the order they were logged; an empty list
  // means it never happened.
  std::vector<Json> events(const std::string& name) const {
    std::vector<Json> out;
    for (const auto& [event, fields] : events_) {
      if (event == name) out.push_back(fields);
    }
    return out;
  }

  // The status from the stored record, not the lifecycle's in-memory state; the two can differ. A
  // missing record gives an empty string.
  std::string stored_status(long long id) {
    const std::optional<Json> record = store->get_local_meta_account_cache(id);
    return record ? record->value("connection_status", std::string()) : std::string();
  }
  // Asks the window's own lock object, so it says whether this window holds the lock, not whether
  // somebody does.
  bool lock_owned() {
    LocalMetaRuntimeLock* lock = window_->darid_izor()->runtime_lock();
    return lock && lock->owned();
  }
  std::string status_text() { return window_->statusBar()->currentMessage().toStdString(); }
  // After a shutdown with the worker in its native call: the window goes,
  // the worker and the lock stay until the terminal answers.
  void expect_lock_kept_until_the_worker_ends() {
    window_.reset();
    // The window is gone but its worker is still frozen in "initialize", so exactly one thread
    // stays retained.
    EXPECT_EQ(BackgroundThreads::retained(), 1u);
    LocalMetaRuntimeLock probe;
    // A second lock object with no waiting time has to fail here: letting go now would allow
    // another owner to use the terminal while the old call is still inside it.
    EXPECT_FALSE(probe.try_acquire(0.0));
    terminal().release("initialize");
    EXPECT_TRUE(QTest::qWaitFor([] { return BackgroundThreads::retained() == 0; }, WAIT_MS));
  }

  QTemporaryDir runtime_dir_;
  // Gives the test a runtime directory of its own. It is declared after runtime_dir_, whose path
  // it needs, and so the variable is restored before the directory is removed.
  test::ScopedEnv runtime_env_{"XDG_RUNTIME_DIR", runtime_dir_.path().toStdString()};
  QTemporaryDir terminal_dir_;
  std::string terminal_path_;
  Json scenario_;
  ManualClock clock_;
  test::ManualScheduler scheduler_{clock_};
  std::shared_ptr<SimulatedMt5Terminal> terminal_;
  bool trade_bridge_installed_ = false;
  std::shared_ptr<const Mt5TerminalLibrary> previous_library_;
  std::unique_ptr<MainWindow> window_;
  std::vector<std::string> reloads_;
  std::vector<std::pair<std::string, Json>> events_;
};

TEST_F(DaridIzorLifecycleTest, SelectingAnAccountConnectsActivatesAndReloadsEveryChart) {
  store_account(1, "111", Json{{"display_name", "Main"}});
  // Slows the worker down by 300 ms so that the checks right after select() meet the attempt while
  // it is still connecting.
  terminal().set_duration_ms("account_info", 300);
  MainWindow& w = window(2);
  ASSERT_GE(w.chart_panels().size(), 2u);
  Told told;
  select(1, told);

  // Recorded at once; the window stays on data only until activation.
  EXPECT_EQ(store->get_state(STATE_KEY_TRADE_ACCOUNT_SELECTED), "darid-izor:local:1");
  EXPECT_EQ(MainWindowTestAccess::app_loading_text(w, OVERLAY), "Connecting Darid-Izor account Main...");
  EXPECT_EQ(w.darid_izor()->connection_state(), "connecting");
  EXPECT_EQ(w.selected_trade_account().key, VANTREL_DATA_ONLY_KEY);
  EXPECT_TRUE(lock_owned());

  ASSERT_TRUE(wait_told(told));
  EXPECT_TRUE(told.ok) << told.message;
  EXPECT_EQ(told.message, "");
  EXPECT_EQ(w.trade_accounts()._mt5_proxy_session(), Json("darid-izor:1"));
  EXPECT_EQ(w.darid_izor()->connection_state(), "connected");
  EXPECT_EQ(stored_status(1), "connected");
  EXPECT_EQ(w.selected_trade_account().key, "darid-izor:local:1");
  EXPECT_TRUE(w.trade_accounts()._selected_trade_account_can_trade());

  // The finalisation runs a turn later and reloads every chart from the terminal.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // One reload with this reason per chart panel, so a chart that is skipped or reloaded
        // twice keeps the counts apart.
        return std::count(reloads_.begin(), reloads_.end(), "darid-izor-account-activation") ==
               static_cast<std::ptrdiff_t>(w.chart_panels().size());
      },
      WAIT_MS));
  EXPECT_EQ(MainWindowTestAccess::app_loading_text(w, OVERLAY), "");
  // Its pollers started, so nothing says otherwise.
  EXPECT_TRUE(QTest::qWaitFor([&] { return positions_polled(1); }, WAIT_MS));
  EXPECT_TRUE(events("local_meta_pollers_not_started").empty());
  EXPECT_TRUE(w.windowTitle().endsWith("-> Connected")) << w.windowTitle().toStdString();
  for (const char* event :
       {"local_meta_runtime_fallback", "local_meta_connection_started", "local_meta_connection_activated",
        "local_meta_connection_succeeded", "local_meta_connection_worker_finished"})
    EXPECT_FALSE(events(event).empty()) << event;
  const Json started = events("local_meta_connection_started").at(0);
  EXPECT_EQ(started.at("account_number"), "111");
  EXPECT_EQ(started.at("deadline_ms"), 30000);
  EXPECT_EQ(events("local_meta_connection_activated").at(0).at("server"), "Broker-Live");
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !events("local_meta_connection_worker_finished").empty(); }, WAIT_MS));
  // The worker has ended, but the lock stays with the window for as long as the account is
  // connected.
  EXPECT_TRUE(lock_owned());
  EXPECT_EQ(told.count, 1);

  // Asked again while connected: success at once, nothing restarts.
  Told again;
  // The account is already connected, so the answer comes before select() returns and no second
  // attempt is logged.
  select(1, again);
  EXPECT_EQ(again.count, 1);
  EXPECT_TRUE(again.ok);
  EXPECT_EQ(events("local_meta_connection_started").size(), 1u);
}

// The terminal answers, but nothing could follow its positions and quotes
// (the account's record went between the activation and its pollers'
// start): the account says so and never shows as connected.
TEST_F(DaridIzorLifecycleTest, AnActivationWhosePollersCannotStartReportsIt) {
  store_account(1, "111", Json{{"display_name", "Main"}});
  MainWindow& w = window(1);
  Told told;
  lifecycle()._select_local_meta_account(
      1, false, std::function<void(bool, const std::string&)>([&](bool ok, const std::string& message) {
        told = Told{told.count + 1, ok, message};
        // The completion runs after the activation but before the posted finalisation. Deleting
        // the record here means the start of the pollers is the first step to miss it.
        EXPECT_TRUE(store->delete_local_meta_account_cache(1));
      }));
  ASSERT_TRUE(wait_told(told));
  // The requester still hears success, because the connection itself worked; the polling failure
  // is reported separately afterwards.
  EXPECT_TRUE(told.ok) << told.message;
  ASSERT_TRUE(QTest::qWaitFor([&] { return !events("local_meta_pollers_not_started").empty(); }, WAIT_MS));
  const std::string error = "The Darid-Izor account record is missing.";
  ASSERT_EQ(events("local_meta_pollers_not_started").size(), 1u);
  const Json logged = events("local_meta_pollers_not_started").at(0);
  EXPECT_EQ(logged.at("account_id"), 1);
  EXPECT_EQ(logged.at("error"), error);
  // No positions poller runs, and none asked the terminal for positions.
  EXPECT_EQ(positions_poller().positions_poller(), nullptr);
  EXPECT_EQ(positions_poller().pollers_created(), 0);
  for (const Mt5Call& call : terminal().call_log()) EXPECT_NE(call.operation, "positions_get");
  // Overrides are keyed by the account id as text. The error is read from here because the stored
  // record no longer exists.
  const Json status = w.darid_izor()->status_overrides().at("1");
  EXPECT_EQ(status.at("connection_status"), "error");
  EXPECT_EQ(status.at("last_error"), error);
  EXPECT_FALSE(w.windowTitle().endsWith("-> Connected")) << w.windowTitle().toStdString();
  EXPECT_TRUE(w.windowTitle().endsWith("-> Not polling")) << w.windowTitle().toStdString();
  EXPECT_EQ(status_text(), "Darid-Izor account is not polling: " + error);
  EXPECT_EQ(MainWindowTestAccess::app_loading_text(w, OVERLAY), "");
}

TEST_F(DaridIzorLifecycleTest, StartUpRestoresTheSavedAccount) {
  store_account(1, "111");
  // Saved before the window is built, as the window already reports "pending" for it when first
  // looked at.
  ASSERT_TRUE(store->set_state(STATE_KEY_TRADE_ACCOUNT_SELECTED, "darid-izor:local:1"));
  MainWindow& w = window();
  EXPECT_EQ(w.darid_izor()->connection_state(), "pending");
  Told told;
  ASSERT_TRUE(lifecycle().begin_startup_local_meta_connection(into(told)));
  ASSERT_TRUE(wait_told(told));
  EXPECT_TRUE(told.ok) << told.message;
  EXPECT_EQ(w.darid_izor()->attempt_id(), 1);
  const std::vector<Json> restore = events("local_meta_startup_restore_requested");
  ASSERT_EQ(restore.size(), 1u);
  EXPECT_EQ(restore[0].at("desired_key"), "darid-izor:local:1");
  // At this point the wish and the reality differ: account 1 is desired, while the window still
  // runs on data only.
  EXPECT_EQ(restore[0].at("effective_key"), std::string(VANTREL_DATA_ONLY_KEY));
  EXPECT_EQ(events("local_meta_connection_started").at(0).at("startup"), true);
}

TEST_F(DaridIzorLifecycleTest, ARunningConsumerOfTheOldRuntimeIsWaitedFor) {
  store_account(1, "111");
  MainWindow& w = window();
  // As the accounts dialog's test worker: tagged, holding the lock, still ending.
  ASSERT_TRUE(w.darid_izor()->runtime_lock()->try_acquire(0.0));
  std::atomic<bool> stop = false;
  // Stands for earlier activity that will not end until the test says so.
  QThread* consumer = QThread::create([&stop] {
    while (!stop) QThread::msleep(2);
  });
  consumer->setParent(&w);
  // The tag marks the thread as a user of the terminal runtime, and tracking makes the window
  // aware of its end. Both are in place before it starts.
  consumer->setProperty(LOCAL_META_CONSUMER_TAG, true);
  w.background_threads().track(consumer, [] {});
  consumer->start();
  Told told;
  select(1, told);
  EXPECT_EQ(w.darid_izor()->connection_state(), "connecting");
  EXPECT_EQ(MainWindowTestAccess::app_loading_text(w, OVERLAY),
            "Waiting for the previous Darid-Izor activity to stop safely...");
  // The request is parked, not refused: nothing has started, the requester has heard nothing and a
  // retry is pending.
  EXPECT_TRUE(events("local_meta_connection_started").empty());
  EXPECT_TRUE(lifecycle().retry_pending());

  // Once the consumer ends, the parked request runs by itself and connects without another
  // select().
  stop = true;
  ASSERT_TRUE(wait_told(told));
  EXPECT_TRUE(told.ok) << told.message;
  EXPECT_EQ(events("local_meta_connection_started").size(), 1u);
  EXPECT_TRUE(events("local_meta_mutex_released").empty());  // adopted, never let go
  EXPECT_TRUE(lock_owned());
}

TEST_F(DaridIzorLifecycleTest, ASelectionChangeBeforeTheFinalisationSkipsIt) {
  store_account(1, "111");
  MainWindow& w = window(1);
  Told told;
  lifecycle()._select_local_meta_account(
      1, false, std::function<void(bool, const std::string&)>([&](bool ok, const std::string& message) {
        ++told.count;
        told.ok = ok;
        told.message = message;
        // Still inside the result handler: the finalisation has only been posted.
        w.trade_accounts()._select_trade_account_vantrel();
      }));
  ASSERT_TRUE(wait_told(told));
  EXPECT_TRUE(told.ok);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !events("local_meta_runtime_left").empty(); }, WAIT_MS));
  // A turn posted now runs after the finalisation posted before it.
  bool turned = false;
  QTimer::singleShot(0, &w, [&turned] { turned = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return turned; }, WAIT_MS));
  EXPECT_EQ(std::count(reloads_.begin(), reloads_.end(), "darid-izor-account-activation"), 0);
  // The requester was told success, yet the final state is "cancelled", because the later choice
  // of data only wins.
  EXPECT_EQ(w.darid_izor()->connection_state(), "cancelled");
  EXPECT_EQ(stored_status(1), "disconnected");
  EXPECT_EQ(w.selected_trade_account().key, VANTREL_DATA_ONLY_KEY);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !lock_owned(); }, WAIT_MS));
}

TEST_F(DaridIzorLifecycleTest, NewerRequestsReplaceOlderOnesAndTheLastRunsWithTheLockKept) {
  store_account(1, "111");
  store_account(2, "222");
  store_account(3, "111", Json{{"display_name", "Third"}});
  // Keeps the first attempt inside the terminal, so the following selections all arrive while a
  // worker is busy.
  terminal().hold("initialize");
  MainWindow& w = window();
  Told first, duplicate, second, third;
  select(1, first);
  ASSERT_TRUE(wait_in_call());

  // The same account again is a duplicate: it is answered at once and leaves the running attempt
  // and its requester untouched.
  select(1, duplicate);
  EXPECT_EQ(status_text(), "Darid-Izor connection is already in progress.");
  EXPECT_EQ(duplicate.count, 1);
  EXPECT_EQ(duplicate.message, "Darid-Izor connection is already in progress.");
  EXPECT_EQ(first.count, 0);

  // Another account replaces the running attempt. Its requester is told immediately, although its
  // worker is still in the native call; the new request has to wait for that worker.
  select(2, second);
  EXPECT_EQ(first.count, 1);
  EXPECT_FALSE(first.ok);
  EXPECT_EQ(first.message, "A newer Darid-Izor connection request replaced this attempt.");
  EXPECT_EQ(second.count, 0);

  // Only one request can wait. The third pushes out the second, whose message speaks of a pending
  // attempt because it never started.
  select(3, third);
  EXPECT_EQ(second.count, 1);
  EXPECT_EQ(second.message, "A newer Darid-Izor connection request replaced this pending attempt.");
  EXPECT_EQ(w.selected_trade_account().key, VANTREL_DATA_ONLY_KEY);
  EXPECT_TRUE(lock_owned());

  terminal().release("initialize");
  ASSERT_TRUE(wait_told(third));
  EXPECT_TRUE(third.ok) << third.message;
  EXPECT_EQ(w.selected_trade_account().key, "darid-izor:local:3");
  // Two starts for four requests: accounts 1 and 3. Account 2 was replaced while waiting and never
  // reached the terminal.
  EXPECT_EQ(events("local_meta_connection_started").size(), 2u);
  EXPECT_EQ(events("local_meta_connection_started").back().at("account_id"), 3);
  // The lock passed from the first attempt to the last without being let go
  // (whether the worker's end or the drain of its native call ran the retry).
  EXPECT_TRUE(events("local_meta_mutex_released").empty());
  EXPECT_TRUE(lock_owned());
  // The four counts add up to four: the duplicate, first and second were each told once before the
  // release, so the third was told once too.
  EXPECT_EQ(first.count + duplicate.count + second.count + third.count, 4);
}

TEST_F(DaridIzorLifecycleTest, TheDeadlineKeepsTheLockUntilTheWorkerLeavesItsNativeCall) {
  store_account(1, "111");
  Told told;
  ASSERT_TRUE(select_held(1, told));
  MainWindow& w = window();

  // Moves the manual time by the full deadline and fires its timer, while the worker is still held
  // in "initialize".
  scheduler_.advance(30000);
  ASSERT_EQ(told.count, 1);
  EXPECT_FALSE(told.ok);
  EXPECT_EQ(told.message,
            "Darid-Izor connection timed out after 30000 ms [stage=native_connection; terminal=" +
                terminal_path_ + "; account=111; server=Broker-Live].");
  EXPECT_EQ(w.darid_izor()->connection_state(), "timed_out");
  EXPECT_EQ(stored_status(1), "error");
  EXPECT_EQ(status_text(),
            "Darid-Izor timed out. Vantrel opened in data-only mode; select the account to retry.");
  const std::vector<Json> timed_out = events("local_meta_connection_timed_out");
  ASSERT_EQ(timed_out.size(), 1u);
  EXPECT_EQ(timed_out[0].at("mutex_retained_until_worker_exit"), true);
  // The requester already has an answer, but the lock follows the worker: a native call cannot be
  // broken off, so the terminal still counts as in use.
  EXPECT_TRUE(lock_owned());

  terminal().release("initialize");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !lock_owned(); }, WAIT_MS));
  // The worker's result arrives after all and is only logged; the state stays "timed_out".
  EXPECT_FALSE(events("local_meta_connection_late_result_ignored").empty());
  EXPECT_EQ(w.darid_izor()->connection_state(), "timed_out");
  EXPECT_EQ(w.selected_trade_account().key, VANTREL_DATA_ONLY_KEY);
  // A timeout does not change the user's choice. The account stays saved, while the window itself
  // runs on data only.
  EXPECT_EQ(store->get_state(STATE_KEY_TRADE_ACCOUNT_SELECTED), "darid-izor:local:1");
  EXPECT_EQ(told.count, 1);
}

TEST_F(DaridIzorLifecycleTest, ASuccessArrivingAfterTheDeadlineIsNeverActivated) {
  store_account(1, "111");
  MainWindow& w = window();
  std::atomic<bool> answer = false;
  // Replaces the terminal probe with one that succeeds on command, so the result can be made to
  // arrive after the deadline but before its timer.
  lifecycle().connector = [&answer](long long, const Json&, qint64) {
    while (!answer) QThread::msleep(2);
    return LocalMetaConnection{true, Json{{"login", 111}, {"server", "Broker-Live"}}, ""};
  };
  Told told;
  select(1, told);
  clock_.advance_ms(30000);  // the clock moves; the deadline timer has not fired yet
  answer = true;
  ASSERT_TRUE(wait_told(told));
  EXPECT_FALSE(told.ok);
  // rfind with position 0 is a test for the prefix, as the stage and account details follow it.
  EXPECT_EQ(told.message.rfind("Darid-Izor connection timed out after 30000 ms", 0), 0u) << told.message;
  EXPECT_EQ(w.darid_izor()->connection_state(), "timed_out");
  // Lateness is judged by the clock when the result arrives, so even a good answer installs no
  // session.
  EXPECT_TRUE(w.trade_accounts()._mt5_proxy_session().is_null());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !lock_owned(); }, WAIT_MS));
}

TEST_F(DaridIzorLifecycleTest, DataOnlyWhileConnectingCancelsAndIgnoresTheLateResult) {
  store_account(1, "111");
  MainWindow& w = window();
  // Never tried: leaving keeps the state idle.
  w.trade_accounts()._select_trade_account_vantrel();
  EXPECT_EQ(w.darid_izor()->connection_state(), "idle");

  Told told;
  ASSERT_TRUE(select_held(1, told));
  // Unlike a timeout, this is a new choice by the user, so the saved key changes to data only at
  // once and the requester is told straight away.
  w.trade_accounts()._select_trade_account_vantrel();
  EXPECT_EQ(told.count, 1);
  EXPECT_EQ(told.message, "Darid-Izor selection was changed.");
  EXPECT_EQ(w.darid_izor()->connection_state(), "cancelled");
  EXPECT_EQ(store->get_state(STATE_KEY_TRADE_ACCOUNT_SELECTED), VANTREL_DATA_ONLY_KEY);
  EXPECT_TRUE(lock_owned());  // the worker is still inside the terminal

  terminal().release("initialize");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !lock_owned(); }, WAIT_MS));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !events("local_meta_connection_late_result_ignored").empty(); }, WAIT_MS));
  EXPECT_EQ(w.selected_trade_account().key, VANTREL_DATA_ONLY_KEY);
  EXPECT_EQ(w.darid_izor()->connection_state(), "cancelled");
  EXPECT_EQ(told.count, 1);
}

TEST_F(DaridIzorLifecycleTest, AnotherOwnerOfTheRuntimeLockMakesTheAccountBusy) {
  store_account(1, "111");
  MainWindow& w = window();
  // Kept for comparison, because a busy lock says nothing about the account and must leave its
  // stored status as it was.
  const std::string before = stored_status(1);
  LocalMetaRuntimeLock other;
  ASSERT_TRUE(other.try_acquire(0.0));
  Told told;
  select(1, told);
  ASSERT_EQ(told.count, 1);
  EXPECT_FALSE(told.ok);
  // The reason is read back from the lock and not written out, since the same text has to appear
  // both in the message and in the logged event.
  const std::string reason = w.darid_izor()->runtime_lock()->last_result().reason;
  EXPECT_FALSE(reason.empty());
  EXPECT_EQ(
      told.message,
      "Darid-Izor is already active in another Vantrel instance. This instance is running with Only data "
      "from Vantrel servers. (mutex_reason=" +
          reason + ")");
  EXPECT_EQ(w.darid_izor()->connection_state(), "busy");
  EXPECT_EQ(stored_status(1), before);
  ASSERT_EQ(events("local_meta_mutex_busy").size(), 1u);
  EXPECT_EQ(events("local_meta_mutex_busy")[0].at("reason"), reason);
  // The lock is tried before any native call, so the terminal must not have been touched at all.
  EXPECT_TRUE(terminal().call_log().empty());
  other.release();
}

TEST_F(DaridIzorLifecycleTest, ProbeFailuresNameTheirStageAndKeepTheChoice) {
  // The terminal is logged into 222 and keeps no other login.
  scenario_["accounts"] = Json::array({Json{{"login", 222}, {"server", "Broker-Live"}}});
  // Stored without a terminal path, so the probe stops at its first stage with no time elapsed and
  // shows "-" for the terminal.
  ASSERT_TRUE(store
                  ->upsert_local_meta_account_cache(
                      Json{{"id", 5}, {"account_number", "111"}, {"server_name", "Broker-Live"}})
                  .has_value());
  store_account(6, "111");
  MainWindow& w = window();

  Told no_path;
  select(5, no_path);
  ASSERT_TRUE(wait_told(no_path));
  EXPECT_FALSE(no_path.ok);
  EXPECT_EQ(no_path.message,
            "MetaTrader executable path is required. [stage=validate_config; elapsed_ms=0; terminal=-; "
            "account=111; server=Broker-Live]");
  EXPECT_EQ(status_text(), "Darid-Izor connection failed: " + no_path.message);
  EXPECT_EQ(w.darid_izor()->connection_state(), "failed");
  EXPECT_EQ(stored_status(5), "error");
  EXPECT_EQ(store->get_state(STATE_KEY_TRADE_ACCOUNT_SELECTED), "darid-izor:local:5");
  // Waits until the failed attempt has let go of the lock, so that the next selection starts fresh
  // instead of queueing behind it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !lock_owned(); }, WAIT_MS));

  Told other_login;
  // Account 6 has a valid path but expects login 111, which this terminal does not keep, so the
  // failure comes from comparing the logins.
  select(6, other_login);
  ASSERT_TRUE(wait_told(other_login));
  EXPECT_FALSE(other_login.ok);
  EXPECT_EQ(other_login.message.rfind("MetaTrader is logged into account 222, expected 111.", 0), 0u)
      << other_login.message;
  EXPECT_NE(other_login.message.find("terminal=" + terminal_path_ + "; account=111; server=Broker-Live"),
            std::string::npos);
  EXPECT_EQ(w.selected_trade_account().key, VANTREL_DATA_ONLY_KEY);
  EXPECT_TRUE(w.windowTitle().endsWith(QStringLiteral(" -> Connection failed")))
      << w.windowTitle().toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !lock_owned(); }, WAIT_MS));

  Told missing;
  // No record has this id, so the request fails before any worker starts. Id 0 below is refused
  // even earlier, as no valid id, with a different message.
  select(99, missing);
  EXPECT_EQ(missing.count, 1);
  EXPECT_EQ(missing.message,
            "Saved Darid-Izor account was not found. Vantrel is running in data-only mode for this session.");
  Told invalid;
  select(0, invalid);
  EXPECT_EQ(invalid.message,
            "Invalid saved Darid-Izor account id. Vantrel is running in data-only mode for this session.");
}

TEST_F(DaridIzorLifecycleTest, ANewTerminalOrLoginClearsTheCachedSymbols) {
  store_account(1, "111");
  store_account(2, "222");
  const std::string key1 = std::string(LOCAL_META_SYMBOL_CACHE_IDENTITY_PREFIX) + "1";
  const std::string key2 = std::string(LOCAL_META_SYMBOL_CACHE_IDENTITY_PREFIX) + "2";
  // The stored identity joins the terminal path and the login. Here the login is still 111 but the
  // path differs, which is enough to clear the list.
  ASSERT_TRUE(store->set_state(key1, "c:/old/terminal64.exe|111"));
  // Account 2 already has the identity its record gives, so its cached symbols have to survive the
  // connection.
  const std::string same = local_meta_symbol_cache_identity(*store->get_local_meta_account_cache(2));
  ASSERT_TRUE(store->set_state(key2, same));
  auto accounts = std::make_shared<SymbolCacheRecorder>();
  accounts->install(window());
  Told one, two;
  select(1, one);
  ASSERT_TRUE(wait_told(one));
  select(2, two);
  ASSERT_TRUE(wait_told(two));
  EXPECT_EQ(accounts->cleared, (std::vector<std::string>{"darid-izor:local:1"}));
  EXPECT_EQ(stored_status(1), "disconnected");  // left behind for account 2
  EXPECT_EQ(stored_status(2), "connected");
  // After the clearing, the new identity is written, so connecting to the same terminal and login
  // again finds a match.
  EXPECT_EQ(store->get_state(key1),
            local_meta_symbol_cache_identity(*store->get_local_meta_account_cache(1)));
  EXPECT_EQ(store->get_state(key2), same);
}

TEST_F(DaridIzorLifecycleTest, AlgoTradingOffConnectsAndShowsTheNotice) {
  // The terminal accepts the login but forbids trading by programs. That is a warning for the
  // user, not a reason to fail the connection.
  scenario_["terminal"] = Json{{"trade_allowed", false}};
  store_account(1, "111");
  MainWindow& w = window(1);
  Told told;
  select(1, told);
  ASSERT_TRUE(wait_told(told));
  EXPECT_TRUE(told.ok) << told.message;
  EXPECT_EQ(lifecycle().algo_trading_warning_account_key(), "darid-izor:local:1");
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return status_text() == LOCAL_META_ALGO_TRADING_DISABLED_NOTICE; }, WAIT_MS));
  EXPECT_EQ(std::count(reloads_.begin(), reloads_.end(), "darid-izor-account-activation"),
            static_cast<std::ptrdiff_t>(w.chart_panels().size()));
  // Once more when the account's symbol refresh succeeds, then no longer.
  w.statusBar()->clearMessage();
  lifecycle().on_remote_symbols_refreshed(1);
  EXPECT_EQ(status_text(), LOCAL_META_ALGO_TRADING_DISABLED_NOTICE);
  // The key is used up by the successful refresh, so later refreshes no longer repeat the notice.
  EXPECT_EQ(lifecycle().algo_trading_warning_account_key(), "");
}

TEST_F(DaridIzorLifecycleTest, TheAccountsSymbolsAreFetchedAfterTheConnectionAndStored) {
  // Trading is switched off only to leave a warning key behind; its disappearance later shows that
  // the symbol refresh has succeeded.
  scenario_["terminal"] = Json{{"trade_allowed", false}};
  scenario_["symbols"] = Json::array();
  for (const char* name : {"EURUSD.m", "GBPUSD.m", "XAUUSD.m"})
    scenario_["symbols"].push_back(Json{{"name", name}, {"path", std::string("Forex\\") + name}});
  store_account(1, "111");
  use_trade_bridge();
  MainWindow& w = window(1);
  Told told;
  select(1, told);
  ASSERT_TRUE(wait_told(told));
  ASSERT_TRUE(told.ok) << told.message;
  const std::string key = make_local_meta_account_key(1);
  std::vector<std::string> stored;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // The fetch starts after the requester has been told, so the stored list has to be polled
        // for.
        stored = w.symbol_scopes().store_scopes().cached_symbols_for_account(1, key);
        return !stored.empty();
      },
      WAIT_MS));
  EXPECT_NE(std::find(stored.begin(), stored.end(), "EURUSD.m"), stored.end());
  const Json rows = w.symbol_scopes().store_scopes().symbol_metadata_for_scope(key);
  // Rows are keyed by the name in capitals, "EURUSD.M", while broker_symbol keeps the spelling of
  // the terminal, "EURUSD.m".
  ASSERT_TRUE(rows.contains("EURUSD.M"));
  EXPECT_EQ(rows["EURUSD.M"]["broker_symbol"], "EURUSD.m");
  // The successful refresh shows the algo-trading notice once more and uses up its key.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return lifecycle().algo_trading_warning_account_key().empty(); }, WAIT_MS));
  EXPECT_EQ(w.symbol_scopes().active_symbols_for_ui(), stored);
}

TEST_F(DaridIzorLifecycleTest, ATerminalWithoutSymbolsFailsTheRefreshAndStoresNothing) {
  store_account(1, "111");
  // With the bridge in place the refresh does reach the terminal, whose scenario lists no symbols.
  use_trade_bridge();
  MainWindow& w = window(1);
  Told told;
  select(1, told);
  ASSERT_TRUE(wait_told(told));
  // The connection itself succeeds; an empty symbol list fails only the later refresh.
  ASSERT_TRUE(told.ok) << told.message;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return status_text().rfind("Darid-Izor symbol refresh failed: ", 0) == 0; }, WAIT_MS))
      << status_text();
  EXPECT_TRUE(
      w.symbol_scopes().store_scopes().cached_symbols_for_account(1, make_local_meta_account_key(1)).empty());
  EXPECT_EQ(store->get_state(STATE_KEY_TRADE_ACCOUNT_SYMBOL_METADATA_CACHE, ""), "");
}

TEST_F(DaridIzorLifecycleTest, ARiskLockedAccountOpensReviewOnlyWithoutTheTerminal) {
  test::WardHavenInstall install;
  // Written before the window is built: login 111 on Broker-Live is marked as locked, matching the
  // account stored below.
  install.write_accounts(
      Json::array({test::WardHavenInstall::lock_row(111, "Broker-Live", true, Json::array())}));
  store_account(1, "111");
  MainWindow& w = window();
  ASSERT_TRUE(w.risk_lock().feature_available());
  Told told;
  select(1, told);
  // No wait is needed, because the risk lock is checked before an attempt starts and the refusal
  // comes back within select().
  ASSERT_EQ(told.count, 1);
  EXPECT_FALSE(told.ok);
  EXPECT_EQ(told.message,
            "WardHaven has locked this account for the current trading day. Vantrel is available in "
            "Review-only mode; MetaTrader was not opened.");
  EXPECT_EQ(w.darid_izor()->connection_state(), "review_only");
  EXPECT_EQ(w.selected_trade_account().key, VANTREL_DATA_ONLY_KEY);
  // The account remains the saved choice even though the window stays on data only.
  EXPECT_EQ(store->get_state(STATE_KEY_TRADE_ACCOUNT_SELECTED), "darid-izor:local:1");
  ASSERT_FALSE(events("local_meta_runtime_fallback").empty());
  EXPECT_EQ(events("local_meta_runtime_fallback").back().at("reason"), "ward_haven_locked");
  EXPECT_TRUE(events("local_meta_connection_started").empty());
  EXPECT_TRUE(terminal().call_log().empty());
  window_.reset();
  // The clear is a free function and not part of the window or the fixture, so the test calls it
  // itself once the window is gone.
  clear_ward_haven_runtime_lock(Json("111"));
}

TEST_F(DaridIzorLifecycleTest, ShutdownMidAttemptTellsTheRequesterAndKeepsTheLockWithTheWorker) {
  store_account(1, "111");
  Told told;
  ASSERT_TRUE(select_held(1, told));
  // The worker is held in its native call and cannot end within the 200 ms, so shutdown returns
  // without it.
  window().background_threads().shutdown(200);
  EXPECT_EQ(told.count, 1);
  EXPECT_EQ(told.message, "Vantrel is shutting down.");
  expect_lock_kept_until_the_worker_ends();
  // Checked again after the worker has ended: its late result must not reach a requester who has
  // already been told.
  EXPECT_EQ(told.count, 1);
}

TEST_F(DaridIzorLifecycleTest, ShutdownTellsTheRequestWaitingForTheWorker) {
  store_account(1, "111");
  store_account(2, "222");
  Told told, waiting;
  ASSERT_TRUE(select_held(1, told));
  select(2, waiting);
  EXPECT_EQ(told.message, "A newer Darid-Izor connection request replaced this attempt.");
  // This request has no worker of its own yet; it only waits for the first one to leave the
  // terminal. Shutdown has to find and answer it separately.
  EXPECT_EQ(waiting.count, 0);
  window().background_threads().shutdown(200);
  EXPECT_EQ(waiting.count, 1);
  EXPECT_EQ(waiting.message, "Vantrel is shutting down.");
  expect_lock_kept_until_the_worker_ends();
  EXPECT_EQ(told.count, 1);
  EXPECT_EQ(waiting.count, 1);
}

// Clicks on the window's own Accounts dock. The press that selects the row
// connects; its release and the second click of a double-click, 200 ms
// later, start nothing more, also once the first attempt has failed. A row
// still connecting is left alone; after the guard a failed row retries.
TEST_F(DaridIzorLifecycleTest, ClicksOnTheAccountsDockStartOneAttemptPerRequest) {
  // The terminal keeps login 222 only: a probe for 111 fails at once.
  scenario_["accounts"] = Json::array({Json{{"login", 222}, {"server", "Broker-Live"}}});
  store_account(1, "111");
  MainWindow& w = window();
  w.show();
  // Real mouse events need a window that is on screen, since the click position is taken from the
  // row's visible rectangle.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  w.docks().show_dock(w.accounts_dock().dock());
  QTreeWidget* tree = w.accounts_dock().tree();
  ASSERT_TRUE(QTest::qWaitFor([&] { return tree->isVisible(); }, WAIT_MS));
  const auto click_row = [&] {
    QTreeWidgetItem* row = nullptr;
    // The row is looked up by its selection key on each click, so no item pointer is kept between
    // clicks.
    for (QTreeWidgetItem* item : w.accounts_dock()._trade_accounts_dock_leaf_items())
      if (trade_accounts_dock_row(item).selection_key == "darid-izor:local:1") row = item;
    ASSERT_NE(row, nullptr);
    // Brings the row into the viewport first; its rectangle would otherwise lie outside the area
    // that receives the click.
    tree->scrollToItem(row);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(row).center());
  };
  const auto attempts = [&] { return events("local_meta_connection_started").size(); };
  const auto failed = [&] {
    // Also waits for the worker to end, so the next click meets an idle lifecycle and not one that
    // would queue the request.
    return QTest::qWaitFor(
        [&] { return w.darid_izor()->connection_state() == "failed" && !lifecycle().worker_running(); },
        WAIT_MS);
  };

  click_row();
  EXPECT_EQ(attempts(), 1u);
  ASSERT_TRUE(failed());
  // Only 200 ms after the first click, so the guard still treats this one as part of a
  // double-click, even though the attempt has already failed.
  clock_.advance_ms(200);
  click_row();
  EXPECT_EQ(attempts(), 1u) << "the second click of a double-click";

  // Now 600 ms have passed since the first click, which is beyond the guard, so the failed row may
  // be tried again.
  clock_.advance_ms(400);
  // Holds the retry inside the terminal so that the next click finds the row still connecting.
  terminal().hold("account_info");
  click_row();
  EXPECT_EQ(attempts(), 2u) << "a click on the failed row after the guard retries";
  ASSERT_TRUE(wait_in_call("account_info"));
  // Moves past the guard once more, so it is the running attempt and not the guard that stops this
  // click.
  clock_.advance_ms(600);
  click_row();
  EXPECT_EQ(attempts(), 2u) << "still connecting";
  terminal().release("account_info");
  ASSERT_TRUE(failed());
  EXPECT_EQ(store->get_state(STATE_KEY_TRADE_ACCOUNT_SELECTED), "darid-izor:local:1");
}

// An id that is no whole number above 0, handed to the window's selection
// of a Darid-Izor account, fails as such and keeps the user's choice.
TEST_F(DaridIzorLifecycleTest, AnInvalidAccountIdFailsWithoutForgettingTheChoice) {
  store_account(1, "111");
  ASSERT_TRUE(store->set_state(STATE_KEY_TRADE_ACCOUNT_SELECTED, "darid-izor:local:1"));
  MainWindow& w = window();
  const std::string error =
      "Invalid saved Darid-Izor account id. Vantrel is running in data-only mode for this session.";
  for (const Json& id : {Json(0), Json(-4), Json("abc"), Json(1.5)}) {
    SCOPED_TRACE(id.dump());
    // Emptied for each id, so the count of one fallback event below belongs to this id alone.
    events_.clear();
    // None of the four values is a positive whole number, so positive_id gives nothing and each
    // arrives as 0.
    w.trade_accounts()._select_local_meta_account(positive_id(id).value_or(0));  // read as its callers read it
    EXPECT_EQ(w.darid_izor()->connection_state(), "failed");
    EXPECT_EQ(w.selected_trade_account().key, VANTREL_DATA_ONLY_KEY);
    EXPECT_EQ(store->get_state(STATE_KEY_TRADE_ACCOUNT_SELECTED), "darid-izor:local:1");
    EXPECT_EQ(w.persisted_trade_account().key, "darid-izor:local:1");
    ASSERT_EQ(events("local_meta_runtime_fallback").size(), 1u);
    EXPECT_EQ(events("local_meta_runtime_fallback")[0].at("reason"), "invalid_local_meta_account");
    EXPECT_EQ(events("local_meta_runtime_fallback")[0].at("error"), error);
    EXPECT_TRUE(events("local_meta_connection_started").empty());
  }
}

// A market order in flight when the window shuts down is one of its
// workers: the shutdown waits for it instead of leaving it to run on while
// the process ends. Orders are submitted from a worker thread, as the trade
// commands do.
TEST_F(DaridIzorLifecycleTest, AMarketOrderInFlightIsWaitedForAtShutdown) {
  MainWindow& w = window();
  // The window may already track workers of its own, so the order is recognised by the count
  // rising by one.
  const std::size_t tracked = w.background_threads().tracked_count();
  std::atomic<bool> release{false};
  std::atomic<bool> sent{false};
  Json ack;
  std::thread submitter([&] {
    ack = submit_local_meta_async_order(
        [&] {
          while (!release) QThread::msleep(5);
          sent = true;
          return LocalMetaResult::success(Json{{"retcode", 10009}});
        },
        LocalMetaAsyncOrder{Json(1), "EURUSD", "buy", Json(0.1)});
  });
  // Joined before ack is read, since the submitting thread writes it.
  submitter.join();
  const std::string request_id = ack.value("clientRequestId", std::string());
  ASSERT_FALSE(request_id.empty());
  // The submission comes from another thread, so the window may take the order up only as its
  // event loop turns. Shutting down before that would not include the order in the wait.
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.background_threads().tracked_count() == tracked + 1; }, WAIT_MS));

  // This thread is about to block in shutdown(), so the release has to come from another one. The
  // 300 ms let the shutdown begin first and stay well below its limit of 5000 ms.
  std::thread releaser([&] {
    QThread::msleep(300);
    release = true;
  });
  w.background_threads().shutdown(5000);
  releaser.join();
  EXPECT_TRUE(sent) << "the shutdown returned while the order was still running";
  // The status has been recorded by the time shutdown returns, so it is read without another wait.
  EXPECT_EQ(get_local_meta_async_order_status(request_id).value("state", std::string()), "done");
  EXPECT_EQ(BackgroundThreads::retained(), 0u);

  // Once the window has shut down, a new order runs on without it.
  release = false;
  const Json late = submit_local_meta_async_order(
      [&] {
        sent = false;
        return LocalMetaResult::success(Json::object());
      },
      LocalMetaAsyncOrder{Json(1), "EURUSD", "sell", Json(0.1)});
  // Its lambda writes to the local variable sent, so the test waits for the order to be done
  // before that variable goes out of scope.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return get_local_meta_async_order_status(late.value("clientRequestId", std::string()))
                   .value("state", std::string()) == "done";
      },
      WAIT_MS));
}

}  // namespace darid_izor_test
}  // namespace vantrel
