/*
 * Keeps the columns of the bottom trade tables in line with their stored preferences: which are
 * shown, how wide they are, and the small header button that opens the chooser dialog. Shared
 * operations work on a Table record that monitor() or history() builds anew for a call, reading
 * the host and, for history, the store. Monitor tables hide unwanted columns, while history is
 * given just the displayed ones. refresh_layout runs the steps in a fixed order, and a saved
 * dialog goes through it too. Two guard flags separate width changes made here from the user's
 * drags, which are saved.
 */
#include "ui/trade_tables/trade_columns.h"

#include <QAbstractButton>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMetaMethod>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "core/result.h"
#include "storage/sqlite_store.h"
#include "theming/widget_style.h"
#include "ui/common/guarded_connect.h"
#include "ui/common/shell_dialogs.h"
#include "ui/common/shell_widgets.h"
#include "ui/trade_tables/trade_dock_frame.h"

namespace vantrel {

namespace trade_columns_cpp {

// A failing step is logged and skipped; the rest of the operation runs.
template <class F>
void columns_step(const char* name, F&& step) {
  (void)capture(std::string("TradeColumns.") + name, std::forward<F>(step));
}

// Raised for the life of the scope, lowered also when a step threw.
class GuardRaise {
 public:
  // Scopes on one flag must not nest: the destructor writes false instead of the earlier value, so
  // an inner scope would lower the flag while the outer one still runs.
  explicit GuardRaise(bool& flag) : flag_(flag) { flag_ = true; }
  ~GuardRaise() { flag_ = false; }
  // A copy would lower the flag when it died, while the original scope was still changing columns.
  GuardRaise(const GuardRaise&) = delete;
  GuardRaise& operator=(const GuardRaise&) = delete;

