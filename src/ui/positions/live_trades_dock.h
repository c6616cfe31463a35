#pragma once
// The Live Trades dock: the bottom dock listing the monitored account's open
// positions, one row each with its risk figures, a live P/L cell and a close
// button. It is a view of what the positions monitor stores: the full
// refresh may change the row count and rewrites only changed cells, the
// P/L-only refresh rewrites the P/L cells of the rows on screen, and the
// broker gateway's quote patch copies quote-valued prices and profits onto
// the stored rows. A hidden dock is left alone. GUI thread only.
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"

class QDockWidget;
class QLabel;
class QTableWidget;
class QTableWidgetItem;
class QToolButton;
class QWidget;

namespace vantrel {

class MainWindow;
class MainWindowPositionsMonitor;

inline constexpr int LIVE_TRADES_COLUMN_COUNT = 15;
inline constexpr int LIVE_TRADES_PL_COLUMN = 8;
inline constexpr int LIVE_TRADES_ACTION_COLUMN = 14;

// "-" for no number or 0, else up to ten decimals without trailing zeros.
std::string live_trades_number_text(const Json& value);
// "-" for no number, "0.00" below 1e-12 in magnitude, "+12.50", "-3.20".
std::string live_trades_money_text(const Json& value);
// The sign the P/L colour follows: none for no number and for what shows as "0.00".
std::optional<bool> live_trades_profit_sign(const Json& value);

class MainWindowLiveTrades {
 public:
  MainWindowLiveTrades(MainWindow& window, MainWindowPositionsMonitor& monitor);
  ~MainWindowLiveTrades();
  MainWindowLiveTrades(const MainWindowLiveTrades&) = delete;
  MainWindowLiveTrades& operator=(const MainWindowLiveTrades&) = delete;

  // Builds the dock, once; the open call does it on first use.
  QDockWidget* _build_live_trades_dock();
  // Builds the dock when needed, shows it as the one bottom dock, refreshes it and forces a poll.
  void _open_live_trades_window();
  void _refresh_live_trades_window();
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
  QTableWidget* table() const;
  QLabel* status_label() const;
  QLabel* hint_label() const;
  QToolButton* columns_button() const;
  // The P/L label of a shown row, its owed write paid first: the one way
  // our code reads a label, whose row may be out of view. Null when none.
  QLabel* pl_label(int row);
  // Cell writes (texts, tooltips, colours, widgets) since the dock was built.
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
  bool visible() const;
  RowContext row_context();
  bool write_row(int row, const Json& position, const RowContext& context, bool& dirty);
  // The text cells (all but the P/L and close cells) of one row.
  void write_text_cells(int row, const Json& position, const std::string& symbol, int digits,
                        const RowContext& context, bool& dirty);
  bool text_cells_current(int row, const Json& position, int digits, const RowContext& context) const;
  // True when the cell was made or its text changed.
  bool write_pl_cell(int row, const Json& profit, const QString& mode, bool create);
  // Writes the P/L cell of `row` now when it is owed its write.
  void pay_owed_cell(int row);
  void pay_owed_cells_in_view();
  std::string summary_line(const Json& positions);
  void write_hint(const Json& positions, bool connected);
  OrderKey display_order_key(const Json& stored, const std::optional<std::string>& account_key) const;
  // Whether `display_order_key` of these rows is the kept one, read in place.
  bool display_order_unchanged(const Json& stored, const std::optional<std::string>& account_key) const;

  MainWindow& window_;
  MainWindowPositionsMonitor& monitor_;
  // Context of the dock's connections: they end with this object.
  QObject alive_;
  QPointer<QDockWidget> dock_;
  QPointer<QTableWidget> table_;
  QPointer<QLabel> status_;
  QPointer<QLabel> hint_;
  QPointer<QToolButton> columns_btn_;
  long long cell_writes_ = 0;
  int layout_refreshes_ = 0;
  // P/L cells owed their write, at most: an item that goes owed is not
  // counted off, and a full refresh counts again.
  int owed_cells_ = 0;
  // What a table row's text cells were last written from: while the row
  // (its profit aside), its price digits, the time zone and the theme stay,
  // so do the texts.
  struct WrittenRow {
    Json position;
    int digits = 0;
    std::string zone;
    QString mode;
  };
  std::vector<WrittenRow> written_;
  // What a row's close cell was made for: the cell's own properties, which
  // are set once when it is made, read without a property look-up while
  // the table still shows that widget.
  struct WrittenClose {
    QPointer<QWidget> widget;
    long long ticket = 0;
    QString symbol;
    bool inflight = false;
  };
  std::vector<WrittenClose> close_written_;
  OrderKey display_order_key_;
  // The tickets in the order the last display copy showed them.
  std::vector<long long> display_order_;
  // Per shown row, the index of its stored row (or none), while the key holds.
  std::vector<std::size_t> display_rows_;
};

}  // namespace vantrel
