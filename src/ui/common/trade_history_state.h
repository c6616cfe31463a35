#pragma once
// What the features around the Trade History read of it: the journal its
// rows, the reports' refresh queue whether a fetch is running. The history
// answers it. GUI thread.
#include "core/json.h"

namespace vantrel {

class TradeHistoryState {
 public:
  virtual ~TradeHistoryState() = default;
  // The rows shown now; a list, empty before the first fetch.
  virtual const Json& rows() const = 0;
  virtual bool inflight() const = 0;
};

}  // namespace vantrel