 private:
  bool& flag_;
};

// A key other than the two named here falls through to the live trades dock.
BottomDock dock_of_table(const std::string& table_key) {
  if (table_key == "trade_history") return BottomDock::TradeHistory;
  if (table_key == "pending_orders") return BottomDock::Pendings;
  return BottomDock::LiveTrades;
}

// A null table or a view without a model counts as zero columns, so the loops bounded by this do
// nothing for it.
int column_count(const QTableView* table) {
  return table && table->model() ? table->model()->columnCount() : 0;
}

// Folds an unknown key into live_trades, so attach_table registers such a table under that key.
std::string monitor_key(const std::string& table_key) {
  return table_key == "pending_orders" ? table_key : std::string("live_trades");
}

// Every bottom table's header: clickable sections in a fixed order, none
// stretched, each resizable down to the readable minimum.
void configure_header(QHeaderView* header) {
  // A stretched last section takes its width from the viewport, and current_widths would then save
  // that as if the user had chosen it.
  header->setStretchLastSection(false);
  header->setSectionsClickable(true);
  header->setSectionsMovable(false);
  header->setMinimumSectionSize(TRADE_COLUMN_MIN_WIDTH);
  header->setSectionResizeMode(QHeaderView::Interactive);
}

}  // namespace trade_columns_cpp

// One table as seen by a single operation. It is rebuilt for each entry point because the widget,
// the account flags and the stored choice can change between calls. The guard pointer refers to a
// member of TradeColumns, so a record must not outlive that object.
struct TradeColumns::Table {
  // For history, config.columns holds the full set of definitions, while shown below is the subset
  // that has a column in the table.
  TradeTableConfig config;
  // Null when the host has no such table or it is not a QTableView; the config stays usable, so
  // preferences can still be loaded and saved.
  QTableView* table = nullptr;
  // The monitor tables share one flag and history has its own, so laying out history does not
  // silence a resize in a monitor table.
  bool* guard = nullptr;
  // The table's columns in order: all for a monitor table, the displayed ones for history.
  std::vector<TradeTableColumn> shown;
};

// Host and store are used without a null check, so both must be set, and the host must still exist
// when this object is destroyed.
TradeColumns::TradeColumns(Dependencies dependencies) : d_(std::move(dependencies)) {}

// The host was given a pointer to this object by install(), so it is cleared here before the
// pointer goes stale.
TradeColumns::~TradeColumns() {
  d_.host->set_close_button_styler(nullptr);
}

void TradeColumns::install() {
  d_.host->set_close_button_styler(this);
}

// The cast gives null both for an absent table and for a widget of another type, and callers treat
// the two alike.
QTableView* TradeColumns::table_of(const std::string& table_key) const {
  return qobject_cast<QTableView*>(d_.host->table(table_key));
}

// The widget is looked up by the key in the config, not by the caller's key, so config, widget and
// state key belong together.
TradeColumns::Table TradeColumns::monitor(const std::string& table_key) {
  Table t;
  t.config = trade_monitor_table_config(table_key);
  t.table = table_of(t.config.table_key);
  t.guard = &trade_monitor_column_layout_guard_;
  t.shown = t.config.columns;
  return t;
}

// Building this record reads the store, since the displayed subset depends on the saved choice.
// Code that runs while the record is being built must therefore not call history() again.
TradeColumns::Table TradeColumns::history() {
  Table t;
  t.config = trade_history_table_config(d_.host->journal_enabled(), d_.host->broker_or_terminal_account());
  t.table = table_of(t.config.table_key);
  t.guard = &trade_history_column_layout_guard_;
  t.shown = _trade_history_displayed_column_defs(t.config.columns);
  return t;
}

// ---- dock builders

QToolButton* TradeColumns::attach_table(const std::string& table_key, QTableView* table) {
  if (!table) return nullptr;
  const bool is_history = table_key == "trade_history";
  const std::string key = is_history ? table_key : trade_columns_cpp::monitor_key(table_key);
  d_.host->register_table(key, table);
  // Just the button name and tooltip are read from this config, so the account flags are passed as
  // false instead of being asked from the host.
  const TradeTableConfig config =
      is_history ? trade_history_table_config(false, false) : trade_monitor_table_config(key);
  const QString name = QString::fromStdString(config.button_name);
  auto* button = table->findChild<QToolButton*>(name);
  // A table that already has its button also has its connections. Returning here keeps a second
  // attach from running the click and resize handlers twice.
  if (button) return button;
  // The table is the parent, so Qt deletes the button with it, and findChild can find it again by
  // object name.
  button = new QToolButton(table);
  button->setObjectName(name);
  button->setText(QString::fromUtf8("▾"));
  button->setToolTip(QString::fromStdString(config.button_tooltip));
  button->setCursor(Qt::PointingHandCursor);
  button->setFocusPolicy(Qt::NoFocus);
  button->setAutoRaise(true);
  button->setFixedSize(20, 20);
  const std::string open_name =
      is_history ? "_open_trade_history_columns_dialog" : "_open_trade_monitor_columns_dialog";
  // The key is captured by value because the handler runs long after this call and its arguments
  // have ended.
  guarded_connect(button, &QToolButton::clicked, &alive_, "TradeColumns." + open_name,
                  [this, key, is_history] {
                    if (is_history) {
                      _open_trade_history_columns_dialog();
                    } else {
                      _open_trade_monitor_columns_dialog(key);
                    }
                  });
  const std::string resized_name =
      is_history ? "_on_trade_history_section_resized" : "_on_trade_monitor_section_resized";
  // Qt also sends sectionResized for widths set from code. The handlers called here check their
  // guard flag first, so such changes are not taken for a drag.
  guarded_connect(table->horizontalHeader(), &QHeaderView::sectionResized, &alive_,
                  "TradeColumns." + resized_name,
                  [this, key, is_history](int section, int old_width, int new_width) {
                    if (is_history) {
                      _on_trade_history_section_resized(section, old_width, new_width);
                    } else {
                      _on_trade_monitor_section_resized(key, section, old_width, new_width);
                    }
                  });
  return button;
}

void TradeColumns::position_columns_button(const std::string& table_key) {
  if (table_key == "trade_history") {
    _position_trade_history_columns_button();
  } else {
    _position_trade_monitor_columns_button(table_key);
  }
}

// ---- the monitor tables

const TradeTableConfig& TradeColumns::_trade_monitor_table_config(
    const std::string& table_key) const {
  return trade_monitor_table_config(table_key);
}

std::vector<TradeTableColumn> TradeColumns::_trade_monitor_table_columns(
    const std::string& table_key) const {
  return trade_monitor_table_config(table_key).columns;
}

std::vector<std::string> TradeColumns::_trade_monitor_table_default_visible_keys(
    const std::string& table_key) const {
  // Every monitor column is visible by default, so the defaults are the config's keys in table
  // order.
  return trade_column_keys(trade_monitor_table_config(table_key).columns);
}

Json TradeColumns::_trade_monitor_table_default_widths(const std::string& table_key) const {
  Json out = Json::object();
  for (const TradeTableColumn& column : trade_monitor_table_config(table_key).columns)
    out[column.key] = column.width;
  return out;
}

QTableView* TradeColumns::_trade_monitor_table_widget(const std::string& table_key) const {
  return table_of(trade_monitor_table_config(table_key).table_key);
}

TradeColumnsPref TradeColumns::_trade_monitor_load_columns_pref(const std::string& table_key) {
  return load(monitor(table_key));
}

Json TradeColumns::_trade_monitor_current_column_widths(const std::string& table_key) {
  return current_widths(monitor(table_key));
}

void TradeColumns::_trade_monitor_save_columns_pref(
    const std::string& table_key, const std::optional<std::vector<std::string>>& visible_keys,
    const std::optional<Json>& widths) {
  save(monitor(table_key), visible_keys, widths);
}

void TradeColumns::_apply_trade_monitor_column_visibility(const std::string& table_key) {
  const Table t = monitor(table_key);
  if (!t.table) return;
  // The preference is loaded before the guard goes up, which keeps the raised span down to the
  // column changes.
  const TradeColumnsPref pref = load(t);
  // Hiding a section resizes it to zero and sends sectionResized. Without the guard each hidden
  // column would trigger a save of half-applied widths.
  const trade_columns_cpp::GuardRaise raised(*t.guard);
  // Position i means the same column in shown and in the table. The loop stops at the shorter of
  // the two, so a table with fewer columns than its config is handled.
  for (int i = 0; i < static_cast<int>(t.shown.size()) && i < trade_columns_cpp::column_count(t.table); ++i) {
    const bool shown =
        std::find(pref.visible.begin(), pref.visible.end(), t.shown[i].key) != pref.visible.end();
    t.table->setColumnHidden(i, !shown);
  }
}

void TradeColumns::_apply_trade_monitor_column_widths(const std::string& table_key, bool force) {
  apply_widths(monitor(table_key), force);
}

void TradeColumns::_on_trade_monitor_section_resized(const std::string& table_key, int section, int,
                                                               int) {
  // The change came from this class while it was laying out a monitor table, so there is nothing
  // to save.
  if (trade_monitor_column_layout_guard_) return;
  on_section_resized(monitor(table_key), section);
}

void TradeColumns::_position_trade_monitor_columns_button(const std::string& table_key) {
  position_button(monitor(table_key));
}

void TradeColumns::_style_trade_monitor_columns_button(const std::string& table_key,
                                                                 const QString& border,
                                                                 const QString& head_bg,
                                                                 const QString& text_col) {
  // Also accepts trade_history despite the name, so one call can style the button of any bottom
  // table.
  const Table t = table_key == "trade_history" ? history() : monitor(table_key);
  if (!t.table) return;
  auto* button = t.table->findChild<QToolButton*>(QString::fromStdString(t.config.button_name));
  if (!button) return;
  theming::set_style_sheet(button, QString::fromStdString(columns_button_style_sheet(
                                       t.config.button_name, border.toStdString(), head_bg.toStdString(),
                                       text_col.toStdString())));
  // Placed again after styling, because position_button also fixes the button's size and brings it
  // to the front.
  position_button(t);
}

void TradeColumns::_open_trade_monitor_columns_dialog(const std::string& table_key) {
  open_dialog(monitor(table_key));
}

// ---- Trade History

std::vector<TradeTableColumn> TradeColumns::_trade_history_column_defs() const {
  return trade_history_column_defs(d_.host->journal_enabled(), d_.host->broker_or_terminal_account());
}

Json TradeColumns::_trade_history_default_column_widths(
    const std::optional<std::vector<TradeTableColumn>>& defs) const {
  Json out = Json::object();
  // Without definitions from the caller, those for the current account state are used. The
  // conditional makes a temporary vector that the range-for keeps alive for the whole loop.
  for (const TradeTableColumn& column : defs ? *defs : _trade_history_column_defs())
    out[column.key] = column.width;
  return out;
}

std::vector<std::string> TradeColumns::_trade_history_default_visible_column_keys(
    const std::optional<std::vector<TradeTableColumn>>& defs) const {
  return trade_column_keys(defs ? *defs : _trade_history_column_defs());
}

std::vector<std::string> TradeColumns::_trade_history_visible_column_keys(
    const std::optional<std::vector<TradeTableColumn>>& defs) {
  const std::vector<TradeTableColumn> columns = defs ? *defs : _trade_history_column_defs();
  // The record is put together by hand because history() calls down into this method, and using it
  // here would recurse without end. It has no widget or guard, and load() needs neither.
  Table t;
  // The columns this config brings are replaced on the next line by those of the caller.
  t.config = trade_history_table_config(false, false);
  t.config.columns = columns;
  return trade_history_visible_keys(columns, load(t).visible);
}

std::vector<TradeTableColumn> TradeColumns::_trade_history_displayed_column_defs(
    const std::optional<std::vector<TradeTableColumn>>& defs) {
  const std::vector<TradeTableColumn> columns = defs ? *defs : _trade_history_column_defs();
  // Passing the resolved columns on makes both steps work on the same definitions, even when defs
  // was absent.
  const std::vector<std::string> keys = _trade_history_visible_column_keys(columns);
  std::vector<TradeTableColumn> out;
  // The result follows the order of the definitions, not that of the stored keys: definitions a,
  // b, c with visible keys c, a give a, c.
  for (const TradeTableColumn& column : columns) {
    if (std::find(keys.begin(), keys.end(), column.key) != keys.end()) out.push_back(column);
  }
  return out;
}

// Gives the position in the table as displayed, not in the definitions: with a, b, c defined and b
// hidden, c is at 1. A hidden or unknown key gives -1, so check before using the result as a
// column.
int TradeColumns::_trade_history_col_index(const std::string& key) {
  const std::vector<TradeTableColumn> shown = _trade_history_displayed_column_defs();
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (shown[i].key == key) return static_cast<int>(i);
  }
  return -1;
}

