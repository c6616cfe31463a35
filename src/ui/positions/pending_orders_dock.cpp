#include "ui/positions/pending_orders_dock.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QFont>
#include <QFontMetrics>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "application/trading_runtime/pending_order_book.h"
#include "application/trading_runtime/trade_texts.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "ui/main_window.h"
#include "ui/main_window_docks.h"
#include "ui/main_window_pending_orders.h"
#include "ui/main_window_positions_monitor.h"
#include "ui/main_window_scaling.h"
#include "ui/main_window_shell_dialogs.h"
#include "ui/main_window_theme.h"
#include "ui/main_window_trade_accounts.h"
#include "ui/main_window_trade_columns.h"
#include "ui/trade_tables/trade_table_columns.h"

namespace vantrel {

namespace main_window_pending_orders_dock_cpp {

constexpr int PENDINGS_ROW_HEIGHT = 32;
constexpr int PENDINGS_STATUS_MS = 9000;
constexpr int PENDINGS_FAILURE_STATUS_MS = 12000;
constexpr qint64 PENDINGS_ECHO_IGNORE_MS = 1200;
constexpr const char* PENDINGS_NOT_CONNECTED_STATUS = "Not connected to a Trade Account.";
constexpr const char* PENDINGS_NOT_CONNECTED_HINT =
    "Select a Trade Account from the Accounts tab and wait for -> Connected.";
constexpr const char* PENDINGS_NO_ORDERS_HINT = "No pending orders found in MetaTrader for the selected account.";
constexpr const char* PENDINGS_EDIT_NOT_CONNECTED = "Cannot modify pending order: not connected to a Trade Account.";
constexpr const char* PENDINGS_INVALID_PRICES =
    "Please enter valid numeric prices. Entry is required, SL/TP are optional.";
constexpr const char* PENDINGS_WORKER_NAME = "_PendingModifyWorker";

QString pd_text(const std::string& text) {
  return QString::fromStdString(text);
}

std::string pd_number(long long n) {
  return std::to_string(n);
}

std::string pd_row_symbol(const Json& row) {
  return to_upper(trim(to_text(json_member(row, "symbol"))));
}

std::string pd_price_text(const Json& value) {
  return _format_trade_price_text(value);
}

bool pd_light(const std::string& mode) {
  return to_lower(trim(mode)) == "light";
}

}  // namespace main_window_pending_orders_dock_cpp

MainWindowPendingOrdersDock::MainWindowPendingOrdersDock(MainWindow& window, MainWindowPositionsMonitor& monitor)
    : window_(window), monitor_(monitor) {}

MainWindowPendingOrdersDock::~MainWindowPendingOrdersDock() = default;

QDockWidget* MainWindowPendingOrdersDock::dock() const {
  return dock_.data();
}
QTableView* MainWindowPendingOrdersDock::table() const {
  return table_.data();
}
PendingOrdersTableModel* MainWindowPendingOrdersDock::model() const {
  return model_.data();
}
QLabel* MainWindowPendingOrdersDock::status_label() const {
  return status_.data();
}
QLabel* MainWindowPendingOrdersDock::hint_label() const {
  return hint_.data();
}
QToolButton* MainWindowPendingOrdersDock::columns_button() const {
  return columns_btn_.data();
}

double MainWindowPendingOrdersDock::scale() const {
  return window_.display_scaling()._dock_content_scale();
}

// ---- the dock

QDockWidget* MainWindowPendingOrdersDock::_build_pending_orders_dock() {
  using namespace main_window_pending_orders_dock_cpp;
  if (dock_) return dock_;
  MainWindowDocks& docks = window_.docks();
  auto* dock = new QDockWidget(QStringLiteral("Pendings"), &window_);
  dock->setObjectName(QStringLiteral("pendingOrdersDock"));
  docks.set_dock("pendings", dock);
  docks.configure_dock_widget(dock, Qt::BottomDockWidgetArea);

  auto* frame = new QFrame(dock);
  frame->setObjectName(QStringLiteral("pendingOrdersFrame"));
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(12, 10, 12, 10);
  layout->setSpacing(6);
  auto* status = new QLabel(frame);
  status->setObjectName(QStringLiteral("pendingOrdersStatus"));
  status->setWordWrap(true);
  layout->addWidget(status);

  auto* table = new QTableView(frame);
  table->setObjectName(QStringLiteral("pendingOrdersTable"));
  auto* model = new PendingOrdersTableModel(table);
  table->setModel(model);
  configure_trade_monitor_table(table, PENDINGS_ROW_HEIGHT);
  table->setGridStyle(Qt::NoPen);
  layout->addWidget(table, 1);

  auto* hint = new QLabel(frame);
  hint->setObjectName(QStringLiteral("pendingOrdersHint"));
  hint->setWordWrap(true);
  layout->addWidget(hint);
  dock->setWidget(frame);

  // The columns button, its dialog and the header's drags are the columns family's.
  QToolButton* button = attach_trade_monitor_table(window_, "pending_orders", table);
  MainWindowTradeColumns* columns = window_.trade_columns_if_built();

  dock->setMinimumSize(320, 180);
  dock->resize(940, 250);
  dock_ = dock;
  table_ = table;
  model_ = model;
  status_ = status;
  hint_ = hint;
  columns_btn_ = button;
  _apply_pending_orders_theme();
  if (columns)
    (void)capture("MainWindow._refresh_pending_orders_layout", [&] { columns->_refresh_pending_orders_layout(); });
  return dock;
}

void MainWindowPendingOrdersDock::_open_pending_orders_window() {
  if (!dock_) {
    QDockWidget* dock = _build_pending_orders_dock();
    if (QDockWidget* live = window_.docks().dock_by_edge_tab_key("live"); live && live != dock)
      window_.tabifyDockWidget(live, dock);
    _apply_pending_orders_theme();
  }
  window_.docks().show_dock(dock_);
  _refresh_pending_orders_window();
  monitor_._schedule_live_trades_poll(true, false);
}

bool MainWindowPendingOrdersDock::visible() const {
  return dock_ && table_ && dock_->isVisible() && (!dock_->widget() || dock_->widget()->isVisible());
}

// ---- the book

std::optional<Json> MainWindowPendingOrdersDock::_pending_order_book_rows() {
  const std::shared_ptr<const Json> rows = pending_order_book_rows_shared();
  if (!rows) return std::nullopt;
  return *rows;
}

std::shared_ptr<const Json> MainWindowPendingOrdersDock::pending_order_book_rows_shared() {
  MainWindowPendingOrders* orders = installed_pending_orders(window_);
  MainWindowTradeAccounts& accounts = window_.trade_accounts();
  BookInputs inputs;
  if (orders) {
    inputs.states = accounts.live_trade_lists().pending_order_states();
    if (inputs.states && !inputs.states->is_object()) inputs.states.reset();
  }
  inputs.live = monitor_.live_pending_orders();
  std::optional<std::string> account_key;
  (void)capture("MainWindow._get_trade_monitor_account_key",
                [&] { account_key = monitor_._get_trade_monitor_account_key(); });
  inputs.account_key = account_key ? *account_key : std::string("\x01none");
  inputs.account_id = accounts.mt5_proxy_connection().account_id;
  inputs.holds_revision = monitor_.pending_cancel_holds_revision();
  const qint64 now = window_.clock().wall_ms();
  if (book_rows_ && book_inputs_ == inputs && (!book_valid_until_ || now < *book_valid_until_)) return book_rows_;

  const Json no_states = Json::object();
  const Json no_orders = Json::array();
  PendingBookSources sources;
  sources.live_orders = inputs.live ? inputs.live.get() : &no_orders;
  sources.states = inputs.states ? inputs.states.get() : &no_states;
  sources.account_key = account_key;
  sources.cancel_held = [this, now](const std::string& tag, long long ticket, const std::string& symbol,
                                    const std::string& key) {
    return monitor_._pending_cancel_hold_active(tag, ticket, symbol, key, now);
  };
  sources.row_cancel_held = [this, now](const Json& row, const std::string& key) {
    return monitor_._pending_order_row_cancel_hold_active(row, key, now);
  };
  const long long account_id = inputs.account_id;
  sources.symbol_hint = [&accounts, account_id](long long ticket) {
    return accounts._pending_order_symbol_hint(ticket, {}, Json(account_id));
  };
  Result<Json> rows = capture("MainWindow._pending_order_book_rows", [&] { return pending_order_book_rows(sources); });
  if (!rows.ok || !rows.data.is_array()) {
    book_inputs_.reset();
    book_rows_.reset();
    return nullptr;
  }
  book_rows_ = std::make_shared<const Json>(std::move(rows.data));
  book_inputs_ = std::move(inputs);
  book_valid_until_ = monitor_.next_pending_cancel_hold_deadline(now);
  return book_rows_;
}

// ---- the refresh

void MainWindowPendingOrdersDock::_refresh_pending_orders_window() {
  using namespace main_window_pending_orders_dock_cpp;
  if (!visible()) return;
  MainWindowTradeAccounts& accounts = window_.trade_accounts();
  const bool connected = capture("MainWindow._selected_trade_account_is_proxy_connected", [&] {
                           return accounts._selected_trade_account_is_proxy_connected();
                         }).data;
  const std::shared_ptr<const Json> rows = pending_order_book_rows_shared();
  if (!rows) return;  // the dock keeps what it showed
  const std::string& error = monitor_.live_trades_last_error();
  // The same shared book under the same state reads as the same table.
  bool changed = false;
  if (rows != signed_rows_ || connected != signed_connected_ || error != signed_error_) {
    std::string signature = pending_book_signature(*rows, connected, error);
    changed = signature_ != signature;
    signature_ = std::move(signature);
    signed_rows_ = rows;
    signed_connected_ = connected;
    signed_error_ = error;
  }

  QString status;
  if (!connected) {
    status = QString::fromLatin1(PENDINGS_NOT_CONNECTED_STATUS);
  } else if (!error.empty()) {
    status = QStringLiteral("Refresh failed: ") + pd_text(error);
  } else {
    status = QStringLiteral("Monitoring %1 pending order(s).").arg(rows->size());
  }
  if (status_ && status_->text() != status) status_->setText(status);
  if (changed) (void)capture("MainWindow._refresh_pending_orders_window.table", [&] { write_table(*rows, connected); });

  if (!hint_) return;
  QString hint;
  if (!connected) {
    hint = QString::fromLatin1(PENDINGS_NOT_CONNECTED_HINT);
  } else if (!rows->empty()) {
    const qint64 last = monitor_.live_trades_last_update_ms();
    if (last > 0)
      hint = QStringLiteral("Last update: ") +
             pd_text(_format_trade_clock_text(Json(last), _trade_display_time_zone_id(window_.store())));
  } else {
    hint = QString::fromLatin1(PENDINGS_NO_ORDERS_HINT);
  }
  if (hint_->text() != hint) hint_->setText(hint);
}

void MainWindowPendingOrdersDock::write_table(const Json& rows, bool connected) {
  std::vector<PendingOrderRow> typed;
  if (connected) {
    const std::string zone = _trade_display_time_zone_id(window_.store());
    typed.reserve(rows.size());
    for (const Json& row : rows) {
      if (!row.is_object()) continue;
      (void)capture("MainWindow._refresh_pending_orders_window.row",
                    [&] { typed.push_back(pending_order_row(row, zone)); });
    }
  }
  const PendingOrdersTableModel::Update update = model_->set_rows(std::move(typed));
  if (!update.any()) return;
  ++table_rebuilds_;
  // A changed row keeps its buttons, which are asked with its new order: a
  // new cell widget costs more than the whole rest of the poll.
  if (!update.reset) {
    for (int at : update.changed) {
      const PendingOrderRow* row = model_->row(at);
      if (!row || at >= static_cast<int>(button_orders_.size())) continue;
      *button_orders_[static_cast<std::size_t>(at)] = row->order;
      ++rows_written_;
    }
    return;
  }
  QTableView* table = table_.data();
  const bool updates = table->updatesEnabled();
  table->setUpdatesEnabled(false);
  button_orders_.clear();
  for (int at = 0; at < model_->rowCount(); ++at) {
    auto order = std::make_shared<Json>(model_->row(at)->order);
    table->setIndexWidget(model_->index(at, PENDING_ORDERS_ACTION_COLUMN), make_action_cell(order));
    button_orders_.push_back(std::move(order));
    ++rows_written_;
  }
  table->setUpdatesEnabled(updates);
  if (MainWindowTradeColumns* columns = window_.trade_columns_if_built())
    (void)capture("MainWindow._refresh_pending_orders_layout", [&] { columns->_refresh_pending_orders_layout(); });
}

// ---- theme and buttons

void MainWindowPendingOrdersDock::_apply_pending_orders_theme() {
  using namespace main_window_pending_orders_dock_cpp;
  if (!dock_) return;
  auto* frame = dock_->findChild<QFrame*>(QStringLiteral("pendingOrdersFrame"));
  const bool light = pd_light(window_.theme_family().mode());
  const QString border = light ? "rgba(0,0,0,46)" : "rgba(255,213,74,140)";
  const QString text = light ? "#111111" : "#f3f3f3";
  const QString secondary = light ? "#555555" : "#cfcfcf";
  const QString grid = light ? "rgba(0,0,0,18)" : "rgba(255,213,74,35)";
  const QString header = light ? "rgba(0,0,0,8)" : "rgba(255,255,255,8)";
  if (frame)
    frame->setStyleSheet(
        QStringLiteral("QFrame#pendingOrdersFrame{background:transparent;border:1px solid %1;border-radius:10px;}")
            .arg(border));
  for (QLabel* label : {status_.data(), hint_.data()})
    if (label) label->setStyleSheet(QStringLiteral("color:%1;").arg(secondary));
  if (!table_) return;
  table_->setStyleSheet(
      QStringLiteral(
          "QTableView{border:0px;background:transparent;outline:0;selection-background-color:transparent;}"
          "QHeaderView{background:transparent;}QTableCornerButton::section{background:transparent;border:0px;}"
          "QTableView::item{color:%1;padding:4px 6px;border-bottom:1px solid %2;}"
          "QTableView::item:selected,QTableView::item:hover{background:transparent;}"
          "QHeaderView::section{background:%3;color:%1;border:0px;padding:4px 6px;border-bottom:1px solid %2;}")
          .arg(text, grid, header));
  _style_pending_action_buttons();
  if (MainWindowTradeColumns* columns = window_.trade_columns_if_built())
    columns->_style_trade_monitor_columns_button("pending_orders", border, header, text);
}

namespace main_window_pending_orders_dock_cpp {

struct PendingButtonMetrics {
  int pad, radius, font_px;
};
PendingButtonMetrics pending_button_metrics(double s) {
  const bool readable = std::isfinite(s) && s > 0.0;
  return {readable ? MainWindowScaling::_scaled_for_scale(s, 8, 5, 14) : 8,
          readable ? MainWindowScaling::_scaled_for_scale(s, 4, 3, 8) : 4,
          readable ? MainWindowScaling::_scaled_for_scale(s, 10, 8, 15) : 10};
}

// The button's width, widened where its bold label and padding would not
// fit: "Delete" lost its first letter at the given 50 px.
int pending_button_width(const QPushButton& button, double s, int width) {
  const PendingButtonMetrics m = pending_button_metrics(s);
  QFont font = button.font();
  font.setPixelSize(m.font_px);
  font.setBold(true);
  const int needed = QFontMetrics(font).horizontalAdvance(button.text()) + 2 * m.pad + 4;
  return std::max(width, needed);
}

}  // namespace main_window_pending_orders_dock_cpp

QString MainWindowPendingOrdersDock::_pending_order_button_style(const QString& role) const {
  using namespace main_window_pending_orders_dock_cpp;
  const PendingButtonMetrics m = pending_button_metrics(scale());
  const int pad = m.pad, radius = m.radius, font = m.font_px;
  const bool light = pd_light(window_.theme_family().mode());
  struct Set {
    const char *border, *bg, *text, *hover, *pressed;
  };
  static constexpr Set DELETE_LIGHT{"rgba(185,28,28,132)", "rgba(239,68,68,18)", "#B91C1C", "rgba(239,68,68,28)",
                                    "rgba(239,68,68,40)"};
  static constexpr Set DELETE_DARK{"rgba(248,113,113,148)", "rgba(239,68,68,20)", "#FFFFFF",
                                   "rgba(239,68,68,32)", "rgba(239,68,68,44)"};
  static constexpr Set EDIT_LIGHT{"rgba(37,99,235,110)", "rgba(59,130,246,14)", "#1D4ED8", "rgba(59,130,246,24)",
                                  "rgba(59,130,246,36)"};
  static constexpr Set EDIT_DARK{"rgba(147,197,253,128)", "rgba(59,130,246,18)", "#E5E7EB",
                                 "rgba(59,130,246,28)", "rgba(59,130,246,40)"};
  const bool del = role.trimmed().toLower() == QLatin1String("delete");
  const Set& c = del ? (light ? DELETE_LIGHT : DELETE_DARK) : (light ? EDIT_LIGHT : EDIT_DARK);
  return QStringLiteral(
             "QPushButton{padding:0px %1px;border:1px solid %2;border-radius:%3px;background:%4;color:%5;"
             "font-size:%6px;font-weight:700;}QPushButton:hover{background:%7;}"
             "QPushButton:pressed{background:%8;}QPushButton:disabled{opacity:0.55;}")
      .arg(pad)
      .arg(QLatin1String(c.border))
      .arg(radius)
      .arg(QLatin1String(c.bg), QLatin1String(c.text))
      .arg(font)
      .arg(QLatin1String(c.hover), QLatin1String(c.pressed));
}

void MainWindowPendingOrdersDock::_style_pending_action_buttons(QWidget* parent) {
  QWidget* scope = parent ? parent : table_.data();
  if (!scope) return;
  const QString edit = _pending_order_button_style(QStringLiteral("edit"));
  const QString del = _pending_order_button_style(QStringLiteral("delete"));
  for (QPushButton* button : scope->findChildren<QPushButton*>(QStringLiteral("pendingEditBtn")))
    if (button->styleSheet() != edit) button->setStyleSheet(edit);
  for (QPushButton* button : scope->findChildren<QPushButton*>(QStringLiteral("pendingDeleteBtn")))
    if (button->styleSheet() != del) button->setStyleSheet(del);
}

QWidget* MainWindowPendingOrdersDock::_make_pending_action_cell(const Json& row) {
  return make_action_cell(std::make_shared<Json>(row));
}

QWidget* MainWindowPendingOrdersDock::make_action_cell(std::shared_ptr<const Json> order) {
  const double s = scale();
  auto* cell = new QWidget();
  cell->setFocusPolicy(Qt::NoFocus);
  auto* layout = new QHBoxLayout(cell);
  const int side = MainWindowScaling::_scaled_for_scale(s, 2, 1, 6);
  layout->setContentsMargins(side, 0, side, 0);
  layout->setSpacing(MainWindowScaling::_scaled_for_scale(s, 4, 2, 9));
  layout->setAlignment(Qt::AlignCenter);
  const auto make = [&](const char* text, const char* name, int width, const char* step,
                        void (MainWindowPendingOrdersDock::*request)(const Json&)) {
    auto* button = new QPushButton(QString::fromLatin1(text), cell);
    button->setObjectName(QString::fromLatin1(name));
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoDefault(false);
    button->setFixedHeight(MainWindowScaling::_scaled_for_scale(s, 20, 16, 34));
    button->setMinimumWidth(0);
    MainWindowScaling::_apply_scaled_display_font(button, s, 6.5, 14.0);
    button->setFixedWidth(main_window_pending_orders_dock_cpp::pending_button_width(*button, s, width));
    // Each button keeps the row's order, which outlives the button, and
    // asks with a copy of it: the request's dialog may change the row.
    // Queued: a request may rebuild the table, and with it this button,
    // before the click returns.
    QObject::connect(
        button, &QPushButton::clicked, &alive_,
        [this, order, step, request] {
          const Json row = *order;
          (void)window_._safe_call(step, [&] { (this->*request)(row); });
        },
        Qt::QueuedConnection);
    layout->addWidget(button);
    return button;
  };
  make("Edit", "pendingEditBtn", MainWindowScaling::_scaled_for_scale(s, 38, 32, 72),
       "_request_pending_order_edit_from_panel", &MainWindowPendingOrdersDock::_request_pending_order_edit_from_panel);
  QPushButton* del = make("Delete", "pendingDeleteBtn", MainWindowScaling::_scaled_for_scale(s, 50, 42, 92),
                          "_request_pending_order_cancel_from_panel",
                          &MainWindowPendingOrdersDock::_request_pending_order_cancel_from_panel);
  QFont font = del->font();
  if (font.pointSizeF() > 0) {
    font.setPointSizeF(std::max(1.0, font.pointSizeF() - 1.0));
    del->setFont(font);
  }
  _style_pending_action_buttons(cell);
  return cell;
}

// ---- the edit

std::optional<PendingEditValues> MainWindowPendingOrdersDock::_pending_edit_dialog(const Json& row) {
  using namespace main_window_pending_orders_dock_cpp;
  const long long ticket = pending_book_row_ticket(row);
  const std::string symbol = pd_row_symbol(row);
  const std::string type = pending_book_type_text(row);
  const std::string volume = pd_price_text(pending_book_first(row, {"volume_current", "volume_initial", "volume"}));

  QDialog dialog(&window_);
  dialog.setObjectName(QStringLiteral("pendingEditDialog"));
  dialog.setWindowTitle(ticket > 0 ? QStringLiteral("Edit Pending #%1").arg(ticket)
                                   : QStringLiteral("Edit Pending Order"));
  dialog.setModal(true);
  auto* root = new QVBoxLayout(&dialog);
  root->setContentsMargins(12, 12, 12, 12);
  root->setSpacing(10);
  auto* form = new QFormLayout();
  form->setContentsMargins(0, 0, 0, 0);
  form->setSpacing(8);
  form->addRow(QStringLiteral("Symbol"), new QLabel(pd_text(symbol.empty() ? "-" : symbol), &dialog));
  form->addRow(QStringLiteral("Type"), new QLabel(pd_text(type), &dialog));
  form->addRow(QStringLiteral("Volume"), new QLabel(pd_text(volume), &dialog));
  const auto field = [&](const char* title, const char* name, std::string text, const char* placeholder) {
    auto* edit = new QLineEdit(pd_text(text), &dialog);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setPlaceholderText(QString::fromLatin1(placeholder));
    form->addRow(QString::fromLatin1(title), edit);
    return edit;
  };
  QLineEdit* entry = field("Entry", "pendingEditEntry",
                           pd_price_text(pending_book_first(row, {"price_open", "price_current", "price"})),
                           "Entry price");
  const auto optional_text = [](std::string text) { return text == "-" ? std::string() : text; };
  QLineEdit* sl = field("SL", "pendingEditSl", optional_text(pd_price_text(json_member(row, "sl"))), "Optional");
  QLineEdit* tp = field("TP", "pendingEditTp", optional_text(pd_price_text(json_member(row, "tp"))), "Optional");
  root->addLayout(form);
  auto* note = new QLabel(QStringLiteral("Leave SL / TP empty to clear them."), &dialog);
  note->setWordWrap(true);
  root->addWidget(note);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  root->addWidget(buttons);
  dialog.setMinimumWidth(420);
  dialog.resize(420, dialog.sizeHint().height());
  window_.docks().center_on_main(&dialog);
  if (window_.prompts().exec(dialog) != QDialog::Accepted) return std::nullopt;

  const PendingEditField price = parse_pending_edit_price(entry->text().toStdString(), true);
  const PendingEditField stop = parse_pending_edit_price(sl->text().toStdString(), false);
  const PendingEditField target = parse_pending_edit_price(tp->text().toStdString(), false);
  if (price.error || stop.error || target.error || !price.value) {
    window_.prompts().warning(&window_, QStringLiteral("Pending Orders"), QString::fromLatin1(PENDINGS_INVALID_PRICES));
    return std::nullopt;
  }
  return PendingEditValues{*price.value, stop.value, target.value};
}

void MainWindowPendingOrdersDock::_request_pending_order_edit_from_panel(const Json& row) {
  using namespace main_window_pending_orders_dock_cpp;
  const long long ticket = pending_book_row_ticket(row);
  const std::string symbol = pd_row_symbol(row);
  if (ticket <= 0 || symbol.empty()) return;
  if (modify_inflight_.count(ticket)) {
    show_status("Pending order modify already in progress (ticket=" + pd_number(ticket) + ").", PENDINGS_STATUS_MS);
    return;
  }
  const std::optional<PendingEditValues> values = _pending_edit_dialog(row);
  if (!values) return;
  MainWindowTradeAccounts* accounts = &window_.trade_accounts();
  const TradeConnectionContext context = accounts->mt5_proxy_connection();
  const relay::RelayEndpoint endpoint{trim(context.host), relay::relay_port(context.port), trim(context.session)};
  if (endpoint.host.empty() || endpoint.port <= 0 || endpoint.session.empty()) {
    show_status(PENDINGS_EDIT_NOT_CONNECTED, PENDINGS_STATUS_MS);
    return;
  }
  MainWindowPendingOrders* orders = installed_pending_orders(window_);
  const Json states = orders ? orders->pending_order_states() : Json::object();
  PendingEditInputs in;
  in.row = row;
  in.client_tag = pending_edit_client_tag(row, ticket, symbol, states);
  in.entry = orders ? orders->pending_order_state(in.client_tag) : Json::object();
  in.ticket = ticket;
  in.symbol = symbol;
  in.price = values->price;
  in.sl = values->sl;
  in.tp = values->tp;
  (void)capture("MainWindow._get_trade_monitor_account_key",
                [&] { in.monitor_account_key = monitor_._get_trade_monitor_account_key(); });
  in.now_ms = window_.clock().wall_ms();
  Json entry = pending_edit_state_entry(in);

  const long long request_id = ++edit_seq_;
  modify_inflight_[ticket] = request_id;
  show_status("Modifying pending order (ticket=" + pd_number(ticket) + ")...", PENDINGS_STATUS_MS);
  // 0 tells the command to remove the level.
  const double sl = values->sl.value_or(0.0);
  const double tp = values->tp.value_or(0.0);
  const long long account_id = context.account_id;
  MainWindow* w = &window_;
  run_off_thread(
      &alive_, "MainWindow._proxy_pending_order_modify_blocking",
      [accounts, endpoint, ticket, symbol, price = values->price, sl, tp, account_id] {
        return accounts->_proxy_pending_order_modify_blocking(endpoint, Json(ticket), symbol, price, sl, tp,
                                                              Json(account_id));
      },
      [this, ticket, request_id, tag = in.client_tag, entry = std::move(entry),
       values = *values](const Result<Json>& answer) mutable {
        (void)window_._safe_call("_request_pending_order_edit_from_panel.done", [&] {
          finish_edit(ticket, request_id, tag, std::move(entry), values, answer.ok, answer.error);
        });
      },
      [w](std::function<void()> job) {
        if (w->background_threads_shut_down()) return;  // nobody would wait for it
        QThread* thread = QThread::create(std::move(job));
        thread->setObjectName(QString::fromLatin1(PENDINGS_WORKER_NAME));
        thread->setParent(w);
        w->track_background_thread(thread);
        thread->start();
      });
}

void MainWindowPendingOrdersDock::finish_edit(long long ticket, long long request_id, const std::string& tag,
                                              Json entry, const PendingEditValues& values, bool ok,
                                              const std::string& error) {
  using namespace main_window_pending_orders_dock_cpp;
  const auto at = modify_inflight_.find(ticket);
  if (at == modify_inflight_.end() || at->second != request_id) return;  // not this request's answer
  modify_inflight_.erase(at);
  if (!ok) {
    const std::string why = trim(error).empty() ? std::string("error") : error;
    show_status("Pending order modify failed (ticket=" + pd_number(ticket) + "): " + why, PENDINGS_FAILURE_STATUS_MS);
    return;
  }
  entry["price"] = values.price;
  entry["sl"] = values.sl ? Json(*values.sl) : Json();
  entry["tp"] = values.tp ? Json(*values.tp) : Json();
  entry["order_ticket"] = ticket;
  entry["state"] = "placed";
  entry["ignore_until_ms"] = window_.clock().wall_ms() + PENDINGS_ECHO_IGNORE_MS;
  if (MainWindowPendingOrders* orders = installed_pending_orders(window_))
    orders->_pending_order_repaint_book_meta(tag, entry, 0, true);
  monitor_._kick_trade_sync_burst();
  monitor_._schedule_live_trades_poll(true, false);
  show_status("Pending order updated (ticket=" + pd_number(ticket) + ").", PENDINGS_STATUS_MS);
}

// ---- the cancel

void MainWindowPendingOrdersDock::_request_pending_order_cancel_from_panel(const Json& row) {
  using namespace main_window_pending_orders_dock_cpp;
  const long long ticket = pending_book_row_ticket(row);
  const std::string symbol = pd_row_symbol(row);
  if (ticket <= 0 || symbol.empty()) return;
  const QString question = QStringLiteral("Delete pending order #%1 on %2?").arg(ticket).arg(pd_text(symbol));
  if (!window_.prompts().question(&window_, QStringLiteral("Delete Pending Order"), question, false)) return;
  MainWindowPendingOrders* orders = installed_pending_orders(window_);
  if (!orders) return;
  const std::string tag = trim(to_text(json_member(row, "client_tag")));
  orders->_request_pending_order_cancel(tag, ticket, symbol, "panel");
}

void MainWindowPendingOrdersDock::show_status(const std::string& text, int timeout_ms) {
  using namespace main_window_pending_orders_dock_cpp;
  window_.statusBar()->showMessage(pd_text(text), timeout_ms);
}

}  // namespace vantrel

// ---- the positions monitor's side of the dock

namespace vantrel {

void MainWindowPositionsMonitor::set_pending_orders_dock(std::unique_ptr<MainWindowPendingOrdersDock> dock) {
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

}  // namespace vantrel
