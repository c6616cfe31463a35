/*
 * Shows the selected account's open positions in a dock table and keeps them current by two paths.
 * The full refresh takes a display copy of the stored positions, sorts it newest first, hands the
 * rows to the model and puts a close cell on each record. The quote path patches the stored
 * positions and rewrites just the P/L cells and the hint. An order key tells the quote path
 * whether the stored rows still stand in the order last worked out. Neither path touches the table
 * while the dock is hidden, and a full refresh waits while a close button is held down.
 */
#include "ui/positions/live_trades_dock.h"

#include <QAbstractButton>
#include <QDockWidget>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableView>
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
#include "core/result.h"
#include "core/value_rules.h"
#include "ui/common/dock_pieces.h"
#include "ui/common/guarded_connect.h"
#include "ui/positions/positions_monitor.h"
#include "ui/trade_tables/trade_columns.h"
#include "ui/trade_tables/trade_dock_frame.h"
#include "ui/widgets/dock_widgets.h"

namespace vantrel {

namespace live_trades_dock_cpp {

constexpr int ROW_HEIGHT = 32;
// The largest `size_t`, which no row index reaches; it marks a shown ticket that has no stored
// row.
constexpr std::size_t NO_ROW = static_cast<std::size_t>(-1);
constexpr const char* LIVE_NOT_CONNECTED_STATUS = "Not connected to a Trade Account.";
constexpr const char* LIVE_NOT_CONNECTED_HINT =
    "Select a Trade Account from the Accounts tab and wait for -> Connected.";
constexpr const char* LIVE_SNAPSHOT_UNAVAILABLE_HINT =
    "Live snapshot is unavailable right now. Please wait for the next refresh.";
constexpr const char* LIVE_NO_POSITIONS_HINT = "No open positions found in MetaTrader for the selected account.";
// What a quote patch copies onto a stored position, and onto the account.
constexpr const char* QUOTE_POSITION_KEYS[] = {"price_current",     "last",          "profit",         "pl",
                                               "profit_calculated", "profit_source", "quote_update_ms"};
constexpr const char* QUOTE_ACCOUNT_KEYS[] = {
    "profit", "floating", "profit_calculated", "floating_calculated", "equity", "profit_source"};

// Null and booleans are turned away before the conversion, so `true` can't pass for the number 1.
std::optional<double> number_of(const Json& value) {
  if (value.is_null() || value.is_boolean()) return std::nullopt;
  return to_finite(value);
}

// A ticket of 0 means none: a row with `ticket` 0 and `position` 812 gives 812, and one with
// neither gives 0. Callers use only positive tickets to match rows.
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

// Picks the field by the same test as `row_time`, so the time shown in a row is the one it was
// sorted by. It returns a reference, not a copy, so the row has to outlive its use.
const Json& row_time_value(const Json& row) {
  const Json& update = json_member(row, "time_update");
  const std::optional<double> n = number_of(update);
  return n && *n != 0.0 ? update : json_member(row, "time");
}

std::string side_text(const Json& row) {
  const std::optional<double> type = number_of(json_member(row, "type"));
  // An empty optional equals neither number, so a row without a readable type ends at the dash, as
  // type 2 does.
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
    // An empty `profit_source` may overwrite an old one, while an empty value for another key is
    // skipped. With 5 and "x" stored for `profit` and `profit_source`, an incoming null for both
    // leaves the profit at 5, sets the source to null and returns true.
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

QString to_q(const std::string& text) {
  return QString::fromStdString(text);
}

// The same row but for its profit, which only the P/L cell shows; members
// in another order count as a change.
bool same_but_profit(const Json& a, const Json& b) {
  if (!a.is_object() || !b.is_object() || a.size() != b.size()) return a == b;
  // The sizes were found equal above, which keeps `r` inside its range although the loop tests
  // only `l` for the end.
  const auto& left = a.get_ref<const Json::object_t&>();
  const auto& right = b.get_ref<const Json::object_t&>();
  for (auto l = left.begin(), r = right.begin(); l != left.end(); ++l, ++r)
    if (l->first != r->first || (l->second != r->second && l->first != "profit")) return false;
  return true;
}

// The application's style sheet colours every table item; the P/L text is
// painted here over the item's own background and separator, in its colour
// or, with none, in the widgets' text colour, as its label had it.
class ProfitCellDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QString text = opt.text;
    // The text has to leave the option before the style draws the item, or it would be painted
    // twice, once in the style sheet's colour.
    opt.text.clear();
    const QWidget* widget = opt.widget;
    if (QStyle* style = widget ? widget->style() : nullptr)
      style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    const QVariant foreground = index.data(Qt::ForegroundRole);
    const QColor color = foreground.canConvert<QBrush>() ? foreground.value<QBrush>().color()
                         : widget                        ? widget->palette().color(QPalette::WindowText)
                                                         : opt.palette.color(QPalette::WindowText);
    // The view paints its other cells with the same painter, so the font and pen set here must not
    // outlast this cell.
    painter->save();
    painter->setFont(painter_font(opt.font));
    painter->setPen(color);
    painter->drawText(opt.rect.adjusted(6, 0, -6, 0), static_cast<int>(opt.displayAlignment), text);
    painter->restore();
  }
};

}  // namespace live_trades_dock_cpp

