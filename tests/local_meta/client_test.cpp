#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <future>
#include <thread>

#include "core/async.h"
#include "core/clock.h"
#include "local_meta/activity_gate.h"
#include "local_meta/client.h"
#include "local_meta/ward_haven_bridge.h"
#include "platform/simulated_mt5_terminal.h"
#include "support/scoped_env.h"
#include "support/terminal_fixture.h"

namespace vantrel {

// Reaches the frame itself, which the market-data operations run through.
class LocalMetaClientTestAccess {
 public:
  static LocalMetaResult call(LocalMetaTerminalClient& client, std::string_view label, double ttl_s) {
    return client._call(
        [](const Mt5TerminalLibrary&, const Json& account) { return LocalMetaResult::success(account); },
        label, ttl_s);
  }
  static LocalMetaResult call(LocalMetaTerminalClient& client, const LocalMetaTerminalClient::Operation& op) {
    return client._call(op, "probe", 0);
  }
};

namespace client_test {

// Every initialize or login call takes its time on the test's clock, so the
// budget is spent without waiting.
class SlowTerminal final : public Mt5TerminalLibrary {
 public:
  SlowTerminal(std::shared_ptr<SimulatedMt5Terminal> inner, ManualClock& clock)
      : inner_(std::move(inner)), clock_(clock) {}
  bool available() const override { return true; }
  bool initialize(const Mt5InitializeRequest& request) const override {
    timeouts.push_back("initialize:" + std::to_string(request.timeout_ms) + "@" + std::to_string(elapsed()));
    clock_.advance_ms(initialize_ms);
    return fail_initialize ? false : inner_->initialize(request);
  }
  bool login(qint64 login, const std::string& server, int timeout_ms) const override {
    timeouts.push_back("login:" + std::to_string(timeout_ms) + "@" + std::to_string(elapsed()));
    clock_.advance_ms(login_ms);
    return inner_->login(login, server, timeout_ms);
  }
  void shutdown() const override { inner_->shutdown(); }
  Mt5LastError last_error() const override { return inner_->last_error(); }
  Json account_info() const override { return inner_->account_info(); }

  qint64 elapsed() const { return clock_.monotonic_ms() - origin_; }
  qint64 initialize_ms = 0;
  qint64 login_ms = 0;
  bool fail_initialize = false;
  mutable std::vector<std::string> timeouts;

 private:
  std::shared_ptr<SimulatedMt5Terminal> inner_;
  ManualClock& clock_;
  qint64 origin_ = clock_.monotonic_ms();
};

int count_calls(const SimulatedMt5Terminal& terminal, const std::string& operation) {
  int n = 0;
  for (const auto& call : terminal.call_log()) n += call.operation == operation ? 1 : 0;
  return n;
}

class LocalMetaClientTest : public test::TerminalFileTest {
 protected:
  void SetUp() override {
    test::TerminalFileTest::SetUp();
    scenario_ = Json{{"terminal_path", path_},
                     {"accounts", Json::array({Json{{"login", 111}, {"server", "Other-Server"}},
                                               Json{{"login", 12345}, {"server", "Broker-Live"}}})}};
    terminal_ = std::make_shared<SimulatedMt5Terminal>(scenario_, clock_);
  }

  LocalMetaClientOptions options(std::shared_ptr<const Mt5TerminalLibrary> library = nullptr) {
    LocalMetaClientOptions o;
    o.mt5_module = library ? std::move(library) : terminal_;
    o.account_id = 7;
    o.server_name = "Broker-Live";
    o.clock = &clock_;
    return o;
  }

