#pragma once
// The Pendings dock: the bottom dock listing the selected account's pending
// orders from the pending-order book (the window's own order states merged
// with the monitor's live orders), one row each with Edit and Delete. Its
// table is a view of typed rows: only when what it shows changed are the
// rows set again, and then only the changed rows are written (a new list of
// orders resets them); a hidden dock is left alone. Edit asks for new
// levels in a small modal dialog and sends the modify on a worker, one at a
// time per ticket; its answer comes back on the GUI thread, and only a
// success stores the order's state. Delete asks first and hands the order
// to the pending-order cancel. It takes what it reads and asks at
// construction; the window builds it and places its dock. GUI thread only.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async.h"
#include "core/json.h"
#include "core/result.h"
#include "trading/relay/relay_transport.h"
#include "ui/common/dock_placement.h"
#include "ui/positions/pending_orders_table_model.h"
#include "ui/trade_rays/trade_rays_reads.h"

class QDialog;
class QDockWidget;
class QLabel;
class QMainWindow;
class QTableView;
class QToolButton;
class QWidget;

namespace vantrel {

class CandleStore;
class PositionsMonitor;
class Clock;
class TradeConnection;
class TradeDockFrame;

// What the edit dialog answers: the new entry and levels (none: removed).
struct PendingEditValues {
  double price = 0.0;
  std::optional<double> sl, tp;
};

// What the dock reads of the positions monitor, the window's own order
// states and the selected account, and what it asks of them.
class PendingOrdersSources {
 public:
  virtual ~PendingOrdersSources() = default;
  // ---- the monitor
  virtual std::shared_ptr<const Json> live_pending_orders() const = 0;
  virtual std::optional<std::string> monitor_account_key() = 0;
  // Changes whenever a cancel hold is set.
  virtual long long cancel_holds_revision() const = 0;
  virtual bool cancel_held(const std::string& tag, long long ticket, const std::string& symbol,
                           const std::string& account_key, qint64 now_ms) = 0;
  virtual bool row_cancel_held(const Json& row, const std::string& account_key, qint64 now_ms) = 0;
  // The first cancel-hold deadline after `after_ms`, when a hold then ends.
  virtual std::optional<qint64> next_cancel_hold_deadline(qint64 after_ms) const = 0;
  virtual std::string last_error() const = 0;
  virtual qint64 last_update_ms() const = 0;
  // A forced poll, and the fast polls after a trade action.
  virtual void schedule_poll() = 0;
  virtual void kick_trade_sync_burst() = 0;
  // ---- the window's own order states; none while that family is not built
  virtual bool has_order_states() const = 0;
  // The published states the book reads; null: none.
  virtual std::shared_ptr<const Json> published_order_states() const = 0;
  virtual Json order_states() const = 0;
  virtual Json order_state(const std::string& client_tag) const = 0;
  // A modified order's state stored and its lines repainted.
  virtual void store_modified_order_state(const std::string& client_tag, const Json& entry) = 0;
  virtual void cancel_order(const std::string& client_tag, long long ticket, const std::string& symbol) = 0;
  // ---- the selected account
  // The session's relay endpoint and account id as the session was set (untrimmed).
  virtual relay::RelayEndpoint session_endpoint() const = 0;
  virtual long long session_account_id() const = 0;
  virtual std::string symbol_hint(long long ticket, long long account_id) = 0;
  // The modify at the account; any thread. 0 removes a level.
  virtual Result<Json> modify_order(const relay::RelayEndpoint& endpoint, long long ticket, const std::string& symbol,
                                    double price, double sl, double tp, long long account_id) = 0;
};

class PendingOrdersDock : public PendingOrderBook {
 public:
  // The window, connection, clock, store, frame and sources are required.
  struct Dependencies {
    // The dock's parent, the dialogs' owner and the status bar's window.
    QMainWindow* window = nullptr;
    // Whether the selected account is connected.
    const TradeConnection* connection = nullptr;
    const Clock* clock = nullptr;
    CandleStore* store = nullptr;
    // The window it lives in: the prompts in force, the theme, the docks'
    // scale, a dialog centred and the columns family.
    std::shared_ptr<TradeDockFrame> frame;
    std::shared_ptr<PendingOrdersSources> sources;
    // The monitor whose pending-order changes it follows; null: it redraws
    // when it is asked.
    const PositionsMonitor* monitor = nullptr;
    // Starts the modify worker as a thread the window waits for; does
    // nothing once the window's workers are shut down.
    Launcher launch;
    // The bottom docks: its placement (first showing beside Live Trades).
    DockPlacement placement;
  };

  explicit PendingOrdersDock(Dependencies deps);
  ~PendingOrdersDock();
  PendingOrdersDock(const PendingOrdersDock&) = delete;
  PendingOrdersDock& operator=(const PendingOrdersDock&) = delete;

  QDockWidget* _build_pending_orders_dock();
  // Builds the dock when needed, shows it as the one bottom dock, refreshes it and forces a poll.
  void _open_pending_orders_window();
  void _refresh_pending_orders_window();
  // The book of the monitored account, newest first; none when it cannot be read.
  std::optional<Json> _pending_order_book_rows() override;
  // The same rows, shared with the cache; null when they cannot be read.
  std::shared_ptr<const Json> pending_order_book_rows_shared();
  // The next read builds the book again (e.g. after a symbol mapping changed).
  void forget_pending_order_book() { book_inputs_.reset(); }
  // The monitor's pending orders changed; `book_anew`: the book is built again.
  void follow_changes(bool book_anew);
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
  bool guarded(const std::string& name, const std::function<void()>& step);
  bool light() const;
  void refresh_columns_layout();
  void write_table(const Json& rows, bool connected);
  // The Edit and Delete cell of a row, asked with what `order` holds at the click.
  QWidget* make_action_cell(std::shared_ptr<const Json> order);
  void finish_edit(long long ticket, long long request_id, const std::string& tag, Json entry,
                   const PendingEditValues& values, bool ok, const std::string& error);
  void show_status(const std::string& text, int timeout_ms);
  double scale() const;

  Dependencies d_;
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