using namespace live_trades_dock_cpp;

// ---- texts

// ---- the dock

struct LiveTradesDock::Shown {
  bool connected = false;
  std::optional<std::string> key;
  // In display order, newest first. It is filled even without a connection; the full refresh then
  // leaves the table empty all the same.
  Json positions = Json::array();
};

// `alive_` is the receiver of the connections, so they end when it is destroyed with this object.
// Without a monitor none are made, and the dock changes only when its methods are called directly.
LiveTradesDock::LiveTradesDock(Dependencies deps) : d_(std::move(deps)), alive_(std::make_unique<QObject>()) {
  if (!d_.monitor) return;
  guarded_connect(d_.monitor, &PositionsMonitor::positions_changed, alive_.get(),
                  "LiveTradesDock._refresh_live_trades_window", [this] { _refresh_live_trades_window(); });
  guarded_connect(d_.monitor, &PositionsMonitor::last_error_changed, alive_.get(),
                  "LiveTradesDock._refresh_live_trades_status", [this] { _refresh_live_trades_status(); });
}

LiveTradesDock::~LiveTradesDock() = default;

QDockWidget* LiveTradesDock::dock() const {
  return dock_.data();
}
QTableView* LiveTradesDock::table() const {
  return table_.data();
}
LiveTradesTableModel* LiveTradesDock::model() const {
  return model_.data();
}
QLabel* LiveTradesDock::status_label() const {
  return status_.data();
}
QLabel* LiveTradesDock::hint_label() const {
  return hint_.data();
}
QToolButton* LiveTradesDock::columns_button() const {
  return columns_btn_.data();
}

QDockWidget* LiveTradesDock::_build_live_trades_dock() {
  if (dock_) return dock_;
  auto* dock = new QDockWidget(QStringLiteral("Live Trades"), d_.window);
  dock->setObjectName(QStringLiteral("liveTradesDock"));
  if (d_.placement.register_dock) d_.placement.register_dock(dock);

  auto* frame = new QFrame(dock);
  frame->setObjectName(QStringLiteral("liveTradesFrame"));
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(12, 10, 12, 10);
  layout->setSpacing(6);
  auto* status = new QLabel(frame);
  status->setObjectName(QStringLiteral("liveTradesStatus"));
  status->setWordWrap(true);
  layout->addWidget(status);

  auto* table = new QTableView(frame);
  table->setObjectName(QStringLiteral("liveTradesTable"));
  auto* model = new LiveTradesTableModel(table);
  table->setModel(model);
  table->setItemDelegateForColumn(LIVE_TRADES_PL_COLUMN, new ProfitCellDelegate(table));
  configure_trade_monitor_table(table, ROW_HEIGHT);
  layout->addWidget(table, 1);

  auto* hint = new QLabel(frame);
  hint->setObjectName(QStringLiteral("liveTradesHint"));
  hint->setWordWrap(true);
  layout->addWidget(hint);
  dock->setWidget(frame);

  // The columns button, its dialog and the header's drags are the columns family's.
  QToolButton* button = attach_trade_table(*d_.frame, "live_trades", table);

  dock->setMinimumSize(320, 180);
  dock->resize(980, 260);
  // The members are set before the sources hear of the dock and before the columns are laid out,
  // so code reached from either call finds the finished widgets through the accessors.
  dock_ = dock;
  table_ = table;
  model_ = model;
  status_ = status;
  hint_ = hint;
  columns_btn_ = button;
  d_.sources->dock_built();
  refresh_columns_layout();
  return dock;
}

