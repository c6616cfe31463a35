/*
 * Keeps one record, the meta, per client tag of a pending order in step with the account's orders,
 * the chart lines and the user's drags. The sync matches metas to live rows, turns a filled order
 * into position lines and a registration, and drops what stays missing too long. A drag of a stop
 * or target line is first previewed in the meta, then queued under a rising token, sent after a
 * delay and settled by the answer, while a volume calculation runs beside it under the same token.
 * The metas live in the shared trade lists and are published back whole, so delayed steps read
 * them again and compare the token before they write.
 */
#include "ui/trading/pending_orders.h"

#include <QObject>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "application/trading_runtime/live_trade_lists.h"
#include "application/trading_runtime/risk_trade.h"
#include "application/trading_runtime/trade_connection.h"
#include "application/trading_runtime/trade_rows.h"
#include "charting/native/chart_drawing_editor.h"
#include "charting/native/native_chart_view.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/scheduler.h"
#include "core/value_rules.h"
#include "trading/engines/base.h"
#include "trading/money/mm_position_state.h"
#include "trading/order_comments.h"
#include "trading/pending/pending_order_model.h"
#include "trading/pending/pending_order_resize.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/common/relay_command_runner.h"
#include "ui/drawings/drawings_glue.h"
#include "ui/money_management/money_management.h"
#include "ui/positions/positions_monitor.h"
#include "ui/trade_rays/trade_rays.h"
#include "ui/trading/monitor_reads.h"
#include "ui/trading/opened_trade_lines.h"
#include "ui/trading/tool_modes.h"

