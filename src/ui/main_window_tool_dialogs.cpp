/*
 * Runs the money-management and price-alert dialogs modally over the main window: each is a local
 * object whose exec() blocks until it closes, so none outlives the call that opened it. Two of
 * them work on the store the family holds by reference, which has to outlive the family. The alert
 * editor gets no store and hands its outcome back to the caller instead.
 */
#include "ui/main_window_tool_dialogs.h"

#include "core/value_rules.h"
#include "ui/dialogs/money_management_dialog.h"
#include "ui/dialogs/price_alerts_dialog.h"
#include "ui/main_window.h"
#include "ui/main_window_docks.h"

namespace vantrel {

bool MainWindowToolDialogs::offers(ShellDialog which) const {
  return which == ShellDialog::MoneyManagement || which == ShellDialog::PriceAlerts;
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
  // The wrapper drops the string the dialog reports. An empty on_change stays unset, since wrapped
  // it would look callable and throw std::bad_function_call when invoked.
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
  // An id that is absent, not whole or not above 0 counts as new: {symbol, price} gives 0, so the
  // dialog gets an empty Json and the price arrives only as crosshair_price.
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