TradeColumnsPref TradeColumns::_trade_history_load_columns_pref() {
  return load(history());
}

Json TradeColumns::_trade_history_current_column_widths() {
  return current_widths(history());
}

void TradeColumns::_trade_history_save_columns_pref(
    const std::optional<std::vector<std::string>>& visible_keys, const std::optional<Json>& widths) {
  save(history(), visible_keys, widths);
}

void TradeColumns::_apply_trade_history_column_visibility() {
  const Table t = history();
  if (!t.table) return;
  QStringList keys;
  for (const TradeTableColumn& column : t.shown) keys << QString::fromStdString(column.key);
  // The key list is kept as one string on the table, so a later call can tell whether the
  // displayed set has changed.
  const QString joined = keys.join(QLatin1Char('|'));
  const int count = static_cast<int>(t.shown.size());
  const trade_columns_cpp::GuardRaise raised(*t.guard);
  // The count alone is not enough: going from a|b to a|c keeps two columns but gives the second a
  // new meaning.
  if (trade_columns_cpp::column_count(t.table) != count ||
      t.table->property(TRADE_HISTORY_DISPLAYED_KEYS_PROPERTY).toString() != joined) {
    // A view's columns are its model's.
    if (auto* widget = qobject_cast<QTableWidget*>(t.table)) widget->setColumnCount(count);
    t.table->setProperty(TRADE_HISTORY_DISPLAYED_KEYS_PROPERTY, joined);
    // The old widths belonged to other columns. Clearing the flag lets the next apply_widths run
    // even without force.
    t.table->setProperty(t.config.widths_initialized_property.c_str(), false);
  }
  // Unwanted history columns are absent from the table instead of hidden, so any column present
  // must be visible.
  for (int i = 0; i < trade_columns_cpp::column_count(t.table); ++i) t.table->setColumnHidden(i, false);
}

