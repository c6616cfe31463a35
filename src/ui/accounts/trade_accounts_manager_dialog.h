#pragma once
// The trade-accounts dialog as the main window drives it: built for one
// section, told which account is current, its two signals connected, then
// run modally. The window hands the accounts family the real dialog's
// factory; without one the manager opens nothing.
#include <functional>
#include <string>

namespace vantrel {

struct TradeAccountsDialogOptions {
  std::string initial_section;  // "demo", "remote", "broker", "darid-izor", "ruvo" or another word
  bool disable_remote_broker_accounts = true;
};

class TradeAccountsManagerDialog {
 public:
  virtual ~TradeAccountsManagerDialog() = default;
  virtual void set_current_selection_key(const std::string& key) = 0;
  // The dialog added, edited or removed accounts.
  virtual void on_accounts_changed(std::function<void()> handler) = 0;
  // The user asked to switch to the account with this selection key.
  virtual void on_selection_requested(std::function<void(const std::string& key)> handler) = 0;
  // Runs the dialog modally and returns once it is closed.
  virtual void run_modal() = 0;
};

}  // namespace vantrel
