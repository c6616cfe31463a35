/*
 * Keeps a working list of journal fields in step with a table and a form. Form edits are committed
 * into the selected field and its table row at once, while a change of selection, order or length
 * reloads the controls from the list. A shared loading flag silences the change handlers during
 * such reloads, so half-filled controls are never written back. Actions that add, delete or move a
 * field commit the form first, then change the list, then refill the table with the row to select.
 */
#include "ui/journal/journal_field_definitions_editor.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/journal_settings.h"
#include "core/value_rules.h"
#include "ui/common/guarded_connect.h"
#include "ui/common/shell_dialogs.h"
#include "ui/widgets/typed_spin_box.h"

namespace vantrel {

namespace journal_field_definitions_editor_cpp {

// Both cells of a row carry the field's id and type key under these roles, apart from the text
// they show.
constexpr int ID_ROLE = Qt::UserRole;
constexpr int TYPE_ROLE = Qt::UserRole + 1;
// The spin boxes clamp to this on either side, so a stored bound beyond it is shown as the limit.
constexpr double BOUND_LIMIT = 1'000'000'000.0;

std::string text_member(const Json& field, const char* key) {
  const Json& value = json_member(field, key);
  return value.is_string() ? value.get<std::string>() : std::string();
}

// Shared by commit and load, so the options text is stored for the same types that show the
// options panel.
bool uses_options(const std::string& type) {
  return type == JOURNAL_FIELD_OPTION || type == JOURNAL_FIELD_CHECKLIST;
}

QDoubleSpinBox* bound_box(QWidget* parent) {
  auto* box = new TypedDoubleSpinBox(parent);
  // Values are also rounded to four decimals by the box: 1.23456 is held as 1.2346.
  box->setRange(-BOUND_LIMIT, BOUND_LIMIT);
  box->setDecimals(4);
  box->setSingleStep(1.0);
  return box;
}

QLabel* section_title(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QStringLiteral("journalSectionTitle"));
  return label;
}

}  // namespace journal_field_definitions_editor_cpp

QString journal_field_type_label(std::string_view type) {
  // The two arrays run in parallel: the label at index i belongs to the type key at index i.
  for (std::size_t i = 0; i < JOURNAL_FIELD_TYPES.size(); ++i)
    if (JOURNAL_FIELD_TYPES[i] == type) return to_qstring(JOURNAL_FIELD_TYPE_LABELS[i]);
  return to_qstring(JOURNAL_FIELD_TYPE_LABELS[0]);
}

JournalFieldDefinitionsEditor::JournalFieldDefinitionsEditor(const Json& fields, FieldHasData field_has_data,
                                                             ShellPrompts* prompts, QWidget* parent)
    : QWidget(parent), field_has_data_(std::move(field_has_data)), prompts_(prompts) {
  // Normalized before anything reads it, so the table and the form start from the list rules' own
  // shape of each field.
  fields_ = normalize_journal_fields(fields);
  _build();
  // Needs the widgets that _build creates. An empty list passes -1, which selects nothing and
  // shows the hint.
  _refill_table(fields_.empty() ? -1 : 0);
}

void JournalFieldDefinitionsEditor::_build() {
  auto* root = new QHBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  auto* splitter = new QSplitter(Qt::Horizontal, this);
  splitter->setChildrenCollapsible(false);
  splitter->addWidget(_build_list_pane());
  splitter->addWidget(_build_form_pane());
  splitter->setSizes({360, 520});
  root->addWidget(splitter);
}

