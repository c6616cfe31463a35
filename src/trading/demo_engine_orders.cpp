// The demo order desk: market and pending orders, position modify and close,
// pending-order modify and cancel, and the listings. Every operation but
// `symbols` first brings the account up to date (the trigger sync), commits
// once at the end of its writes and keeps the runtime cache in step.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <type_traits>

#include "core/value_rules.h"
#include "trading/demo_engine_query.h"
#include "trading/demo_engine_repo.h"
#include "trading/demo_engine_rows.h"
#include "trading/order_comments.h"

namespace vantrel {
namespace demo_engine_orders_cpp {

constexpr qint64 kDuplicateWindowMs = 7000;

struct PendingKind {
  const char* name;
  int type;
};
constexpr PendingKind kPendingKinds[] = {
    {"buy_limit", ORDER_TYPE_BUY_LIMIT},
    {"sell_limit", ORDER_TYPE_SELL_LIMIT},
    {"buy_stop", ORDER_TYPE_BUY_STOP},
    {"sell_stop", ORDER_TYPE_SELL_STOP},
};

int pending_type(const std::string& kind) {
  for (const auto& k : kPendingKinds)
    if (kind == k.name) return k.type;
  return 0;
}

std::string fixed(double value, int digits) {
  return format_fixed(value, std::clamp(digits, 0, 12));
}

// The placement rule of a pending entry against the current prices; empty
// when the entry is on the right side of the market.
std::string placement_error(const std::string& kind, double price, double bid, double ask, double half,
                            int digits) {
  if (kind == "buy_limit" && !(price < ask - half))
    return "BUY LIMIT entry must be below current Ask (" + fixed(ask, digits) + ")";
  if (kind == "sell_limit" && !(price > bid + half))
    return "SELL LIMIT entry must be above current Bid (" + fixed(bid, digits) + ")";
  if (kind == "buy_stop" && !(price > ask + half))
    return "BUY STOP entry must be above current Ask (" + fixed(ask, digits) + ")";
  if (kind == "sell_stop" && !(price < bid - half))
    return "SELL STOP entry must be below current Bid (" + fixed(bid, digits) + ")";
  return {};
}

// Levels against the entry of a market or pending order: a stop-loss or
// take-profit on the wrong side would close the new position at once, at a
// price that was never traded.
std::string entry_level_error(bool buy, double sl, double tp, double entry, double half) {
  if (buy) {
    if (sl > 0 && !(sl < entry - half)) return "for BUY, stop loss must be below entry";
    if (tp > 0 && !(tp > entry + half)) return "for BUY, take profit must be above entry";
  } else {
    if (sl > 0 && !(sl > entry + half)) return "for SELL, stop loss must be above entry";
    if (tp > 0 && !(tp < entry - half)) return "for SELL, take profit must be below entry";
  }
  return {};
}

bool is_buy_kind(const std::string& kind) {
  return kind == "buy" || kind == "buy_limit" || kind == "buy_stop";
}

// A new stop-loss or take-profit must leave the position open at the price it
// would close at now (bid for a buy, ask for a sell).
std::string level_side_error(int type, double sl, bool sl_changed, double tp, bool tp_changed, double bid,
                             double ask, double half, int digits) {
  if (type == POSITION_TYPE_BUY) {
    if (sl_changed && sl > 0 && !(sl < bid - half))
      return "for BUY, stop loss must be below current Bid (" + fixed(bid, digits) + ")";
    if (tp_changed && tp > 0 && !(tp > bid + half))
      return "for BUY, take profit must be above current Bid (" + fixed(bid, digits) + ")";
  } else {
    if (sl_changed && sl > 0 && !(sl > ask + half))
      return "for SELL, stop loss must be above current Ask (" + fixed(ask, digits) + ")";
    if (tp_changed && tp > 0 && !(tp < ask - half))
      return "for SELL, take profit must be below current Ask (" + fixed(ask, digits) + ")";
  }
  return {};
}

double level_arg(const Json& value) {
  const auto v = to_finite(value);
  return v ? std::max(0.0, *v) : 0.0;
}

// A null argument keeps the stored level; zero removes it.
double level_or_stored(const Json& arg, double stored, int digits) {
  const double v = arg.is_null() ? stored : level_arg(arg);
  return v > 0 ? demo_rows::round_to(v, digits) : 0.0;
}

// A symbol argument must name the stored symbol, when given.
bool symbol_mismatch(std::string_view symbol, const std::string& stored) {
  const std::string wanted = demo_rows::upper_trimmed(symbol);
  return !wanted.empty() && wanted != demo_rows::upper_trimmed(stored);
}

// The cached positions or orders of a symbol (all when empty), by ticket.
template <class Item, class BySymbol>
std::vector<Item*> cached_by_ticket(BySymbol& by_symbol, std::string_view symbol) {
  const std::string filter = demo_rows::upper_trimmed(symbol);
  std::vector<Item*> rows;
  for (auto& [sym, items] : by_symbol) {
    if (!filter.empty() && sym != filter) continue;
    for (auto& [ticket, item] : items) rows.push_back(&item);
  }
  std::sort(rows.begin(), rows.end(), [](const Item* a, const Item* b) { return a->ticket < b->ticket; });
  return rows;
}

Json position_json(const RuntimePosition& p) {
  const DemoPositionRow& r = p.row;
  return {{"ticket", r.ticket},
          {"position", r.ticket},
          {"symbol", r.symbol},
          {"type", r.type},
          {"volume", r.volume},
          {"price_open", r.price_open},
          {"price_current", p.price_current},
          {"sl", demo_rows::level_or_null(r.sl)},
          {"tp", demo_rows::level_or_null(r.tp)},
          {"swap", 0.0},
          {"profit", p.floating_pl},
          {"time", r.time},
          {"time_msc", r.time_msc},
          {"time_update", r.time_update != 0 ? r.time_update : r.time},
          {"time_update_msc", r.time_update_msc != 0 ? r.time_update_msc : r.time_msc},
          {"comment", r.comment},
          {"magic", r.magic != 0 ? r.magic : static_cast<qint64>(MAGIC)},
          {"source_order_id", r.source_order_id},
          {"order", r.source_order_id}};
}

Json pending_json(const DemoPendingRow& r) {
  return {{"ticket", r.ticket},
          {"order", r.ticket},
          {"symbol", r.symbol},
          {"type", r.type},
          {"type_name", r.type_name},
          {"volume_initial", r.volume},
          {"volume_current", r.volume},
          {"volume", r.volume},
          {"price_open", r.price},
          {"price_current", r.price},
          {"price", r.price},
          {"sl", demo_rows::level_or_null(r.sl)},
          {"tp", demo_rows::level_or_null(r.tp)},
          {"time_setup", r.time_setup},
          {"time_setup_msc", r.time_setup_msc},
          {"comment", r.comment},
          {"magic", r.magic != 0 ? r.magic : static_cast<qint64>(MAGIC)}};
}

std::pair<qint64, qint64> range_args(const Json& from_dt, const Json& to_dt, qint64 now_s) {
  const auto from = to_int(from_dt);
  const auto to = to_int(to_dt);
  return {from ? *from : 0, to ? *to : now_s + 86400};
}

}  // namespace demo_engine_orders_cpp

Result<std::pair<double, double>> DemoRepo::current_prices_locked(std::string_view account_no,
                                                                  const DemoSymbolSpec& spec) {
  using Prices = Result<std::pair<double, double>>;
  if (auto q = market_quote_for_spec_locked(spec)) return Prices::success({q->bid, q->ask});
  const auto q = _quote_locked(account_no, spec);
  if (q.ok) return Prices::success({q.data.bid, q.data.ask});
  return Failure{q.error.empty() ? "market price is not available" : q.error};
}

// The start every operation on one ticket shares: the ticket check before the
// lock, then under it the account's sync and its open position (or placed
// order) of that ticket, refused when missing or of another symbol.
template <class Row, class Body>
Result<Json> DemoRepo::on_ticket(std::string_view account_no, qint64 ticket, std::string_view symbol,
                                 Body&& body) {
  constexpr bool position = std::is_same_v<Row, DemoPositionRow>;
  if (ticket <= 0) return Failure{position ? "position ticket is required" : "order ticket is required"};
  return guarded(Json::object(), [&]() -> Result<Json> {
    const std::string number = trimmed(account_no);
    _sync_locked(number);
    std::optional<Row> row;
    if constexpr (position) {
      row = open_position_row_locked(number, ticket);
    } else {
      row = placed_pending_row_locked(number, ticket);
    }
    if (!row) return Failure{position ? "position not found" : "pending order not found"};
    if (demo_engine_orders_cpp::symbol_mismatch(symbol, row->symbol)) {
      return Failure{position ? "position symbol mismatch" : "pending-order symbol mismatch"};
    }
    return std::forward<Body>(body)(number, *row);
  });
}

qint64 DemoRepo::insert_position_locked(const DemoPositionRow& r) {
  begin_write_locked();
  Query q(*this,
          "INSERT INTO demo_positions (account_no, symbol, type, volume, price_open, sl, tp, magic, comment, "
          "time, "
          "time_msc, time_update, time_update_msc, swap, commission, closed, close_time, close_time_msc, "
          "close_price, close_reason, initial_volume, initial_sl, initial_tp, source_order_id) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0.0, 0.0, 0, 0, 0, 0.0, 0, ?, ?, ?, ?)");
  q.bind({r.account_no, r.symbol, r.type, r.volume, r.price_open, r.sl, r.tp, r.magic, r.comment, r.time,
          r.time_msc, r.time_update, r.time_update_msc, r.initial_volume, r.initial_sl, r.initial_tp,
          r.source_order_id});
  q.run();
  return db_.last_insert_rowid();
}

// ---- placing

// A new order once the gate, the symbol spec, the volume and the live
// quote have passed.
struct DemoRepo::NewOrder {
  std::string number{};
  std::string kind{};
  DemoSymbolSpec spec{};
  double lots = 0.0;
  double bid = 0.0;
  double ask = 0.0;
  std::string comment{};
  double sl_in = 0.0;  // as given: the level rules test these
  double tp_in = 0.0;
  double sl = 0.0;  // rounded; 0 for none
  double tp = 0.0;
  qint64 now_s = 0;
  qint64 now_ms = 0;