void TradeColumns::_apply_trade_history_column_widths(bool force) {
  apply_widths(history(), force);
}

void TradeColumns::_position_trade_history_columns_button() {
  position_button(history());
}

void TradeColumns::_on_trade_history_section_resized(int section, int, int) {
  if (trade_history_column_layout_guard_) return;
  on_section_resized(history(), section);
}

void TradeColumns::_open_trade_history_columns_dialog() {
  open_dialog(history());
}

// ---- shared rules

int TradeColumns::_table_header_readable_column_width(QTableView* table, int section,
                                                                const QString& fallback) {
  if (!table) return TRADE_COLUMN_MIN_WIDTH;
  QString text;
  // A widget table without a header item would answer its section number.
  if (auto* widget = qobject_cast<QTableWidget*>(table)) {
    if (QTableWidgetItem* item = widget->horizontalHeaderItem(section)) text = item->text().trimmed();
  } else {
    // apply_widths reaches this just for columns the model has, because its loop ends at
    // column_count.
    text = table->model()->headerData(section, Qt::Horizontal).toString().trimmed();
  }
  if (text.isEmpty()) text = fallback.trimmed();
  if (text.isEmpty()) return readable_trade_column_width(std::nullopt);
  const QHeaderView* header = table->horizontalHeader();
  // Titles are drawn in the header's font, which can differ from that of the cells, so the text is
  // measured with it.
  const QFontMetrics metrics(header ? header->font() : table->font());
  return readable_trade_column_width(metrics.horizontalAdvance(text));
}

