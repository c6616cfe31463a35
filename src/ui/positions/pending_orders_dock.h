#pragma once
// The Pendings dock: the bottom dock listing the selected account's pending
// orders from the pending-order book (the window's own order states merged
// with the monitor's live orders), one row each with Edit and Delete. Its
// table is a view of typed rows: only when what it shows changed are the
// rows set again, and then only the changed rows are written (a new list of
// orders resets them); a hidden dock is left alone. Edit asks for new levels in a small modal dialog and sends the
// modify on a worker, one at a time per ticket; its answer comes back on
// the GUI thread, and only a success stores the order's state. Delete asks
// first and hands the order to the pending-order cancel. GUI thread only.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtGlobal>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "ui/positions/pending_orders_table_model.h"

class QDockWidget;
class QLabel;
class QTableView;
class QToolButton;
class QWidget;

namespace vantrel {

class MainWindow;
class MainWindowPositionsMonitor;

// What the edit dialog answers: the new entry and levels (none: removed).
struct PendingEditValues {
  double price = 0.0;
  std::optional<double> sl, tp;
};

class MainWindowPendingOrdersDock {
 public:
  MainWindowPendingOrdersDock(MainWindow& window, MainWindowPositionsMonitor& monitor);
  ~MainWindowPendingOrdersDock();
  MainWindowPendingOrdersDock(const MainWindowPendingOrdersDock&) = delete;
  MainWindowPendingOrdersDock& operator=(const MainWindowPendingOrdersDock&) = delete;

  QDockWidget* _build_pending_orders_dock();
  // Builds the dock when needed, shows it as the one bottom dock, refreshes it and forces a poll.
  void _open_pending_orders_window();
  void _refresh_pending_orders_window();
  // The book of the monitored account, newest first; none when it cannot be read.
  std::optional<Json> _pending_order_book_rows();
  // The same rows, shared with the cache; null when they cannot be read.
  std::shared_ptr<const Json> pending_order_book_rows_shared();
  // The next read builds the book again (e.g. after a symbol mapping changed).
  void forget_pending_order_book() { book_inputs_.reset(); }
  void _apply_pending_orders_theme();
  // "delete" gives the red set, any other role the blue one.
  QString _pending_order_button_style(const QString& role) const;
  // Every Edit and Delete button under `parent` (null: the table).
  void _style_pending_action_buttons(QWidget* parent = nullptr);
  QWidget* _make_pending_action_cell(const Json& row);

  // None when the user cancelled or typed something invalid (then warned).
  std::optional<PendingEditValues> _pending_edit_dialog(const Json& row);
  void _request_pending_order_edit_from_panel(const Json& row);
  void _request_pending_order_cancel_from_panel(const Json& row);

  // Null until the dock is built.
  QDockWidget* dock() const;
  QTableView* table() const;
  PendingOrdersTableModel* model() const;
  QLabel* status_label() const;
  QLabel* hint_label() const;
  QToolButton* columns_button() const;
  // Times the table took a changed list since the dock was built.
  int table_rebuilds() const { return table_rebuilds_; }
  // Rows whose cells and buttons were written since the dock was built.
  long long rows_written() const { return rows_written_; }
  bool modify_inflight(long long ticket) const { return modify_inflight_.count(ticket) > 0; }

 private:
  bool visible() const;
  void write_table(const Json& rows, bool connected);
  // The Edit and Delete cell of a row, asked with what `order` holds at the click.
  QWidget* make_action_cell(std::shared_ptr<const Json> order);
  void finish_edit(long long ticket, long long request_id, const std::string& tag, Json entry,
                   const PendingEditValues& values, bool ok, const std::string& error);
  void show_status(const std::string& text, int timeout_ms);
  double scale() const;

  MainWindow& window_;
  MainWindowPositionsMonitor& monitor_;
  QObject alive_;  // connections and deliveries end with this object
  QPointer<QDockWidget> dock_;
  QPointer<QTableView> table_;
  QPointer<PendingOrdersTableModel> model_;
  QPointer<QLabel> status_;
  QPointer<QLabel> hint_;
  QPointer<QToolButton> columns_btn_;
  std::optional<std::string> signature_;
  // What `signature_` was computed from.
  std::shared_ptr<const Json> signed_rows_;
  bool signed_connected_ = false;
  std::string signed_error_;
  // The last book and what it was built from: the lists are immutable
  // snapshots, so equal pointers are equal lists. Valid until a cancel hold
  // is set or one ends, or the account or its symbol mapping changes.
  struct BookInputs {
    std::shared_ptr<const Json> states, live;
    std::string account_key;
    long long account_id = 0;
    long long holds_revision = 0;
    bool operator==(const BookInputs&) const = default;
  };
  std::optional<BookInputs> book_inputs_;
  std::optional<qint64> book_valid_until_;
  std::shared_ptr<const Json> book_rows_;
  // Per table row, the order its buttons are asked with.
  std::vector<std::shared_ptr<Json>> button_orders_;
  int table_rebuilds_ = 0;
  long long rows_written_ = 0;
  long long edit_seq_ = 0;
  std::map<long long, long long> modify_inflight_;  // ticket to request id
};

}  // namespace vantrel
