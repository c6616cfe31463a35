// What the Darid-Izor trade lines read of the manager's caches and write
// into them: a position's cached levels on a chart, a terminal row taken
// into a chart's caches without a flush, and whether a chart's last payload
// reached its current view.
#include "application/trading_runtime/local_meta_trade_lines.h"
#include "charting/native/native_chart_view.h"
#include "core/value_rules.h"
#include "ui/trade_rays/trade_rays.h"

namespace vantrel {

namespace trade_rays_local_meta_cpp {

Json trade_rays_lm_level(std::optional<double> level) {
  return level ? Json(*level) : Json();
}

std::optional<double> trade_rays_lm_positive(double value) {
  return value > 0 ? std::optional<double>(value) : std::nullopt;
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

bool TradeRays::upsert_position_cache_for_chart(int chart_id, const Json& row, const std::string& account_key) {
  const long long ticket = local_meta_row_ticket(row);
  const std::string symbol = local_meta_row_symbol(row);
  const double entry = local_meta_row_entry(row);
  const std::string account = trim(account_key);
  if (chart_id <= 0 || ticket <= 0 || symbol.empty() || !(entry > 0) || account.empty()) return false;
  const std::string uid = trade_rays::make_uid(account, ticket);
  const ChartUid key{chart_id, uid};
  Json meta = meta_.find(key) ? *meta_.find(key) : Json::object();
  const Json before = meta;
  meta["uid"] = uid;
  meta["ticket"] = ticket;
  meta["account_key"] = account;
  meta["symbol"] = symbol;
  if (const std::string side = local_meta_row_side(row); !side.empty()) meta["side"] = side;
  if (const std::optional<double> volume = to_finite(row.value("volume", Json())); volume && *volume > 0)
    meta["volume"] = *volume;
  meta["entry"] = entry;
  if (const std::optional<double> profit = to_finite(row.value("profit", Json()))) {
    meta["profit"] = *profit;
  } else if (!to_finite(meta.value("profit", Json()))) {
    meta["profit"] = 0.0;
  }
  const Levels levels{trlm::trade_rays_lm_positive(local_meta_row_sl(row)),
                      trlm::trade_rays_lm_positive(local_meta_row_tp(row))};
  const Levels* held = last_prices_.find(key);
  const bool changed = meta != before || !held || trade_rays::levels_changed(held->sl, levels.sl) ||
                       trade_rays::levels_changed(held->tp, levels.tp);
  if (!changed) return false;
  meta_[key] = std::move(meta);
  last_prices_[key] = levels;
  return true;
}

bool TradeRays::positions_delivered_to(int chart_id, const charting::NativeChartView* view) const {
  if (!view) return false;
  const auto pushed = chart_position_payload_view_.find(chart_id);
  const auto text = chart_position_payload_json_.find(chart_id);
  return pushed != chart_position_payload_view_.end() && pushed->second.view.data() == view &&
         text != chart_position_payload_json_.end() && !text->second.empty();
}

}  // namespace vantrel
