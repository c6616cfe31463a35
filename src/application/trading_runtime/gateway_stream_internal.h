#pragma once
// What one reducer call shares between its steps, for the reducer's own
// files (the events and slices, the quote step).
#include <optional>
#include <string>

#include "application/trading_runtime/gateway_stream_reducer.h"
#include "core/json.h"

namespace vantrel {

struct GatewayStreamReducer::Pass {
  GatewayStreamState& state;
  std::string account_key;
  long long account_id = 0;
  Json mirror;
  GatewaySymbolResolver symbols;
  std::optional<Json> time_context;  // read on first need, anew after a remember
  bool tracing = false;
  GatewayStreamResult flags;
};

// The members a quote's valuation writes, from the stored row into its
// copy; false when the copy lacked one and it was added.
bool _copy_quote_written_members(const Json& from, Json& to);

}  // namespace vantrel
