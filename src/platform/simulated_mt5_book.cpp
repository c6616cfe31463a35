/*
 * Keeps a simulated trading book of positions, pending orders and deals as JSON rows, and lets
 * prices and trade requests act on it. Rows come in through the set_ methods, merge() or send();
 * advance() walks the clock forward, filling orders and closing positions whose levels are
 * crossed. Both paths meet in open() and close(), which add the deal rows, and account() adds the
 * resulting profit to a given account record. Rows taken on after the last advance() are checked
 * against ticks since that call, so bring the book up to the present before adding to it.
 */
#include "platform/simulated_mt5_book.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <cmath>
#include <map>

#include "core/field_rules.h"
#include "core/value_rules.h"

namespace vantrel {

namespace simulated_mt5_book_cpp {

// Seven days, 604,800,000 ms. It caps how many ticks advance() replays after a long pause.
constexpr qint64 kCatchUpMs = 7LL * 86'400'000;  // ticks further back are not looked at again
// Volumes closer than this count as equal, so binary rounding in lots neither refuses a full close
// nor leaves a sliver open.
constexpr double kVolumeEpsilon = 1e-9;
constexpr qint64 kEntryIn = 0;
constexpr qint64 kEntryOut = 1;
constexpr qint64 kReasonClient = 0;
constexpr qint64 kReasonExpert = 3;
constexpr qint64 kReasonStopLoss = 4;
constexpr qint64 kReasonTakeProfit = 5;
constexpr qint64 kOrderPlaced = 1;
constexpr qint64 kInvalidRequest = 10013;
constexpr qint64 kInvalidVolume = 10014;
constexpr qint64 kInvalidPrice = 10015;
constexpr qint64 kNoPrices = 10021;
constexpr qint64 kPositionGone = 10036;

// Returns a reference, so lookups copy nothing. A missing key or a record that is no object gives
// a shared null, which lets callers chain conversions without checks; the result must not outlive
// the record.
const Json& member(const Json& record, const char* key) {
  static const Json none;
  if (!record.is_object()) return none;
  const auto it = record.find(key);
  return it == record.end() ? none : *it;
}

// Keeps the sign, as profits may be negative. Missing, unreadable, infinite or NaN values become
// 0.
double number(const Json& record, const char* key) {
  const double v = _safe_float(member(record, key), 0.0);
  return std::isfinite(v) ? v : 0.0;
}

// For prices, stops and volumes, where 0 means "not set". Negative and non-finite values fold into
// 0 too, so callers need just one test, v > 0.
double level(const Json& value) {
  const double v = _safe_float(value, 0.0);
  return std::isfinite(v) && v > 0 ? v : 0.0;
}

// A positive "ticket" wins; otherwise the number under the other key is used. A row with neither
// yields 0, which by_ticket() drops.
qint64 ticket_of(const Json& row, const char* other) {
  const qint64 own = _safe_int(member(row, "ticket"), 0);
  return own > 0 ? own : _safe_int(member(row, other), 0);
}

// A ticket in the selection decides alone and the symbol is then ignored. With neither ticket nor
// symbol, the row is selected.
bool selected(const Json& row, const Mt5Selection& selection, const char* other) {
  if (selection.ticket) return ticket_of(row, other) == *selection.ticket;
  return selection.symbol.empty() || text_of(row, "symbol") == selection.symbol;
}

// The terminal's group filter: comma-separated masks with '*', a leading '!' excludes.
bool in_group(const std::string& symbol, const std::string& group) {
  // A blank filter lets the symbol through, unlike a filter whose masks all fail to match.
  if (trimmed(group).empty()) return true;
  bool included = false;
  for (const QString& part : QString::fromStdString(group).split(',', Qt::SkipEmptyParts)) {
    QString mask = part.trimmed();
    const bool exclude = mask.startsWith('!');
    if (exclude) mask.remove(0, 1);
    // The converted pattern is anchored, so a mask has to cover the whole symbol: "EUR*" matches
    // EURUSD, plain "EUR" does not.
    const QRegularExpression pattern(QRegularExpression::wildcardToRegularExpression(mask));
    if (pattern.match(QString::fromStdString(symbol)).hasMatch()) {
      // An exclusion wins wherever it stands: with "EUR*,!EURUSD" the first mask includes EURUSD
      // and the second still rejects it.
      if (exclude) return false;
      included = true;
    }
  }
  // A symbol that no mask matched is left out, so a filter made of exclusions alone selects
  // nothing.
  return included;
}

// Counts the move in ticks and values it by volume. A buy from 1.1000 to 1.1010 with tick size
// 0.0001, tick value 10 and volume 0.5 moves 10 ticks and gives 10 * 10 * 0.5 = 50.00; a sell over
// the same move gives -50.00.
double profit_of(qint64 type, qint64 buy, double open, double price, double volume,
                 const SimulatedSymbolMath& m) {
  // Written as negated comparisons so that NaN is caught as well. A zero tick size would divide by
  // zero, and without an open or current price there is no move to value.
  if (!(m.tick_size > 0) || !(open > 0) || !(price > 0)) return 0.0;
  const double move = type == buy ? price - open : open - price;
  return round_half_even(move / m.tick_size * m.tick_value * volume, 2);
}

// Collects the values of one deal before deal_row() turns them into a row. at_ms is on the book's
// own clock; the broker offset is added during that conversion.
struct Deal {
  qint64 ticket = 0;
  qint64 order = 0;
  qint64 position_id = 0;
  std::string symbol;
  qint64 magic = 0;
  qint64 type = 0;
  qint64 entry = kEntryIn;
  qint64 reason = kReasonClient;
  double volume = 0.0;
  double price = 0.0;
  double profit = 0.0;
  std::string comment;
  qint64 at_ms = 0;
};

// Times on the broker clock, as the terminal reports them.
Json deal_row(const Deal& d, qint64 offset_s) {
  // With an offset of 7200 s, 7,200,000 ms are added. Both time fields derive from this one value,
  // so the seconds always agree with the milliseconds.
  const qint64 broker_ms = d.at_ms + offset_s * 1000;
  return Json{{"ticket", d.ticket},
              {"order", d.order},
              {"time", broker_ms / 1000},
              {"time_msc", broker_ms},
              {"type", d.type},
              {"entry", d.entry},
              {"magic", d.magic},
              {"position_id", d.position_id},
              {"reason", d.reason},
              {"volume", d.volume},
              {"price", d.price},
              {"commission", 0.0},
              {"swap", 0.0},
              {"profit", d.profit},
              {"fee", 0.0},
              {"symbol", d.symbol},
              {"comment", d.comment}};
}

// Changes a figure the record already holds as a number and never adds a key, so an account record
// keeps its shape. The sum is rounded to cents.
void add_to(Json& record, const char* key, double amount) {
  const auto it = record.find(key);
  if (it == record.end() || !it->is_number()) return;
  *it = round_half_even(_safe_float(*it) + amount, 2);
}

// The map points into the given array, which must stay alive and unchanged while the map is used.
// Rows without a positive ticket are skipped, and of rows sharing a ticket the last one wins.
std::map<qint64, const Json*> by_ticket(const Json& rows, const char* other) {
  std::map<qint64, const Json*> out;
  if (!rows.is_array()) return out;
  for (const Json& row : rows)
    if (const qint64 ticket = ticket_of(row, other); ticket > 0 && row.is_object()) out[ticket] = &row;
  return out;
}

}  // namespace simulated_mt5_book_cpp

namespace smb = simulated_mt5_book_cpp;

// Fires on the change from "not reached" to "reached", not on the state itself. The first look
// merely records the side: the sequence reached, not reached, reached fires at the third call,
// while reached, reached never fires.
bool SimulatedBook::Watch::crossed(bool reached) {
  if (!seen) {
    seen = true;
    armed = !reached;
    return false;
  }
  const bool fire = armed && reached;
  armed = !reached;
  return fire;
}

// Counts upward and skips numbers already taken by a row in the book, since given rows bring
// tickets of their own. The counter is not reset when rows are replaced, so numbers keep growing.
qint64 SimulatedBook::next_ticket() {
  const auto used = [this](qint64 t) {
    return position_index(t) || order_index(t) ||
           std::any_of(deals_.begin(), deals_.end(),
                       [t](const Json& d) { return smb::ticket_of(d, "") == t; });
  };
  do {
    ++last_ticket_;
  } while (used(last_ticket_));
  return last_ticket_;
}

// The index holds until positions_ next changes; after an erase or a replacement it has to be
// looked up again.
std::optional<std::size_t> SimulatedBook::position_index(qint64 ticket) const {
  for (std::size_t i = 0; i < positions_.size(); ++i)
    if (smb::ticket_of(positions_[i].row, "identifier") == ticket) return i;
  return std::nullopt;
}

std::optional<std::size_t> SimulatedBook::order_index(qint64 ticket) const {
  for (std::size_t i = 0; i < orders_.size(); ++i)
    if (smb::ticket_of(orders_[i].row, "order") == ticket) return i;
  return std::nullopt;
}

// ---- the levels

namespace simulated_mt5_book_cpp {

// Order type numbers are asked of the prices object instead of being fixed here, so the
// comparisons below agree with the constants it hands out. The constructor overrides the default
// values.
struct Sides {
  qint64 buy = 0;
  qint64 buy_limit = 2, sell_limit = 3, buy_stop = 4, sell_stop = 5;
  explicit Sides(const SimulatedPrices& p)
      : buy(p.constant("ORDER_TYPE_BUY")),
        buy_limit(p.constant("ORDER_TYPE_BUY_LIMIT")),
        sell_limit(p.constant("ORDER_TYPE_SELL_LIMIT")),
        buy_stop(p.constant("ORDER_TYPE_BUY_STOP")),
        sell_stop(p.constant("ORDER_TYPE_SELL_STOP")) {}
  bool pending(qint64 type) const {
    return type == buy_limit || type == sell_limit || type == buy_stop || type == sell_stop;
  }
  bool buys(qint64 type) const { return type == buy_limit || type == buy_stop; }
};

// Whether a pending order of this type at this price is due at the quote.
bool due(const Sides& s, qint64 type, double price, const SimulatedQuote& q) {
  // An order without a price is never due. Without this test a stored 0 would make a buy stop due
  // at any positive ask.
  if (!(price > 0)) return false;
  // Buys are measured at the ask and sells at the bid. A limit waits for a better price and a stop
  // for a worse one: a buy limit at 1.1000 is due at ask 1.0999, a buy stop at 1.1000 is due at
  // ask 1.1001.
  if (type == s.buy_limit) return q.ask <= price;
  if (type == s.sell_limit) return q.bid >= price;
  if (type == s.buy_stop) return q.ask >= price;
  if (type == s.sell_stop) return q.bid <= price;
  return false;
}

// A buy closes at the bid, a sell at the ask.
bool stop_reached(qint64 type, qint64 buy, double sl, const SimulatedQuote& q) {
  // A level of 0 means that none is set. Without the check, a sell with no stop would count as
  // stopped at any ask.
  if (!(sl > 0)) return false;
  return type == buy ? q.bid <= sl : q.ask >= sl;
}
bool target_reached(qint64 type, qint64 buy, double tp, const SimulatedQuote& q) {
  if (!(tp > 0)) return false;
  return type == buy ? q.bid >= tp : q.ask <= tp;
}

}  // namespace simulated_mt5_book_cpp

// Starts the trigger afresh and feeds it the present state as its first look, which cannot fire.
// An order already due when it is taken on thus waits until the price has left its level and come
// back.
void SimulatedBook::arm(Order& order, const SimulatedPrices& prices, qint64 now_ms) const {
  order.trigger = {};
  const std::optional<SimulatedQuote> q = prices.quote(text_of(order.row, "symbol"), now_ms);
  // With no quote the trigger stays unseen, and the first quote that step() gets for the order
  // does the arming instead.
  if (!q) return;
  const smb::Sides sides(prices);
  (void)order.trigger.crossed(smb::due(sides, _safe_int(smb::member(order.row, "type"), -1),
                                       smb::level(smb::member(order.row, "price_open")), *q));
}

// Does for both exit levels what the order version does for the entry price. Must run again
// whenever "sl" or "tp" changes, as the old side says nothing about a new level.
void SimulatedBook::arm(Position& position, const SimulatedPrices& prices, qint64 now_ms) const {
  position.sl = {};
  position.tp = {};
  const std::optional<SimulatedQuote> q = prices.quote(text_of(position.row, "symbol"), now_ms);
  if (!q) return;
  const qint64 type = _safe_int(smb::member(position.row, "type"), -1);
  const qint64 buy = prices.constant("ORDER_TYPE_BUY");
  (void)position.sl.crossed(smb::stop_reached(type, buy, smb::level(smb::member(position.row, "sl")), *q));
  (void)position.tp.crossed(smb::target_reached(type, buy, smb::level(smb::member(position.row, "tp")), *q));
}

// ---- what the book lists

SimulatedBook::Position SimulatedBook::given_position(const Json& row, const SimulatedPrices& prices,
                                                      qint64 now_ms) const {
  Position p;
  p.row = row;
  p.given = true;
  // The profit the row arrived with is taken to be part of the account record already; account()
  // subtracts it so that it is not counted twice.
  p.given_profit = smb::number(row, "profit");
  // The quote at arrival is the baseline for reprice(): while bid and ask stay equal to it, the
  // row keeps the figures it came with.
  p.priced = prices.quote(text_of(row, "symbol"), now_ms);
  arm(p, prices, now_ms);
  return p;
}

SimulatedBook::Order SimulatedBook::given_order(const Json& row, const SimulatedPrices& prices,
                                                qint64 now_ms) const {
  Order o;
  o.row = row;
  arm(o, prices, now_ms);
  return o;
}

// Replaces the whole list. Input that is no array leaves it empty, and elements that are no
// objects are dropped.
void SimulatedBook::set_positions(const Json& rows, const SimulatedPrices& prices, qint64 now_ms) {
  positions_.clear();
  if (!rows.is_array()) return;
  for (const Json& row : rows)
    if (row.is_object()) positions_.push_back(given_position(row, prices, now_ms));
}

void SimulatedBook::set_orders(const Json& rows, const SimulatedPrices& prices, qint64 now_ms) {
  orders_.clear();
  if (!rows.is_array()) return;
  for (const Json& row : rows)
    if (row.is_object()) orders_.push_back(given_order(row, prices, now_ms));
}

void SimulatedBook::set_deals(const Json& rows) {
  deals_.clear();
  if (!rows.is_array()) return;
  for (const Json& row : rows)
    if (row.is_object()) deals_.push_back(row);
}

// Applies the difference between two snapshots rather than the second one itself, so whatever the
// book has done on its own since then survives for rows the snapshots agree on.
void SimulatedBook::merge(const Json& before, const Json& after, const SimulatedPrices& prices,
                          qint64 now_ms) {
  const auto was = smb::by_ticket(smb::member(before, "positions"), "identifier");
  const auto now = smb::by_ticket(smb::member(after, "positions"), "identifier");
  for (const auto& [ticket, row] : now) {
    // A row equal in both snapshots is left alone. Taking it again would undo repricing and bring
    // back a position that a stop has closed meanwhile.
    if (const auto it = was.find(ticket); it != was.end() && *it->second == *row) continue;
    Position p = given_position(*row, prices, now_ms);
    if (const auto at = position_index(ticket)) {
      // A changed row replaces the position outright, with a new profit baseline, quote and
      // triggers.
      positions_[*at] = std::move(p);
    } else {
      positions_.push_back(std::move(p));
    }
  }
  for (const auto& [ticket, row] : was) {
    // A position gone from the newer snapshot is closed rather than erased, so that a deal and its
    // profit are recorded. One the book has already closed itself has no index and is skipped.
    const auto at = now.count(ticket) ? std::nullopt : position_index(ticket);
    if (!at) continue;
    const Json& kept = positions_[*at].row;
    const std::optional<SimulatedQuote> q = prices.quote(text_of(kept, "symbol"), now_ms);
    const bool buys = _safe_int(smb::member(kept, "type"), -1) == prices.constant("ORDER_TYPE_BUY");
    // Takes the side a close would get: bid for a buy, ask for a sell. Without a quote the row's
    // last price serves, and failing that the open price, which makes the profit 0.
    double price = q ? (buys ? q->bid : q->ask) : smb::level(smb::member(kept, "price_current"));
    if (!(price > 0)) price = smb::level(smb::member(kept, "price_open"));
    const qint64 deal = next_ticket();
    close(*at, smb::number(kept, "volume"), price, smb::kReasonClient, "", prices, now_ms, {deal, deal});
  }

  const auto orders_were = smb::by_ticket(smb::member(before, "orders"), "order");
  const auto orders_now = smb::by_ticket(smb::member(after, "orders"), "order");
  for (const auto& [ticket, row] : orders_now) {
    if (const auto it = orders_were.find(ticket); it != orders_were.end() && *it->second == *row) continue;
    Order o = given_order(*row, prices, now_ms);
    if (const auto at = order_index(ticket)) {
      orders_[*at] = std::move(o);
    } else {
      orders_.push_back(std::move(o));
    }
  }
  // A vanished order is simply erased, with no deal, since nothing was traded.
  for (const auto& [ticket, row] : orders_were)
    if (!orders_now.count(ticket))
      if (const auto at = order_index(ticket)) orders_.erase(orders_.begin() + static_cast<long>(*at));

  const auto deals_were = smb::by_ticket(smb::member(before, "deals"), "");
  const auto deals_now = smb::by_ticket(smb::member(after, "deals"), "");
  const auto deal_index = [this](qint64 ticket) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < deals_.size(); ++i)
      if (smb::ticket_of(deals_[i], "") == ticket) return i;
    return std::nullopt;
  };
  // Deals are added, replaced or erased as plain rows. The realized total is not touched here; it
  // grows in close() alone.
  for (const auto& [ticket, row] : deals_now) {
    if (const auto it = deals_were.find(ticket); it != deals_were.end() && *it->second == *row) continue;
    if (const auto at = deal_index(ticket)) {
      deals_[*at] = *row;
    } else {
      deals_.push_back(*row);
    }
  }
  for (const auto& [ticket, row] : deals_were)
    if (!deals_now.count(ticket))
      if (const auto at = deal_index(ticket)) deals_.erase(deals_.begin() + static_cast<long>(*at));
}