  Json scenario_;
  ManualClock clock_;
  std::shared_ptr<SimulatedMt5Terminal> terminal_;
};

TEST(LocalMetaClientConfig, BudgetsServersAndLoginsFollowTheirRules) {
  struct Budget {
    Json given;
    qint64 budget_ms;
  };
  for (const Budget& c :
       {Budget{0, 24'000}, Budget{500, 1'000}, Budget{60'000, 30'000}, Budget{Json(), 24'000},
        Budget{"abc", 24'000}, Budget{"12000", 12'000}, Budget{-5, 1'000}})
    EXPECT_EQ(LocalMetaTerminalClient::normalized_connection_budget_ms(c.given), c.budget_ms)
        << c.given.dump();

  struct Server {
    const char* name;
    const char* value;
  };
  for (const Server& c :
       {Server{"Darid-Izor", ""}, Server{"local metatrader", ""}, Server{"-", ""}, Server{" Local Meta ", ""},
        Server{"", ""}, Server{" Broker-Live ", "Broker-Live"}}) {
    LocalMetaClientOptions o;
    o.server_name = c.name;
    EXPECT_EQ(LocalMetaTerminalClient("t.exe", "1", o)._server_value(), c.value) << c.name;
  }

  struct Login {
    const char* number;
    std::optional<qint64> value;
  };
  for (const Login& c : {Login{"012345", 12345}, Login{" 77 ", 77}, Login{"0", std::nullopt},
                         Login{"12a", std::nullopt}, Login{"", std::nullopt}, Login{"-4", std::nullopt}})
    EXPECT_EQ(LocalMetaTerminalClient("t.exe", c.number)._account_login_value(), c.value) << c.number;

  const LocalMetaTerminalClient quoted("  \"C:\\MT5\\terminal64.exe\"  ", " 42 ");
  EXPECT_EQ(quoted.terminal_path(), "C:\\MT5\\terminal64.exe");
  EXPECT_EQ(quoted.account_number(), "42");
  EXPECT_EQ(quoted.last_connection_diagnostics().stage, "idle");
  EXPECT_EQ(as_tuple(LocalMetaResult::failure("x")), std::make_tuple(false, Json::object(), std::string("x")));
}

TEST(LocalMetaClientConfig, WithoutALibraryTheFrameSaysTheRuntimeIsMissing) {
  const auto previous = install_mt5_terminal_library(nullptr);
  LocalMetaTerminalClient client("terminal64.exe", "1");
  const LocalMetaResult result = client.test_connection();
  install_mt5_terminal_library(previous);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.data, Json::object());
  EXPECT_NE(result.error.find("MetaTrader5 integration runtime is not available"), std::string::npos);
  EXPECT_NE(result.error.find("Run the official Vantrel 0.3.8 Full Setup to repair Darid-Izor support."),
            std::string::npos);
  EXPECT_NE(result.error.find("(not available on this platform)"), std::string::npos);
  EXPECT_EQ(
      _mt5_import_error_message("core gone", true).rfind("The MetaTrader5 native runtime is missing", 0), 0u);
}

TEST_F(LocalMetaClientTest, ConfigurationErrorsComeBeforeTheLibrary) {
  struct Case {
    std::string path;
    std::string account;
    std::string error;
  };
  const std::string missing = QDir(dir_.path()).filePath("none.exe").toStdString();
  for (const Case& c : {Case{"", "1", "MetaTrader executable path is required."},
                        Case{missing, "1", "MetaTrader executable was not found: " + missing},
                        Case{dir_.path().toStdString(), "1",
                             "MetaTrader executable was not found: " + dir_.path().toStdString()},
                        Case{path_, "  ", "MetaTrader account number is required."}}) {
    LocalMetaTerminalClient client(c.path, c.account, options());
    const LocalMetaResult result = client.test_connection();
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(result.data, Json({{"account", Json::object()}}));
    EXPECT_EQ(client.last_connection_diagnostics().stage, "validate_config");
  }
  EXPECT_TRUE(terminal_->call_log().empty());
}

TEST_F(LocalMetaClientTest, AQuotedPathAttachesAndLeadingZerosMatchTheLogin) {
  LocalMetaTerminalClient client("\"" + path_ + "\"", "012345", options());
  const LocalMetaResult result = client.test_connection();
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.data["account"]["login"], 12345);
  EXPECT_EQ(client.last_connection_diagnostics().stage, "connected");
  // Attached on the first account, then switched once to 12345; no second switch.
  EXPECT_EQ(count_calls(*terminal_, "login"), 1);

  const LocalMetaResult again = client.account_info();
  ASSERT_TRUE(again.ok);
  EXPECT_EQ(client.last_connection_diagnostics().stage, "reuse_account");
  EXPECT_EQ(count_calls(*terminal_, "initialize"), 1);
}

TEST_F(LocalMetaClientTest, PlaceholderServersAreNeverPassed) {
  scenario_["accounts"] = Json::array({Json{{"login", 12345}, {"server", "Broker-Live"}}});
  auto terminal = std::make_shared<SimulatedMt5Terminal>(scenario_, clock_);
  for (const char* placeholder : {"Darid-Izor", "local metatrader", "-"}) {
    auto o = options(terminal);
    o.server_name = placeholder;
    LocalMetaTerminalClient client(path_, "999", o);
    EXPECT_FALSE(client.test_connection().ok);
  }
  // Initialize names no server; login is offered the terminal's own server, then none.
  std::vector<std::string> login_servers;
  for (const auto& call : terminal->call_log()) {
    if (call.operation == "initialize") {
      EXPECT_FALSE(call.arguments.contains("server")) << call.arguments.dump();
    }
    if (call.operation == "login")
      login_servers.push_back(call.arguments.value("server", std::string("<none>")));
  }
  EXPECT_EQ(login_servers, (std::vector<std::string>{"Broker-Live", "<none>", "Broker-Live", "<none>",
                                                     "Broker-Live", "<none>"}));
  EXPECT_GT(count_calls(*terminal, "login"), 0);
}

TEST_F(LocalMetaClientTest, AFailedSwitchComposesItsTextAndDetaches) {
  LocalMetaTerminalClient client(path_, "222", options());
  const LocalMetaResult result = client.test_connection();
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(
      result.error,
      "MetaTrader is logged into account 111, expected 222. Auto-switch to 222 failed: MetaTrader could not "
      "switch to account 222 automatically (-6 Terminal: Authorization failed). Open MetaTrader, select or "
      "log in to that account, then click Test & Add again.");
  EXPECT_EQ(result.data["account"]["login"], 111);
  const auto diagnostics = client.last_connection_diagnostics();
  EXPECT_EQ(diagnostics.stage, "login_switch");
  EXPECT_FALSE(diagnostics.mt5_last_error.empty());
  // Server value, the record's server, then none.
  std::vector<std::string> servers;
  for (const auto& call : terminal_->call_log())
    if (call.operation == "login") servers.push_back(call.arguments.value("server", std::string("<none>")));
  EXPECT_EQ(servers, (std::vector<std::string>{"Broker-Live", "Other-Server", "<none>"}));
  // Detached: the next frame attaches again rather than reusing.
  const auto log = terminal_->call_log();
  EXPECT_EQ(log.back().operation, "shutdown");
  EXPECT_FALSE(client.test_connection().ok);
  EXPECT_EQ(count_calls(*terminal_, "initialize"), 2);
}

TEST_F(LocalMetaClientTest, AttemptsShareTheBudgetAndNoneStartsPastTheDeadline) {
  {
    auto slow = std::make_shared<SlowTerminal>(terminal_, clock_);
    slow->fail_initialize = true;
    slow->initialize_ms = 12'500;
    LocalMetaTerminalClient client(path_, "12345", options(slow));
    const LocalMetaResult result = client.test_connection();
    EXPECT_EQ(slow->timeouts, (std::vector<std::string>{"initialize:8000@0", "initialize:8000@12500"}));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error.rfind(
                  "MetaTrader initialize exceeded the 24000 ms connection deadline. Last error: ", 0),
              0u)
        << result.error;
    EXPECT_EQ(client.last_connection_diagnostics().stage, "initialize");
    EXPECT_EQ(client.last_connection_diagnostics().elapsed_ms, 25'000);
  }
  {
    auto slow = std::make_shared<SlowTerminal>(terminal_, clock_);
    slow->initialize_ms = 10'000;
    slow->login_ms = 9'000;
    LocalMetaTerminalClient client(path_, "333", options(slow));
    const LocalMetaResult result = client.test_connection();
    EXPECT_EQ(slow->timeouts,
              (std::vector<std::string>{"initialize:8000@0", "login:8000@10000", "login:5000@19000"}));
    EXPECT_NE(result.error.find("(connection deadline (24000 ms) expired)"), std::string::npos)
        << result.error;
  }
}

TEST_F(LocalMetaClientTest, FramesWithinTheTtlReadTheAccountOnce) {
  LocalMetaTerminalClient client(path_, "12345", options());
  ASSERT_TRUE(LocalMetaClientTestAccess::call(client, "copy_rates_from_pos", 0.25).ok);
  EXPECT_EQ(count_calls(*terminal_, "account_info"), 2);  // attached on 111, then 12345
  clock_.advance_ms(100);
  ASSERT_TRUE(LocalMetaClientTestAccess::call(client, "copy_rates_from_pos", 0.25).ok);
  EXPECT_EQ(client.last_connection_diagnostics().stage, "cached_account");
  EXPECT_EQ(count_calls(*terminal_, "account_info"), 2);

  LocalMetaTerminalClient other(path_, "12345", options());
  ASSERT_TRUE(LocalMetaClientTestAccess::call(other, "copy_rates_from_pos", 0.25).ok);
  EXPECT_EQ(other.last_connection_diagnostics().stage, "reuse_account");
  EXPECT_EQ(count_calls(*terminal_, "account_info"), 3);

  clock_.advance_ms(300);
  ASSERT_TRUE(LocalMetaClientTestAccess::call(client, "copy_rates_from_pos", 0.25).ok);
  EXPECT_EQ(count_calls(*terminal_, "account_info"), 4);
  // Without a TTL every frame reads.
  ASSERT_TRUE(client.account_info().ok);
  EXPECT_EQ(count_calls(*terminal_, "account_info"), 5);
}

TEST_F(LocalMetaClientTest, ARetiredEpochIsRefusedBeforeTheLibrary) {
  const qint64 first = resume_local_meta_activity();
  ASSERT_GT(first, 0);
  auto o = options();
  o.runtime_epoch = Json(first);
  LocalMetaTerminalClient admitted(path_, "12345", o);
  EXPECT_TRUE(admitted.test_connection().ok);
  const std::size_t calls = terminal_->call_log().size();

  ASSERT_TRUE(quiesce_local_meta_activity().done());
  const LocalMetaResult retired = admitted.test_connection();
  EXPECT_FALSE(retired.ok);
  EXPECT_EQ(retired.error, LOCAL_META_RUNTIME_INACTIVE_ERROR);
  EXPECT_EQ(retired.data, Json::object());
  EXPECT_EQ(terminal_->call_log().size(), calls);

  ASSERT_GT(resume_local_meta_activity(), first);
  EXPECT_FALSE(admitted.test_connection().ok);
  EXPECT_EQ(terminal_->call_log().size(), calls);
  (void)quiesce_local_meta_activity();
}

TEST_F(LocalMetaClientTest, ARiskLockKeepsTheTerminalDetached) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  QFile key(QDir(root.path()).filePath(".guard.key"));
  ASSERT_TRUE(key.open(QIODevice::WriteOnly));
  key.write("installation-key");
  key.close();
  test::ScopedEnv env("OSKEL_DATA_ROOT", root.path().toStdString());
  WardHavenAccountStatus status;
  status.installed = status.locked = status.verified = true;
  status.account_login = 12345;
  status.marker_id = "m-1";
  remember_ward_haven_runtime_lock(status);

  LocalMetaTerminalClient client(path_, "12345", options());
  const LocalMetaResult result = client.test_connection();
  clear_ward_haven_runtime_lock(Json(12345));
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "WARD_HAVEN_LOCKED: WardHaven has locked account 12345 for trading day current.");
  EXPECT_EQ(client.last_connection_diagnostics().stage, "ward_haven_locked");
  EXPECT_EQ(count_calls(*terminal_, "initialize"), 0);

  // Consulted only before attaching: a lock set while attached leaves reuse alone.
  ASSERT_TRUE(client.test_connection().ok);
  remember_ward_haven_runtime_lock(status);
  const LocalMetaResult reused = client.account_info();
  clear_ward_haven_runtime_lock(Json(12345));
  EXPECT_TRUE(reused.ok) << reused.error;
  EXPECT_EQ(client.last_connection_diagnostics().stage, "reuse_account");
}

TEST_F(LocalMetaClientTest, AnOperationThatThrowsBecomesAFailure) {
  LocalMetaTerminalClient client(path_, "12345", options());
  const LocalMetaResult result = LocalMetaClientTestAccess::call(
      client,
      [](const Mt5TerminalLibrary&, const Json&) -> LocalMetaResult { throw std::runtime_error("boom"); });
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "boom");
  // The lock was left: another thread's frame gets through.
  auto other = std::async(std::launch::async, [&] { return client.account_info().ok; });
  EXPECT_TRUE(other.get());
}

TEST_F(LocalMetaClientTest, TheGuiThreadGivesUpOnAHungCall) {
  LocalMetaTerminalClient client(path_, "12345", options());
  ASSERT_TRUE(client.test_connection().ok);
  terminal_->hold("account_info");
  auto worker = std::async(std::launch::async, [&] { return client.account_info().ok; });
  ASSERT_TRUE(wait_until([&] { return terminal_->waiting("account_info") == 1; }, 5000));
  const LocalMetaResult busy = client.terminal_info();  // the test's main thread is the GUI thread
  EXPECT_FALSE(busy.ok);
  EXPECT_EQ(busy.error, LOCAL_META_TERMINAL_BUSY_ERROR);
  terminal_->release("account_info");
  EXPECT_TRUE(worker.get());
}

TEST_F(LocalMetaClientTest, TerminalInfoAndTheSymbolCacheSignature) {
  LocalMetaTerminalClient client(path_, "12345", options());
  const LocalMetaResult info = client.terminal_info();
  ASSERT_TRUE(info.ok) << info.error;
  EXPECT_EQ(info.data["trade_allowed"], true);
  terminal_->fail_next("terminal_info", -1, "Terminal gone");
  EXPECT_EQ(client.terminal_info().error, "-1 Terminal gone");

  const auto key = client._cache_signature(Json{{"login", " 12345 "}, {"server", "Broker-LIVE"}});
  EXPECT_EQ(std::get<1>(key), "12345");
  EXPECT_EQ(std::get<2>(key), "broker-live");
  {
    std::lock_guard<std::recursive_mutex> guard(local_meta_process::symbol_cache_lock());
    local_meta_process::symbol_names_cache()[key] = {"EURUSD"};
  }
  client.clear_symbol_cache(Json{{"login", "12345"}, {"server", "broker-live"}});
  std::lock_guard<std::recursive_mutex> guard(local_meta_process::symbol_cache_lock());
  EXPECT_EQ(local_meta_process::symbol_names_cache().count(key), 0u);
}

}  // namespace client_test
}  // namespace vantrel