namespace vantrel {

namespace pending_orders_cpp {

constexpr const char* WORKER_NAME = "_PendingOrderDragWorker";
// The mark in a shape's style that tells a pending-order line from other drawings; shapes without
// it are passed over.
constexpr const char* LINE_TAG = "trade_pending_order";

// A missing key or a record that is no object gives a shared null, so reads can be chained without
// checks. The result refers into the record, which must outlive it; do not pass a temporary and
// keep the reference.
const Json& po_field(const Json& record, const char* key) {
  static const Json none;
  if (!record.is_object()) return none;
  const auto at = record.find(key);
  return at == record.end() ? none : *at;
}

std::string po_text(const Json& record, const char* key) {
  return trim(to_text(po_field(record, key)));
}

// Missing and unreadable numbers become 0, which tickets, chart ids and times here all treat as
// "not set".
long long po_int(const Json& record, const char* key) {
  return to_int(po_field(record, key)).value_or(0);
}

std::optional<double> po_level(const Json& record, const char* key) {
  return _pending_order_norm_level(po_field(record, key));
}

// None becomes a JSON null, so a level written this way is present in the meta and empty, which
// contains() can tell from a level not yet known.
Json po_json(std::optional<double> value) {
  return value ? Json(*value) : Json();
}

std::string po_state(const Json& meta) {
  return to_lower(po_text(meta, "state"));
}

// The first positive number of the keys, else none.
std::optional<double> po_first_level(const Json& row, std::initializer_list<const char*> keys) {
  for (const char* key : keys)
    if (const std::optional<double> value = po_level(row, key)) return value;
  return std::nullopt;
}

// Rows may carry the number under "ticket" or under "order"; the second is read when the first is
// missing or not positive.
long long po_row_ticket(const Json& row) {
  const long long ticket = po_int(row, "ticket");
  return ticket > 0 ? ticket : po_int(row, "order");
}

// The meta's own account, else the one the caller acts for.
std::string po_owner(const Json& meta, const std::string& current) {
  const std::string own = po_text(meta, "account_key");
  return own.empty() ? current : own;
}

// Two prices differ when only one is there or they are more than 1e-12 apart.
bool po_levels_differ(std::optional<double> a, std::optional<double> b) {
  // Two missing levels are equal. 1.1 and 1.1000000000001 are about 1e-13 apart and count as the
  // same price, while 1.10000 and 1.10001 differ.
  if (!a && !b) return false;
  if (!a || !b) return true;
  return std::fabs(*a - *b) > 1e-12;
}

// What the user is told of an accepted order that the account stopped
// listing without a position taking its place; empty for one that never
// had a ticket (its sending failed, and said so).
std::string po_no_longer_listed_text(const Json& meta) {
  // A meta with ticket 123, kind "buy_limit" and symbol "eurusd" gives a text that opens with
  // "Pending order BUY LIMIT EURUSD"; an empty kind or symbol is left out along with its space.
  const long long ticket = po_int(meta, "order_ticket");
  if (ticket <= 0) return {};
  std::string kind = to_upper(po_text(meta, "order_kind"));
  std::replace(kind.begin(), kind.end(), '_', ' ');
  std::string what = "Pending order";
  for (const std::string& part : {kind, to_upper(po_text(meta, "symbol"))})
    if (!part.empty()) what += " " + part;
  return what +
         " is no longer listed by MetaTrader and opened no position (ticket=" + std::to_string(ticket) + ").";
}

// A chart's pending-order line shapes, grouped by client tag.
struct LineGroup {
  // Keyed by "order", "sl" or "tp", as the shapes name their role; a later shape of the same role
  // replaces the price of an earlier one.
  std::map<std::string, double> price_by_role;
  std::string style_symbol;
};

}  // namespace pending_orders_cpp

namespace mwpo = pending_orders_cpp;

// Compares two metas with the sighting time set equal. If just last_seen_ms went from 1000 to 3000
// the answer is false; a changed price or state gives true, and so does a meta that was not there
// before. The sync uses it to leave unchanged lines undrawn.
bool pending_meta_changed_beyond_sighting(const Json& before, const Json& after) {
  if (!before.is_object()) return true;
  Json same = before;
  same["last_seen_ms"] = mwpo::po_field(after, "last_seen_ms");
  return same != after;
}

// alive_ has no Qt parent and is owned here. It is the context handed along with delayed steps and
// worker jobs, so it lasts as long as this object does.
PendingOrders::PendingOrders(Dependencies dependencies, QObject* parent)
    : QObject(parent), d_(std::move(dependencies)), alive_(std::make_unique<QObject>()) {}

PendingOrders::~PendingOrders() = default;

// Reads the connection at the moment of the call. Callers keep the copy for a whole job, so the
// request and its account id belong together. Host, port and session decide ready; the account id
// does not.
PendingOrders::Connection PendingOrders::connection() const {
  Connection out;
  out.endpoint = {d_.connection.host(), relay::relay_port(d_.connection.port()), d_.connection.session()};
  out.account_id = d_.commands._resolve_proxy_mapping_account_id(d_.connection.account_id());
  out.ready = !out.endpoint.host.empty() && out.endpoint.port > 0 && !out.endpoint.session.empty();
  return out;
}

qint64 PendingOrders::now_ms() const {
  return d_.clock.wall_ms();
}

TradeRays* PendingOrders::trade_rays() const {
  // Null without drawings, and also when the object they hold is of another type, so callers test
  // the result at each use.
  return d_.drawings ? dynamic_cast<TradeRays*>(d_.drawings->trade_rays()) : nullptr;
}

std::optional<std::string> PendingOrders::monitor_account_key() const {
  return trade_monitor_key(d_.monitor, BlankMonitorKey::none);
}

long long PendingOrders::resolve_ticket(const std::string& client_tag,
                                        const std::optional<std::string>& symbol) const {
  // 0 without a monitor, the same "no ticket" that callers test for.
  return d_.monitor
             ? d_.monitor->_resolve_pending_order_ticket(client_tag, symbol.value_or(""), std::nullopt, true)
             : 0;
}

// Wraps the launcher for run_off_thread. run_here decides what happens to a job the launcher
// refuses: true runs it on the calling thread, as the cancels ask, and false lets it go, as the
// resize and the drag modify ask.
Launcher PendingOrders::workers(const char* name, bool run_here) {
  if (!d_.workers) return {};
  return [start = d_.workers, name, run_here](std::function<void()> job) {
    // The job is shared, not moved into the launcher, because after a refusal it must still be
    // there to be run on this thread.
    auto shared = std::make_shared<std::function<void()>>(std::move(job));
    if (!start(name, [shared] { (*shared)(); }) && run_here) (*shared)();
  };
}

void PendingOrders::show_status(const std::string& text, int timeout_ms) {
  emit status_message(QString::fromStdString(text), timeout_ms);
}

void PendingOrders::request_set(const PendingOrderSetRequest& request) {
  // Written as a negated comparison so that NaN is turned away together with zero and negative
  // prices; such a request gets no message.
  if (!(request.price > 0.0)) return;
  show_status(
      "Chart SET controls for pending orders are disabled. Use the Magic tool to place pending orders.",
      SET_REFUSAL_STATUS_MS);
}

// ---- the metas

Json PendingOrders::pending_order_states() const {
  const JsonSnapshot states = d_.lists.pending_order_states();
  // A copy the caller may change. Nothing published yet, or something that is no object, reads as
  // no metas.
  return states && states->is_object() ? *states : Json::object();
}

// Looks up one meta without copying the rest. An unknown tag gives an empty object, which callers
// test with empty().
Json PendingOrders::pending_order_state(const std::string& client_tag) const {
  const JsonSnapshot states = d_.lists.pending_order_states();
  if (!states || !states->is_object()) return Json::object();
  const auto at = states->find(client_tag);
  return at != states->end() && at->is_object() ? *at : Json::object();
}

// Replaces one meta by publishing the full set again. The set is read here and not taken from the
// caller, so metas stored since the caller's own read are kept.
void PendingOrders::store_pending_order_state(const std::string& client_tag, const Json& meta) {
  if (trim(client_tag).empty() || !meta.is_object()) return;
  Json states = pending_order_states();
  states[client_tag] = meta;
  d_.lists.publish_pending_order_states(std::move(states));
}

// Saves the risk snapshot of a filled order before the sync erases its meta, so filled_risk can
// still answer for the position later. Without a ticket or a snapshot there is nothing to find it
// by or to return.
void PendingOrders::remember_filled_risk(const std::string& account_key, const Json& meta) {
  using namespace pending_orders_cpp;
  // A session places a handful of orders; the newest are the ones still to fill.
  constexpr std::size_t KEPT = 64;
  const long long ticket = po_int(meta, "order_ticket");
  Json snapshot = risk_sizing_snapshot_of_pending_meta(meta);
  if (ticket <= 0 || snapshot.empty()) return;
  const auto key = std::make_pair(po_owner(meta, trim(account_key)), ticket);
  FilledRisk kept{std::move(snapshot), po_int(meta, "chart_id"), po_text(meta, "client_tag")};
  // insert_or_assign reports true just for a new key, so a repeated fill replaces the value
  // without entering the key twice in the order list. The repeated key keeps its old place in that
  // list.
  if (filled_risk_.insert_or_assign(key, std::move(kept)).second) filled_risk_order_.push_back(key);
  // The 65th key pushes out the first. Map and order list must shrink together, or the map would
  // keep entries that no later pass could evict.
  while (filled_risk_order_.size() > KEPT) {
    filled_risk_.erase(filled_risk_order_.front());
    filled_risk_order_.erase(filled_risk_order_.begin());
  }
}

// Finds the risk of an order by account and ticket: first in the metas still listed, then among
// the filled orders that were remembered. A listed meta without a snapshot does not end the
// search.
std::optional<PendingOrders::FilledRisk> PendingOrders::filled_risk(const std::string& account_key_in,
                                                                    long long order) const {
  using namespace pending_orders_cpp;
  const std::string account_key = trim(account_key_in);
  if (order <= 0 || account_key.empty()) return std::nullopt;
  // The local snapshot keeps the metas alive while the loop below holds references into them.
  const JsonSnapshot states = d_.lists.pending_order_states();
  if (states && states->is_object())
    for (const auto& [tag, meta] : states->items())
      if (po_int(meta, "order_ticket") == order && po_owner(meta, account_key) == account_key)
        if (Json snapshot = risk_sizing_snapshot_of_pending_meta(meta); !snapshot.empty())
          return FilledRisk{std::move(snapshot), po_int(meta, "chart_id"), tag};
  const auto kept = filled_risk_.find({account_key, order});
  if (kept == filled_risk_.end()) return std::nullopt;
  return kept->second;
}

Json PendingOrders::risk_snapshot_for_position(const std::string& account_key, const Json& position) const {
  using namespace pending_orders_cpp;
  // The position is traced to the order that opened it, whose number may stand under either key;
  // without one filled_risk returns none and the result is an empty object.
  long long order = po_int(position, "source_order_id");
  if (order <= 0) order = po_int(position, "source_order");
  std::optional<FilledRisk> risk = filled_risk(account_key, order);
  return risk ? std::move(risk->snapshot) : Json::object();
}

Json PendingOrders::order_sizing(const std::string& account_key, long long order_ticket) const {
  std::optional<FilledRisk> risk = filled_risk(account_key, order_ticket);
  if (!risk) return Json::object();
  Json out = std::move(risk->snapshot);
  // The chart and the tag are added if known, so a reader can take a missing key as "unknown" and
  // need not interpret a 0 or an empty text.
  if (risk->chart_id > 0) out["chart_id"] = risk->chart_id;
  if (!risk->client_tag.empty()) out["client_tag"] = risk->client_tag;
  return out;
}

void PendingOrders::remove_pending_order_state(const std::string& client_tag) {
  Json states = pending_order_states();
  // An unknown tag publishes nothing, so removing twice is harmless and wakes no reader.
  if (states.erase(client_tag) == 0) return;
  d_.lists.publish_pending_order_states(std::move(states));
}

// Draws the line from the meta alone, so changes must be in the meta that is passed. Without trade
// rays, a chart or a price it does nothing, and the meta is unaffected.
void PendingOrders::redraw_line(const Json& meta, const std::string& client_tag, int delay_ms) {
  using namespace pending_orders_cpp;
  TradeRays* rays = trade_rays();
  const int chart_id = static_cast<int>(po_int(meta, "chart_id"));
  std::optional<double> price = po_level(meta, "price");
  if (!price) price = po_level(meta, "entry");
  if (!rays || chart_id <= 0 || !price) return;
  PendingOrderLineRequest line;
  line.chart_id = chart_id;
  line.symbol = to_upper(po_text(meta, "symbol"));
  line.client_tag = client_tag;
  line.order_kind = po_text(meta, "order_kind");
  line.price = *price;
  line.volume = po_level(meta, "volume");
  line.side = to_lower(po_text(meta, "side"));
  line.account_key = po_text(meta, "account_key");
  line.order_ticket = po_int(meta, "order_ticket");
  // A meta without a state is drawn as "placed".
  line.state = po_state(meta).empty() ? "placed" : po_state(meta);
  line.sl = po_json(po_level(meta, "sl"));
  line.tp = po_json(po_level(meta, "tp"));
  line.delay_ms = std::max(0, delay_ms);
  rays->create_pending_order_line(line);
}

// ---- the lines sync

void PendingOrders::_sync_pending_order_lines(const std::optional<std::string>& account_key_in,
                                              const Json& positions, const Json& pending_orders) {
  using namespace pending_orders_cpp;
  TradeRays* rays = trade_rays();
  const std::string key = trim(account_key_in.value_or(""));
  // Without an account no order can belong to anyone: lines, metas and the drag tokens go
  // together, so no token can match an order of the account selected next.
  if (key.empty()) {
    if (rays)
      rays->clear_all_pending_order_lines();
    d_.lists.publish_pending_order_states(Json::object());
    armed_flush_.clear();
    confirmed_drag_.clear();
    return;
  }
  // Returns before any meta is touched, so orders do not age towards their removal while there is
  // nothing to draw them with.
  if (!rays) return;
  PositionsMonitor* monitor = d_.monitor;
  const qint64 now = now_ms();
  // The loop walks this untouched copy and writes its changes to states. Erasing or adding there
  // cannot disturb the walk, and the two are compared at the end.
  const Json before = pending_order_states();
  Json states = before;

  // The live orders by tag and by ticket, in list order; the last one that
  // is not held as cancelled and has a pending kind wins. Only rows a meta
  // asks for are checked.
  using Candidates = std::vector<std::pair<const Json*, std::string>>;  // (row, its tag)
  std::map<std::string, Candidates> by_tag;
  std::map<long long, Candidates> by_ticket;
  if (pending_orders.is_array()) {
    for (const Json& row : pending_orders) {
      if (!row.is_object()) continue;
      std::string tag = _extract_pending_client_tag_from_comment(po_field(row, "comment"));
      // A row is listed under its ticket and, if its comment carries one, under its tag. The tag
      // is copied here because the next statement moves it. The pointers refer into
      // pending_orders, which outlives both maps.
      if (const long long ticket = po_row_ticket(row); ticket > 0) by_ticket[ticket].emplace_back(&row, tag);
      if (!tag.empty()) by_tag[tag].emplace_back(&row, std::move(tag));
    }
  }
  const auto last_usable = [&](const Candidates& candidates) -> const Json* {
    // Walked from the back, so of several rows with the same tag or ticket the last usable one is
    // found first.
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
      const auto& [row, tag] = *it;
      if (monitor && monitor->_pending_order_row_cancel_hold_active(*row, key, now)) continue;
      // A row that does not tell its kind borrows the order_kind of the meta its tag names.
      const std::string fallback =
          tag.empty() ? std::string() : po_text(po_field(before, tag.c_str()), "order_kind");
      if (!_pending_order_supported_kind(*row, fallback).empty()) return row;
    }
    return nullptr;
  };
  // Read only when a meta is not found by its tag or ticket.
  static const Json no_rows = Json::array();
  std::optional<PendingOrderRows> rows;
  std::optional<OpenPositionRows> open_positions;

