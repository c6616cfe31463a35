// The Darid-Izor connection lifecycle built alone, with no window: the real
// store, selection, connection and worker tracking, a manual clock and
// scheduler and the simulated terminal. It connects, fails, retries, misses its deadline
// and leaves, and says so through its state, its support log and the lock.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "infrastructure/runtime_lock/local_meta_runtime_lock.h"
#include "platform/simulated_mt5_terminal.h"
#include "storage/sqlite_store.h"
#include "support/accounts_alone.h"
#include "support/manual_scheduler.h"
#include "support/scoped_env.h"
#include "support/temp_store.h"
#include "support/terminal_fixture.h"
#include "ui/accounts/darid_izor.h"
#include "ui/accounts/trade_account_selection.h"
#include "ui/common/background_threads.h"

namespace vantrel {
namespace darid_izor_alone_test {

// Bounds waits in real time, for threads and the event loop. The connect deadline runs on the
// manual scheduler instead, so a long wait here can't trigger it. Waits end as soon as their
// condition holds, so the full 15 s is spent only when something fails.
constexpr int WAIT_MS = 15000;

// Records what a completion reported. The count tells "not called yet" from "called with a
// failure", since ok starts false, and it also exposes a second call.
struct Told {
  int count = 0;
  bool ok = false;
  std::string message;
};

// The accounts' part as a window's accounts would play it here: giving the
// runtime up drops the installed session; nothing else is shown.
struct SessionSteps : DaridIzorAccountSteps {
  explicit SessionSteps(AccountConnection& connection) : connection(connection) {}
  // A null session with an empty host, port 0 and account 0 stands for no session;
  // connection.session() then reads back as "", which the leave test checks.
  void _clear_selected_trade_backend_runtime() override { connection.set_session(Json(), "", 0, 0); }
  void set_server_statuses(const std::string&, const std::string&) override {}
  void _show_trade_statuses() override {}
  void _refresh_selected_trade_account_symbol_ui() override {}
  std::string _set_trade_account_window_title(const Json&, std::string_view, std::string_view label,
                                              std::string_view) override {
    return std::string(label);
  }
  void _sync_trade_accounts_menu_checks(std::string_view) override {}
  void _reset_trade_history_runtime_state() override {}
  AccountConnection& connection;
};

// The pollers an activated account starts, counted.
struct CountedPollers : DaridIzorPollers {
  // Reports success without starting anything. The recorded ids double as the signal that
  // finalisation has run, because the tests wait for the list to fill.
  Result<bool> start_local_meta_pollers(long long account_id) override {
    starts.push_back(account_id);
    return Result<bool>::success(true);
  }
  void start_live_trades_monitor() override {}
  std::vector<long long> starts;
};

// Wires one lifecycle to a real store and selection. The connect worker is a real thread, so its
// results need the event loop to turn, while deadlines pass only when a test advances scheduler_.
class DaridIzorAlone : public test::TempStoreTest {
 protected:
  void SetUp() override {
    test::TempStoreTest::SetUp();
    ASSERT_TRUE(runtime_dir_.isValid());
    ASSERT_TRUE(terminal_dir_.isValid());
    terminal_path_ = test::make_terminal_file(terminal_dir_.path());
    test::detach_terminal_for_test();
    // The terminal knows one login, 111 on Broker-Live, which matches the account row stored
    // below. Tests provoke a mismatch by changing the row, not the terminal.
    terminal_ = std::make_shared<SimulatedMt5Terminal>(
        Json{{"terminal_path", terminal_path_},
             {"accounts", Json::array({Json{{"login", 111}, {"server", "Broker-Live"}}})}},
        system_clock());
    // Installing hands back the library that was in place, which TearDown puts back so that later
    // tests don't inherit this terminal.
    previous_library_ = install_mt5_terminal_library(terminal_);
    ASSERT_TRUE(store
                    ->upsert_local_meta_account_cache(Json{{"id", 1},
                                                           {"terminal_path", terminal_path_},
                                                           {"account_number", "111"},
                                                           {"server_name", "Broker-Live"},
                                                           {"display_name", "Main"}})
                    .has_value());
    // Built first because steps_ and lifecycle_ take references into it.
    alone_ = std::make_unique<test::AloneSelection>(*store);
    steps_ = std::make_unique<SessionSteps>(alone_->connection);
    threads_ = std::make_unique<BackgroundThreads>(BackgroundThreads::Dependencies{.owner = owner_});
    // The lifecycle borrows all of these and owns none, so they must stay alive until it is reset.
    lifecycle_ = std::make_unique<DaridIzorLifecycle>(DaridIzorLifecycle::Dependencies{
        .store = *store,
        .clock = clock_,
        .selection = alone_->selection,
        .connection = alone_->connection,
        .threads = *threads_,
        .accounts = steps_.get(),
        .scheduler = &scheduler_,
        .worker_parent = &owner_,
    });
    lifecycle_->set_pollers(&pollers_);
    // The lifecycle is also the context object of these connections, so they end with it and can't
    // write to the fixture afterwards.
    QObject::connect(lifecycle_.get(), &DaridIzorLifecycle::status_message, lifecycle_.get(),
                     [this](const QString& text) { status_ = text.toStdString(); });
    QObject::connect(lifecycle_.get(), &DaridIzorLifecycle::loading_shown, lifecycle_.get(),
                     [this](const std::string&, const std::string& text) { overlay_ = text; });
    QObject::connect(lifecycle_.get(), &DaridIzorLifecycle::loading_hidden, lifecycle_.get(),
                     [this] { overlay_.clear(); });
    // What the lifecycle writes to the support log: its attempts, leaves and releases.
    lifecycle_->on_log_event = [this](const std::string& event, const Json& fields) {
      // Events without a reason are recorded with an empty one, so the vectors still count them.
      const std::string reason = fields.value("reason", std::string());
      if (event == "local_meta_runtime_left") left_.push_back(reason);
      if (event == "local_meta_mutex_released") released_.push_back(reason);
      // attempts_ keeps just these four steps in order. Other events, lock releases among them,
      // can come in between without upsetting a comparison of the whole list.
      for (const char* step : {"local_meta_connection_started", "local_meta_connection_activated",
                               "local_meta_connection_succeeded", "local_meta_runtime_left"})
        if (event == step) attempts_.push_back(event);
    };
  }

