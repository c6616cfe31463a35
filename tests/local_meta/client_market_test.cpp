#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/clock.h"
#include "local_meta/client.h"
#include "platform/simulated_mt5_terminal.h"
#include "support/terminal_fixture.h"

namespace vantrel {
namespace client_market_test {

int count_calls(const SimulatedMt5Terminal& terminal, const std::string& operation) {
  int n = 0;
  for (const auto& call : terminal.call_log()) n += call.operation == operation ? 1 : 0;
  return n;
}

std::vector<std::string> names_asked(const SimulatedMt5Terminal& terminal, const std::string& operation) {
  std::vector<std::string> names;
  for (const auto& call : terminal.call_log())
    if (call.operation == operation) names.push_back(call.arguments.value("name", std::string()));
  return names;
}

Json rates(int n) {
  Json rows = Json::array();
  for (int i = 0; i < n; ++i)
    rows.push_back(Json{{"time", 1'765'000'000 + i * 14'400},
                        {"open", 1.1},
                        {"high", 1.2},
                        {"low", 1.0},
                        {"close", 1.15},
                        {"tick_volume", 10 + i},
                        {"spread", 2},
                        {"real_volume", 0}});
  return rows;
}

class ClientMarketTest : public test::TerminalFileTest {
 protected:
  void SetUp() override {
    test::TerminalFileTest::SetUp();
    std::lock_guard<std::recursive_mutex> caches(local_meta_process::symbol_cache_lock());
    local_meta_process::symbol_names_cache().clear();
    local_meta_process::symbol_metadata_cache().clear();
  }

  std::unique_ptr<LocalMetaTerminalClient> client_for(const Json& symbols) {
    Json scenario = {{"terminal_path", path_},
                     {"accounts", Json::array({Json{{"login", 12345}, {"server", "Broker-Live"}}})},
                     {"symbols", symbols},
                     {"ticks", Json{{"EURUSD", Json{{"bid", 1.1}, {"ask", 1.2}}}}},
                     {"rates", Json{{"EURUSD", Json{{"16388", rates(5)}, {"1", rates(3)}}}}},
                     {"constants", Json{{"TIMEFRAME_M1", 1}, {"TIMEFRAME_H4", 16388}}}};
    terminal_ = std::make_shared<SimulatedMt5Terminal>(scenario, clock_);
    LocalMetaClientOptions o;
    o.mt5_module = terminal_;
    o.server_name = "Broker-Live";
    o.clock = &clock_;
    return std::make_unique<LocalMetaTerminalClient>(path_, "12345", o);
  }

