#pragma once
// The window's tool dialogs: each built on demand for one opening over the
// window, with the store the family was given.
#include <memory>

#include "ui/main_window_families.h"

namespace vantrel {

class CandleStore;

class MainWindowToolDialogs : public ShellDialogsFamily {
 public:
  explicit MainWindowToolDialogs(CandleStore& store) : store_(store) {}

  bool offers(ShellDialog which) const override;
  void run_money_management_dialog(MainWindow& window) override;

 private:
  CandleStore& store_;
};

// Installs the tool dialogs as the window's dialogs family.
std::shared_ptr<MainWindowToolDialogs> install_tool_dialogs(MainWindow& window);

}  // namespace vantrel
