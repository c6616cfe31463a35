#pragma once
// Records what the window's trade accounts ask of the manager dialog: the
// sections it was built for, what each dialog was told, and the menu
// refreshes (the real ones, counted through their signal). A test plays the
// user inside the dialog through `while_open`.
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QObject>

#include "ui/accounts/trade_accounts.h"
#include "ui/accounts/trade_accounts_manager_dialog.h"
#include "ui/main_window.h"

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

struct RecordingTradeAccounts {
  // Replaces the window's manager dialog with the recorder and counts the
  // menu refreshes from now on.
  void install(MainWindow& window) {
    window.trade_accounts().set_dialog_factory([this](const TradeAccountsDialogOptions& options) {
      dialogs.push_back({options, {}, false});
      opened.push_back(options.initial_section);
      return std::unique_ptr<TradeAccountsManagerDialog>(
          std::make_unique<RecordingTradeAccountsDialog>(dialogs.back(), while_open));
    });
    window.refresh_command_availability();
    QObject::connect(&window.trade_accounts(), &TradeAccounts::trade_accounts_menu_refreshed, &window,
                     [this](bool reapply) { menu_refreshes.push_back(reapply); });
  }

  std::vector<std::string> opened;                // sections, in order
  std::deque<OpenedTradeAccountsDialog> dialogs;  // stable references for the open dialogs
  std::vector<bool> menu_refreshes;               // reapply_selection of each refresh
  std::function<void(RecordingTradeAccountsDialog&)> while_open;
};

}  // namespace vantrel::test
