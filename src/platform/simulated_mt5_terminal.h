#pragma once
// A terminal for tests and for machines without MetaTrader: a scenario gives
// the terminal file, the accounts it keeps logins for, the symbol catalog,
// ticks, rates (times in UTC, served on the broker clock; a long series may be
// described by start, step and count instead of listed), the market that moves
// with the injected clock, positions, orders, deals and order replies. What
// order_send accepts it lists, and pending orders, stops and targets are
// filled when the quote crosses them (src/platform/README.md has the format).
// Tests can make calls fail, block until released or last a set time on the
// injected clock, and read every call with its arguments.
#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "core/json.h"
#include "platform/mt5_terminal.h"

namespace vantrel {

class Clock;

struct Mt5Call {
  std::string operation;
  Json arguments;
  bool main_thread = false;  // made on the application's (GUI) thread
};

class SimulatedMt5Terminal final : public Mt5TerminalLibrary {
 public:
  SimulatedMt5Terminal(Json scenario, Clock& clock);
  // The scenario in a file, read again whenever the file changes; null when
  // it cannot be read.
  static std::shared_ptr<SimulatedMt5Terminal> from_file(const QString& path, Clock& clock);
  ~SimulatedMt5Terminal() override;

  bool available() const override { return true; }
  bool initialize(const Mt5InitializeRequest& request) const override;
  bool login(qint64 login, const std::string& server, int timeout_ms) const override;
  void shutdown() const override;
  Mt5LastError last_error() const override;
  Json account_info() const override;
  Json terminal_info() const override;
  Json symbols_get() const override;
  bool symbol_select(const std::string& name, bool enable) const override;
  Json symbol_info(const std::string& name) const override;
  Json symbol_info_tick(const std::string& name) const override;
  Json copy_rates_from_pos(const std::string& name, qint64 timeframe, int start, int count) const override;
  Json positions_get(const Mt5Selection& selection) const override;
  Json orders_get(const Mt5Selection& selection) const override;
  Json history_deals_get(qint64 from_s, qint64 to_s, const std::string& group) const override;
  Json order_send(const Json& request) const override;
  std::optional<qint64> constant(std::string_view name) const override;

  // The next call of the operation fails: null or false, with this error.
  void fail_next(const std::string& operation, int code, const std::string& description);
  // Calls of the operation block until released.
  void hold(const std::string& operation);
  void release(const std::string& operation);
  // How many calls of the operation are held or taking their time right now.
  int waiting(const std::string& operation) const;
  // Each call of the operation lasts this long on the injected clock.
  void set_duration_ms(const std::string& operation, qint64 duration_ms);
  void queue_order_reply(Json reply);
  // A symbol of the moving market goes on from this quote.
  void set_tick(const std::string& name, Json tick);
  // Replaces the symbol catalog (`symbols_get`, `symbol_info`).
  void set_symbols(Json rows);
  // The broker clock's lead on UTC from now on (ticks and rates).
  void set_broker_utc_offset_seconds(qint64 offset_s);
  // Replaces the rates of one symbol and timeframe constant (UTC times).
  void set_rates(const std::string& name, qint64 timeframe, Json rows);
  // Replaces the open positions the terminal lists (their figures as given
  // until their quote moves).
  void set_positions(Json rows);
  // Replaces the pending orders the terminal lists.
  void set_orders(Json rows);
  // One field of the logged-in account's record (nothing before a login).
  void set_account_field(const std::string& key, Json value);
  std::vector<Mt5Call> call_log() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The scenario file named by VANTREL_SIMULATED_TERMINAL on the system clock, or null.
std::shared_ptr<const Mt5TerminalLibrary> simulated_terminal_from_environment();
Json read_simulated_terminal_scenario(const QString& path);

}  // namespace vantrel
