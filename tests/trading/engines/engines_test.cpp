#include <gtest/gtest.h>

#include "support/fake_trade_gateway.h"
#include "trading/engines/base.h"
#include "trading/engines/factory.h"
#include "trading/ports/local_meta_bridge.h"

namespace vantrel {
namespace engines_test {

std::unique_ptr<TradeEngine> engine_for(const char* key, TradeGateway* gateway = nullptr) {
  return build_trade_engine(parse_selected_trade_account_state(key), gateway);
}

TEST(TradeEngines, FactoryPicksTheFamilyEngine) {
  struct Case {
    const char* key;
    const char* account_type;
    const char* display;
    bool can_trade;
  } cases[] = {
      {"broker:local:5", "broker-account", "Broker Account Trade Engine", true},
      {"darid-izor:local:3", "darid-izor", "Darid-Izor Trade Engine", true},
      {"vantrel:remote:2", "remote-account", "Remote Account Trade Engine", true},
      {"vantrel:demo:A1", "vantrel-demo", "Vantrel Demo Trade Engine", true},
      {"ruvo:not-implemented", "ruvo-placeholder", "Ruvo Placeholder Trade Engine", false},
      {"vantrel:data-only", "vantrel-data", "Vantrel Data Trade Engine", false},
      {"??", "vantrel-data", "Vantrel Data Trade Engine", false},
  };
  testing_support::FakeTradeGateway window;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const auto engine = engine_for(c.key, &window);
    EXPECT_EQ(engine->account_type(), c.account_type);
    EXPECT_EQ(engine->display_name(), c.display);
    EXPECT_EQ(engine->can_trade(), c.can_trade);
    EXPECT_EQ(engine->gateway(), &window);
    EXPECT_EQ(engine->selection().key, parse_selected_trade_account_state(c.key).key);
  }
}

TEST(TradeEngines, RefusingEnginesNameTheCommand) {
  const PositionCloseRequest close{.ticket = 1};
  for (const char* key :
       {"vantrel:remote:2", "vantrel:demo:A1", "ruvo:not-implemented", "vantrel:data-only"}) {
    const auto engine = engine_for(key);
    const std::string name(engine->display_name());
    SCOPED_TRACE(key);
    const std::pair<TradeEngineResult, const char*> answers[] = {
        {engine->get_account_state(), "account.info"},
        {engine->list_positions(), "positions.list"},
        {engine->list_pending_orders("EURUSD"), "orders.list"},
        {engine->get_history(0, 100), "history.get"},
        {engine->open_market_order(MarketOrderRequest{"EURUSD", "buy", 0.1}), "order.create"},
        {engine->modify_position(PositionModifyRequest{.ticket = 1}), "position.modify"},
        {engine->close_position(close), "position.close"},
        // Partial close is the close operation, refused under its name.
        {engine->partial_close_position(close), "position.close"},
    };
    for (const auto& [result, command] : answers) {
      EXPECT_FALSE(result.ok);
      EXPECT_EQ(result.data, Json::object());
      EXPECT_EQ(result.error, name + " does not support " + command + ".");
    }
  }
  // The broker engine keeps the base refusal for what it does not trade.
  EXPECT_EQ(engine_for("broker:local:5")->list_positions().error,
            "Broker Account Trade Engine does not support positions.list.");
}

TEST(TradeEngines, ActiveForTheSameKeyOnly) {
  const auto engine = engine_for("broker:local:5");
  EXPECT_FALSE(engine->is_active_for(std::nullopt));
  // A different record of the same selection, from an older form of the key.
  EXPECT_TRUE(engine->is_active_for(parse_selected_trade_account_state("BROKER:local:005")));
  EXPECT_FALSE(engine->is_active_for(parse_selected_trade_account_state("broker:local:6")));
}

TEST(TradeEngines, ResultTuple) {
  const auto [ok, data, error] = TradeEngineResult{true, Json{{"ticket", 9}}, {}}.as_tuple();
  EXPECT_TRUE(ok);
  EXPECT_EQ(data["ticket"], 9);
  EXPECT_EQ(error, "");
  const TradeEngineResult refused = TradeEngineResult::failure("no");
  EXPECT_EQ(std::get<1>(refused.as_tuple()), Json::object());
}

class FakeBridge : public LocalMetaBridge {
 public:
  std::unique_ptr<TradeEngine> build_trade_engine(const SelectedTradeAccount& selection,
                                                  TradeGateway* gateway) const override {
    ++built;
    if (fail) return nullptr;
    return std::make_unique<TradeEngine>(selection, gateway);
  }
  mutable int built = 0;
  bool fail = false;
};

TEST(TradeEngines, DaridIzorEngineComesFromTheBridge) {
  // Without a bridge the engine is there but trades nothing.
  const auto standin = engine_for("darid-izor:local:3");
  EXPECT_TRUE(standin->can_trade());
  for (const TradeEngineResult& r :
       {standin->get_account_state(), standin->open_market_order(MarketOrderRequest{"EURUSD", "buy", 0.1}),
        standin->partial_close_position(PositionCloseRequest{.ticket = 1})}) {
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "Darid-Izor trading is not available.");
  }

  auto bridge = std::make_shared<FakeBridge>();
  const auto previous = install_local_meta_bridge(bridge);
  testing_support::FakeTradeGateway window;
  const auto engine = engine_for("darid-izor:local:3", &window);
  EXPECT_EQ(bridge->built, 1);
  EXPECT_EQ(engine->account_type(), "base");
  EXPECT_EQ(engine->gateway(), &window);
  // A bridge that builds nothing still leaves a Darid-Izor engine.
  bridge->fail = true;
  EXPECT_EQ(engine_for("darid-izor:local:3")->account_type(), "darid-izor");
  install_local_meta_bridge(previous);
}

TEST(TradeEngines, ConnectionReadiness) {
  EXPECT_TRUE((TradeConnectionContext{"broker-gateway", 443, "broker-gateway:s"}).is_ready());
  EXPECT_FALSE((TradeConnectionContext{" ", 443, "broker-gateway:s"}).is_ready());
  EXPECT_FALSE((TradeConnectionContext{"broker-gateway", 0, "broker-gateway:s"}).is_ready());
  EXPECT_FALSE((TradeConnectionContext{"broker-gateway", 443, "  "}).is_ready());
}

}  // namespace engines_test
}  // namespace vantrel