void LiveTradesDock::_open_live_trades_window() {
  if (!dock_) {
    QDockWidget* dock = _build_live_trades_dock();
    if (d_.placement.place_first_open) d_.placement.place_first_open(dock);
    apply_theme();
  }
  if (d_.placement.show_dock) d_.placement.show_dock(dock_);
  // Has to come after the dock is shown, because a refresh returns at once while the dock is not
  // visible.
  _refresh_live_trades_window();
  d_.sources->schedule_poll();
}

QString LiveTradesDock::theme_mode() const {
  return QString::fromStdString(d_.frame->theme_mode());
}

void LiveTradesDock::refresh_columns_layout() {
  if (TradeColumns* columns = d_.frame->columns())
    (void)capture("LiveTradesDock._refresh_live_trades_layout",
                  [&] { columns->_refresh_live_trades_layout(); });
}

void LiveTradesDock::apply_theme() {
  if (!dock_) return;
  if (d_.look) d_.look->style_dock();
  // The P/L colours follow the theme mode, and a made row is reused only in the mode it was made
  // for, so a new style needs the rows gone through again.
  _refresh_live_trades_window();
}

bool LiveTradesDock::visible() const {
  // A dock behind another tab has its content hidden.
  return dock_ && table_ && model_ && dock_->isVisible() && (!dock_->widget() || dock_->widget()->isVisible());
}

Json LiveTradesDock::broker_time(const std::optional<std::string>& account_key) const {
  return d_.sources->broker_time(account_key.value_or(std::string()));
}

// Besides returning the rows, this records their order for the quote path: the key of the stored
// rows and the tickets in display order. Each call therefore replaces what the quote path relies
// on, so it is no plain getter.
LiveTradesDock::Shown LiveTradesDock::shown_positions() {
  Shown shown;
  shown.connected = capture("LiveTradesDock._selected_trade_account_is_proxy_connected", [&] {
                      return d_.sources->connected();
                    }).data;
  shown.key = d_.sources->monitor_account_key();
  const std::shared_ptr<const Json> stored = d_.sources->positions();
  static const Json none = Json::array();
  const Json& kept = stored && stored->is_array() ? *stored : none;
  // The display copy is the one copy of the stored rows; only without it are they copied as they are.
  Result<Json> display = capture("LiveTradesDock._broker_sanitize_live_positions_for_display",
                                 [&] { return d_.sources->display_positions(kept, shown.key); });
  Json rows = display.ok && display.data.is_array() ? std::move(display.data) : kept;
  // Times are sorted with their indexes, and each row is then moved once into its place. The sort
  // is stable, so equal times keep their incoming order: times 100, 300, 100 give the indexes 1,
  // 0, 2.
  std::vector<std::pair<double, std::size_t>> order;
  order.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) order.emplace_back(row_time(rows[i]), i);
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [time, index] : order) shown.positions.push_back(std::move(rows[index]));
  // The key describes the stored rows, not the display copy, because the quote path compares it
  // with stored rows. One that still matches is left as it is.
  if (!display_order_unchanged(kept, shown.key)) display_order_key_ = display_order_key(kept, shown.key);
  display_order_.clear();
  // These indexes belong to the order before; the quote path fills them again when it next needs
  // them.
  display_rows_.clear();
  // A row that is no record still takes a place, as 0, so the entries stay in step with the
  // table's rows.
  for (const Json& row : shown.positions) display_order_.push_back(row.is_object() ? ticket_of(row) : 0);
  return shown;
}

