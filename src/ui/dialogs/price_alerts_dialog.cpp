/*
 * Turns a symbol's stored price alerts and trigger history into two editable tables, and edits one
 * alert in a separate form. The list dialog reads records from the store, copies each alert's id
 * into its table cells and later uses that id to find, change or delete the alert. The form works
 * on plain records: it loads one, and its payload is read back only after it was accepted. Changes
 * to alerts go to the store first, then to the caller's callback, then into a refill of the table.
 * While a refill runs, a shared flag keeps the table's own change signals from being taken for
 * user input.
 */
#include "ui/dialogs/price_alerts_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

#include "application/price_alerts/triggering.h"
#include "core/config.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "storage/sqlite_store.h"
#include "ui/widgets/typed_spin_box.h"

namespace vantrel {

namespace price_alerts_dialog_cpp {

// Item data role that ties an alert cell to its store id. Cells of the history table are made
// without it.
constexpr int kIdRole = Qt::UserRole;
// Past year 9999 a local time has no text of this form.
constexpr double kLastConvertibleSecond = 253402300799.0;

// The code is what records hold and what the combo box keeps as item data; the label is only
// shown.
struct Condition {
  const char* code;
  const char* label;
};
// The first entry doubles as the fallback: the editor selects index 0 when a record's condition
// matches no code here.
constexpr Condition kConditions[] = {
    {"cross", "Crossing (any)"}, {"cross_up", "Crossing up (↑)"}, {"cross_down", "Crossing down (↓)"}};

// Reduces an absent, NaN, infinite, zero or negative price to nothing, so the editor needs only
// one test before offering it.
std::optional<double> positive(std::optional<double> price) {
  if (!price || !std::isfinite(*price) || *price <= 0) return std::nullopt;
  return price;
}

// A member the record holds (null counts), or nothing.
const Json* held(const Json& record, const char* key) {
  // A null record, as passed for a new alert, holds no members, so every field takes its default.
  // The pointer returned below points into the record and is valid only as long as the record
  // lives unchanged.
  if (!record.is_object()) return nullptr;
  const auto it = record.find(key);
  return it == record.end() ? nullptr : &*it;
}

// The fallback applies only when the key is missing. A key that is present, even with null, is
// judged by its own value.
bool flag_or(const Json& record, const char* key, bool fallback) {
  const Json* value = held(record, key);
  return value ? truthy(*value) : fallback;
}

// Both tables select one whole row at a time, which lets a selected row stand for one record.
// Turning off edit triggers blocks text editing only; a checkable cell can still be toggled,
// because that depends on the item's flags.
QTableWidget* make_table(const QStringList& headers, QWidget* parent) {
  auto* table = new QTableWidget(0, static_cast<int>(headers.size()), parent);
  table->setHorizontalHeaderLabels(headers);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->verticalHeader()->setVisible(false);
  table->horizontalHeader()->setStretchLastSection(true);
  return table;
}

// The returned layout has no parent yet, so the caller must install it in a widget or another
// layout, which then owns it and the trailing stretch keeps the buttons to the left.
QHBoxLayout* button_row(std::initializer_list<QPushButton*> buttons) {
  auto* row = new QHBoxLayout();
  row->setContentsMargins(0, 0, 0, 0);
  for (QPushButton* button : buttons) row->addWidget(button);
  row->addStretch(1);
  return row;
}

// The table takes ownership of the item once it is set in a cell. Without an id the role stays
// unset and reads back as an invalid QVariant, which is how the readers tell "no id" from a
// number.
QTableWidgetItem* text_item(const QString& text, std::optional<qint64> id = std::nullopt) {
  auto* item = new QTableWidgetItem(text);
  if (id) item->setData(kIdRole, QVariant::fromValue(*id));
  return item;
}

// Gives nothing when the member is no whole number, so such a row is shown but cannot be edited,
// toggled or deleted.
std::optional<qint64> alert_id_of(const Json& alert) {
  const std::optional<long long> id = to_whole_int(json_member(alert, "id"));
  return id ? std::optional<qint64>(*id) : std::nullopt;
}

// The alert as the store lists it for the symbol now.
std::optional<Json> stored_alert(CandleStore& store, const std::string& symbol, qint64 id) {
  // Scans a fresh listing rather than the table's cells, so an edit starts from the stored values.
  // A record without a usable id compares unequal to every id and is passed over.
  for (const Json& alert : store.list_price_alerts(symbol, true))
    if (alert_id_of(alert) == id) return alert;
  return std::nullopt;
}

}  // namespace price_alerts_dialog_cpp

// ---- texts

QString price_alert_condition_text(const Json& condition) {
  return QString::fromStdString(price_alert_condition_label(to_lower(to_text(condition))));
}

QString price_alert_price_text(const Json& price) {
  // A value that is no finite number is shown as its raw text instead of being formatted.
  const std::optional<double> value = to_finite(price);
  if (!value) return QString::fromStdString(to_text(price));
  // Fixed decimals guarantee a point, which stops the zero stripping from eating into whole
  // digits: 100 becomes "100.00000000", then "100.", then "100", while 1.25 ends as "1.25".
  std::string text = format_fixed(*value, 8);
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  return QString::fromStdString(text);
}

QString price_alert_time_text(const Json& seconds) {
  const std::optional<double> value = to_finite(seconds);
  // The range test must come before the cast below, since converting a double that does not fit
  // the integer type is undefined. The cast then drops fractions of a second.
  if (!value || *value <= 0 || *value > price_alerts_dialog_cpp::kLastConvertibleSecond)
    return QStringLiteral("-");
  const QDateTime local = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(*value));
  if (!local.isValid()) return QStringLiteral("-");
  return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// ---- the editor

EditPriceAlertDialog::EditPriceAlertDialog(const std::string& symbol, const Json& alert,
                                           std::optional<double> last_price,
                                           std::optional<double> crosshair_price, QWidget* parent)
    : QDialog(parent),
      symbol_(normalize_price_alert_symbol(Json(symbol))),
      last_(price_alerts_dialog_cpp::positive(last_price)),
      crosshair_(price_alerts_dialog_cpp::positive(crosshair_price)) {
  // Decides the window title only. The fields get their defaults member by member in _load, so a
  // partly filled record is accepted too.
  const bool editing = alert.is_object() && !alert.empty();
  setWindowTitle(editing ? QStringLiteral("Edit Alert") : QStringLiteral("New Alert"));
  setModal(true);
  resize(520, 220);
  // _load writes straight into the widgets, so they must exist first.
  _build();
  _load(alert);
}

void EditPriceAlertDialog::_build() {
  auto* root = new QVBoxLayout(this);
  auto* hint = new QLabel(QStringLiteral("An alert triggers when price crosses your level. "
                                         "One-shot alerts auto-disable after firing."),
                          this);
  hint->setWordWrap(true);
  root->addWidget(hint);

  auto* form = new QFormLayout();
  form->setLabelAlignment(Qt::AlignLeft);
  form->setFormAlignment(Qt::AlignLeft | Qt::AlignTop);
  form->addRow(QStringLiteral("Symbol"), new QLabel(QString::fromStdString(symbol_), this));

  price_ = new TypedDoubleSpinBox(this);
  // The precision has to be set before any value: a double spin box rounds what it is given, and
  // with Qt's default of 2 decimals a level of 0.00012345 would turn into 0.
  price_->setDecimals(8);
  // setValue clamps to this range, so it also bounds loaded levels and those taken from the two
  // price buttons.
  price_->setRange(0.0, 1'000'000'000.0);
  price_->setSingleStep(0.01);
  price_->setKeyboardTracking(false);
  form->addRow(QStringLiteral("Price"), price_);

  auto* spacer = new QWidget(this);
  spacer->setFixedHeight(4);
  form->addRow(spacer);

  use_last_ = new QPushButton(QStringLiteral("Use last"), this);
  use_crosshair_ = new QPushButton(QStringLiteral("Use crosshair"), this);
  auto* price_buttons = new QWidget(this);
  auto* price_row = price_alerts_dialog_cpp::button_row({use_last_, use_crosshair_});
  price_buttons->setLayout(price_row);
  form->addRow(price_buttons);

  condition_ = new QComboBox(this);
  // Each code travels as item data. _load finds its entry by that data and result_payload reads it
  // back, so labels can change without touching stored records.
  for (const auto& c : price_alerts_dialog_cpp::kConditions)
    condition_->addItem(QString::fromUtf8(c.label), QString::fromLatin1(c.code));
  form->addRow(QStringLiteral("Condition"), condition_);

  active_ = new QCheckBox(QStringLiteral("Active"), this);
  one_shot_ = new QCheckBox(QStringLiteral("One-shot (auto-disable)"), this);
  sync_ = new QCheckBox(QStringLiteral("Sync across charts (same symbol)"), this);
  auto* options = new QWidget(this);
  auto* options_row = new QHBoxLayout(options);
  options_row->setContentsMargins(0, 0, 0, 0);
  for (QCheckBox* box : {active_, one_shot_, sync_}) options_row->addWidget(box);
  options_row->addStretch(1);
  form->addRow(QStringLiteral("Options"), options);

  note_ = new QLineEdit(this);
  note_->setPlaceholderText(QStringLiteral("Optional note (e.g., 'breakout')"));
  form->addRow(QStringLiteral("Note"), note_);
  root->addLayout(form);

  auto* footer = new QHBoxLayout();
  footer->addStretch(1);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  save_ = new QPushButton(QStringLiteral("Save"), this);
  save_->setDefault(true);
  footer->addWidget(cancel_);
  footer->addWidget(save_);
  root->addLayout(footer);

  // Both buttons merely close the dialog with a result code. Nothing is saved here; the code that
  // ran exec() reads the payload after an accept.
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(save_, &QPushButton::clicked, this, &QDialog::accept);
  connect(use_last_, &QPushButton::clicked, this, [this] {
    // Dereferencing an empty optional is undefined, so the handler tests the price itself and does
    // not depend on the button being disabled.
    if (last_) price_->setValue(*last_);
  });
  connect(use_crosshair_, &QPushButton::clicked, this, [this] {
    if (crosshair_) price_->setValue(*crosshair_);
  });
}

// Puts a record into the fields, replacing each missing member by the default of a new alert:
// condition "cross", one-shot and active on, sync off, empty note.
void EditPriceAlertDialog::_load(const Json& alert) {
  using namespace price_alerts_dialog_cpp;
  const Json* stored_price = held(alert, "price");
  const std::optional<double> own = stored_price ? to_finite(*stored_price) : std::nullopt;
  // The alert's own level wins, then the crosshair price, then the last price, then 0. For a new
  // alert with crosshair 99.2 and last price 101.5 the field opens at 99.2.
  price_->setValue(own ? *own : crosshair_ ? *crosshair_ : last_ ? *last_ : 0.0);

  const Json* stored_condition = held(alert, "condition");
  const std::string condition =
      stored_condition ? to_lower(to_text(*stored_condition)) : std::string("cross");
  // findData compares exactly, which is why the code was lower-cased above. An unknown code gives
  // -1 and falls back to the first entry, so saving such an alert stores "cross".
  const int index = condition_->findData(QString::fromStdString(condition));
  condition_->setCurrentIndex(index >= 0 ? index : 0);

  one_shot_->setChecked(flag_or(alert, "is_one_shot", true));
  active_->setChecked(flag_or(alert, "is_active", true));
  sync_->setChecked(flag_or(alert, "sync_all_charts", false));
  const Json* note = held(alert, "note");
  note_->setText(note ? QString::fromStdString(to_text(*note)) : QString());

  // Both prices were filtered in the constructor, so a button is live only when it has a positive
  // finite price to fill in.
  use_last_->setEnabled(last_.has_value());
  use_crosshair_->setEnabled(crosshair_.has_value());
}

// Every key is set on each call. The list dialog relies on this, as it reads them with at(), which
// throws on a missing key.
Json EditPriceAlertDialog::result_payload() const {
  // The text is empty when the combo box has no current entry.
  std::string condition = condition_->currentData().toString().toStdString();
  if (condition.empty()) condition = "cross";
  Json out = Json::object();
  out["symbol"] = symbol_;
  out["price"] = price_->value();
  out["condition"] = condition;
  out["is_one_shot"] = one_shot_->isChecked();
  out["is_active"] = active_->isChecked();
  out["sync_all_charts"] = sync_->isChecked();
  out["note"] = note_->text().toStdString();
  return out;
}

// ---- the list

PriceAlertsDialog::PriceAlertsDialog(CandleStore& store, PriceAlertsDialogArgs args, QWidget* parent)
    : QDialog(parent),
      store_(store),
      symbol_(normalize_price_alert_symbol(Json(args.symbol))),
      last_(args.last_price),
      crosshair_(args.crosshair_price),
      on_change_(std::move(args.on_change)) {
  // The id must fit an int before it is narrowed: 7 stays 7, while 0, text, or 3000000000, which
  // is above the int maximum of 2147483647, all become 1.
  const std::optional<long long> owner = to_whole_int(args.owner_chart_id);
  owner_chart_id_ =
      owner && *owner >= 1 && *owner <= std::numeric_limits<int>::max() ? static_cast<int>(*owner) : 1;
  setWindowTitle(QStringLiteral("Price Alerts — ") + QString::fromStdString(symbol_));
  setModal(true);
  resize(860, 420);
  const QString icon = config::data_dir() + QStringLiteral("/icons/alert.svg");
  if (QFileInfo::exists(icon)) setWindowIcon(QIcon(icon));
  // The tables must be built before the two fills write into them. The history is filled here as
  // well, because its tab handler runs only on a later tab change.
  _build();
  refresh();
  refresh_history();
}

void PriceAlertsDialog::_build() {
  auto* root = new QVBoxLayout(this);
  auto* hint =
      new QLabel(QStringLiteral("Manage alerts for this symbol.\n"
                                "Tip: Right-click on the price scale to add an alert at that price.\n"
                                "You can also drag the alert handle on the price scale to move it."),
                 this);
  hint->setWordWrap(true);
  root->addWidget(hint);

  tabs_ = new QTabWidget(this);
  tabs_->addTab(_build_alerts_tab(), QStringLiteral("Alerts"));
  // The index is kept so that the handler below recognises the history tab by what addTab
  // returned, not by a fixed position.
  const int history_tab = tabs_->addTab(_build_history_tab(), QStringLiteral("History"));
  root->addWidget(tabs_, 1);

  close_ = new QPushButton(QStringLiteral("Close"), this);
  auto* bottom = new QHBoxLayout();
  bottom->addStretch(1);
  bottom->addWidget(close_);
  root->addLayout(bottom);

  connect(close_, &QPushButton::clicked, this, &QDialog::accept);
  connect(tabs_, &QTabWidget::currentChanged, this, [this, history_tab](int index) {
    // The history is read again each time its tab is opened, so it shows what the store holds at
    // that moment.
    if (index == history_tab) refresh_history();
  });
}

QWidget* PriceAlertsDialog::_build_alerts_tab() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  // The header order must match the column numbers used in refresh(). Column 0 has to stay the
  // checkbox, since the change handler and the selection look-up both read it.
  alerts_ = price_alerts_dialog_cpp::make_table(
      {QStringLiteral("Active"), QStringLiteral("Price"), QStringLiteral("Condition"),
       QStringLiteral("One-shot"), QStringLiteral("Note"), QStringLiteral("Last Trigger")},
      page);
  layout->addWidget(alerts_, 1);
  add_ = new QPushButton(QStringLiteral("Add"), page);
  edit_ = new QPushButton(QStringLiteral("Edit"), page);
  delete_ = new QPushButton(QStringLiteral("Delete"), page);
  layout->addLayout(price_alerts_dialog_cpp::button_row({add_, edit_, delete_}));

  // itemChanged fires for changes made by code as well as by the user, so _on_item_changed has to
  // filter out those of a refill.
  connect(alerts_, &QTableWidget::itemChanged, this,
          [this](QTableWidgetItem* item) { _on_item_changed(item); });
  connect(alerts_, &QTableWidget::itemDoubleClicked, this, [this] { _on_edit(); });
  connect(add_, &QPushButton::clicked, this, [this] { _on_add(); });
  connect(edit_, &QPushButton::clicked, this, [this] { _on_edit(); });
  connect(delete_, &QPushButton::clicked, this, [this] { _on_delete(); });
  return page;
}

QWidget* PriceAlertsDialog::_build_history_tab() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(new QLabel(QStringLiteral("Shows recent alert triggers for this symbol."), page));
  // These headers must stay in the order of the cells array in refresh_history().
  history_ = price_alerts_dialog_cpp::make_table(
      {QStringLiteral("Time"), QStringLiteral("Alert ID"), QStringLiteral("Level"), QStringLiteral("Hit"),
       QStringLiteral("Condition"), QStringLiteral("Note")},
      page);
  layout->addWidget(history_, 1);
  refresh_ = new QPushButton(QStringLiteral("Refresh"), page);
  clear_ = new QPushButton(QStringLiteral("Clear history"), page);
  layout->addLayout(price_alerts_dialog_cpp::button_row({refresh_, clear_}));

