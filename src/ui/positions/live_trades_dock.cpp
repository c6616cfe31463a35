#include "ui/positions/live_trades_dock.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QDockWidget>
#include <QEvent>
#include <QFont>
#include <QFrame>
#include <QThread>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "application/trading_runtime/gateway_stream_reducer.h"
#include "application/trading_runtime/trade_risk_texts.h"
#include "application/trading_runtime/trade_rows.h"
#include "application/trading_runtime/trade_texts.h"
#include "core/clock.h"
#include "core/json_identical.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "ui/guarded_connect.h"
#include "ui/main_window.h"
#include "ui/main_window_docks.h"
#include "ui/journal/journal_feature.h"
#include "ui/positions/pending_orders_dock.h"
#include "ui/main_window_pending_orders.h"
#include "ui/main_window_positions_monitor.h"
#include "ui/main_window_scaling.h"
#include "ui/main_window_theme.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/main_window_trade_columns.h"
#include "ui/main_window_trade_sources.h"
#include "ui/trade_rays/trade_rays.h"
#include "ui/trade_tables/trade_table_columns.h"

namespace vantrel {

namespace main_window_live_trades_cpp {

constexpr int ROW_HEIGHT = 32;
constexpr std::size_t NO_ROW = static_cast<std::size_t>(-1);
constexpr const char* NOT_CONNECTED_STATUS = "Not connected to a Trade Account.";
constexpr const char* NOT_CONNECTED_HINT =
    "Select a Trade Account from the Accounts tab and wait for -> Connected.";
constexpr const char* SNAPSHOT_UNAVAILABLE_HINT =
    "Live snapshot is unavailable right now. Please wait for the next refresh.";
constexpr const char* NO_POSITIONS_HINT = "No open positions found in MetaTrader for the selected account.";
// What a quote patch copies onto a stored position, and onto the account.
constexpr const char* QUOTE_POSITION_KEYS[] = {"price_current",     "last",          "profit",         "pl",
                                               "profit_calculated", "profit_source", "quote_update_ms"};
constexpr const char* QUOTE_ACCOUNT_KEYS[] = {
    "profit", "floating", "profit_calculated", "floating_calculated", "equity", "profit_source"};

std::optional<double> number_of(const Json& value) {
  if (value.is_null() || value.is_boolean()) return std::nullopt;
  return to_finite(value);
}

long long ticket_of(const Json& row) {
  long long ticket = _proxy_row_int(json_member(row, "ticket"), 0);
  if (ticket == 0) ticket = _proxy_row_int(json_member(row, "position"), 0);
  return ticket;
}

// `time_update`, else `time` when that is missing or 0; 0 when neither reads.
double row_time(const Json& row) {
  const std::optional<double> update = number_of(json_member(row, "time_update"));
  if (update && *update != 0.0) return *update;
  return number_of(json_member(row, "time")).value_or(0.0);
}

const Json& row_time_value(const Json& row) {
  const Json& update = json_member(row, "time_update");
  const std::optional<double> n = number_of(update);
  return n && *n != 0.0 ? update : json_member(row, "time");
}

std::string side_text(const Json& row) {
  const std::optional<double> type = number_of(json_member(row, "type"));
  if (type == 0.0) return "BUY";
  if (type == 1.0) return "SELL";
  return "-";
}

// Absent, null and empty text carry nothing; a patch skips them.
bool patch_value_given(const Json& value) {
  if (value.is_null()) return false;
  if (value.is_string()) return !value.get_ref<const std::string&>().empty();
  return true;
}

// Copies the keys the incoming record has, by the quote patch's rule; true when one changed.
template <std::size_t N>
bool copy_patch_keys(Json& stored, const Json& incoming, const char* const (&keys)[N]) {
  bool changed = false;
  for (const char* key : keys) {
    const auto it = incoming.find(key);
    if (it == incoming.end()) continue;
    const bool clears = std::string_view(key) == "profit_source";
    if (!clears && !patch_value_given(*it)) continue;
    const auto old = stored.find(key);
    if (old != stored.end() && *old == *it) continue;
    if (old == stored.end() && clears && !patch_value_given(*it)) continue;  // nothing to clear
    stored[key] = *it;
    changed = true;
  }
  return changed;
}

QString q(const std::string& text) {
  return QString::fromStdString(text);
}

QString pl_style(const std::optional<QColor>& color) {
  QString css = QStringLiteral("background:transparent;");
  if (color && color->isValid()) css += QStringLiteral("color:") + color->name(QColor::HexRgb) + ";";
  return css + QStringLiteral("font-weight:700;");
}

// Each writes only what differs and answers how many writes it made.
int write_text(QTableWidgetItem& item, const QString& text) {
  if (item.text() == text) return 0;
  item.setText(text);
  return 1;
}
int write_tooltip(QTableWidgetItem& item, const QString& tip) {
  if (item.toolTip() == tip) return 0;
  item.setToolTip(tip);
  return 1;
}
int write_data(QTableWidgetItem& item, int role, const QVariant& value) {
  if (item.data(role) == value) return 0;
  item.setData(role, value);
  return 1;
}
int write_style(QLabel& label, const QString& css) {
  if (label.styleSheet() == css) return 0;
  label.setStyleSheet(css);
  return 1;
}

// The same row but for its profit, which only the P/L cell shows; members
// in another order count as a change.
bool same_but_profit(const Json& a, const Json& b) {
  if (!a.is_object() || !b.is_object() || a.size() != b.size()) return a == b;
  const auto& left = a.get_ref<const Json::object_t&>();
  const auto& right = b.get_ref<const Json::object_t&>();
  for (auto l = left.begin(), r = right.begin(); l != left.end(); ++l, ++r)
    if (l->first != r->first || (l->second != r->second && l->first != "profit")) return false;
  return true;
}

QLabel* cell_label(QTableWidget* table, int row) {
  QWidget* widget = table->cellWidget(row, LIVE_TRADES_PL_COLUMN);
  return widget ? widget->findChild<QLabel*>() : nullptr;
}

QVariant pl_foreground(const std::optional<bool>& sign, const QString& mode) {
  const std::optional<QColor> color = trade_pl_cell_colors(sign, mode).text;
  return color ? QVariant(QBrush(*color)) : QVariant();
}

// The P/L item: its tooltip is its text, and it keeps what the P/L write
// last put in its cell, so a quote pass compares numbers' texts instead of
// reading the cell back. The record dies with the item, and the label is
// held weakly and checked against the cell's widget, so a rebuilt row can
// never pass for the one written.
//
// A cell out of view may be owed its write instead: the item keeps the
// profit and theme of the write owed and answers its text, tooltip and
// colour from them, so a read of the item is the fresh one; the label is
// written when the row comes into view or is read through the dock.
class PlItem final : public QTableWidgetItem {
 public:
  static constexpr int TYPE = QTableWidgetItem::UserType + LIVE_TRADES_PL_COLUMN;
  explicit PlItem(const QString& text) : QTableWidgetItem(text, TYPE) {}
  QVariant data(int role) const override {
    if (role == Qt::ToolTipRole || role == Qt::EditRole) role = Qt::DisplayRole;
    if (owed && role == Qt::DisplayRole) return q(live_trades_money_text(owed_profit));
    if (owed && role == Qt::ForegroundRole)
      return pl_foreground(live_trades_profit_sign(owed_profit), owed_mode);
    return QTableWidgetItem::data(role);
  }
  static PlItem* of(QTableWidgetItem* item) {
    return item && item->type() == TYPE ? static_cast<PlItem*>(item) : nullptr;
  }
  // The label of the cell widget the record was written to, while it is still that cell's.
  QLabel* written_label(const QTableWidget& table, int row) const {
    QLabel* shown = label.data();
    return shown && written && shown->parentWidget() == table.cellWidget(row, LIVE_TRADES_PL_COLUMN)
               ? shown
               : nullptr;
  }
  // Whether the cell would answer otherwise after a write of this profit and theme.
  bool answer_moves(const Json& profit, const QString& theme) const {
    if (owed) return !json_identical(owed_profit, profit) || owed_mode != theme;
    return !written || !json_identical(written_profit, profit) || mode != theme;
  }

