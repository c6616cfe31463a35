/*
 * Lists the stored plans and lets the user add, rename, delete and reorder them. Every action
 * writes to the store at once and then rebuilds the list from it, so the rows show what the store
 * holds rather than what was asked for, and closing has nothing left to save. Each row carries its
 * whole plan as JSON, which is how the actions find the selected plan and its id. Messages and
 * input windows go through a replaceable prompts object.
 */
#include "ui/dialogs/plan_manager_dialog.h"

#include <QHBoxLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/result.h"
#include "core/value_rules.h"
#include "storage/sqlite_store.h"
#include "ui/common/shell_dialogs.h"
#include "ui/widgets/better_combo_box.h"

namespace vantrel {

namespace plan_manager_dialog_cpp {

// The item role under which a row keeps its plan's JSON; _reload writes it and _selected reads it.
constexpr int kPlanRole = Qt::UserRole;

// The plan's id, or nothing when the member holds no whole number.
std::optional<qint64> id_of(const Json& plan) {
  const std::optional<long long> id = to_whole_int(json_member(plan, "id"));
  return id ? std::optional<qint64>(*id) : std::nullopt;
}

// Names are counted in code points, so ten Persian letters fit.
int char_count(const std::string& text) {
  // UTF-32 has one unit for each code point, so an emoji of four UTF-8 bytes and two UTF-16 units
  // counts as 1. A separate combining mark still counts on its own.
  return static_cast<int>(QString::fromStdString(text).toUcs4().size());
}

BetterComboBox* layout_chooser(const std::string& selected_code, QWidget* parent) {
  auto* combo = new BetterComboBox(parent);
  // The box is editable only to get a line edit that can centre its text; making that read-only
  // keeps the user to the listed layouts.
  combo->setEditable(true);
  if (QLineEdit* edit = combo->lineEdit()) {
    edit->setReadOnly(true);
    edit->setAlignment(Qt::AlignCenter);
  }
  for (const LayoutChoice& layout : LAYOUTS)
    combo->addItem(QString::fromUtf8(layout.label), QString::fromLatin1(layout.code));
  const int index = combo->findData(QString::fromStdString(selected_code));
  // An empty or unknown code isn't found and preselects the first layout, so a new plan starts
  // there.
  combo->setCurrentIndex(index >= 0 ? index : 0);
  return combo;
}

}  // namespace plan_manager_dialog_cpp

QString PlanManagerDialog::layout_name(const std::string& layout_code) {
  for (const LayoutChoice& layout : LAYOUTS)
    if (layout_code == layout.code) return QString::fromUtf8(layout.label);
  // A code outside the table is shown as it is, so its row stays recognisable.
  return QString::fromStdString(layout_code);
}

// The name, four spaces and the layout's label in brackets.
QString PlanManagerDialog::row_text(const Json& plan) {
  return QString::fromStdString(to_text(json_member(plan, "name"))) + QStringLiteral("    (") +
         layout_name(to_text(json_member(plan, "layout_code"))) + QStringLiteral(")");
}

PlanManagerDialog::PlanManagerDialog(CandleStore& store, ShellPrompts* prompts, QWidget* parent)
    : QDialog(parent), store_(store), prompts_(prompts) {
  _build();
  _reload();
}

// Reads the plans afresh on each call. A failed read gives an empty list, which looks the same as
// having no plans.
std::vector<Json> PlanManagerDialog::plans_changed() const {
  Result<std::vector<Json>> plans = store_.get_plans();
  return plans.ok ? plans.data : std::vector<Json>{};
}

ShellPrompts& PlanManagerDialog::_prompts() {
  // One default object, made on first use and shared by every dialog that was given no prompts.
  static ShellPrompts qt_boxes;
  return prompts_ ? *prompts_ : qt_boxes;
}

void PlanManagerDialog::_build() {
  setWindowTitle(QStringLiteral("Manage KELM Plans"));
  setModal(true);
  resize(560, 360);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(12, 12, 12, 12);
  root->setSpacing(10);
  list_ = new QListWidget(this);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  root->addWidget(list_, 1);

  auto* row = new QHBoxLayout();
  row->setSpacing(8);
  add_ = new QPushButton(QStringLiteral("Add"), this);
  edit_ = new QPushButton(QStringLiteral("Edit"), this);
  delete_ = new QPushButton(QStringLiteral("Delete"), this);
  up_ = new QPushButton(QStringLiteral("Up"), this);
  down_ = new QPushButton(QStringLiteral("Down"), this);
  close_ = new QPushButton(QStringLiteral("Close"), this);
  row->addWidget(add_);
  row->addWidget(edit_);
  row->addWidget(delete_);
  row->addSpacing(12);
  row->addWidget(up_);
  row->addWidget(down_);
  row->addStretch(1);
  row->addWidget(close_);
  root->addLayout(row);
  // Enter in the list must not close the dialog through a default button.
  for (QPushButton* button : {add_, edit_, delete_, up_, down_, close_}) button->setAutoDefault(false);

  connect(add_, &QPushButton::clicked, this, [this] { _add(); });
  connect(edit_, &QPushButton::clicked, this, [this] { _edit(); });
  connect(delete_, &QPushButton::clicked, this, [this] { _delete(); });
  connect(up_, &QPushButton::clicked, this, [this] { _move(-1); });
  connect(down_, &QPushButton::clicked, this, [this] { _move(+1); });
  // Accepts rather than rejects, since every change has already been stored by then.
  connect(close_, &QPushButton::clicked, this, &QDialog::accept);
}

// Rebuilds the list and selects the plan with the given id. Without an id, or when that plan is
// gone, the first row is selected; an empty list has no selection.
void PlanManagerDialog::_reload(std::optional<qint64> keep) {
  list_->clear();
  int keep_row = -1;
  for (const Json& plan : plans_changed()) {
    // Giving the list as parent appends the item straight away, so its row is count() - 1 in the
    // check below.
    auto* item = new QListWidgetItem(row_text(plan), list_);
    item->setData(plan_manager_dialog_cpp::kPlanRole, QString::fromStdString(dump_compact(plan)));
    if (keep && plan_manager_dialog_cpp::id_of(plan) == keep) keep_row = list_->count() - 1;
  }
  if (list_->count() > 0) list_->setCurrentRow(keep_row >= 0 ? keep_row : 0);
}

// The selected plan, or nothing without a selection, with unreadable JSON or without an id. The
// callers rely on this check when they dereference id_of unchecked.
std::optional<Json> PlanManagerDialog::_selected() const {
  const QListWidgetItem* item = list_->currentItem();
  if (!item) return std::nullopt;
  std::optional<Json> plan =
      parse_json(to_std(item->data(plan_manager_dialog_cpp::kPlanRole).toString()));
  if (!plan || !plan_manager_dialog_cpp::id_of(*plan)) return std::nullopt;
  return plan;
}

// Asks for the name and then the layout, prefilled from the plan when one is given. Nothing comes
// back if either window is cancelled or the name is invalid, and the caller then leaves the store
// untouched.
std::optional<std::pair<std::string, std::string>> PlanManagerDialog::_prompt_plan(const Json* plan) {
  QInputDialog input(this);
  input.setInputMode(QInputDialog::TextInput);
  input.setWindowTitle(QStringLiteral("Plan Name"));
  input.setLabelText(QStringLiteral("Name (max 10 chars):"));
  input.setTextValue(plan ? QString::fromStdString(to_text(json_member(*plan, "name"))) : QString());
  if (_prompts().exec(input) != QDialog::Accepted) return std::nullopt;
  // Trimming comes before counting, so outer spaces don't use up the limit and a name of spaces
  // alone is refused as empty.
  const std::string name = trim(to_std(input.textValue()));
  const int chars = plan_manager_dialog_cpp::char_count(name);
  if (chars == 0 || chars > MAX_NAME_CHARS) {
    _prompts().warning(this, QStringLiteral("Invalid"),
                       QStringLiteral("Name is required and must be <= 10 characters."));
    return std::nullopt;
  }

  // Lives on the stack and owns its controls, so the chosen layout has to be read before this
  // method returns.
  QDialog box(this);
  box.setWindowTitle(QStringLiteral("Layout"));
  box.setModal(true);
  auto* layout = new QVBoxLayout(&box);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->setSpacing(10);
  BetterComboBox* chooser = plan_manager_dialog_cpp::layout_chooser(
      plan ? to_text(json_member(*plan, "layout_code")) : std::string(), &box);
  layout->addWidget(chooser);
  auto* buttons = new QHBoxLayout();
  auto* ok = new QPushButton(QStringLiteral("OK"), &box);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), &box);
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, &box, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, &box, &QDialog::reject);
  if (_prompts().exec(box) != QDialog::Accepted) return std::nullopt;

  // Takes the stored layout code, not the label the user sees.
  const std::string code = trim(to_std(chooser->currentData().toString()));
  if (code.empty()) return std::nullopt;
  return std::pair{name, code};
}

