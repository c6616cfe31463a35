#pragma once
// The Trade History rows as the dock shows them, made from a fetch's rows:
// the times enriched, the rows outside the visible range left out, the
// level traces attached and the rows in the dock's sort order. What it
// reads is taken on the GUI thread into a plan; the making runs on any
// thread. A plan taken later that differs says the rows need making again.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "application/trading_runtime/broker_time_context.h"
#include "application/trading_runtime/trade_level_traces.h"
#include "core/json.h"
#include "ui/trade_tables/trade_history_rows.h"

namespace vantrel {

struct TradeHistoryShowPlan {
  // None: the rows keep the times they came with.
  std::optional<TradeHistoryRowTimes> times;
  long long from_s = 0;  // the visible range, to exclusive
  long long to_s = 0;
  // Null: no traces (no positions monitor, or no account key).
  std::shared_ptr<const TradeLevelTraces::HistoryTraces> traces;
  TradeHistorySortSpecs sort;  // the effective keys
  // The journal and video keys read the journal and the files: the GUI
  // thread sorts by them, the plan leaves the rows unsorted.
  bool sorted = true;
  bool operator==(const TradeHistoryShowPlan& other) const;
};

// Whether a sort over these keys reads only the rows.
bool trade_history_sort_reads_rows_only(const TradeHistorySortSpecs& effective);

// The shown rows. A failed enrich shows the fetched times, failed traces
// show the rows untraced, a failed sort shows none, as each step logs.
Json trade_history_shown_rows(const Json& fetched, const TradeHistoryShowPlan& plan);

// The making as a fetch's preparation, with its own copy of the plan.
std::function<Json(const Json& fetched)> trade_history_preparation(TradeHistoryShowPlan plan);

// A list whose last holder may let go on the GUI thread: thousands of rows
// are then freed on a worker, not while the GUI thread waits.
std::shared_ptr<const Json> trade_history_list(Json rows);

}  // namespace vantrel