  bool written = false;
  std::string text;
  std::optional<bool> sign;
  QString mode;
  QPointer<QLabel> label;
  Json written_profit;
  bool owed = false;
  Json owed_profit;
  QString owed_mode;
};

PlItem* pl_item(const QTableWidget& table, int row) {
  return PlItem::of(table.item(row, LIVE_TRADES_PL_COLUMN));
}

// The rows the viewport shows, in part or whole; none when it shows none.
std::pair<int, int> rows_in_view(const QTableWidget& table) {
  const int first = table.rowAt(0);
  if (first < 0) return {0, -1};
  const int last = table.rowAt(std::max(0, table.viewport()->height() - 1));
  return {first, last < 0 ? table.rowCount() - 1 : last};
}

// Pays the dock's owed cells of the rows that come into view: the viewport
// resized or shown, and before it paints, which it does whenever rows come
// into view (row heights, moved cell widgets); the scroll bar has a signal,
// so a scrolled row reads fresh at once.
class OwedCellsWatch final : public QObject {
 public:
  OwedCellsWatch(QObject* parent, std::function<void()> pay) : QObject(parent), pay_(std::move(pay)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type == QEvent::Resize || type == QEvent::Show || type == QEvent::Paint)
      (void)capture("MainWindow._live_trades_owed_cells", [&] { pay_(); });
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> pay_;
};

}  // namespace main_window_live_trades_cpp

using namespace main_window_live_trades_cpp;

// ---- texts

std::string live_trades_number_text(const Json& value) {
  return _format_trade_price_text(value);
}

std::string live_trades_money_text(const Json& value) {
  const std::optional<double> n = number_of(value);
  if (!n) return "-";
  if (std::fabs(*n) < 1e-12) return "0.00";
  const std::string text = format_fixed(*n, 2);
  return *n > 0 ? "+" + text : text;
}

std::optional<bool> live_trades_profit_sign(const Json& value) {
  const std::optional<double> n = number_of(value);
  // What reads "0.00" is no gain and no loss.
  if (!n || std::fabs(*n) < 1e-12) return std::nullopt;
  return *n > 0;
}

// ---- the dock

struct MainWindowLiveTrades::Shown {
  bool connected = false;
  std::optional<std::string> key;
  Json positions = Json::array();
};

MainWindowLiveTrades::MainWindowLiveTrades(MainWindow& window, MainWindowPositionsMonitor& monitor)
    : window_(window), monitor_(monitor) {}

MainWindowLiveTrades::~MainWindowLiveTrades() = default;

QDockWidget* MainWindowLiveTrades::dock() const {
  return dock_.data();
}
QTableWidget* MainWindowLiveTrades::table() const {
  return table_.data();
}
QLabel* MainWindowLiveTrades::status_label() const {
  return status_.data();
}
QLabel* MainWindowLiveTrades::hint_label() const {
  return hint_.data();
}
QToolButton* MainWindowLiveTrades::columns_button() const {
  return columns_btn_.data();
}

QLabel* MainWindowLiveTrades::pl_label(int row) {
  if (!table_) return nullptr;
  pay_owed_cell(row);
  return cell_label(table_.data(), row);
}

QDockWidget* MainWindowLiveTrades::_build_live_trades_dock() {
  if (dock_) return dock_;
  MainWindowDocks& docks = window_.docks();
  auto* dock = new QDockWidget(QStringLiteral("Live Trades"), &window_);
  dock->setObjectName(QStringLiteral("liveTradesDock"));
  docks.set_dock("live", dock);
  docks.configure_dock_widget(dock, Qt::BottomDockWidgetArea);

  auto* frame = new QFrame(dock);
  frame->setObjectName(QStringLiteral("liveTradesFrame"));
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(12, 10, 12, 10);
  layout->setSpacing(6);
  auto* status = new QLabel(frame);
  status->setObjectName(QStringLiteral("liveTradesStatus"));
  status->setWordWrap(true);
  layout->addWidget(status);

  auto* table = new QTableWidget(0, LIVE_TRADES_COLUMN_COUNT, frame);
  table->setObjectName(QStringLiteral("liveTradesTable"));
  QStringList labels;
  for (const TradeTableColumn& column : trade_monitor_table_config("live_trades").columns)
    labels << q(column.label);
  table->setHorizontalHeaderLabels(labels);
  configure_trade_monitor_table(table, ROW_HEIGHT);
  layout->addWidget(table, 1);
  // Rows come into view by scrolling, resizing, showing and row heights.
  table->viewport()->installEventFilter(new OwedCellsWatch(&alive_, [this] { pay_owed_cells_in_view(); }));
  const auto pay = [this] { pay_owed_cells_in_view(); };
  guarded_connect(table->verticalScrollBar(), &QScrollBar::valueChanged, &alive_,
                  "MainWindow._live_trades_owed_cells.scroll", pay);

  auto* hint = new QLabel(frame);
  hint->setObjectName(QStringLiteral("liveTradesHint"));
  hint->setWordWrap(true);
  layout->addWidget(hint);
  dock->setWidget(frame);

  // The columns button, its dialog and the header's drags are the columns family's.
  QToolButton* button = attach_trade_monitor_table(window_, "live_trades", table);
  MainWindowTradeColumns* columns = window_.trade_columns_if_built();

  dock->setMinimumSize(320, 180);
  dock->resize(980, 260);
  dock_ = dock;
  table_ = table;
  status_ = status;
  hint_ = hint;
  columns_btn_ = button;
  monitor_.note_live_trades_dock_built();
  if (columns)
    (void)capture("MainWindow._refresh_live_trades_layout", [&] { columns->_refresh_live_trades_layout(); });
  return dock;
}

void MainWindowLiveTrades::_open_live_trades_window() {
  if (!dock_) {
    QDockWidget* dock = _build_live_trades_dock();
    if (QDockWidget* history = window_.docks().dock_by_edge_tab_key("history"); history && history != dock)
      window_.tabifyDockWidget(history, dock);
    apply_theme();
  }
  window_.docks().show_dock(dock_);
  _refresh_live_trades_window();
  monitor_._schedule_live_trades_poll(true, false);
}

void MainWindowLiveTrades::apply_theme() {
  if (!dock_) return;
  MainWindowDocks& docks = window_.docks();
  // The window restyles the edge tabs, which set the docks' mode, after the families.
  docks.set_theme(q(window_.theme_family().mode()));
  docks.apply_live_trades_theme();
  _refresh_live_trades_window();
}

bool MainWindowLiveTrades::visible() const {
  // A dock behind another tab has its content hidden.
  return dock_ && table_ && dock_->isVisible() && (!dock_->widget() || dock_->widget()->isVisible());
}

MainWindowLiveTrades::Shown MainWindowLiveTrades::shown_positions() {
  Shown shown;
  MainWindowTradeAccounts& accounts = window_.trade_accounts();
  shown.connected = capture("MainWindow._selected_trade_account_is_proxy_connected", [&] {
                      return accounts._selected_trade_account_is_proxy_connected();
                    }).data;
  shown.key = monitor_._get_trade_monitor_account_key();
  const std::shared_ptr<const Json> stored = monitor_.live_trades_positions();
  static const Json none = Json::array();
  const Json& kept = stored && stored->is_array() ? *stored : none;
  // The display copy is the one copy of the stored rows; only without it are they copied as they are.
  Result<Json> display = capture("MainWindow._broker_sanitize_live_positions_for_display", [&] {
    return accounts._broker_sanitize_live_positions_for_display(kept, shown.key ? Json(*shown.key) : Json());
  });
  Json rows = display.ok && display.data.is_array() ? std::move(display.data) : kept;
  std::vector<std::pair<double, std::size_t>> order;
  order.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) order.emplace_back(row_time(rows[i]), i);
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [time, index] : order) shown.positions.push_back(std::move(rows[index]));
  if (!display_order_unchanged(kept, shown.key)) display_order_key_ = display_order_key(kept, shown.key);
  display_order_.clear();
  display_rows_.clear();
  for (const Json& row : shown.positions) display_order_.push_back(row.is_object() ? ticket_of(row) : 0);
  return shown;
}