// Widens but never narrows. With a readable width of 80, a section at 60 is set to 80 and the
// result is true; one at 80 or more is left alone and the result is false.
bool TradeColumns::_ensure_table_header_section_readable(QTableView* table, int section,
                                                                   const QString& fallback) {
  if (!table || section < 0 || section >= table->model()->columnCount()) return false;
  const int readable = _table_header_readable_column_width(table, section, fallback);
  if (table->columnWidth(section) >= readable) return false;
  // This sends sectionResized again, so on_section_resized raises the guard before calling here.
  table->setColumnWidth(section, readable);
  return true;
}

// ---- the shared operations

TradeColumnsPref TradeColumns::load(const Table& t) {
  // The full definitions are the valid keys, not just the displayed ones, so a hidden column's key
  // still counts as known.
  const std::vector<std::string> valid = trade_column_keys(t.config.columns);
  const std::string stored = d_.store->get_state(t.config.state_key);
  TradeColumnsRead read = read_trade_columns_pref(stored, valid, t.config.history);
  // Loading can write: when the reader asks for it, the text is rebuilt and stored. The write's
  // result is ignored, since the preference already read is returned either way.
  if (read.write_back)
    (void)d_.store->set_state(t.config.state_key, trade_columns_pref_text(stored, valid, true, {}));
  return std::move(read.pref);
}

void TradeColumns::save(const Table& t, const std::optional<std::vector<std::string>>& visible_keys,
                                  const std::optional<Json>& widths) {
  const std::vector<std::string> valid = trade_column_keys(t.config.columns);
  // The stored text is an input to the new one, together with whichever parts the caller supplies.
  // A resize passes widths alone and leaves the visible keys absent.
  const std::string stored = d_.store->get_state(t.config.state_key);
  // A failed write leaves the stored value, which the next read returns.
  (void)d_.store->set_state(
      t.config.state_key, trade_columns_pref_text(stored, valid, t.config.history, {visible_keys, widths}));
}

Json TradeColumns::current_widths(const Table& t) {
  Json out = Json::object();
  if (!t.table) return out;
  for (int i = 0; i < static_cast<int>(t.shown.size()) && i < trade_columns_cpp::column_count(t.table); ++i) {
    const int width = t.table->columnWidth(i);
    // A hidden column reports width 0 and gets no entry, so zero is never recorded as its width.
    if (width > 0) out[t.shown[i].key] = clamp_trade_column_width(width);
  }
  return out;
}

void TradeColumns::apply_widths(const Table& t, bool force) {
  if (!t.table) return;
  const char* flag = t.config.widths_initialized_property.c_str();
  // Once set up, widths belong to the user. Later layout refreshes stop here unless forced or the
  // flag was cleared by a new column set or a reset.
  if (t.table->property(flag).toBool() && !force) return;
  const TradeColumnsPref pref = load(t);
  const trade_columns_cpp::GuardRaise raised(*t.guard);
  for (int i = 0; i < static_cast<int>(t.shown.size()) && i < trade_columns_cpp::column_count(t.table); ++i) {
    const TradeTableColumn& column = t.shown[i];
    // A column without a saved width, such as one newly shown, starts from the width in its
    // definition.
    const int saved = pref.widths.contains(column.key) ? pref.widths[column.key].get<int>() : column.width;
    const QString fallback = QString::fromStdString(trade_column_fallback_text(t.shown, column.key));
    // A saved 50 with a readable width of 72 gives 72. The clamp on the next line runs last, so
    // its limits win over both.
    const int width = std::max(saved, _table_header_readable_column_width(t.table, i, fallback));
    t.table->setColumnWidth(i, clamp_trade_column_width(width));
  }
  // Set after the loop, so if a step above throws, the next refresh tries again.
  t.table->setProperty(flag, true);
}