  double half_point() const { return 0.5 * spec.point; }
};

Result<Json> DemoRepo::order_create(std::string_view account_no, std::string_view symbol,
                                    std::string_view order_type, const Json& volume, const Json& price,
                                    const Json& sl, const Json& tp, std::string_view comment) {
  const std::string kind = to_lower(trim(order_type));
  const bool market = kind == "buy" || kind == "sell";
  if (!market && demo_engine_orders_cpp::pending_type(kind) == 0) return Failure{"unsupported order type"};

  return guarded(Json::object(), [&]() -> Result<Json> {
    Result<NewOrder> order = prepare_order_locked(account_no, symbol, kind, volume, sl, tp, comment);
    if (!order.ok) return Failure{order.error};
    return market ? place_market_locked(order.data) : place_pending_locked(order.data, price);
  });
}

Result<DemoRepo::NewOrder> DemoRepo::prepare_order_locked(std::string_view account_no,
                                                          std::string_view symbol, const std::string& kind,
                                                          const Json& volume, const Json& sl, const Json& tp,
                                                          std::string_view comment) {
  using namespace demo_engine_orders_cpp;
  const auto [allowed, refusal] = _catalog_trade_gate_locked(symbol);
  if (!allowed) return Failure{refusal};
  const auto spec = _spec_for_symbol_locked(symbol);
  if (!spec) {
    return Failure{
        "Trading metadata is not available for this symbol yet. Please refresh the symbol catalog and try "
        "again."};
  }
  NewOrder order;
  order.number = trimmed(account_no);
  order.kind = kind;
  order.spec = *spec;
  order.lots = _quantize_volume(*spec, volume);
  if (!(order.lots > 0)) return Failure{"invalid lot size"};

  _sync_locked(order.number);

  const auto quote = market_quote_for_spec_locked(*spec);
  if (!quote) return Failure{"Live market data is not active for " + spec->symbol};
  order.bid = quote->bid;
  order.ask = quote->ask;
  order.comment = trim(comment);
  if (order.comment.empty()) order.comment = _trade_open_comment("classic");
  order.sl_in = level_arg(sl);
  order.tp_in = level_arg(tp);
  order.sl = order.sl_in > 0 ? demo_rows::round_to(order.sl_in, spec->digits) : 0.0;
  order.tp = order.tp_in > 0 ? demo_rows::round_to(order.tp_in, spec->digits) : 0.0;
  std::tie(order.now_s, order.now_ms) = now_pair();
  return Result<NewOrder>::success(std::move(order));
}

Result<Json> DemoRepo::place_market_locked(const NewOrder& order) {
  const bool buy = order.kind == "buy";
  const double entry = buy ? order.ask : order.bid;
  if (!(entry > 0)) return Failure{"market price is not available"};
  const std::string wrong =
      demo_engine_orders_cpp::entry_level_error(buy, order.sl_in, order.tp_in, entry, order.half_point());
  if (!wrong.empty()) return Failure{wrong};

  DemoPositionRow row;
  row.account_no = order.number;
  row.symbol = order.spec.symbol;
  row.type = buy ? POSITION_TYPE_BUY : POSITION_TYPE_SELL;
  row.volume = order.lots;
  row.price_open = demo_rows::round_to(entry, order.spec.digits);
  row.sl = order.sl;
  row.tp = order.tp;
  row.magic = MAGIC;
  row.comment = order.comment;
  row.time = row.time_update = order.now_s;
  row.time_msc = row.time_update_msc = order.now_ms;
  row.initial_volume = order.lots;
  row.initial_sl = order.sl;
  row.initial_tp = order.tp;
  row.ticket = insert_position_locked(row);
  const qint64 deal = _record_deal_locked(demo_rows::entry_deal(row, row.ticket));
  commit_locked();
  _runtime_reload_position_locked(order.number, row.ticket, &_runtime_account_locked(order.number));
  return Result<Json>::success({{"retcode", RETCODE_DONE},
                                {"order", row.ticket},
                                {"position", row.ticket},
                                {"deal", deal},
                                {"price_open", row.price_open},
                                {"price_current", row.price_open},
                                {"sl", demo_rows::level_or_null(order.sl)},
                                {"tp", demo_rows::level_or_null(order.tp)},
                                {"comment", order.comment}});
}

Result<Json> DemoRepo::place_pending_locked(const NewOrder& order, const Json& price) {
  using namespace demo_engine_orders_cpp;
  const auto entry_in = to_finite(price);
  if (!entry_in || !(*entry_in > 0)) return Failure{"entry price is required"};
  const double entry = demo_rows::round_to(*entry_in, order.spec.digits);
  const double half = order.half_point();
  const std::string misplaced =
      placement_error(order.kind, entry, order.bid, order.ask, half, order.spec.digits);
  if (!misplaced.empty()) return Failure{misplaced};
  const std::string wrong = entry_level_error(is_buy_kind(order.kind), order.sl_in, order.tp_in, entry, half);
  if (!wrong.empty()) return Failure{wrong};

  // A double click or a retried request must not place the same order twice.
  if (const auto twin = _find_recent_duplicate_pending_locked(order, entry)) {
    return Result<Json>::success({{"retcode", RETCODE_PLACED},
                                  {"order", twin->ticket},
                                  {"ticket", twin->ticket},
                                  {"price_open", twin->price},
                                  {"price_current", twin->price},
                                  {"sl", demo_rows::level_or_null(twin->sl)},
                                  {"tp", demo_rows::level_or_null(twin->tp)},
                                  {"comment", twin->comment},
                                  {"deduped", true}});
  }

  begin_write_locked();
  qint64 ticket = 0;
  {
    Query q(*this,
            "INSERT INTO demo_pending_orders (account_no, symbol, type, type_name, volume, price, sl, tp, "
            "magic, comment, time_setup, time_setup_msc, state) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'placed')");
    q.bind({order.number, order.spec.symbol, pending_type(order.kind), order.kind, order.lots, entry,
            order.sl, order.tp, MAGIC, order.comment, order.now_s, order.now_ms});
    q.run();
    ticket = db_.last_insert_rowid();
  }
  commit_locked();
  _runtime_reload_pending_locked(order.number, ticket, &_runtime_account_locked(order.number));
  return Result<Json>::success({{"retcode", RETCODE_PLACED},
                                {"order", ticket},
                                {"ticket", ticket},
                                {"price_open", entry},
                                {"sl", demo_rows::level_or_null(order.sl)},
                                {"tp", demo_rows::level_or_null(order.tp)},
                                {"comment", order.comment}});
}

std::optional<DemoPendingRow> DemoRepo::_find_recent_duplicate_pending_locked(const NewOrder& order,
                                                                              double entry) {
  const double price_tol = std::max(0.5 * order.spec.point, 1e-12);
  const double volume_tol = std::max(0.25 * order.spec.volume_step, 1e-9);
  Query q(*this, std::string("SELECT ") + demo_rows::PENDING_COLUMNS +
                     " FROM demo_pending_orders WHERE account_no = ? AND state = 'placed' AND symbol = ? "
                     "AND type_name = ? AND comment = ? AND time_setup_msc >= ? "
                     "ORDER BY time_setup_msc DESC, ticket DESC");
  q.bind({order.number, order.spec.symbol, order.kind, order.comment,
          std::max<qint64>(0, order.now_ms - demo_engine_orders_cpp::kDuplicateWindowMs)});
  while (q.step()) {
    DemoPendingRow r = demo_rows::read_pending(q.statement());
    if (std::fabs(r.volume - order.lots) <= volume_tol && std::fabs(r.price - entry) <= price_tol &&
        std::fabs(r.sl - order.sl) <= price_tol && std::fabs(r.tp - order.tp) <= price_tol)
      return r;
  }
  return std::nullopt;
}

// ---- positions

std::pair<qint64, qint64> DemoRepo::position_change_time_locked(const DemoPositionRow& row,
                                                                const DemoSymbolSpec& spec) {
  const auto live = market_quote_for_spec_locked(spec);
  const qint64 effective = live ? _tick_effective_msc(*live) : 0;
  auto [when_s, when_ms] =
      effective > 0 ? std::make_pair(std::max<qint64>(1, effective / 1000), effective) : now_pair();
  // A stalled live feed gives a bar time from before the position opened or
  // last changed; stamped with it, a new level would be tested against
  // stored bars from before it was set.
  const qint64 open_ms = row.time_msc > 0 ? row.time_msc : row.time * 1000;
  const qint64 update_ms = row.time_update_msc > 0
                               ? row.time_update_msc
                               : (row.time_update > 0 ? row.time_update : row.time) * 1000;
  const qint64 floor_ms = std::max(open_ms, update_ms);
  if (floor_ms > when_ms) return {floor_ms / 1000, floor_ms};
  return {when_s, when_ms};
}

Result<Json> DemoRepo::position_modify(std::string_view account_no, long long ticket_in,
                                       std::string_view symbol, const Json& sl, const Json& tp) {
  using namespace demo_engine_orders_cpp;
  return on_ticket<DemoPositionRow>(
      account_no, ticket_in, symbol,
      [&](const std::string& number, const DemoPositionRow& row) -> Result<Json> {
        const qint64 ticket = row.ticket;
        const auto spec = _spec_for_symbol_locked(row.symbol);
        if (!spec) return Failure{"unsupported symbol"};

        const double new_sl = level_or_stored(sl, row.sl, spec->digits);
        const double new_tp = level_or_stored(tp, row.tp, spec->digits);
        const double quarter = 0.25 * spec->point;
        const bool sl_changed = std::fabs(new_sl - row.sl) > quarter;
        const bool tp_changed = std::fabs(new_tp - row.tp) > quarter;

        if ((sl_changed && new_sl > 0) || (tp_changed && new_tp > 0)) {
          const auto prices = current_prices_locked(number, *spec);
          if (!prices.ok) return Failure{prices.error};
          const std::string wrong =
              level_side_error(row.type, new_sl, sl_changed, new_tp, tp_changed, prices.data.first,
                               prices.data.second, 0.5 * spec->point, spec->digits);
          if (!wrong.empty()) return Failure{wrong};
        }

        const auto [when_s, when_ms] = position_change_time_locked(row, *spec);
        begin_write_locked();
        {
          Query q(*this,
                  "UPDATE demo_positions SET sl = ?, tp = ?, time_update = ?, time_update_msc = ? "
                  "WHERE account_no = ? AND ticket = ?");
          q.bind({new_sl, new_tp, when_s, when_ms, number, ticket});
          q.run();
        }
        if (sl_changed || tp_changed) {
          std::string note;
          if (sl_changed) note = "sl";
          if (tp_changed) note += note.empty() ? "tp" : ",tp";
          _record_position_event_locked(number, ticket, "modify", row.sl, new_sl, row.tp, new_tp, note,
                                        when_s, when_ms);
        } else {
          _invalidate_position_runtime_locked(ticket);
        }
        commit_locked();
        _runtime_reload_position_locked(number, ticket, &_runtime_account_locked(number));
        return Result<Json>::success({{"retcode", RETCODE_DONE},
                                      {"position", ticket},
                                      {"order", ticket},
                                      {"sl", demo_rows::level_or_null(new_sl)},
                                      {"tp", demo_rows::level_or_null(new_tp)}});
      });
}

Result<Json> DemoRepo::position_close(std::string_view account_no, long long ticket_in,
                                      std::string_view symbol, const Json& volume) {
  return on_ticket<DemoPositionRow>(
      account_no, ticket_in, symbol,
      [&](const std::string& number, const DemoPositionRow& row) -> Result<Json> {
        const auto spec = _spec_for_symbol_locked(row.symbol);
        if (!spec) return Failure{"symbol is not supported in Vantrel Demo"};
        const auto quote = _quote_locked(number, *spec);
        if (!quote.ok) return Failure{quote.error.empty() ? "market price is not available" : quote.error};
        const double price = row.type == POSITION_TYPE_SELL ? quote.data.ask : quote.data.bid;
        if (!(price > 0)) return Failure{"market price is not available"};

        std::optional<double> amount;
        if (!volume.is_null()) amount = to_finite(volume).value_or(0.0);
        Result<Json> result = _close_position_locked(number, row, price, DEAL_REASON_CLIENT, amount);
        if (!result.ok) {
          rollback_locked();
          return result;
        }
        commit_locked();
        DemoRuntimeAccount& rt = _runtime_account_locked(number);
        if (!(result.data.value("volume", 0.0) > 0) || result.data.value("retcode", 0) == RETCODE_DONE) {
          _runtime_remove_position_locked(rt, row.ticket);
        } else {
          _runtime_reload_position_locked(number, row.ticket, &rt);
        }
        return result;
      });
}

// ---- pending orders

Result<Json> DemoRepo::pending_order_modify(std::string_view account_no, long long order_ticket,
                                            std::string_view symbol, const Json& price, const Json& sl,
                                            const Json& tp) {
  using namespace demo_engine_orders_cpp;
  return on_ticket<DemoPendingRow>(
      account_no, order_ticket, symbol,
      [&](const std::string& number, const DemoPendingRow& row) -> Result<Json> {
        const qint64 ticket = row.ticket;
        const auto spec = _spec_for_symbol_locked(row.symbol);
        if (!spec) return Failure{"unsupported symbol"};

        double new_price = row.price;
        if (!price.is_null()) new_price = to_finite(price).value_or(0.0);
        if (!(new_price > 0)) return Failure{"entry price is invalid"};
        new_price = demo_rows::round_to(new_price, spec->digits);
        const double new_sl = level_or_stored(sl, row.sl, spec->digits);
        const double new_tp = level_or_stored(tp, row.tp, spec->digits);
        const std::string kind = to_lower(trim(row.type_name));
        const double half = 0.5 * spec->point;

        // An entry moved through the market would fill at a price never traded.
        if (std::fabs(new_price - row.price) > 0.25 * spec->point) {
          const auto prices = current_prices_locked(number, *spec);
          if (!prices.ok) return Failure{prices.error};
          const std::string misplaced =
              placement_error(kind, new_price, prices.data.first, prices.data.second, half, spec->digits);
          if (!misplaced.empty()) return Failure{misplaced};
        }
        const std::string wrong = entry_level_error(is_buy_kind(kind), new_sl, new_tp, new_price, half);
        if (!wrong.empty()) return Failure{wrong};

        // The new setup time restarts the duplicate window and the stored-bar
        // scan; it never goes back before the order's previous setup.
        auto [now_s, now_ms] = now_pair();
        const qint64 setup_ms = row.time_setup_msc > 0 ? row.time_setup_msc : row.time_setup * 1000;
        if (setup_ms > now_ms) std::tie(now_s, now_ms) = std::make_pair(setup_ms / 1000, setup_ms);
        begin_write_locked();
        {
          Query q(
              *this,
              "UPDATE demo_pending_orders SET price = ?, sl = ?, tp = ?, time_setup = ?, time_setup_msc = ? "
              "WHERE account_no = ? AND ticket = ?");
          q.bind({new_price, new_sl, new_tp, now_s, now_ms, number, ticket});
          q.run();
        }
        commit_locked();
        _runtime_reload_pending_locked(number, ticket, &_runtime_account_locked(number));
        return Result<Json>::success({{"retcode", RETCODE_DONE},
                                      {"order", ticket},
                                      {"ticket", ticket},
                                      {"price_open", new_price},
                                      {"sl", demo_rows::level_or_null(new_sl)},
                                      {"tp", demo_rows::level_or_null(new_tp)}});
      });
}

Result<Json> DemoRepo::pending_order_cancel(std::string_view account_no, long long order_ticket,
                                            std::string_view symbol) {
  return on_ticket<DemoPendingRow>(
      account_no, order_ticket, symbol,
      [&](const std::string& number, const DemoPendingRow& row) -> Result<Json> {
        begin_write_locked();
        {
          Query q(*this, "DELETE FROM demo_pending_orders WHERE account_no = ? AND ticket = ?");
          q.bind({number, row.ticket});
          q.run();
        }
        commit_locked();
        _runtime_remove_pending_locked(_runtime_account_locked(number), row.ticket);
        return Result<Json>::success(
            {{"retcode", RETCODE_DONE}, {"order", row.ticket}, {"ticket", row.ticket}});
      });
}

// ---- listings

Result<Json> DemoRepo::positions(std::string_view account_no, std::string_view symbol) {
  return guarded(Json::array(), [&]() -> Result<Json> {
    const std::string number = trimmed(account_no);
    _sync_locked(number);
    DemoRuntimeAccount& rt = _runtime_account_locked(number);
    const auto rows =
        demo_engine_orders_cpp::cached_by_ticket<RuntimePosition>(rt.live_trades_by_symbol, symbol);
    struct Priced {
      std::optional<DemoSymbolSpec> spec;
      std::optional<DemoQuote> quote;
    };
    std::map<std::string, Priced> priced;
    Json out = Json::array();
    for (RuntimePosition* p : rows) {
      // Until a live sync priced it, the position is priced from the current
      // quote, which falls back to stored bars.
      if (!p->priced_live || !(p->price_current > 0)) {
        auto it = priced.find(p->symbol);
        if (it == priced.end()) {
          Priced entry;
          entry.spec = _spec_for_symbol_locked(p->symbol);
          if (entry.spec) entry.quote = ok_value(_quote_locked(number, *entry.spec));
          it = priced.emplace(p->symbol, std::move(entry)).first;
        }
        const Priced& pr = it->second;
        if (pr.spec && pr.quote) {
          p->price_current = p->row.type == POSITION_TYPE_SELL ? pr.quote->ask : pr.quote->bid;
          p->floating_pl = demo_rows::round6(
              demo_rows::position_profit_at(*pr.spec, p->row, pr.quote->bid, pr.quote->ask));
        } else {
          p->price_current = p->row.price_open;
          p->floating_pl = 0.0;
        }
      }
      out.push_back(demo_engine_orders_cpp::position_json(*p));
    }
    return Result<Json>::success(std::move(out));
  });
}

Result<Json> DemoRepo::pending_orders(std::string_view account_no, std::string_view symbol) {
  return guarded(Json::array(), [&]() -> Result<Json> {
    const std::string number = trimmed(account_no);
    _sync_locked(number);
    DemoRuntimeAccount& rt = _runtime_account_locked(number);
    const auto rows =
        demo_engine_orders_cpp::cached_by_ticket<RuntimePending>(rt.pending_orders_by_symbol, symbol);
    Json out = Json::array();
    for (const RuntimePending* p : rows) out.push_back(demo_engine_orders_cpp::pending_json(p->row));
    return Result<Json>::success(std::move(out));
  });
}

Result<Json> DemoRepo::history(std::string_view account_no, std::string_view /*mode*/, const Json& from_dt,
                               const Json& to_dt, std::string_view symbol) {
  return guarded(Json::array(), [&]() -> Result<Json> {
    const std::string number = trimmed(account_no);
    _sync_locked(number);
    const auto [from, to] = demo_engine_orders_cpp::range_args(from_dt, to_dt, now_pair().first);
    const std::string filter = demo_rows::upper_trimmed(symbol);
    std::string sql =
        "SELECT ticket, order_id, position_id, symbol, type, entry, reason, volume, price, profit, swap, "
        "commission, magic, comment, time, time_msc FROM demo_deals WHERE account_no = ? AND time >= ? AND "
        "time <= ?";
    sql += filter.empty() ? "" : " AND symbol = ?";
    sql += " ORDER BY time ASC, ticket ASC";
    Query q(*this, sql);
    std::vector<sqlite::Value> params{number, from, to};
    if (!filter.empty()) params.emplace_back(filter);
    q.bind(params);
    Json out = Json::array();
    while (q.step()) {
      const auto& st = q.statement();
      const qint64 magic = st.column_int64(12);
      out.push_back({{"ticket", st.column_int64(0)},
                     {"order", st.column_int64(1)},
                     {"position_id", st.column_int64(2)},
                     {"position", st.column_int64(2)},
                     {"symbol", st.column_text(3)},
                     {"type", st.column_int64(4)},
                     {"entry", st.column_int64(5)},
                     {"reason", st.column_int64(6)},
                     {"volume", st.column_double(7)},
                     {"price", st.column_double(8)},
                     {"profit", st.column_double(9)},
                     {"swap", st.column_double(10)},
                     {"commission", st.column_double(11)},
                     {"magic", magic != 0 ? magic : static_cast<qint64>(MAGIC)},
                     {"comment", st.column_text(13)},
                     {"time", st.column_int64(14)},
                     {"time_msc", st.column_int64(15)}});
    }
    return Result<Json>::success(std::move(out));
  });
}

namespace demo_engine_orders_cpp {

struct DealRow {
  qint64 ticket = 0;
  int entry = 0;
  int reason = 0;
  double volume = 0.0;
  double price = 0.0;
  double profit = 0.0;
  double swap = 0.0;
  double commission = 0.0;
  std::string comment;
  qint64 time = 0;
  qint64 time_msc = 0;
};

struct EventRow {
  double old_sl = 0.0;
  double new_sl = 0.0;
  double old_tp = 0.0;
  double new_tp = 0.0;
};

qint64 close_time_of(const DemoPositionRow& r) {
  if (r.close_time != 0) return r.close_time;
  if (r.time_update != 0) return r.time_update;
  return r.time;
}

Json closed_trade(const DemoPositionRow& r, const std::vector<DealRow>& deals,
                  const std::vector<EventRow>& events, const std::optional<DemoSymbolSpec>& spec) {
  std::vector<const DealRow*> entries;
  std::vector<const DealRow*> exits;
  for (const auto& d : deals) (d.entry == DEAL_ENTRY_OUT ? exits : entries).push_back(&d);
  if (exits.empty()) return nullptr;

  double entry_volume = 0.0;
  double entry_value = 0.0;
  qint64 open_time = r.time > 0 ? r.time : 0;
  qint64 open_time_msc = r.time_msc > 0 ? r.time_msc : 0;
  std::string comment = r.comment;
  for (const DealRow* d : entries) {
    if (d->volume > 1e-9 && d->price > 0) {
      entry_volume += d->volume;
      entry_value += d->volume * d->price;
    }
    if (d->time > 0 && (open_time == 0 || d->time < open_time)) open_time = d->time;
    if (d->time_msc > 0 && (open_time_msc == 0 || d->time_msc < open_time_msc)) open_time_msc = d->time_msc;
    if (trim(comment).empty() && !trim(d->comment).empty()) comment = d->comment;
  }
  double exit_volume = 0.0;
  double exit_value = 0.0;
  double profit = 0.0;
  double swap = 0.0;
  double commission = 0.0;
  Json partials = Json::array();
  for (std::size_t i = 0; i < exits.size(); ++i) {
    const DealRow* d = exits[i];
    exit_volume += d->volume;
    exit_value += d->volume * d->price;
    profit += d->profit;
    swap += d->swap;
    commission += d->commission;
    if (i + 1 < exits.size()) {
      partials.push_back({{"deal_ticket", d->ticket},
                          {"time", d->time},
                          {"time_msc", d->time_msc},
                          {"volume", d->volume},
                          {"price", d->price},
                          {"profit", d->profit},
                          {"swap", d->swap},
                          {"commission", d->commission},
                          {"status_key", _deal_reason_key(d->reason)},
                          {"status", _deal_reason_label(d->reason)},
                          {"reason", d->reason}});
    }
  }
  const DealRow* last = exits.back();
  const double initial_volume =
      r.initial_volume > 1e-9 ? r.initial_volume : (entry_volume > 1e-9 ? entry_volume : exit_volume);
  const double entry_price = entry_volume > 1e-9 ? entry_value / entry_volume : r.price_open;
  const double exit_price = exit_volume > 1e-9 ? exit_value / exit_volume : r.close_price;
  const int close_reason = r.close_reason != 0 ? r.close_reason : last->reason;
  const qint64 close_time = r.close_time != 0 ? r.close_time : last->time;
  const qint64 close_time_msc = r.close_time_msc != 0 ? r.close_time_msc : last->time_msc;

  const double tol = spec ? std::max(0.25 * spec->point, 1e-12) : 1e-12;
  int sl_moves = 0;
  int sl_worse = 0;
  int tp_changes = 0;
  for (const auto& e : events) {
    if (std::fabs(e.new_sl - e.old_sl) > tol) {
      ++sl_moves;
      if (r.initial_sl > 0 && e.new_sl > 0) {
        const bool worse =
            r.type == POSITION_TYPE_SELL ? e.new_sl > r.initial_sl + tol : e.new_sl < r.initial_sl - tol;
        if (worse) ++sl_worse;
      }
    }
    if (std::fabs(e.new_tp - e.old_tp) > tol) ++tp_changes;
  }
  return {{"id", r.ticket},
          {"position_id", r.ticket},
          {"position", r.ticket},
          {"deal_ticket", last->ticket},
          {"symbol", r.symbol},
          {"side", r.type == POSITION_TYPE_SELL ? "SELL" : "BUY"},
          {"volume", initial_volume},
          {"entry_price", demo_rows::level_or_null(entry_price)},
          {"exit_price", demo_rows::level_or_null(exit_price)},
          {"swap", swap},
          {"commission", commission},
          {"profit", profit},
          {"open_time", open_time},
          {"open_time_msc", open_time_msc},
          {"close_time", close_time},
          {"close_time_msc", close_time_msc},
          {"close_reason", close_reason},
          {"close_reason_name", _deal_reason_key(close_reason)},
          {"status_key", _deal_reason_key(close_reason)},
          {"status", _deal_reason_label(close_reason)},
          {"comment", comment},
          {"partials", partials},
          {"partial_count", static_cast<int>(partials.size())},
          {"sl_move_count", sl_moves},
          {"sl_worse_count", sl_worse},
          {"tp_change_count", tp_changes}};
}

}  // namespace demo_engine_orders_cpp

Result<Json> DemoRepo::history_summary(std::string_view account_no, const Json& from_dt, const Json& to_dt,
                                       std::string_view symbol) {
  using namespace demo_engine_orders_cpp;
  // Read under the store's lock; the rows are built after it is let go, so
  // the live bars the charts push meanwhile wait only for the reads.
  std::vector<DemoPositionRow> closed;
  std::map<qint64, std::vector<DealRow>> deals;
  std::map<qint64, std::vector<EventRow>> events;
  std::map<std::string, std::optional<DemoSymbolSpec>> specs;
  const Result<Json> read = guarded(Json::array(), [&]() -> Result<Json> {
    const std::string number = trimmed(account_no);
    _sync_locked(number);
    const auto [from, to] = range_args(from_dt, to_dt, now_pair().first);
    const std::string filter = demo_rows::upper_trimmed(symbol);

    {
      Query q(*this, std::string("SELECT ") + demo_rows::POSITION_COLUMNS +
                         " FROM demo_positions WHERE account_no = ? AND closed = 1 ORDER BY ticket ASC");
      q.bind({number});
      while (q.step()) {
        DemoPositionRow r = demo_rows::read_position(q.statement());
        const qint64 at = close_time_of(r);
        if (at < from || at >= to) continue;
        if (!filter.empty() && demo_rows::upper_trimmed(r.symbol) != filter) continue;
        closed.push_back(std::move(r));
      }
    }
    if (closed.empty()) return Result<Json>::success(Json::array());
    // One read of the account's deals and events, grouped by position.
    {
      Query q(*this,
              "SELECT position_id, ticket, entry, reason, volume, price, profit, swap, commission, comment, "
              "time, "
              "time_msc FROM demo_deals WHERE account_no = ? ORDER BY time_msc ASC, time ASC, ticket ASC");
      q.bind({number});
      while (q.step()) {
        const auto& st = q.statement();
        DealRow d;
        d.ticket = st.column_int64(1);
        d.entry = static_cast<int>(st.column_int64(2));
        d.reason = static_cast<int>(st.column_int64(3));
        d.volume = st.column_double(4);
        d.price = st.column_double(5);
        d.profit = st.column_double(6);
        d.swap = st.column_double(7);
        d.commission = st.column_double(8);
        d.comment = st.column_text(9);
        d.time = st.column_int64(10);
        d.time_msc = st.column_int64(11);
        deals[st.column_int64(0)].push_back(std::move(d));
      }
    }
    {
      Query q(
          *this,
          "SELECT position_id, old_sl, new_sl, old_tp, new_tp FROM demo_position_events "
          "WHERE account_no = ? AND event_type = 'modify' ORDER BY position_id ASC, time_msc ASC, id ASC");
      q.bind({number});
      while (q.step()) {
        const auto& st = q.statement();
        events[st.column_int64(0)].push_back(
            {st.column_double(1), st.column_double(2), st.column_double(3), st.column_double(4)});
      }
    }
    for (const auto& r : closed)
      if (!specs.count(r.symbol)) specs.emplace(r.symbol, _spec_for_symbol_locked(r.symbol));
    return Result<Json>::success(Json::array());
  });
  if (!read.ok || closed.empty()) return read;
  return capture("demo closed trades", [&]() -> Result<Json> {
    std::vector<Json> rows;
    for (const auto& r : closed) {
      static const std::vector<DealRow> no_deals;
      static const std::vector<EventRow> no_events;
      auto dit = deals.find(r.ticket);
      auto eit = events.find(r.ticket);
      Json row = closed_trade(r, dit == deals.end() ? no_deals : dit->second,
                              eit == events.end() ? no_events : eit->second, specs.at(r.symbol));
      if (!row.is_null()) rows.push_back(std::move(row));
    }
    auto sort_key = [](const Json& row) -> qint64 {
      const qint64 msc = row["open_time_msc"].get<qint64>();
      if (msc != 0) return msc;
      const qint64 s = row["open_time"].get<qint64>();
      if (s != 0) return s * 1000;
      return row["close_time_msc"].get<qint64>();
    };
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const Json& a, const Json& b) { return sort_key(a) > sort_key(b); });
    Json out = Json::array();
    for (auto& row : rows) out.push_back(std::move(row));
    return Result<Json>::success(std::move(out));
  });
}

Result<Json> DemoRepo::symbols(std::string_view account_no) {
  return guarded(Json::array(), [&]() -> Result<Json> {
    ensure_account(account_no);
    Json out = Json::array();
    for (const auto& s : catalog_symbols()) out.push_back(s);
    return Result<Json>::success(std::move(out));
  });
}

}  // namespace vantrel