MainWindowLiveTrades::OrderKey MainWindowLiveTrades::display_order_key(
    const Json& stored, const std::optional<std::string>& account_key) const {
  OrderKey key;
  key.valid = true;
  key.account = account_key;
  const auto& context = window_.trade_accounts().sources.current_broker_time_context;
  key.broker_time = context ? context(account_key.value_or(std::string())) : Json();
  if (!stored.is_array()) return key;
  key.rows.reserve(stored.size());
  for (const Json& row : stored) {
    OrderRow& entry = key.rows.emplace_back();
    if (!row.is_object()) continue;
    entry.record = true;
    entry.ticket = ticket_of(row);
    for (const auto& [field, value] : row.get_ref<const Json::object_t&>())
      if (field.rfind("time", 0) == 0) entry.times.emplace_back(field, value);
  }
  return key;
}

bool MainWindowLiveTrades::display_order_unchanged(const Json& stored,
                                                   const std::optional<std::string>& account_key) const {
  const OrderKey& key = display_order_key_;
  const std::size_t rows = stored.is_array() ? stored.size() : 0;
  if (!key.valid || key.rows.size() != rows || key.account != account_key) return false;
  const auto& context = window_.trade_accounts().sources.current_broker_time_context;
  if (key.broker_time != (context ? context(account_key.value_or(std::string())) : Json())) return false;
  for (std::size_t i = 0; i < rows; ++i) {
    const Json& row = stored[i];
    const OrderRow& entry = key.rows[i];
    if (!row.is_object()) {
      if (entry.record) return false;
      continue;
    }
    if (!entry.record || entry.ticket != ticket_of(row)) return false;
    auto time = entry.times.begin();
    for (const auto& [field, value] : row.get_ref<const Json::object_t&>()) {
      if (field.size() < 4 || field.compare(0, 4, "time") != 0) continue;
      if (time == entry.times.end() || time->first != field || time->second != value) return false;
      ++time;
    }
    if (time != entry.times.end()) return false;
  }
  return true;
}

