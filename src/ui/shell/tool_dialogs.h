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
  void run_plan_manager(MainWindow& window) override;
  ReplyPlanDialogResult run_reply_plan_manager(MainWindow& window, std::optional<long long> current_id,
                                               const std::string& theme) override;
  void run_money_management_dialog(MainWindow& window) override;
  void open_price_alerts_dialog(MainWindow& window, const std::string& symbol,
                                std::optional<double> crosshair_price, std::optional<double> last_price,
                                int owner_chart_id, const std::function<void()>& on_change) override;
  std::optional<Json> edit_price_alert(MainWindow& window, const Json& alert,
                                       std::optional<double> last_price,
                                       std::optional<double> crosshair_price) override;

 private:
  CandleStore& store_;
};

// Installs the tool dialogs as the window's dialogs family.
std::shared_ptr<MainWindowToolDialogs> install_tool_dialogs(MainWindow& window);

}  // namespace vantrel
