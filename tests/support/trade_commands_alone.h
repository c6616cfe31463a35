#pragma once
// What a trade feature built alone sends its orders through, as the window's
// accounts build it: the selection part on the real store (its connection
// and a gateway without session recovery), the live lists, the symbol maps
// and the real relay command runner; and what the peers then hold (the demo
// broker's positions, the commands the loopback relay was asked).
#include <cstddef>
#include <string>

#include "application/trading_runtime/live_trade_lists.h"
#include "application/trading_runtime/symbol_mappings.h"
#include "core/json.h"
#include "support/accounts_alone.h"
#include "support/loopback_relay.h"
#include "trading/account_selection.h"
#include "trading/demo_engine.h"
#include "ui/common/relay_command_runner.h"

namespace vantrel::test {

struct AloneTradeCommands {
  explicit AloneTradeCommands(CandleStore& store)
      : selection(store),
        maps(store),
        commands(
            RelayCommandRunner::Dependencies{store, selection.connection, lists, selection.gateway, maps}) {}
  // The account and the session in force, as the accounts would set them.
  void select(const std::string& key, const std::string& session, const std::string& host, int port,
              long long account_id = 0) {
    selection.connection.set_selection(parse_selected_trade_account_state(key));
    selection.connection.set_session(Json(session), host, port, account_id);
  }

  AloneSelection selection;
  LiveTradeLists lists;
  AccountSymbolMaps maps;
  RelayCommandRunner commands;
};

inline std::size_t demo_positions(const std::string& session) {
  const Result<Json> rows = demo_positions_list_call(session);
  return rows.ok && rows.data.is_array() ? rows.data.size() : 0;
}

inline std::size_t relay_commands(const LoopbackRelay& relay, const std::string& cmd) {
  std::size_t n = 0;
  for (const LoopbackRelayRequest& r : relay.requests())
    if (r.json.is_object() && r.json.value("cmd", "") == cmd) ++n;
  return n;
}

}  // namespace vantrel::test
