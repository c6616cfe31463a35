#include "application/trading_runtime/account_runtime.h"

#include "core/result.h"
#include "trading/backends/base.h"
#include "trading/backends/factory.h"
#include "trading/engines/base.h"
#include "trading/engines/factory.h"

namespace vantrel {

namespace account_runtime_cpp {

template <class Built, class Build>
std::unique_ptr<Built> try_build(const Build& build) {
  Result<std::unique_ptr<Built>> built = capture("trading runtime build", [&] { return build(); });
  return built.ok ? std::move(built.data) : nullptr;
}

}  // namespace account_runtime_cpp

SelectedTradingRuntime build_selected_trading_runtime(const SelectedTradeAccount& selection,
                                                      TradeGateway* gateway,
                                                      const TradingBackendBuilder& backend_builder,
                                                      const TradeEngineBuilder& engine_builder) {
  using account_runtime_cpp::try_build;
  const TradingBackendBuilder backends =
      backend_builder ? backend_builder : TradingBackendBuilder(build_trading_backend);
  const TradeEngineBuilder engines =
      engine_builder ? engine_builder
                     : TradeEngineBuilder([](const SelectedTradeAccount& s, TradeGateway* g) {
                         return build_trade_engine(s, g);
                       });
  const SelectedTradeAccount data_only = parse_selected_trade_account_state(VANTREL_DATA_ONLY_KEY);

  std::unique_ptr<TradingBackend> backend = try_build<TradingBackend>([&] { return backends(selection); });
  if (!backend) backend = try_build<TradingBackend>([&] { return backends(data_only); });
  if (!backend) backend = build_trading_backend(data_only);

  std::unique_ptr<TradeEngine> engine = try_build<TradeEngine>([&] { return engines(selection, gateway); });
  if (!engine) engine = try_build<TradeEngine>([&] { return engines(data_only, gateway); });
  if (!engine) engine = build_trade_engine(data_only, gateway);

  return SelectedTradingRuntime{selection,
                                selection.key.empty() ? make_vantrel_data_only_key() : selection.key, false,
                                std::move(backend), std::move(engine)};
}

}  // namespace vantrel
