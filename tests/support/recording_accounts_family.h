#pragma once
// An accounts family that records what the window asks of it: the sections
// the trade-accounts dialog was built for, what each dialog was told and
// the menu refreshes. A test plays the user inside the dialog through
// `while_open`.
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/main_window_families.h"
#include "ui/dialogs/trade_accounts_manager_dialog.h"

namespace vantrel::test {

struct OpenedTradeAccountsDialog {
  TradeAccountsDialogOptions options;
  std::string current_key;  // what set_current_selection_key was given; empty: not called
  bool ran = false;
};

class RecordingTradeAccountsDialog : public TradeAccountsManagerDialog {
 public:
  RecordingTradeAccountsDialog(OpenedTradeAccountsDialog& record,
                               std::function<void(RecordingTradeAccountsDialog&)> while_open)
      : record_(record), while_open_(std::move(while_open)) {}
  void set_current_selection_key(const std::string& key) override { record_.current_key = key; }
  void on_accounts_changed(std::function<void()> handler) override { accounts_changed = std::move(handler); }
  void on_selection_requested(std::function<void(const std::string&)> handler) override {
    selection_requested = std::move(handler);
  }
  void run_modal() override {
    record_.ran = true;
    if (while_open_) while_open_(*this);
  }
  std::function<void()> accounts_changed;
  std::function<void(const std::string&)> selection_requested;

 private:
  OpenedTradeAccountsDialog& record_;
  std::function<void(RecordingTradeAccountsDialog&)> while_open_;
};

struct RecordingAccountsFamily : ShellAccountsFamily {
  bool offers_trade_accounts_dialog() const override { return true; }
  std::unique_ptr<TradeAccountsManagerDialog> create_trade_accounts_dialog(
      MainWindow&, const TradeAccountsDialogOptions& options) override {
    dialogs.push_back({options, {}, false});
    opened.push_back(options.initial_section);
    return std::make_unique<RecordingTradeAccountsDialog>(dialogs.back(), while_open);
  }
  void refresh_trade_accounts_menu(MainWindow&, bool reapply_selection) override {
    menu_refreshes.push_back(reapply_selection);
  }

  std::vector<std::string> opened;                // sections, in order
  std::deque<OpenedTradeAccountsDialog> dialogs;  // stable references for the open dialogs
  std::vector<bool> menu_refreshes;  // reapply_selection of each refresh
  std::function<void(RecordingTradeAccountsDialog&)> while_open;
};

}  // namespace vantrel::test
