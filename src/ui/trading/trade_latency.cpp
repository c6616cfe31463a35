// The positions monitor's trade latency traces and the clearing of
// provisional classic-order visuals once a snapshot lists their positions.
#include "ui/trading/trade_latency_trace.h"

#include <QThread>

#include "application/trading_runtime/trade_latency.h"
#include "core/clock.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "ui/common/traces.h"
#include "ui/positions/positions_monitor.h"
#include "ui/trade_rays/trade_rays.h"

namespace vantrel {

void trade_latency_trace(PositionsMonitor* monitor, const std::string& event, const Json& fields) {
  (void)capture("PositionsMonitor._trade_latency_trace", [&] {
    // The member reads classic_latency_by_ticket_, so it is called only on the monitor's own
    // thread; a call from another thread goes straight to the writer and leaves that map alone.
    if (monitor && QThread::currentThread() == monitor->thread()) {
      monitor->_trade_latency_trace(event, fields);
      return;
    }
    if (trade_latency_trace_enabled(event)) write_trade_latency_event(event, fields);
  });
}

void PositionsMonitor::_trade_latency_trace(const std::string& event, const Json& fields) {
  (void)capture("PositionsMonitor._trade_latency_trace", [&] {
    if (!trade_latency_trace_enabled(event)) return;
    write_trade_latency_event(event,
                              enrich_trade_latency_fields(fields, classic_latency_by_ticket_, s_.clock->monotonic_s()));
  });
}

void PositionsMonitor::_clear_matching_classic_provisional_visuals(const std::string& account_key,
                                                                             const Json& rows) {
  if (classic_provisional_visuals_.empty()) return;
  const std::string account = trim(account_key);
  // The plan is a separate list made before anything is erased, so the loop below never walks the
  // map it is erasing from.
  const std::vector<ProvisionalVisualDrop> drops =
      plan_provisional_visual_drops(classic_provisional_visuals_, account, rows, s_.clock->wall_ms());
  TradeRays* rays = _trade_rays();
  for (const ProvisionalVisualDrop& drop : drops) {
    // One ticket's failure leaves the others to go.
    (void)_step("_clear_matching_classic_provisional_visuals.ticket", [&] {
      // The revision moves only when an entry really went, so a ticket that has already been
      // erased does not count as a change.
      if (classic_provisional_visuals_.erase(drop.ticket) > 0) ++classic_records_revision_;
      if (rays && drop.remove_lines)
        (void)rays->remove_position_lines(drop.ticket, drop.lines_account_key, 0);
      // An account that is empty after trimming is logged as JSON null, not as an empty string.
      Json fields{{"ticket", drop.ticket}, {"account_key", account.empty() ? Json() : Json(account)}};
      // Set only when the plan keeps the lines. Its absence means removal was planned, which
      // includes the case where rays is null and no call was made.
      if (!drop.remove_lines) fields["lines_kept"] = true;
      _trade_latency_trace("provisional_removed", fields);
    });
  }
}

}  // namespace vantrel