void MainWindowLiveTrades::_refresh_live_trades_window() {
  if (!visible()) return;
  Shown shown = shown_positions();
  QTableWidget* table = table_.data();
  const int count = static_cast<int>(shown.positions.size());
  QString status;
  if (!shown.connected) {
    status = QString::fromLatin1(NOT_CONNECTED_STATUS);
  } else if (const std::string& error = monitor_.live_trades_last_error(); !error.empty()) {
    status = QStringLiteral("Refresh failed: ") + q(error);
  } else {
    status = QStringLiteral("Monitoring %1 open position(s).").arg(count);
  }
  if (status_ && status_->text() != status) status_->setText(status);

  const bool updates = table->updatesEnabled();
  table->setUpdatesEnabled(false);
  bool dirty = false;
  if (!shown.connected) {
    if (table->rowCount() != 0) {
      table->setRowCount(0);
      dirty = true;
    }
  } else {
    if (table->rowCount() != count) {
      table->setRowCount(count);
      dirty = true;
    }
    const RowContext context = row_context();
    for (int row = 0; row < count; ++row) {
      const Json& position = shown.positions[static_cast<std::size_t>(row)];
      if (!position.is_object()) continue;
      (void)capture("MainWindow._refresh_live_trades_window.row",
                    [&] { (void)write_row(row, position, context, dirty); });
    }
  }
  table->setUpdatesEnabled(updates);
  // Every row written was paid; what stays owed is a row this refresh left.
  owed_cells_ = 0;
  for (int row = 0; row < table->rowCount(); ++row)
    if (const PlItem* record = pl_item(*table, row); record && record->owed) ++owed_cells_;
  if (dirty) {
    ++layout_refreshes_;
    if (MainWindowTradeColumns* columns = window_.trade_columns_if_built())
      (void)capture("MainWindow._refresh_live_trades_layout",
                    [&] { columns->_refresh_live_trades_layout(); });
  }
  write_hint(shown.positions, shown.connected);
}

bool MainWindowLiveTrades::write_row(int row, const Json& position, const RowContext& context, bool& dirty) {
  QTableWidget* table = table_.data();
  const long long ticket = ticket_of(position);
  const std::string symbol = trim(to_text(json_member(position, "symbol")));
  const int digits = _live_trade_price_digits(position, symbol, context.trade_math);
  if (!text_cells_current(row, position, digits, context)) {
    write_text_cells(row, position, symbol, digits, context, dirty);
    if (written_.size() <= static_cast<std::size_t>(row)) written_.resize(static_cast<std::size_t>(row) + 1);
    written_[static_cast<std::size_t>(row)] = WrittenRow{position, digits, context.zone, context.mode};
  }
  if (write_pl_cell(row, json_member(position, "profit"), context.mode, true)) dirty = true;

  // The close cell stays while it shows this row's ticket, symbol and state.
  const bool inflight = window_.trade_family().position_close_inflight(ticket) ||
                        !to_text(json_member(position, GATEWAY_QUOTE_CLOSING_FIELD)).empty();
  const QString qsymbol = q(symbol);
  QWidget* cell = table->cellWidget(row, LIVE_TRADES_ACTION_COLUMN);
  const auto index = static_cast<std::size_t>(row);
  bool same = false;
  if (cell && index < close_written_.size() && close_written_[index].widget == cell) {
    const WrittenClose& written = close_written_[index];
    same = written.ticket == ticket && written.symbol == qsymbol && written.inflight == inflight;
  } else if (cell) {
    same = cell->property("ticket").toLongLong() == ticket &&
           cell->property("symbol").toString() == qsymbol && cell->property("inflight").toBool() == inflight;
  }
  if (!same) {
    table->setCellWidget(row, LIVE_TRADES_ACTION_COLUMN,
                         window_.docks().make_live_trades_close_cell(ticket, qsymbol, inflight));
    ++cell_writes_;
  }
  if (close_written_.size() <= index) close_written_.resize(index + 1);
  close_written_[index] =
      WrittenClose{table->cellWidget(row, LIVE_TRADES_ACTION_COLUMN), ticket, qsymbol, inflight};
  return true;
}

bool MainWindowLiveTrades::text_cells_current(int row, const Json& position, int digits,
                                              const RowContext& context) const {
  if (row < 0 || static_cast<std::size_t>(row) >= written_.size()) return false;
  const WrittenRow& written = written_[static_cast<std::size_t>(row)];
  if (written.digits != digits || written.zone != context.zone || written.mode != context.mode ||
      !same_but_profit(written.position, position))
    return false;
  // A row dropped and added again lost its cells.
  QTableWidget* table = table_.data();
  for (int column = 0; column < LIVE_TRADES_ACTION_COLUMN; ++column)
    if (!table->item(row, column)) return false;
  return true;
}

