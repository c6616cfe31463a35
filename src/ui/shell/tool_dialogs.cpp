/*
 * Runs the shell's tool dialogs one at a time, each built on the stack over the shared store and
 * blocking in exec() until it closes. Results are copied out before the dialog is destroyed, and
 * the callers get plain values.
 */
#include "ui/shell/tool_dialogs.h"

#include "core/value_rules.h"
#include "ui/common/shell_dialogs.h"
#include "ui/dialogs/money_management_dialog.h"
#include "ui/dialogs/plan_manager_dialog.h"
#include "ui/dialogs/price_alerts_dialog.h"
#include "ui/dialogs/reply_plan_manager_dialog.h"
#include "ui/shell/docks.h"

namespace vantrel {

void ToolDialogs::run_plan_manager() const {
  PlanManagerDialog dialog(d_.store, &d_.dialogs.prompts(), d_.parent);
  dialog.exec();
}

ReplyPlanDialogResult ToolDialogs::run_reply_plan_manager(std::optional<long long> current_id,
                                                          const std::string& theme) const {
  ReplyPlanManagerDialog dialog(d_.store, &d_.dialogs.prompts(), d_.parent);
  dialog.set_current_selected_id(current_id);
  dialog.apply_theme(QString::fromStdString(theme));
  const bool accepted = dialog.exec() == QDialog::Accepted;
  // The selected id is returned after a cancel too, so callers must look at the accepted flag
  // first.
  return {accepted, dialog.selected_plan_id()};
}

void ToolDialogs::run_money_management_dialog() const {
  MoneyManagementDialog dialog(d_.store, d_.parent);
  // center_on takes a reference, so a missing parent has to be ruled out first.
  if (d_.parent) center_on(*d_.parent, &dialog);
  dialog.exec();
}

void ToolDialogs::open_price_alerts_dialog(const std::string& symbol, std::optional<double> crosshair_price,
                                           std::optional<double> last_price, int owner_chart_id,
                                           const std::function<void()>& on_change) const {
  PriceAlertsDialogArgs args;
  args.symbol = symbol;
  args.last_price = last_price;
  args.crosshair_price = crosshair_price;
  // Wrapped only when set, since calling an empty std::function throws. The wrapper holds its own
  // copy and drops the string argument.
  if (on_change) args.on_change = [on_change](const std::string&) { on_change(); };
  args.owner_chart_id = owner_chart_id;
  PriceAlertsDialog dialog(d_.store, std::move(args), d_.parent);
  dialog.exec();
}

std::optional<Json> ToolDialogs::edit_price_alert(const Json& alert, std::optional<double> last_price,
                                                  std::optional<double> crosshair_price) const {
  // A new alert comes as {symbol, price} without an id; its price is the
  // crosshair price the window passes.
  const bool stored = to_whole_int(json_member(alert, "id")).value_or(0) > 0;
  // An id of 7 passes the alert on; a missing, zero or negative id passes an empty Json, which is
  // why the symbol travels separately.
  EditPriceAlertDialog dialog(to_text(json_member(alert, "symbol")), stored ? alert : Json(), last_price,
                              crosshair_price, d_.parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.result_payload();
}

}  // namespace vantrel