QWidget* JournalFieldDefinitionsEditor::_build_list_pane() {
  using journal_field_definitions_editor_cpp::section_title;
  auto* pane = new QFrame(this);
  pane->setObjectName(QStringLiteral("journalEditorPane"));
  auto* layout = new QVBoxLayout(pane);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->setSpacing(8);
  layout->addWidget(section_title(QStringLiteral("Fields"), pane));

  table_ = new QTableWidget(0, 2, pane);
  table_->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Type")});
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  // With one row selectable at a time, the first selected range is the whole selection, which
  // _on_selection_changed relies on.
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  // Names and types are changed through the form, so the cells never hold an edit that the working
  // list lacks.
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->verticalHeader()->setVisible(false);
  table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  table_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  connect(table_, &QTableWidget::itemSelectionChanged, this, [this] { _on_selection_changed(); });
  layout->addWidget(table_, 1);

  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(6);
  add_ = new QPushButton(QStringLiteral("Add"), pane);
  rename_ = new QPushButton(QStringLiteral("Rename"), pane);
  delete_ = new QPushButton(QStringLiteral("Delete"), pane);
  move_up_ = new QPushButton(QStringLiteral("Move Up"), pane);
  move_up_->setToolTip(QStringLiteral("Move the selected field one position up"));
  move_down_ = new QPushButton(QStringLiteral("Move Down"), pane);
  move_down_->setToolTip(QStringLiteral("Move the selected field one position down"));
  // Inside a dialog, push buttons are auto-default, and Enter pressed in the name edit could
  // trigger one of them.
  for (QPushButton* button : {add_, rename_, delete_, move_up_, move_down_}) button->setAutoDefault(false);
  buttons->addWidget(add_);
  buttons->addWidget(rename_);
  buttons->addWidget(delete_);
  buttons->addStretch(1);
  buttons->addWidget(move_up_);
  buttons->addWidget(move_down_);
  layout->addLayout(buttons);

  connect(add_, &QPushButton::clicked, this, [this] { add_field(); });
  connect(rename_, &QPushButton::clicked, this, [this] { focus_name(); });
  guarded_connect(delete_, &QPushButton::clicked, this, "JournalFieldDefinitionsEditor.delete",
                  [this] { delete_selected_field(); });
  connect(move_up_, &QPushButton::clicked, this, [this] { move_selected_field(-1); });
  connect(move_down_, &QPushButton::clicked, this, [this] { move_selected_field(1); });
  return pane;
}

QWidget* JournalFieldDefinitionsEditor::_build_form_pane() {
  using journal_field_definitions_editor_cpp::bound_box;
  using journal_field_definitions_editor_cpp::section_title;
  auto* pane = new QFrame(this);
  pane->setObjectName(QStringLiteral("journalEditorPane"));
  auto* layout = new QVBoxLayout(pane);
  layout->setContentsMargins(12, 10, 12, 10);
  layout->setSpacing(10);
  layout->addWidget(section_title(QStringLiteral("Field properties"), pane));

  layout->addWidget(new QLabel(QStringLiteral("Field name"), pane));
  name_edit_ = new QLineEdit(pane);
  name_edit_->setMaxLength(MAX_JOURNAL_FIELD_LABEL_LEN);
  layout->addWidget(name_edit_);

  layout->addWidget(new QLabel(QStringLiteral("Field type"), pane));
  type_box_ = new QComboBox(pane);
  // Each item carries its type key as data. Commit reads that key and load searches for it, so the
  // label is for display only.
  for (std::size_t i = 0; i < JOURNAL_FIELD_TYPES.size(); ++i)
    type_box_->addItem(to_qstring(JOURNAL_FIELD_TYPE_LABELS[i]), to_qstring(JOURNAL_FIELD_TYPES[i]));
  layout->addWidget(type_box_);

  range_panel_ = new QFrame(pane);
  range_panel_->setObjectName(QStringLiteral("journalNestedPanel"));
  auto* range = new QFormLayout(range_panel_);
  range->setContentsMargins(8, 8, 8, 8);
  range->setSpacing(8);
  min_box_ = bound_box(range_panel_);
  max_box_ = bound_box(range_panel_);
  range->addRow(QStringLiteral("Min"), min_box_);
  range->addRow(QStringLiteral("Max"), max_box_);
  layout->addWidget(range_panel_);

  options_panel_ = new QFrame(pane);
  options_panel_->setObjectName(QStringLiteral("journalNestedPanel"));
  auto* options = new QVBoxLayout(options_panel_);
  options->setContentsMargins(8, 8, 8, 8);
  options->setSpacing(6);
  auto* options_hint = new QLabel(QStringLiteral("Options, one per line"), options_panel_);
  options_hint->setObjectName(QStringLiteral("journalMuted"));
  options->addWidget(options_hint);
  options_edit_ = new QPlainTextEdit(options_panel_);
  options_edit_->setMinimumHeight(130);
  options_edit_->setPlaceholderText(QStringLiteral("Win\nBreak even\nMistake"));
  options->addWidget(options_edit_);
  layout->addWidget(options_panel_);

  empty_hint_ = new QLabel(QStringLiteral("Select a field or add a new one."), pane);
  empty_hint_->setObjectName(QStringLiteral("journalMuted"));
  empty_hint_->setWordWrap(true);
  layout->addWidget(empty_hint_);
  layout->addStretch(1);

  // Loading sets the controls one after another. Without the flag, setting the name would already
  // commit it together with the type, bounds and options still showing from the previous field.
  const auto commit = [this] {
    if (!loading_) _commit_form();
  };
  connect(name_edit_, &QLineEdit::textChanged, this, commit);
  connect(min_box_, &QDoubleSpinBox::valueChanged, this, commit);
  connect(max_box_, &QDoubleSpinBox::valueChanged, this, commit);
  connect(options_edit_, &QPlainTextEdit::textChanged, this, commit);
  // Connected only after the box is filled and the other controls exist: adding the first item
  // changes the current index, and the handler reloads the whole form.
  connect(type_box_, &QComboBox::currentIndexChanged, this, [this] { _on_type_changed(); });
  return pane;
}

