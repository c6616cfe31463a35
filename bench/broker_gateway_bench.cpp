// The broker-gateway client's frequent paths: the connection status every
// poll reads (500 ms per broker account and per chart panel's monitor), and
// the stream mirror applying one message.
#include <benchmark/benchmark.h>

#include <memory>

#include "core/json.h"
#include "desktop_api/broker_gateway_bundle.h"
#include "desktop_api/broker_gateway_ops.h"
#include "desktop_api/broker_gateway_socket.h"

namespace vantrel {
namespace broker_gateway_bench {

namespace bgw = broker_gateway_socket;

BundlePtr registered_bundle(const char* id, int positions) {
  auto b = std::make_shared<BrokerGatewaySocketBundle>(bgw::_session_key(id));
  b->session_connected_at_ms = bgw::_now_ms();
  Json rows = Json::array();
  for (int i = 0; i < positions; ++i)
    rows.push_back(Json{{"ticket", i + 1}, {"symbol", "EURUSD"}, {"volume", 0.1}});
  bgw::_apply_stream_payload(*b, Json{{"type", "snapshot"}, {"positions", rows}});
  bgw::register_bundle(b);
  return b;
}

void BM_ConnectionStatus(benchmark::State& state) {
  const BundlePtr b = registered_bundle("bench-status", 10);
  for (auto _ : state) benchmark::DoNotOptimize(broker_gateway_connection_status("bench-status"));
  bgw::unregister_bundle(b);
}
BENCHMARK(BM_ConnectionStatus);

void BM_ApplyPositionUpsert(benchmark::State& state) {
  const BundlePtr b = registered_bundle("bench-upsert", static_cast<int>(state.range(0)));
  const Json message = {{"type", "position.upsert"},
                        {"position", {{"ticket", 3}, {"sl", 1.05}, {"profit", 2.5}}}};
  for (auto _ : state) bgw::_apply_stream_payload(*b, message);
  bgw::unregister_bundle(b);
}
BENCHMARK(BM_ApplyPositionUpsert)->Arg(10)->Arg(200);

}  // namespace broker_gateway_bench
}  // namespace vantrel

BENCHMARK_MAIN();
