/*
 * Runs one fetch job and turns the answer into closed-trade rows. The demo branch returns the demo
 * call's result as it is; the other two get raw deals first and share the step that builds rows
 * from them. Nothing is kept between calls: the job is the whole input.
 */
#include "ui/history/trade_history_fetcher.h"

#include <algorithm>

#include "application/trading_runtime/closed_trade_rows.h"
#include "application/trading_runtime/relay_trade_commands.h"
#include "core/value_rules.h"
#include "trading/demo_engine.h"

namespace vantrel {

int trade_history_source_min_interval_ms(const std::string& source) {
  const std::string key = to_lower(trim(source));
  if (key == "connect" || key == "startup") return TRADE_HISTORY_CONNECT_MIN_INTERVAL_MS;
  if (key == "account.bootstrap" || key == "bootstrap") return TRADE_HISTORY_BOOTSTRAP_MIN_INTERVAL_MS;
  return 0;
}

// From 1000, to 2000, offset 7200 and padding 60 give 8140 to 9260. A missing offset counts as 0,
// and so does a negative padding.
std::pair<long long, long long> trade_history_query_range(const TradeHistoryFetchJob& job) {
  const long long shift = job.broker_offset_s.value_or(0);
  const long long pad = std::max(0, job.padding_s);
  return {job.from_s + shift - pad, job.to_s + shift + pad};
}

Result<Json> fetch_trade_history_rows(const TradeHistoryFetchJob& job) {
  using Kind = TradeHistoryFetchJob::Kind;
  if (job.kind == Kind::Demo) return demo_history_rows_call(job.session, Json(job.from_s), Json(job.to_s));
  const long long pad = std::max(0, job.padding_s);
  Result<Json> deals = Result<Json>::failure("", Json::array());
  long long build_from = job.from_s - pad;
  long long build_to = job.to_s + pad;
  if (job.kind == Kind::DaridIzor) {
    if (!job.engine) return Result<Json>::failure("Darid-Izor trade engine is not available.", Json::array());
    const auto [from, to] = trade_history_query_range(job);
    const long long shift = job.broker_offset_s.value_or(0);
    // These deals are asked for on the broker's clock, so the window given to the row builder
    // moves by the same offset as the query.
    build_from += shift;
    build_to += shift;
    deals = job.engine->get_history(from, to, {}, job.context);
  } else {
    deals = relay::history_get(relay::RelayEndpoint{job.host, job.port, job.session}, "deals",
                               Json(build_from), Json(build_to), {});
  }
  if (!deals.ok) return Result<Json>::failure(deals.error, Json::array());
  // An answer that is not an array counts as an empty list, and the fetch still succeeds.
  const Json items = deals.data.is_array() ? deals.data : Json::array();
  return Result<Json>::success(_build_closed_trade_rows_from_deals(items, build_from, build_to));
}

}  // namespace vantrel
