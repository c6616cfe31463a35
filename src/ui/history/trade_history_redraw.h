#pragma once
// The Trade History window's redraw: the status line, the "Show history on
// chart" box, the table (a row per closed trade, its partial closes under
// it when expanded, the Journal and Video links), the outline of the
// selected trade, the hint line with the summary of the listed trades, then
// the history overlays on the charts. Requests are coalesced on the
// window's scheduler and held back while a chart gesture runs; the table is
// rebuilt only when what it shows changed. GUI thread only.
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "ui/trade_tables/trade_history_rows.h"
#include "ui/trade_tables/trade_history_summary.h"

namespace vantrel {

class TradeColumns;
class TradeHistoryDock;
class TradeHistoryFeature;
class RowOutlineTableView;
struct TradeTableColumn;

inline constexpr int TRADE_HISTORY_WINDOW_REFRESH_DELAY_MS = 30;
inline constexpr int TRADE_HISTORY_WINDOW_REFRESH_MIN_DELAY_MS = 10;
inline constexpr int TRADE_HISTORY_TRADE_ROW_HEIGHT = 30;
inline constexpr int TRADE_HISTORY_PARTIAL_ROW_HEIGHT = 24;

class TradeHistoryRedraw {
 public:
  TradeHistoryRedraw(TradeHistoryFeature& feature, TradeHistoryDock& history);
  ~TradeHistoryRedraw();
  TradeHistoryRedraw(const TradeHistoryRedraw&) = delete;
  TradeHistoryRedraw& operator=(const TradeHistoryRedraw&) = delete;

  // With `allow_defer` only schedules a redraw (30 ms while a chart gesture
  // runs, else the default); without it redraws now.
  void _refresh_trade_history_window(bool allow_defer = true);
  // Marks a redraw pending and re-arms the one deferred call: a later
  // request replaces an earlier one. At least 10 ms; 0 is the default 30 ms.
  void _schedule_trade_history_window_refresh(int delay_ms = TRADE_HISTORY_WINDOW_REFRESH_DELAY_MS);
  // The deferred call: nothing unless pending; during a chart gesture it
  // schedules again.
  void _drain_trade_history_window_refresh_queue();
  // A chart view is in a gesture that blocks other chart work, or in any
  // interaction with the left button held.
  bool _trade_history_chart_interaction_active() const;

  TradeHistorySummaryStats _build_trade_history_summary_stats(const Json& rows) const;
  // The summary text alone; empty when building it fails.
  std::string _build_trade_history_summary_line(const Json& rows) const;
  // The net colour of the current theme.
  QString _trade_history_net_color(const Json& net_total) const;

  bool refresh_pending() const { return pending_; }
  // Drops a redraw that was due: its armed call finds nothing to do.
  void cancel_pending_refresh() {
    pending_ = false;
    ++schedule_token_;
  }
  // How many times the table was rebuilt since the window was made.
  int table_rebuilds() const { return rebuilds_; }
  // The redraws asked for since then, with and without `allow_defer`.
  int deferred_requests() const { return deferred_requests_; }
  int immediate_requests() const { return immediate_requests_; }

 private:
  // The redraw without deferral: the table when the window is shown, else the overlays alone.
  void redraw_if_shown();
  // What the table shows; equal ones need no rebuild.
  struct Signature {
    long long rows_revision = 0;
    std::size_t rows_size = 0;
    bool connected = false;
    std::string theme;
    std::vector<std::string> columns;
    std::vector<long long> expanded;
    long long selected = 0;
    TradeHistorySortSpecs sort;
    long long entries_revision = 0;
    long long settings_revision = 0;
    bool operator==(const Signature& other) const = default;
  };
  struct LinkRows;

  void redraw_now();
  Signature signature(bool connected, const std::vector<TradeTableColumn>& shown) const;
  void set_status(bool review, bool connected, std::size_t count);
  void sync_check_box();
  void rebuild_table(bool connected, const std::vector<TradeTableColumn>& shown);
  void prepare_links(RowOutlineTableView* table, std::shared_ptr<const Json> listed, int rows);
  void make_visible_links();
  void add_link_cells(int row, const Json& trade);
  void set_hint(bool review, bool connected);
  QString summary_html();
  void refresh_overlays();
  bool light() const;
  // Null until the columns family is built.
  TradeColumns* columns() const;

  TradeHistoryFeature& feature_;
  TradeHistoryDock& history_;
  // Context of the deferred calls and link clicks: none outlives this object.
  QObject alive_;
  bool pending_ = false;
  long long schedule_token_ = 0;
  std::optional<Signature> signature_;
  int rebuilds_ = 0;
  int deferred_requests_ = 0;
  int immediate_requests_ = 0;
  // The summary of one row list, kept while the list stays.
  std::optional<std::pair<long long, TradeHistorySummaryStats>> summary_;
  std::unique_ptr<LinkRows> links_;
  // The table whose scrolling makes links; its connections end with `alive_`.
  const QObject* hooked_table_ = nullptr;
};

}  // namespace vantrel
