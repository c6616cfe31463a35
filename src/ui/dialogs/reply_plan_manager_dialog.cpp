/*
 * Runs a modal form-and-table editor over plans kept as one JSON array in the store. Saving and
 * deleting read the array afresh, change it in memory, write it back whole and then rebuild the
 * table. Selecting a row loads that plan into the form and sets editing_id_, which decides whether
 * the next save updates a plan or appends one; selected_plan_id_ is separate state and holds the
 * answer for the caller. Layout plans have to be loaded before the widgets are built, because the
 * combo and the chart rows are filled from them. Signal blockers and loading_table_ keep changes
 * made by code from being taken for user input.
 */
#include "ui/dialogs/reply_plan_manager_dialog.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>
#include <set>
#include <utility>

#include "core/clock.h"
#include "core/result.h"
#include "core/runtime_assets.h"
#include "core/value_rules.h"
#include "storage/sqlite_store.h"
#include "ui/chart_panel/chart_panel_header_bar.h"
#include "ui/common/shell_dialogs.h"
#include "ui/widgets/better_combo_box.h"
#include "ui/widgets/typed_spin_box.h"

namespace vantrel {

namespace reply_plan_manager_dialog_cpp {

// The plan id sits under this role on the item in column 0 alone, so row lookups have to read that
// column.
constexpr int kIdRole = Qt::UserRole;
// Shared by the date edit, the stored "datetime" text and the Updated column. Changing it would
// make stored texts fail to parse in _load_start, which then leaves the edit at its earlier date.
constexpr const char* kTimeFormat = "yyyy-MM-dd HH:mm";
// The order matches icons_: the all-data icon first, then the four start rows from top to bottom.
// apply_theme pairs the two by index, so there must be a name for each label.
constexpr const char* kIconNames[] = {"reply_all_data", "reply_dt", "reply_days", "reply_weeks", "reply_months"};

// A combo box has a line edit to centre only once it is editable, so setEditable comes first;
// read-only then stops the user from typing a free value.
void make_read_only_centred(BetterComboBox* combo) {
  combo->setEditable(true);
  if (QLineEdit* edit = combo->lineEdit()) {
    edit->setReadOnly(true);
    edit->setAlignment(Qt::AlignCenter);
  }
}

// Stored text that the list lacks is shown as it is, so it saves unchanged.
void put_text(BetterComboBox* combo, const QString& text) {
  // The match is exact and case-sensitive, so "eurusd" is appended as a new entry even when
  // "EURUSD" is listed.
  int index = combo->findText(text);
  if (index < 0) {
    combo->addItem(text);
    index = combo->count() - 1;
  }
  combo->setCurrentIndex(index);
}

QSpinBox* count_spin(int maximum, QWidget* parent) {
  auto* spin = new TypedSpinBox(parent);
  // The range also guards loaded values: setValue pulls an outside number to the nearest bound, so
  // a stored 0 shows as 1, and 5000 shows as 3650 in the days box.
  spin->setRange(1, maximum);
  spin->setValue(1);
  spin->setFixedWidth(90);
  spin->setAlignment(Qt::AlignCenter);
  return spin;
}

QLabel* icon_label(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setFixedSize(18, 18);
  return label;
}

}  // namespace reply_plan_manager_dialog_cpp

// Not a recursion: the inner call picks the overload that takes the parsed start and returns a
// std::string.
QString reply_start_text(const Json& start) {
  return QString::fromStdString(reply_start_text(read_reply_plan_start(start)));
}

// The store is held by reference and the prompts and clock by pointer, so what the caller passes
// must outlive the dialog. The order of the calls matters: the layout plans fill the combo, the
// combo decides the number of chart rows, and the table needs its widgets. No plan is preselected
// yet, so the first reload leaves the form in its new-plan state.
ReplyPlanManagerDialog::ReplyPlanManagerDialog(CandleStore& store, ShellPrompts* prompts, QWidget* parent,
                                               const Clock* clock)
    : QDialog(parent), store_(store), prompts_(prompts), clock_(clock ? clock : &system_clock()) {
  _load_kelm_plans();
  _build();
  _rebuild_chart_rows();
  _reload_table(_read_plans(), selected_plan_id_, true);
}

// The fallback object is created on first use and shared by all dialogs that were given no
// prompts.
ShellPrompts& ReplyPlanManagerDialog::_prompts() {
  static ShellPrompts qt_boxes;
  return prompts_ ? *prompts_ : qt_boxes;
}

// ---- building

void ReplyPlanManagerDialog::_build() {
  setWindowTitle(QStringLiteral("Replay Project"));
  setModal(true);
  resize(760, 620);
  auto* root = new QVBoxLayout(this);

  auto* notice = new QLabel(QStringLiteral("This section is under development."), this);
  notice->setObjectName(QStringLiteral("replyUnderDevNotice"));
  notice->setAlignment(Qt::AlignCenter);
  QFont bold = notice->font();
  bold.setBold(true);
  bold.setPointSize(16);
  notice->setFont(bold);
  notice->setStyleSheet(QStringLiteral("color: #EF4444;"));
  root->addWidget(notice);

  splitter_ = new QSplitter(Qt::Vertical, this);
  splitter_->setChildrenCollapsible(false);
  root->addWidget(splitter_, 1);

  auto* form = new QWidget(splitter_);
  auto* form_layout = new QVBoxLayout(form);
  form_layout->setContentsMargins(0, 0, 0, 0);
  auto* boxes = new QHBoxLayout();
  boxes->addWidget(_build_plan_box(), 3);
  boxes->addWidget(_build_start_box(), 2);
  form_layout->addLayout(boxes, 1);
  auto* actions = new QHBoxLayout();
  new_ = new QPushButton(QStringLiteral("New"), form);
  save_ = new QPushButton(QStringLiteral("Create"), form);
  actions->addStretch(1);
  actions->addWidget(new_);
  actions->addWidget(save_);
  form_layout->addLayout(actions);
  splitter_->addWidget(form);
  splitter_->addWidget(_build_list_box());
  splitter_->setSizes({240, 380});

  // Push buttons in a QDialog are auto-default, so Enter in the name or filter field would
  // otherwise press one of them. This and the connections come last because the list box creates
  // three of the buttons.
  for (QPushButton* button : {new_, save_, delete_, select_, close_}) button->setAutoDefault(false);
  connect(new_, &QPushButton::clicked, this, [this] { _new(); });
  connect(save_, &QPushButton::clicked, this, [this] { _save(); });
  connect(delete_, &QPushButton::clicked, this, [this] { _delete(); });
  connect(select_, &QPushButton::clicked, this, [this] { _choose(); });
  connect(close_, &QPushButton::clicked, this, &QDialog::reject);
}

QGroupBox* ReplyPlanManagerDialog::_build_plan_box() {
  auto* box = new QGroupBox(QStringLiteral("Replay Plan"), this);
  auto* layout = new QVBoxLayout(box);
  auto* fields = new QGridLayout();
  name_ = new QLineEdit(box);
  name_->setMaxLength(MAX_NAME_CHARS);
  name_->setPlaceholderText(QStringLiteral("Name (max 100 chars)"));
  fields->addWidget(new QLabel(QStringLiteral("Plan name:"), box), 0, 0);
  fields->addWidget(name_, 0, 1);

  kelm_combo_ = new BetterComboBox(box);
  kelm_combo_->setObjectName(QStringLiteral("replyKelmPlanCombo"));
  reply_plan_manager_dialog_cpp::make_read_only_centred(kelm_combo_);
  // Combo index i must stay equal to the index in kelm_plans_, since _selected_chart_count and
  // _collect_form look the entry up by position.
  for (const LayoutPlanEntry& plan : kelm_plans_)
    kelm_combo_->addItem(QString::fromStdString(layout_plan_entry_text(plan)), QVariant::fromValue(plan.id));
  // This entry has no counterpart in kelm_plans_. It gives three chart rows and is saved with a
  // null layout id and empty name and code.
  if (kelm_plans_.empty()) kelm_combo_->addItem(QStringLiteral("Default (HC3)"));
  kelm_combo_->setCurrentIndex(0);
  fields->addWidget(new QLabel(QStringLiteral("Display plan:"), box), 1, 0);
  fields->addWidget(kelm_combo_, 1, 1);
  fields->setColumnStretch(1, 1);
  layout->addLayout(fields);
  // Connected after the index is set, because the slot uses charts_grid_, which is created further
  // down.
  connect(kelm_combo_, &QComboBox::currentIndexChanged, this, [this] { _rebuild_chart_rows(); });

  auto* caption = new QLabel(QStringLiteral("Charts"), box);
  QFont font = caption->font();
  font.setWeight(QFont::DemiBold);
  caption->setFont(font);
  layout->addWidget(caption);

  auto* scroll = new QScrollArea(box);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setMinimumHeight(130);
  scroll->setMaximumHeight(190);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Horizontal scrolling is off, so the host has to follow the viewport's width; rows beyond the
  // maximum height are reached by scrolling down.
  scroll->setWidgetResizable(true);
  charts_host_ = new QWidget(scroll);
  charts_grid_ = new QGridLayout(charts_host_);
  charts_grid_->setColumnStretch(1, 1);
  scroll->setWidget(charts_host_);
  layout->addWidget(scroll, 1);
  return box;
}

QGroupBox* ReplyPlanManagerDialog::_build_start_box() {
  using namespace reply_plan_manager_dialog_cpp;
  auto* box = new QGroupBox(QStringLiteral("Start From"), this);
  auto* layout = new QVBoxLayout(box);
  icons_.clear();
  // The labels stay blank until apply_theme gives them pixmaps. Index 0 belongs to the all-data
  // box and index i + 1 to start row i.
  for (int i = 0; i < 5; ++i) icons_.push_back(icon_label(box));

  auto* all_row = new QHBoxLayout();
  all_data_ = new QCheckBox(QStringLiteral("All available server data"), box);
  all_row->addWidget(icons_[0]);
  all_row->addWidget(all_data_, 1);
  layout->addLayout(all_row);
  auto* line = new QFrame(box);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  layout->addWidget(line);

  auto* grid = new QGridLayout();
  // The all-data box is left out of the group, so one radio button stays checked beneath it and is
  // in force again when the box is unchecked.
  start_group_ = new QButtonGroup(box);
  start_group_->setExclusive(true);
  dt_radio_ = new QRadioButton(QStringLiteral("Specific date && time"), box);
  days_radio_ = new QRadioButton(QStringLiteral("N day(s) before"), box);
  weeks_radio_ = new QRadioButton(QStringLiteral("N week(s) before"), box);
  months_radio_ = new QRadioButton(QStringLiteral("N month(s) before"), box);
  dt_edit_ = new QDateTimeEdit(QDateTime::currentDateTime(), box);
  dt_edit_->setObjectName(QStringLiteral("replySpecificDateTime"));
  dt_edit_->setCalendarPopup(true);
  dt_edit_->setDisplayFormat(QString::fromLatin1(kTimeFormat));
  // Qt wants the calendar popup enabled before a custom calendar is set. The edit does not take
  // ownership of the calendar through setCalendarWidget, so the parent given here is what frees
  // it.
  auto* calendar = new QCalendarWidget(dt_edit_);
  calendar->setObjectName(QStringLiteral("replySpecificCalendar"));
  calendar->setContentsMargins(10, 10, 10, 10);
  calendar->setStyleSheet(QStringLiteral("QCalendarWidget { padding: 10px; }"));
  dt_edit_->setCalendarWidget(calendar);
  days_ = count_spin(3650, box);
  weeks_ = count_spin(520, box);
  months_ = count_spin(240, box);
  const std::pair<QRadioButton*, QWidget*> rows[] = {
      {dt_radio_, dt_edit_}, {days_radio_, days_}, {weeks_radio_, weeks_}, {months_radio_, months_}};
  for (int i = 0; i < 4; ++i) {
    start_group_->addButton(rows[i].first);
    grid->addWidget(icons_[static_cast<std::size_t>(i) + 1], i, 0);
    grid->addWidget(rows[i].first, i, 1);
    // The date edit may fill the stretching column, while the spin boxes have a fixed width and
    // are kept at its left edge.
    if (rows[i].second == dt_edit_)
      grid->addWidget(rows[i].second, i, 2);
    else
      grid->addWidget(rows[i].second, i, 2, Qt::AlignLeft);
  }
  grid->setColumnStretch(2, 1);
  days_radio_->setChecked(true);
  layout->addLayout(grid);
  layout->addStretch(1);
  connect(all_data_, &QCheckBox::toggled, this, [this](bool on) { _on_all_data_toggled(on); });
  return box;
}

QGroupBox* ReplyPlanManagerDialog::_build_list_box() {
  auto* box = new QGroupBox(QStringLiteral("Replay Plans"), this);
  auto* layout = new QVBoxLayout(box);
  auto* filter_row = new QHBoxLayout();
  filter_ = new QLineEdit(box);
  filter_->setPlaceholderText(QStringLiteral("Search..."));
  filter_row->addWidget(new QLabel(QStringLiteral("Filter:"), box));
  filter_row->addWidget(filter_, 1);
  layout->addLayout(filter_row);

  table_ = new QTableWidget(0, 4, box);
  table_->setHorizontalHeaderLabels(
      {QStringLiteral("Name"), QStringLiteral("Charts"), QStringLiteral("Start"), QStringLiteral("Updated")});
  table_->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->horizontalHeader()->setSectionsClickable(false);
  // Rows keep the order in which _reload_table inserts them. With sorting on, the table could move
  // a row while its cells are still being set.
  table_->setSortingEnabled(false);
  table_->verticalHeader()->setVisible(false);
  table_->setShowGrid(false);
  table_->setAlternatingRowColors(true);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  table_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  table_->verticalScrollBar()->setSingleStep(18);
  table_->horizontalScrollBar()->setSingleStep(18);
  layout->addWidget(table_, 1);

  auto* buttons = new QHBoxLayout();
  delete_ = new QPushButton(QStringLiteral("Delete"), box);
  select_ = new QPushButton(QStringLiteral("Select"), box);
  close_ = new QPushButton(QStringLiteral("Close"), box);
  buttons->addWidget(delete_);
  buttons->addWidget(select_);
  buttons->addStretch(1);
  buttons->addWidget(close_);
  layout->addLayout(buttons);

  connect(filter_, &QLineEdit::textChanged, this, [this] { _apply_filter(); });
  connect(table_, &QTableWidget::itemSelectionChanged, this, [this] { _on_selection_changed(); });
  connect(table_, &QTableWidget::cellDoubleClicked, this, [this] { _choose(); });
  return box;
}

// ---- display plans and chart rows

void ReplyPlanManagerDialog::_load_kelm_plans() {
  // A failed read leaves the list empty, which leads to the fallback combo entry. The list is read
  // once, so layout plans added while the dialog is open do not appear.
  Result<std::vector<Json>> plans = store_.get_plans();
  if (plans.ok) kelm_plans_ = layout_plan_entries(plans.data);
}

// Tries the catalog, then the plain symbol list, then a built-in trio, and stops at the first
// source that gives a usable name. The source's order is kept, and the store is asked again at
// each rebuild of the chart rows.
std::vector<std::string> ReplyPlanManagerDialog::_symbols() {
  std::vector<std::string> symbols;
  std::set<std::string> seen;
  // Normalises before testing for duplicates, so " eurusd" and "EURUSD" give one entry, the first
  // one met; blank names are dropped.
  const auto take = [&](const std::string& raw) {
    std::string symbol = to_upper(trim(raw));
    if (!symbol.empty() && seen.insert(symbol).second) symbols.push_back(std::move(symbol));
  };
  if (Result<std::vector<Json>> catalog = store_.get_symbol_catalog(); catalog.ok) {
    for (const Json& row : catalog.data) {
      // The first key with non-blank text names the row. A row with a blank "name" and the
      // "display_name" "Gold" adds GOLD, and its other keys are not looked at.
      for (const char* key : {"name", "display_name", "canonical_symbol", "provider_symbol"}) {
        const std::string text = trim(to_text(json_member(row, key)));
        if (text.empty()) continue;
        take(text);
        break;
      }
    }
  }
  if (symbols.empty())
    if (Result<std::vector<std::string>> plain = store_.get_symbols(); plain.ok)
      for (const std::string& symbol : plain.data) take(symbol);
  // Reached when both sources failed or held nothing but blanks, so the symbol combos still have
  // something to offer.
  if (symbols.empty())
    for (const char* symbol : {"XAUUSD", "EURUSD", "BTCUSD"}) take(symbol);
  return symbols;
}

int ReplyPlanManagerDialog::_selected_chart_count() const {
  const int index = kelm_combo_->currentIndex();
  // Three rows also cover a combo without a current entry. The checks come before the cast, which
  // would turn an index of -1 into a huge one.
  if (kelm_plans_.empty() || index < 0 || index >= static_cast<int>(kelm_plans_.size())) return 3;
  return reply_chart_count(kelm_plans_[static_cast<std::size_t>(index)].code);
}

void ReplyPlanManagerDialog::_rebuild_chart_rows() {
  using namespace reply_plan_manager_dialog_cpp;
  // takeAt hands back the layout item alone, so its widget has to be deleted separately. Deleting
  // at once is possible because a rebuild starts from the layout combo, the table, New or the
  // constructor, not from a signal of the combos being destroyed.
  while (QLayoutItem* item = charts_grid_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  // The stored pointers now refer to deleted combos, so they go before anything can use them. The
  // touched flags go with them, and later rows follow the first one again.
  rows_.clear();
  const char* headers[] = {"#", "Symbol", "Timeframe"};
  for (int column = 0; column < 3; ++column) {
    auto* header = new QLabel(QString::fromLatin1(headers[column]), charts_host_);
    header->setAlignment(Qt::AlignCenter);
    charts_grid_->addWidget(header, 0, column);
  }
  QStringList symbols;
  for (const std::string& symbol : _symbols()) symbols.push_back(QString::fromStdString(symbol));
  QStringList timeframes;
  for (const char* tf : TF_OPTIONS) timeframes.push_back(QString::fromLatin1(tf));

  const int count = _selected_chart_count();
  for (int i = 0; i < count; ++i) {
    auto* number = new QLabel(QString::number(i + 1), charts_host_);
    number->setAlignment(Qt::AlignCenter);
    ChartRow row;
    row.symbol = new BetterComboBox(charts_host_);
    row.symbol->addItems(symbols);
    row.symbol->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row.timeframe = new BetterComboBox(charts_host_);
    make_read_only_centred(row.timeframe);
    row.timeframe->addItems(timeframes);
    row.timeframe->setMinimumWidth(100);
    charts_grid_->addWidget(number, i + 1, 0);
    charts_grid_->addWidget(row.symbol, i + 1, 1);
    charts_grid_->addWidget(row.timeframe, i + 1, 2);
    rows_.push_back(row);
  }
  if (!rows_.empty()) {
    // Set before the connections below, so that filling the first row does not run the handlers.
    rows_.front().symbol->setCurrentIndex(symbols.isEmpty() ? -1 : 0);
    rows_.front().timeframe->setCurrentIndex(0);
  }
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    // The first row leads the others; a later row the user touched keeps
    // its own value.
    const auto changed = [this, i](bool timeframe) {
      // The handler keeps an index rather than a pointer to the row, because rows_ is refilled at
      // each rebuild and its elements may move.
      if (i >= rows_.size()) return;
      if (i == 0) {
        _apply_chart_defaults();
      } else {
        (timeframe ? rows_[i].timeframe_changed : rows_[i].symbol_changed) = true;
      }
    };
    connect(rows_[i].symbol, &QComboBox::currentIndexChanged, this, [changed] { changed(false); });
    connect(rows_[i].timeframe, &QComboBox::currentIndexChanged, this, [changed] { changed(true); });
  }
  _apply_chart_defaults();
}

// Gives untouched later rows the first row's symbol and a timeframe that climbs one step per row.
// With the first row at index 2 of TF_OPTIONS, the next rows get indexes 3 and 4, and those that
// would pass the end get the last option. If the first row shows a text that TF_OPTIONS lacks, k
// stays 0 and the second row gets index 1.
void ReplyPlanManagerDialog::_apply_chart_defaults() {
  if (rows_.empty()) return;
  const QString symbol = rows_.front().symbol->currentText().trimmed().toUpper();
  QString tf = rows_.front().timeframe->currentText().trimmed().toUpper();
  if (tf.isEmpty()) tf = QStringLiteral("M1");
  int k = 0;
  for (std::size_t i = 0; i < TF_OPTIONS.size(); ++i)
    if (tf == QLatin1String(TF_OPTIONS[i])) k = static_cast<int>(i);
  const int last = static_cast<int>(TF_OPTIONS.size()) - 1;
  for (std::size_t i = 1; i < rows_.size(); ++i) {
    ChartRow& row = rows_[i];
    if (!symbol.isEmpty() && !row.symbol_changed) {
      // Without the blocker the row's own handler would set symbol_changed, and the row would stop
      // following the first one after a single update.
      const QSignalBlocker quiet(row.symbol);
      reply_plan_manager_dialog_cpp::put_text(row.symbol, symbol);
    }
    if (!row.timeframe_changed) {
      const QSignalBlocker quiet(row.timeframe);
      const int at = std::min(k + static_cast<int>(i), last);
      reply_plan_manager_dialog_cpp::put_text(row.timeframe, QString::fromLatin1(TF_OPTIONS[static_cast<std::size_t>(at)]));
    }
  }
}

// ---- start choice and the form

void ReplyPlanManagerDialog::_on_all_data_toggled(bool checked) {
  // The fields are disabled but keep their values, so unchecking the box brings the earlier choice
  // back. The list type is spelled out because pointers to different widget classes give no common
  // type to deduce.
  for (QWidget* w : std::initializer_list<QWidget*>{dt_radio_, days_radio_, weeks_radio_, months_radio_, dt_edit_,
                                                    days_, weeks_, months_})
    w->setEnabled(!checked);
}

// Stores the active choice alone: the weeks button with 2 gives mode "weeks_before" and n 2. The
// all-data box is tested first because a radio button is still checked beneath it. The mode names
// must match those that _load_start compares with.
Json ReplyPlanManagerDialog::_start_object() const {
  if (all_data_->isChecked()) return Json{{"mode", "all_data"}};
  if (dt_radio_->isChecked())
    return Json{{"mode", "datetime"},
                {"datetime", to_std(dt_edit_->dateTime().toString(
                                 QString::fromLatin1(reply_plan_manager_dialog_cpp::kTimeFormat)))}};
  if (weeks_radio_->isChecked()) return Json{{"mode", "weeks_before"}, {"n", weeks_->value()}};
  if (months_radio_->isChecked()) return Json{{"mode", "months_before"}, {"n", months_->value()}};
  return Json{{"mode", "days_before"}, {"n", days_->value()}};
}

// Stops at the first invalid field, warns the user and returns nothing, so _save ends before it
// touches the store. The result leaves out the id and the creation time, which _save looks after.
std::optional<Json> ReplyPlanManagerDialog::_collect_form() {
  const std::string name = trim(to_std(name_->text()));
  if (name.empty()) {
    _prompts().warning(this, QStringLiteral("Name"), QStringLiteral("Plan name is required."));
    return std::nullopt;
  }
  const int count = std::clamp(_selected_chart_count(), 1, 8);
  Json charts = Json::array();
  // The second bound keeps the index inside rows_ should fewer rows exist than the count asks for.
  for (int i = 0; i < count && i < static_cast<int>(rows_.size()); ++i) {
    const ChartRow& row = rows_[static_cast<std::size_t>(i)];
    const std::string symbol = to_upper(trim(to_std(row.symbol->currentText())));
    if (symbol.empty()) {
      _prompts().warning(this, QStringLiteral("Symbol"), QStringLiteral("Symbol must be set for all charts."));
      return std::nullopt;
    }
    std::string tf = to_upper(trim(to_std(row.timeframe->currentText())));
    if (tf.empty()) tf = "M1";
    charts.push_back(Json{{"symbol", symbol}, {"tf", tf}});
  }
  const int index = kelm_combo_->currentIndex();
  const LayoutPlanEntry* kelm = !kelm_plans_.empty() && index >= 0 && index < static_cast<int>(kelm_plans_.size())
                             ? &kelm_plans_[static_cast<std::size_t>(index)]
                             : nullptr;
  Json form = Json::object();
  form["name"] = name;
  // A default Json is null, which marks a plan saved without a stored layout. Otherwise the
  // layout's id, name and code are all copied into the plan.
  form["kelm_plan_id"] = kelm ? Json(kelm->id) : Json();
  form["kelm_plan_name"] = kelm ? kelm->name : std::string();
  form["kelm_layout_code"] = kelm ? kelm->code : std::string();
  form["chart_count"] = count;
  form["charts"] = std::move(charts);
  form["start"] = _start_object();
  return form;
}

// ---- the stored array

std::vector<Json> ReplyPlanManagerDialog::_read_plans() const {
  // Parsed anew at each call with no cached copy, so the callers start from what the store holds
  // at that moment. An absent value is read as an empty array.
  return read_reply_plans(store_.get_kv(REPLY_PLANS_KEY, std::string("[]")).value_or("[]"));
}

// Replaces the whole array under one key, so the caller must pass the plans it wants to keep as
// well as the changed one. The user is told of a failure here; the callers only have to bring the
// table back in line.
bool ReplyPlanManagerDialog::_write_plans(const std::vector<Json>& plans) {
  Json array = Json::array();
  for (const Json& plan : plans) array.push_back(plan);
  if (store_.set_kv(REPLY_PLANS_KEY, dump_spaced(array))) return true;
  _prompts().warning(this, QStringLiteral("Replay Project"), QStringLiteral("Could not save replay plans."));
  return false;
}

void ReplyPlanManagerDialog::_save() {
  std::optional<Json> form = _collect_form();
  if (!form) return;
  std::vector<Json> plans = _read_plans();
  // Whole seconds, as the Updated column expects: 1700000000999 ms becomes 1700000000.
  const qint64 now = clock_->wall_ms() / 1000;
  long long id = 0;
  // Points into plans, so nothing may be appended while it is in use. The only push_back runs when
  // it is null and sets it again right after.
  Json* target = nullptr;
  if (editing_id_) {
    id = *editing_id_;
    for (Json& plan : plans)
      if (reply_plan_id(plan) == id) {
        target = &plan;
        break;
      }
  } else {
    id = reply_plan_next_id(plans);
  }
  // Also taken when the edited plan is no longer in the store: it is added again under its old id,
  // with a new creation time.
  if (!target) {
    plans.push_back(Json{{"id", id}, {"created_at", now}, {"updated_at", now}});
    target = &plans.back();
  }
  // Copies key by key instead of replacing the object, so the id, the creation time and keys the
  // form does not know survive an edit.
  for (auto it = form->begin(); it != form->end(); ++it) (*target)[it.key()] = it.value();
  (*target)["updated_at"] = now;

  if (!_write_plans(plans)) {
    // The table shows what is stored; the form keeps the user's input.
    _reload_table(_read_plans(), editing_id_, false);
    return;
  }
  // The form goes on editing the plan just written, so a second click updates it instead of adding
  // a copy. The form already holds this data, hence no loading from the table.
  editing_id_ = id;
  save_->setText(QStringLiteral("Save"));
  _reload_table(plans, id, false);
}

// ---- the table

void ReplyPlanManagerDialog::_reload_table(const std::vector<Json>& plans, std::optional<long long> select,
                                           bool load_form) {
  using namespace reply_plan_manager_dialog_cpp;
  // Entries that cannot be read as a plan get no row, yet they stay in the stored array, because
  // saving and deleting work on the raw JSON.
  std::vector<ReplyPlanRecord> ordered;
  for (const Json& plan : plans)
    if (std::optional<ReplyPlanRecord> record = read_reply_plan(plan)) ordered.push_back(std::move(*record));
  // Newest first; plans with the same second keep their stored order.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const ReplyPlanRecord& a, const ReplyPlanRecord& b) { return a.updated_at > b.updated_at; });
  // Clearing, refilling and selecting all emit selection signals. While the flag is set they are
  // ignored; otherwise they could load a plan over what the user has typed.
  loading_table_ = true;
  table_->clearSelection();
  table_->setRowCount(0);
  for (const ReplyPlanRecord& plan : ordered) {
    const int row = table_->rowCount();
    table_->insertRow(row);
    auto* name = new QTableWidgetItem(QString::fromStdString(plan.name));
    name->setData(kIdRole, QVariant::fromValue(plan.id));
    // Zero stands for no known time and gives an empty cell rather than a date in 1970.
    const QString updated_text =
        plan.updated_at == 0
            ? QString()
            : QDateTime::fromSecsSinceEpoch(plan.updated_at).toString(QString::fromLatin1(kTimeFormat));
    table_->setItem(row, 0, name);
    table_->setItem(row, 1, new QTableWidgetItem(QString::number(plan.chart_count == 0 ? 1 : plan.chart_count)));
    table_->setItem(row, 2, new QTableWidgetItem(QString::fromStdString(reply_start_text(plan.start))));
    table_->setItem(row, 3, new QTableWidgetItem(updated_text));
  }
  table_->resizeColumnsToContents();
  // The theme pads the cells beyond what the contents hint asks for.
  for (int column = 0; column + 1 < table_->columnCount(); ++column)
    table_->setColumnWidth(column, table_->columnWidth(column) + 24);
  // Has to run before the search below, which skips hidden rows, so that a plan the filter
  // excludes is not selected.
  _apply_filter();
  int chosen = -1;
  for (int row = 0; select && row < table_->rowCount(); ++row)
    if (!table_->isRowHidden(row) && table_->item(row, 0)->data(kIdRole).toLongLong() == *select) chosen = row;
  if (chosen >= 0) table_->selectRow(chosen);
  // The flag kept the selection signal from loading the plan, so where loading is wanted it is
  // done by the direct call below.
  loading_table_ = false;
  if (chosen >= 0 && load_form) _load_plan(*select);
}

// Keeps a row when any of its cells contains the text, ignoring case. Typing "3" thus finds plans
// with three charts as well as dates and names with a 3 in them; an empty filter shows all rows.
void ReplyPlanManagerDialog::_apply_filter() {
  const QString needle = filter_->text();
  for (int row = 0; row < table_->rowCount(); ++row) {
    bool match = needle.isEmpty();
    for (int column = 0; column < table_->columnCount() && !match; ++column)
      if (const QTableWidgetItem* item = table_->item(row, column))
        match = item->text().contains(needle, Qt::CaseInsensitive);
    table_->setRowHidden(row, !match);
  }
  // A hidden row is not a choice the user can see.
  for (int row = 0; row < table_->rowCount(); ++row)
    if (table_->isRowHidden(row) && table_->item(row, 0)->isSelected()) table_->clearSelection();
}

// A selected row yields one item per cell, so the loop looks for the one in column 0, which
// carries the id.
std::optional<long long> ReplyPlanManagerDialog::_selected_row_id() const {
  const QList<QTableWidgetItem*> items = table_->selectedItems();
  for (const QTableWidgetItem* item : items)
    if (item->column() == 0) return item->data(reply_plan_manager_dialog_cpp::kIdRole).toLongLong();
  return std::nullopt;
}

// An emptied selection, for instance after filtering, leaves the form and editing_id_ as they are.
void ReplyPlanManagerDialog::_on_selection_changed() {
  if (loading_table_) return;
  if (const std::optional<long long> id = _selected_row_id()) _load_plan(*id);
}

// The preset is recorded even when no visible row matches, so selected_plan_id can return an id
// that the table does not show. Passing none clears the preset but not the table's selection.
void ReplyPlanManagerDialog::set_current_selected_id(std::optional<long long> plan_id) {
  selected_plan_id_ = plan_id;
  if (!plan_id) return;
  for (int row = 0; row < table_->rowCount(); ++row) {
    if (table_->item(row, 0)->data(reply_plan_manager_dialog_cpp::kIdRole).toLongLong() != *plan_id) continue;
    if (table_->isRowHidden(row)) return;
    table_->selectRow(row);
    // selectRow normally loads the plan through the selection signal. If the row was already
    // selected no signal comes, and the form may be on another plan or a new one, so it is loaded
    // here.
    if (_selected_row_id() == plan_id && editing_id_ != plan_id) _load_plan(*plan_id);
    return;
  }
}

// ---- loading a plan into the form

void ReplyPlanManagerDialog::_load_plan(long long plan_id) {
  // Looks the plan up in the store rather than in the table's texts. A plan that is gone or
  // unreadable leaves the form and editing_id_ untouched.
  std::optional<ReplyPlanRecord> plan;
  for (const Json& stored : _read_plans())
    if (reply_plan_id(stored) == plan_id) {
      plan = read_reply_plan(stored);
      break;
    }
  if (!plan) return;
  editing_id_ = plan_id;
  save_->setText(QStringLiteral("Save"));
  name_->setText(QString::fromStdString(plan->name));
  _select_kelm_entry_for(*plan);
  // Called directly because the combo's signal was blocked. It also clears the touched flags left
  // by the plan shown before.
  _rebuild_chart_rows();

  for (std::size_t i = 0; i < rows_.size() && i < plan->charts.size(); ++i) {
    ChartRow& row = rows_[i];
    // Marks the stored rows as touched so that the defaults applied below leave them alone. With
    // four rows and two stored charts, the last two rows take the first row's symbol and the
    // stepped timeframes.
    row.symbol_changed = row.timeframe_changed = true;
    const QSignalBlocker quiet_symbol(row.symbol);
    const QSignalBlocker quiet_tf(row.timeframe);
    reply_plan_manager_dialog_cpp::put_text(row.symbol, QString::fromStdString(plan->charts[i].symbol));
    reply_plan_manager_dialog_cpp::put_text(row.timeframe, QString::fromStdString(plan->charts[i].tf));
  }
  _apply_chart_defaults();
  _load_start(plan->start);
}

void ReplyPlanManagerDialog::_select_kelm_entry_for(const ReplyPlanRecord& plan) {
  // Without a match the combo stays on its current entry, and the rows are built for that layout.
  const std::optional<std::size_t> index = reply_plan_layout_entry(kelm_plans_, plan);
  if (!index) return;
  // The signal would rebuild the chart rows here, and the caller does that itself right
  // afterwards.
  const QSignalBlocker quiet(kelm_combo_);
  kelm_combo_->setCurrentIndex(static_cast<int>(*index));
}

void ReplyPlanManagerDialog::_load_start(const ReplyPlanStart& start) {
  // Limits the 64-bit value before it is narrowed to int, which could otherwise turn a large
  // number into an unrelated one. The spin box then applies its own range.
  const int n = static_cast<int>(std::clamp<long long>(start.n, -1000000, 1000000));
  // The mode "all_data" also reaches the last branch below, so the days row is what becomes active
  // if the user unchecks the box.
  all_data_->setChecked(start.mode == "all_data");
  if (start.mode == "datetime") {
    dt_radio_->setChecked(true);
    const QDateTime when = QDateTime::fromString(QString::fromStdString(start.datetime),
                                                 QString::fromLatin1(reply_plan_manager_dialog_cpp::kTimeFormat));
    if (when.isValid()) dt_edit_->setDateTime(when);
  } else if (start.mode == "weeks_before") {
    weeks_radio_->setChecked(true);
    weeks_->setValue(n);
  } else if (start.mode == "months_before") {
    months_radio_->setChecked(true);
    months_->setValue(n);
  } else {
    days_radio_->setChecked(true);
    days_->setValue(n);
  }
}

// ---- the buttons

void ReplyPlanManagerDialog::_new() {
  // With no id set, the next save appends a plan instead of overwriting the one shown before.
  editing_id_.reset();
  name_->clear();
  {
    const QSignalBlocker quiet(kelm_combo_);
    kelm_combo_->setCurrentIndex(0);
  }
  // Rebuilt even when the layout index did not change, since that is what resets the symbols,
  // timeframes and touched flags.
  _rebuild_chart_rows();
  all_data_->setChecked(false);
  days_radio_->setChecked(true);
  for (QSpinBox* spin : {days_, weeks_, months_}) spin->setValue(1);
  dt_edit_->setDateTime(QDateTime::currentDateTime());
  save_->setText(QStringLiteral("Create"));
}

// Acts on the selected row, which need not be the plan in the form.
void ReplyPlanManagerDialog::_delete() {
  const std::optional<long long> id = _selected_row_id();
  if (!id) return;
  if (!_prompts().question(this, QStringLiteral("Delete"), QStringLiteral("Delete selected plan?"), false)) return;
  std::vector<Json> plans = _read_plans();
  std::erase_if(plans, [&](const Json& p) { return reply_plan_id(p) == id; });
  if (!_write_plans(plans)) {
    // The failed write left the store as it was, so the table is filled from there and not from
    // the shortened list.
    _reload_table(_read_plans(), selected_plan_id_, false);
    return;
  }
  // The caller must not get back the id of a plan that no longer exists.
  if (selected_plan_id_ == id) selected_plan_id_.reset();
  _reload_table(plans, selected_plan_id_, false);
  // Resetting the form drops editing_id_ too; otherwise a later save could add the deleted plan
  // again under its old id.
  _new();
}

// The one place where a table selection becomes the caller's answer. Closing the dialog by other
// means leaves the preset in force, and unsaved edits in the form are not written here.
void ReplyPlanManagerDialog::_choose() {
  const std::optional<long long> id = _selected_row_id();
  if (!id) {
    _prompts().information(this, QStringLiteral("Select"), QStringLiteral("Select a plan from the list."));
    return;
  }
  selected_plan_id_ = id;
  accept();
}

// ---- icons

void ReplyPlanManagerDialog::apply_theme(const QString& mode) {
  const QString suffix = mode == QLatin1String("light") ? QStringLiteral(".svg") : QStringLiteral("_gold.svg");
  for (std::size_t i = 0; i < icons_.size(); ++i) {
    // A missing asset clears the label, so an icon from the previous theme does not stay behind.
    const std::optional<QString> path =
        resolve_icon_asset({QString::fromLatin1(reply_plan_manager_dialog_cpp::kIconNames[i]) + suffix});
    if (path)
      icons_[i]->setPixmap(QIcon(*path).pixmap(QSize(18, 18)));
    else
      icons_[i]->clear();
  }
}

}  // namespace vantrel