void TradeColumns::on_section_resized(const Table& t, int section) {
  if (!t.table) return;
  {
    // The guard covers just the widening, which would otherwise call back into this handler. The
    // widening comes before the save so that the stored width is the corrected one.
    const trade_columns_cpp::GuardRaise raised(*t.guard);
    if (section >= 0 && section < static_cast<int>(t.shown.size())) {
      const std::string& key = t.shown[section].key;
      (void)_ensure_table_header_section_readable(
          t.table, section, QString::fromStdString(trade_column_fallback_text(t.shown, key)));
    }
  }
  // Saves the widths of all visible columns, not just the dragged one.
  save(t, std::nullopt, current_widths(t));
  position_button(t);
}

void TradeColumns::position_button(const Table& t) {
  if (!t.table) return;
  auto* button = t.table->findChild<QToolButton*>(QString::fromStdString(t.config.button_name));
  if (!button) return;
  const QHeaderView* header = t.table->horizontalHeader();
  ColumnsButtonFrame frame;
  // Without a header the frame keeps its default measures, and columns_button_place still returns
  // a place.
  if (header) {
    frame.header_geometry_height = header->geometry().height();
    frame.header_height = header->height();
    frame.header_top = header->geometry().top();
  }
  frame.table_width = t.table->width();
  const QScrollBar* bar = t.table->verticalScrollBar();
  // A hidden scroll bar still has a width, so it is counted just while it is visible.
  if (bar && bar->isVisible()) frame.visible_vertical_scroll_width = bar->width();
  const ColumnsButtonPlace place = columns_button_place(frame);
  button->setFixedSize(place.size, place.size);
  button->move(place.x, place.y);
  // Button and header are both children of the table, so the button must be raised or the header
  // could cover it.
  button->raise();
  button->show();
}