Json SimulatedBook::positions(const Mt5Selection& selection) const {
  Json out = Json::array();
  for (const Position& p : positions_)
    if (smb::selected(p.row, selection, "identifier")) out.push_back(p.row);
  return out;
}

Json SimulatedBook::orders(const Mt5Selection& selection) const {
  Json out = Json::array();
  for (const Order& o : orders_)
    if (smb::selected(o.row, selection, "order")) out.push_back(o.row);
  return out;
}

// Both bounds are inclusive and in seconds. They are compared with the row's "time", which for
// deals made here lies on the broker clock.
Json SimulatedBook::deals(qint64 from_s, qint64 to_s, const std::string& group) const {
  Json out = Json::array();
  for (const Json& deal : deals_) {
    const qint64 time = _safe_int(smb::member(deal, "time"), 0);
    if (time < from_s || time > to_s) continue;
    if (!smb::in_group(text_of(deal, "symbol"), group)) continue;
    out.push_back(deal);
  }
  return out;
}

Json SimulatedBook::account(Json record) const {
  if (!record.is_object()) return record;
  // The record already contains the profit given positions came with, so only the change since
  // then is added. If a position given at 30 is closed whole at 50, balance rises by 50, profit
  // falls by 30, and equity rises by 20.
  double floating = -given_closed_;
  for (const Position& p : positions_)
    floating += smb::number(p.row, "profit") - (p.given ? p.given_profit : 0.0);
  // With nothing to add, the record goes back as it came, without its figures being rounded.
  if (realized_ == 0.0 && floating == 0.0) return record;
  smb::add_to(record, "balance", realized_);
  smb::add_to(record, "profit", floating);
  smb::add_to(record, "equity", realized_ + floating);
  smb::add_to(record, "margin_free", realized_ + floating);
  return record;
}