  connect(refresh_, &QPushButton::clicked, this, [this] { refresh_history(); });
  connect(clear_, &QPushButton::clicked, this, [this] { _on_clear_history(); });
  return page;
}

// ---- fills

void PriceAlertsDialog::refresh() {
  using namespace price_alerts_dialog_cpp;
  const std::vector<Json> alerts = store_.list_price_alerts(symbol_, true);
  // Cell changes while filling are the fill's own, not the user's.
  filling_ = true;
  // Dropping to zero rows deletes the old items and with them the selection; any pointer to an old
  // item is invalid from here on.
  alerts_->setRowCount(0);
  alerts_->setRowCount(static_cast<int>(alerts.size()));
  int row = 0;
  for (const Json& alert : alerts) {
    const std::optional<qint64> id = alert_id_of(alert);
    auto* active = text_item(QString(), id);
    // Setting the flags explicitly makes this cell checkable and leaves out the editable flag.
    active->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    active->setCheckState(truthy(json_member(alert, "is_active")) ? Qt::Checked : Qt::Unchecked);
    alerts_->setItem(row, 0, active);
    alerts_->setItem(row, 1, text_item(price_alert_price_text(json_member(alert, "price")), id));
    alerts_->setItem(row, 2, text_item(price_alert_condition_text(json_member(alert, "condition")), id));
    const bool one_shot = truthy(json_member(alert, "is_one_shot"));
    alerts_->setItem(row, 3, text_item(one_shot ? QStringLiteral("Yes") : QStringLiteral("No"), id));
    alerts_->setItem(row, 4, text_item(QString::fromStdString(to_text(json_member(alert, "note"))), id));
    alerts_->setItem(row, 5, text_item(price_alert_time_text(json_member(alert, "triggered_at")), id));
    ++row;
  }
  alerts_->resizeColumnsToContents();
  // Must be cleared once the fill is done, otherwise every later click on a checkbox would be
  // ignored.
  filling_ = false;
}