void MainWindowLiveTrades::write_text_cells(int row, const Json& position, const std::string& symbol,
                                            int digits, const RowContext& context, bool& dirty) {
  QTableWidget* table = table_.data();
  const long long ticket = ticket_of(position);
  const std::string risk_tip = _trade_mm_risk_tooltip(position);
  std::string texts[LIVE_TRADES_ACTION_COLUMN];
  texts[0] = ticket == 0 ? "-" : std::to_string(ticket);
  texts[1] = symbol.empty() ? "-" : symbol;
  texts[2] = side_text(position);
  texts[3] = live_trades_number_text(json_member(position, "volume"));
  texts[4] = _format_live_trade_price_text_with_digits(json_member(position, "price_open"), digits);
  texts[5] = _format_live_trade_price_text_with_digits(json_member(position, "sl"), digits);
  texts[6] = _format_live_trade_price_text_with_digits(json_member(position, "tp"), digits);
  texts[7] = live_trades_money_text(json_member(position, "swap"));
  texts[8] = live_trades_money_text(json_member(position, "profit"));
  texts[9] = _format_trade_mm_risk_component_text(position, "price");
  texts[10] = _format_trade_mm_risk_component_text(position, "spread");
  texts[11] = _format_trade_mm_risk_component_text(position, "total");
  texts[12] = _format_trade_mm_calc_time_text(position);
  texts[13] = _format_trade_time_text(row_time_value(position), context.zone);

  for (int column = 0; column < LIVE_TRADES_ACTION_COLUMN; ++column) {
    const QString text = q(texts[column]);
    const QString tip = column >= 9 && column <= 12 && !risk_tip.empty() ? q(risk_tip) : text;
    QTableWidgetItem* item = table->item(row, column);
    if (!item) {
      item = column == LIVE_TRADES_PL_COLUMN ? new PlItem(text) : new QTableWidgetItem(text);
      item->setTextAlignment(Qt::AlignCenter);
      table->setItem(row, column, item);
      ++cell_writes_;
      dirty = true;
    } else if (write_text(*item, text)) {
      ++cell_writes_;
      dirty = true;
    }
    cell_writes_ += write_tooltip(*item, tip);
    if (column == 0) cell_writes_ += write_data(*item, Qt::UserRole, QVariant(ticket));
  }
  if (QTableWidgetItem* pl = table->item(row, LIVE_TRADES_PL_COLUMN); pl && !pl->font().bold()) {
    QFont bold = pl->font();
    bold.setBold(true);
    pl->setFont(bold);
    ++cell_writes_;
  }
}

bool MainWindowLiveTrades::write_pl_cell(int row, const Json& profit, const QString& mode, bool create) {
  QTableWidget* table = table_.data();
  std::string shown = live_trades_money_text(profit);
  const std::optional<bool> sign = live_trades_profit_sign(profit);
  QTableWidgetItem* item = table->item(row, LIVE_TRADES_PL_COLUMN);
  PlItem* record = PlItem::of(item);
  // A write owed is overtaken by this one, which leaves what a fresh write
  // leaves whatever the cell shows; it changes the text from the owed one.
  std::optional<std::string> owed_text;
  if (record && record->owed) {
    owed_text = live_trades_money_text(record->owed_profit);
    record->owed = false;
    --owed_cells_;
    ++cell_writes_;  // the owed answer becomes this one
  }
  const auto moved = [&](bool changed) { return owed_text ? *owed_text != shown : changed; };
  QLabel* label = record ? record->written_label(*table, row) : nullptr;
  // The colour stands while the sign and the theme do.
  const bool same_colour = label && record->sign == sign && record->mode == mode;
  if (same_colour && record->text == shown) {
    record->written_profit = profit;
    return moved(false);
  }
  const QString text = q(shown);
  const std::optional<QColor> color = same_colour ? std::nullopt : trade_pl_cell_colors(sign, mode).text;
  if (item) {
    cell_writes_ += write_text(*item, text);
    if (!record) cell_writes_ += write_tooltip(*item, text);
    if (!same_colour)
      cell_writes_ += write_data(*item, Qt::ForegroundRole, color ? QVariant(QBrush(*color)) : QVariant());
  }
  const auto remember = [&](QLabel* written) {
    if (!record) return;
    record->written = written != nullptr;
    record->text = std::move(shown);
    record->sign = sign;
    record->mode = mode;
    record->label = written;
    record->written_profit = profit;
  };
  if (!label) label = cell_label(table, row);
  if (!label) {
    if (!create) return moved(false);
    TradeTableCell cell;
    cell.text = text;
    cell.align = QStringLiteral("center");
    cell.color = color;
    cell.bold = true;
    table->setCellWidget(row, LIVE_TRADES_PL_COLUMN, make_trade_table_cell_widget(cell));
    ++cell_writes_;
    remember(cell_label(table, row));
    return true;
  }
  const bool changed = label->text() != text;
  if (changed) {
    label->setText(text);
    ++cell_writes_;
  }
  if (!same_colour) cell_writes_ += write_style(*label, pl_style(color));
  remember(label);
  return moved(changed);
}

void MainWindowLiveTrades::pay_owed_cell(int row) {
  QTableWidget* table = table_.data();
  PlItem* record = table ? pl_item(*table, row) : nullptr;
  if (!record || !record->owed) return;
  const Json profit = record->owed_profit;
  const QString mode = record->owed_mode;
  // The item already answers what the write leaves; its views need no word.
  const QSignalBlocker quiet(table->model());
  (void)write_pl_cell(row, profit, mode, false);
}