// ---- time passing

void SimulatedBook::advance(const SimulatedPrices& prices, qint64 now_ms) {
  // Nothing can trigger in an empty book, but the clock still moves on, so rows added later are
  // not checked against this stretch of time.
  if (orders_.empty() && positions_.empty()) {
    advanced_ms_ = std::max(advanced_ms_, now_ms);
    return;
  }
  // A clock that stands still or runs backward replays nothing; the check at now_ms below still
  // takes place.
  if (now_ms > advanced_ms_) {
    const auto moving = [&](const Json& row) { return prices.moves(text_of(row, "symbol")); };
    // The replay is worth its cost only if some row's symbol has a moving price. Fixed quotes get
    // the single check at the end.
    const bool watched =
        std::any_of(orders_.begin(), orders_.end(), [&](const Order& o) { return moving(o.row); }) ||
        std::any_of(positions_.begin(), positions_.end(), [&](const Position& p) { return moving(p.row); });
    // On the first call advanced_ms_ may still be 0, and then there is no earlier moment to replay
    // from.
    if (watched && advanced_ms_ > 0) {
      const qint64 tick = std::max<qint64>(1, prices.tick_ms());
      const qint64 from = std::max(advanced_ms_, now_ms - smb::kCatchUpMs);
      // Starts at the first tick boundary strictly after the last time covered: with a tick of
      // 100, both 1000 and 1050 lead to 1100. No tick is replayed twice, and a level touched
      // briefly between two calls is still noticed.
      for (qint64 at = from - from % tick + tick; at <= now_ms; at += tick) step(prices, at, true);
    }
    advanced_ms_ = now_ms;
  }
  // Covers fixed quotes and the remainder after the last full tick. Looking at a moving symbol
  // again at the same price is harmless, because a trigger fires on a change.
  step(prices, now_ms, false);
  for (Position& p : positions_) reprice(p, prices, now_ms);
}

