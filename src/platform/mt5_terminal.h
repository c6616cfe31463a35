#pragma once
// Our own interface to the MetaTrader 5 terminal's integration library: the
// calls, record fields and named constants the local bridge relies on. Records
// are JSON objects read by field name; a failed query gives null. The default
// library is the one of a machine without the terminal: it reports itself
// unavailable and every call fails.
#include <QtGlobal>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace vantrel {

struct Mt5InitializeRequest {
  std::string path;
  std::optional<qint64> login;
  std::string server;  // empty: the terminal's own
  int timeout_ms = 60'000;
};

struct Mt5LastError {
  int code = 0;
  std::string description;
};

// Which positions or orders a query asks for: all, one symbol or one ticket.
struct Mt5Selection {
  std::string symbol;
  std::optional<qint64> ticket;
};

inline constexpr int MT5_ERROR_NOT_AVAILABLE = -10001;
inline constexpr qint64 MT5_RETCODE_AUTOTRADING_DISABLED = 10027;

class Mt5TerminalLibrary {
 public:
  virtual ~Mt5TerminalLibrary() = default;
  virtual bool available() const { return false; }
  virtual bool initialize(const Mt5InitializeRequest& request) const;
  // The terminal keeps the account's password; none is ever passed.
  virtual bool login(qint64 login, const std::string& server, int timeout_ms) const;
  virtual void shutdown() const {}
  virtual Mt5LastError last_error() const;
  virtual Json account_info() const { return nullptr; }
  virtual Json terminal_info() const { return nullptr; }
  virtual Json symbols_get() const { return nullptr; }
  virtual bool symbol_select(const std::string& name, bool enable) const;
  virtual Json symbol_info(const std::string& name) const;
  virtual Json symbol_info_tick(const std::string& name) const;
  virtual Json copy_rates_from_pos(const std::string& name, qint64 timeframe, int start, int count) const;
  virtual Json positions_get(const Mt5Selection& selection) const;
  virtual Json orders_get(const Mt5Selection& selection) const;
  // Times are UTC seconds; an empty group means every symbol.
  virtual Json history_deals_get(qint64 from_s, qint64 to_s, const std::string& group) const;
  virtual Json order_send(const Json& request) const;
  // The library's own value of a named constant, if it has one.
  virtual std::optional<qint64> constant(std::string_view name) const;
};

// The library's value of the constant, else the value the bridge assumes;
// nothing for a name without one (the timeframes).
std::optional<qint64> mt5_constant(const Mt5TerminalLibrary& library, std::string_view name);

// The process-wide library. Without one installed, a scenario file named by
// VANTREL_SIMULATED_TERMINAL installs the simulator for manual runs.
std::shared_ptr<const Mt5TerminalLibrary> mt5_terminal_library();
// Null puts back the unavailable library; answers the previous one.
std::shared_ptr<const Mt5TerminalLibrary> install_mt5_terminal_library(
    std::shared_ptr<const Mt5TerminalLibrary> library);

}  // namespace vantrel
