#include <gtest/gtest.h>

#include <stdexcept>

#include "application/trading_runtime/account_runtime.h"
#include "support/fake_trade_gateway.h"
#include "trading/backends/base.h"
#include "trading/backends/factory.h"
#include "trading/engines/base.h"
#include "trading/engines/factory.h"

namespace vantrel {
namespace account_runtime_test {

SelectedTradeAccount sel(const char* key) {
  return parse_selected_trade_account_state(key);
}

TEST(TradingRuntime, BuildsBackendAndEngineForTheSelection) {
  testing_support::FakeTradeGateway window;
  const SelectedTradingRuntime runtime = build_selected_trading_runtime(sel("broker:local:5"), &window);
  EXPECT_EQ(runtime.selection.key, "broker:local:5");
  EXPECT_EQ(runtime.persisted_key, "broker:local:5");
  EXPECT_FALSE(runtime.should_persist);
  ASSERT_TRUE(runtime.backend && runtime.engine);
  EXPECT_EQ(runtime.backend->backend_name(), "broker-gateway");
  EXPECT_EQ(runtime.engine->account_type(), "broker-account");
  EXPECT_EQ(runtime.engine->gateway(), &window);
}

TEST(TradingRuntime, FailingBuilderFallsBackToDataOnlyAlone) {
  testing_support::FakeTradeGateway window;
  int engine_calls = 0;
  const TradeEngineBuilder throws_for_accounts = [&](const SelectedTradeAccount& s, TradeGateway* g) {
    ++engine_calls;
    if (!s.is_vantrel_data_only()) throw std::runtime_error("no engine");
    return build_trade_engine(s, g);
  };
  const SelectedTradingRuntime runtime =
      build_selected_trading_runtime(sel("darid-izor:local:2"), &window, {}, throws_for_accounts);
  EXPECT_EQ(engine_calls, 2);
  EXPECT_EQ(runtime.engine->account_type(), "vantrel-data");
  EXPECT_EQ(runtime.engine->gateway(), &window);
  // The backend was built for the requested account; selection and key still name it.
  EXPECT_EQ(runtime.backend->backend_name(), "darid-izor");
  EXPECT_EQ(runtime.selection.key, "darid-izor:local:2");
  EXPECT_EQ(runtime.persisted_key, "darid-izor:local:2");

  const TradingBackendBuilder builds_nothing = [](const SelectedTradeAccount&) {
    return std::unique_ptr<TradingBackend>();
  };
  const SelectedTradingRuntime empty =
      build_selected_trading_runtime(sel("vantrel:demo:D1"), &window, builds_nothing);
  ASSERT_TRUE(empty.backend);
  EXPECT_EQ(empty.backend->backend_name(), "vantrel-data");
  EXPECT_EQ(empty.engine->account_type(), "vantrel-demo");
  EXPECT_EQ(empty.persisted_key, "vantrel:demo:D1");
}

TEST(TradingRuntime, BlankSelectionPersistsTheDataOnlyKey) {
  const SelectedTradingRuntime runtime = build_selected_trading_runtime(SelectedTradeAccount{});
  EXPECT_EQ(runtime.persisted_key, "vantrel:data-only");
  EXPECT_EQ(runtime.engine->account_type(), "vantrel-data");
  EXPECT_EQ(runtime.backend->backend_name(), "vantrel-data");
}

}  // namespace account_runtime_test
}  // namespace vantrel
