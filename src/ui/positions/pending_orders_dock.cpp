/*
 * Shows the pending orders of the selected account and carries out the edit and delete of a row. A
 * refresh gathers the live orders and the program's own order states into a book, reduces it to a
 * signature, and writes the table only when that signature changed. The book is kept between
 * refreshes and reused while its inputs stay equal and no cancel hold has run out. An edit runs
 * from the dialog through a worker thread to finish_edit, which accepts only the answer whose
 * request id is still registered for the ticket. Steps that may fail run inside capture, so one
 * failure does not stop the rest of a refresh.
 */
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
#include <QMainWindow>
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
#include "application/trading_runtime/trade_connection.h"
#include "application/trading_runtime/trade_texts.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "ui/common/display_scale_rules.h"
#include "ui/common/guarded_connect.h"
#include "ui/common/shell_dialogs.h"
#include "ui/positions/positions_monitor.h"
#include "ui/trade_tables/trade_columns.h"
#include "ui/trade_tables/trade_dock_frame.h"
#include "ui/trade_tables/trade_table_columns.h"

namespace vantrel {

namespace pending_orders_dock_cpp {

constexpr int PENDINGS_ROW_HEIGHT = 32;
constexpr int PENDINGS_STATUS_MS = 9000;
constexpr int PENDINGS_FAILURE_STATUS_MS = 12000;
// Added to the wall clock when an edit succeeds, to fill the stored entry's ignore_until_ms.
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

// Trimmed and upper-cased, so that the dialog, the messages and the requests use one spelling. An
// empty result makes the edit and the cancel give up.
std::string pd_row_symbol(const Json& row) {
  return to_upper(trim(to_text(json_member(row, "symbol"))));
}

// The text is "-" where there is no price; the edit dialog tests for exactly that.
std::string pd_price_text(const Json& value) {
  return _format_trade_price_text(value);
}


}  // namespace pending_orders_dock_cpp

// Without a monitor nothing is connected and the dock refreshes only when it is asked. The
// connection is tied to alive_, because the handler uses this and must not run once the dock is
// gone.
PendingOrdersDock::PendingOrdersDock(Dependencies deps) : d_(std::move(deps)) {
  if (d_.monitor)
    guarded_connect(d_.monitor, &PositionsMonitor::pending_orders_changed, &alive_,
                    "PendingOrdersDock._refresh_pending_orders_window",
                    [this](bool book_anew) { follow_changes(book_anew); });
}

void PendingOrdersDock::follow_changes(bool book_anew) {
  // The kept book has to go before the refresh; otherwise equal inputs would let the refresh reuse
  // the old rows.
  if (book_anew) forget_pending_order_book();
  _refresh_pending_orders_window();
}

// Reports whether the step went through, for button handlers that have no caller to pass a failure
// on to.
bool PendingOrdersDock::guarded(const std::string& name, const std::function<void()>& step) {
  return static_cast<bool>(capture("PendingOrdersDock." + name, step));
}

bool PendingOrdersDock::light() const {
  // Any theme name other than "light", whatever its case and surrounding spaces, gets the dark
  // colours.
  return to_lower(trim(d_.frame->theme_mode())) == "light";
}

// The frame may have no columns family. A failing layout is contained here, so that the build or
// table write that asked for it still completes.
void PendingOrdersDock::refresh_columns_layout() {
  if (TradeColumns* columns = d_.frame->columns())
    (void)capture("PendingOrdersDock._refresh_pending_orders_layout",
                  [&] { columns->_refresh_pending_orders_layout(); });
}

PendingOrdersDock::~PendingOrdersDock() = default;

QDockWidget* PendingOrdersDock::dock() const {
  return dock_.data();
}
QTableView* PendingOrdersDock::table() const {
  return table_.data();
}
PendingOrdersTableModel* PendingOrdersDock::model() const {
  return model_.data();
}
QLabel* PendingOrdersDock::status_label() const {
  return status_.data();
}
QLabel* PendingOrdersDock::hint_label() const {
  return hint_.data();
}
QToolButton* PendingOrdersDock::columns_button() const {
  return columns_btn_.data();
}

double PendingOrdersDock::scale() const {
  return d_.frame->content_scale();
}

// ---- the dock

QDockWidget* PendingOrdersDock::_build_pending_orders_dock() {
  using namespace pending_orders_dock_cpp;
  if (dock_) return dock_;
  auto* dock = new QDockWidget(QStringLiteral("Pendings"), d_.window);
  dock->setObjectName(QStringLiteral("pendingOrdersDock"));
  // The placement callbacks are optional, so each is tested before it is called.
  if (d_.placement.register_dock) d_.placement.register_dock(dock);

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
  // The table is the model's parent, so the model is deleted together with the view that shows it.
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
  QToolButton* button = attach_trade_table(*d_.frame, "pending_orders", table);

  dock->setMinimumSize(320, 180);
  dock->resize(940, 250);
  // The members are set before the theme is applied, since the theme call returns at once while
  // dock_ is empty and finds the table and labels through these members.
  dock_ = dock;
  table_ = table;
  model_ = model;
  status_ = status;
  hint_ = hint;
  columns_btn_ = button;
  _apply_pending_orders_theme();
  refresh_columns_layout();
  return dock;
}

void PendingOrdersDock::_open_pending_orders_window() {
  if (!dock_) {
    QDockWidget* dock = _build_pending_orders_dock();
    if (d_.placement.place_first_open) d_.placement.place_first_open(dock);
    _apply_pending_orders_theme();
  }
  // Showing comes before refreshing, because a refresh leaves a dock that is not visible
  // untouched. The rows known now appear first; the poll asked for last brings newer ones.
  if (d_.placement.show_dock) d_.placement.show_dock(dock_);
  _refresh_pending_orders_window();
  d_.sources->schedule_poll();
}

bool PendingOrdersDock::visible() const {
  // Both the dock and its content must be visible; a dock without a content widget is judged by
  // itself.
  return dock_ && table_ && dock_->isVisible() && (!dock_->widget() || dock_->widget()->isVisible());
}

// ---- the book

std::optional<Json> PendingOrdersDock::_pending_order_book_rows() {
  const std::shared_ptr<const Json> rows = pending_order_book_rows_shared();
  // No value means that the book could not be built, which differs from a book with no orders in
  // it.
  if (!rows) return std::nullopt;
  return *rows;
}

// Collects everything the rows depend on, compares it with what the kept book was built from, and
// builds anew only on a difference or when a cancel hold has run out. Callers share the result and
// must treat it as read-only. Null means that building failed.
std::shared_ptr<const Json> PendingOrdersDock::pending_order_book_rows_shared() {
  PendingOrdersSources& from = *d_.sources;
  BookInputs inputs;
  if (from.has_order_states()) {
    inputs.states = from.published_order_states();
    // States that are not an object are dropped and count as none.
    if (inputs.states && !inputs.states->is_object()) inputs.states.reset();
  }
  inputs.live = from.live_pending_orders();
  std::optional<std::string> account_key;
  (void)capture("PendingOrdersDock._get_trade_monitor_account_key",
                [&] { account_key = from.monitor_account_key(); });
  // The marker starts with a control character, so that having no account compares unequal to an
  // account with an empty key.
  inputs.account_key = account_key ? *account_key : std::string("\x01none");
  inputs.account_id = from.session_account_id();
  inputs.holds_revision = from.cancel_holds_revision();
  // One reading of the clock serves the reuse test, the hold checks and the next deadline, so a
  // hold cannot count as active in one of them and expired in another.
  const qint64 now = d_.clock->wall_ms();
  // With a deadline of 8000, a call at 7999 gets the kept rows and a call at 8000 builds new ones.
  // Without a deadline only changed inputs end the reuse.
  if (book_rows_ && book_inputs_ == inputs && (!book_valid_until_ || now < *book_valid_until_)) return book_rows_;

  // These two must live until the book is built, because sources holds plain pointers to them when
  // there are no lists.
  const Json no_states = Json::object();
  const Json no_orders = Json::array();
  PendingBookSources sources;
  sources.live_orders = inputs.live ? inputs.live.get() : &no_orders;
  sources.states = inputs.states ? inputs.states.get() : &no_states;
  sources.account_key = account_key;
  sources.cancel_held = [&from, now](const std::string& tag, long long ticket, const std::string& symbol,
                                     const std::string& key) { return from.cancel_held(tag, ticket, symbol, key, now); };
  sources.row_cancel_held = [&from, now](const Json& row, const std::string& key) {
    return from.row_cancel_held(row, key, now);
  };
  const long long account_id = inputs.account_id;
  sources.symbol_hint = [&from, account_id](long long ticket) { return from.symbol_hint(ticket, account_id); };
  Result<Json> rows =
      capture("PendingOrdersDock._pending_order_book_rows", [&] { return pending_order_book_rows(sources); });
  if (!rows.ok || !rows.data.is_array()) {
    // Dropping the inputs along with the rows makes the next call try again instead of reusing a
    // book from before the failure.
    book_inputs_.reset();
    book_rows_.reset();
    return nullptr;
  }
  book_rows_ = std::make_shared<const Json>(std::move(rows.data));
  // Keeping the inputs also keeps their shared lists alive, so a newer list cannot turn up at the
  // address of the one it is compared with.
  book_inputs_ = std::move(inputs);
  book_valid_until_ = from.next_cancel_hold_deadline(now);
  return book_rows_;
}

// ---- the refresh

void PendingOrdersDock::_refresh_pending_orders_window() {
  using namespace pending_orders_dock_cpp;
  if (!visible()) return;
  const bool connected = capture("PendingOrdersDock._selected_trade_account_is_proxy_connected", [&] {
                           return d_.connection->connected();
                         }).data;
  const std::shared_ptr<const Json> rows = pending_order_book_rows_shared();
  if (!rows) return;  // the dock keeps what it showed
  const std::string error = d_.sources->last_error();
  // The same shared book under the same state reads as the same table.
  bool changed = false;
  // Comparing the shared pointer is cheap and skips the signature on most idle refreshes. A poll
  // that brings a new list with the same orders gets past this test, but its signature comes out
  // equal and the table is left alone.
  if (rows != signed_rows_ || connected != signed_connected_ || error != signed_error_) {
    std::string signature = pending_book_signature(*rows, connected, error);
    changed = signature_ != signature;
    signature_ = std::move(signature);
    signed_rows_ = rows;
    signed_connected_ = connected;
    signed_error_ = error;
  }

  // A missing connection takes precedence over an error, and an error over the count, because a
  // count would mislead while the rows may be out of date.
  QString status;
  if (!connected) {
    status = QString::fromLatin1(PENDINGS_NOT_CONNECTED_STATUS);
  } else if (!error.empty()) {
    status = QStringLiteral("Refresh failed: ") + pd_text(error);
  } else {
    status = QStringLiteral("Monitoring %1 pending order(s).").arg(rows->size());
  }
  // Setting a text makes the label lay itself out and repaint, so an equal one is not set again.
  if (status_ && status_->text() != status) status_->setText(status);
  if (changed)
    (void)capture("PendingOrdersDock._refresh_pending_orders_window.table",
                  [&] { write_table(*rows, connected); });

  // The hint follows the same connection test. With orders shown but no update time yet it becomes
  // empty, so an older message does not linger.
  if (!hint_) return;
  QString hint;
  if (!connected) {
    hint = QString::fromLatin1(PENDINGS_NOT_CONNECTED_HINT);
  } else if (!rows->empty()) {
    const qint64 last = d_.sources->last_update_ms();
    if (last > 0)
      hint = QStringLiteral("Last update: ") +
             pd_text(_format_trade_clock_text(Json(last), _trade_display_time_zone_id(*d_.store)));
  } else {
    hint = QString::fromLatin1(PENDINGS_NO_ORDERS_HINT);
  }
  if (hint_->text() != hint) hint_->setText(hint);
}

// Turns the book into typed rows, hands them to the model and brings the button cells in line.
// Without a connection the typed list stays empty, which clears the table. A row that is no object
// or fails to convert is left out without stopping the others.
void PendingOrdersDock::write_table(const Json& rows, bool connected) {
  std::vector<PendingOrderRow> typed;
  if (connected) {
    const std::string zone = _trade_display_time_zone_id(*d_.store);
    typed.reserve(rows.size());
    for (const Json& row : rows) {
      if (!row.is_object()) continue;
      (void)capture("PendingOrdersDock._refresh_pending_orders_window.row",
                    [&] { typed.push_back(pending_order_row(row, zone)); });
    }
  }
  const PendingOrdersTableModel::Update update = model_->set_rows(std::move(typed));
  // The signature may change while the visible rows do not, for instance when only the error text
  // differs; then no cell is touched.
  if (!update.any()) return;
  ++table_rebuilds_;
  // A changed row keeps its buttons, which are asked with its new order: a
  // new cell widget costs more than the whole rest of the poll.
  if (!update.reset) {
    for (int at : update.changed) {
      // button_orders_ runs parallel to the model's rows. Writing into the shared order, instead
      // of replacing the pointer, is what lets the existing buttons see the new prices, since
      // their handlers hold the same object.
      const PendingOrderRow* row = model_->row(at);
      if (!row || at >= static_cast<int>(button_orders_.size())) continue;
      *button_orders_[static_cast<std::size_t>(at)] = row->order;
      ++rows_written_;
    }
    return;
  }
  QTableView* table = table_.data();
  // The former setting is restored afterwards, so a caller that had switched updates off finds
  // them still off. Switching them off here avoids a repaint for each cell widget.
  const bool updates = table->updatesEnabled();
  table->setUpdatesEnabled(false);
  // Old buttons may still exist for a moment, for instance with a click queued. They share
  // ownership of their orders, so clearing this list does not take the orders from them.
  button_orders_.clear();
  for (int at = 0; at < model_->rowCount(); ++at) {
    auto order = std::make_shared<Json>(model_->row(at)->order);
    // The view takes ownership of the cell, and deletes it when the row goes or another widget is
    // set.
    table->setIndexWidget(model_->index(at, PENDING_ORDERS_ACTION_COLUMN), make_action_cell(order));
    button_orders_.push_back(std::move(order));
    ++rows_written_;
  }
  table->setUpdatesEnabled(updates);
  refresh_columns_layout();
}

// ---- theme and buttons

void PendingOrdersDock::_apply_pending_orders_theme() {
  using namespace pending_orders_dock_cpp;
  // Before the dock is built there is nothing to style; the build applies the theme itself once
  // its widgets are in place.
  if (!dock_) return;
  auto* frame = dock_->findChild<QFrame*>(QStringLiteral("pendingOrdersFrame"));
  const bool light = this->light();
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
  // The buttons carry style sheets of their own, so the table's new sheet does not recolour them.
  _style_pending_action_buttons();
  if (TradeColumns* columns = d_.frame->columns())
    columns->_style_trade_monitor_columns_button("pending_orders", border, header, text);
}

namespace pending_orders_dock_cpp {

// Shared by the style sheet and the width calculation, so that the measured label is the one
// drawn.
struct PendingButtonMetrics {
  int pad, radius, font_px;
};
// A scale that is not finite, or is zero or negative, falls back to a padding of 8, a radius of 4
// and a font of 10 pixels.
PendingButtonMetrics pending_button_metrics(double s) {
  const bool readable = std::isfinite(s) && s > 0.0;
  return {readable ? scaled_for_scale(s, 8, 5, 14) : 8, readable ? scaled_for_scale(s, 4, 3, 8) : 4,
          readable ? scaled_for_scale(s, 10, 8, 15) : 10};
}

// The button's width, widened where its bold label and padding would not
// fit: "Delete" lost its first letter at the given 50 px.
int pending_button_width(const QPushButton& button, double s, int width) {
  // Measures with the size and weight that the style sheet will set, since the button's own font
  // does not have them yet. A label 40 px wide with a padding of 8 needs 40 + 16 + 4 = 60 px,
  // which wins over a given width of 50.
  const PendingButtonMetrics m = pending_button_metrics(s);
  QFont font = button.font();
  font.setPixelSize(m.font_px);
  font.setBold(true);
  const int needed = QFontMetrics(font).horizontalAdvance(button.text()) + 2 * m.pad + 4;
  return std::max(width, needed);
}

}  // namespace pending_orders_dock_cpp

QString PendingOrdersDock::_pending_order_button_style(const QString& role) const {
  using namespace pending_orders_dock_cpp;
  const PendingButtonMetrics m = pending_button_metrics(scale());
  const int pad = m.pad, radius = m.radius, font = m.font_px;
  const bool light = this->light();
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
  // Any role other than "delete" is styled as the edit button.
  const bool del = role.trimmed().toLower() == QLatin1String("delete");
  const Set& c = del ? (light ? DELETE_LIGHT : DELETE_DARK) : (light ? EDIT_LIGHT : EDIT_DARK);
  // Each arg call fills the lowest-numbered markers still left, so the calls have to follow the
  // order %1 to %8. Moving one would put a colour where a size belongs.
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

// Without a parent all buttons in the table are restyled; with one, only those inside it. Setting
// a style sheet makes Qt work out the widget's style again, so buttons that already have the right
// sheet are skipped.
void PendingOrdersDock::_style_pending_action_buttons(QWidget* parent) {
  QWidget* scope = parent ? parent : table_.data();
  if (!scope) return;
  const QString edit = _pending_order_button_style(QStringLiteral("edit"));
  const QString del = _pending_order_button_style(QStringLiteral("delete"));
  for (QPushButton* button : scope->findChildren<QPushButton*>(QStringLiteral("pendingEditBtn")))
    if (button->styleSheet() != edit) button->setStyleSheet(edit);
  for (QPushButton* button : scope->findChildren<QPushButton*>(QStringLiteral("pendingDeleteBtn")))
    if (button->styleSheet() != del) button->setStyleSheet(del);
}

QWidget* PendingOrdersDock::_make_pending_action_cell(const Json& row) {
  // The copied order is not entered in button_orders_, so later refreshes do not update the
  // buttons of a cell made this way.
  return make_action_cell(std::make_shared<Json>(row));
}

// Builds the cell without a parent, so the caller has to place it in a view or delete it. Both
// buttons share the order passed in, and write_table changes that order in place when the row
// changes.
QWidget* PendingOrdersDock::make_action_cell(std::shared_ptr<const Json> order) {
  const double s = scale();
  auto* cell = new QWidget();
  cell->setFocusPolicy(Qt::NoFocus);
  auto* layout = new QHBoxLayout(cell);
  const int side = scaled_for_scale(s, 2, 1, 6);
  layout->setContentsMargins(side, 0, side, 0);
  layout->setSpacing(scaled_for_scale(s, 4, 2, 9));
  layout->setAlignment(Qt::AlignCenter);
  const auto make = [&](const char* text, const char* name, int width, const char* step,
                        void (PendingOrdersDock::*request)(const Json&)) {
    auto* button = new QPushButton(QString::fromLatin1(text), cell);
    button->setObjectName(QString::fromLatin1(name));
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoDefault(false);
    button->setFixedHeight(scaled_for_scale(s, 20, 16, 34));
    button->setMinimumWidth(0);
    apply_scaled_display_font(button, s, 6.5, 14.0);
    // The width comes after the text and the font, because it is measured from both.
    button->setFixedWidth(pending_orders_dock_cpp::pending_button_width(*button, s, width));
    // Each button keeps the row's order, which outlives the button, and
    // asks with a copy of it: the request's dialog may change the row.
    // Queued: a request may rebuild the table, and with it this button,
    // before the click returns.
    QObject::connect(
        button, &QPushButton::clicked, &alive_,
        [this, order, step, request] {
          const Json row = *order;
          (void)guarded(step, [&] { (this->*request)(row); });
        },
        Qt::QueuedConnection);
    layout->addWidget(button);
    return button;
  };
  make("Edit", "pendingEditBtn", scaled_for_scale(s, 38, 32, 72), "_request_pending_order_edit_from_panel",
       &PendingOrdersDock::_request_pending_order_edit_from_panel);
  QPushButton* del = make("Delete", "pendingDeleteBtn", scaled_for_scale(s, 50, 42, 92),
                          "_request_pending_order_cancel_from_panel",
                          &PendingOrdersDock::_request_pending_order_cancel_from_panel);
  QFont font = del->font();
  // A font sized in pixels reports a point size of -1 and is left as it is.
  if (font.pointSizeF() > 0) {
    font.setPointSizeF(std::max(1.0, font.pointSizeF() - 1.0));
    del->setFont(font);
  }
  // The new cell is not in the table yet, so a pass over the whole table would miss it.
  _style_pending_action_buttons(cell);
  return cell;
}

// ---- the edit

std::optional<PendingEditValues> PendingOrdersDock::_pending_edit_dialog(const Json& row) {
  using namespace pending_orders_dock_cpp;
  const long long ticket = pending_book_row_ticket(row);
  const std::string symbol = pd_row_symbol(row);
  const std::string type = pending_book_type_text(row);
  const std::string volume = pd_price_text(pending_book_first(row, {"volume_current", "volume_initial", "volume"}));

  // The dialog lives on the stack and owns its fields, so their texts have to be read before this
  // method returns.
  QDialog dialog(d_.window);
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
  // A missing level is formatted as "-". Emptying it lets the placeholder show, and a level that
  // the user leaves untouched then reads as none.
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
  d_.frame->center_dialog(&dialog);
  // The dialog runs its own event loop, so polls and refreshes go on behind it; the row used here
  // is the caller's copy and stays as it was.
  if (d_.frame->prompts().exec(dialog) != QDialog::Accepted) return std::nullopt;

  // The flag marks the field as required: true for the entry price, false for the two levels that
  // may be left empty.
  const PendingEditField price = parse_pending_edit_price(entry->text().toStdString(), true);
  const PendingEditField stop = parse_pending_edit_price(sl->text().toStdString(), false);
  const PendingEditField target = parse_pending_edit_price(tp->text().toStdString(), false);
  // One bad field rejects the whole edit. After the warning nothing is sent, and the user has to
  // open the dialog again.
  if (price.error || stop.error || target.error || !price.value) {
    d_.frame->prompts().warning(d_.window, QStringLiteral("Pending Orders"),
                                QString::fromLatin1(PENDINGS_INVALID_PRICES));
    return std::nullopt;
  }
  return PendingEditValues{*price.value, stop.value, target.value};
}

void PendingOrdersDock::_request_pending_order_edit_from_panel(const Json& row) {
  using namespace pending_orders_dock_cpp;
  const long long ticket = pending_book_row_ticket(row);
  const std::string symbol = pd_row_symbol(row);
  // The broker request addresses an order by ticket and symbol, so a row that lacks either is
  // ignored.
  if (ticket <= 0 || symbol.empty()) return;
  // One modification per ticket at a time. The entry stays until finish_edit removes it, whether
  // the broker accepted the change or not.
  if (modify_inflight_.count(ticket)) {
    show_status("Pending order modify already in progress (ticket=" + pd_number(ticket) + ").", PENDINGS_STATUS_MS);
    return;
  }
  const std::optional<PendingEditValues> values = _pending_edit_dialog(row);
  if (!values) return;
  // Read after the dialog has closed, because the connection may have changed while it was open.
  const relay::RelayEndpoint session = d_.sources->session_endpoint();
  const relay::RelayEndpoint endpoint{trim(session.host), relay::relay_port(session.port), trim(session.session)};
  if (endpoint.host.empty() || endpoint.port <= 0 || endpoint.session.empty()) {
    show_status(PENDINGS_EDIT_NOT_CONNECTED, PENDINGS_STATUS_MS);
    return;
  }
  PendingOrdersSources& from = *d_.sources;
  const bool orders = from.has_order_states();
  const Json states = orders ? from.order_states() : Json::object();
  PendingEditInputs in;
  in.row = row;
  in.client_tag = pending_edit_client_tag(row, ticket, symbol, states);
  in.entry = orders ? from.order_state(in.client_tag) : Json::object();
  in.ticket = ticket;
  in.symbol = symbol;
  in.price = values->price;
  in.sl = values->sl;
  in.tp = values->tp;
  (void)capture("PendingOrdersDock._get_trade_monitor_account_key",
                [&] { in.monitor_account_key = from.monitor_account_key(); });
  in.now_ms = d_.clock->wall_ms();
  // Prepared now, from the state the order has before the change, but stored only by finish_edit
  // after the broker has accepted it.
  Json entry = pending_edit_state_entry(in);

  // The number grows with each edit, so an answer can be matched to the request that asked for it
  // and not merely to the ticket.
  const long long request_id = ++edit_seq_;
  modify_inflight_[ticket] = request_id;
  show_status("Modifying pending order (ticket=" + pd_number(ticket) + ")...", PENDINGS_STATUS_MS);
  // 0 tells the command to remove the level.
  const double sl = values->sl.value_or(0.0);
  const double tp = values->tp.value_or(0.0);
  const long long account_id = d_.sources->session_account_id();
  // The worker holds its own share of the sources, so they stay alive for the call even if the
  // dock is destroyed meanwhile.
  std::shared_ptr<PendingOrdersSources> sources = d_.sources;
  run_off_thread(
      &alive_, "PendingOrdersDock._proxy_pending_order_modify_blocking",
      [sources, endpoint, ticket, symbol, price = values->price, sl, tp, account_id] {
        // Runs on the worker thread, which is why the job captures values and the sources but not
        // this.
        return sources->modify_order(endpoint, ticket, symbol, price, sl, tp, account_id);
      },
      [this, ticket, request_id, tag = in.client_tag, entry = std::move(entry),
       values = *values](const Result<Json>& answer) mutable {
        (void)guarded("_request_pending_order_edit_from_panel.done", [&] {
          // The answer touches the dock and its widgets, hence the alive_ context given above. The
          // prepared entry is moved out, as there is one answer per request.
          finish_edit(ticket, request_id, tag, std::move(entry), values, answer.ok, answer.error);
        });
      },
      [launch = d_.launch](std::function<void()> job) {
        if (launch) launch(std::move(job));
      });
}

// Ends an edit. A failure only reports and leaves the stored state as it was; a success stores the
// new prices at once, so that the table need not wait for the next poll to show them.
void PendingOrdersDock::finish_edit(long long ticket, long long request_id, const std::string& tag,
                                              Json entry, const PendingEditValues& values, bool ok,
                                              const std::string& error) {
  using namespace pending_orders_dock_cpp;
  const auto at = modify_inflight_.find(ticket);
  // If ticket 501 is registered with request 3, an answer carrying 2 is dropped and request 3
  // stays registered.
  if (at == modify_inflight_.end() || at->second != request_id) return;  // not this request's answer
  modify_inflight_.erase(at);
  if (!ok) {
    // A blank error would leave the message ending at its colon, so a plain word takes its place.
    const std::string why = trim(error).empty() ? std::string("error") : error;
    show_status("Pending order modify failed (ticket=" + pd_number(ticket) + "): " + why, PENDINGS_FAILURE_STATUS_MS);
    return;
  }
  entry["price"] = values.price;
  // An emptied level went to the broker as 0 but is stored as a Json without a value, so the entry
  // does not show a stop at price 0.
  entry["sl"] = values.sl ? Json(*values.sl) : Json();
  entry["tp"] = values.tp ? Json(*values.tp) : Json();
  entry["order_ticket"] = ticket;
  entry["state"] = "placed";
  // An answer handled at 10000 gives 11200.
  entry["ignore_until_ms"] = d_.clock->wall_ms() + PENDINGS_ECHO_IGNORE_MS;
  if (d_.sources->has_order_states()) d_.sources->store_modified_order_state(tag, entry);
  // Both requests come after the entry is stored, so the data they bring in meets the new prices
  // and not the old ones.
  d_.sources->kick_trade_sync_burst();
  d_.sources->schedule_poll();
  show_status("Pending order updated (ticket=" + pd_number(ticket) + ").", PENDINGS_STATUS_MS);
}

// ---- the cancel

void PendingOrdersDock::_request_pending_order_cancel_from_panel(const Json& row) {
  using namespace pending_orders_dock_cpp;
  const long long ticket = pending_book_row_ticket(row);
  const std::string symbol = pd_row_symbol(row);
  // The same rule as for the edit, tested before the user is asked anything.
  if (ticket <= 0 || symbol.empty()) return;
  const QString question = QStringLiteral("Delete pending order #%1 on %2?").arg(ticket).arg(pd_text(symbol));
  if (!d_.frame->prompts().question(d_.window, QStringLiteral("Delete Pending Order"), question, false))
    return;
  if (!d_.sources->has_order_states()) return;
  // Only the ticket and the symbol were checked above; the tag is passed on as it is, even when
  // empty.
  const std::string tag = trim(to_text(json_member(row, "client_tag")));
  // The row is not taken off the table here. It goes when a later book leaves it out, which may
  // happen as soon as a cancel hold covers it.
  d_.sources->cancel_order(tag, ticket, symbol);
}

void PendingOrdersDock::show_status(const std::string& text, int timeout_ms) {
  using namespace pending_orders_dock_cpp;
  // The window creates its status bar on first use. The message disappears by itself after the
  // given number of milliseconds.
  d_.window->statusBar()->showMessage(pd_text(text), timeout_ms);
}

}  // namespace vantrel