  // The order matters: free a held worker, let the workers end, deliver what they posted, then
  // destroy the lifecycle ahead of the threads and selection it refers to. The previous library
  // returns only after the workers have been waited for.
  void TearDown() override {
    // A test that stopped early may have left a worker held in initialize; without this the wait
    // below would run to its limit.
    terminal_->release("initialize");
    for (QThread* worker : threads_->running()) worker->wait(WAIT_MS);
    // QThread::wait blocks without turning the event loop, so results queued for this thread are
    // delivered here, while the lifecycle still exists to receive them.
    QCoreApplication::sendPostedEvents();
    lifecycle_.reset();
    threads_.reset();
    alone_.reset();
    (void)install_mt5_terminal_library(previous_library_);
    test::TempStoreTest::TearDown();
  }

  DaridIzorLifecycle& lifecycle() { return *lifecycle_; }
  // The returned completion keeps a reference to told, which must therefore outlive the last call
  // made through it.
  DaridIzorLifecycle::Completion into(Told& told) {
    return std::function<void(bool, const std::string&)>([&told](bool ok, const std::string& message) {
      ++told.count;
      told.ok = ok;
      told.message = message;
    });
  }
  // Turns the event loop while waiting, which lets the worker's answer reach this thread. It
  // returns on the first call, so a test that forbids a second one has to check the count later.
  bool wait_told(const Told& told) {
    return QTest::qWaitFor([&] { return told.count > 0; }, WAIT_MS);
  }
  // No lock object counts as not owned.
  bool lock_owned() const {
    const LocalMetaRuntimeLock* lock = lifecycle_->runtime_lock();
    return lock && lock->owned();
  }
  // Reads the account row back from the store, so it shows what was persisted, not the lifecycle's
  // state in memory. A missing row or field gives "".
  std::string stored_status() {
    const std::optional<Json> record = store->get_local_meta_account_cache(1);
    return record ? record->value("connection_status", std::string()) : std::string();
  }
  std::string stored_selection() { return store->get_state(STATE_KEY_TRADE_ACCOUNT_SELECTED, ""); }
  // Connects account 1 and waits for its finalisation.
  void connect_account() {
    // Needs pollers_.starts to be empty on entry, or the last wait would pass at once. A failed
    // ASSERT here leaves this helper but not the test that called it.
    Told told;
    lifecycle()._select_local_meta_account(1, false, into(told));
    ASSERT_TRUE(wait_told(told));
    ASSERT_TRUE(told.ok) << told.message;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pollers_.starts.empty(); }, WAIT_MS));
  }

  QTemporaryDir runtime_dir_;
  // Must follow runtime_dir_, whose path it reads: members are built in declaration order and
  // destroyed in reverse, so this object also goes before the directory is removed.
  test::ScopedEnv runtime_env_{"XDG_RUNTIME_DIR", runtime_dir_.path().toStdString()};
  QTemporaryDir terminal_dir_;
  std::string terminal_path_;
  std::shared_ptr<SimulatedMt5Terminal> terminal_;
  std::shared_ptr<const Mt5TerminalLibrary> previous_library_;
  ManualClock clock_;
  test::ManualScheduler scheduler_{clock_};
  QObject owner_;  // the connect workers' parent, which the threads delete once they end
  std::unique_ptr<test::AloneSelection> alone_;
  std::unique_ptr<SessionSteps> steps_;
  // The lifecycle holds a plain pointer to this, so it is declared earlier and outlives it.
  CountedPollers pollers_;
  std::unique_ptr<BackgroundThreads> threads_;
  std::unique_ptr<DaridIzorLifecycle> lifecycle_;
  // This and the members below are written by the lifecycle's hooks but are declared after it, so
  // they would be destroyed first. The explicit reset in TearDown removes the hooks before that.
  std::vector<std::string> attempts_;
  std::vector<std::string> released_;
  std::vector<std::string> left_;
  std::string status_;
  std::string overlay_;
};

