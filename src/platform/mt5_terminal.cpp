/*
 * Answers for a machine without the terminal, looks up named constants and keeps the one library
 * shared by the whole process. The base class methods here ignore their arguments and report
 * failure as false, null or no value, so a real or simulated library overrides the calls it
 * supports. The getter and the installer share a once-flag: whichever runs first settles whether
 * the environment is consulted.
 */
#include "platform/mt5_terminal.h"

#include <array>
#include <mutex>
#include <utility>

#include "core/installed_port.h"
#include "platform/simulated_mt5_terminal.h"

namespace vantrel {

namespace mt5_terminal_cpp {

struct NamedConstant {
  std::string_view name;
  qint64 value;
};

// Numbers repeat between families (ORDER_TYPE_SELL and TRADE_ACTION_DEAL are both 1), so the table
// can be searched by name but not by value. Keep the array size equal to the number of rows: a
// larger size would add rows with an empty name and the value 0.
constexpr std::array<NamedConstant, 20> kFallbacks{{{"ORDER_TYPE_BUY", 0},
                                                    {"ORDER_TYPE_SELL", 1},
                                                    {"ORDER_TYPE_BUY_LIMIT", 2},
                                                    {"ORDER_TYPE_SELL_LIMIT", 3},
                                                    {"ORDER_TYPE_BUY_STOP", 4},
                                                    {"ORDER_TYPE_SELL_STOP", 5},
                                                    {"ORDER_TYPE_BUY_STOP_LIMIT", 6},
                                                    {"ORDER_TYPE_SELL_STOP_LIMIT", 7},
                                                    {"TRADE_ACTION_DEAL", 1},
                                                    {"TRADE_ACTION_PENDING", 5},
                                                    {"TRADE_ACTION_SLTP", 6},
                                                    {"TRADE_ACTION_MODIFY", 7},
                                                    {"TRADE_ACTION_REMOVE", 8},
                                                    {"ORDER_FILLING_FOK", 0},
                                                    {"ORDER_FILLING_IOC", 1},
                                                    {"ORDER_FILLING_RETURN", 2},
                                                    {"ORDER_TIME_GTC", 0},
                                                    {"TRADE_RETCODE_PLACED", 10008},
                                                    {"TRADE_RETCODE_DONE", 10009},
                                                    {"TRADE_RETCODE_DONE_PARTIAL", 10010}}};

// A function-local static is built on first use, so code running during static initialization can
// already call this.
InstalledPort<Mt5TerminalLibrary>& slot() {
  static InstalledPort<Mt5TerminalLibrary> port;
  return port;
}

// Both public functions must use this same flag. With one flag each, a later read could still
// install the simulator over an explicitly installed library.
std::once_flag& environment_checked() {
  static std::once_flag flag;
  return flag;
}

}  // namespace mt5_terminal_cpp

bool Mt5TerminalLibrary::initialize(const Mt5InitializeRequest&) const {
  return false;
}
bool Mt5TerminalLibrary::login(qint64, const std::string&, int) const {
  return false;
}
Mt5LastError Mt5TerminalLibrary::last_error() const {
  return {MT5_ERROR_NOT_AVAILABLE, "MetaTrader 5 terminal library is not available"};
}
bool Mt5TerminalLibrary::symbol_select(const std::string&, bool) const {
  return false;
}
Json Mt5TerminalLibrary::symbol_info(const std::string&) const {
  return nullptr;
}
Json Mt5TerminalLibrary::symbol_info_tick(const std::string&) const {
  return nullptr;
}
Json Mt5TerminalLibrary::copy_rates_from_pos(const std::string&, qint64, int, int) const {
  return nullptr;
}
Json Mt5TerminalLibrary::positions_get(const Mt5Selection&) const {
  return nullptr;
}
Json Mt5TerminalLibrary::orders_get(const Mt5Selection&) const {
  return nullptr;
}
Json Mt5TerminalLibrary::history_deals_get(qint64, qint64, const std::string&) const {
  return nullptr;
}
Json Mt5TerminalLibrary::order_send(const Json&) const {
  return nullptr;
}
std::optional<qint64> Mt5TerminalLibrary::constant(std::string_view) const {
  return std::nullopt;
}

// The library's own value wins even when it is 0, because the test is on the optional and not on
// the number.
std::optional<qint64> mt5_constant(const Mt5TerminalLibrary& library, std::string_view name) {
  if (auto own = library.constant(name)) return own;
  for (const auto& fallback : mt5_terminal_cpp::kFallbacks)
    if (fallback.name == name) return fallback.value;
  return std::nullopt;
}

std::shared_ptr<const Mt5TerminalLibrary> mt5_terminal_library() {
  // Concurrent first callers wait here until the lambda has returned, so none reads the slot
  // before a simulator is in it. The lambda must not reach this function again, as it would wait
  // for itself.
  std::call_once(mt5_terminal_cpp::environment_checked(), [] {
    if (auto simulated = simulated_terminal_from_environment())
      mt5_terminal_cpp::slot().install(std::move(simulated));
  });
  return mt5_terminal_cpp::slot().get();
}

std::shared_ptr<const Mt5TerminalLibrary> install_mt5_terminal_library(
    std::shared_ptr<const Mt5TerminalLibrary> library) {
  // An explicit install decides; the environment is not read afterwards.
  std::call_once(mt5_terminal_cpp::environment_checked(), [] {});
  return mt5_terminal_cpp::slot().install(std::move(library));
}

}  // namespace vantrel
