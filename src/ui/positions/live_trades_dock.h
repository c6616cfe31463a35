#pragma once
// The Live Trades dock: the bottom dock listing the monitored account's open
// positions, one row each with its risk figures, a live P/L cell and a close
// button. It is a view of what the positions monitor stores, through a model
// of typed rows: the full refresh sets the rows (only the changed ones are
// announced, and the close cells follow their positions), the P/L-only
// refresh sets the profits of the rows it shows, and the broker gateway's
// quote patch copies quote-valued prices and profits onto the stored rows.
// A hidden dock is left alone. It takes what it reads and asks at
// construction; the window builds it and places its dock. GUI thread only.
#include <QPointer>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "application/trading_runtime/trade_texts.h"
#include "core/json.h"
#include "ui/common/dock_placement.h"
#include "ui/positions/live_trades_table_model.h"

class QAbstractButton;
class QDockWidget;
class QLabel;
class QObject;
class QMainWindow;
class QTableView;
class QToolButton;
class QWidget;

namespace vantrel {

class CandleStore;
class PositionsMonitor;
class TradeDockFrame;

// What the dock reads of the positions monitor and the selected account,
// and what it asks of them.
class LiveTradesSources {
 public:
  virtual ~LiveTradesSources() = default;
  // ---- the monitor
  virtual std::optional<std::string> monitor_account_key() = 0;
  // The stored positions and pending orders; null: none.
  virtual std::shared_ptr<const Json> positions() const = 0;
  virtual std::shared_ptr<const Json> pending_orders() const = 0;
  virtual Json account_info() const = 0;
  virtual std::optional<std::string> snapshot_account_key() const = 0;
  virtual std::string last_error() const = 0;
  virtual qint64 last_update_ms() const = 0;
  virtual qint64 account_info_last_update_ms() const = 0;
  // A quote patch of the positions and account figures, stored as of now.
  virtual void store_quote_patch(Json positions, Json account_info) = 0;
  // A forced poll.
  virtual void schedule_poll() = 0;
  // From now on the account figures are asked for.
  virtual void dock_built() = 0;
  // ---- the selected account
  virtual bool connected() = 0;
  // The stored rows as shown (the broker's display rules); may throw.
  virtual Json display_positions(const Json& stored, const std::optional<std::string>& account_key) = 0;
  // What the display order depends on besides the rows: the broker's time.
  virtual Json broker_time(const std::string& account_key) = 0;
  virtual Json symbol_trade_math(const std::string& symbol) = 0;
  // A close of the position is on its way.
  virtual bool close_inflight(long long ticket) = 0;
  // Patched rows handed on to what follows them (journal recording, the
  // chart lines' profit badges); may throw.
  virtual void positions_patched(const Json& positions, const std::string& account_key) = 0;
};

// What Live Trades asks of the window's docks besides its frame: its dock
// styled with the others, and a row's close cell, whose button asks the
// close of that position.
class LiveTradesDockLook {
 public:
  virtual ~LiveTradesDockLook() = default;
  virtual void style_dock() = 0;
  virtual QWidget* make_close_cell(long long ticket, const QString& symbol, bool inflight) = 0;
};

class LiveTradesDock {
 public:
  // The window, store, frame and sources are required.
  struct Dependencies {
    // The dock's parent.
    QMainWindow* window = nullptr;
    // Its time-zone setting.
    CandleStore* store = nullptr;
    std::shared_ptr<LiveTradesSources> sources;
    // The monitor whose changes it follows (the shown positions, their
    // error); null: it redraws when it is asked.
    const PositionsMonitor* monitor = nullptr;
    // The window it lives in: the theme and the columns family.
    std::shared_ptr<TradeDockFrame> frame;
    // Null: the dock keeps its own style and makes no close cells.
    std::shared_ptr<LiveTradesDockLook> look;
    // The bottom docks: its placement (first showing beside Trade History).
    DockPlacement placement;
  };

  explicit LiveTradesDock(Dependencies deps);
  ~LiveTradesDock();
  LiveTradesDock(const LiveTradesDock&) = delete;
  LiveTradesDock& operator=(const LiveTradesDock&) = delete;

