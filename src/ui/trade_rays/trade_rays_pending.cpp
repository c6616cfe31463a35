// Pending-order lines: built at every chart flush from the window's order
// states and book into the chart's drawings payload, where the drawing
// tools render and drag them. The manager keeps no order state of its own.
#include <QString>
#include <QTimer>

#include <algorithm>

#include "application/drawings/payloads.h"
#include "application/trading_runtime/live_trade_lists.h"
#include "charting/native/chart_drawing_editor.h"
#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/trade_rays/trade_rays.h"
#include "ui/trade_rays/trade_rays_reads.h"

namespace vantrel {

namespace trade_rays_pending_cpp {

// Blank and missing fields are told apart nowhere below: callers test the trimmed text for empty
// and take that as "not given".
std::string pending_text(const Json& record, const char* key) {
  return trim(to_text(record_field(record, key)));
}

// The first of the fields that is set (not null, zero or empty).
const Json& first_set(const Json& record, std::initializer_list<const char*> keys) {
  // Static because the function returns a reference, which must still be valid after the call when
  // no field is set.
  static const Json none;
  for (const char* key : keys) {
    const Json& value = record_field(record, key);
    // A zero is passed over like a missing field, so {"price": 0, "entry": 1.1} read for price,
    // then entry, gives 1.1. The reference points into the record and must not outlive it.
    if (truthy(value)) return value;
  }
  return none;
}

// The first set field decides alone: if it is no finite number the result is 0.0 and later keys
// are not tried. Callers take 0.0 as "no usable price" and drop the row.
double order_price(const Json& record, std::initializer_list<const char*> keys) {
  return to_finite(first_set(record, keys)).value_or(0.0);
}

// 0 means the order has no ticket; such rows are then told apart by client tag alone.
long long order_ticket(const Json& record) {
  return to_int(first_set(record, {"order_ticket", "ticket", "order"})).value_or(0);
}

std::string order_kind(const Json& record) {
  return to_lower(to_text(first_set(record, {"order_kind", "type_name", "order_type", "orderType"})));
}

// A row without a state counts as a draft.
std::string state_of(const Json& record) {
  // Lowercased and trimmed, so " Draft " still matches the "draft" comparisons that choose the
  // sources and the look of the line.
  const Json& state = record_field(record, "state");
  if (!truthy(state)) return "draft";
  return to_lower(trim(to_text(state)));
}

// Both tags count as managed, so the drawings pass takes out trade_sltp lines as well, although it
// puts back pending order lines only.
bool is_managed_trade_shape(const Json& shape) {
  const std::string tag = to_lower(pending_text(record_field(shape, "style"), "tag"));
  return tag == "trade_sltp" || tag == "trade_pending_order";
}

}  // namespace trade_rays_pending_cpp

// ---- the four operations

void TradeRays::create_pending_order_line(const PendingOrderLineRequest& request) {
  // Written as !(price > 0.0) so that a NaN price is refused too. Price, symbol and tag are only
  // checked here; the flush gets the chart, account and delay and builds the line from the order
  // states and the book.
  if (request.chart_id <= 0 || trim(request.symbol).empty() || trim(request.client_tag).empty() ||
      !(request.price > 0.0) || request.delay_ms < 0)
    return;
  schedule_chart_flush(request.chart_id, request.account_key, request.delay_ms);
}

void TradeRays::clear_all_pending_order_lines() {
  // Nothing is erased here. Every open chart is flushed with no account named, and a line goes
  // only when the rebuild no longer finds its order.
  _schedule_charts(_open_chart_ids(), {}, CHART_FLUSH_DELAY_MS);
}

void TradeRays::prune_pending_orders(const std::set<std::string>& keep_client_tags,
                                     const std::string& account_key) {
  (void)keep_client_tags;
  // The tags are not compared: the flush collects the rows afresh, and an order that is in neither
  // the states nor the book loses its line there.
  _schedule_charts(_open_chart_ids(), account_key, CHART_FLUSH_DELAY_MS);
}

void TradeRays::remove_pending_order_line(const std::string& client_tag, long long order_ticket,
                                          const std::string& account_key) {
  // Either the tag or a positive ticket is enough to name an order; with neither there is nothing
  // to remove and no flush is spent.
  if (trim(client_tag).empty() && order_ticket <= 0) return;
  _schedule_charts(_open_chart_ids(), account_key, CHART_FLUSH_DELAY_MS);
}

// ---- rows

std::vector<Json> TradeRays::_collect_pending_rows_for_chart(int chart_id,
                                                             const std::string& account_key) const {
  using namespace trade_rays_pending_cpp;
  // Without a panel the chart symbol stays empty, which turns the symbol filter below off instead
  // of rejecting every row.
  const ChartPanel* panel = _panel_for(chart_id);
  const std::string chart_symbol = panel ? to_upper(trim(panel->symbol().toStdString())) : std::string();
  const std::string account = trim(account_key);
  const LiveTradeLists* lists = features_.live_lists;
  // Held in a local for the whole method, because `states` refers into this snapshot while the
  // loop runs.
  const JsonSnapshot held_states = lists ? lists->pending_order_states() : JsonSnapshot();
  static const Json no_states = Json::object();
  const Json& states = held_states && held_states->is_object() ? *held_states : no_states;
  PendingOrderBook* dock = features_.pending_orders_dock;
  const std::optional<Json> book = dock ? dock->_pending_order_book_rows() : std::nullopt;
  TradeRaysMonitor* monitor = features_.positions_monitor;
  // The book holds no drafts; without a book every state is a source.
  std::vector<Json> sources;
  // An empty book still counts as a book: placed orders found only in the states are then left
  // out, and just the drafts are added.
  const bool with_book = book && book->is_array();
  if (with_book)
    for (const Json& row : *book)
      if (row.is_object()) sources.push_back(row);
  // States are added after the book's rows, so when both carry a tag the book's row is met first
  // and wins.
  for (const auto& [tag, state] : states.items()) {
    if (!state.is_object() || (with_book && state_of(state) != "draft")) continue;
    Json source = state;
    // The states are keyed by client tag, so a state that lacks the field gets it from its key;
    // without a tag the loop below would drop it.
    if (pending_text(source, "client_tag").empty()) source["client_tag"] = tag;
    sources.push_back(std::move(source));
  }

  std::set<std::string> taken_tags;
  std::set<std::pair<std::string, long long>> taken_tickets;
  std::vector<Json> rows;
  for (Json& source : sources) {
    const std::string tag = pending_text(source, "client_tag");
    // A tag is marked as taken only once its row is accepted, at the end of the loop. A row
    // rejected for its price, say, leaves the tag free for a later source.
    if (tag.empty() || taken_tags.count(tag)) continue;
    const std::string symbol = to_upper(pending_text(source, "symbol"));
    // The symbol, account and chart filters reject only on a known mismatch: a row that does not
    // name one of them passes that test.
    if (!chart_symbol.empty() && !symbol.empty() && symbol != chart_symbol) continue;
    const std::string own = pending_text(source, "account_key");
    if (!account.empty() && !own.empty() && own != account) continue;
    // An order bound to chart 3 shows on chart 3 only; a missing or zero chart_id lets it show on
    // any chart that passes the other filters.
    const long long bound = to_int(record_field(source, "chart_id")).value_or(0);
    if (bound > 0 && bound != chart_id) continue;
    const double price = order_price(source, {"price", "entry", "price_open", "price_current"});
    if (!(price > 0.0)) continue;
    // Tag and price are written after the catalog step, so the values checked above stand whatever
    // that step returns. The price goes under both names, since the shape builder reads "price"
    // first, then "entry".
    Json row = _pending_meta_with_catalog(source);
    row["client_tag"] = tag;
    row["price"] = price;
    row["entry"] = price;
    if (pending_text(row, "order_kind").empty()) row["order_kind"] = order_kind(row);
    const long long ticket = order_ticket(row);
    // An order under a cancel hold is left out before its ticket or tag is taken. The row's own
    // account is asked for first, the chart's only when the row names none.
    if (monitor && monitor->_pending_cancel_hold_active(tag, ticket, symbol, own.empty() ? account : own))
      continue;
    if (ticket > 0) row["order_ticket"] = ticket;
    // Both keys are always present afterwards, as a usable level or as null.
    for (const char* level : {"sl", "tp"}) {
      const std::optional<double> value = trade_rays::normalize_level(record_field(row, level));
      row[level] = value ? Json(*value) : Json();
    }
    // One order listed under two tags is drawn once, from its first row. Rows without a ticket
    // skip this test, so several drafts can stand side by side.
    if (ticket > 0 && !taken_tickets.insert({own, ticket}).second) continue;
    taken_tags.insert(tag);
    rows.push_back(std::move(row));
  }
  // The order is symbol, ticket, tag, so rows without a ticket come first within a symbol. A fixed
  // order matters because the drawings pass compares the shapes as an array: the same lines in
  // another order would count as a change.
  std::stable_sort(rows.begin(), rows.end(), [](const Json& a, const Json& b) {
    const std::string sa = to_upper(pending_text(a, "symbol"));
    const std::string sb = to_upper(pending_text(b, "symbol"));
    if (sa != sb) return sa < sb;
    const long long ta = order_ticket(a);
    const long long tb = order_ticket(b);
    if (ta != tb) return ta < tb;
    return pending_text(a, "client_tag") < pending_text(b, "client_tag");
  });
  return rows;
}

// ---- lines

Json TradeRays::_build_pending_order_shapes(int chart_id, const Json& source) const {
  using namespace trade_rays_pending_cpp;
  Json shapes = Json::array();
  const std::string tag = pending_text(source, "client_tag");
  if (tag.empty() || pending_text(source, "symbol").empty()) return shapes;
  Json row = source;
  // The tag's current state is laid over the row field by field and wins where both have a value.
  // Price, kind, side and levels below come from this merged row, so the price has to be checked
  // again.
  const Json state = _get_pending_state_meta(tag);
  for (const auto& [key, value] : state.items()) row[key] = value;
  row = _pending_meta_with_catalog(row);
  const double price = order_price(row, {"price", "entry"});
  if (!(price > 0.0)) return shapes;
  const bool draft = state_of(row) == "draft";
  const std::string kind = order_kind(row);
  const std::string side = to_lower(pending_text(row, "side"));
  const long long ticket = order_ticket(row);
  const std::optional<double> volume = to_finite(record_field(row, "volume"));
  // The style shared by all lines of the order. A side other than buy or sell becomes empty text,
  // and an unusable volume becomes null.
  Json style = {{"tag", "trade_pending_order"},
                {"client_tag", tag},
                {"ticket", ticket},
                {"order_ticket", ticket},
                {"account_key", pending_text(row, "account_key")},
                {"symbol", to_upper(pending_text(row, "symbol"))},
                {"order_kind", kind},
                {"side", side == "buy" || side == "sell" ? side : std::string()},
                {"volume", volume ? Json(*volume) : Json()},
                {"lineWidth", 1},
                {"dash", Json::array({2, 4})},
                {"textAlign", "right"},
                {"textVAlign", "middle"},
                {"state", state_of(row)},
                {"entry_price", price}};
  for (const char* field : {"point", "digits", "point_value_usd", "currency_profit"}) {
    const Json& value = record_field(row, field);
    if (!value.is_null()) style[field] = value;
  }
  // Works on a copy of the shared style, and the role's entries are laid on last, so they win. The
  // id depends on tag and role alone and so stays the same from flush to flush; `src` counts from
  // zero: chart 1 gives 0, chart 4 gives 3.
  const auto line = [&](const std::string& role, double at, bool locked, Json role_style) {
    Json s = style;
    s["role"] = role;
    for (auto& [key, value] : role_style.items()) s[key] = std::move(value);
    return Json{{"type", "hline"},
                {"p", at},
                {"locked", locked},
                {"id", "pending-" + trade_rays::uid_slug(tag) + "-" + role},
                {"src", std::max(0, chart_id - 1)},
                {"style", std::move(s)}};
  };
  const char* colour = draft ? "#FF3B30" : "#69C9FF";
  const Json& locked = record_field(row, "locked");
  shapes.push_back(
      line("order", price, row.contains("locked") && truthy(locked),
           {{"fontSize", 11},
            {"strokeColor", colour},
            {"textColor", colour},
            {"text", draft ? trade_rays::pending_draft_label(kind) : trade_rays::pending_order_label(kind)},
            {"showSetButtons", draft},
            {"setButtonText", "SET"}}));
  if (draft) return shapes;  // a draft shows its order line only
  // A placed order gets a line for each usable level; these lines are not locked, whatever the
  // row's "locked" says.
  for (const char* role : {"sl", "tp"}) {
    const std::optional<double> level = trade_rays::normalize_level(record_field(row, role));
    if (!level) continue;
    const char* level_colour = std::string(role) == "sl" ? "#FF3B30" : "#34C759";
    Json role_style = {{"fontSize", 8},
                       {"strokeColor", level_colour},
                       {"textColor", level_colour},
                       {"text", _pending_level_label(chart_id, tag, role, *level)}};
    if (const auto badge = _pending_level_badge(chart_id, tag, role, *level)) {
      role_style["profitBadgeText"] = badge->text;
      role_style["profitBadgeFill"] = badge->fill;
      role_style["profitBadgeStroke"] = badge->stroke;
      role_style["profitBadgeTextColor"] = badge->text_color;
    }
    shapes.push_back(line(role, *level, false, std::move(role_style)));
  }
  return shapes;
}

// ---- the drawings pass of every chart flush

void TradeRays::_pending_drawings_pass(int chart_id, charting::NativeChartView& view,
                                       const std::string& account_key) {
  using namespace trade_rays_pending_cpp;
  Json payload = view.drawing_editor().drawings_payload();
  // A chart without a usable payload starts from an empty one, so the order lines can still be
  // added.
  if (!payload.is_object() || !record_field(payload, "shapes").is_array())
    payload = Json{{"v", 2}, {"shapes", Json::array()}};
  // While the sync is suspended nothing is written to the chart. It is marked as pending and the
  // flush is tried again later; with `this` as context the timer does not fire once the object is
  // gone.
  if (_sync_suspended(chart_id)) {
    chart_flush_.pending[chart_id] = true;
    QTimer::singleShot(SUSPENDED_RETRY_MS, this, [this, chart_id] {
      (void)capture("TradeRays._flush_chart_trade_shapes", [&] { _flush_chart_trade_shapes(chart_id, 1); });
    });
    return;
  }
  Json shapes = Json::array();
  // A reference into the payload, good for the comparison below until "shapes" is replaced.
  Json& held = payload["shapes"];
  bool dropped = false;
  // Shapes other than managed trade lines keep their order and come first; the order lines are
  // appended after them. `dropped` remembers that a line was taken out, so a chart that lost its
  // last order is still rewritten.
  for (const Json& shape : held) {
    if (is_managed_trade_shape(shape)) {
      dropped = true;
      continue;
    }
    shapes.push_back(shape);
  }
  const std::vector<Json> rows = _collect_pending_rows_for_chart(chart_id, account_key);
  if (rows.empty() && !dropped) return;  // nothing to add or take away
  for (const Json& row : rows) {
    // A row whose shapes fail to build is skipped, and the other orders keep their lines.
    const Result<Json> built = capture("TradeRays._build_pending_order_shapes",
                                       [&] { return _build_pending_order_shapes(chart_id, row); });
    if (!built.ok) continue;
    for (const Json& shape : built.data) shapes.push_back(shape);
  }
  // The lines the chart shows already, in their order: setting them again
  // would rebuild and repaint every drawing of the chart for nothing.
  if (shapes == held) return;
  // Counted before the move below empties `shapes`; the trace needs it afterwards.
  const std::size_t count = shapes.size();
  payload["shapes"] = std::move(shapes);
  payload["ts"] = deps_.clock.wall_ms();
  // The payload's managed lines are the whole set, so a gone order stays gone.
  view.drawing_editor().set_replace_managed_trade_overlays_once(true);
  // Must follow the replace flag set just above, which holds for one update.
  view.drawing_editor().set_drawings_state(payload, false);
  _trace_latency("drawings_state_done",
                 {{"chart_id", chart_id}, {"account_key", account_key}, {"shape_count", count}});
}

}  // namespace vantrel