void MainWindowLiveTrades::pay_owed_cells_in_view() {
  if (owed_cells_ <= 0 || !table_) return;
  const auto [first, last] = rows_in_view(*table_);
  for (int row = first; row <= last; ++row) pay_owed_cell(row);
}

MainWindowLiveTrades::RowContext MainWindowLiveTrades::row_context() {
  RowContext context;
  // One trade-math lookup per symbol and refresh, for the price digits.
  auto cache = std::make_shared<std::map<std::string, Json>>();
  context.trade_math = [this, cache](const std::string& name) {
    const auto it = cache->find(name);
    if (it != cache->end()) return it->second;
    Json math = window_.trade_sources().symbol_trade_math(name);
    return cache->emplace(name, std::move(math)).first->second;
  };
  context.zone = _trade_display_time_zone_id(window_.store());
  context.mode = q(window_.theme_family().mode());
  return context;
}

std::string MainWindowLiveTrades::summary_line(const Json& positions) {
  LiveTradesSummaryInputs inputs;
  inputs.account_info = monitor_.live_trades_account_info();
  const std::shared_ptr<const Json> pending = monitor_.live_pending_orders();
  inputs.pending_count = pending && pending->is_array() ? static_cast<long long>(pending->size()) : 0;
  inputs.positions_last_update_ms = monitor_.live_trades_last_update_ms();
  inputs.account_info_last_update_ms = monitor_.live_trades_account_info_last_update_ms();
  inputs.zone_id = _trade_display_time_zone_id(window_.store());
  const Result<std::string> line = capture("MainWindow._build_live_trades_summary_line", [&] {
    return _build_live_trades_summary_line(positions, inputs);
  });
  return line.ok ? line.data : std::string();
}

void MainWindowLiveTrades::write_hint(const Json& positions, bool connected) {
  if (!hint_) return;
  QString text;
  if (!connected) {
    text = QString::fromLatin1(NOT_CONNECTED_HINT);
  } else {
    if (const std::string line = summary_line(positions); !line.empty()) {
      text = q(line);
    } else {
      text = QString::fromLatin1(monitor_.live_trades_last_error().empty() ? NO_POSITIONS_HINT
                                                                           : SNAPSHOT_UNAVAILABLE_HINT);
    }
  }
  if (hint_->text() != text) hint_->setText(text);
}

void MainWindowLiveTrades::_refresh_live_trades_quote_pl_cells() {
  if (!visible()) return;
  QTableWidget* table = table_.data();
  if (table->rowCount() == 0) return;
  // Only the profits are written, which the display copy does not change:
  // while the rows' times and the broker time stay, its order is the one
  // the last copy had, and the stored rows are read in place.
  const std::shared_ptr<const Json> stored = monitor_.live_trades_positions();
  static const Json none = Json::array();
  const Json& positions = stored && stored->is_array() ? *stored : none;
  std::vector<const Json*> shown;
  Json copy;
  if (display_order_unchanged(positions, monitor_._get_trade_monitor_account_key())) {
    // The key holds each stored row's ticket in its place, so the rows each
    // shown ticket reads from stay those found when the key was made.
    if (display_rows_.size() != display_order_.size()) {
      std::map<long long, std::size_t> by_ticket;
      for (std::size_t i = 0; i < positions.size(); ++i)
        if (positions[i].is_object()) by_ticket.emplace(ticket_of(positions[i]), i);
      display_rows_.clear();
      for (const long long ticket : display_order_) {
        const auto found = by_ticket.find(ticket);
        display_rows_.push_back(found == by_ticket.end() ? NO_ROW : found->second);
      }
    }
    for (const std::size_t index : display_rows_)
      shown.push_back(index == NO_ROW ? nullptr : &positions[index]);
  } else {
    copy = shown_positions().positions;
    for (const Json& position : copy) shown.push_back(&position);
  }
  const QString mode = q(window_.theme_family().mode());
  const int rows = std::min(table->rowCount(), static_cast<int>(shown.size()));
  // Cells out of view are owed their write; not while an assistive tool
  // may read any label.
  const auto [view_first, view_last] = rows_in_view(*table);
  const bool eager = QAccessible::isActive();
  // The model tells its views of the written items once, for the span of
  // rows they stand in, rather than once an item and role.
  QAbstractItemModel* model = table->model();
  int first = -1;
  int last = -1;
  std::optional<QSignalBlocker> quiet(model);
  for (int row = 0; row < rows; ++row) {
    const Json* position = shown[static_cast<std::size_t>(row)];
    if (!position || !position->is_object()) continue;
    const long long ticket = ticket_of(*position);
    if (ticket <= 0) continue;
    long long on_screen = 0;
    if (const QTableWidgetItem* first = table->item(row, 0)) {
      bool ok = false;
      on_screen = first->data(Qt::UserRole).toLongLong(&ok);
      if (!ok || on_screen == 0) on_screen = first->text().toLongLong();
    }
    // The order changed since the last full refresh, which puts it right.
    if (on_screen != 0 && on_screen != ticket) continue;
    const long long writes = cell_writes_;
    const Json& profit = json_member(*position, "profit");
    const bool in_view = row >= view_first && row <= view_last;
    PlItem* record = in_view || eager ? nullptr : pl_item(*table, row);
    if (record && record->written) {
      // Out of view: the write is owed, and paid before the row can be seen or read.
      if (record->answer_moves(profit, mode)) ++cell_writes_;
      if (!record->owed) ++owed_cells_;
      record->owed = true;
      record->owed_profit = profit;
      record->owed_mode = mode;
    } else {
      (void)capture("MainWindow._refresh_live_trades_quote_pl_cells.row",
                    [&] { write_pl_cell(row, profit, mode, false); });
    }
    if (cell_writes_ == writes) continue;
    if (first < 0) first = row;
    last = row;
  }
  quiet.reset();
  if (first >= 0)
    Q_EMIT model->dataChanged(model->index(first, LIVE_TRADES_PL_COLUMN),
                              model->index(last, LIVE_TRADES_PL_COLUMN));
  if (!hint_) return;
  if (const QString line = q(summary_line(positions)); !line.isEmpty() && hint_->text() != line)
    hint_->setText(line);
}

