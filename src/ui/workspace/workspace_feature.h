#pragma once
// The workspace chooser of the corner row: the plan combo (the single chart,
// then the stored layout plans), the workspace of the last run, the switch
// when the user picks an entry and the reconciliation after the plan manager
// edited the plans; the active reply plan with its label; and the two
// shortcut buttons (money management, symbol list).
#include <QPointer>
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

class QDialog;

namespace vantrel {

class MainWindow;

class MainWindowPlans {
 public:
  static constexpr int REPLY_PLAN_LABEL_MAX_CHARS = 20;
  static constexpr int REPLY_PLAN_LABEL_KEPT_CHARS = 17;

  explicit MainWindowPlans(MainWindow& window);

  void _reload_plan_combo();
  void _ensure_plan_combo_text_capacity();
  void _enforce_plan_combo_text_alignment();
  void _restore_snapshot();
  void _on_plan_changed(int index);
  void _open_plan_manager();

  std::vector<Json> _load_reply_plans() const;
  std::optional<Json> _find_reply_plan(const Json& plan_id) const;
  static QString _format_reply_plan_label(const QString& name);
  void _update_reply_plan_label();
  void _set_active_reply_plan(const Json& plan_id);
  void _restore_reply_plan_selection();
  void _open_reply_plan_manager();
  std::optional<long long> active_reply_plan_id() const { return active_reply_plan_id_; }

  void _open_money_management_setting_dialog();
  void _open_symbol_list_dialog();
  QDialog* symbol_list_modal() const;

 private:
  std::vector<Json> read_plans() const;
  std::vector<std::string> active_symbols() const;
  // Selects the entry with signals blocked, so the switch handler never runs.
  void select_index(int index);
  int index_of_plan(long long plan_id) const;
  void open_single(const std::string& symbol, const std::string& timeframe);

  MainWindow& window_;
  std::optional<long long> active_reply_plan_id_;
  QPointer<QDialog> symbol_list_modal_;
};

}  // namespace vantrel
