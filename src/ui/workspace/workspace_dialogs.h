#pragma once
// The modal dialogs the workspace opens: the plan managers, money
// management and the symbol list of the corner row, and a symbol's price
// alerts from a chart. Each runs over the window; the window answers them.
#include <functional>
#include <optional>
#include <string>

#include "core/json.h"

class QDialog;

namespace vantrel {

// What the reply-plan dialog answers: accepted with the chosen plan, or not.
struct ReplyPlanDialogResult {
  bool accepted = false;
  std::optional<long long> selected_plan_id;
};

class WorkspaceDialogs {
 public:
  virtual ~WorkspaceDialogs() = default;
  // The plan manager; it edits the stored layout plans.
  virtual void run_plan_manager() = 0;
  // The reply-plan dialog with the active plan preselected.
  virtual ReplyPlanDialogResult run_reply_plan_manager(std::optional<long long> current_id,
                                                       const std::string& theme) = 0;
  // May throw: the dialog is other code.
  virtual void run_money_management_dialog() = 0;
  // The symbol list, built on first need and kept by its owner; null when
  // none can be built. Filled afresh before each showing.
  virtual QDialog* symbol_list_dialog() = 0;
  virtual void refresh_symbol_list_dialog() = 0;
  // Places a dialog over the window before it shows.
  virtual void center_dialog(QDialog* dialog) = 0;
};

class PriceAlertDialogs {
 public:
  virtual ~PriceAlertDialogs() = default;
  // The list of a symbol's alerts; `on_change` runs after every change made in it.
  virtual void open_price_alerts_dialog(const std::string& symbol, std::optional<double> crosshair_price,
                                        std::optional<double> last_price, int owner_chart_id,
                                        const std::function<void()>& on_change) = 0;
  // One alert: a new one for `alert` without an id. The values the user
  // accepted ({price, condition, is_one_shot, is_active, note,
  // sync_all_charts}); nothing when not accepted.
  virtual std::optional<Json> edit_price_alert(const Json& alert, std::optional<double> last_price,
                                               std::optional<double> crosshair_price) = 0;
};

}  // namespace vantrel
