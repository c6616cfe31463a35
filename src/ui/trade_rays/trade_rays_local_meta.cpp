// What the Darid-Izor trade lines read of the manager's caches: a
// position's cached levels on a chart, and whether a chart's last payload
// reached its current view.
#include "charting/native/native_chart_view.h"
#include "core/value_rules.h"
#include "ui/trade_rays/trade_rays.h"

namespace vantrel {

namespace trade_rays_local_meta_cpp {

Json trade_rays_lm_level(std::optional<double> level) {
  return level ? Json(*level) : Json();
}

}  // namespace trade_rays_local_meta_cpp

namespace trlm = trade_rays_local_meta_cpp;

std::optional<Json> TradeRays::cached_position_levels(int chart_id, long long ticket,
                                                      const std::string& account_key) const {
  if (chart_id <= 0 || ticket <= 0) return std::nullopt;
  const ChartUid key{chart_id, trade_rays::make_uid(trim(account_key), ticket)};
  if (!meta_.find(key)) return std::nullopt;
  const Levels* levels = last_prices_.find(key);
  return Json{{"sl", trlm::trade_rays_lm_level(levels ? levels->sl : std::nullopt)},
              {"tp", trlm::trade_rays_lm_level(levels ? levels->tp : std::nullopt)}};
}

bool TradeRays::positions_delivered_to(int chart_id, const charting::NativeChartView* view) const {
  if (!view) return false;
  const auto pushed = chart_position_payload_view_.find(chart_id);
  return pushed != chart_position_payload_view_.end() && pushed->second.view.data() == view &&
         chart_position_payload_.count(chart_id) > 0;
}

}  // namespace vantrel
