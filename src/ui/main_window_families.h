#pragma once
// What the main window asks of the families that grow around it (trade
// commands, dialogs). Each default does nothing, so the
// window runs before they exist and each plugs in on its own.
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QDialog;

#include "core/json.h"
#include "core/result.h"

namespace vantrel {

class MainWindow;

// What the reply-plan dialog answers: accepted with the chosen plan, or not.
struct ReplyPlanDialogResult {
  bool accepted = false;
  std::optional<long long> selected_plan_id;
};

// The modal dialogs of this family, for the commands that open them.
enum class ShellDialog { PlanManager, ReplyPlans, MoneyManagement, PriceAlerts };

// Dialogs, the update manager, the journal recorder and the review mirror.
class ShellDialogsFamily {
 public:
  virtual ~ShellDialogsFamily() = default;
  // Whether the dialog is built; the command opening it is disabled with
  // the not-available tip until it is.
  virtual bool offers(ShellDialog which) const {
    (void)which;
    return false;
  }
  virtual void stop_adaptive_performance_governor(MainWindow&) {}
  virtual void stop_journal_video_recorder(MainWindow&) {}
  virtual void close_local_meta_history_mirror(MainWindow&, double timeout_s) { (void)timeout_s; }
  // The plan manager, run modally; it edits the stored layout plans.
  virtual void run_plan_manager(MainWindow&) {}
  // The reply-plan dialog, run modally with the active plan preselected.
  virtual ReplyPlanDialogResult run_reply_plan_manager(MainWindow&, std::optional<long long> current_id,
                                                       const std::string& theme) {
    (void)current_id;
    (void)theme;
    return {};
  }
  // The money-management dialog, centred over the window and run modally.
  virtual void run_money_management_dialog(MainWindow&) {}
  // The price-alert dialogs. The list of a symbol's alerts, modal; the
  // callback runs after every change made in it.
  virtual void open_price_alerts_dialog(MainWindow&, const std::string& symbol,
                                        std::optional<double> crosshair_price,
                                        std::optional<double> last_price, int owner_chart_id,
                                        const std::function<void()>& on_change) {
    (void)symbol, (void)crosshair_price, (void)last_price, (void)owner_chart_id, (void)on_change;
  }
  // One alert, modal: a new one for `alert` without an id. The values the
  // user accepted ({price, condition, is_one_shot, is_active, note,
  // sync_all_charts}); nothing when not accepted.
  virtual std::optional<Json> edit_price_alert(MainWindow&, const Json& alert,
                                               std::optional<double> last_price,
                                               std::optional<double> crosshair_price) {
    (void)alert, (void)last_price, (void)crosshair_price;
    return std::nullopt;
  }
};

}  // namespace vantrel