  std::set<std::string> kept;
  std::vector<std::string> removed;
  // Told in one message: a toast shows only the newest, so a second order
  // gone in the same pass would hide the first. An order may have two metas.
  std::vector<std::string> gone_told;
  // Takes the line off the chart now but just notes the tag; the meta and its tokens are erased
  // after the loop.
  const auto drop = [&](const std::string& tag, const Json& meta) {
    rays->remove_pending_order_line(tag, po_int(meta, "order_ticket"), key);
    removed.push_back(tag);
  };
  for (auto item = before.begin(); item != before.end(); ++item) {
    const std::string tag = item.key();
    const Json& entry = item.value();
    (void)capture("PendingOrders._sync_pending_order_lines.entry", [&] {
      // Each entry runs in its own capture, so one that throws does not stop the sync of the rest.
      // An entry that is no object has no ticket to find a line by and is simply erased.
      if (!entry.is_object()) return removed.push_back(tag);
      // A meta that names no account counts as belonging to the current one. Drafts and the metas
      // of other accounts do not outlast a sync.
      if (po_owner(entry, key) != key || po_state(entry) == "draft") return drop(tag, entry);
      Json meta = entry;
      const std::string symbol = to_upper(po_text(meta, "symbol"));
      int chart_id = static_cast<int>(po_int(meta, "chart_id"));
      bool drawable = chart_id > 0;
      // A chart that is unset or now shows another symbol is replaced by the first candidate chart
      // of the symbol. With no candidate the meta is still kept up to date, but no line is drawn
      // for it.
      if (chart_id <= 0 || (monitor && !monitor->_chart_id_matches_symbol(chart_id, symbol))) {
        const std::vector<int> candidates =
            monitor ? monitor->_candidate_chart_ids_for_symbol(symbol) : std::vector<int>{};
        drawable = !candidates.empty();
        if (drawable) {
          chart_id = candidates.front();
          meta["chart_id"] = chart_id;
        }
      }
      const long long own_ticket = po_int(meta, "order_ticket");
      // Asked before the live rows are searched: an order just cancelled may still be listed, and
      // its row would otherwise bring the line back.
      if (monitor && monitor->_pending_cancel_hold_active(tag, own_ticket, symbol, key, now))
        return drop(tag, meta);

      std::optional<Json> live;
      const auto tagged = by_tag.find(tag);
      const auto ticketed = own_ticket > 0 ? by_ticket.find(own_ticket) : by_ticket.end();
      // The tag is the surest link, then the ticket; the wider search over all rows runs when
      // neither gives a usable row.
      if (const Json* row = tagged == by_tag.end() ? nullptr : last_usable(tagged->second)) {
        live = *row;
      } else if (const Json* by_number =
                     ticketed == by_ticket.end() ? nullptr : last_usable(ticketed->second)) {
        live = *by_number;
      } else {
        if (!rows) rows.emplace(pending_orders.is_array() ? pending_orders : no_rows);
        live = _find_pending_order_for_meta(meta, *rows);
      }
      if (live) {
        const long long ticket = po_row_ticket(*live);
        // The row's price, else the meta's, else 0.0, which the steps below treat as "no price"
        // and do not store.
        const double price = po_first_level(*live, {"price_open", "price_current", "price"})
                                 .value_or(po_level(meta, "price").value_or(0.0));
        const std::optional<double> volume = po_first_level(*live, {"volume_current", "volume_initial"});
        const std::optional<double> sl = po_level(*live, "sl"), tp = po_level(*live, "tp");
        meta["state"] = "placed";
        meta["order_ticket"] = ticket;
        // The account's own figure is kept apart from "volume", which for a book_authoritative
        // meta may differ from it.
        if (volume) meta["broker_volume"] = *volume;
        // Such a meta keeps its own values, and the row just fills gaps. The levels are tested
        // with contains(), so a stop stored as null stays removed even if the row still says
        // 1.0950. Without the flag the row's price, levels and volume replace the meta's.
        if (truthy(po_field(meta, "book_authoritative"))) {
          if (!po_level(meta, "price") && price > 0) meta["price"] = price;
          if (!meta.contains("sl")) meta["sl"] = po_json(sl);
          if (!meta.contains("tp")) meta["tp"] = po_json(tp);
          if (!po_level(meta, "volume") && volume) meta["volume"] = *volume;
          meta["book_authoritative"] = true;
        } else {
          if (price > 0) meta["price"] = price;
          meta["sl"] = po_json(sl);
          meta["tp"] = po_json(tp);
          if (volume) meta["volume"] = *volume;
        }
        if (po_int(meta, "placed_ms") <= 0) meta["placed_ms"] = now;
        meta["last_seen_ms"] = now;
        // Seen again, so a later disappearance starts a full grace period of its own.
        meta["missing_since_ms"] = 0;
        // Comes after the row's values were copied in, and is given the same values, so a drag
        // still on hold has the last word over what the account lists.
        meta = _pending_order_apply_drag_hold(meta, price > 0 ? Json(price) : Json(), po_json(sl),
                                              po_json(tp), now);
        // Compared with the meta before this pass, drag hold included; without this test each sync
        // would redraw each line.
        const bool redraw = pending_meta_changed_beyond_sighting(po_field(before, tag.c_str()), meta);
        states[tag] = meta;
        if (drawable && redraw) redraw_line(meta, tag, LINE_DELAY_MS);
        if (drawable) kept.insert(tag);
        return;
      }
      // Reached when no live row was found, so an order that is still listed stays a pending order
      // here even if a position of it is already open.
      if (!open_positions) open_positions.emplace(positions.is_array() ? positions : no_rows);
      if (const std::optional<Json> position = _find_position_for_pending_meta(meta, *open_positions)) {
        removed.push_back(tag);
        rays->remove_pending_order_line(tag, own_ticket, key);
        // Before the conversion, and while the meta is at hand: its tag is already marked for
        // removal, and the risk would go with it.
        remember_filled_risk(key, meta);
        // A chart of 0 tells the conversion that there is nowhere to draw, and it then returns
        // without lines or a registration.
        _convert_filled_order(meta, *position, drawable ? chart_id : 0, key);
        return;
      }
      // Gone from the lists: kept through its grace period.
      if (po_int(meta, "missing_since_ms") <= 0) {
        meta["missing_since_ms"] = now;
        states[tag] = meta;
      }
      // The last sign of life: the last sighting, else the placing, else the creation.
      long long touched = po_int(meta, "last_seen_ms");
      if (touched <= 0) touched = po_int(meta, "placed_ms");
      if (touched <= 0) touched = po_int(meta, "created_ms");
      const std::string state = po_state(meta);
      const qint64 grace =
          state == "placed" || state == "placing" ? MISSING_GRACE_PLACED_MS : MISSING_GRACE_OTHER_MS;
      // Counted from the later of the last sighting and the first miss. Last seen at 1000 and
      // first missed at 3000, the period runs from 3000; in the pass that notices the miss the
      // difference is 0, so an order is not dropped on its first absence.
      if (now - std::max(touched, po_int(meta, "missing_since_ms")) <= grace) {
        kept.insert(tag);
        return;
      }
      drop(tag, meta);
      if (const std::string told = po_no_longer_listed_text(meta); !told.empty())
        if (std::find(gone_told.begin(), gone_told.end(), told) == gone_told.end()) gone_told.push_back(told);
    });
  }
  if (!gone_told.empty()) {
    std::string text = gone_told.front();
    for (std::size_t i = 1; i < gone_told.size(); ++i) text += "\n" + gone_told[i];
    show_status(text, NO_LONGER_LISTED_STATUS_MS);
  }
  // The tokens leave with the meta. A flush still waiting on its timer then finds no meta for the
  // tag and returns without sending.
  for (const std::string& tag : removed) {
    states.erase(tag);
    armed_flush_.erase(tag);
    confirmed_drag_.erase(tag);
  }
  if (states != before) d_.lists.publish_pending_order_states(std::move(states));
  // The rays get the tags whose lines may stay for this account, including those missing but still
  // within their grace.
  rays->prune_pending_orders(kept, key);
}