// Gathers what the display order can depend on: the account, the broker time, and each row's
// ticket and members whose names begin with "time". A new profit leaves the key matching; a new
// `time_update` does not. Rows that are no records get an empty entry, so that the indexes still
// agree with the stored list.
LiveTradesDock::OrderKey LiveTradesDock::display_order_key(
    const Json& stored, const std::optional<std::string>& account_key) const {
  OrderKey key;
  key.valid = true;
  key.account = account_key;
  key.broker_time = broker_time(account_key);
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

// Compares the stored rows with the key in place, without building a second key, and stops at the
// first difference. A key that was never made counts as changed.
bool LiveTradesDock::display_order_unchanged(const Json& stored,
                                                   const std::optional<std::string>& account_key) const {
  const OrderKey& key = display_order_key_;
  const std::size_t rows = stored.is_array() ? stored.size() : 0;
  if (!key.valid || key.rows.size() != rows || key.account != account_key) return false;
  if (key.broker_time != broker_time(account_key)) return false;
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
      // This must pick the same members as the prefix test in `display_order_key`; if the two
      // differed, the walk through `entry.times` would fall out of step and report a change.
      if (field.size() < 4 || field.compare(0, 4, "time") != 0) continue;
      if (time == entry.times.end() || time->first != field || time->second != value) return false;
      ++time;
    }
    // Times left over in the entry mean that the row has lost a time member since the key was
    // made.
    if (time != entry.times.end()) return false;
  }
  return true;
}

// Finds the button by its object name, so the close buttons have to carry exactly this name for a
// press to hold back a refresh.
QAbstractButton* LiveTradesDock::held_close_button() const {
  if (!table_) return nullptr;
  for (QAbstractButton* button : table_->findChildren<QAbstractButton*>(QStringLiteral("liveTradesCloseBtn")))
    if (button->isDown()) return button;
  return nullptr;
}

// The states have a rank: a missing connection hides an error, and an error hides the count. The
// label is written only when its text differs.
void LiveTradesDock::write_status(bool connected, int count) {
  QString status;
  if (!connected) {
    status = QString::fromLatin1(LIVE_NOT_CONNECTED_STATUS);
  } else if (const std::string error = d_.sources->last_error(); !error.empty()) {
    status = QStringLiteral("Refresh failed: ") + to_q(error);
  } else {
    status = QStringLiteral("Monitoring %1 open position(s).").arg(count);
  }
  if (status_ && status_->text() != status) status_->setText(status);
}

void LiveTradesDock::_refresh_live_trades_status() {
  if (!visible()) return;
  // A line of another height would move the rows under the press.
  if (refresh_after_release()) return;
  const bool connected = capture("LiveTradesDock._selected_trade_account_is_proxy_connected", [&] {
                           return d_.sources->connected();
                         }).data;
  // Counts the rows now in the model instead of reading the positions again, so the line agrees
  // with the table as it stands.
  write_status(connected, model_->rowCount());
}