void PriceAlertsDialog::refresh_history() {
  using namespace price_alerts_dialog_cpp;
  // The limit bounds how many events are asked for, and so the number of rows built below.
  const std::vector<Json> events = store_.list_price_alert_events(symbol_, HISTORY_LIMIT);
  history_->setRowCount(0);
  history_->setRowCount(static_cast<int>(events.size()));
  int row = 0;
  for (const Json& event : events) {
    const std::optional<long long> alert_id = to_whole_int(json_member(event, "alert_id"));
    // One entry per column, in header order. An alert id that is missing, no whole number or 0
    // shows as "-".
    const QString cells[] = {
        price_alert_time_text(json_member(event, "triggered_at")),
        alert_id && *alert_id != 0 ? QString::number(*alert_id) : QStringLiteral("-"),
        price_alert_price_text(json_member(event, "threshold")),
        price_alert_price_text(json_member(event, "hit_price")),
        price_alert_condition_text(json_member(event, "condition")),
        QString::fromStdString(to_text(json_member(event, "note"))),
    };
    for (int column = 0; column < static_cast<int>(std::size(cells)); ++column)
      history_->setItem(row, column, text_item(cells[column]));
    ++row;
  }
  history_->resizeColumnsToContents();
}

// ---- changes

void PriceAlertsDialog::_emit_changed() {
  // Calling an empty std::function throws, and the callback is optional.
  if (!on_change_) return;
  // The caller's refresh failing leaves the dialog as it is.
  (void)capture("PriceAlertsDialog._emit_changed", [this] { on_change_(symbol_); });
}