// Orders go before positions, so a position opened by a fill is looked at in the same step. open()
// has then already armed its levels if there was a quote.
void SimulatedBook::step(const SimulatedPrices& prices, qint64 at_ms, bool moving_only) {
  const smb::Sides sides(prices);
  const auto quote_for = [&](const Json& row) -> std::optional<SimulatedQuote> {
    const std::string symbol = text_of(row, "symbol");
    if (moving_only && !prices.moves(symbol)) return std::nullopt;
    std::optional<SimulatedQuote> q = prices.quote(symbol, at_ms);
    // A fixed quote has no tick times of its own: what it brings about happens now.
    if (q && !prices.moves(symbol)) q->time_ms = at_ms;
    return q;
  };
  for (std::size_t i = 0; i < orders_.size();) {
    Order& o = orders_[i];
    const std::optional<SimulatedQuote> q = quote_for(o.row);
    if (q && o.trigger.crossed(smb::due(sides, _safe_int(smb::member(o.row, "type"), -1),
                                        smb::level(smb::member(o.row, "price_open")), *q))) {
      fill(i, prices, q->time_ms);
      // fill() erased this order and the next one moved into its place, so the index stays where
      // it is.
      continue;
    }
    ++i;
  }
  for (std::size_t i = 0; i < positions_.size();) {
    Position& p = positions_[i];
    const std::optional<SimulatedQuote> q = quote_for(p.row);
    if (!q) {
      ++i;
      continue;
    }
    const qint64 type = _safe_int(smb::member(p.row, "type"), -1);
    const double sl = smb::level(smb::member(p.row, "sl"));
    const double tp = smb::level(smb::member(p.row, "tp"));
    // Both triggers are asked before either result is used. Joining the calls with || would skip
    // the target whenever the stop fires, leaving its state behind.
    const bool stopped = p.sl.crossed(smb::stop_reached(type, sides.buy, sl, *q));
    const bool taken = p.tp.crossed(smb::target_reached(type, sides.buy, tp, *q));
    if (stopped || taken) {
      const int digits = prices.math(text_of(p.row, "symbol")).digits;
      // If both fire on one quote the stop wins. The close is booked at the level itself, not at
      // the quote that passed it.
      const double at = stopped ? sl : tp;
      // With 5 digits a stop at 1.095 gives the comment "[sl 1.09500]".
      const std::string comment = std::string(stopped ? "[sl " : "[tp ") + format_fixed(at, digits) + "]";
      const qint64 deal = next_ticket();
      // Passing the full held volume makes close() erase the position, which is why the loop
      // continues without advancing the index.
      close(i, smb::number(p.row, "volume"), at, stopped ? smb::kReasonStopLoss : smb::kReasonTakeProfit,
            comment, prices, q->time_ms, {deal, deal});
      continue;
    }
    ++i;
  }
}