void PlanManagerDialog::_add() {
  const auto entered = _prompt_plan(nullptr);
  if (!entered) return;
  const Result<qint64> created = store_.create_plan(entered->first, entered->second);
  // Priorities are normalised only after a successful create, and a failure of either step brings
  // up the same message.
  if (!created.ok || !store_.normalize_plan_priorities().ok)
    _prompts().warning(this, QStringLiteral("Error"), QStringLiteral("Name must be unique."));
  _reload();
}

void PlanManagerDialog::_edit() {
  const std::optional<Json> plan = _selected();
  if (!plan) return;
  const auto entered = _prompt_plan(&*plan);
  if (!entered) return;
  const qint64 id = *plan_manager_dialog_cpp::id_of(*plan);
  if (!store_.update_plan(id, entered->first, entered->second).ok)
    _prompts().warning(this, QStringLiteral("Error"), QStringLiteral("Name must be unique."));
  // Reloads after a failure as well, and keeps the edited plan selected.
  _reload(id);
}

void PlanManagerDialog::_delete() {
  const std::optional<Json> plan = _selected();
  if (!plan) return;
  if (!_prompts().question(this, QStringLiteral("Delete"), QStringLiteral("Delete this plan?"), false)) return;
  // A failure is not reported: the list shows what the store holds.
  (void)store_.delete_plan(*plan_manager_dialog_cpp::id_of(*plan));
  (void)store_.normalize_plan_priorities();
  // The deleted id can't be kept, so the selection returns to the first row.
  _reload();
}

// Moves the selected plan by -1 for Up or +1 for Down. The store's answer is ignored, as the
// reload shows the resulting order.
void PlanManagerDialog::_move(int direction) {
  const std::optional<Json> plan = _selected();
  if (!plan) return;
  const qint64 id = *plan_manager_dialog_cpp::id_of(*plan);
  (void)store_.move_plan(id, direction);
  // Keeping the id rather than the row lets repeated clicks carry the same plan further.
  _reload(id);
}

}  // namespace vantrel