// Turns a filled order into the lines of its position and, if it has a stop, into a registration
// for money management. The position's values go first and the meta fills the gaps.
void PendingOrders::_convert_filled_order(const Json& meta, const Json& position, int chart_id,
                                          const std::string& account_key) {
  using namespace pending_orders_cpp;
  TradeRays* rays = trade_rays();
  const long long ticket = [&] {
    const long long own = po_int(position, "ticket");
    return own > 0 ? own : po_int(position, "position");
  }();
  const double entry = po_first_level(position, {"price_open", "price_current"})
                           .value_or(po_level(meta, "price").value_or(0.0));
  // MetaTrader's position types: 0 is a buy and 1 a sell. A missing or unknown type becomes -1 or
  // stays as it is, and the side then comes from the meta.
  const long long type = to_int(po_field(position, "type")).value_or(-1);
  const std::string side = type == 0 ? "buy" : type == 1 ? "sell" : to_lower(po_text(meta, "side"));
  const double volume = po_level(position, "volume").value_or(po_level(meta, "volume").value_or(0.0));
  const std::optional<double> sl = po_level(position, "sl"), tp = po_level(position, "tp");
  const std::string symbol =
      to_upper(po_text(position, "symbol").empty() ? po_text(meta, "symbol") : po_text(position, "symbol"));
  // Without a ticket, an entry or a chart the position is neither drawn nor registered; the
  // comparison is negated so that a NaN entry stops here too.
  if (!rays || ticket <= 0 || !(entry > 0) || chart_id <= 0) return;
  PositionLinesRequest lines;
  lines.chart_id = chart_id;
  lines.symbol = symbol;
  lines.ticket = ticket;
  lines.entry = entry;
  lines.sl = po_json(sl);
  lines.tp = po_json(tp);
  lines.side = side;
  if (volume > 0) lines.volume = volume;
  lines.account_key = account_key;
  (void)capture("PendingOrders._trade_rays.create_lines_for_position",
                [&] { rays->create_lines_for_position(lines); });
  if (!sl) return;  // money management manages positions with a stop only
  PositionRegistration registration;
  registration.chart_id = chart_id;
  registration.symbol = symbol;
  registration.side = side;
  registration.volume = volume;
  registration.ticket = ticket;
  registration.entry = entry;
  registration.sl = *sl;
  registration.tp = tp;
  registration.account_key = account_key;
  const std::string kind = _extract_open_trade_kind_from_comment(po_field(meta, "comment"));
  // An order whose comment names no kind is registered as "magic".
  registration.open_trade_kind = kind.empty() ? std::string("magic") : kind;
  // The order's comment goes before the position's, the same source the kind above was read from.
  const std::string comment =
      po_text(meta, "comment").empty() ? po_text(position, "comment") : po_text(meta, "comment");
  if (!comment.empty()) registration.comment = comment;
  registration.open_time = to_int(position_row_reported_open_time(position)).value_or(0);
  registration.discovered_via = "pending";
  // Money management's own steps run in the listener, which may throw.
  (void)capture("PendingOrders._mm_register_position", [&] {
    emit position_opened(registration, risk_sizing_snapshot_of_pending_meta(meta), POST_OPEN_DELAYS_MS);
  });
}