void SimulatedBook::fill(std::size_t index, const SimulatedPrices& prices, qint64 at_ms) {
  // A copy is needed, as the row is erased on the next line and its fields are read afterwards.
  const Json order = orders_[index].row;
  orders_.erase(orders_.begin() + static_cast<long>(index));
  const smb::Sides sides(prices);
  Opening o;
  // The order's ticket lives on as the position's ticket and identifier, so the position can be
  // traced back to the order. The deal gets a number of its own.
  o.tickets.order = smb::ticket_of(order, "order");
  o.tickets.deal = next_ticket();
  o.symbol = text_of(order, "symbol");
  o.type =
      sides.buys(_safe_int(smb::member(order, "type"), -1)) ? sides.buy : prices.constant("ORDER_TYPE_SELL");
  o.magic = _safe_int(smb::member(order, "magic"), 0);
  // The remaining volume counts; the initial volume steps in when the row has no positive
  // remaining one.
  o.volume = smb::level(smb::member(order, "volume_current"));
  if (!(o.volume > 0)) o.volume = smb::level(smb::member(order, "volume_initial"));
  // Fills at the order's own price even if the quote has jumped past it, so there is no slippage.
  o.price = smb::level(smb::member(order, "price_open"));
  o.sl = smb::level(smb::member(order, "sl"));
  o.tp = smb::level(smb::member(order, "tp"));
  o.comment = text_of(order, "comment");
  o.at_ms = at_ms;
  open(o, prices);
}

