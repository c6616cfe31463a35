#pragma once
// The window's tool dialogs: each built on demand for one opening, modal
// over its parent, on the store.
#include <functional>
#include <optional>
#include <string>

#include "core/json.h"
#include "ui/workspace/workspace_feature.h"

class QDialog;
class QWidget;

namespace vantrel {

class CandleStore;
class DialogsInForce;

class ToolDialogs {
 public:
  struct Dependencies {
    CandleStore& store;
    // The dialogs run modal over it, the money-management one centred on it.
    QWidget* parent = nullptr;
    // The prompts in force at each run (the plan dialogs' message and name boxes).
    const DialogsInForce& dialogs;
  };

  explicit ToolDialogs(Dependencies dependencies) : d_(std::move(dependencies)) {}

  // The plan manager; it edits the stored layout plans.
  void run_plan_manager() const;
  // The reply-plan dialog with the active plan preselected.
  ReplyPlanDialogResult run_reply_plan_manager(std::optional<long long> current_id, const std::string& theme) const;
  // The money-management dialog, centred over the parent.
  void run_money_management_dialog() const;
  // The list of a symbol's alerts; the callback runs after every change made in it.
  void open_price_alerts_dialog(const std::string& symbol, std::optional<double> crosshair_price,
                                std::optional<double> last_price, int owner_chart_id,
                                const std::function<void()>& on_change) const;
  // One alert: a new one for `alert` without an id. The values the user
  // accepted ({price, condition, is_one_shot, is_active, note,
  // sync_all_charts}); nothing when not accepted.
  std::optional<Json> edit_price_alert(const Json& alert, std::optional<double> last_price,
                                       std::optional<double> crosshair_price) const;

 private:
  Dependencies d_;
};

}  // namespace vantrel