void PriceAlertsDialog::_on_item_changed(QTableWidgetItem* item) {
  // Lets through only a user's change in the checkbox column.
  if (filling_ || !item || item->column() != 0) return;
  const QVariant id = item->data(price_alerts_dialog_cpp::kIdRole);
  if (!id.isValid()) return;
  // The caller is told only when the write succeeded. The refill below runs either way, so after a
  // failed write the box returns to the stored state. Passing this as the timer's context drops
  // the call if the dialog is destroyed first.
  if (store_.set_price_alert_active(id.toLongLong(), item->checkState() == Qt::Checked))
    _emit_changed();
  // The refill deletes this very item: it runs once the notification is back.
  QTimer::singleShot(0, this, [this] { refresh(); });
}

std::optional<qint64> PriceAlertsDialog::_selected_alert_id() const {
  // Single selection means at most one row comes back. The id is taken from column 0, whichever
  // cell was clicked.
  const QModelIndexList rows = alerts_->selectionModel()->selectedRows();
  if (rows.isEmpty()) return std::nullopt;
  const QTableWidgetItem* cell = alerts_->item(rows.front().row(), 0);
  const QVariant id = cell ? cell->data(price_alerts_dialog_cpp::kIdRole) : QVariant();
  if (!id.isValid()) return std::nullopt;
  return id.toLongLong();
}