TEST_F(DaridIzorAlone, ConnectsThenLeavesGivingTheLockUp) {
  Told told;
  // No event loop turn happens between this call and wait_told, so the checks in between see what
  // the call did by itself, including taking the lock.
  lifecycle()._select_local_meta_account(1, false, into(told));
  // The choice is stored at once; the selection in force stays data only
  // until the terminal has answered.
  EXPECT_EQ(stored_selection(), "darid-izor:local:1");
  EXPECT_EQ(alone_->selection.selected().key, VANTREL_DATA_ONLY_KEY);
  EXPECT_EQ(lifecycle().connection_state(), "connecting");
  EXPECT_EQ(overlay_, "Connecting Darid-Izor account Main...");
  EXPECT_TRUE(lock_owned());

  ASSERT_TRUE(wait_told(told));
  EXPECT_TRUE(told.ok) << told.message;
  EXPECT_EQ(lifecycle().connection_state(), "connected");
  // Overrides are keyed by the account id as text, here "1" for account 1.
  EXPECT_EQ(lifecycle().status_overrides().at("1").at("connection_status"), "connected");
  EXPECT_EQ(alone_->selection.selected().key, "darid-izor:local:1");
  // The session name has no "local" part, unlike the selection key darid-izor:local:1; the two are
  // not interchangeable.
  EXPECT_EQ(alone_->connection.session(), "darid-izor:1");
  EXPECT_EQ(alone_->connection.account_id(), 1);
  EXPECT_EQ(stored_status(), "connected");
  EXPECT_TRUE(lifecycle().runtime_accepting());
  // The finalisation a turn later starts the pollers and takes the overlay down.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !pollers_.starts.empty(); }, WAIT_MS));
  // Comparing the whole list also rules out a second start, which would give {1, 1}.
  EXPECT_EQ(pollers_.starts, (std::vector<long long>{1}));
  EXPECT_EQ(overlay_, "");
  EXPECT_EQ(status_, "Darid-Izor account loaded. Finalizing symbols...");
  // The worker has to be gone before the leave below: a lock still needed by a running worker is
  // given up when that worker ends, as the deadline test shows. After a success the worker's end
  // does not release it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !lifecycle().worker_running(); }, WAIT_MS));
  EXPECT_TRUE(lock_owned());

  lifecycle()._leave_local_meta_runtime("demo_selected");
  EXPECT_EQ(left_, (std::vector<std::string>{"demo_selected"}));
  // The reason given to the leave is carried through to the release event.
  EXPECT_EQ(released_, (std::vector<std::string>{"demo_selected"}));
  EXPECT_FALSE(lock_owned());
  EXPECT_FALSE(lifecycle().runtime_accepting());
  EXPECT_EQ(lifecycle().connection_state(), "cancelled");
  EXPECT_EQ(alone_->selection.selected().key, VANTREL_DATA_ONLY_KEY);
  EXPECT_EQ(alone_->connection.session(), "");
  EXPECT_EQ(stored_status(), "disconnected");
  // Leaving does not forget the user's choice.
  EXPECT_EQ(stored_selection(), "darid-izor:local:1");
  EXPECT_EQ(attempts_,
            (std::vector<std::string>{"local_meta_connection_started", "local_meta_connection_activated",
                                      "local_meta_connection_succeeded", "local_meta_runtime_left"}));
}

