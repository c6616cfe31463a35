#pragma once
// The modal "Replay Project" window: creates, edits, deletes and chooses
// replay plans, each a named set of charts laid out after a stored layout
// plan plus where a replay would start. The plans live as one JSON array
// under the key-value entry "reply_plans", read and written here; the
// caller gets only the chosen plan's id back.
#include <QDialog>

#include <optional>
#include <string>
#include <vector>

#include "application/workspace/plan_records.h"
#include "core/json.h"

class QButtonGroup;
class QCheckBox;
class QDateTimeEdit;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QSplitter;
class QTableWidget;

namespace vantrel {

class BetterComboBox;
class CandleStore;
class Clock;
class ShellPrompts;

// How the table shows a plan's `start` object.
QString reply_start_text(const Json& start);

class ReplyPlanManagerDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int MAX_NAME_CHARS = 100;

  // Message boxes run through the prompts (Qt's own when null); the clock
  // stamps the plans (the process clock when null).
  ReplyPlanManagerDialog(CandleStore& store, ShellPrompts* prompts = nullptr, QWidget* parent = nullptr,
                         const Clock* clock = nullptr);

  // Presets the chosen plan and selects its row when listed.
  void set_current_selected_id(std::optional<long long> plan_id);
  // "light" gives the light icons, anything else the dark ones.
  void apply_theme(const QString& mode);
  // The chosen plan: the preset until Select, none once it was deleted.
  std::optional<long long> selected_plan_id() const { return selected_plan_id_; }
  // The plan the form edits; none while a new one is composed.
  std::optional<long long> editing_plan_id() const { return editing_id_; }

  // One chart row of the form.
  struct ChartRow {
    BetterComboBox* symbol = nullptr;
    BetterComboBox* timeframe = nullptr;
    bool symbol_changed = false;
    bool timeframe_changed = false;
  };

  // The controls, for the caller's tests.
  QLineEdit* name_field() const { return name_; }
  BetterComboBox* kelm_plan_combo() const { return kelm_combo_; }
  const std::vector<ChartRow>& chart_rows() const { return rows_; }
  QCheckBox* all_data_box() const { return all_data_; }
  QRadioButton* datetime_radio() const { return dt_radio_; }
  QRadioButton* days_radio() const { return days_radio_; }
  QRadioButton* weeks_radio() const { return weeks_radio_; }
  QRadioButton* months_radio() const { return months_radio_; }
  QDateTimeEdit* datetime_edit() const { return dt_edit_; }
  QSpinBox* days_spin() const { return days_; }
  QSpinBox* weeks_spin() const { return weeks_; }
  QSpinBox* months_spin() const { return months_; }
  // all data, date-time, days, weeks, months
  std::vector<QLabel*> icon_labels() const { return icons_; }
  QPushButton* new_button() const { return new_; }
  QPushButton* save_button() const { return save_; }
  QLineEdit* filter_field() const { return filter_; }
  QTableWidget* table() const { return table_; }
  QPushButton* delete_button() const { return delete_; }
  QPushButton* select_button() const { return select_; }
  QPushButton* close_button() const { return close_; }

 private:
  void _build();
  QGroupBox* _build_plan_box();
  QGroupBox* _build_start_box();
  QGroupBox* _build_list_box();
  void _load_kelm_plans();
  std::vector<std::string> _symbols();
  int _selected_chart_count() const;
  void _rebuild_chart_rows();
  void _apply_chart_defaults();
  void _on_all_data_toggled(bool checked);
  Json _start_object() const;
  std::optional<Json> _collect_form();
  std::vector<Json> _read_plans() const;
  bool _write_plans(const std::vector<Json>& plans);
  void _save();
  // Fills the table and selects `select` when visible; the form follows
  // the selection only when `load_form`.
  void _reload_table(const std::vector<Json>& plans, std::optional<long long> select, bool load_form);
  void _apply_filter();
  std::optional<long long> _selected_row_id() const;
  void _on_selection_changed();
  void _load_plan(long long plan_id);
  void _select_kelm_entry_for(const ReplyPlanRecord& plan);
  void _load_start(const ReplyPlanStart& start);
  void _new();
  void _delete();
  void _choose();
  ShellPrompts& _prompts();

  CandleStore& store_;
  ShellPrompts* prompts_ = nullptr;
  const Clock* clock_ = nullptr;
  std::optional<long long> selected_plan_id_;
  std::optional<long long> editing_id_;
  std::vector<LayoutPlanEntry> kelm_plans_;
  std::vector<ChartRow> rows_;
  bool loading_table_ = false;

  QSplitter* splitter_ = nullptr;
  QLineEdit* name_ = nullptr;
  BetterComboBox* kelm_combo_ = nullptr;
  QWidget* charts_host_ = nullptr;
  QGridLayout* charts_grid_ = nullptr;
  QCheckBox* all_data_ = nullptr;
  QButtonGroup* start_group_ = nullptr;
  QRadioButton* dt_radio_ = nullptr;
  QRadioButton* days_radio_ = nullptr;
  QRadioButton* weeks_radio_ = nullptr;
  QRadioButton* months_radio_ = nullptr;
  QDateTimeEdit* dt_edit_ = nullptr;
  QSpinBox* days_ = nullptr;
  QSpinBox* weeks_ = nullptr;
  QSpinBox* months_ = nullptr;
  std::vector<QLabel*> icons_;
  QPushButton* new_ = nullptr;
  QPushButton* save_ = nullptr;
  QLineEdit* filter_ = nullptr;
  QTableWidget* table_ = nullptr;
  QPushButton* delete_ = nullptr;
  QPushButton* select_ = nullptr;
  QPushButton* close_ = nullptr;
};

}  // namespace vantrel
