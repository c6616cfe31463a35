#pragma once
// The per-account trade contract the user interface calls, and the records
// that cross into it. Each account family's engine turns the requests into
// its own provider's calls; an engine keeps no trading state and is
// immutable, so one engine may serve the GUI thread and order workers at once.
// Every operation answers with a result; none throws.
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "trading/account_selection.h"

namespace vantrel {

class TradeGateway;

// Where a request is to go: a relay host or URL, "broker-gateway",
// "demo-local" or "darid-izor", with its port and session.
struct TradeConnectionContext {
  std::string host{};
  long long port = 0;
  std::string session{};
  long long account_id = 0;  // 0 when the caller has none

  bool is_ready() const;
};

struct MarketOrderRequest {
  std::string symbol{};           // as the caller knows it, upper case
  std::string side{};             // "buy" or "sell"
  double volume = 0.0;            // lots
  std::optional<double> price{};  // the price the user saw
  std::optional<double> sl{};
  std::optional<double> tp{};
  std::optional<std::string> comment{};
  std::optional<TradeConnectionContext> connection{};  // none: the engine's own
};

struct PositionModifyRequest {
  long long ticket = 0;
  std::optional<std::string> symbol{};
  std::optional<double> sl{};  // none keeps the current level
  std::optional<double> tp{};
  std::optional<TradeConnectionContext> connection{};
};

// Serves close and partial close alike.
struct PositionCloseRequest {
  long long ticket = 0;
  std::optional<std::string> symbol{};
  std::optional<double> volume{};           // none closes the whole position
  std::optional<std::string> side{};        // what the caller knows of the position's side
  std::optional<double> position_volume{};  // what the caller knows of its open volume
  std::optional<TradeConnectionContext> connection{};
};

// Failures carry an empty map so callers can read members without a check.
using TradeEngineResult = Result<Json>;

class TradeEngine {
 public:
  // The gateway carries the transports (in the application the main window);
  // it is not owned and must outlive the engine. It may be null.
  explicit TradeEngine(SelectedTradeAccount selection, TradeGateway* gateway = nullptr);
  virtual ~TradeEngine();

  virtual std::string_view account_type() const { return "base"; }
  virtual std::string_view display_name() const { return "Trade Engine"; }

  const SelectedTradeAccount& selection() const { return _selection; }
  TradeGateway* gateway() const { return _gateway; }

  virtual bool can_trade() const;
  bool is_active_for(const std::optional<SelectedTradeAccount>& selection) const;

  // The defaults below belong to the contract; overrides must not declare others.
  virtual TradeEngineResult get_account_state(
      const std::optional<TradeConnectionContext>& connection = std::nullopt) const;
  virtual TradeEngineResult list_positions(
      const std::string& symbol = {},
      const std::optional<TradeConnectionContext>& connection = std::nullopt) const;
  virtual TradeEngineResult list_pending_orders(
      const std::string& symbol = {},
      const std::optional<TradeConnectionContext>& connection = std::nullopt) const;
  // Times in Unix seconds.
  virtual TradeEngineResult get_history(
      long long from_utc, long long to_utc, const std::string& symbol = {},
      const std::optional<TradeConnectionContext>& connection = std::nullopt) const;
  virtual TradeEngineResult open_market_order(const MarketOrderRequest& request) const;
  virtual TradeEngineResult modify_position(const PositionModifyRequest& request) const;
  virtual TradeEngineResult close_position(const PositionCloseRequest& request) const;
  virtual TradeEngineResult partial_close_position(const PositionCloseRequest& request) const;

 protected:
  // "<display name> does not support <command>."
  TradeEngineResult _unsupported(std::string_view command) const;

 private:
  SelectedTradeAccount _selection{};
  TradeGateway* _gateway = nullptr;
};

}  // namespace vantrel
