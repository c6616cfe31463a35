/*
 * Keeps the account selection that trading acts on, together with the backend and engine built for
 * it. A change runs from the key through the parser into the shared record, the connection's copy
 * and the runtime, and is announced last. A second record, the persisted one, can move on its own
 * when an account is only asked for. An empty selection is replaced by data only on first use, so
 * build_initial_runtime should run before the runtime is asked for.
 */
#include "ui/accounts/trade_account_selection.h"

#include <string>

#include "application/trading_runtime/account_connection.h"
#include "application/trading_runtime/account_runtime.h"
#include "core/result.h"
#include "storage/sqlite_store.h"
#include "trading/backends/base.h"
#include "trading/engines/base.h"
#include "trading/engines/factory.h"

namespace vantrel {

namespace trade_account_selection_cpp {

SelectedTradeAccount data_only() {
  return parse_selected_trade_account_state(VANTREL_DATA_ONLY_KEY);
}

}  // namespace trade_account_selection_cpp

using namespace trade_account_selection_cpp;

TradeAccountSelection::TradeAccountSelection(Dependencies dependencies) : deps_(std::move(dependencies)) {}

// Backend and engine are replaced together or not at all, so a half-built result can't pair a new
// backend with the former engine.
bool TradeAccountSelection::rebuild(const SelectedTradeAccount& selection) {
  auto built = capture("TradeAccountSelection.build_selected_trading_runtime",
                       [&] { return build_selected_trading_runtime(selection, &deps_.gateway); });
  if (!built.ok || !built.data.backend || !built.data.engine) return false;
  backend_ = built.data.backend;
  engine_ = built.data.engine;
  return true;
}

// The fallback changes the runtime only: the selection record and the connection's copy keep the
// account that was restored.
void TradeAccountSelection::build_initial_runtime() {
  deps_.connection.set_selection(deps_.records.selected);
  if (!rebuild(deps_.records.selected)) (void)rebuild(data_only());
}

SelectedTradeAccount TradeAccountSelection::effective() {
  SelectedTradeAccount& selected = deps_.records.selected;
  if (selected.key.empty()) {
    selected = data_only();
    deps_.connection.set_selection(selected);
    (void)rebuild(selected);
  }
  return selected;
}

// The held engine is asked whether it still serves the selection, so repeated calls don't build
// again. The backend is left as it is here.
std::shared_ptr<const TradeEngine> TradeAccountSelection::engine() {
  const SelectedTradeAccount selection = effective();
  if (engine_ && engine_->is_active_for(selection)) return engine_;
  auto built = capture("TradeAccountSelection.build_trade_engine", [&] {
    return std::shared_ptr<const TradeEngine>(build_trade_engine(selection, &deps_.gateway));
  });
  if (built.ok && built.data) {
    engine_ = built.data;
  } else {
    engine_ = std::shared_ptr<const TradeEngine>(build_trade_engine(data_only(), &deps_.gateway));
  }
  return engine_;
}

// The announcement comes last, so listeners find the record, the connection and the runtime
// already updated.
SelectedTradeAccount TradeAccountSelection::set_selected(std::string_view key, bool persist) {
  const SelectedTradeAccount selection = parse_selected_trade_account_state(key);
  deps_.records.selected = selection;
  deps_.connection.set_selection(selection);
  (void)rebuild(selection);
  if (persist) {
    const std::string stored = selection.key.empty() ? std::string(VANTREL_DATA_ONLY_KEY) : selection.key;
    (void)deps_.store.set_state(STATE_KEY_TRADE_ACCOUNT_SELECTED, stored);
    deps_.records.persisted = selection;
  }
  deps_.connection.announce_change();
  return selection;
}

// Leaves the effective record, the connection and the runtime alone, and announces nothing.
SelectedTradeAccount TradeAccountSelection::set_requested(std::string_view key) {
  const SelectedTradeAccount selection = parse_selected_trade_account_state(key);
  (void)deps_.store.set_state(STATE_KEY_TRADE_ACCOUNT_SELECTED, selection.key);
  deps_.records.persisted = selection;
  return selection;
}

// The store is written only when the parsed key differs from the text read, so an already normal
// key costs no write.
SelectedTradeAccount TradeAccountSelection::stored() {
  const std::string text = deps_.store.get_state(STATE_KEY_TRADE_ACCOUNT_SELECTED, VANTREL_DATA_ONLY_KEY);
  SelectedTradeAccount selection = parse_selected_trade_account_state(text);
  if (selection.key.empty()) selection = data_only();
  if (selection.key != text) (void)deps_.store.set_state(STATE_KEY_TRADE_ACCOUNT_SELECTED, selection.key);
  return selection;
}

long long TradeAccountSelection::local_id() {
  const SelectedTradeAccount selection = effective();
  return (selection.is_remote() || selection.is_broker() || selection.is_local_meta()) ? selection.local_account_id
                                                                                        : 0;
}

// The backend's own answer comes first; the selection is consulted only while no backend has been
// built.
bool TradeAccountSelection::requires_proxy() {
  if (backend_) return backend_->requires_proxy_connection();
  return effective().requires_proxy();
}

bool TradeAccountSelection::runtime_connected() const {
  return backend_ ? backend_->is_connected(&deps_.gateway) : false;
}

}  // namespace vantrel
