#pragma once
// The simulated terminal's trade book: the open positions, pending orders and
// deals it lists. What order_send accepts changes the book as a terminal's
// would; a pending order fills at its price, and a position closes at its
// stop loss or take profit, when the quote crosses that level. Rows the
// scenario or a test gives keep their figures until their quote moves.
#include <QtGlobal>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "platform/mt5_terminal.h"
#include "platform/simulated_mt5_market.h"

namespace vantrel {

// A symbol's figures the book prices with.
struct SimulatedSymbolMath {
  int digits = 5;
  double tick_size = 0.00001;
  double tick_value = 1.0;
};

// What the book reads of the terminal around it.
class SimulatedPrices {
 public:
  virtual ~SimulatedPrices() = default;
  virtual std::optional<SimulatedQuote> quote(const std::string& symbol, qint64 utc_ms) const = 0;
  virtual bool moves(const std::string& symbol) const = 0;
  virtual qint64 tick_ms() const = 0;
  virtual SimulatedSymbolMath math(const std::string& symbol) const = 0;
  // Empty when the scenario lists no catalog, which admits every symbol.
  virtual bool listed_symbol(const std::string& symbol) const = 0;
  virtual qint64 broker_offset_s() const = 0;
  virtual bool trade_allowed() const = 0;
  // The library's value of a named constant (with the usual fallbacks).
  virtual qint64 constant(std::string_view name) const = 0;
};

class SimulatedBook {
 public:
  // Replace what the book lists; the rows are taken as they are.
  void set_positions(const Json& rows, const SimulatedPrices& prices, qint64 now_ms);
  void set_orders(const Json& rows, const SimulatedPrices& prices, qint64 now_ms);
  void set_deals(const Json& rows);
  // A scenario read again: rows added or changed since the last reading
  // are taken over, positions it no longer lists close at their quote and
  // orders it no longer lists go, as when done in the terminal itself.
  void merge(const Json& before, const Json& after, const SimulatedPrices& prices, qint64 now_ms);

  Json positions(const Mt5Selection& selection) const;
  Json orders(const Mt5Selection& selection) const;
  Json deals(qint64 from_s, qint64 to_s, const std::string& group) const;

  // Every tick since the last call up to `now_ms`: fills, stops, prices.
  void advance(const SimulatedPrices& prices, qint64 now_ms);
  // A trade request; `scripted` is the reply a test queued, which decides
  // the answer (the book follows it when it reports success).
  Json send(const Json& request, const SimulatedPrices& prices, qint64 now_ms,
            const std::optional<Json>& scripted);
  // The account's record with the book's gains and losses since it was given.
  Json account(Json record) const;

 private:
  struct Watch {
    bool seen = false;
    bool armed = false;
    // True once the level is reached after the quote was on the other side.
    bool crossed(bool reached);
  };
  struct Position {
    Json row;
    Watch sl, tp;
    std::optional<SimulatedQuote> priced;  // the quote its figures are of
    bool given = false;                    // from the scenario or a test
    double given_profit = 0.0;
  };
  struct Order {
    Json row;
    Watch trigger;
  };
  struct Reply {
    qint64 retcode = 0;
    std::string comment;
    qint64 order = 0;
    qint64 deal = 0;
  };
  struct Tickets {
    qint64 order = 0;
    qint64 deal = 0;
  };
  // A position the terminal opens, by a market order or a filled one.
  struct Opening {
    Tickets tickets;  // the order's ticket is the position's
    std::string symbol;
    qint64 type = 0;
    qint64 magic = 0;
    double volume = 0.0;
    double price = 0.0;
    double sl = 0.0;
    double tp = 0.0;
    std::string comment;
    qint64 at_ms = 0;
  };

  qint64 next_ticket();
  Position given_position(const Json& row, const SimulatedPrices& prices, qint64 now_ms) const;
  Order given_order(const Json& row, const SimulatedPrices& prices, qint64 now_ms) const;
  Reply apply(const Json& request, const SimulatedPrices& prices, qint64 now_ms, const Tickets& tickets);
  Reply open_position(const Json& request, const SimulatedPrices& prices, qint64 now_ms,
                      const Tickets& tickets);
  Reply close_position(const Json& request, const SimulatedPrices& prices, qint64 now_ms,
                       const Tickets& tickets);
  Reply change_position(const Json& request, const SimulatedPrices& prices, qint64 now_ms);
  Reply place_order(const Json& request, const SimulatedPrices& prices, qint64 now_ms,
                    const Tickets& tickets);
  Reply change_order(const Json& request, const SimulatedPrices& prices, qint64 now_ms);
  Reply remove_order(const Json& request, const SimulatedPrices& prices);
  void step(const SimulatedPrices& prices, qint64 at_ms, bool moving_only);
  void fill(std::size_t order, const SimulatedPrices& prices, qint64 at_ms);
  // The position and its entry deal.
  void open(const Opening& opening, const SimulatedPrices& prices);
  // Closes `volume` of the position at `price` by a deal of these tickets.
  void close(std::size_t position, double volume, double price, qint64 reason, const std::string& comment,
             const SimulatedPrices& prices, qint64 at_ms, const Tickets& tickets);
  void reprice(Position& position, const SimulatedPrices& prices, qint64 now_ms) const;
  void arm(Order& order, const SimulatedPrices& prices, qint64 now_ms) const;
  void arm(Position& position, const SimulatedPrices& prices, qint64 now_ms) const;
  std::optional<std::size_t> position_index(qint64 ticket) const;
  std::optional<std::size_t> order_index(qint64 ticket) const;

  std::vector<Position> positions_;
  std::vector<Order> orders_;
  std::vector<Json> deals_;
  qint64 last_ticket_ = 500'000;
  qint64 advanced_ms_ = 0;
  double realized_ = 0.0;      // closed since the account was given
  double given_closed_ = 0.0;  // given figures of what closed since
};

}  // namespace vantrel