// ---- the drawings payload

std::pair<std::optional<std::string>, std::optional<std::string>> PendingOrders::_pending_order_drag_context(
    int chart_id) const {
  using namespace pending_orders_cpp;
  if (chart_id <= 0) return {};
  for (const ChartPanel* panel : d_.panels) {
    if (!panel || panel->chart_id() != chart_id) continue;
    const charting::NativeChartView* view = panel->view();
    if (!view) return {};
    const std::string moving = trim(view->drawing_editor().moving_drawing_id());
    const Json* shape = moving.empty() ? nullptr : view->drawing_editor().shape_by_id(moving);
    if (!shape || !shape->is_object()) return {};
    const Json& style = po_field(*shape, "style");
    if (to_lower(po_text(style, "tag")) != LINE_TAG) return {};
    const std::string tag = po_text(style, "client_tag");
    const std::string role = to_lower(po_text(style, "role"));
    return {tag.empty() ? std::nullopt : std::optional<std::string>(tag),
            role.empty() ? std::nullopt : std::optional<std::string>(role)};
  }
  return {};
}

// Takes the chart's shapes, groups the pending-order lines by tag and decides for each order
// whether its lines are an echo, a drag in progress or a finished drag to send. Without an account
// or a list of shapes it does nothing.
void PendingOrders::_process_pending_order_drawings_payload(
    int chart_id, const std::string& chart_symbol, const std::optional<Json>& payload,
    const std::optional<std::string>& account_key_in) {
  using namespace pending_orders_cpp;
  const std::string key = trim(account_key_in.value_or(""));
  if (key.empty() || !payload || !payload->is_object() || !po_field(*payload, "shapes").is_array()) return;
  const bool connected = connection().ready;
  const qint64 now = now_ms();
  const std::pair<std::optional<std::string>, std::optional<std::string>> moving =
      _pending_order_drag_context(chart_id);
  const std::optional<std::string>& moving_tag = moving.first;
  const std::optional<std::string>& moving_role = moving.second;
  // One reading serves the whole payload. Each group stores its own tag, and the store reads the
  // set afresh, so one group's write does not undo another's.
  const Json states = pending_order_states();

  std::map<std::string, LineGroup> groups;
  std::vector<std::string> order;  // tags in payload order
  for (const Json& shape : po_field(*payload, "shapes")) {
    if (!shape.is_object() || to_lower(po_text(shape, "type")) != "hline") continue;
    const Json& style = po_field(shape, "style");
    if (!style.is_object() || to_text(po_field(style, "tag")) != LINE_TAG) continue;
    const std::string tag = po_text(style, "client_tag");
    const std::optional<double> price = po_level(shape, "p");
    if (tag.empty() || !price) continue;
    // A line whose tag has no meta, or one of another account, is ignored: shapes left on a chart
    // cannot bring an order into being.
    const Json& entry = po_field(states, tag.c_str());
    if (!entry.is_object() || po_owner(entry, key) != key) continue;
    const long long own_chart = po_int(entry, "chart_id");
    // A line on a chart other than the order's own is not its line; when one of the two ids is
    // unknown the line is accepted.
    if (own_chart > 0 && chart_id > 0 && own_chart != chart_id) continue;
    std::string role = to_lower(po_text(style, "role"));
    // A shape without a role stands for the entry line.
    if (role.empty()) role = "order";
    auto [at, fresh] = groups.try_emplace(tag);
    if (fresh) order.push_back(tag);
    at->second.price_by_role[role] = *price;
    if (at->second.style_symbol.empty()) at->second.style_symbol = to_upper(po_text(style, "symbol"));
  }

  for (const std::string& tag : order) {
    (void)capture("PendingOrders._process_pending_order_drawings_payload.group", [&] {
      const LineGroup& group = groups[tag];
      Json meta = po_field(states, tag.c_str());
      const auto role_price = [&](const char* role) -> std::optional<double> {
        const auto at = group.price_by_role.find(role);
        return at == group.price_by_role.end() ? std::nullopt : std::optional<double>(at->second);
      };
      const bool moving_here = moving_tag && *moving_tag == tag && moving_role &&
                               (*moving_role == "order" || *moving_role == "sl" || *moving_role == "tp");
      const std::string state = po_state(meta);
      // A draft exists just in the window, so its price follows the line and nothing is sent.
      // Outside a drag a change too small to count is ignored, which keeps payloads that repeat
      // the price from publishing.
      if (state == "draft") {
        const std::optional<double> price = role_price("order");
        if (!price) return;
        if (!moving_here && !_pending_order_price_changed_enough(po_field(meta, "price"), Json(*price)))
          return;
        meta["price"] = *price;
        if (moving_here) {
          meta["last_seen_ms"] = now;
          meta["missing_since_ms"] = 0;
        }
        return store_pending_order_state(tag, meta);
      }
      if (state != "placed" && state != "placing") return;
      // The entry line may be missing from the payload; the meta's price then stands in.
      const std::optional<double> line_price =
          role_price("order") ? role_price("order") : po_level(meta, "price");
      const bool suspended = d_.tool_modes && d_.tool_modes->trade_chart_sync_is_suspended(chart_id);
      // With ignore_until_ms at 5000 and now at 4200 the payload is taken as an echo: the order
      // counts as seen and its prices are not read as a drag.
      if (po_int(meta, "ignore_until_ms") > now && !moving_here && !suspended) {
        meta["last_seen_ms"] = now;  // the chart echoing a modify of ours
        meta["missing_since_ms"] = 0;
        return store_pending_order_state(tag, meta);
      }
      // While the line is still held, its level goes into the meta as a preview and nothing is
      // sent. The next payload after the release reaches the steps below.
      if (moving_here && (*moving_role == "sl" || *moving_role == "tp")) {
        const bool sl_line = *moving_role == "sl" && role_price("sl");
        const bool tp_line = *moving_role == "tp" && role_price("tp");
        // The last confirmed drag no longer speaks for this order, so the level the user lets go
        // of is not taken for its echo.
        confirmed_drag_.erase(tag);
        meta = _pending_order_apply_drag_preview(
            meta, po_json(line_price), sl_line ? Json(*role_price("sl")) : Json(),
            tp_line ? Json(*role_price("tp")) : Json(), sl_line, tp_line, now);
        return store_pending_order_state(tag, meta);
      }
      // From here on a modify may be queued, and that needs a connection and a ticket to name at
      // the account.
      if (!connected || po_int(meta, "order_ticket") <= 0) return;

      const bool has_drag =
          truthy(po_field(meta, "drag_change_sl")) || truthy(po_field(meta, "drag_change_tp"));
      // The preview has changed the meta, so a drag is compared with the values kept from before
      // it; comparing with the current ones would find no change.
      std::optional<double> prev_price = has_drag ? po_level(meta, "drag_prev_price") : std::nullopt;
      if (!prev_price) prev_price = po_level(meta, "price");
      const std::optional<double> prev_sl =
          truthy(po_field(meta, "drag_change_sl")) ? po_level(meta, "drag_prev_sl") : po_level(meta, "sl");
      const std::optional<double> prev_tp =
          truthy(po_field(meta, "drag_change_tp")) ? po_level(meta, "drag_prev_tp") : po_level(meta, "tp");
      const std::optional<double> new_sl = role_price("sl") ? role_price("sl") : po_level(meta, "sl");
      const std::optional<double> new_tp = role_price("tp") ? role_price("tp") : po_level(meta, "tp");
      // A level counts as changed if its line is in the payload. A missing line keeps the meta's
      // level and is not read as a wish to remove it.
      const bool sl_changed = role_price("sl") && po_levels_differ(new_sl, prev_sl);
      const bool tp_changed = role_price("tp") && po_levels_differ(new_tp, prev_tp);
      // Neither level differs from where it began: a line dragged back ends its drag here. Moving
      // the entry line alone also ends up here and sends nothing.
      if (!sl_changed && !tp_changed) {
        if (!has_drag && !truthy(po_field(meta, "drag_dirty")) && !truthy(po_field(meta, "drag_inflight")))
          return;
        meta = _pending_order_clear_drag_state(meta);
        if (line_price) meta["price"] = *line_price;
        meta["sl"] = po_json(new_sl);
        meta["tp"] = po_json(new_tp);
        return store_pending_order_state(tag, meta);
      }
      // The window's own redraw of a drag still queued, in flight or taken by
      // the account: it goes on as it is. A flush that ran without sending,
      // or a preview since, asks again.
      const bool as_desired = has_drag && sl_changed == truthy(po_field(meta, "drag_change_sl")) &&
                              tp_changed == truthy(po_field(meta, "drag_change_tp")) &&
                              (!sl_changed || _pending_order_drag_values_match(
                                                  po_json(new_sl), po_field(meta, "drag_desired_sl"))) &&
                              (!tp_changed || _pending_order_drag_values_match(
                                                  po_json(new_tp), po_field(meta, "drag_desired_tp")));
      const long long token = po_int(meta, "drag_token");
      // True if the map holds this drag's own token for the tag; an entry left by an earlier drag
      // does not count.
      const auto owns = [&](const std::map<std::string, long long>& by_tag) {
        const auto at = by_tag.find(tag);
        return at != by_tag.end() && at->second == token;
      };
      if (as_desired &&
          (truthy(po_field(meta, "drag_inflight")) || owns(armed_flush_) || owns(confirmed_drag_)))
        return;
      const std::optional<double> send_price = line_price ? line_price : prev_price;
      if (!send_price) return;
      PendingDragModify drag;
      drag.client_tag = tag;
      // The order's own chart, else the one the payload came from.
      drag.chart_id = po_int(meta, "chart_id") > 0 ? static_cast<int>(po_int(meta, "chart_id")) : chart_id;
      drag.symbol = !group.style_symbol.empty()        ? group.style_symbol
                    : !po_text(meta, "symbol").empty() ? to_upper(po_text(meta, "symbol"))
                                                       : to_upper(trim(chart_symbol));
      drag.account_key = key;
      drag.desired_price = *send_price;
      // A null says that this level did not change, which differs from a level set to a new price.
      drag.desired_sl = sl_changed ? po_json(new_sl) : Json();
      drag.desired_tp = tp_changed ? po_json(new_tp) : Json();
      drag.previous_price = po_json(prev_price);
      drag.previous_sl = po_json(prev_sl);
      drag.previous_tp = po_json(prev_tp);
      _queue_pending_order_drag_modify(meta, drag);
    });
  }
}

