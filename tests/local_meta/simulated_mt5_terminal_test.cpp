/*
 * Checks the terminal library's behaviour with nothing installed and the simulated terminal that
 * other tests rely on. The fixture reads a JSON scenario and builds the terminal from it with a
 * manual clock, and a test has to attach before other calls get an answer. From there the tests
 * follow account switching, market data on the broker clock, filters, scripted order replies and
 * the call log. The last ones steer single operations from outside: they make the next call fail,
 * hold a call, or give it a duration on the manual clock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "core/async.h"
#include "core/clock.h"
#include "platform/mt5_terminal.h"
#include "platform/simulated_mt5_terminal.h"
#include "support/scoped_env.h"

namespace vantrel {
namespace simulated_mt5_terminal_test {

const char* const kTerminalPath = "C:\\Program Files\\MetaTrader 5\\terminal64.exe";

// The literals are joined at compile time, so VANTREL_TEST_DATA_DIR must be defined by the build
// as a string literal.
QString scenario_path() {
  return QStringLiteral(VANTREL_TEST_DATA_DIR "/local_meta/simulated_terminal.json");
}

class SimulatedTerminalTest : public ::testing::Test {
 protected:
  // The members are built before this runs, so it checks the scenario that the terminal has
  // already been given. An unreadable file stops the test here instead of causing puzzling
  // failures later.
  void SetUp() override { ASSERT_TRUE(scenario_.is_object()); }
  bool attach(std::optional<qint64> login = 5001, const std::string& server = "Broker-Demo") {
    return terminal_.initialize({kTerminalPath, login, server, 30'000});
  }
  // The order of these members matters: terminal_ is built from scenario_ and clock_, so both must
  // be declared before it.
  Json scenario_ = read_simulated_terminal_scenario(scenario_path());
  ManualClock clock_{1'765'843'200'000};
  SimulatedMt5Terminal terminal_{scenario_, clock_};
};

TEST(Mt5TerminalLibrary, NothingInstalledReportsItselfUnavailable) {
  const Mt5TerminalLibrary none;
  EXPECT_FALSE(none.available());
  EXPECT_FALSE(none.initialize({"terminal64.exe", {}, {}, 1000}));
  EXPECT_EQ(none.last_error().code, MT5_ERROR_NOT_AVAILABLE);
  EXPECT_TRUE(none.account_info().is_null());
  EXPECT_TRUE(none.positions_get({}).is_null());

  // Installing nullptr does not leave a null library: the getter must still return an object that
  // can be asked and that says it is unavailable. The previous library is put back so that later
  // tests in the process are not affected.
  const auto previous = install_mt5_terminal_library(nullptr);
  EXPECT_FALSE(mt5_terminal_library()->available());
  install_mt5_terminal_library(previous);
}

// Order types, trade actions, filling modes and return codes have built-in values. Timeframes have
// none, so TIMEFRAME_H1 is empty here and known only once a library supplies it, as the simulated
// one does below. An unknown name gives an empty result, not a default number.
TEST(Mt5TerminalLibrary, NamedConstantsFallBackWhenTheLibraryLacksThem) {
  const Mt5TerminalLibrary none;
  struct Case {
    const char* name;
    std::optional<qint64> value;
  };
  for (const Case& c : {Case{"ORDER_TYPE_SELL_STOP_LIMIT", 7}, Case{"TRADE_ACTION_REMOVE", 8},
                        Case{"ORDER_FILLING_RETURN", 2}, Case{"TRADE_RETCODE_DONE_PARTIAL", 10010},
                        Case{"TIMEFRAME_H1", std::nullopt}, Case{"NO_SUCH_CONSTANT", std::nullopt}})
    EXPECT_EQ(mt5_constant(none, c.name), c.value) << c.name;

  ManualClock clock;
  const SimulatedMt5Terminal simulated(read_simulated_terminal_scenario(scenario_path()), clock);
  EXPECT_EQ(mt5_constant(simulated, "TIMEFRAME_H1"), 16385);
  EXPECT_EQ(mt5_constant(simulated, "ORDER_TYPE_BUY"), 0);
}

TEST(Mt5TerminalLibrary, EnvironmentNamesTheScenarioToSimulate) {
  {
    test::ScopedEnv env("VANTREL_SIMULATED_TERMINAL", scenario_path().toStdString());
    const auto simulated = simulated_terminal_from_environment();
    ASSERT_NE(simulated, nullptr);
    EXPECT_TRUE(simulated->available());
    EXPECT_TRUE(simulated->initialize({kTerminalPath, {}, {}, 1000}));
  }
  // A scenario that cannot be read and a variable that is not set both give a null pointer, not a
  // terminal without data.
  test::ScopedEnv missing("VANTREL_SIMULATED_TERMINAL", "/nonexistent/scenario.json");
  EXPECT_EQ(simulated_terminal_from_environment(), nullptr);
  test::ScopedEnv unset("VANTREL_SIMULATED_TERMINAL", std::nullopt);
  EXPECT_EQ(simulated_terminal_from_environment(), nullptr);
}

TEST_F(SimulatedTerminalTest, AttachesOnlyToItsTerminalFileAndKeptAccounts) {
  // Three refusals with different codes: -10003 for another terminal file, although the account is
  // a known one, -6 for an unknown login at the right file, and -10004 for a call made while not
  // attached.
  EXPECT_FALSE(terminal_.initialize({"C:\\Other\\terminal64.exe", 5001, "Broker-Demo", 1000}));
  EXPECT_EQ(terminal_.last_error().code, -10003);
  EXPECT_FALSE(attach(5999, "Broker-Demo"));
  EXPECT_EQ(terminal_.last_error().code, -6);
  EXPECT_TRUE(terminal_.account_info().is_null()) << "not attached";
  EXPECT_EQ(terminal_.last_error().code, -10004);

  ASSERT_TRUE(attach());
  EXPECT_EQ(terminal_.last_error().code, 1);
  EXPECT_EQ(terminal_.account_info()["login"], 5001);
  // Switches the account while attached. The server name is matched without regard to case, but
  // the account reports it as the scenario spells it.
  EXPECT_TRUE(terminal_.login(5002, "broker-live", 10'000));
  const Json account = terminal_.account_info();
  EXPECT_EQ(account["server"], "Broker-Live");
  EXPECT_EQ(account["currency"], "EUR");
  EXPECT_FALSE(account.contains("password"));
  // A refused login does not detach the terminal, so terminal_info still answers on the next line.
  // Only shutdown() ends that.
  EXPECT_FALSE(terminal_.login(6000, "", 10'000));
  EXPECT_TRUE(terminal_.terminal_info()["trade_allowed"].get<bool>());
  terminal_.shutdown();
  EXPECT_TRUE(terminal_.terminal_info().is_null());
}

TEST_F(SimulatedTerminalTest, ScenarioDrivesTheFifteenOperations) {
  ASSERT_TRUE(attach());
  EXPECT_TRUE(terminal_.login(5001, "Broker-Demo", 5000));
  EXPECT_EQ(terminal_.account_info()["balance"], 10000.0);
  EXPECT_TRUE(terminal_.terminal_info()["trade_allowed"].get<bool>());
  EXPECT_EQ(terminal_.symbols_get().size(), 2u);

  // Selecting a symbol changes state that a later symbol_info reports: XAUUSD starts unselected
  // and is selected afterwards. An unknown symbol gives false or null, depending on the return
  // type.
  EXPECT_FALSE(terminal_.symbol_info("XAUUSD")["select"].get<bool>());
  EXPECT_TRUE(terminal_.symbol_select("XAUUSD", true));
  EXPECT_TRUE(terminal_.symbol_info("XAUUSD")["select"].get<bool>());
  EXPECT_FALSE(terminal_.symbol_select("NOPE", true));
  EXPECT_TRUE(terminal_.symbol_info("NOPE").is_null());
  EXPECT_EQ(terminal_.symbol_info("EURUSD")["digits"], 5);

  // Ticks and rates come on the broker clock, two hours ahead of UTC.
  const Json tick = terminal_.symbol_info_tick("EURUSD");
  EXPECT_EQ(tick["time_msc"], 1'765'843'200'250 + 7'200'000);
  // The field time holds whole seconds, so the 250 ms of time_msc are cut off.
  EXPECT_EQ(tick["time"], 1'765'843'200 + 7200);
  // This tick has no time of its own, so it is stamped with the manual clock plus the broker
  // offset.
  terminal_.set_tick("XAUUSD", Json{{"bid", 2648.0}, {"ask", 2648.4}, {"last", 0.0}});
  EXPECT_EQ(terminal_.symbol_info_tick("XAUUSD")["time_msc"], clock_.wall_ms() + 7'200'000);

  // Bars come oldest first while start counts back from the newest, so the forming bar is the last
  // element.
  const Json latest = terminal_.copy_rates_from_pos("EURUSD", 16385, 0, 2);
  ASSERT_EQ(latest.size(), 2u);
  EXPECT_EQ(latest[1]["time"], 1'765'843'200 + 7200) << "start 0 ends at the forming bar";
  EXPECT_EQ(latest[0]["close"], 1.0853);
  // Asking for more bars than there are gives the ones that exist. Start 3 reaches only the oldest
  // bar, three hours before the forming one: 1'765'843'200 - 3 * 3600 = 1'765'832'400.
  const Json older = terminal_.copy_rates_from_pos("EURUSD", 16385, 3, 10);
  ASSERT_EQ(older.size(), 1u);
  EXPECT_EQ(older[0]["time"], 1'765'832'400 + 7200);
  // A timeframe without data gives null, whereas a filter that matches nothing gives an empty
  // array, as with the orders below.
  EXPECT_TRUE(terminal_.copy_rates_from_pos("EURUSD", 1, 0, 10).is_null());

  EXPECT_EQ(terminal_.positions_get({}).size(), 2u);
  // The filter is a symbol and a ticket; an empty one does not restrict the result.
  EXPECT_EQ(terminal_.positions_get({"XAUUSD", {}})[0]["ticket"], 700002);
  EXPECT_EQ(terminal_.positions_get({"", 700001})[0]["symbol"], "EURUSD");
  EXPECT_EQ(terminal_.orders_get({}).size(), 1u);
  EXPECT_TRUE(terminal_.orders_get({"XAUUSD", {}}).empty());

  // The later start leaves out one of three deals. In the group pattern a comma separates the
  // parts and "!" excludes: "*,!EURUSD" takes all deals but the EURUSD ones, so 2 and 1 add up to
  // the 3 of the first call.
  EXPECT_EQ(terminal_.history_deals_get(1'765'700'000, 1'765'900'000, "").size(), 3u);
  EXPECT_EQ(terminal_.history_deals_get(1'765'805'000, 1'765'900'000, "").size(), 2u);
  EXPECT_EQ(terminal_.history_deals_get(1'765'700'000, 1'765'900'000, "*EUR*").size(), 2u);
  EXPECT_EQ(terminal_.history_deals_get(1'765'700'000, 1'765'900'000, "*,!EURUSD").size(), 1u);

  const Json request{{"action", 1}, {"symbol", "EURUSD"}, {"volume", 0.1}, {"type", 0}};
  // The same request gets three different answers, because the replies are scripted by call order
  // and not by content. An order_send added before these lines would shift them.
  EXPECT_EQ(terminal_.order_send(request)["order"], 810001);
  EXPECT_EQ(terminal_.order_send(request)["retcode"], MT5_RETCODE_AUTOTRADING_DISABLED);
  EXPECT_EQ(terminal_.order_send(request)["retcode"], 10009) << "default reply once the script is used up";
  terminal_.shutdown();

  std::set<std::string> seen;
  for (const auto& call : terminal_.call_log()) seen.insert(call.operation);
  // Fourteen names; last_error, called after the log was read, makes the fifteenth operation.
  EXPECT_EQ(seen, (std::set<std::string>{"initialize", "login", "shutdown", "account_info", "terminal_info",
                                         "symbols_get", "symbol_select", "symbol_info", "symbol_info_tick",
                                         "copy_rates_from_pos", "positions_get", "orders_get",
                                         "history_deals_get", "order_send"}));
  EXPECT_EQ(terminal_.last_error().code, 1);
}

TEST_F(SimulatedTerminalTest, CallLogCarriesArgumentsButNeverAPassword) {
  ASSERT_TRUE(attach(5002, "Broker-Live"));
  (void)terminal_.login(5001, "Broker-Demo", 2000);
  (void)terminal_.account_info();
  (void)terminal_.copy_rates_from_pos("EURUSD", 16385, 1, 2);
  // Calls are logged in order: 0 is the attach, 1 the login, 2 account_info and 3 the rates. The
  // indexes below depend on that.
  const auto log = terminal_.call_log();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(
      log[0].arguments,
      (Json{{"path", kTerminalPath}, {"timeout_ms", 30'000}, {"login", 5002}, {"server", "Broker-Live"}}));
  EXPECT_EQ(log[1].arguments, (Json{{"login", 5001}, {"timeout_ms", 2000}, {"server", "Broker-Demo"}}));
  EXPECT_EQ(log[3].arguments, (Json{{"name", "EURUSD"}, {"timeframe", 16385}, {"start", 1}, {"count", 2}}));
  // Searching the dumped text of all arguments finds the words at whatever depth and as key or
  // value.
  for (const auto& call : log) {
    const std::string text = dump_compact(call.arguments);
    EXPECT_EQ(text.find("password"), std::string::npos) << call.operation;
    EXPECT_EQ(text.find("kept-by-terminal"), std::string::npos) << call.operation;
  }
}

// fail_next arms a single call of the named operation, and the call after it works again. The
// failure takes the form of the return type, null for JSON and false for a bool, while last_error
// carries the given code and text.
TEST_F(SimulatedTerminalTest, NullsAndErrorsOnDemand) {
  ASSERT_TRUE(attach());
  terminal_.fail_next("positions_get", -10005, "IPC timeout");
  EXPECT_TRUE(terminal_.positions_get({}).is_null());
  EXPECT_EQ(terminal_.last_error().code, -10005);
  EXPECT_EQ(terminal_.last_error().description, "IPC timeout");
  EXPECT_EQ(terminal_.positions_get({}).size(), 2u) << "only the next call fails";
  terminal_.fail_next("symbol_select", -1, "Generic fail");
  EXPECT_FALSE(terminal_.symbol_select("EURUSD", true));
  terminal_.fail_next("order_send", -2, "Invalid params");
  EXPECT_TRUE(terminal_.order_send(Json{{"action", 1}}).is_null());
}

TEST_F(SimulatedTerminalTest, HeldCallsBlockUntilReleased) {
  ASSERT_TRUE(attach());
  terminal_.hold("account_info");
  // std::launch::async forces a second thread. A deferred call would run only inside get(), so it
  // would never be seen waiting.
  auto answer = std::async(std::launch::async, [this] { return terminal_.account_info(); });
  // Waits until the call has reached the terminal. Otherwise the timeout checked next could just
  // mean that the thread had not started.
  ASSERT_TRUE(wait_until([this] { return terminal_.waiting("account_info") == 1; }, 5000));
  EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  terminal_.release("account_info");
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(answer.get()["login"], 5001);
}

TEST_F(SimulatedTerminalTest, TimedCallsLastTheirTimeOnTheInjectedClock) {
  ASSERT_TRUE(attach());
  terminal_.set_duration_ms("symbols_get", 1500);
  const qint64 start = clock_.monotonic_ms();
  auto answer = std::async(std::launch::async, [this] { return terminal_.symbols_get(); });
  // The clock may move only once the call is waiting. If the call began after the first advance,
  // its 1500 ms would count from there and the two steps would not be enough.
  ASSERT_TRUE(wait_until([this] { return terminal_.waiting("symbols_get") == 1; }, 5000));
  clock_.advance_ms(1000);
  // 1000 of 1500 ms have passed on the manual clock. The 20 ms are real time and give a call that
  // ends too early the chance to show it. The next 500 complete the duration.
  EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  clock_.advance_ms(500);
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(answer.get().size(), 2u);
  EXPECT_GE(clock_.monotonic_ms() - start, 1500);
}

}  // namespace simulated_mt5_terminal_test
}  // namespace vantrel