bool MainWindowLiveTrades::_apply_broker_gateway_quote_pl_update(
    const std::optional<std::string>& account_key, const Json& positions, const Json& account_info) {
  const std::string key = account_key.value_or(std::string());
  if (monitor_._get_trade_monitor_account_key().value_or(std::string()) != key) return false;
  const std::string snapshot = trim(monitor_.live_trades_snapshot_account_key().value_or(std::string()));
  if (!snapshot.empty() && snapshot != trim(key)) return false;

  std::map<long long, const Json*> incoming;
  if (positions.is_array()) {
    for (const Json& row : positions) {
      if (!row.is_object()) continue;
      if (const long long ticket = ticket_of(row); ticket > 0) incoming[ticket] = &row;
    }
  }
  const std::shared_ptr<const Json> stored_list = monitor_.live_trades_positions();
  if (incoming.empty() || !stored_list || !stored_list->is_array() || stored_list->empty()) return false;
  Json stored = *stored_list;
  bool changed = false;
  for (Json& row : stored) {
    if (!row.is_object()) continue;
    const long long ticket = ticket_of(row);
    const auto it = ticket > 0 ? incoming.find(ticket) : incoming.end();
    if (it == incoming.end()) continue;
    changed = copy_patch_keys(row, *it->second, QUOTE_POSITION_KEYS) || changed;
  }
  if (!changed) return false;
  Json account = monitor_.live_trades_account_info();
  if (account_info.is_object() && !account_info.empty()) {
    if (!account.is_object()) account = Json::object();
    (void)copy_patch_keys(account, account_info, QUOTE_ACCOUNT_KEYS);
  }
  monitor_.store_quote_patch(stored, std::move(account));
  (void)capture("MainWindow._sync_journal_video_recording_positions",
                [&] { window_.journal()._sync_journal_video_recording_positions(stored); });
  // The chart lines' profit badges follow the same quote.
  (void)capture("MainWindow._trade_rays.update_existing_position_profits",
                [&] { window_.trade_rays().update_existing_position_profits(stored, key); });
  _refresh_live_trades_quote_pl_cells();
  return true;
}

}  // namespace vantrel

// ---- the positions monitor's side of the dock

namespace vantrel {

bool MainWindowPositionsMonitor::offers_dock(const std::string& key) const {
  if (key == "pendings") return pending_dock_ != nullptr;
  return key == "live" && live_trades_ != nullptr;
}

void MainWindowPositionsMonitor::open_dock(MainWindow&, const std::string& key) {
  if (key == "pendings" && pending_dock_) {
    _step("_open_pending_orders_window", [this] { pending_dock_->_open_pending_orders_window(); });
    return;
  }
  if (key != "live" || !live_trades_) return;
  _step("_open_live_trades_window", [this] { live_trades_->_open_live_trades_window(); });
}

void MainWindowPositionsMonitor::refresh_position_tables(MainWindow&) {
  refresh_live_trades_table();
  // The book's symbols follow the account's mapping, which the cache cannot see change.
  if (pending_dock_) {
    pending_dock_->forget_pending_order_book();
    _step("_refresh_pending_orders_window", [this] { pending_dock_->_refresh_pending_orders_window(); });
  }
}

void MainWindowPositionsMonitor::set_live_trades_last_error(MainWindow&, const std::string& error) {
  last_error_ = error;
}

void MainWindowPositionsMonitor::apply_theme(MainWindow&) {
  if (live_trades_) _step("_apply_live_trades_theme", [this] { live_trades_->apply_theme(); });
  if (pending_dock_)
    _step("_apply_pending_orders_theme", [this] { pending_dock_->_apply_pending_orders_theme(); });
}

void MainWindowPositionsMonitor::set_live_trades(std::unique_ptr<MainWindowLiveTrades> live_trades) {
  live_trades_ = std::move(live_trades);
}

void MainWindowPositionsMonitor::refresh_live_trades_table() {
  if (live_trades_)
    _step("_refresh_live_trades_window", [this] { live_trades_->_refresh_live_trades_window(); });
  // After every poll and stop the Pendings table follows the same lists.
  refresh_pending_orders_table();
}

void MainWindowPositionsMonitor::store_quote_patch(Json positions, Json account_info) {
  s_.accounts->live_trade_lists().publish_positions(std::move(positions));
  account_info_ = account_info.is_object() ? std::move(account_info) : Json::object();
  last_update_ms_ = s_.clock->wall_ms();
}


// ---- the Pendings dock

void MainWindowPositionsMonitor::set_pending_orders_dock(std::unique_ptr<PendingOrdersDock> dock) {
  pending_dock_ = std::move(dock);
}

void MainWindowPositionsMonitor::refresh_pending_orders_table() {
  if (pending_dock_)
    _step("_refresh_pending_orders_window", [this] { pending_dock_->_refresh_pending_orders_window(); });
}

void MainWindowPositionsMonitor::restyle_tables(MainWindow&) {
  if (pending_dock_)
    _step("_style_pending_action_buttons", [this] { pending_dock_->_style_pending_action_buttons(); });
}


namespace main_window_live_trades_cpp {

// The Pendings dock's view of the monitor, the window's pending-order
// states and the selected account's session.
class WindowPendingOrdersSources final : public PendingOrdersSources {
 public:
  WindowPendingOrdersSources(MainWindow& window, MainWindowPositionsMonitor& monitor)
      : window_(window), monitor_(monitor), accounts_(window.trade_accounts()) {}