// Edits are held in the dialog until Save; Cancel leaves the store and the table as they were. The
// handlers capture locals by reference, and the connections use the dialog as context so that they
// end with it.
void TradeColumns::open_dialog(const Table& t) {
  const QString title = QString::fromStdString(t.config.dialog_title);
  QDialog dialog(d_.dialog_parent);
  dialog.setModal(true);
  dialog.setWindowTitle(title);
  dialog.resize(t.config.dialog_width, t.config.dialog_height);
  dialog.setMinimumSize(t.config.dialog_min_width, t.config.dialog_min_height);
  auto* layout = new QVBoxLayout(&dialog);
  layout->setContentsMargins(14, 14, 14, 14);
  layout->setSpacing(10);
  auto* heading = new QLabel(QStringLiteral("Visible columns"), &dialog);
  QFont bold = heading->font();
  bold.setWeight(QFont::Bold);
  heading->setFont(bold);
  layout->addWidget(heading);

  const TradeColumnsPref pref = load(t);
  auto* list = new QListWidget(&dialog);
  list->setSelectionMode(QAbstractItemView::NoSelection);
  // Lists the full definitions instead of the shown ones; otherwise a hidden history column could
  // never be ticked again.
  for (const TradeTableColumn& column : t.config.columns) {
    auto* item = new QListWidgetItem(QString::fromStdString(column.label), list);
    // The key travels with the item, so saving does not depend on the label text.
    item->setData(Qt::UserRole, QString::fromStdString(column.key));
    item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    // An empty stored choice is shown as every column ticked.
    const bool shown = pref.visible.empty() ||
                       std::find(pref.visible.begin(), pref.visible.end(), column.key) != pref.visible.end();
    item->setCheckState(shown ? Qt::Checked : Qt::Unchecked);
  }
  layout->addWidget(list, 1);

  auto* row = new QHBoxLayout();
  auto* show_all = new QPushButton(QStringLiteral("Show All"), &dialog);
  auto* reset = new QPushButton(QStringLiteral("Reset"), &dialog);
  row->addWidget(show_all);
  row->addWidget(reset);
  row->addStretch(1);
  layout->addLayout(row);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, &dialog);
  layout->addWidget(buttons);

  const auto check_all = [list] {
    for (int i = 0; i < list->count(); ++i) list->item(i)->setCheckState(Qt::Checked);
  };
  // Reset only notes the wish here; widths change when Save is pressed. Pressing Show All
  // afterwards does not take it back.
  bool reset_widths = false;
  QObject::connect(show_all, &QPushButton::clicked, &dialog, check_all);
  QObject::connect(reset, &QPushButton::clicked, &dialog, [&, check_all] {
    check_all();
    reset_widths = true;
  });
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, [&dialog] { dialog.reject(); });
  guarded_connect(buttons, &QDialogButtonBox::accepted, &dialog, "TradeColumns.columns_dialog_save", [&] {
    std::vector<std::string> keys;
    for (int i = 0; i < list->count(); ++i) {
      const QListWidgetItem* item = list->item(i);
      const std::string key = item->data(Qt::UserRole).toString().toStdString();
      // Keys are gathered in list order, and a key that occurs twice is kept once.
      if (item->checkState() == Qt::Checked && std::find(keys.begin(), keys.end(), key) == keys.end())
        keys.push_back(key);
    }
    // A table without columns would be unusable, so an empty choice is refused and the dialog
    // stays open for another try.
    if (keys.empty()) {
      d_.host->prompts().warning(&dialog, title, QStringLiteral("Select at least one column."));
      return;
    }
    // The table is read again: it may have gone while the dialog was open.
    const Table now = t.config.history ? history() : monitor(t.config.table_key);
    // The record was built before this save, so for history its shown list still matches the
    // columns in the table, and each width is read under its own key.
    save(now, keys, reset_widths ? Json::object() : current_widths(now));
    // Clearing the flag lets the unforced width pass in refresh_layout run; without it the reset
    // would not show in the open table.
    if (reset_widths && now.table)
      now.table->setProperty(now.config.widths_initialized_property.c_str(), false);
    refresh_layout(now.config.table_key);
    dialog.accept();
    // A new choice changes which columns history has, so its rows must be filled again. Monitor
    // tables just hide columns and keep their cells.
    if (now.config.history) emit trade_history_rebuild_wanted();
  });
  (void)d_.host->prompts().exec(dialog);
}

// ---- layouts

void TradeColumns::_refresh_live_trades_layout() {
  refresh_layout("live_trades");
}

void TradeColumns::_refresh_pending_orders_layout() {
  refresh_layout("pending_orders");
}

void TradeColumns::_refresh_trade_history_layout() {
  refresh_layout("trade_history");
}

void TradeColumns::set_trade_history_titles() {
  // Runs first because it sets the column count and the labels below are assigned by position.
  _apply_trade_history_column_visibility();
  const Table t = history();
  if (!t.table) return;
  QStringList labels;
  for (const TradeTableColumn& column : t.shown) labels << QString::fromStdString(column.label);
  // A view on a model takes its titles from the model.
  if (auto* widget = qobject_cast<QTableWidget*>(t.table)) widget->setHorizontalHeaderLabels(labels);
  position_button(t);
}

