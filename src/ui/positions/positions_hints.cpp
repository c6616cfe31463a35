// The local position hints: what a trade command's own result says of a
// position (its volume after a partial close, its levels after a modify, a
// position just opened or just closed), written into the shown positions
// before the next poll lists it, and handed to the journal recorder, the
// chart lines where the hint changes them, and the Live Trades table. The
// next successful poll replaces every hinted row. GUI thread; a hint that
// does not apply changes nothing.
#include "application/trading_runtime/local_position_hints.h"
#include "core/clock.h"
#include "ui/common/traces.h"
#include "ui/positions/positions_monitor.h"
#include "ui/trade_rays/trade_rays.h"

namespace vantrel {

void PositionsMonitor::publish_hinted_positions(Json rows) {
  _publish_positions(rows);
  emit positions_shown(rows);
}

void PositionsMonitor::_apply_local_position_volume_hint(long long ticket, double volume) {
  std::optional<Json> rows =
      live_positions_with_volume_hint(*live_trades_positions(), ticket, volume, s_.clock->wall_ms());
  if (!rows) return;
  _broker_partial_trace("windows.local_position_volume_hint.apply",
                        Json{{"ticket", ticket}, {"new_volume", volume}, {"rows_count", rows->size()}});
  publish_hinted_positions(std::move(*rows));
  // The lines' volume labels follow at once.
  if (TradeRays* rays = _trade_rays())
    (void)_step("_trade_rays.set_position_volume", [&] {
      rays->set_position_volume(ticket, _get_trade_monitor_account_key().value_or(""), volume);
    });
  refresh_live_trades_table();
}

void PositionsMonitor::_apply_local_position_level_hint(long long ticket, std::optional<double> sl,
                                                                  std::optional<double> tp) {
  std::optional<Json> rows =
      live_positions_with_level_hint(*live_trades_positions(), ticket, sl, tp, s_.clock->wall_ms());
  if (!rows) return;
  // The modify redraws its lines itself.
  publish_hinted_positions(std::move(*rows));
  refresh_live_trades_table();
}

void PositionsMonitor::_apply_local_position_open_hint(const Json& row) {
  std::optional<Json> rows =
      live_positions_with_open_hint(*live_trades_positions(), row, s_.clock->wall_ms());
  if (!rows) return;
  publish_hinted_positions(std::move(*rows));
  refresh_live_trades_table();
}

void PositionsMonitor::_apply_local_position_closed_hint(long long ticket) {
  std::optional<Json> rows = live_positions_with_closed_hint(*live_trades_positions(), ticket);
  if (!rows) return;
  _broker_partial_trace("windows.local_position_closed_hint.apply",
                        Json{{"ticket", ticket}, {"remaining_count", rows->size()}});
  publish_hinted_positions(std::move(*rows));
  if (TradeRays* rays = _trade_rays())
    (void)_step("_trade_rays.remove_position_lines", [&] {
      (void)rays->remove_position_lines(ticket, _get_trade_monitor_account_key().value_or(""));
    });
  // The ticket is gone from the list before the next poll, which therefore
  // never sees it close: the closed trade is asked of the history here.
  emit history_refresh_wanted(QStringLiteral("position.closed"), TRADE_HISTORY_CLOSE_REFRESH_DELAY_MS);
  refresh_live_trades_table();
}

}  // namespace vantrel
