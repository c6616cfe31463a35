#include <gtest/gtest.h>

#include "core/clock.h"
#include "local_meta/account_probe.h"
#include "local_meta/activity_gate.h"
#include "platform/simulated_mt5_terminal.h"
#include "support/terminal_fixture.h"

namespace vantrel {
namespace account_probe_test {

class AccountProbeTest : public test::TerminalFileTest {
 protected:
  void SetUp() override {
    test::TerminalFileTest::SetUp();
    scenario_ = Json{{"terminal_path", path_},
                     {"accounts", Json::array({Json{{"login", 111}, {"server", "Broker-Live"}},
                                               Json{{"login", 222}, {"server", "Broker-Live"}}})}};
    epoch_ = resume_local_meta_activity();
    ASSERT_GT(epoch_, 0);
  }
  void TearDown() override { ASSERT_TRUE(quiesce_local_meta_activity().done()); }
  LocalMetaConnection probe(const Json& record) {
    terminal_ = std::make_shared<SimulatedMt5Terminal>(scenario_, clock_);
    LocalMetaProbeOptions o;
    o.mt5_module = terminal_;
    o.clock = &clock_;
    return _connect_selected_local_meta_terminal(1, record, o);
  }
  Json record(const Json& login) const {
    return Json{{"terminal_path", path_}, {"account_number", login}, {"server_name", "Broker-Live"}};
  }

  qint64 epoch_ = 0;
  Json scenario_;
  ManualClock clock_;
  std::shared_ptr<SimulatedMt5Terminal> terminal_;
};

TEST_F(AccountProbeTest, AMatchingLoginConnectsWithTerminalInformation) {
  const LocalMetaConnection c = probe(record(111));
  ASSERT_TRUE(c.ok) << c.error;
  EXPECT_EQ(c.error, "");
  EXPECT_TRUE(c.account.at("terminal_info").is_object());
  EXPECT_EQ(c.account.at("algo_trade_allowed"), true);
  EXPECT_FALSE(_local_meta_algo_trading_disabled(c.account));
}

TEST_F(AccountProbeTest, TradeAllowedOffStillConnectsAndReadsAsAlgoOff) {
  scenario_["terminal"] = Json{{"trade_allowed", false}};
  const LocalMetaConnection c = probe(record("111"));
  ASSERT_TRUE(c.ok) << c.error;
  EXPECT_EQ(c.account.at("algo_trade_allowed"), false);
  EXPECT_TRUE(_local_meta_algo_trading_disabled(c.account));
}

TEST_F(AccountProbeTest, MissingConfigurationNamesTheStageAndDashes) {
  struct Case {
    Json record;
    std::string error;
  };
  const std::vector<Case> cases = {
      {Json{{"account_number", "111"}, {"server", "S"}},
       "MetaTrader executable path is required. [stage=validate_config; elapsed_ms=0; terminal=-; "
       "account=111; server=S]"},
      {Json{{"metatrader_path", "C:\\MT\\terminal64.exe"}},
       "MetaTrader account number is required. [stage=validate_config; elapsed_ms=0; "
       "terminal=C:\\MT\\terminal64.exe; account=-; server=-]"},
  };
  for (const Case& c : cases) {
    const LocalMetaConnection result = probe(c.record);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, c.error);
    EXPECT_TRUE(result.account.empty());
  }
  EXPECT_TRUE(terminal_->call_log().empty());
}

TEST_F(AccountProbeTest, AnotherLoginNamesBothWithTheDetails) {
  // The terminal keeps only 222 and refuses a switch, so it stays there.
  scenario_["accounts"] = Json::array({Json{{"login", 222}, {"server", "Broker-Live"}}});
  const LocalMetaConnection c = probe(record(111));
  EXPECT_FALSE(c.ok);
  EXPECT_NE(c.error.find("[stage="), std::string::npos) << c.error;
  EXPECT_NE(c.error.find("terminal=" + path_ + "; account=111; server=Broker-Live"), std::string::npos)
      << c.error;
  EXPECT_EQ(c.error.rfind("MetaTrader is logged into account 222, expected 111.", 0), 0u) << c.error;
}

TEST_F(AccountProbeTest, ARetiredEpochNeverReachesTheTerminal) {
  ASSERT_TRUE(quiesce_local_meta_activity().done());
  const LocalMetaConnection c = probe(record(111));
  EXPECT_FALSE(c.ok);
  EXPECT_EQ(c.error.rfind(LOCAL_META_RUNTIME_INACTIVE_ERROR, 0), 0u) << c.error;
  EXPECT_TRUE(terminal_->call_log().empty());
  ASSERT_GT(resume_local_meta_activity(), 0);
}

TEST(AccountProbeReadings, BoolsAlgoFlagsAndIdentity) {
  struct Flag {
    Json value;
    bool expected;
  };
  for (const Flag& f : {Flag{"", false}, Flag{" Off ", false}, Flag{"DISABLED", false}, Flag{"0", false},
                        Flag{"no", false}, Flag{"false", false}, Flag{"yes", true}, Flag{"x", true},
                        Flag{1, true}, Flag{0, false}, Flag{Json(), false}, Flag{true, true}})
    EXPECT_EQ(_coerce_local_meta_bool(f.value), f.expected) << f.value.dump();

  struct Algo {
    Json info;
    bool off;
  };
  for (const Algo& a :
       {Algo{Json::array(), false}, Algo{Json::object(), false},
        Algo{Json{{"terminal_info", {{"tradeapi_disabled", true}, {"trade_allowed", true}}}}, true},
        Algo{Json{{"terminal_info", {{"trade_allowed", "false"}}}}, true},
        Algo{Json{{"terminal_info", {{"trade_allowed", 1}}}, {"algo_trade_allowed", false}}, false},
        Algo{Json{{"terminal_info", Json::object()}, {"algo_trade_allowed", false}}, true},
        Algo{Json{{"algo_trade_allowed", "on"}}, false}})
    EXPECT_EQ(_local_meta_algo_trading_disabled(a.info), a.off) << a.info.dump();

  EXPECT_EQ(local_meta_symbol_cache_identity(
                Json{{"terminal_path", " C:\\Program Files\\MT5\\Terminal64.EXE "}, {"login", 111.0}}),
            "c:/program files/mt5/terminal64.exe|111");
  EXPECT_EQ(local_meta_symbol_cache_identity(Json{{"metatrader_path", "/x"}, {"account_no", " 7 "}}), "/x|7");
  EXPECT_EQ(local_meta_record_server(Json{{"server", " S "}}), "S");

  EXPECT_EQ(local_meta_connection_timeout_error(12, Json{{"terminal_path", "t.exe"}, {"login", 5}}),
            "Darid-Izor connection timed out after 30000 ms [stage=native_connection; terminal=t.exe; "
            "account=5; server=-].");
  EXPECT_EQ(local_meta_connection_timeout_error(31'500, Json::object()),
            "Darid-Izor connection timed out after 31500 ms [stage=native_connection; terminal=-; account=-; "
            "server=-].");
}

}  // namespace account_probe_test
}  // namespace vantrel
