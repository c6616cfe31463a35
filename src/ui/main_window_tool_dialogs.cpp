#include "ui/main_window_tool_dialogs.h"

#include "ui/dialogs/money_management_dialog.h"
#include "ui/main_window.h"
#include "ui/main_window_docks.h"

namespace vantrel {

bool MainWindowToolDialogs::offers(ShellDialog which) const {
  return which == ShellDialog::MoneyManagement;
}

void MainWindowToolDialogs::run_money_management_dialog(MainWindow& window) {
  MoneyManagementDialog dialog(store_, &window);
  window.docks().center_on_main(&dialog);
  dialog.exec();
}

std::shared_ptr<MainWindowToolDialogs> install_tool_dialogs(MainWindow& window) {
  auto family = std::make_shared<MainWindowToolDialogs>(window.store());
  window.set_dialogs_family(family);
  return family;
}

}  // namespace vantrel
