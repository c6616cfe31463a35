#pragma once
// The simulated terminal of one account (login 111 on "Broker-Live") in a
// terminal file of its own, installed as the process's terminal library with
// the Darid-Izor trade bridge over the store; both put back when it goes.
// The runtime lock lives in a folder of its own, so test processes running
// side by side never find each other's lock.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <string>

#include "core/clock.h"
#include "local_meta/engine.h"
#include "platform/simulated_mt5_terminal.h"
#include "support/scoped_env.h"
#include "support/terminal_fixture.h"
#include "trading/ports/local_meta_bridge.h"

namespace vantrel::test {

struct SimulatedTerminalInstall {
  // `deals`: the terminal's deal history (UTC seconds as the terminal keeps them).
  explicit SimulatedTerminalInstall(CandleStore& store, const Json& deals = Json::array()) {
    install(store, Json{{"deals", deals}}, system_clock());
  }
  // The same terminal with more of a scenario (a catalog, a market, an
  // account's figures merged over its own) on the test's clock.
  SimulatedTerminalInstall(CandleStore& store, const Json& more, Clock& clock) {
    install(store, more, clock);
  }
  ~SimulatedTerminalInstall() {
    install_local_meta_bridge(nullptr);
    (void)install_mt5_terminal_library(previous);
  }
  SimulatedTerminalInstall(const SimulatedTerminalInstall&) = delete;
  SimulatedTerminalInstall& operator=(const SimulatedTerminalInstall&) = delete;
  // The account record of the terminal's account under the local id.
  Json account_record(long long id) const {
    return Json{{"id", id},
                {"terminal_path", terminal_path},
                {"account_number", 111},
                {"server_name", "Broker-Live"}};
  }
  void install(CandleStore& store, const Json& more, Clock& clock) {
    EXPECT_TRUE(dir.isValid());
    terminal_path = make_terminal_file(dir.path());
    detach_terminal_for_test();
    Json scenario{{"terminal_path", terminal_path},
                  {"accounts", Json::array({Json{{"login", 111}, {"server", "Broker-Live"}}})}};
    for (auto it = more.begin(); it != more.end(); ++it) {
      if (it.key() == "account") {
        for (auto field = it->begin(); field != it->end(); ++field)
          scenario["accounts"][0][field.key()] = *field;
      } else {
        scenario[it.key()] = *it;
      }
    }
    terminal = std::make_shared<SimulatedMt5Terminal>(scenario, clock);
    previous = install_mt5_terminal_library(terminal);
    install_local_meta_trade_bridge(store);
  }
  bool order_sent() const {
    for (const Mt5Call& call : terminal->call_log())
      if (call.operation == "order_send") return true;
    return false;
  }

  QTemporaryDir runtime_dir;
  ScopedEnv runtime_env{"XDG_RUNTIME_DIR", runtime_dir.path().toStdString()};
  QTemporaryDir dir;
  std::string terminal_path;
  std::shared_ptr<SimulatedMt5Terminal> terminal;
  std::shared_ptr<const Mt5TerminalLibrary> previous;
};

}  // namespace vantrel::test