void PriceAlertsDialog::_on_add() {
  // The null record opens the editor with its defaults, and the raw prices are filtered again by
  // its constructor.
  EditPriceAlertDialog editor(symbol_, Json(), last_, crosshair_, this);
  if (editor.exec() != QDialog::Accepted) return;
  const Json r = editor.result_payload();
  const std::optional<qint64> id = store_.create_price_alert(
      to_text(r.at("symbol")), r.at("price"), to_text(r.at("condition")), r.at("is_one_shot").get<bool>(),
      r.at("is_active").get<bool>(), to_text(r.at("note")), Json(owner_chart_id_),
      r.at("sync_all_charts").get<bool>());
  // The editor is already closed at this point, so after a failure the entered values are gone,
  // and neither the callback nor a refill runs.
  if (!id) {
    QMessageBox::warning(this, QStringLiteral("Error"), QStringLiteral("Failed to create alert."));
    return;
  }
  _emit_changed();
  refresh();
}

void PriceAlertsDialog::_on_edit() {
  const std::optional<qint64> id = _selected_alert_id();
  if (!id || *id == 0) return;
  // The alert may have left the store since the table was filled; the edit then ends without a
  // message.
  const std::optional<Json> alert = price_alerts_dialog_cpp::stored_alert(store_, symbol_, *id);
  if (!alert) return;
  EditPriceAlertDialog editor(symbol_, *alert, last_, crosshair_, this);
  if (editor.exec() != QDialog::Accepted) return;
  const Json r = editor.result_payload();
  // Carries the six editable fields. The payload's symbol is not passed on, so an edit does not
  // move an alert to another symbol through this path.
  PriceAlertChanges changes;
  changes.price = r.at("price");
  changes.condition = to_text(r.at("condition"));
  changes.is_one_shot = r.at("is_one_shot").get<bool>();
  changes.is_active = r.at("is_active").get<bool>();
  changes.note = to_text(r.at("note"));
  changes.sync_all_charts = r.at("sync_all_charts").get<bool>();
  if (!store_.update_price_alert(*id, changes)) {
    QMessageBox::warning(this, QStringLiteral("Error"), QStringLiteral("Failed to update alert."));
    return;
  }
  _emit_changed();
  refresh();
}

