#pragma once
// The broker-gateway stream reducer of the positions monitor: the events a
// poll drained from the gateway client and the client's mirror of the
// stream folded into one state per account and session, so that an older
// slice never overwrites a newer one, a position just opened or being
// partially closed stays on screen while the broker catches up, and a
// repeated snapshot is told apart by rounded signatures and redraws
// nothing. GUI thread only; what it reads of the window comes in as hooks.
#include <QtGlobal>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application/trading_runtime/gateway_position_rows.h"
#include "core/json.h"

namespace vantrel {

class Clock;

inline constexpr qint64 GATEWAY_RECENT_UPSERT_HOLD_MS = 4200;
inline constexpr std::size_t GATEWAY_STREAM_EVENT_LIMIT = 1000;
// How long a row the quote crossed out waits for the broker's close.
inline constexpr qint64 GATEWAY_QUOTE_CLOSE_MARK_MS = 5000;
// The field a result row carries while it waits: the crossed level's "tp" or "sl".
inline constexpr const char* GATEWAY_QUOTE_CLOSING_FIELD = "quote_closing";

// A take profit or stop loss the quote crossed: "tp" or "sl" and its level.
struct GatewayQuoteCrossing {
  std::string reason;
  double level = 0.0;
  double close_price = 0.0;
  bool operator==(const GatewayQuoteCrossing& other) const {
    return reason == other.reason && level == other.level;
  }
};
struct GatewayQuoteCloseMark {
  GatewayQuoteCrossing crossing;
  qint64 until_ms = 0;
};

// What the quote step reads of one stored row, read once when the row is
// stored, so that a tick values it without searching its members.
inline constexpr int GATEWAY_QUOTE_WRITTEN_FIELDS = 7;
struct GatewayQuoteRowInputs {
  std::string symbol;
  int side = -1;
  double entry = 0.0, volume = 0.0, tp = 0.0, sl = 0.0;
  double point = 0.0, point_value = 0.0, tick_size = 0.0, tick_value = 0.0, contract_size = 0.0;
  std::optional<double> profit;  // what the account's floating profit sums
  // The row's position quote signature, as read or last written.
  struct Written {
    SigValue price_current, last, profit, pl, profit_calculated;
    std::string profit_source;
    bool operator==(const Written&) const = default;
  } written;
  // Where each written field sits among the row's members; -1: not there.
  int member_at[GATEWAY_QUOTE_WRITTEN_FIELDS] = {-1, -1, -1, -1, -1, -1, -1};
};

// One account's stream as the reducer believes it; times are epoch ms of
// the data that brought each slice.
struct GatewayStreamState {
  std::vector<long long> position_order;  // tickets in insertion order
  std::map<long long, Json> positions_by_ticket;
  // The positions signature: each row's, by ascending ticket.
  std::map<long long, GatewayPositionSignature> position_signatures;
  bool positions_loaded = false;
  // What the raw rows of the last positions slice normalised to.
  GatewayPositionRowMemo position_memo;
  Json orders = Json::array();
  std::optional<GatewayOrdersSignature> orders_signature;
  bool orders_loaded = false;
  Json account = Json::object();
  std::optional<GatewayAccountSignature> account_signature;
  bool account_loaded = false;
  Json quote = Json::object();
  std::string quote_symbol;
  std::optional<GatewayQuoteSignature> quote_signature;
  bool quote_loaded = false;
  qint64 last_snapshot_positions_update_ms = 0;
  qint64 last_snapshot_orders_update_ms = 0;
  qint64 last_snapshot_account_update_ms = 0;
  qint64 last_snapshot_quote_update_ms = 0;
  std::map<long long, qint64> position_upsert_hold_until_ms;
  // Rows the quote crossed out, shown closing until the broker confirms;
  // a mark that ran out is spent and not set again for the same level.
  std::map<long long, GatewayQuoteCloseMark> quote_close_marks;
  std::map<long long, GatewayQuoteCrossing> quote_close_spent;
  // Dropped whenever its row is stored again or goes.
  std::map<long long, GatewayQuoteRowInputs> quote_inputs;
  // The result rows last handed out and each ticket's place in them: built
  // anew after a row is stored, dropped or marked; a pass in which quotes
  // only revalued rows writes their new values into them instead, once no
  // one holds them any more.
  std::shared_ptr<Json> result_positions;
  std::map<long long, std::size_t> result_at;
  bool result_stale = true;
  std::vector<long long> quote_revalued;
};

struct GatewayStreamResult {
  bool changed = false;  // positions, orders or account; quotes do not count
  bool positions_changed = false;
  bool orders_changed = false;
  bool account_changed = false;
  bool quote_changed = false;
  bool quote_pl_changed = false;
  // Newest update (else open) time first; the reducer's own rows, never null.
  std::shared_ptr<const Json> positions = std::make_shared<const Json>(Json::array());
  Json orders = Json::array();
  Json account = Json::object();
  Json quote = Json::object();
  std::string quote_symbol;
  bool orders_ok = false;
  bool account_ok = false;
};

// A partial-close hold as the reducer reads it: the expected volume, or
// nothing when no hold is active at the time asked.
using GatewayPartialHold = std::optional<double>;

struct GatewayStreamHooks {
  const Clock* clock = nullptr;
  std::function<GatewayPartialHold(const std::string& account_key, long long ticket, qint64 at_ms)> partial_hold;
  std::function<void(const std::string& account_key, long long ticket)> clear_partial_hold;
  // The account's remembered broker time context with an offset; empty when none.
  std::function<Json(const std::string& account_key)> cached_time_context;
  std::function<void(const Json& context, const std::string& account_key)> remember_time_context;
  // Broker to system symbols of the relay mapping account (0: none).
  std::function<GatewaySymbolResolver(long long account_id)> symbols;
  // A position the broker closed, with its last row.
  std::function<void(long long ticket, const Json& last_row, const std::string& account_key)> position_closed;
  std::function<bool()> tracing;  // the partial-close trace is on
  std::function<void(std::string_view stage, const Json& fields)> trace;
  // The symbol's trade math (`point`, `point_value_usd`, tick and contract
  // fields) the quote values its positions with; empty: none known.
  std::function<Json(const std::string& symbol)> trade_math;
};

// The quote step's rules over one position row and the stored quote.
// The close price: a buy's bid, a sell's ask, else the last price; none when not above 0.
std::optional<double> _quote_close_price(const Json& position, const Json& quote);
// The take profit (tested first) or stop loss the close price went strictly past.
std::optional<GatewayQuoteCrossing> _quote_tpsl_crossed_position(const Json& position, const Json& quote);
// The close price and, when entry, volume and side allow, the profit at it (2 places).
struct GatewayQuoteValue {
  std::optional<double> close_price;
  std::optional<double> profit;
};
GatewayQuoteValue _quote_profit_for_position(const Json& position, const Json& quote, const Json& trade_math);
// The contract size of the trade math overlaid by the position's own fields,
// else 100 for a symbol beginning "XAU", 5,000 for "XAG", 100,000 for a
// probable spot pair, else 1.
double _position_contract_size(const Json& position, const Json& trade_math, const std::string& symbol);

class GatewayStreamReducer {
 public:
  explicit GatewayStreamReducer(GatewayStreamHooks hooks);

