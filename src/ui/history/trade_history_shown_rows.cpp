/*
 * Passes one list of rows through enriching, the range filter, trace attachment and sorting, each
 * step having its own fallback when it fails. The plan carries the inputs, so a direct call and
 * the closure handed to a fetch give rows by the same path, and comparing two plans tells whether
 * rows already made still fit. Finished rows go into a shared pointer whose deleter chooses the
 * thread that frees them.
 */
#include "ui/history/trade_history_shown_rows.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <string_view>
#include <utility>

#include "core/result.h"
#include "ui/trade_tables/trade_history_range.h"

namespace vantrel {

bool TradeHistoryShowPlan::operator==(const TradeHistoryShowPlan& other) const {
  // Traces are compared by account key, zone and revision, not by content, so two separately built
  // objects of one revision count as equal. When either is null, only two nulls match.
  const auto same_traces = [](const TradeLevelTraces::HistoryTraces* a, const TradeLevelTraces::HistoryTraces* b) {
    if (!a || !b) return a == b;
    return a == b || (a->account_key == b->account_key && a->zone_id == b->zone_id && a->revision == b->revision);
  };
  return times == other.times && from_s == other.from_s && to_s == other.to_s &&
         same_traces(traces.get(), other.traces.get()) && sort == other.sort && sorted == other.sorted;
}

bool trade_history_sort_reads_rows_only(const TradeHistorySortSpecs& effective) {
  for (const TradeHistorySortSpec& spec : effective)
    if (spec.key == "journal" || spec.key == "video") return false;
  return true;
}

Json trade_history_shown_rows(const Json& fetched, const TradeHistoryShowPlan& plan) {
  // Each step hands its list on: thousands of rows are copied once, not at every step.
  Json rows;
  // Without times in the plan the capture is not even entered and the fetched rows are copied as
  // they are.
  if (!plan.times || !capture("TradeHistoryRefresh._broker_enrich_trade_history_rows",
                              [&] { rows = plan.times->enrich(fetched); }))
    rows = fetched;
  rows = filter_trade_history_rows_for_visible_range(std::move(rows), plan.from_s, plan.to_s);
  const bool traced = capture("TradeHistoryRefresh._attach_trade_history_traces", [&] {
    if (plan.traces) rows = TradeLevelTraces::attach_history_traces(std::move(rows), *plan.traces);
  });
  // The traces took the list; after a failure the fetched rows show untraced.
  if (!traced) rows = filter_trade_history_rows_for_visible_range(fetched, plan.from_s, plan.to_s);
  if (!plan.sorted) return rows;
  Json sorted = Json::array();
  // A failed sort shows none, as before; the rows are then lost with it.
  (void)capture("TradeHistoryRefresh._sorted_trade_history_rows",
                [&] { sorted = sorted_trade_history_rows(std::move(rows), plan.sort); });
  return sorted;
}

std::function<Json(const Json& fetched)> trade_history_preparation(TradeHistoryShowPlan plan) {
  return [plan = std::move(plan)](const Json& fetched) { return trade_history_shown_rows(fetched, plan); };
}

std::shared_ptr<const Json> trade_history_list(Json rows) {
  return std::shared_ptr<const Json>(new Json(std::move(rows)), [](const Json* list) {
    const QCoreApplication* app = QCoreApplication::instance();
    constexpr std::size_t kFreedHere = 64;
    // Only a release on the application's own thread is worth handing over: 63 rows are deleted
    // here, 64 go to the pool. Without an application object the list is also deleted in place.
    if (!app || QThread::currentThread() != app->thread() || !list->is_array() || list->size() < kFreedHere) {
      delete list;
      return;
    }
    QThreadPool::globalInstance()->start([list] { delete list; });
  });
}

}  // namespace vantrel