// Adds a position and its entry deal. The order ticket is written as the position's ticket and
// identifier and as the deal's position_id, which ties the rows together. Callers have validated
// the values beforehand.
void SimulatedBook::open(const Opening& o, const SimulatedPrices& prices) {
  const qint64 broker_ms = o.at_ms + prices.broker_offset_s() * 1000;
  const qint64 reason = o.magic > 0 ? smb::kReasonExpert : smb::kReasonClient;
  Position p;
  p.row = Json{{"ticket", o.tickets.order},
               {"identifier", o.tickets.order},
               {"time", broker_ms / 1000},
               {"time_msc", broker_ms},
               {"time_update", broker_ms / 1000},
               {"time_update_msc", broker_ms},
               {"type", o.type},
               {"magic", o.magic},
               {"reason", reason},
               {"volume", o.volume},
               {"price_open", o.price},
               {"sl", o.sl},
               {"tp", o.tp},
               {"price_current", o.price},
               {"swap", 0.0},
               {"profit", 0.0},
               {"symbol", o.symbol},
               {"comment", o.comment}};
  // A position opened here has no earlier quote, so this fills in price and profit at once. A buy
  // opened at the ask is valued at the bid and therefore starts with the spread as a loss.
  reprice(p, prices, o.at_ms);
  arm(p, prices, o.at_ms);
  positions_.push_back(std::move(p));
  smb::Deal d;
  d.ticket = o.tickets.deal;
  d.order = o.tickets.order;
  d.position_id = o.tickets.order;
  d.symbol = o.symbol;
  d.magic = o.magic;
  d.type = o.type;
  d.entry = smb::kEntryIn;
  d.reason = reason;
  d.volume = o.volume;
  d.price = o.price;
  d.comment = o.comment;
  d.at_ms = o.at_ms;
  deals_.push_back(smb::deal_row(d, prices.broker_offset_s()));
}

// Records the exit deal and its profit, then erases the position or shrinks it. The index must be
// valid, and a full close shifts later positions down by one.
void SimulatedBook::close(std::size_t index, double volume, double price, qint64 reason,
                          const std::string& comment, const SimulatedPrices& prices, qint64 at_ms,
                          const Tickets& tickets) {
  Position& p = positions_[index];
  const std::string symbol = text_of(p.row, "symbol");
  const qint64 type = _safe_int(smb::member(p.row, "type"), -1);
  const qint64 buy = prices.constant("ORDER_TYPE_BUY");
  const double held = smb::number(p.row, "volume");
  // Callers accept a volume slightly above the held one; capping it keeps the deal from exceeding
  // the position.
  const double closed = std::min(volume, held);
  const double profit =
      smb::profit_of(type, buy, smb::number(p.row, "price_open"), price, closed, prices.math(symbol));
  smb::Deal d;
  d.ticket = tickets.deal;
  d.order = tickets.order;
  d.position_id = smb::ticket_of(p.row, "identifier");
  d.symbol = symbol;
  d.magic = _safe_int(smb::member(p.row, "magic"), 0);
  // Closing trades the other way, so the exit of a buy is listed as a sell and the reverse.
  d.type = type == buy ? prices.constant("ORDER_TYPE_SELL") : buy;
  d.entry = smb::kEntryOut;
  d.reason = reason;
  d.volume = closed;
  d.price = price;
  d.profit = profit;
  d.comment = comment;
  d.at_ms = at_ms;
  deals_.push_back(smb::deal_row(d, prices.broker_offset_s()));
  realized_ += profit;
  const double share = held > 0 ? closed / held : 1.0;
  if (p.given) {
    given_closed_ += p.given_profit * share;
    p.given_profit -= p.given_profit * share;
  }
  // Compares with the tolerance because subtracting lots may leave a tiny remainder instead of 0.
  if (held - closed <= smb::kVolumeEpsilon) {
    positions_.erase(positions_.begin() + static_cast<long>(index));
    return;
  }
  const qint64 broker_ms = at_ms + prices.broker_offset_s() * 1000;
  // Rounding removes binary noise: 0.3 - 0.1 yields 0.19999999999999998 and is stored as 0.2.
  p.row["volume"] = round_half_even(held - closed, 8);
  p.row["time_update"] = broker_ms / 1000;
  p.row["time_update_msc"] = broker_ms;
  // Forgetting the last quote makes reprice() calculate again even at an unchanged price, as the
  // profit now has to fit the smaller volume.
  p.priced.reset();
  p.given = false;  // its figures are the terminal's own from now on
  reprice(p, prices, at_ms);
}

void SimulatedBook::reprice(Position& p, const SimulatedPrices& prices, qint64 now_ms) const {
  const std::string symbol = text_of(p.row, "symbol");
  const std::optional<SimulatedQuote> q = prices.quote(symbol, now_ms);
  if (!q) return;
  // An unchanged quote leaves the row alone, so a given row keeps its reported figures instead of
  // recalculated ones.
  if (p.priced && p.priced->bid == q->bid && p.priced->ask == q->ask) return;
  // A given position that had no quote on arrival takes its first one as the baseline and is not
  // revalued until the next change.
  const bool first_sight = p.given && !p.priced;
  p.priced = q;
  if (first_sight) return;  // a given row keeps its figures until its quote moves
  const qint64 type = _safe_int(smb::member(p.row, "type"), -1);
  const qint64 buy = prices.constant("ORDER_TYPE_BUY");
  // Any other type has no known closing side, so its figures stay as they are.
  if (type != buy && type != prices.constant("ORDER_TYPE_SELL")) return;
  const double current = type == buy ? q->bid : q->ask;
  p.row["price_current"] = current;
  p.row["profit"] = smb::profit_of(type, buy, smb::number(p.row, "price_open"), current,
                                   smb::number(p.row, "volume"), prices.math(symbol));
}

// ---- trade requests

