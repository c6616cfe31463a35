#pragma once
// What the connect worker asks of the terminal when a Darid-Izor account is
// selected, and the small readings of a saved record and of the terminal's
// answers the selection needs. Nothing here touches window state.
#include <QtGlobal>

#include <memory>
#include <optional>
#include <string>

#include "core/json.h"
#include "local_meta/client.h"

namespace vantrel {

class Clock;
class Mt5TerminalLibrary;

inline constexpr qint64 LOCAL_META_SELECT_CONNECTION_BUDGET_MS = 24'000;
inline constexpr const char* LOCAL_META_ALGO_TRADING_DISABLED_NOTICE =
    "Algo Trading is disabled in MetaTrader. Turn on Algo Trading to place trades from Vantrel.";
inline constexpr int LOCAL_META_ALGO_TRADING_NOTICE_MS = 15'000;
inline constexpr const char* LOCAL_META_SYMBOL_CACHE_IDENTITY_PREFIX = "local_meta.symbol_cache_identity.";

// The record's fields, each with its older spelling, trimmed.
std::string local_meta_record_terminal_path(const Json& record);
std::string local_meta_record_account_number(const Json& record);
std::string local_meta_record_server(const Json& record);

// "<terminal path, lower case, forward slashes>|<account number>": whether a
// cached symbol list still belongs to the same terminal and login.
std::string local_meta_symbol_cache_identity(const Json& record);

// Text is true unless empty or "0", "no", "off", "false", "disabled".
bool _coerce_local_meta_bool(const Json& value);
bool _local_meta_algo_trading_disabled(const Json& info);

inline constexpr qint64 LOCAL_META_STARTUP_DEADLINE_MS = 30'000;
// What a connection attempt that ran past its deadline reports; the elapsed
// time never reads below the deadline.
std::string local_meta_connection_timeout_error(qint64 elapsed_ms, const Json& record);

struct LocalMetaProbeOptions {
  std::shared_ptr<const Mt5TerminalLibrary> mt5_module;  // null: the installed library
  std::optional<Json> runtime_epoch;                     // nothing: the epoch current now
  const Clock* clock = nullptr;                          // null: the system clock
};

// Runs on the connect worker: opens the terminal for the record's login and
// reads its account and terminal information.
LocalMetaConnection _connect_selected_local_meta_terminal(long long account_id, const Json& record,
                                                          const LocalMetaProbeOptions& options = {});

}  // namespace vantrel