  // Builds the dock, once; the open call does it on first use.
  QDockWidget* _build_live_trades_dock();
  // Builds the dock when needed, shows it as the one bottom dock, refreshes it and forces a poll.
  void _open_live_trades_window();
  void _refresh_live_trades_window();
  // The status line alone, with the rows it shows (the monitor's error changed).
  void _refresh_live_trades_status();
  void _refresh_live_trades_quote_pl_cells();
  // The quote-valued prices and profits of `positions` onto the stored rows
  // of the same tickets, and the P/L figures of `account_info` onto the
  // stored account; true when a stored row changed. Rows are never added
  // or removed here.
  bool _apply_broker_gateway_quote_pl_update(const std::optional<std::string>& account_key,
                                             const Json& positions, const Json& account_info);
  // The theme of the frame, labels and buttons, and the P/L colours.
  void apply_theme();

  // Null until the dock is built.
  QDockWidget* dock() const;
  QTableView* table() const;
  LiveTradesTableModel* model() const;
  QLabel* status_label() const;
  QLabel* hint_label() const;
  QToolButton* columns_button() const;
  // Cells that came to answer otherwise, and close cells made, since the dock was built.
  long long cell_writes() const { return cell_writes_; }
  // Full refreshes that ran the layout refresh.
  int layout_refreshes() const { return layout_refreshes_; }

 private:
  struct Shown;
  // What the display order of the stored rows stands on: the account, its
  // broker time and, per stored row, whether it is a record, its ticket and
  // its time fields in their order.
  struct OrderRow {
    bool record = false;
    long long ticket = 0;
    std::vector<std::pair<std::string, Json>> times;
  };
  struct OrderKey {
    bool valid = false;
    std::optional<std::string> account;
    Json broker_time;
    std::vector<OrderRow> rows;
  };
  // What every row of one refresh reads alike.
  struct RowContext {
    std::function<Json(const std::string& symbol)> trade_math;
    std::string zone;
    QString mode;
  };
  Shown shown_positions();
  QString theme_mode() const;
  void write_status(bool connected, int count);
  void refresh_columns_layout();
  bool visible() const;
  RowContext row_context();
  void write_close_cells(const LiveTradesTableModel::Update& update);
  std::string summary_line(const Json& positions);
  void write_hint(const Json& positions, bool connected);
  Json broker_time(const std::optional<std::string>& account_key) const;
  OrderKey display_order_key(const Json& stored, const std::optional<std::string>& account_key) const;
  // Whether `display_order_key` of these rows is the kept one, read in place.
  bool display_order_unchanged(const Json& stored, const std::optional<std::string>& account_key) const;

  // The close button the user holds down now, if any: a refresh waits for
  // its release, since one that moved or replaced it would lose the click.
  QAbstractButton* held_close_button() const;
  // Whether a close button is held: then the full refresh waits for its
  // release, and whatever would move its row waits with it.
  bool refresh_after_release();

  Dependencies d_;
  std::unique_ptr<QObject> alive_;  // deferred refreshes die with the dock
  QPointer<QAbstractButton> awaited_release_;
  QPointer<QDockWidget> dock_;
  QPointer<QTableView> table_;
  QPointer<LiveTradesTableModel> model_;
  QPointer<QLabel> status_;
  QPointer<QLabel> hint_;
  QPointer<QToolButton> columns_btn_;
  long long cell_writes_ = 0;
  int layout_refreshes_ = 0;
  // What a ticket's row was last made from: while the position (its profit
  // aside), its price digits, the time zone and the theme stay, so do the
  // texts.
  struct MadeRow {
    Json position;
    int digits = 0;
    std::string zone;
    QString mode;
    LiveTradeRow row;
  };
  std::map<long long, MadeRow> made_;
  // Made from `made` (none: a ticket not shown before) when its texts stand.
  LiveTradeRow make_row(const Json& position, const RowContext& context, MadeRow* made);
  OrderKey display_order_key_;
  // The tickets in the order the last display copy showed them.
  std::vector<long long> display_order_;
  // Per shown row, the index of its stored row (or none), while the key holds.
  std::vector<std::size_t> display_rows_;
};

}  // namespace vantrel