  GatewayStreamResult _broker_gateway_reduce_stream_events(const std::string& session, const std::string& account_key,
                                                           long long account_id, const Json& events,
                                                           const Json& snapshot);
  GatewayStreamState& _broker_gateway_stream_state(const std::string& session, const std::string& account_key);
  // Every state gone: the monitor stopped.
  void clear() { states_.clear(); }
  std::size_t state_count() const { return states_.size(); }

 private:
  struct Pass;
  void _apply_event(Pass& pass, const Json& event);
  void _snapshot_phase(Pass& pass, const Json& mirror);
  void _apply_positions_snapshot(Pass& pass, const Json& rows, qint64 at_ms, const Json& source);
  bool _upsert_position(Pass& pass, const Json& row, qint64 at_ms);
  bool _remove_position(Pass& pass, long long ticket, qint64 at_ms);
  void _apply_account(Pass& pass, const Json& record, qint64 at_ms);
  void _apply_orders(Pass& pass, const Json& rows, qint64 at_ms);
  void _upsert_order(Pass& pass, const Json& record, qint64 at_ms);
  void _remove_order(Pass& pass, long long ticket, qint64 at_ms);
  void _apply_quote(Pass& pass, const Json& quote, const Json& symbol, qint64 at_ms);
  // Values (or marks closing) the positions of the stored quote's symbol.
  void _apply_quote_to_positions(Pass& pass, qint64 at_ms);
  void _mark_quote_close(Pass& pass, long long ticket, const Json& row, const GatewayQuoteCrossing& crossing,
                         qint64 at_ms);
  void _refresh_quote_calculated_account(GatewayStreamState& state);
  // Marks whose row went, whose level moved, or that ran out.
  void _settle_quote_close_marks(Pass& pass);
  void _remember_time_context(Pass& pass, const Json& context);
  // A provisional row's open time on the broker clock.
  Json _rebased(Pass& pass, const Json& row, qint64 at_ms);
  void _hold_recent_upsert(GatewayStreamState& state, long long ticket, qint64 at_ms);
  bool _recent_upsert_hold_active(GatewayStreamState& state, long long ticket, qint64 at_ms);
  GatewayPartialHold _partial_hold(const Pass& pass, long long ticket, qint64 at_ms);
  void _store_position(GatewayStreamState& state, long long ticket, Json row);
  void _drop_position(GatewayStreamState& state, long long ticket);
  void _trace(const Pass& pass, std::string_view stage, const Json& fields);
  qint64 _now() const;

  GatewayStreamHooks hooks_;
  std::map<std::string, GatewayStreamState> states_;
};

}  // namespace vantrel
