#pragma once
// The workspace chooser of the corner row: the plan combo (the single chart,
// then the stored layout plans), the workspace of the last run, the switch
// when the user picks an entry and the reconciliation after the plan manager
// edited the plans; the active reply plan with its label; the two shortcut
// buttons (money management, symbol list); the workspace shown (mode and
// plan), the chart sizes kept per layout and the owner-keyed loading overlay
// painted before a rebuild. The window builds the panels of the workspace it
// is asked for. GUI thread only.
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "ui/workspace/workspace_dialogs.h"

class QComboBox;
class QDialog;
class QLabel;
class QSplitter;
class QTimer;

namespace vantrel {

class ActiveSymbols;
class CandleStore;
class ThemeModeSource;

inline constexpr const char* STATE_KEY_WORKSPACE_SPLITTER_LAYOUTS = "workspace.splitter_layouts.v1";
inline constexpr int MAIN_PLAN_COMBO_MIN_WIDTH = 210;
inline constexpr int MAIN_PLAN_COMBO_MAX_WIDTH = 290;
inline constexpr const char* WORKSPACE_LOADING_OWNER = "kelm_plan";
inline constexpr const char* WORKSPACE_LOADING_MESSAGE = "Preparing KELM plan ...";

class WorkspaceFeature final : public QObject {
  Q_OBJECT

 public:
  static constexpr int REPLY_PLAN_LABEL_MAX_CHARS = 20;
  static constexpr int REPLY_PLAN_LABEL_KEPT_CHARS = 17;

  struct Dependencies {
    CandleStore& store;
    // The corner row's widgets; each may be missing.
    QComboBox* plan_combo = nullptr;
    QComboBox* single_symbol_combo = nullptr;
    QLabel* reply_plan_label = nullptr;
    // Parent of the failure message boxes.
    QWidget* dialog_parent = nullptr;
    // The symbols the chosen account offers, the theme the reply-plan
    // dialog takes and the modal dialogs the buttons and commands open;
    // each may be missing.
    ActiveSymbols* symbols = nullptr;
    const ThemeModeSource* theme = nullptr;
    WorkspaceDialogs* dialogs = nullptr;
  };

  explicit WorkspaceFeature(Dependencies dependencies, QObject* parent = nullptr);
  ~WorkspaceFeature() override;

  // The widget the loading overlay covers, once it exists.
  void set_overlay_parent(QWidget* parent) { overlay_parent_ = parent; }
  // The workspace's container of the moment, whose splitters are the layout; null: none.
  void set_container(QWidget* container) { container_ = container; }
  QComboBox* single_symbol_combo() const { return d_.single_symbol_combo; }

  // The combo refilled and the reply plan restored before the last run's workspace reopens.
  void restore();

  // ---- combo and the user's choice
  void _reload_plan_combo();
  void _ensure_plan_combo_text_capacity();
  void _enforce_plan_combo_text_alignment();
  void _restore_snapshot();
  void _on_plan_changed(int index);
  void _open_plan_manager();

  // ---- the workspace shown: one chart ("single") or a plan ("plan", with its id)
  void set_active_workspace(const std::string& mode, std::optional<qint64> plan_id);
  const std::string& active_mode() const { return active_mode_; }
  std::optional<qint64> active_plan_id() const { return active_plan_id_; }

  // ---- reply plans
  std::vector<Json> _load_reply_plans() const;
  std::optional<Json> _find_reply_plan(const Json& plan_id) const;
  static QString _format_reply_plan_label(const QString& name);
  void _update_reply_plan_label();
  void _set_active_reply_plan(const Json& plan_id);
  void _restore_reply_plan_selection();
  void _open_reply_plan_manager();
  std::optional<long long> active_reply_plan_id() const { return active_reply_plan_id_; }

  // ---- shortcut buttons
  void _open_money_management_setting_dialog();
  void _open_symbol_list_dialog();

  // ---- chart sizes per layout
  // Saves the current splitter sizes under the active layout key at once.
  void save_current_workspace_splitter_state(const std::string& layout_key = {});
  // After a new container: its splitters are hooked and the sizes of the layout come back.
  void schedule_workspace_splitter_restore(const std::string& mode, std::optional<qint64> plan_id);
  bool _restore_workspace_splitter_state(const std::string& layout_key = {});
  void _reset_current_workspace_splitter_state();
  bool splitter_save_pending() const;

  // ---- the loading overlay, held while any owner holds it
  void show_loading(const std::string& owner, const std::string& message);
  void hide_loading(const std::string& owner);
  QWidget* loading_overlay() const;
  QLabel* loading_label() const;
  // (owner, text) in the order first shown.
  const std::vector<std::pair<std::string, std::string>>& loading_owners() const { return loading_owners_; }

 signals:
  // The window builds the workspace asked for.
  void single_requested(const QString& symbol, const QString& timeframe);
  void plan_requested(qint64 plan_id);
  void status_message(const QString& text, int timeout_ms);
  // The charts' sizes changed: their overlays' hit targets follow.
  void layout_sizes_changed();
  // Whether the workspace has sizes the reset command can reset.
  void layout_reset_available(bool available);

 private:
  std::vector<Json> read_plans() const;
  std::vector<std::string> active_symbols() const;
  // Selects the entry with signals blocked, so the switch handler never runs.
  void select_index(int index);
  int index_of_plan(long long plan_id) const;
  void open_single(const std::string& symbol, const std::string& timeframe);

  std::string layout_key() const;
  std::vector<QSplitter*> splitters() const;
  Json current_splitter_state() const;
  void schedule_splitter_save();
  void hook_splitter_persistence();
  void update_layout_reset();
  QWidget* ensure_overlay();

  Dependencies d_;
  QPointer<QWidget> overlay_parent_;
  QPointer<QWidget> container_;
  std::string active_mode_ = "plan";
  std::optional<qint64> active_plan_id_;
  std::optional<long long> active_reply_plan_id_;
  std::string active_layout_key_;
  bool restoring_sizes_ = false;
  QTimer* save_timer_ = nullptr;
  QPointer<QWidget> overlay_;
  QPointer<QLabel> overlay_label_;
  std::vector<std::pair<std::string, std::string>> loading_owners_;  // in the order first shown
};

}  // namespace vantrel
