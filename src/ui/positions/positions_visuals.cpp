// The trade visuals of every poll: which chart owns each pending order and
// position of the monitored account, whether its lines are drawn again,
// moved to that chart or removed, and the pending-order states kept in step
// with the broker's book; the broker-gateway fast path that shields the
// charts against half-updated snapshots and flushes every touched chart in
// one go; and the relay and demo poll's line block. GUI thread; every call
// into the trade rays and the window's helpers is guarded on its own.
#include <QScopeGuard>
#include <QString>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>

#include "application/trading_runtime/classic_orders.h"
#include "application/trading_runtime/positions_monitor.h"
#include "application/trading_runtime/trade_rows.h"
#include "core/clock.h"
#include "core/value_rules.h"
#include "desktop_api/broker_gateway_socket.h"
#include "local_meta/trace.h"
#include "trading/order_comments.h"
#include "trading/pending/pending_order_drag.h"
#include "trading/pending/pending_order_model.h"
#include "ui/common/traces.h"
#include "ui/money_management/money_management.h"
#include "ui/positions/monitor_pending_orders.h"
#include "ui/positions/positions_monitor.h"
#include "ui/trade_rays/trade_rays.h"

namespace vantrel {

namespace ui_positions_visuals_cpp {

constexpr int NORMAL_FLUSH_DELAY_MS = TradeRaysManager::CHART_FLUSH_DELAY_MS;
// Hands lines to the manager's caches only: the caller flushes.
constexpr int CACHE_ONLY_FLUSH_DELAY_MS = -1;

// Returns a reference, either into the record or to a shared null when the record is no object or
// lacks the key. The record must therefore outlive the result, so no temporary should be passed
// in.
const Json& field(const Json& record, const char* key) {
  static const Json none;
  if (!record.is_object()) return none;
  const auto at = record.find(key);
  return at == record.end() ? none : *at;
}

// Falls through to the second field when the first is missing or not above 0: ticket 0 with order
// 91 gives 91. The result is 0 when neither will do.
long long positive_ticket(const Json& row, const char* first, const char* second) {
  for (const char* key : {first, second})
    if (const long long ticket = _proxy_row_int(field(row, key), 0); ticket > 0) return ticket;
  return 0;
}

// The first of the fields that is a finite number above 0.
std::optional<double> first_positive(const Json& record, std::initializer_list<const char*> keys) {
  // Zero counts as missing, which suits stop and target fields where 0 means that none is set;
  // through level_json such a level ends up as null.
  for (const char* key : keys)
    if (const std::optional<double> value = to_finite(field(record, key)); value && *value > 0) return value;
  return std::nullopt;
}

Json level_json(std::optional<double> level) {
  return level ? Json(*level) : Json();
}

// Sorts a copy, as the caller's list may be in any order.
Json ascending(const std::vector<long long>& tickets) {
  std::vector<long long> sorted = tickets;
  std::sort(sorted.begin(), sorted.end());
  return Json(sorted);
}

// Accepts 1 up to 1073741823, one below 2^30, and turns everything else into 0, so the cast to int
// cannot overflow and 0 can stand for no chart.
int chart_id_value(const Json& value) {
  const long long id = _proxy_row_int(value, 0);
  return id > 0 && id < (1LL << 30) ? static_cast<int>(id) : 0;
}

int chart_id_of(const Json& record) {
  return chart_id_value(field(record, "chart_id"));
}

// Goes by the prefix, so "buy_limit" gives "buy"; a kind with neither prefix gives an empty side.
// The comparison expects lower case.
std::string side_of_kind(const std::string& kind) {
  if (kind.rfind("buy", 0) == 0) return "buy";
  if (kind.rfind("sell", 0) == 0) return "sell";
  return {};
}

}  // namespace ui_positions_visuals_cpp

namespace mwpv = ui_positions_visuals_cpp;

// What one reconcile pass carries from order to order and to the positions.
struct PositionsMonitor::ReconcilePass {
  TradeRays& rays;
  std::string key;
  // When set, line requests fill only the manager's caches and the caller has to flush the charts
  // listed in touched.
  bool fast = false;
  qint64 now_ms = 0;
  Json states;                      // the pending-order states, written back at the end
  std::set<std::string> live_tags;  // orders still in the book
  TradeVisualsTouched touched;
  bool states_changed = false;
  // The charts' snapshots read once at the start; a ticket met again reads its own.
  std::map<long long, Json> snapshots;
  // The first row of a ticket moves its snapshot out of the map, so a second row with that ticket
  // must ask the rays afresh instead of reading the emptied entry.
  std::set<long long> positions_seen;
};

// Finds the name under which the order's state is kept: the tag in its comment, else the tag of a
// state with the same ticket, else one made from the ticket. Ticket 812 becomes "mt5-order-812",
// the same on each poll, so the next pass finds the state again.
std::string PositionsMonitor::_pending_order_client_tag(const ReconcilePass& pass, const Json& row,
                                                                  long long ticket) {
  std::string tag = _extract_pending_client_tag_from_comment(mwpv::field(row, "comment"));
  if (!tag.empty()) return tag;
  if (pass.states.is_object())
    for (const auto& [state_tag, state] : pass.states.items()) {
      if (!state.is_object() || _proxy_row_int(mwpv::field(state, "order_ticket"), 0) != ticket) continue;
      const std::string own = trim(to_text(mwpv::field(state, "account_key")));
      // Tickets of different accounts may coincide, so a state that names another account is
      // passed over; one without an account still matches.
      if (own.empty() || own == pass.key) return state_tag;
    }
  return "mt5-order-" + std::to_string(ticket);
}

// Brings one order's state in step with its broker row and asks for a line only if something
// changed. The state is updated in the pass's working copy, which _reconcile_mt5_trade_visuals
// publishes at the end.
void PositionsMonitor::_reconcile_pending_order(ReconcilePass& pass, const Json& row) {
  using namespace mwpv;
  // Returning here also keeps the tag out of live_tags, so a position that carries the same tag
  // may take over from the order in this pass.
  if (_pending_order_row_cancel_hold_active(row, pass.key, pass.now_ms)) return;
  const long long ticket = positive_ticket(row, "ticket", "order");
  const std::string symbol = to_upper(trim(to_text(field(row, "symbol"))));
  if (ticket <= 0 || symbol.empty()) return;
  const std::string tag = _pending_order_client_tag(pass, row, ticket);
  const Json previous =
      pass.states.contains(tag) && pass.states[tag].is_object() ? pass.states[tag] : Json::object();

  const std::string kind = _pending_order_supported_kind(row, to_text(field(previous, "order_kind")));
  if (kind.empty()) {
    // A market order or an unknown kind is no pending line.
    (void)_step("_trade_rays.remove_pending_order_line",
                [&] { pass.rays.remove_pending_order_line(tag, ticket, pass.key); });
    // The erase stands first in the || because it must run even if states_changed is already true.
    pass.states_changed = pass.states.erase(tag) > 0 || pass.states_changed;
    return;
  }
  // Entered before the price check, so an order that cannot be drawn still counts as being in the
  // book and _reconcile_position leaves its state alone.
  pass.live_tags.insert(tag);

  std::string side = side_of_kind(kind);
  if (side.empty()) side = to_lower(trim(to_text(field(previous, "side"))));
  // What is left of the order comes before its original size: volume_current 0.3 with
  // volume_initial 1.0 gives 0.3. A result of 0 means the volume is unknown, and it is not stored
  // below.
  const double volume = first_positive(row, {"volume_current", "volume_initial", "volume"})
                            .value_or(first_positive(previous, {"volume"}).value_or(0.0));
  // Kept apart from price, which may come from the previous state: the drag hold below is given
  // only what the broker reported, or null.
  const std::optional<double> live_price = first_positive(row, {"price_open", "price_current", "price"});
  const double price = live_price.value_or(first_positive(previous, {"price"}).value_or(0.0));
  if (!(price > 0)) return;  // not drawn; its tag stays live
  const std::optional<double> sl = first_positive(row, {"sl"});
  const std::optional<double> tp = first_positive(row, {"tp"});

  int owner = 0;
  const int previous_chart = chart_id_of(previous);
  // The order stays on its chart as long as that chart still shows the symbol; only then is
  // another one chosen. With no chart the owner stays 0, and the state is kept without a line.
  if (previous_chart > 0 && _chart_id_matches_symbol(previous_chart, symbol)) {
    owner = previous_chart;
  } else if (const int preferred = _preferred_trade_chart_id_for_position(0, pass.key, symbol);
             preferred > 0) {
    owner = preferred;
  }

  Json meta = previous;
  const Json comment = [&] {
    std::string text = trim(to_text(field(row, "comment")));
    if (text.empty()) text = trim(to_text(field(previous, "comment")));
    return Json(text);
  }();
  if (!previous.empty() && truthy(field(previous, "book_authoritative"))) {
    // The program placed or edited the order itself: its own levels and
    // volume win, the broker's only fill what is missing.
    if (!first_positive(meta, {"price"})) meta["price"] = price;
    // Tests for the key and not for a level above 0, so a stop stored as null counts as the
    // program's own choice and the broker's value does not replace it. The same goes for the
    // target.
    if (!meta.contains("sl")) meta["sl"] = level_json(sl);
    if (!meta.contains("tp")) meta["tp"] = level_json(tp);
    if (!first_positive(meta, {"volume"}) && volume > 0) meta["volume"] = volume;
    meta["client_tag"] = tag;
    const int own_chart = chart_id_of(meta);
    meta["chart_id"] = own_chart > 0 ? Json(own_chart)
                       : owner > 0   ? Json(owner)
                                     : field(previous, "chart_id");
    meta["symbol"] = symbol;
    if (!side.empty()) meta["side"] = side;
    meta["order_kind"] = kind;
    meta["account_key"] = pass.key;
    meta["order_ticket"] = ticket;
    // Kept beside the program's own volume: with 0.5 set by the program and 0.3 reported, volume
    // stays 0.5 and broker_volume becomes 0.3.
    if (volume > 0) meta["broker_volume"] = volume;
    meta["comment"] = comment;
    meta["state"] = "placed";
    meta["book_authoritative"] = true;
  } else {
    meta["client_tag"] = tag;
    meta["chart_id"] = owner > 0 ? Json(owner) : field(previous, "chart_id");
    meta["symbol"] = symbol;
    meta["side"] = side.empty() ? Json() : Json(side);
    // An unknown volume leaves the one from the previous state in place instead of writing 0 over
    // it.
    if (volume > 0) {
      meta["volume"] = volume;
      meta["broker_volume"] = volume;
    }
    meta["order_kind"] = kind;
    meta["price"] = price;
    // Here the broker's levels replace the stored ones, and a level it no longer reports becomes
    // null.
    meta["sl"] = level_json(sl);
    meta["tp"] = level_json(tp);
    meta["account_key"] = pass.key;
    meta["order_ticket"] = ticket;
    meta["comment"] = comment;
    meta["state"] = "placed";
  }
  meta["last_seen_ms"] = pass.now_ms;
  meta["missing_since_ms"] = 0;
  // The result replaces meta and may differ from the row's levels, so the line request below takes
  // price, stop and target from meta and not from the local values.
  meta = _pending_order_apply_drag_hold(meta, level_json(live_price), level_json(sl), level_json(tp), pass.now_ms);
  // The chart draws its orders from these states at every flush: one that
  // only was seen again needs no line request, so an unchanged poll
  // schedules no flush.
  const bool same_line = previous.contains("last_seen_ms") && chart_id_of(previous) == owner && [&] {
    Json before = previous;
    // Only the time of last sight is evened out before comparing. A difference in another field
    // counts as a change, for example missing_since_ms going from 5000 back to 0.
    before["last_seen_ms"] = meta["last_seen_ms"];
    return before == meta;
  }();
  pass.states[tag] = meta;
  // Set for an unchanged order too, since its last_seen_ms is new and has to be published.
  pass.states_changed = true;
  if (owner <= 0 || same_line) return;

  PendingOrderLineRequest line;
  line.chart_id = owner;
  line.symbol = symbol;
  line.client_tag = tag;
  line.order_kind = kind;
  // Falls back to the price worked out above if the state has no usable one, so the line gets a
  // price either way.
  line.price = _pending_order_norm_level(field(meta, "price")).value_or(price);
  if (const std::optional<double> own = to_finite(field(meta, "volume"))) {
    line.volume = own;
  } else if (volume > 0) {
    line.volume = volume;
  }
  line.side = side;
  line.account_key = pass.key;
  line.order_ticket = ticket;
  line.locked = false;
  line.state = "placed";
  line.sl = level_json(_pending_order_norm_level(field(meta, "sl")));
  line.tp = level_json(_pending_order_norm_level(field(meta, "tp")));
  line.delay_ms = pass.fast ? mwpv::CACHE_ONLY_FLUSH_DELAY_MS : mwpv::NORMAL_FLUSH_DELAY_MS;
  if (_step("_trade_rays.create_pending_order_line", [&] { pass.rays.create_pending_order_line(line); })) {
    // Charts count as touched only after the request went through. pending_charts is kept as well
    // because the fast path must schedule a full flush for them.
    pass.touched.charts.insert(owner);
    pass.touched.pending_charts.insert(owner);
  }
}

// Settles on the chart for one position, redraws its lines if they differ from the rays' snapshot,
// and removes the pending order it came from. It reads live_tags, so it must run after the pass's
// orders.
void PositionsMonitor::_reconcile_position(ReconcilePass& pass, const Json& row) {
  using namespace mwpv;
  const long long ticket = position_row_ticket(row);
  const std::string symbol = to_upper(trim(to_text(field(row, "symbol"))));
  if (ticket <= 0 || symbol.empty()) return;
  // Type 0 is a buy and 1 a sell; another or missing type leaves the side empty, and the position
  // is still drawn.
  const std::optional<long long> type = to_whole_int(field(row, "type"));
  const std::string side = type == 0 ? "buy" : type == 1 ? "sell" : "";
  const std::optional<double> entry = first_positive(row, {"price_open", "price_current"});
  if (!entry) return;
  const std::optional<double> volume = first_positive(row, {"volume"});
  const std::optional<double> sl = first_positive(row, {"sl"});
  const std::optional<double> tp = first_positive(row, {"tp"});

  Json snapshot = Json::object();
  const auto read = pass.snapshots.find(ticket);
  // The insert comes first in the condition so that the ticket is recorded in either case. When
  // the read of all snapshots failed or lacks this ticket, the other branch asks for this one
  // alone.
  if (pass.positions_seen.insert(ticket).second && read != pass.snapshots.end()) {
    snapshot = std::move(read->second);
  } else {
    (void)_step("_trade_rays.get_position_snapshot",
                [&] { snapshot = pass.rays.get_position_snapshot(ticket, pass.key); });
  }
  if (!snapshot.is_object()) snapshot = Json::object();
  // Only charts that still show the symbol are kept. If none is left, the position is treated as
  // not drawn and gets new lines.
  std::set<int> snapshot_charts;
  const Json& listed = field(snapshot, "chart_ids");
  if (listed.is_array())
    for (const Json& id : listed)
      if (const int chart = chart_id_value(id); chart > 0 && _chart_id_matches_symbol(chart, symbol))
        snapshot_charts.insert(chart);

  std::set<int> candidates = snapshot_charts;
  const std::string tag = _extract_pending_client_tag_from_comment(field(row, "comment"));
  // A copy, so it does not depend on the entry in pass.states, which may be erased at the end of
  // this method.
  const Json tag_state = !tag.empty() && pass.states.contains(tag) ? pass.states[tag] : Json();
  // A position filled from a chart's pending order is drawn on the order's chart.
  if (const int order_chart = chart_id_of(tag_state);
      order_chart > 0 && _chart_id_matches_symbol(order_chart, symbol))
    candidates.insert(order_chart);
  // A preferred chart is looked for only when neither the existing lines nor the filled order
  // point to one.
  if (candidates.empty())
    if (const int preferred = _preferred_trade_chart_id_for_position(ticket, pass.key, symbol, snapshot);
        preferred > 0)
      candidates.insert(preferred);
  if (candidates.empty()) return;  // no open chart shows its symbol

  // Chooses among the candidates only. If it gives no chart, the candidates stay as they are and
  // each of them is checked and drawn.
  const int owner = _preferred_trade_chart_id_for_position(
      ticket, pass.key, symbol, snapshot, std::vector<int>(candidates.begin(), candidates.end()));
  if (owner > 0) {
    // Worked out before candidates is cut down to the owner. Say the lines are on chart 2, the
    // order was on chart 5 and 5 becomes the owner: chart 2 makes this true, the lines are
    // restricted to 5, and the redraw test below then finds 5 not yet drawn.
    const bool elsewhere =
        std::any_of(candidates.begin(), candidates.end(), [&](int id) { return id != owner; }) ||
        std::any_of(snapshot_charts.begin(), snapshot_charts.end(), [&](int id) { return id != owner; });
    candidates = {owner};
    if (elsewhere)
      (void)_step("_trade_rays.restrict_position_to_chart", [&] {
        // The chart ids returned here are added to touched, so the caller's flush reaches them
        // too.
        for (const int id : pass.rays.restrict_position_to_chart(ticket, pass.key, owner,
                                                                 pass.fast ? 0 : NORMAL_FLUSH_DELAY_MS))
          pass.touched.charts.insert(id);
      });
  }

  // A missing level is compared as null, so removing a stop counts as a change just like moving
  // it.
  const auto differs = [&](const char* known, std::optional<double> live) {
    return _trade_sync_value_changed(field(snapshot, known), level_json(live));
  };
  // Case and outer blanks in the snapshot are ignored, so "Buy" against "buy" causes no redraw.
  const auto text_differs = [&](const char* key, const std::string& live) {
    return to_lower(trim(to_text(field(snapshot, key)))) != to_lower(live);
  };
  // Lines are requested when the position is on no matching chart, when a candidate lacks it, or
  // when a shown value differs. Otherwise the poll leaves its lines alone.
  const bool redraw =
      snapshot_charts.empty() ||
      std::any_of(candidates.begin(), candidates.end(), [&](int id) { return !snapshot_charts.count(id); }) ||
      differs("entry", entry) || differs("sl", sl) || differs("tp", tp) ||
      // A volume not above 0 counts as none on either side.
      _trade_sync_value_changed(level_json(first_positive(snapshot, {"volume"})), level_json(volume)) ||
      text_differs("side", side) || text_differs("symbol", symbol);
  if (redraw) {
    const bool local_meta = to_lower(pass.key).find("darid-izor:") != std::string::npos;
    for (const int chart : candidates) {
      PositionLinesRequest lines;
      lines.chart_id = chart;
      lines.symbol = symbol;
      lines.ticket = ticket;
      lines.entry = *entry;
      lines.sl = level_json(sl);
      lines.tp = level_json(tp);
      lines.side = side;
      lines.volume = volume;
      lines.account_key = pass.key;
      // Outside the fast path the request keeps its own default delay.
      if (pass.fast) lines.flush_delay_ms = CACHE_ONLY_FLUSH_DELAY_MS;
      if (!_step("_trade_rays.create_lines_for_position",
                 [&] { pass.rays.create_lines_for_position(lines); }))
        continue;
      if (local_meta)
        local_meta_trace("trade_ray_create_done", Json{{"account_key", pass.key},
                                                       {"chart_id", chart},
                                                       {"symbol", symbol},
                                                       {"ticket", ticket},
                                                       {"side", side},
                                                       {"volume", level_json(volume)},
                                                       {"entry", *entry}});
      pass.touched.charts.insert(chart);
      (void)_step("_position_visibility_chart_ids", [&] {
        // Other charts may show this position as well; they join the touched ones so that they are
        // flushed in the same round.
        for (const int id : pass.rays.position_visibility_chart_ids(chart, symbol, pass.key))
          pass.touched.charts.insert(id);
      });
    }
  }

  // An order that is only partly filled is still in the book, so its tag is live and its line
  // stays beside the new position's lines. The state is removed only once the tag is no longer
  // live.
  if (!tag.empty() && !pass.live_tags.count(tag) && tag_state.is_object()) {
    // The order has left the book (or is held as cancelled): it became this position.
    const long long order_ticket = _proxy_row_int(field(tag_state, "order_ticket"), 0);
    (void)_step("_trade_rays.remove_pending_order_line",
                [&] { pass.rays.remove_pending_order_line(tag, order_ticket, pass.key); });
    pass.states.erase(tag);
    pass.states_changed = true;
  }
}

// Runs the orders and then the positions over one working copy of the states, and returns the
// charts the caller may have to flush. Without rays or with a blank account it does nothing and
// returns an empty result.
PositionsMonitor::TradeVisualsTouched PositionsMonitor::_reconcile_mt5_trade_visuals(
    const std::string& account_key, const Json& positions, const Json& pending_orders, bool fast) {
  TradeRays* rays = _trade_rays();
  const std::string key = trim(account_key);
  if (!rays || key.empty()) return {};
  const JsonSnapshot states = s_.account->live_trade_lists().pending_order_states();
  // The states are copied, so the published snapshot does not change while rows are being worked
  // through.
  ReconcilePass pass{*rays, key, fast, s_.clock->wall_ms(),
                     states && states->is_object() ? *states : Json::object()};
  // One read of the workspace's charts and of the lines they hold serves the whole pass.
  const bool outer = !pass_panels_;
  // A pass started while another has the panels loaded uses that list and leaves clearing it to
  // the outer one. The guard below clears it on each way out, as a list left behind would show
  // later passes charts as they were before.
  if (outer) pass_panels_ = _chart_panel_list();
  const auto panels_done = qScopeGuard([&] {
    if (outer) pass_panels_.reset();
  });
  (void)_step("_trade_rays.position_snapshots", [&] { pass.snapshots = rays->position_snapshots(key); });
  if (pending_orders.is_array())
    for (const Json& row : pending_orders)
      (void)_step("_reconcile_mt5_trade_visuals.order", [&] { _reconcile_pending_order(pass, row); });
  if (positions.is_array())
    for (const Json& row : positions)
      (void)_step("_reconcile_mt5_trade_visuals.position", [&] { _reconcile_position(pass, row); });
  // Published once for the whole pass, and only if a row changed something. The move empties
  // pass.states, which is not read again.
  if (pass.states_changed)
    s_.account->live_trade_lists().publish_pending_order_states(std::move(pass.states));
  return pass.touched;
}

// ---- the broker-gateway fast path

bool selected_trade_context_is_broker(PositionsAccount& accounts, const std::string& account_key) {
  // Stays false if reading the selected account fails; the session and the account key below can
  // then still identify a broker context.
  bool broker = false;
  (void)capture("PositionsMonitor._selected_trade_context_is_broker",
                [&] { broker = accounts._selected_trade_account_ref().is_broker(); });
  return broker || is_broker_gateway_session(trim(accounts.mt5_proxy_connection().session)) ||
         is_broker_monitor_account_key(account_key);
}

// Applies one gateway snapshot to the charts: filter, compare with the rows shown before, hold
// what looks half updated, remove closed lines, reconcile, then flush once. The order matters,
// since each step works on the visual rows the earlier ones left.
void PositionsMonitor::_broker_gateway_apply_fast_trade_visuals(const std::string& session,
                                                                          const std::string& account_key,
                                                                          const Json& positions,
                                                                          const Json& pending_orders,
                                                                          bool orders_ok) {
  using namespace mwpv;
  const std::string key = trim(account_key);
  if (!is_broker_gateway_session(session) || key.empty()) return;
  if (!selected_trade_context_is_broker(*s_.account, key)) return;
  // The window builds its manager with itself; without one there is nothing to draw on.
  TradeRays* rays = _trade_rays();
  if (!rays) return;

  // Filtered before the comparison below, so a just-closed ticket that the broker still lists is
  // not taken for a newly opened one.
  Json visual = _filter_recently_closed_positions(positions);
  (void)_step("_clear_matching_classic_provisional_visuals",
              [&] { _clear_matching_classic_provisional_visuals(key, visual); });
  // If the orders could not be fetched, the last known ones are used. An empty list would leave
  // their tags out of live_tags, and positions with those tags would erase the order states.
  Json orders = orders_ok ? pending_orders : *live_pending_orders();
  (void)_step("_filter_recently_canceled_pending_orders",
              [&] { orders = _filter_recently_canceled_pending_orders(orders, key); });

  // Rows of another account are no basis for comparison. After a switch previous is empty, so
  // every ticket counts as opened and none as missing.
  const bool same_account = snapshot_key_ && *snapshot_key_ == key;
  const Json previous = same_account ? *live_trades_positions() : Json::array();
  const std::set<long long> before = position_row_tickets(previous);
  const std::set<long long> now = position_row_tickets(visual);
  std::vector<long long> opened, missing;
  // set_difference needs sorted input, which std::set provides. Tickets 1 and 2 before and 2 and 3
  // now give 3 as opened and 1 as missing.
  std::set_difference(now.begin(), now.end(), before.begin(), before.end(), std::back_inserter(opened));
  std::set_difference(before.begin(), before.end(), now.begin(), now.end(), std::back_inserter(missing));
  // Starts the hold that later lets an empty snapshot be recognised as too early for these
  // tickets.
  if (!opened.empty()) _remember_broker_visual_open_hold(key, opened, VISUAL_OPEN_HOLD_MS);

  // A snapshot that only lacks rows is believed, so a plain close goes through at once: 1 and 2
  // before and just 2 now removes 1, while 2 and 3 now keeps 1 for this pass.
  if (!before.empty() && !now.empty() && !opened.empty() && !missing.empty()) {
    // A snapshot that adds and lacks at once is half updated: the missing rows stay this pass.
    (void)_step("partial_open_visual_snapshot_held", [&] {
      for (const long long ticket : missing)
        for (const Json& row : previous)
          if (position_row_ticket(row) == ticket) visual.push_back(row);
      _trade_latency_trace("partial_open_visual_snapshot_held", Json{{"account_key", key},
                                                                     {"opened_tickets", mwpv::ascending(opened)},
                                                                     {"held_tickets", mwpv::ascending(missing)}});
    });
  }
  (void)_step("_broker_should_hold_empty_position_snapshot", [&] {
    if (!_broker_should_hold_empty_position_snapshot(key, previous, visual)) return;
    // All previous rows return, even if only one ticket has a hold; the poll merge, by contrast,
    // puts back just the tickets with a hold of their own.
    visual = previous;
    _trade_latency_trace(
        "empty_snapshot_held",
        Json{{"account_key", key}, {"previous_tickets", mwpv::ascending({before.begin(), before.end()})}});
  });

  std::set<int> touched;
  // Read again from visual after the holds, so the lines of rows that were put back are not
  // removed below.
  const std::set<long long> shown = position_row_tickets(visual);
  bool closed = false;
  for (const long long ticket : before) {
    if (shown.count(ticket)) continue;
    // Set outside the guarded step, so the prune below still runs when removing the lines fails.
    closed = true;
    (void)_step("_trade_rays.remove_position_lines", [&] {
      for (const int id : rays->remove_position_lines(ticket, key, 0)) touched.insert(id);
    });
  }
  TradeVisualsTouched reconciled;
  (void)_step("_reconcile_mt5_trade_visuals",
              [&] { reconciled = _reconcile_mt5_trade_visuals(key, visual, orders, true); });
  touched.insert(reconciled.charts.begin(), reconciled.charts.end());
  (void)_step("_trade_rays.sync_open_positions_cache",
              [&] { rays->sync_open_positions_cache(visual, key, 0); });
  // Pruning is left out when no ticket went away and the account is the same.
  if (closed || !same_account)
    (void)_step("_trade_rays.prune_positions", [&] { rays->prune_positions(visual, key, 0); });
  // All touched charts go into one call, as the fast requests above only filled the caches.
  if (!touched.empty())
    (void)_step("_trade_rays.flush_position_overlays_now", [&] {
      rays->flush_position_overlays_now(std::vector<int>(touched.begin(), touched.end()), key);
    });
  // The closing flush pushes open-position lines only; pending-order lines
  // live in the chart's drawings, which its next full flush carries.
  for (const int id : reconciled.pending_charts)
    (void)_step("_trade_rays.schedule_chart_flush",
                [&] { rays->schedule_chart_flush(id, key, NORMAL_FLUSH_DELAY_MS); });
  // Comes last and gets the rows as shown, held ones included.
  if (MoneyManagement* money = s_.money_management)
    (void)_step("_apply_auto_rr_from_broker_event_positions",
                [&] { money->_apply_auto_rr_from_broker_event_positions(visual, key); });
}

// ---- the relay and demo poll's line block

void PositionsMonitor::_apply_trade_lines(const std::string& key, const PollMerge& merge,
                                                    bool orders_ok, bool demo, bool account_changed) {
  TradeRays* rays = _trade_rays();
  if (!rays) return;
  // One block: a failing step skips the rest.
  (void)_step("_apply_live_trades_result.trade_rays", [&] {
    // Uses the effective list, so a ticket kept by a partial-close hold does not lose its lines.
    // The copy is sorted to remove lines in ticket order.
    std::vector<long long> closed = merge.effective_closed_tickets;
    std::sort(closed.begin(), closed.end());
    for (const long long ticket : closed) {
      _broker_partial_trace(
          "windows.trade_rays.remove_position_lines",
          Json{{"account_key", key}, {"ticket", ticket}, {"source", "live_apply.closed_tickets"}});
      (void)rays->remove_position_lines(ticket, key);
    }
    (void)_reconcile_mt5_trade_visuals(key, merge.rows, *live_pending_orders());
    // Left out for a demo account, after a failed order fetch, or when there is no pending-orders
    // object. The reconcile above runs in each of these cases with the last known orders.
    if (MonitorPendingOrders* pending = pending_orders(); orders_ok && !demo && pending)
      pending->_sync_pending_order_lines(key, merge.rows, *live_pending_orders());
    rays->sync_open_positions_cache(merge.rows, key);
    // Pruning follows the cache sync and is needed only when a ticket really closed or another
    // account is now shown.
    if (!closed.empty() || account_changed) rays->prune_positions(merge.rows, key);
  });
}

}  // namespace vantrel