// ---- the queued modify

void PendingOrders::_queue_pending_order_drag_modify(const Json& meta, const PendingDragModify& drag_in) {
  using namespace pending_orders_cpp;
  PendingDragModify drag = drag_in;
  // The monitor's account is filled in when neither the drag nor the meta names one.
  if (!drag.account_key || trim(*drag.account_key).empty()) {
    const std::optional<std::string> monitor_key = monitor_account_key();
    if (monitor_key && !trim(*monitor_key).empty() && trim(po_text(meta, "account_key")).empty())
      drag.account_key = trim(*monitor_key);
  }
  const qint64 now = now_ms();
  // With the counter at 7 this drag becomes 8. If it is queued, steps started under 7 find a
  // different token in the meta and stop; if it is not, the counter goes back to 7.
  const long long token = ++drag_token_seq_;
  const std::optional<Json> queued = pending_order_queued_drag_meta(meta, drag, token, now);
  if (!queued) {
    --drag_token_seq_;  // nothing took it
    return;
  }
  const std::string tag = trim(drag.client_tag);
  // Stored before the resize and the timer, since both read the meta again and give up when its
  // token is not theirs.
  store_pending_order_state(tag, *queued);
  redraw_line(*queued, tag, PENDING_DRAG_REDRAW_DELAY_MS);
  // The volume depends on the stop, so a drag of the target alone starts no calculation.
  if (const std::optional<double> sl = po_level(*queued, "drag_desired_sl");
      sl && truthy(po_field(*queued, "drag_change_sl")))
    start_resize(tag, token, *sl, po_level(*queued, "price").value_or(0.0));
  // Marks the flush as waiting, so that payloads repeating this drag leave it alone. Earlier
  // timers are not stopped; they fire and find their token outdated, so a quick series of drags
  // sends its last state.
  armed_flush_[tag] = token;
  (void)d_.scheduler.single_shot(PENDING_DRAG_MODIFY_DELAY_MS, alive_.get(), [this, tag, token] {
    (void)capture("PendingOrders._flush_pending_order_drag_modify",
                  [&] { _flush_pending_order_drag_modify(tag, token); });
  });
}

