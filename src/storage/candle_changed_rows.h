#pragma once
// A bar write that skips rows the Store already holds as they are: copying
// bars the Store mostly holds costs a read instead of a write.
#include <string_view>
#include <vector>

#include "core/result.h"
#include "domain/bars.h"

namespace vantrel {

class CandleStore;

// As CandleStore::upsert_bars, leaving the same rows, but a row already
// stored with every value the write would give it is not written again; the
// read and the writes share one transaction. The rows written.
Result<int> upsert_changed_bars(CandleStore& store, std::string_view symbol, std::string_view timeframe,
                                const std::vector<Bar>& bars);

}  // namespace vantrel