// The value -1, used for no selection, fails here like any row past the end.
bool JournalFieldDefinitionsEditor::_valid_row(int row) const {
  return row >= 0 && row < static_cast<int>(fields_.size());
}

// Does nothing without a selection, so the other methods can call it unconditionally before they
// touch the list.
void JournalFieldDefinitionsEditor::_commit_form() {
  if (!_valid_row(selected_)) return;
  // Starting from the stored field carries over its id and the members the form does not write for
  // the current type.
  Json copy = fields_[static_cast<std::size_t>(selected_)];
  copy["label"] = to_std(name_edit_->text().trimmed());
  const std::string type = to_std(type_box_->currentData().toString());
  copy["type"] = type;
  if (type == JOURNAL_FIELD_RANGE) {
    copy["min"] = min_box_->value();
    copy["max"] = max_box_->value();
  } else if (journal_field_definitions_editor_cpp::uses_options(type)) {
    // The list rules split the text at line breaks and commas themselves.
    copy["options"] = to_std(options_edit_->toPlainText());
  }
  // Tested before normalizing, which fills in a blank label. A blank third field has selected_ 2
  // and becomes "Field 3" in the list and table, while the name edit stays empty until the form is
  // next loaded.
  const bool unnamed = _clean_text(copy["label"], MAX_JOURNAL_FIELD_LABEL_LEN).empty();
  // The list rules work on arrays, so the field is wrapped alone; at(0) counts on one field coming
  // back for the one given.
  Json normalized = normalize_journal_fields(Json::array({copy})).at(0);
  // On its own the field would always be "Field 1"; named by its place it
  // matches what a later read of the whole list calls it.
  if (unnamed) normalized["label"] = "Field " + std::to_string(selected_ + 1);
  fields_[static_cast<std::size_t>(selected_)] = std::move(normalized);
  // Redraws this row alone. A full refill would reload the form and disturb the cursor while the
  // user types.
  _update_row(selected_);
}

// The row must exist in both the list and the table, so _refill_table sets the row count first.
void JournalFieldDefinitionsEditor::_update_row(int row) {
  using journal_field_definitions_editor_cpp::text_member;
  const Json& field = fields_[static_cast<std::size_t>(row)];
  const std::string type = text_member(field, "type");
  QString name = to_qstring(text_member(field, "label"));
  if (name.isEmpty()) name = QStringLiteral("Field");
  const QString id = to_qstring(text_member(field, "id"));
  for (int column = 0; column < 2; ++column) {
    QTableWidgetItem* item = table_->item(row, column);
    // Rows new to the table have no items yet. The table owns those made here, and later updates
    // reuse them.
    if (!item) {
      item = new QTableWidgetItem();
      table_->setItem(row, column, item);
    }
    item->setText(column == 0 ? name : journal_field_type_label(type));
    item->setData(journal_field_definitions_editor_cpp::ID_ROLE, id);
    item->setData(journal_field_definitions_editor_cpp::TYPE_ROLE, to_qstring(type));
  }
}