TEST_F(DaridIzorAlone, AFailedConnectionKeepsTheChoiceAndTheNextSelectionRetries) {
  // The account is stored under a login the terminal does not keep.
  Json record = *store->get_local_meta_account_cache(1);
  // The terminal stays logged into 111, so asking for 222 makes the login check fail after the
  // terminal has answered.
  record["account_number"] = "222";
  ASSERT_TRUE(store->upsert_local_meta_account_cache(record).has_value());
  Told failed;
  lifecycle()._select_local_meta_account(1, false, into(failed));
  ASSERT_TRUE(wait_told(failed));
  EXPECT_FALSE(failed.ok);
  // rfind with position 0 tests for a prefix, so any text after this sentence is left open.
  EXPECT_EQ(failed.message.rfind("MetaTrader is logged into account 111, expected 222.", 0), 0u) << failed.message;
  EXPECT_EQ(lifecycle().connection_state(), "failed");
  EXPECT_EQ(lifecycle().connection_error(), failed.message);
  EXPECT_EQ(lifecycle().status_overrides().at("1").at("last_error"), failed.message);
  EXPECT_EQ(stored_status(), "error");
  EXPECT_EQ(status_, "Darid-Izor connection failed: " + failed.message);
  EXPECT_EQ(alone_->selection.selected().key, VANTREL_DATA_ONLY_KEY);
  EXPECT_EQ(stored_selection(), "darid-izor:local:1");
  // The completion can arrive before the worker has ended and the lock is given up, so this has to
  // be waited for.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !lock_owned(); }, WAIT_MS));
  EXPECT_EQ(released_.size(), 1u);
  EXPECT_TRUE(pollers_.starts.empty());

  // The login put right, selecting the account again is the retry.
  record["account_number"] = "111";
  ASSERT_TRUE(store->upsert_local_meta_account_cache(record).has_value());
  connect_account();
  // The failed attempt used id 1, and the retry takes a new one.
  EXPECT_EQ(lifecycle().attempt_id(), 2);
  EXPECT_EQ(lifecycle().connection_state(), "connected");
  EXPECT_EQ(lifecycle().connection_error(), "");
  EXPECT_EQ(alone_->selection.selected().key, "darid-izor:local:1");
  EXPECT_TRUE(lock_owned());
}

TEST_F(DaridIzorAlone, TheDeadlineFallsBackAndTheLockWaitsForTheNativeCall) {
  terminal_->hold("initialize");
  Told told;
  lifecycle()._select_local_meta_account(1, false, into(told));
  // Makes sure the worker is really inside initialize before time moves; otherwise the deadline
  // could pass before the native call began.
  ASSERT_TRUE(QTest::qWaitFor([&] { return terminal_->waiting("initialize") > 0; }, WAIT_MS));

  scheduler_.advance(LOCAL_META_CONNECT_DEADLINE_MS);
  // The deadline runs inside advance and calls the completion directly, so no wait is needed.
  ASSERT_EQ(told.count, 1);
  EXPECT_FALSE(told.ok);
  EXPECT_EQ(told.message.rfind("Darid-Izor connection timed out after 30000 ms", 0), 0u) << told.message;
  EXPECT_EQ(lifecycle().connection_state(), "timed_out");
  EXPECT_EQ(status_, "Darid-Izor timed out. Vantrel opened in data-only mode; select the account to retry.");
  EXPECT_TRUE(lock_owned()) << "the worker is still inside its native call";
  EXPECT_TRUE(released_.empty());

  terminal_->release("initialize");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !lock_owned(); }, WAIT_MS));
  // The release carries the worker's end as its reason, not the timeout, because the lock was held
  // until the native call returned.
  EXPECT_EQ(released_, (std::vector<std::string>{"connection_worker_finished"}));
  // The late answer from the terminal changes nothing: the state stays timed_out, the completion
  // is not called again and no poller starts.
  EXPECT_EQ(lifecycle().connection_state(), "timed_out");
  EXPECT_EQ(told.count, 1);
  EXPECT_TRUE(pollers_.starts.empty());
}

// Another account's backend in force, nothing of Darid-Izor running: a
// leave is announced and falls back to data only for the caller to select
// its account, but the backend's session stays (a broker connect in flight
// goes on).
TEST_F(DaridIzorAlone, ALeaveWithNoDaridIzorRuntimeLeavesTheBackendInForce) {
  (void)alone_->selection.set_selected("broker:local:4", true);
  // Account 4 matches the selected key broker:local:4, so selection and session describe the same
  // backend.
  alone_->connection.set_session(Json("S1"), "broker-gateway", 1, 4);
  lifecycle()._leave_local_meta_runtime("broker_selected");
  EXPECT_EQ(left_, (std::vector<std::string>{"broker_selected"}));
  EXPECT_EQ(alone_->selection.selected().key, VANTREL_DATA_ONLY_KEY);
  EXPECT_EQ(alone_->connection.session(), "S1");
  // The state stays idle, whereas leaving a connected account ends in "cancelled". No lock was
  // taken either, so there is no release to log.
  EXPECT_EQ(lifecycle().connection_state(), "idle");
  EXPECT_TRUE(released_.empty());
}

}  // namespace darid_izor_alone_test
}  // namespace vantrel
