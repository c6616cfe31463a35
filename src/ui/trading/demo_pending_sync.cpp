// A demo account's pending orders live in the demo broker, which knows
// nothing of the charts: each orders fetch of the positions monitor (and
// the immediate refresh after a placement) joins them with the window's
// metas into the account's metas, Pendings rows and lines. On every
// positions poll, of any account kind, orders that became positions go.
#include <QString>

#include <set>
#include <utility>

#include "application/trading_runtime/demo_pending_projection.h"
#include "application/trading_runtime/live_trade_lists.h"
#include "application/trading_runtime/order_backend.h"
#include "application/trading_runtime/trade_connection.h"
#include "core/value_rules.h"
#include "trading/demo_engine.h"
#include "trading/engines/base.h"
#include "trading/order_comments.h"
#include "trading/pending/pending_order_model.h"
#include "ui/common/relay_command_runner.h"
#include "ui/drawings/drawings_glue.h"
#include "ui/positions/positions_monitor.h"
#include "ui/trade_rays/trade_rays.h"
#include "ui/trading/pending_orders.h"

namespace vantrel {

namespace demo_pending_sync_cpp {

std::string dps_own_account(const Json& record) {
  return trim(to_text(json_member(record, "account_key")));
}

// Keys the projection does not rebuild that a meta's own flows still need
// (a drag queued or in flight, its hold, the re-sized volume): kept from
// the meta of the same tag, or a poll between a drag and its modify would
// drop the modify.
void dps_keep_flow_keys(Json& projected, const Json& previous) {
  if (!previous.is_object()) return;
  for (const auto& [key, value] : previous.items())
    if (!projected.contains(key)) projected[key] = value;
}

// Whether the metas differ beyond their last sightings: a tag came or went,
// or a meta changed in more than when it was last seen.
bool dps_changed_beyond_sighting(const Json& before, const Json& after) {
  if (!before.is_object() || !after.is_object() || before.size() != after.size()) return true;
  for (const auto& [tag, meta] : after.items()) {
    const auto was = before.find(tag);
    if (was == before.end() || pending_meta_changed_beyond_sighting(*was, meta)) return true;
  }
  return false;
}

}  // namespace demo_pending_sync_cpp

namespace mwdp = demo_pending_sync_cpp;

bool PendingOrders::_sync_demo_pending_projection_from_snapshot(const std::string& account_key_in,
                                                                const Json& pending_orders) {
  using namespace demo_pending_sync_cpp;
  const std::string key = trim(account_key_in);
  if (key.empty()) return false;
  const qint64 now = now_ms();
  PositionsMonitor* monitor = d_.monitor;
  const Json before = pending_order_states();

  DemoPendingProjectionInput input;
  input.existing_states = before;
  // A just-cancelled order stays out until the broker has dropped it.
  input.pending_orders = Json::array();
  if (pending_orders.is_array())
    for (const Json& row : pending_orders)
      if (row.is_object() && !(monitor && monitor->_pending_order_row_cancel_hold_active(row, key, now)))
        input.pending_orders.push_back(row);
  input.account_key = key;
  input.chart_ids_for_symbol = [monitor](const std::string& symbol) {
    std::vector<long long> ids;
    if (!monitor) return ids;
    for (const int id : monitor->_candidate_chart_ids_for_symbol(symbol))
      if (id > 0) ids.push_back(id);
    return ids;
  };
  input.now_ms = now;
  DemoPendingProjection projection = build_demo_pending_projection(input);

  // Other accounts' metas stay as they are; this account's are the projection.
  Json states = Json::object();
  for (const auto& [tag, meta] : before.items()) {
    const std::string own = dps_own_account(meta);
    if (meta.is_object() && !own.empty() && own != key) states[tag] = meta;
  }
  for (auto it = projection.states.begin(); it != projection.states.end(); ++it) {
    const auto previous = before.find(it.key());
    if (previous != before.end() && (dps_own_account(*previous).empty() || dps_own_account(*previous) == key))
      dps_keep_flow_keys(it.value(), *previous);
    states[it.key()] = it.value();
  }
  // An order the broker no longer lists may have filled: its sizing waits for its position.
  for (const auto& [tag, meta] : before.items())
    if (meta.is_object() && !states.contains(tag) &&
        (dps_own_account(meta).empty() || dps_own_account(meta) == key))
      remember_filled_risk(key, meta);
  LiveTradeLists& lists = d_.lists;
  // A poll that only saw the same orders again leaves the lines as they are:
  // redrawing them would rebuild every chart's drawings on every poll.
  const bool unchanged =
      !dps_changed_beyond_sighting(before, states) && *lists.pending_orders() == projection.live_orders;
  lists.publish_pending_order_states(states);
  lists.publish_pending_orders(std::move(projection.live_orders));
  emit pending_orders_updated(now);

  TradeRays* rays = trade_rays();
  if (!rays || unchanged) return true;
  rays->prune_pending_orders(projection.keep_tags, key);
  for (const auto& [tag, meta] : projection.states.items()) {
    const long long chart_id = to_int(json_member(meta, "chart_id")).value_or(0);
    const std::optional<double> price = _pending_order_norm_level(json_member(meta, "price"));
    if (chart_id <= 0 || !price) continue;
    PendingOrderLineRequest line;
    line.chart_id = static_cast<int>(chart_id);
    line.symbol = to_upper(trim(to_text(json_member(meta, "symbol"))));
    line.client_tag = tag;
    line.order_kind = to_lower(trim(to_text(json_member(meta, "order_kind"))));
    line.price = *price;
    line.volume = _pending_order_norm_level(json_member(meta, "volume"));
    line.side = to_lower(trim(to_text(json_member(meta, "side"))));
    line.account_key = key;
    line.order_ticket = to_int(json_member(meta, "order_ticket")).value_or(0);
    const std::string state = to_lower(trim(to_text(json_member(meta, "state"))));
    line.state = state.empty() ? "placed" : state;
    for (auto [level, out] : {std::pair{"sl", &line.sl}, std::pair{"tp", &line.tp}}) {
      const std::optional<double> value = _pending_order_norm_level(json_member(meta, level));
      *out = value ? Json(*value) : Json();
    }
    line.delay_ms = 0;
    rays->create_pending_order_line(line);
  }
  return true;
}

bool PendingOrders::_refresh_demo_pending_projection_snapshot_now(const std::optional<std::string>& symbol) {
  (void)symbol;  // the projection always covers the whole account
  const Connection at = connection();
  if (order_backend_for(at.endpoint.session, false) != OrderBackend::DemoBroker) return false;
  const std::optional<std::string> key = monitor_account_key();
  if (!key) return false;
  // The demo broker answers in process: no round trip blocks here.
  const Result<Json> listed =
      d_.commands._proxy_pending_orders_list_blocking(at.endpoint, "", at.account_id);
  if (!listed.ok) return false;
  const Json rows = listed.data.is_array() ? listed.data : json_member(listed.data, "orders");
  if (!rows.is_array()) return false;
  return _sync_demo_pending_projection_from_snapshot(*key, rows);
}

void PendingOrders::_drop_converted_pending_projection_for_positions(const std::string& account_key_in,
                                                                     const Json& positions) {
  using namespace demo_pending_sync_cpp;
  const std::string key = trim(account_key_in);
  TradeRays* rays = trade_rays();
  if (key.empty() || !rays) return;
  static const Json none = Json::array();
  const OpenPositionRows open(positions.is_array() ? positions : none);
  const Json before = pending_order_states();
  Json states = before;
  std::set<std::string> removed_tags;
  std::set<long long> removed_tickets;
  for (const auto& [tag, meta] : before.items()) {
    if (!meta.is_object()) continue;
    const std::string own = dps_own_account(meta);
    if ((own.empty() ? key : own) != key) continue;
    if (to_lower(trim(to_text(json_member(meta, "state")))) == "draft") continue;
    if (!_find_position_for_pending_meta(meta, open)) continue;
    remember_filled_risk(key, meta);
    const long long ticket = to_int(json_member(meta, "order_ticket")).value_or(0);
    rays->remove_pending_order_line(tag, ticket, key);
    states.erase(tag);
    removed_tags.insert(tag);
    if (ticket > 0) removed_tickets.insert(ticket);
  }
  if (removed_tags.empty()) return;
  d_.lists.publish_pending_order_states(std::move(states));
  const JsonSnapshot listed = d_.lists.pending_orders();
  if (!listed || !listed->is_array()) return;
  Json kept = Json::array();
  for (const Json& row : *listed) {
    const std::string tag = _extract_pending_client_tag_from_comment(json_member(row, "comment"));
    if (removed_tags.count(tag) || removed_tickets.count(_pending_order_row_ticket(row))) continue;
    kept.push_back(row);
  }
  d_.lists.publish_pending_orders(std::move(kept));
}

}  // namespace vantrel