// True tells the caller to stop, since a refresh could remove the button under the press. The
// first call for a held button connects to its release, and later calls find it already awaited.
// Ten refreshes asked for during one press thus end in a single full refresh after it.
bool LiveTradesDock::refresh_after_release() {
  QAbstractButton* held = held_close_button();
  if (!held) return false;
  if (awaited_release_ == held) return true;
  awaited_release_ = held;
  // Queued: the release's click asks its close before the rows change.
  QObject::connect(
      held, &QAbstractButton::released, alive_.get(),
      [this] {
        // Cleared before the refresh, which may find the same button down again. Left set, it
        // would pass for a wait still pending, though the single-shot connection is spent, and no
        // refresh would follow that release.
        awaited_release_ = nullptr;
        (void)capture("LiveTradesDock._refresh_live_trades_window", [&] { _refresh_live_trades_window(); });
      },
      static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
  return true;
}

// The steps build on each other: the model gets its rows first, then the close cells are fitted to
// the model's new rows, and the layout and hint follow. Without a connection the model gets an
// empty list, which clears the table.
void LiveTradesDock::_refresh_live_trades_window() {
  if (!visible()) return;
  if (refresh_after_release()) return;
  Shown shown = shown_positions();
  write_status(shown.connected, static_cast<int>(shown.positions.size()));

  std::vector<LiveTradeRow> rows;
  if (shown.connected) {
    rows.reserve(shown.positions.size());
    const RowContext context = row_context();
    // The old cache is swapped out and `make_row` puts back just the rows it meets, so closed
    // positions drop out. With tickets 1, 2 and 3 cached and 1 and 3 shown, 2 is gone afterwards.
    std::map<long long, MadeRow> made;
    made.swap(made_);
    for (const Json& position : shown.positions) {
      // Added before the position is looked at, so one that is no record, or whose row fails to
      // build, still takes its line and the later rows keep their numbers.
      LiveTradeRow& row = rows.emplace_back();
      if (!position.is_object()) continue;
      (void)capture("LiveTradesDock._refresh_live_trades_window.row", [&] {
        const long long ticket = ticket_of(position);
        const auto it = ticket > 0 ? made.find(ticket) : made.end();
        row = make_row(position, context, it == made.end() ? nullptr : &it->second);
      });
    }
  }
  const LiveTradesTableModel::Update update = model_->set_rows(std::move(rows));
  cell_writes_ += update.cells;
  write_close_cells(update);
  // The scroll range follows the rows now, as the rows in view are read at once.
  if (update.rows_moved) table_->doItemsLayout();
  if (update.rows_moved || update.texts_changed) {
    ++layout_refreshes_;
    refresh_columns_layout();
  }
  write_hint(shown.positions, shown.connected);
}

// Reuses the earlier row when the price digits, time zone, theme mode and every member but the
// profit are the same. A tick that moves just `profit` then formats one text, while a changed
// `swap` formats them all again. `made` may be null, and its content is moved away when the row is
// reused.
LiveTradeRow LiveTradesDock::make_row(const Json& position, const RowContext& context, MadeRow* made) {
  const long long ticket = ticket_of(position);
  const std::string symbol = trim(to_text(json_member(position, "symbol")));
  const int digits = _live_trade_price_digits(position, symbol, context.trade_math);
  const bool kept = made && made->digits == digits && made->zone == context.zone && made->mode == context.mode &&
                    same_but_profit(made->position, position);
  LiveTradeRow row;
  if (kept) {
    row = made->row;
  } else {
    row.ticket = ticket;
    row.record = true;
    row.symbol = to_q(symbol);
    row.risk_tip = to_q(_trade_mm_risk_tooltip(position));
    // Slot 8 is left empty, and the loop below skips the P/L column; its text is written further
    // down for reused and new rows alike.
    std::string texts[LIVE_TRADES_ACTION_COLUMN];
    texts[0] = ticket == 0 ? "-" : std::to_string(ticket);
    texts[1] = symbol.empty() ? "-" : symbol;
    texts[2] = side_text(position);
    texts[3] = live_trades_number_text(json_member(position, "volume"));
    texts[4] = _format_live_trade_price_text_with_digits(json_member(position, "price_open"), digits);
    texts[5] = _format_live_trade_price_text_with_digits(json_member(position, "sl"), digits);
    texts[6] = _format_live_trade_price_text_with_digits(json_member(position, "tp"), digits);
    texts[7] = live_trades_money_text(json_member(position, "swap"));
    texts[9] = _format_trade_mm_risk_component_text(position, "price");
    texts[10] = _format_trade_mm_risk_component_text(position, "spread");
    texts[11] = _format_trade_mm_risk_component_text(position, "total");
    texts[12] = _format_trade_mm_calc_time_text(position);
    texts[13] = _format_trade_time_text(row_time_value(position), context.zone);
    for (int column = 0; column < LIVE_TRADES_ACTION_COLUMN; ++column)
      if (column != LIVE_TRADES_PL_COLUMN) row.texts[static_cast<std::size_t>(column)] = to_q(texts[column]);
  }
  // Cached before the P/L text, its colour and the closing state are set, as these are worked out
  // afresh on each refresh. A reused entry keeps its older profit, which the comparison ignores.
  // Rows without a positive ticket are not cached, since nothing could find them again.
  if (ticket > 0) {
    if (kept)
      made_[ticket] = std::move(*made);
    else
      made_[ticket] = MadeRow{position, digits, context.zone, context.mode, row};
  }
  const Json& profit = json_member(position, "profit");
  row.texts[LIVE_TRADES_PL_COLUMN] = to_q(live_trades_money_text(profit));
  row.pl_color = trade_pl_cell_colors(live_trades_profit_sign(profit), context.mode).text;
  // Either sign is enough: a close the sources report in flight, or a closing mark that came with
  // the position itself.
  row.closing = d_.sources->close_inflight(ticket) ||
                !to_text(json_member(position, GATEWAY_QUOTE_CLOSING_FIELD)).empty();
  return row;
}

void LiveTradesDock::write_close_cells(const LiveTradesTableModel::Update& update) {
  // A close cell stays while it shows its row's ticket, symbol and state;
  // only rows that changed or came can show another.
  std::vector<char> moved(static_cast<std::size_t>(model_->rowCount()), 0);
  // The update's row numbers have to be those after the change, because they index a vector sized
  // by the model's present row count.
  for (const int row : update.changed) moved[static_cast<std::size_t>(row)] = 1;
  for (const int row : update.inserted) moved[static_cast<std::size_t>(row)] = 1;
  for (int row = 0; row < model_->rowCount(); ++row) {
    const LiveTradeRow* r = model_->row(row);
    const QModelIndex at = model_->index(row, LIVE_TRADES_ACTION_COLUMN);
    QWidget* cell = table_->indexWidget(at);
    if (!r->record) {
      if (cell) table_->setIndexWidget(at, nullptr);
      continue;
    }
    // A cell on an untouched row stays without a further look. On a changed or inserted row it
    // stays only if its `ticket`, `symbol` and `inflight` properties match, so `make_close_cell`
    // has to set all three or the cell is replaced each time.
    if (cell && (!moved[static_cast<std::size_t>(row)] ||
                 (cell->property("ticket").toLongLong() == r->ticket &&
                  cell->property("symbol").toString() == r->symbol && cell->property("inflight").toBool() == r->closing)))
      continue;
    if (!d_.look) continue;
    // `setIndexWidget` deletes the cell that was there along with its button, which is why a
    // refresh must not get this far while that button is down.
    table_->setIndexWidget(at, d_.look->make_close_cell(r->ticket, r->symbol, r->closing));
    ++cell_writes_;
  }
}

LiveTradesDock::RowContext LiveTradesDock::row_context() {
  RowContext context;
  // One trade-math lookup per symbol and refresh, for the price digits.
  auto cache = std::make_shared<std::map<std::string, Json>>();
  std::shared_ptr<LiveTradesSources> sources = d_.sources;
  // The sources and the cache are captured as shared pointers, so the lookup keeps both alive for
  // as long as the context is used. The cache ends with it, and the next refresh asks for each
  // symbol again.
  context.trade_math = [sources, cache](const std::string& name) {
    const auto it = cache->find(name);
    if (it != cache->end()) return it->second;
    Json math = sources->symbol_trade_math(name);
    return cache->emplace(name, std::move(math)).first->second;
  };
  context.zone = _trade_display_time_zone_id(*d_.store);
  context.mode = theme_mode();
  return context;
}

// Writes profits into rows that are already there; it neither adds, removes nor reorders any,
// which is left to the full refresh.
void LiveTradesDock::_refresh_live_trades_quote_pl_cells() {
  if (!visible()) return;
  if (model_->rowCount() == 0) return;
  // Only the profits are written, which the display copy does not change:
  // while the rows' times and the broker time stay, its order is the one
  // the last copy had, and the stored rows are read in place.
  const std::shared_ptr<const Json> stored = d_.sources->positions();
  static const Json none = Json::array();
  const Json& positions = stored && stored->is_array() ? *stored : none;
  // The pointers lead into `stored` or into `copy`, so both are declared out here, where they last
  // until the cells are written.
  std::vector<const Json*> shown;
  Json copy;
  if (display_order_unchanged(positions, d_.sources->monitor_account_key())) {
    // The key holds each stored row's ticket in its place, so the rows each
    // shown ticket reads from stay those found when the key was made.
    if (display_rows_.size() != display_order_.size()) {
      std::map<long long, std::size_t> by_ticket;
      for (std::size_t i = 0; i < positions.size(); ++i)
        if (positions[i].is_object()) by_ticket.emplace(ticket_of(positions[i]), i);
      // Turns each shown ticket into its index in the stored list: tickets 7, 9 on screen and 9, 7
      // in the list give 1, 0. Later quotes reuse the result while the key matches.
      display_rows_.clear();
      for (const long long ticket : display_order_) {
        const auto found = by_ticket.find(ticket);
        display_rows_.push_back(found == by_ticket.end() ? NO_ROW : found->second);
      }
    }
    for (const std::size_t index : display_rows_)
      shown.push_back(index == NO_ROW ? nullptr : &positions[index]);
  } else {
    // The slow path also renews the order key, so the next quote can read the stored rows in place
    // if nothing but prices has moved.
    copy = shown_positions().positions;
    for (const Json& position : copy) shown.push_back(&position);
  }
  const QString mode = theme_mode();
  // Positions may have come or gone since the last full refresh, so only the rows both sides have
  // are visited.
  const int rows = std::min(model_->rowCount(), static_cast<int>(shown.size()));
  // Writing rows 2 and 5 gives the span 2 to 5. If no profit differs, both stay at -1 and are
  // passed on like that.
  int first = -1;
  int last = -1;
  for (int row = 0; row < rows; ++row) {
    const Json* position = shown[static_cast<std::size_t>(row)];
    if (!position || !position->is_object()) continue;
    const long long ticket = ticket_of(*position);
    if (ticket <= 0) continue;
    const LiveTradeRow* on_screen = model_->row(row);
    // The order changed since the last full refresh, which puts it right.
    if (!on_screen || !on_screen->record || (on_screen->ticket != 0 && on_screen->ticket != ticket)) continue;
    const Json& profit = json_member(*position, "profit");
    if (!model_->set_profit(row, to_q(live_trades_money_text(profit)),
                            trade_pl_cell_colors(live_trades_profit_sign(profit), mode).text))
      continue;
    ++cell_writes_;
    if (first < 0) first = row;
    last = row;
  }
  // The views are told once, for the span of rows written.
  model_->announce_profits(first, last);
  // A longer summary asks the dock for more height, which moves the rows
  // under the press; the refresh after the release writes it.
  if (!hint_ || refresh_after_release()) return;
  // An empty summary leaves the old hint standing; choosing another hint in its place is up to the
  // full refresh.
  if (const QString line = to_q(summary_line(positions)); !line.isEmpty() && hint_->text() != line)
    hint_->setText(line);
}

// Applies a quote only to the account being monitored, and only if the stored snapshot names that
// account or none. It returns true when at least one stored position changed. A quote that changes
// just the account figures is therefore not stored and returns false.
bool LiveTradesDock::_apply_broker_gateway_quote_pl_update(
    const std::optional<std::string>& account_key, const Json& positions, const Json& account_info) {
  const std::string key = account_key.value_or(std::string());
  if (d_.sources->monitor_account_key().value_or(std::string()) != key) return false;
  const std::string snapshot = trim(d_.sources->snapshot_account_key().value_or(std::string()));
  if (!snapshot.empty() && snapshot != trim(key)) return false;

  // Holds pointers into `positions`, which lasts for the whole call. If a ticket comes twice, the
  // later row wins.
  std::map<long long, const Json*> incoming;
  if (positions.is_array()) {
    for (const Json& row : positions) {
      if (!row.is_object()) continue;
      if (const long long ticket = ticket_of(row); ticket > 0) incoming[ticket] = &row;
    }
  }
  const std::shared_ptr<const Json> stored_list = d_.sources->positions();
  if (incoming.empty() || !stored_list || !stored_list->is_array() || stored_list->empty()) return false;
  // The stored list is const behind a shared pointer, so the patch goes onto a copy and holders of
  // the old list see no change.
  Json stored = *stored_list;
  bool changed = false;
  for (Json& row : stored) {
    if (!row.is_object()) continue;
    const long long ticket = ticket_of(row);
    const auto it = ticket > 0 ? incoming.find(ticket) : incoming.end();
    if (it == incoming.end()) continue;
    // The call stands left of `||` so that it runs for every matching row. The other way round,
    // the first change would keep later positions from being patched.
    changed = copy_patch_keys(row, *it->second, QUOTE_POSITION_KEYS) || changed;
  }
  if (!changed) return false;
  Json account = d_.sources->account_info();
  if (account_info.is_object() && !account_info.empty()) {
    if (!account.is_object()) account = Json::object();
    (void)copy_patch_keys(account, account_info, QUOTE_ACCOUNT_KEYS);
  }
  // Has to come before the cells are refreshed, because that refresh reads the positions from the
  // sources. The patched keys include neither a ticket nor a member beginning with "time", so the
  // patch itself leaves the display order key matching.
  d_.sources->store_quote_patch(stored, std::move(account));
  // The journal's recording and the chart lines' profit badges follow the same quote.
  d_.sources->positions_patched(stored, key);
  _refresh_live_trades_quote_pl_cells();
  return true;
}

// Gives an empty string when building the line fails, which callers take as having no summary. A
// missing list of pending orders counts as 0.
std::string LiveTradesDock::summary_line(const Json& positions) {
  LiveTradesSummaryInputs inputs;
  inputs.account_info = d_.sources->account_info();
  const std::shared_ptr<const Json> pending = d_.sources->pending_orders();
  inputs.pending_count = pending && pending->is_array() ? static_cast<long long>(pending->size()) : 0;
  inputs.positions_last_update_ms = d_.sources->last_update_ms();
  inputs.account_info_last_update_ms = d_.sources->account_info_last_update_ms();
  inputs.zone_id = _trade_display_time_zone_id(*d_.store);
  const Result<std::string> line = capture("LiveTradesDock._build_live_trades_summary_line", [&] {
    return _build_live_trades_summary_line(positions, inputs);
  });
  return line.ok ? line.data : std::string();
}

void LiveTradesDock::write_hint(const Json& positions, bool connected) {
  if (!hint_) return;
  QString text;
  if (!connected) {
    text = QString::fromLatin1(LIVE_NOT_CONNECTED_HINT);
  } else {
    if (const std::string line = summary_line(positions); !line.empty()) {
      text = to_q(line);
    } else {
      // Reached only without a summary; a refresh error then decides between "unavailable" and "no
      // positions", so a failed read is not reported as an empty account.
      text = QString::fromLatin1(d_.sources->last_error().empty() ? LIVE_NO_POSITIONS_HINT
                                                                           : LIVE_SNAPSHOT_UNAVAILABLE_HINT);
    }
  }
  if (hint_->text() != text) hint_->setText(text);
}

}  // namespace vantrel