// Safe to repeat: widths already set up are kept, and row heights are raised but not lowered. The
// key is used directly for the lookup, so it must be the one the table was registered under.
void TradeColumns::refresh_layout(const std::string& table_key) {
  using trade_columns_cpp::columns_step;
  QTableView* table = table_of(table_key);
  if (!table) return;
  const TradeTableLayout layout = trade_table_layout(table_key);
  if (layout.header_labels_first) {
    columns_step("_update_trade_history_header_labels", [this] {
      // A connected listener takes over setting the titles; otherwise this class sets them itself,
      // so the history columns are prepared in both setups.
      if (isSignalConnected(QMetaMethod::fromSignal(&TradeColumns::trade_history_header_labels_wanted))) {
        emit trade_history_header_labels_wanted();
      } else {
        set_trade_history_titles();
      }
    });
  }
  trade_columns_cpp::configure_header(table->horizontalHeader());
  // Without a content scale the display settings are skipped and the table keeps those it has.
  if (const std::optional<double> scale = d_.host->content_scale())
    d_.host->apply_display_settings(table, *scale);
  columns_step("trade_table_columns", [this, &table_key, &layout] {
    if (!layout.applies_visibility) {
      // History has no hiding step here, because its column set is settled when the titles are
      // set.
      _apply_trade_history_column_widths(false);
      return;
    }
    // Visibility goes before widths: showing a section brings back its former width, which the
    // width pass can then replace.
    _apply_trade_monitor_column_visibility(table_key);
    _apply_trade_monitor_column_widths(table_key, false);
  });
  // Raises low rows only: with a minimum of 24, a default of 20 becomes 24 and one of 30 stays.
  if (QHeaderView* rows = table->verticalHeader(); rows->defaultSectionSize() < layout.min_row_height) {
    rows->setDefaultSectionSize(layout.min_row_height);
    const int count = table->model() ? table->model()->rowCount() : 0;
    for (int r = 0; r < count; ++r) table->setRowHeight(r, layout.min_row_height);
  }
  // Its listener only sets row heights.
  if (table_key == "trade_history") emit trade_history_row_heights_wanted();
  table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  columns_step("trade_table_dock", [this, &table_key, &layout] {
    // The host may have no dock for this table yet, in which case the minimum size is skipped.
    if (QDockWidget* dock = d_.host->dock(trade_columns_cpp::dock_of_table(table_key)))
      dock->setMinimumSize(layout.dock_min_width, layout.dock_min_height);
  });
  // Comes last because the button's place depends on the header height and the scroll bar, which
  // the earlier steps can change.
  columns_step("trade_table_columns_button", [this, &table_key] { position_columns_button(table_key); });
}

void TradeColumns::_style_live_close_button(QAbstractButton* button) {
  if (!button) return;
  const LiveCloseButtonLook look =
      live_close_button_look(d_.host->content_scale(), d_.host->light_theme() ? "light" : "dark");
  // An in-flight close keeps its "…"; the disabled colours show it too.
  if (button->text() != QString::fromUtf8("…")) button->setText(QString::fromUtf8("×"));
  button->setCursor(Qt::PointingHandCursor);
  button->setFocusPolicy(Qt::NoFocus);
  if (auto* push = qobject_cast<QPushButton*>(button)) {
    // Inside a dialog, a default or auto-default push button reacts to Enter, so a stray key press
    // could trigger the close.
    push->setDefault(false);
    push->setAutoDefault(false);
  }
  button->setCheckable(false);
  button->setFixedSize(look.width, look.height);
  theming::set_style_sheet(button, QString::fromStdString(look.style_sheet));
}

void configure_trade_monitor_table(QTableView* table, int row_height) {
  // The common setup runs first and the monitor settings are added on top of it.
  configure_trade_table(table, row_height);
  table->setWordWrap(false);
  // Long text is cut at the cell edge without an ellipsis, so no room is lost to the dots.
  table->setTextElideMode(Qt::ElideNone);
  table->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
}

void configure_trade_table(QTableView* table, int row_height) {
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::NoSelection);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setFocusPolicy(Qt::NoFocus);
  // The viewport is a widget of its own with its own focus policy, so it is set as well as the
  // table's.
  table->viewport()->setFocusPolicy(Qt::NoFocus);
  table->setTabKeyNavigation(false);
  table->setAlternatingRowColors(false);
  table->setShowGrid(false);
  table->verticalHeader()->setVisible(false);
  // This is the starting height for rows; refresh_layout raises it later if the table's layout
  // asks for more.
  table->verticalHeader()->setDefaultSectionSize(row_height);
  table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The table's size hint ignores its contents, so added rows or wider columns do not push the
  // surrounding layout.
  table->setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
  trade_columns_cpp::configure_header(table->horizontalHeader());
}

QToolButton* attach_trade_table(TradeDockFrame& frame, const std::string& table_key, QTableView* table) {
  // The frame may have no column manager. The result is then null, but the table and its header
  // are still watched.
  TradeColumns* columns = frame.columns();
  QToolButton* button = columns ? columns->attach_table(table_key, table) : nullptr;
  if (button) button->raise();
  frame.watch_widget(table);
  frame.watch_widget(table->horizontalHeader());
  return button;
}
}  // namespace vantrel