Json SimulatedBook::send(const Json& request, const SimulatedPrices& prices, qint64 now_ms,
                         const std::optional<Json>& scripted) {
  // A scripted reply goes back to the caller unchanged. The book follows it if its code means
  // success, using the reply's tickets; whatever apply() answers is dropped, so a request the book
  // refuses still gets the scripted answer.
  if (scripted) {
    const qint64 retcode = _safe_int(smb::member(*scripted, "retcode"), 0);
    if (retcode == prices.constant("TRADE_RETCODE_DONE") ||
        retcode == prices.constant("TRADE_RETCODE_PLACED") ||
        retcode == prices.constant("TRADE_RETCODE_DONE_PARTIAL"))
      (void)apply(
          request, prices, now_ms,
          {_safe_int(smb::member(*scripted, "order"), 0), _safe_int(smb::member(*scripted, "deal"), 0)});
    return *scripted;
  }
  // Empty tickets let the book assign its own numbers.
  const Reply r = apply(request, prices, now_ms, {});
  return Json{{"retcode", r.retcode}, {"comment", r.comment}, {"order", r.order}, {"deal", r.deal}};
}

SimulatedBook::Reply SimulatedBook::apply(const Json& request, const SimulatedPrices& prices, qint64 now_ms,
                                          const Tickets& tickets) {
  // Tested before the action is looked at, so with trading off nothing in the book changes, for
  // scripted successes too.
  if (!prices.trade_allowed()) return {MT5_RETCODE_AUTOTRADING_DISABLED, "AutoTrading disabled by client"};
  const qint64 action = _safe_int(smb::member(request, "action"), 0);
  // One action covers opening and closing: a positive "position" names the one to close, otherwise
  // a new position is opened.
  if (action == prices.constant("TRADE_ACTION_DEAL"))
    return _safe_int(smb::member(request, "position"), 0) > 0
               ? close_position(request, prices, now_ms, tickets)
               : open_position(request, prices, now_ms, tickets);
  if (action == prices.constant("TRADE_ACTION_PENDING")) return place_order(request, prices, now_ms, tickets);
  if (action == prices.constant("TRADE_ACTION_SLTP")) return change_position(request, prices, now_ms);
  if (action == prices.constant("TRADE_ACTION_MODIFY")) return change_order(request, prices, now_ms);
  if (action == prices.constant("TRADE_ACTION_REMOVE")) return remove_order(request, prices);
  return {smb::kInvalidRequest, "Invalid request"};
}

SimulatedBook::Reply SimulatedBook::open_position(const Json& request, const SimulatedPrices& prices,
                                                  qint64 now_ms, const Tickets& tickets) {
  const std::string symbol = text_of(request, "symbol");
  const qint64 type = _safe_int(smb::member(request, "type"), -1);
  const qint64 buy = prices.constant("ORDER_TYPE_BUY");
  if ((type != buy && type != prices.constant("ORDER_TYPE_SELL")) || !prices.listed_symbol(symbol))
    return {smb::kInvalidRequest, "Invalid request"};
  const double volume = smb::level(smb::member(request, "volume"));
  if (!(volume > 0)) return {smb::kInvalidVolume, "Invalid volume"};
  // A market order takes the quote, whatever price it names.
  const std::optional<SimulatedQuote> q = prices.quote(symbol, now_ms);
  // A buy pays the ask and a sell gets the bid. The requested price serves only when there is no
  // quote.
  const double price = q ? (type == buy ? q->ask : q->bid) : smb::level(smb::member(request, "price"));
  if (!(price > 0)) return {smb::kNoPrices, "No prices"};
  Opening o;
  // Tickets from a scripted reply take precedence. Otherwise order and deal share one number: if
  // the next free one is 101, both are 101.
  o.tickets.order = tickets.order > 0 ? tickets.order : next_ticket();
  o.tickets.deal = tickets.deal > 0 ? tickets.deal : o.tickets.order;
  o.symbol = symbol;
  o.type = type;
  o.magic = _safe_int(smb::member(request, "magic"), 0);
  o.volume = volume;
  o.price = price;
  o.sl = smb::level(smb::member(request, "sl"));
  o.tp = smb::level(smb::member(request, "tp"));
  o.comment = text_of(request, "comment");
  o.at_ms = now_ms;
  open(o, prices);
  return {prices.constant("TRADE_RETCODE_DONE"), "Request executed", o.tickets.order, o.tickets.deal};
}

SimulatedBook::Reply SimulatedBook::close_position(const Json& request, const SimulatedPrices& prices,
                                                   qint64 now_ms, const Tickets& tickets) {
  // The index is used up to close() below, so nothing in between may add or remove positions.
  const std::optional<std::size_t> at = position_index(_safe_int(smb::member(request, "position"), 0));
  if (!at) return {smb::kPositionGone, "Position not found"};
  const Json& row = positions_[*at].row;
  const double volume = smb::level(smb::member(request, "volume"));
  // A smaller volume is a partial close. A missing volume reads as 0 and is refused; it does not
  // mean "all".
  if (!(volume > 0) || volume > smb::number(row, "volume") + smb::kVolumeEpsilon)
    return {smb::kInvalidVolume, "Invalid volume"};
  const std::optional<SimulatedQuote> q = prices.quote(text_of(row, "symbol"), now_ms);
  const bool buys = _safe_int(smb::member(row, "type"), -1) == prices.constant("ORDER_TYPE_BUY");
  const double price = q ? (buys ? q->bid : q->ask) : smb::level(smb::member(request, "price"));
  if (!(price > 0)) return {smb::kNoPrices, "No prices"};
  // Whichever ticket is given stands in for the missing one: order 77 without a deal gives 77 for
  // both, and with neither a single new number serves both.
  const qint64 deal = tickets.deal > 0 ? tickets.deal : (tickets.order > 0 ? tickets.order : next_ticket());
  const qint64 order = tickets.order > 0 ? tickets.order : deal;
  const qint64 magic = _safe_int(smb::member(request, "magic"), 0);
  close(*at, volume, price, magic > 0 ? smb::kReasonExpert : smb::kReasonClient, text_of(request, "comment"),
        prices, now_ms, {order, deal});
  return {prices.constant("TRADE_RETCODE_DONE"), "Request executed", order, deal};
}