void PriceAlertsDialog::_on_delete() {
  const std::optional<qint64> id = _selected_alert_id();
  if (!id) return;
  // This look-up only supplies the price for the question. The deletion itself goes by id, and the
  // price text is empty when no finite level is found.
  const std::optional<Json> alert = price_alerts_dialog_cpp::stored_alert(store_, symbol_, *id);
  const std::optional<double> price = alert ? to_finite(json_member(*alert, "price")) : std::nullopt;
  const QString shown = price ? QString::fromStdString(format_double(*price)) : QString();
  const QMessageBox::StandardButton answer = QMessageBox::question(
      this, QStringLiteral("Delete Alert"), QStringLiteral("Delete alert at %1 ?").arg(shown),
      QMessageBox::Yes | QMessageBox::No);
  if (answer != QMessageBox::Yes) return;
  if (!store_.delete_price_alert(*id)) {
    QMessageBox::warning(this, QStringLiteral("Error"), QStringLiteral("Failed to delete alert."));
    return;
  }
  _emit_changed();
  refresh();
}

void PriceAlertsDialog::_on_clear_history() {
  // No is the default button, so pressing Enter does not erase the history.
  const QMessageBox::StandardButton answer = QMessageBox::question(
      this, QStringLiteral("Clear history"), QStringLiteral("Clear alert trigger history for this symbol?"),
      QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
  if (answer != QMessageBox::Yes) return;
  (void)store_.clear_price_alert_events(symbol_);
  // The table is filled again whatever the outcome, so it shows what the store really holds.
  // on_change_ is not called, as no alert was changed.
  refresh_history();
}

}  // namespace vantrel