// The reverse of _commit_form: fills the controls from the selected field, or blanks and disables
// them when there is none.
void JournalFieldDefinitionsEditor::_load_form() {
  using journal_field_definitions_editor_cpp::text_member;
  {
    // The rollback restores the earlier value when the block ends, also when something in it
    // throws.
    QScopedValueRollback<bool> loading(loading_, true);
    const bool selected = _valid_row(selected_);
    empty_hint_->setHidden(selected);
    for (QWidget* control :
         std::initializer_list<QWidget*>{name_edit_, type_box_, range_panel_, options_panel_})
      control->setEnabled(selected);
    // Bounds and options may keep old values here: their panels are hidden, and a commit without a
    // selection writes nothing.
    if (!selected) {
      name_edit_->clear();
      type_box_->setCurrentIndex(0);
      range_panel_->hide();
      options_panel_->hide();
    } else {
      const Json& field = fields_[static_cast<std::size_t>(selected_)];
      const std::string type = text_member(field, "type");
      name_edit_->setText(to_qstring(text_member(field, "label")));
      // findData gives -1 for an unknown type. Index 0 is used instead, matching the fallback of
      // journal_field_type_label.
      type_box_->setCurrentIndex(std::max(0, type_box_->findData(to_qstring(type))));
      // Filled even when the range panel is hidden, because a switch to the range type commits
      // whatever the boxes hold. A field without bounds therefore starts as 0 to 10, not with the
      // previous field's numbers.
      min_box_->setValue(to_number_or(field.contains("min") ? field["min"] : Json(0), 0.0));
      max_box_->setValue(to_number_or(field.contains("max") ? field["max"] : Json(10), 10.0));
      QStringList options;
      if (const Json& list = json_member(field, "options"); list.is_array())
        for (const Json& option : list)
          if (option.is_string()) options << to_qstring(option.get<std::string>());
      // Set even when the list is empty, which clears the options of the field shown before.
      options_edit_->setPlainText(options.join(QLatin1Char('\n')));
      range_panel_->setVisible(type == JOURNAL_FIELD_RANGE);
      options_panel_->setVisible(journal_field_definitions_editor_cpp::uses_options(type));
    }
  }
  _refresh_buttons();
}

void JournalFieldDefinitionsEditor::_refresh_buttons() {
  const bool selected = _valid_row(selected_);
  rename_->setEnabled(selected);
  delete_->setEnabled(selected);
  // With three fields, row 0 can only move down and row 2 only up, since 2 < 3 - 1 is false. The
  // size is cast to int before the subtraction, so an empty list gives -1 instead of wrapping.
  move_up_->setEnabled(selected && selected_ > 0);
  move_down_->setEnabled(selected && selected_ < static_cast<int>(fields_.size()) - 1);
}

// Rebuilds the rows from the list and selects select_row, or nothing if it is out of range.
// Uncommitted form contents are lost, so callers commit first.
void JournalFieldDefinitionsEditor::_refill_table(int select_row) {
  {
    // Selection signals must stay silent here: the handler would commit the old form into
    // whichever field now sits at selected_.
    QScopedValueRollback<bool> loading(loading_, true);
    table_->clearSelection();
    table_->setRowCount(static_cast<int>(fields_.size()));
    for (int row = 0; row < table_->rowCount(); ++row) _update_row(row);
    if (_valid_row(select_row)) {
      table_->selectRow(select_row);
      // Set by hand, because the selection handler returns early while loading.
      selected_ = select_row;
    } else {
      table_->clearSelection();
      selected_ = -1;
    }
  }
  _load_form();
}

void JournalFieldDefinitionsEditor::_on_type_changed() {
  if (loading_) return;
  // The commit stores the new type first; the reload then shows the panel that fits it and any
  // values the list rules changed.
  _commit_form();
  _load_form();
}