  ManualClock clock_;
  std::shared_ptr<SimulatedMt5Terminal> terminal_;
};

Json symbol(const char* name, double point = 0.00001, double tick_size = 0.00001, double tick_value = 1.0) {
  return Json{{"name", name},
              {"point", point},
              {"trade_tick_size", tick_size},
              {"trade_tick_value", tick_value},
              {"digits", 5}};
}

TEST_F(ClientMarketTest, LetterCaseIsRepairedOnlyWhenOneSpellingIsListed) {
  struct Case {
    Json listed;
    const char* asked;
    const char* sent;
  };
  const Case cases[] = {
      {Json::array({symbol("EURUSD")}), "eurusd", "EURUSD"},
      {Json::array({symbol("EURUSD"), symbol("eurusd")}), "Eurusd", "Eurusd"},
      {Json::array({symbol("EURUSD"), symbol("eurusd")}), "eurusd", "eurusd"},
      {Json::array({symbol("EURUSD"), symbol("eurusd")}), "EURUSD", "EURUSD"},
      {Json::array({symbol("EURUSD")}), "XAUUSD", "XAUUSD"},
  };
  for (const Case& c : cases) {
    auto client = client_for(c.listed);
    (void)client->symbol_info(c.asked);
    EXPECT_EQ(names_asked(*terminal_, "symbol_info"), (std::vector<std::string>{c.sent})) << c.asked;
  }
  // A symbol the broker does not list: the catalog is read once, not for every call.
  auto client = client_for(Json::array({symbol("EURUSD")}));
  EXPECT_FALSE(client->symbol_info("XAUUSD").ok);
  EXPECT_FALSE(client->symbol_info("XAUUSD").ok);
  EXPECT_EQ(count_calls(*terminal_, "symbols_get"), 1);
  // Selected once per client and attachment.
  EXPECT_TRUE(client->symbol_tick("eurusd").ok);
  EXPECT_TRUE(client->symbol_tick("EURUSD").ok);
  EXPECT_EQ(names_asked(*terminal_, "symbol_select"),
            (std::vector<std::string>{"XAUUSD", "XAUUSD", "EURUSD"}));
  EXPECT_EQ(client->symbol_info(" ").error, "symbol is required");
}

TEST_F(ClientMarketTest, TicksOfManySymbolsReportEachFailureApart) {
  auto client = client_for(Json::array({symbol("EURUSD"), symbol("GBPUSD")}));
  const LocalMetaResult none = client->symbols_ticks({" ", ""});
  EXPECT_TRUE(none.ok);
  EXPECT_EQ(none.data, Json({{"ticks", Json::array()}, {"account", Json::object()}}));
  EXPECT_TRUE(terminal_->call_log().empty());

  const LocalMetaResult result = client->symbols_ticks({"EURUSD", "eurusd", "GBPUSD"}, {"eurusd"});
  ASSERT_TRUE(result.ok) << result.error;
  ASSERT_EQ(result.data["ticks"].size(), 1u);
  EXPECT_EQ(result.data["ticks"][0]["symbol"], "EURUSD");
  EXPECT_EQ(result.data["ticks"][0]["info"]["name"], "EURUSD");
  EXPECT_TRUE(result.data["errors"].contains("GBPUSD"));
  EXPECT_EQ(result.data["account"]["login"], 12345);
  EXPECT_EQ(count_calls(*terminal_, "symbol_info_tick"), 2);
}

TEST_F(ClientMarketTest, CostsScaleByTheAbsoluteLot) {
  struct Case {
    Json lot;
    Json info;
    double lots;
    double point_value;
    double tick_value;
  };
  const Case cases[] = {
      {0, symbol("EURUSD", 0.00001, 0.00001, 1.0), 1.0, 1.0, 1.0},
      {-2, symbol("EURUSD", 0.00001, 0.00001, 1.0), 2.0, 2.0, 2.0},
      {"abc", symbol("EURUSD", 0.01, 0.05, 5.0), 1.0, 1.0, 5.0},
      {0.5, symbol("EURUSD", 0, 0, 3.0), 0.5, 0.0, 1.5},
  };
  for (const Case& c : cases) {
    auto client = client_for(Json::array({c.info}));
    const LocalMetaResult costs = client->symbol_costs("EURUSD", c.lot);
    ASSERT_TRUE(costs.ok) << costs.error;
    EXPECT_DOUBLE_EQ(costs.data["lot"].get<double>(), c.lots) << c.lot.dump();
    EXPECT_NEAR(costs.data["point_value"].get<double>(), c.point_value, 1e-9) << c.lot.dump();
    EXPECT_DOUBLE_EQ(costs.data["tick_value"].get<double>(), c.tick_value) << c.lot.dump();
    EXPECT_EQ(costs.data["trade_tick_value"], c.info["trade_tick_value"]);
  }
}

TEST_F(ClientMarketTest, RatesClampTheCountAndCheckTheTimeframeFirst) {
  struct Case {
    const char* timeframe;
    Json count;
    qint64 asked;
    int rows;
  };
  for (const Case& c : {Case{"h4", 0, 300, 5}, Case{" H4 ", 1'000'000, 250'000, 5}, Case{"", 2, 2, 2},
                        Case{"M1", "x", 300, 3}}) {
    auto client = client_for(Json::array({symbol("EURUSD")}));
    LocalMetaRatesRequest request;
    request.symbol = "eurusd";
    request.timeframe = c.timeframe;
    request.count = c.count;
    const Result<LocalMetaRates> got = client->copy_rates_from_pos(request);
    ASSERT_TRUE(got.ok) << got.error;
    EXPECT_EQ(got.data.symbol, "EURUSD");
    EXPECT_EQ(got.data.count, c.asked);
    ASSERT_EQ(static_cast<int>(got.data.rates.size()), c.rows) << c.timeframe;
    EXPECT_EQ(got.data.rates.back().tick_volume, 10 + c.rows - 1 + (c.rows == 2 ? 1 : 0));
    EXPECT_EQ(got.data.info.value("name", std::string()), "EURUSD");
    for (const auto& call : terminal_->call_log())
      if (call.operation == "copy_rates_from_pos") { EXPECT_EQ(call.arguments["count"], c.asked); }
  }
  auto client = client_for(Json::array({symbol("EURUSD")}));
  LocalMetaRatesRequest odd;
  odd.symbol = "EURUSD";
  odd.timeframe = "M7";
  const Result<LocalMetaRates> refused = client->copy_rates_from_pos(odd);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "Unsupported MetaTrader timeframe: M7");
  EXPECT_EQ(count_calls(*terminal_, "copy_rates_from_pos"), 0);
  odd.symbol = "";
  EXPECT_EQ(client->copy_rates_from_pos(odd).error, "symbol is required");
}

TEST_F(ClientMarketTest, ATickTokenReadsTheTickOncePerCycle) {
  auto client = client_for(Json::array({symbol("EURUSD")}));
  LocalMetaRatesRequest request;
  request.symbol = "EURUSD";
  request.include_symbol_info = false;
  request.tick_cache_token = Json(1);
  ASSERT_TRUE(client->copy_rates_from_pos(request).ok);
  request.timeframe = "H4";
  ASSERT_TRUE(client->copy_rates_from_pos(request).ok);
  EXPECT_EQ(count_calls(*terminal_, "symbol_info_tick"), 1);
  EXPECT_EQ(count_calls(*terminal_, "symbol_info"), 0);
  request.tick_cache_token = Json(2);
  const Result<LocalMetaRates> next = client->copy_rates_from_pos(request);
  EXPECT_EQ(count_calls(*terminal_, "symbol_info_tick"), 2);
  EXPECT_EQ(next.data.tick.value("bid", 0.0), 1.1);
  request.tick_cache_token.reset();
  ASSERT_TRUE(client->copy_rates_from_pos(request).ok);
  ASSERT_TRUE(client->copy_rates_from_pos(request).ok);
  EXPECT_EQ(count_calls(*terminal_, "symbol_info_tick"), 4);
}

TEST_F(ClientMarketTest, MetadataIsServedFromTheProcessCache) {
  auto client = client_for(Json::array({symbol("EURUSD"), symbol("GBPUSD"), symbol("USDJPY")}));
  const LocalMetaResult all = client->symbols_metadata();
  ASSERT_TRUE(all.ok) << all.error;
  EXPECT_EQ(all.data["count"], 3);
  EXPECT_EQ(all.data["symbols"]["GBPUSD"]["symbol"], "GBPUSD");
  const int reads = count_calls(*terminal_, "symbols_get");

  const LocalMetaResult subset = client->symbols_metadata(std::vector<std::string>{"eurusd", "GBPUSD"});
  ASSERT_TRUE(subset.ok);
  EXPECT_EQ(subset.data["count"], 2);
  EXPECT_EQ(count_calls(*terminal_, "symbols_get"), reads);
  EXPECT_EQ(count_calls(*terminal_, "symbol_info"), 0);

  const LocalMetaResult unlisted = client->symbols_metadata(std::vector<std::string>{"XXXYYY"});
  EXPECT_FALSE(unlisted.ok);
  EXPECT_EQ(unlisted.data, Json({{"symbols", Json::object()}, {"count", 0}}));

  // Another client of the same account reads the names from the process cache.
  auto other = client_for(Json::array({symbol("EURUSD")}));
  const LocalMetaResult names = other->list_symbols();
  ASSERT_TRUE(names.ok);
  EXPECT_EQ(names.data, Json::array({"EURUSD", "GBPUSD", "USDJPY"}));
  EXPECT_EQ(count_calls(*terminal_, "symbols_get"), 0);
  other->clear_symbol_cache(Json{{"login", 12345}, {"server", "Broker-Live"}});
  EXPECT_EQ(other->list_symbols().data, Json::array({"EURUSD"}));
  EXPECT_EQ(count_calls(*terminal_, "symbols_get"), 1);
}

TEST_F(ClientMarketTest, ASubsetWithOneUncachedSymbolIsReadWhole) {
  auto client = client_for(Json::array({symbol("EURUSD"), symbol("GBPUSD"), symbol("USDJPY")}));
  ASSERT_TRUE(client->symbols_metadata(std::vector<std::string>{"EURUSD", "GBPUSD"}).ok);
  const LocalMetaResult three =
      client->symbols_metadata(std::vector<std::string>{"EURUSD", "GBPUSD", "USDJPY"});
  ASSERT_TRUE(three.ok);
  EXPECT_EQ(three.data["count"], 3);
  EXPECT_EQ(names_asked(*terminal_, "symbol_info"),
            (std::vector<std::string>{"EURUSD", "GBPUSD", "EURUSD", "GBPUSD", "USDJPY"}));
  // Merged into the cache, so the three now come from it.
  ASSERT_TRUE(client->symbols_metadata(std::vector<std::string>{"usdjpy", "EURUSD", "GBPUSD"}).ok);
  EXPECT_EQ(names_asked(*terminal_, "symbol_info").size(), 5u);
}

TEST_F(ClientMarketTest, MetadataWithoutCachingLeavesTheProcessCacheAlone) {
  auto client = client_for(Json::array({symbol("EURUSD"), symbol("GBPUSD")}));
  ASSERT_TRUE(client->symbols_metadata(std::nullopt, false).ok);
  std::lock_guard<std::recursive_mutex> caches(local_meta_process::symbol_cache_lock());
  EXPECT_TRUE(local_meta_process::symbol_metadata_cache().empty());
  EXPECT_TRUE(local_meta_process::symbol_names_cache().empty());
}

}  // namespace client_market_test
}  // namespace vantrel