// Gathers what the volume calculation needs. Settings and local symbol data are read here, the
// account's answers on a worker, and apply_resize finishes with both.
void PendingOrders::start_resize(const std::string& client_tag, long long token, double stop_loss,
                                 double entry) {
  PendingResizeFacts facts;
  const MoneyManagement* money = d_.money_management;
  facts.settings = money ? money->_money_management_state_payload() : Json::object();
  const Json meta = pending_order_state(client_tag);
  const std::string symbol = to_upper(mwpo::po_text(meta, "symbol"));
  facts.local_math = money ? money->_mm_symbol_metadata_trade_math(symbol) : Json::object();
  const Connection at = connection();
  facts.connected = at.ready;
  // Offline the calculation runs at once with the local data, and facts.connected tells it so.
  if (!at.ready) return apply_resize(client_tag, token, stop_loss, entry, facts);
  // The account information is requested just when the meta and the settings call for it, which
  // saves a blocking call otherwise.
  const bool wants_account = pending_resize_needs_account_info(meta, facts.settings);
  RelayCommandRunner* commands = &d_.commands;
  run_off_thread(
      alive_.get(), "PendingOrders._pending_order_recalculate_volume_for_sl",
      [commands, at, symbol, wants_account, facts]() mutable {
        const Json id(at.account_id);
        // A failed read becomes an empty object, so one missing answer does not end the
        // calculation; it goes on with the facts it has.
        const auto mapping = [](const Result<Json>& answer) {
          return answer.ok && answer.data.is_object() ? answer.data : Json::object();
        };
        if (wants_account)
          facts.account_info = mapping(commands->_proxy_account_info_blocking(at.endpoint, id));
        facts.symbol_info = mapping(commands->_proxy_symbol_info_blocking(at.endpoint, symbol, id));
        facts.symbol_costs = mapping(commands->_proxy_symbol_costs_blocking(at.endpoint, symbol, 1.0, id));
        return facts;
      },
      [this, client_tag, token, stop_loss, entry](const Result<PendingResizeFacts>& answer) {
        if (!answer.ok) return;
        (void)capture("PendingOrders._pending_order_recalculate_volume_for_sl",
                      [&] { apply_resize(client_tag, token, stop_loss, entry, answer.data); });
      },
      workers(mwpo::WORKER_NAME, false));
}