void JournalFieldDefinitionsEditor::_on_selection_changed() {
  if (loading_) return;
  // Must run while selected_ still names the row being left; after the next lines the old form
  // contents would go into the newly selected field.
  _commit_form();
  const QList<QTableWidgetSelectionRange> ranges = table_->selectedRanges();
  selected_ = ranges.isEmpty() ? -1 : ranges.front().topRow();
  _load_form();
}

bool JournalFieldDefinitionsEditor::_has_data(const std::string& field_id) const {
  if (!field_has_data_) return false;
  // A failing answer counts as no data: the field goes without a question.
  const Result<bool> answer =
      capture("JournalFieldDefinitionsEditor.field_has_data", [&] { return field_has_data_(field_id); });
  return answer.ok && answer.data;
}

Json JournalFieldDefinitionsEditor::fields() {
  _commit_form();
  // Returns a normalized copy of the list; the working list itself keeps its length.
  return normalize_journal_fields(fields_);
}

std::vector<std::string> JournalFieldDefinitionsEditor::deleted_field_ids() const {
  // Copied out of a set, so the ids come sorted and without duplicates.
  return {deleted_.begin(), deleted_.end()};
}

void JournalFieldDefinitionsEditor::add_field() {
  _commit_form();
  fields_.push_back(new_journal_field());
  // The new field is last, so its row is the new size less one: added to three fields, it is
  // selected at row 3.
  _refill_table(static_cast<int>(fields_.size()) - 1);
  focus_name();
}

void JournalFieldDefinitionsEditor::focus_name() {
  if (!_valid_row(selected_)) return;
  name_edit_->setFocus(Qt::OtherFocusReason);
  // Selecting the text lets the first keystroke replace the current name.
  name_edit_->selectAll();
}

void JournalFieldDefinitionsEditor::delete_selected_field() {
  using journal_field_definitions_editor_cpp::text_member;
  _commit_form();
  if (!_valid_row(selected_)) return;
  const int row = selected_;
  // A copy, not a reference, so it does not depend on the list element that is erased below.
  const Json field = fields_[static_cast<std::size_t>(row)];
  const std::string id = text_member(field, "id");
  // The question is asked only when values would be lost; other fields are deleted straight away.
  if (_has_data(id)) {
    QString label = to_qstring(text_member(field, "label")).trimmed();
    if (label.isEmpty()) label = QStringLiteral("this field");
    // Declared outside the question call so that the reference below stays valid while the prompt
    // is open.
    ShellPrompts fallback;
    ShellPrompts& prompts = prompts_ ? *prompts_ : fallback;
    const QString text =
        QStringLiteral("'%1' has saved journal data. Delete the field and remove those values?").arg(label);
    // A refusal leaves the field, its row and the deleted ids as they were.
    if (!prompts.question(this, QStringLiteral("Journal Settings"), text, false)) return;
  }
  // Noted even when no question was asked, since a failed data lookup also counts as no data.
  if (!id.empty()) deleted_.insert(id);
  fields_.erase(fields_.begin() + row);
  const int count = static_cast<int>(fields_.size());
  // The following field moves into the freed row and is selected. Deleting row 2 of three leaves a
  // count of 2, so row 1 is taken; deleting the only field gives -1, no selection.
  _refill_table(row < count ? row : count - 1);
}

void JournalFieldDefinitionsEditor::move_selected_field(int offset) {
  _commit_form();
  const int target = selected_ + offset;
  // Both rows need checking: with nothing selected, -1 + 1 gives 0, which can be a valid target on
  // its own.
  if (!_valid_row(selected_) || !_valid_row(target) || target == selected_) {
    _refresh_buttons();
    return;
  }
  Json field = fields_[static_cast<std::size_t>(selected_)];
  // The target is the index in the finished list, so erasing first needs no correction. Moving A
  // down in A, B, C leaves B, C, and inserting at 1 gives B, A, C. A target of the last row
  // inserts at the end.
  fields_.erase(fields_.begin() + selected_);
  fields_.insert(fields_.begin() + target, std::move(field));
  _refill_table(target);
}

}  // namespace vantrel
