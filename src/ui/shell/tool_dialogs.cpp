#include "ui/shell/tool_dialogs.h"

#include "core/value_rules.h"
#include "ui/dialogs/money_management_dialog.h"
#include "ui/dialogs/plan_manager_dialog.h"
#include "ui/dialogs/price_alerts_dialog.h"
#include "ui/dialogs/reply_plan_manager_dialog.h"
#include "ui/main_window.h"
#include "ui/shell/docks.h"

namespace vantrel {

bool MainWindowToolDialogs::offers(ShellDialog which) const {
  return which == ShellDialog::MoneyManagement || which == ShellDialog::PriceAlerts ||
         which == ShellDialog::PlanManager || which == ShellDialog::ReplyPlans;
}

void MainWindowToolDialogs::run_plan_manager(MainWindow& window) {
  PlanManagerDialog dialog(store_, &window.prompts(), &window);
  dialog.exec();
}

ReplyPlanDialogResult MainWindowToolDialogs::run_reply_plan_manager(MainWindow& window,
                                                                    std::optional<long long> current_id,
                                                                    const std::string& theme) {
  ReplyPlanManagerDialog dialog(store_, &window.prompts(), &window);
  dialog.set_current_selected_id(current_id);
  dialog.apply_theme(QString::fromStdString(theme));
  const bool accepted = dialog.exec() == QDialog::Accepted;
  return {accepted, dialog.selected_plan_id()};
}

void MainWindowToolDialogs::run_money_management_dialog(MainWindow& window) {
  MoneyManagementDialog dialog(store_, &window);
  window.docks().center_on_main(&dialog);
  dialog.exec();
}

void MainWindowToolDialogs::open_price_alerts_dialog(MainWindow& window, const std::string& symbol,
                                                     std::optional<double> crosshair_price,
                                                     std::optional<double> last_price, int owner_chart_id,
                                                     const std::function<void()>& on_change) {
  PriceAlertsDialogArgs args;
  args.symbol = symbol;
  args.last_price = last_price;
  args.crosshair_price = crosshair_price;
  if (on_change) args.on_change = [on_change](const std::string&) { on_change(); };
  args.owner_chart_id = owner_chart_id;
  PriceAlertsDialog dialog(store_, std::move(args), &window);
  dialog.exec();
}

std::optional<Json> MainWindowToolDialogs::edit_price_alert(MainWindow& window, const Json& alert,
                                                            std::optional<double> last_price,
                                                            std::optional<double> crosshair_price) {
  // A new alert comes as {symbol, price} without an id; its price is the
  // crosshair price the window passes.
  const bool stored = to_whole_int(json_member(alert, "id")).value_or(0) > 0;
  EditPriceAlertDialog dialog(to_text(json_member(alert, "symbol")), stored ? alert : Json(), last_price,
                              crosshair_price, &window);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.result_payload();
}

std::shared_ptr<MainWindowToolDialogs> install_tool_dialogs(MainWindow& window) {
  auto family = std::make_shared<MainWindowToolDialogs>(window.store());
  window.set_dialogs_family(family);
  return family;
}

}  // namespace vantrel
