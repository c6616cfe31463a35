#pragma once
// What the window hands the trade-rays manager, which draws the trade lines
// of the active account on the charts: every drawings report of a chart
// and the trade-position payload of its view. A window without the manager
// skips these calls.
#include <set>
#include <string>

#include "core/json.h"

namespace vantrel {

class TradeRaysManager {
 public:
  // A chart flush waits this long, so a burst of changes draws once.
  static constexpr int CHART_FLUSH_DELAY_MS = 35;

  virtual ~TradeRaysManager() = default;
  // `payload` is the report's normalised drawings payload text.
  virtual void handle_drawings_changed(int chart_id, const std::string& symbol, const std::string& timeframe,
                                       const std::string& payload) = 0;
  virtual void handle_trade_positions_changed(int chart_id, const std::string& symbol,
                                              const std::string& payload) = 0;
  // What the position actions ask of the lines; each default does nothing.
  // A position's lines on every chart with these levels (null: no line).
  virtual void refresh_position_lines(long long ticket, const std::string& account_key, const Json& sl,
                                      const Json& tp, int flush_delay_ms = 0) {
    (void)ticket, (void)account_key, (void)sl, (void)tp, (void)flush_delay_ms;
  }
  // The charts under which the position had lines.
  virtual std::set<int> remove_position_lines(long long ticket, const std::string& account_key = {},
                                              int flush_delay_ms = CHART_FLUSH_DELAY_MS) {
    (void)ticket, (void)account_key, (void)flush_delay_ms;
    return {};
  }
  // What the lines know of a position (`entry`, `side`, `symbol`, `volume`,
  // `sl`, `tp`, each possibly null); empty when nothing.
  virtual Json get_position_snapshot(long long ticket, const std::string& account_key) const {
    (void)ticket, (void)account_key;
    return Json::object();
  }
};

}  // namespace vantrel