void PendingOrders::apply_resize(const std::string& client_tag, long long token, double stop_loss,
                                 double entry, const PendingResizeFacts& facts) {
  const Json meta = pending_order_state(client_tag);
  if (mwpo::po_int(meta, "drag_token") != token) return;  // a newer drag owns the order
  const Json sized = _pending_order_recalculate_volume_for_sl(meta, Json(stop_loss), Json(entry), facts);
  // An unchanged meta is neither stored nor drawn again.
  if (sized == meta) return;
  store_pending_order_state(client_tag, sized);
  redraw_line(sized, client_tag, 0);
  refresh_pendings_window();
}

// Runs when the delay is over and sends the drag if it is still the order's latest and not yet
// sent.
void PendingOrders::_flush_pending_order_drag_modify(const std::string& client_tag, long long token) {
  using namespace pending_orders_cpp;
  const std::string tag = trim(client_tag);
  if (tag.empty()) return;
  // Removes its own mark; one set by a newer drag of the same order belongs to a timer still to
  // fire and must stay.
  if (const auto armed = armed_flush_.find(tag); armed != armed_flush_.end() && armed->second == token)
    armed_flush_.erase(armed);
  Json meta = pending_order_state(tag);
  if (meta.empty() || po_int(meta, "drag_token") != token || !truthy(po_field(meta, "drag_dirty"))) return;
  const std::string state = po_state(meta);
  // The order changed state during the delay. The flags are cleared so that this drag no longer
  // looks queued or under way.
  if (state != "placed" && state != "placing") {
    meta["drag_dirty"] = false;
    meta["drag_inflight"] = false;
    return store_pending_order_state(tag, meta);
  }
  const Connection at = connection();
  const std::optional<PendingDragSend> send = pending_order_drag_send(meta);
  if (!at.ready || !send) return;  // stays queued: the next payload queues it again
  // Stored before the request leaves: a payload that arrives while the account is working sees the
  // drag in flight and does not queue it again.
  meta["drag_dirty"] = false;
  meta["drag_inflight"] = true;
  store_pending_order_state(tag, meta);
  RelayCommandRunner* commands = &d_.commands;
  // The volume is never sent: orders are not re-placed to change it.
  static_assert(!_pending_order_allow_volume_replacement());
  // The values sent travel with the answer, so finish_flush settles what the account was given and
  // not what the meta holds by then.
  run_off_thread(
      alive_.get(), "PendingOrders._proxy_pending_order_modify_blocking",
      [commands, at, sent = *send] {
        return commands->_proxy_pending_order_modify_blocking(
            at.endpoint, sent.ticket, sent.symbol, sent.price, sent.sl, sent.tp, at.account_id);
      },
      [this, tag, token, meta, sent = *send](const Result<Json>& answer) {
        (void)capture("PendingOrders._flush_pending_order_drag_modify.done",
                      [&] { finish_flush(tag, token, meta, sent, answer.ok, answer.error); });
      },
      workers(mwpo::WORKER_NAME, false));
}

void PendingOrders::finish_flush(const std::string& tag, long long token, const Json& local,
                                 const PendingDragSend& sent, bool ok, const std::string& error) {
  Json meta = pending_order_state(tag);
  if (meta.empty()) meta = local;
  if (mwpo::po_int(meta, "drag_token") != token) return;  // a newer drag took over
  const qint64 now = now_ms();
  if (ok) {
    meta = pending_order_drag_succeeded(meta, sent, now);
    // Noted before the redraw, because the redrawn lines return in a payload with these same
    // levels; the token lets that payload be recognised as already taken by the account.
    confirmed_drag_[tag] = token;
    store_pending_order_state(tag, meta);
    redraw_line(meta, tag, 0);
    refresh_pendings_window();
    (void)capture("PendingOrders._kick_trade_sync_burst", [&] { emit trade_sync_burst_wanted(); });
    return;
  }
  meta = pending_order_drag_failed(meta, now);
  store_pending_order_state(tag, meta);
  // Drawn from the meta that pending_order_drag_failed returns, so chart and meta agree again
  // after the refusal.
  redraw_line(meta, tag, 0);
  const std::string why = trim(error).empty() ? std::string("error") : error;
  show_status("Pending order modify failed: " + why, PENDING_DRAG_FAILURE_STATUS_MS);
}

// Stores a meta given from outside and draws it. The tag may come from the meta itself, and
// without one nothing happens.
void PendingOrders::_pending_order_repaint_book_meta(const std::string& client_tag_in, const Json& meta_in,
                                                     int delay_ms, bool refresh_panel) {
  std::string tag = trim(client_tag_in);
  if (tag.empty()) tag = mwpo::po_text(meta_in, "client_tag");
  if (tag.empty()) return;
  Json meta = meta_in.is_object() ? meta_in : Json::object();
  // The tag is written into the meta as well, so the meta names the same order as the key it is
  // stored under.
  meta["client_tag"] = tag;
  store_pending_order_state(tag, meta);
  // A meta without a symbol is stored but not drawn.
  if (!mwpo::po_text(meta, "symbol").empty()) redraw_line(meta, tag, delay_ms);
  if (refresh_panel) refresh_pendings_window();
}

}  // namespace vantrel