SimulatedBook::Reply SimulatedBook::change_position(const Json& request, const SimulatedPrices& prices,
                                                    qint64 now_ms) {
  const std::optional<std::size_t> at = position_index(_safe_int(smb::member(request, "position"), 0));
  if (!at) return {smb::kPositionGone, "Position not found"};
  Position& p = positions_[*at];
  // A key that is absent leaves its level alone, while one that is present with 0 removes the
  // level.
  for (const char* key : {"sl", "tp"})
    if (request.contains(key)) p.row[key] = smb::level(request[key]);
  const qint64 broker_ms = now_ms + prices.broker_offset_s() * 1000;
  p.row["time_update"] = broker_ms / 1000;
  p.row["time_update_msc"] = broker_ms;
  // Arming again keeps a level that the price has already passed from firing at once; the price
  // must first move back and then cross it.
  arm(p, prices, now_ms);
  return {prices.constant("TRADE_RETCODE_DONE"), "Request executed", 0, 0};
}

SimulatedBook::Reply SimulatedBook::place_order(const Json& request, const SimulatedPrices& prices,
                                                qint64 now_ms, const Tickets& tickets) {
  const smb::Sides sides(prices);
  const std::string symbol = text_of(request, "symbol");
  const qint64 type = _safe_int(smb::member(request, "type"), -1);
  if (!sides.pending(type) || !prices.listed_symbol(symbol)) return {smb::kInvalidRequest, "Invalid request"};
  const double volume = smb::level(smb::member(request, "volume"));
  if (!(volume > 0)) return {smb::kInvalidVolume, "Invalid volume"};
  const double price = smb::level(smb::member(request, "price"));
  // An order that would be due at once is on the wrong side of the market.
  const std::optional<SimulatedQuote> q = prices.quote(symbol, now_ms);
  // With ask 1.1950 a buy limit at 1.2000 would be due and is refused. Without a quote the side
  // cannot be judged, so any positive price is accepted.
  if (!(price > 0) || (q && smb::due(sides, type, price, *q))) return {smb::kInvalidPrice, "Invalid price"};
  const qint64 ticket = tickets.order > 0 ? tickets.order : next_ticket();
  const qint64 broker_ms = now_ms + prices.broker_offset_s() * 1000;
  Order o;
  o.row = Json{{"ticket", ticket},
               {"time_setup", broker_ms / 1000},
               {"time_setup_msc", broker_ms},
               {"type", type},
               {"type_time", _safe_int(smb::member(request, "type_time"), 0)},
               {"type_filling", _safe_int(smb::member(request, "type_filling"), 0)},
               {"state", smb::kOrderPlaced},
               {"magic", _safe_int(smb::member(request, "magic"), 0)},
               {"volume_initial", volume},
               {"volume_current", volume},
               {"price_open", price},
               {"sl", smb::level(smb::member(request, "sl"))},
               {"tp", smb::level(smb::member(request, "tp"))},
               {"symbol", symbol},
               {"comment", text_of(request, "comment")}};
  // Where a quote was available the order is known not to be due, so this arms it and the next
  // crossing fills it.
  arm(o, prices, now_ms);
  orders_.push_back(std::move(o));
  return {prices.constant("TRADE_RETCODE_DONE"), "Request executed", ticket, 0};
}

SimulatedBook::Reply SimulatedBook::change_order(const Json& request, const SimulatedPrices& prices,
                                                 qint64 now_ms) {
  const qint64 ticket = _safe_int(smb::member(request, "order"), 0);
  const std::optional<std::size_t> at = order_index(ticket);
  if (!at) return {smb::kInvalidRequest, "Order not found"};
  Order& o = orders_[*at];
  const smb::Sides sides(prices);
  const double given = smb::level(smb::member(request, "price"));
  // A request without a positive price keeps the current one, so the exit levels can be changed
  // alone.
  const double price = given > 0 ? given : smb::level(smb::member(o.row, "price_open"));
  const std::optional<SimulatedQuote> q = prices.quote(text_of(o.row, "symbol"), now_ms);
  // Checked before anything is written, so a refused change leaves the order as it was.
  if (q && smb::due(sides, _safe_int(smb::member(o.row, "type"), -1), price, *q))
    return {smb::kInvalidPrice, "Invalid price"};
  o.row["price_open"] = price;
  for (const char* key : {"sl", "tp"})
    if (request.contains(key)) o.row[key] = smb::level(request[key]);
  arm(o, prices, now_ms);
  return {prices.constant("TRADE_RETCODE_DONE"), "Request executed", ticket, 0};
}

// Erases the order without a deal; the reply returns its ticket, with 0 for the deal.
SimulatedBook::Reply SimulatedBook::remove_order(const Json& request, const SimulatedPrices& prices) {
  const qint64 ticket = _safe_int(smb::member(request, "order"), 0);
  const std::optional<std::size_t> at = order_index(ticket);
  if (!at) return {smb::kInvalidRequest, "Order not found"};
  orders_.erase(orders_.begin() + static_cast<long>(*at));
  return {prices.constant("TRADE_RETCODE_DONE"), "Request executed", ticket, 0};
}

}  // namespace vantrel