  std::shared_ptr<const Json> live_pending_orders() const override { return monitor_.live_pending_orders(); }
  std::optional<std::string> monitor_account_key() override { return monitor_._get_trade_monitor_account_key(); }
  long long cancel_holds_revision() const override { return monitor_.pending_cancel_holds_revision(); }
  bool cancel_held(const std::string& tag, long long ticket, const std::string& symbol, const std::string& key,
                   qint64 now_ms) override {
    return monitor_._pending_cancel_hold_active(tag, ticket, symbol, key, now_ms);
  }
  bool row_cancel_held(const Json& row, const std::string& key, qint64 now_ms) override {
    return monitor_._pending_order_row_cancel_hold_active(row, key, now_ms);
  }
  std::optional<qint64> next_cancel_hold_deadline(qint64 after_ms) const override {
    return monitor_.next_pending_cancel_hold_deadline(after_ms);
  }
  std::string last_error() const override { return monitor_.live_trades_last_error(); }
  qint64 last_update_ms() const override { return monitor_.live_trades_last_update_ms(); }
  void schedule_poll() override { monitor_._schedule_live_trades_poll(true, false); }
  void kick_trade_sync_burst() override { monitor_._kick_trade_sync_burst(); }

  bool has_order_states() const override { return installed_pending_orders(window_) != nullptr; }
  std::shared_ptr<const Json> published_order_states() const override {
    return accounts_.live_trade_lists().pending_order_states();
  }
  Json order_states() const override {
    const MainWindowPendingOrders* orders = installed_pending_orders(window_);
    return orders ? orders->pending_order_states() : Json::object();
  }
  Json order_state(const std::string& tag) const override {
    const MainWindowPendingOrders* orders = installed_pending_orders(window_);
    return orders ? orders->pending_order_state(tag) : Json::object();
  }
  void store_modified_order_state(const std::string& tag, const Json& entry) override {
    if (MainWindowPendingOrders* orders = installed_pending_orders(window_))
      orders->_pending_order_repaint_book_meta(tag, entry, 0, true);
  }
  void cancel_order(const std::string& tag, long long ticket, const std::string& symbol) override {
    if (MainWindowPendingOrders* orders = installed_pending_orders(window_))
      orders->_request_pending_order_cancel(tag, ticket, symbol, "panel");
  }

  relay::RelayEndpoint session_endpoint() const override {
    const TradeConnectionContext context = accounts_.mt5_proxy_connection();
    // Out of range reads as 0, which every relay call refuses.
    return {context.host, relay::relay_port(context.port), context.session};
  }
  long long session_account_id() const override { return accounts_.mt5_proxy_connection().account_id; }
  std::string symbol_hint(long long ticket, long long account_id) override {
    return accounts_._pending_order_symbol_hint(ticket, {}, Json(account_id));
  }
  Result<Json> modify_order(const relay::RelayEndpoint& endpoint, long long ticket, const std::string& symbol,
                            double price, double sl, double tp, long long account_id) override {
    return accounts_._proxy_pending_order_modify_blocking(endpoint, Json(ticket), symbol, price, sl, tp,
                                                          Json(account_id));
  }

 private:
  MainWindow& window_;
  MainWindowPositionsMonitor& monitor_;
  MainWindowTradeAccounts& accounts_;
};

}  // namespace main_window_live_trades_cpp

std::unique_ptr<PendingOrdersDock> make_pending_orders_dock(MainWindow& window, MainWindowPositionsMonitor& monitor) {
  PendingOrdersDock::Dependencies d;
  d.window = &window;
  d.connection = &window.trade_accounts().connection();
  d.clock = &window.clock();
  d.store = &window.store();
  d.sources = std::make_shared<main_window_live_trades_cpp::WindowPendingOrdersSources>(window, monitor);
  MainWindow* w = &window;
  d.prompts = [w]() -> ShellPrompts& { return w->prompts(); };
  d.launch = [w](std::function<void()> job) {
    if (w->background_threads_shut_down()) return;  // nobody would wait for it
    QThread* thread = QThread::create(std::move(job));
    thread->setObjectName(QStringLiteral("_PendingModifyWorker"));
    thread->setParent(w);
    w->track_background_thread(thread);
    thread->start();
  };
  d.guarded = [w](const std::string& name, const std::function<void()>& step) { return w->_safe_call(name, step); };
  d.content_scale = [w] { return w->display_scaling()._dock_content_scale(); };
  d.light_theme = [w] { return to_lower(trim(w->theme_family().mode())) == "light"; };
  d.register_dock = [w](QDockWidget* dock) {
    w->docks().set_dock("pendings", dock);
    w->docks().configure_dock_widget(dock, Qt::BottomDockWidgetArea);
  };
  d.place_first_open = [w](QDockWidget* dock) {
    if (QDockWidget* live = w->docks().dock_by_edge_tab_key("live"); live && live != dock)
      w->tabifyDockWidget(live, dock);
  };
  d.show_dock = [w](QDockWidget* dock) { w->docks().show_dock(dock); };
  d.center_dialog = [w](QDialog* dialog) { w->docks().center_on_main(dialog); };
  d.attach_columns = [w](QTableView* table) { return attach_trade_monitor_table(*w, "pending_orders", table); };
  d.refresh_columns_layout = [w] {
    if (MainWindowTradeColumns* columns = w->trade_columns_if_built()) columns->_refresh_pending_orders_layout();
  };
  d.style_columns_button = [w](const QString& border, const QString& header, const QString& text) {
    if (MainWindowTradeColumns* columns = w->trade_columns_if_built())
      columns->_style_trade_monitor_columns_button("pending_orders", border, header, text);
  };
  return std::make_unique<PendingOrdersDock>(std::move(d));
}

}  // namespace vantrel
