#pragma once
// The selected trade account: the effective selection the engines act for
// and the stored one (a saved Darid-Izor account waits there until start-up
// connects it), the runtime (backend and engine) rebuilt for every change,
// and the release gate every selection passes. It keeps the connection's
// copy of the selection current and announces each change through it. GUI
// thread.
#include <memory>
#include <string_view>

#include "application/trading_runtime/account_connection.h"
#include "application/trading_runtime/account_policy.h"
#include "trading/account_selection.h"

namespace vantrel {

// Where the store keeps the stored selection's key.
inline constexpr const char* STATE_KEY_TRADE_ACCOUNT_SELECTED = "trade_accounts.selected";
inline constexpr const char* STATE_KEY_SELECTED_TRADE_ACCOUNT = STATE_KEY_TRADE_ACCOUNT_SELECTED;

class CandleStore;
class TradeEngine;
class TradeGateway;
class TradingBackend;

class TradeAccountSelection : public SelectionRuntime {
 public:
  // The window's two selection records, resolved before this is made.
  struct Records {
    SelectedTradeAccount& selected;
    SelectedTradeAccount& persisted;
  };
  struct Dependencies {
    CandleStore& store;
    AccountConnection& connection;
    TradeGateway& gateway;  // what the runtime's engines act through
    Records records;
  };
  explicit TradeAccountSelection(Dependencies dependencies);
  TradeAccountSelection(const TradeAccountSelection&) = delete;
  TradeAccountSelection& operator=(const TradeAccountSelection&) = delete;

  // The runtime of the effective selection as built at start-up (data only
  // when that fails).
  void build_initial_runtime();
  // The effective selection; an empty one becomes data only.
  SelectedTradeAccount effective();
  const SelectedTradeAccount& persisted() const { return deps_.records.persisted; }
  // The selection in force as last set (effective() fills an empty one in).
  const SelectedTradeAccount& selected() const { return deps_.records.selected; }
  // The engine of the effective selection, built anew when the one held is
  // not for it (data only when building fails).
  std::shared_ptr<const TradeEngine> engine();
  std::shared_ptr<const TradingBackend> backend() const { return backend_; }
  // The effective selection set (and stored when persist): the runtime
  // rebuilt (the previous one stays when building fails), then announced.
  SelectedTradeAccount set_selected(std::string_view key, bool persist);
  // Only stored, as the account asked for.
  SelectedTradeAccount set_requested(std::string_view key);
  // The stored selection, its key written back normalised.
  SelectedTradeAccount stored();

  TradeAccountGateFlags gate_flags() const { return release_gate_; }
  // A remote, broker or Darid-Izor selection's local id, else 0.
  long long local_id();
  bool requires_proxy();
  // Whether the runtime reports its session connected.
  bool runtime_connected() const override;

 private:
  friend class MainWindowTestAccess;  // opens the release gate in tests
  bool rebuild(const SelectedTradeAccount& selection);

  Dependencies deps_;
  TradeAccountGateFlags release_gate_ = TRADE_ACCOUNT_RELEASE_GATE;
  std::shared_ptr<const TradingBackend> backend_;
  std::shared_ptr<const TradeEngine> engine_;
};

}  // namespace vantrel
