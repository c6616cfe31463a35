#pragma once
// Which of a symbol's alerts a new price triggers, with a per-alert throttle.
#include <QtGlobal>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"

namespace vantrel {

// Trimmed and upper case.
std::string normalize_price_alert_symbol(const Json& symbol);

// "Crossing (any)", "Crossing up (↑)" or "Crossing down (↓)"; any other
// condition as it is.
std::string price_alert_condition_label(const std::string& condition);

// (low, high) of a move: a bound above 0 counts, else the two prices.
std::pair<double, double> normalized_price_range(const Json& previous, const Json& current,
                                                 const Json& high = nullptr, const Json& low = nullptr);

// "cross_up" needs previous below the threshold and current or high at or
// above it, "cross_down" the mirror; any other condition either. A threshold
// not above 0 never crosses.
bool price_alert_crossed(const Json& condition, const Json& previous, const Json& current,
                         const Json& threshold, const Json& high = nullptr, const Json& low = nullptr);

struct PriceAlertTriggerPlan {
  std::string symbol{};
  double current_price = 0.0;
  std::optional<double> previous_price{};  // none on a symbol's first price
  std::vector<Json> triggered_alerts{};    // in the order given
};

struct PriceAlertTriggerRequest {
  Json symbol{};
  Json previous_price{};  // null on a symbol's first price
  Json current_price{};
  std::vector<Json> alerts{};
  // Alert id to the Unix seconds the caller last acted on it.
  std::map<qint64, double> last_fired_by_id{};
  double now = 0.0;  // Unix seconds
  Json high{};
  Json low{};
  Json throttle_seconds = 3;  // null counts as 0
  bool use_price_range = false;
};

// Nothing when there is nothing to evaluate: a blank symbol, a current price
// that is no number above 0, or an unreadable previous price.
std::optional<PriceAlertTriggerPlan> price_alert_trigger_plan(const PriceAlertTriggerRequest& request);

}  // namespace vantrel
