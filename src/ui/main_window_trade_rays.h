#pragma once
// What the window hands the trade-rays manager, which draws the trade lines
// of the active account on the charts: every drawings report of a chart
// and the trade-position payload of its view. A window without the manager
// skips these calls.
#include <optional>
#include <string>

#include "core/json.h"

namespace vantrel {

class TradeRaysManager {
 public:
  virtual ~TradeRaysManager() = default;
  // `payload` is the report's normalised drawings payload text.
  virtual void handle_drawings_changed(int chart_id, const std::string& symbol, const std::string& timeframe,
                                       const std::string& payload) = 0;
  virtual void handle_trade_positions_changed(int chart_id, const std::string& symbol,
                                              const std::string& payload) = 0;
  // What the position actions ask of the lines; each default does nothing.
  // A position's lines on every chart with these levels (empty: no line).
  virtual void refresh_position_lines(long long ticket, const std::string& account_key, std::optional<double> sl,
                                      std::optional<double> tp) {
    (void)ticket, (void)account_key, (void)sl, (void)tp;
  }
  virtual void remove_position_lines(long long ticket, const std::string& account_key) {
    (void)ticket, (void)account_key;
  }
  // What the lines know of a position (`entry`, `side`, `symbol`, `volume`,
  // `sl`, `tp`, each possibly null); empty when nothing.
  virtual Json get_position_snapshot(long long ticket, const std::string& account_key) const {
    (void)ticket, (void)account_key;
    return Json::object();
  }
};

}  // namespace vantrel
