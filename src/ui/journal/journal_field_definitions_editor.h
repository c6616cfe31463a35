#pragma once
// The editor of the user's journal fields: a table of the fields by name
// and type beside a form for the selected one. Every edit is written into
// the working list at once and keeps the field's id, so journal entries
// keep finding their values after renames, type changes and moves. Deleted
// ids are remembered for the caller, which removes their values only when
// the user saves.
#include <QWidget>

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

class QComboBox;
class QDoubleSpinBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace vantrel {

class ShellPrompts;

// The label shown for a type key ("Rich Text" for an unknown one).
QString journal_field_type_label(std::string_view type);

class JournalFieldDefinitionsEditor : public QWidget {
  Q_OBJECT
 public:
  // True when some saved journal entry holds a value for the field id.
  using FieldHasData = std::function<bool(const std::string& field_id)>;

  // fields: the stored field list (anything else counts as none). Without
  // field_has_data every field counts as empty; prompts asks the delete
  // question, Qt's own box when none.
  JournalFieldDefinitionsEditor(const Json& fields, FieldHasData field_has_data, ShellPrompts* prompts,
                                QWidget* parent = nullptr);

  // The form written into the selected field first; at most the first
  // MAX_JOURNAL_FIELDS fields.
  Json fields();
  std::vector<std::string> deleted_field_ids() const;

  // The button actions.
  void add_field();
  void focus_name();
  void delete_selected_field();
  // -1 moves the selected field up, +1 down.
  void move_selected_field(int offset);

  // The controls, for the hosting dialog and its tests.
  QTableWidget* table() const { return table_; }
  QLineEdit* name_edit() const { return name_edit_; }
  QComboBox* type_box() const { return type_box_; }
  QDoubleSpinBox* min_box() const { return min_box_; }
  QDoubleSpinBox* max_box() const { return max_box_; }
  QPlainTextEdit* options_edit() const { return options_edit_; }
  QFrame* range_panel() const { return range_panel_; }
  QFrame* options_panel() const { return options_panel_; }
  QLabel* empty_hint() const { return empty_hint_; }
  QPushButton* add_button() const { return add_; }
  QPushButton* rename_button() const { return rename_; }
  QPushButton* delete_button() const { return delete_; }
  QPushButton* move_up_button() const { return move_up_; }
  QPushButton* move_down_button() const { return move_down_; }

 private:
  void _build();
  QWidget* _build_list_pane();
  QWidget* _build_form_pane();
  void _commit_form();
  void _load_form();
  void _refresh_buttons();
  void _refill_table(int select_row);
  void _update_row(int row);
  void _on_type_changed();
  void _on_selection_changed();
  bool _has_data(const std::string& field_id) const;
  bool _valid_row(int row) const;

  Json fields_ = Json::array();  // the working list, possibly past the limit
  std::set<std::string> deleted_;
  int selected_ = -1;
  bool loading_ = false;
  FieldHasData field_has_data_;
  ShellPrompts* prompts_ = nullptr;

  QTableWidget* table_ = nullptr;
  QLineEdit* name_edit_ = nullptr;
  QComboBox* type_box_ = nullptr;
  QDoubleSpinBox* min_box_ = nullptr;
  QDoubleSpinBox* max_box_ = nullptr;
  QPlainTextEdit* options_edit_ = nullptr;
  QFrame* range_panel_ = nullptr;
  QFrame* options_panel_ = nullptr;
  QLabel* empty_hint_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* rename_ = nullptr;
  QPushButton* delete_ = nullptr;
  QPushButton* move_up_ = nullptr;
  QPushButton* move_down_ = nullptr;
};

}  // namespace vantrel
