#pragma once
// The Trade History dock: the bottom dock that lists
// the selected account's closed trades for a date range, its filter bar,
// its row-outline table whose columns come from the columns family, the
// multi-key sort with its header marks, the header and cell clicks, the
// range presets and date edits with their per-account preferences, the
// range a fetch asks for with its broker-clock padding and exact filter, the
// first-fetch rule of the positions poll, the debounced RR-candles spin and
// the dock's theme. Filling the table's rows, fetching them, saving them and
// drawing them on the charts belong to the parts it holds and calls. The
// history feature holds it. GUI thread only.
#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "ui/trade_tables/trade_history_range.h"
#include "ui/trade_tables/trade_history_rows.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QDockWidget;
class QLabel;
class QPushButton;
class QSpinBox;
class QTimer;
class QToolButton;

namespace vantrel {

class TradeColumns;
class TradeHistoryFeature;
class TradeHistoryRefresh;
class TradeHistoryOverlays;
class TradeHistoryRedraw;
class RowOutlineTableView;
class TradeHistoryTableModel;

class TradeHistoryDock {
 public:
  explicit TradeHistoryDock(TradeHistoryFeature& feature);
  ~TradeHistoryDock();
  TradeHistoryDock(const TradeHistoryDock&) = delete;
  TradeHistoryDock& operator=(const TradeHistoryDock&) = delete;

  // Resets the range preferences of the account selected at start-up and
  // builds the parts. A control whose part is not built stays disabled
  // with the not-available tip; without the redraw nothing is redrawn.
  void install();

  // The fetch, its automatic refreshes and Save History; null until installed.
  TradeHistoryRefresh* fetch() const { return fetch_.get(); }
  // The window's redraw; null until installed.
  TradeHistoryRedraw* redraw() const { return redraw_.get(); }
  // The trades on the charts and the switch; null until installed.
  TradeHistoryOverlays* overlays() const { return overlays_.get(); }
  // The table's rows, status and hint again; a deferral waits out chart interaction.
  void _refresh_trade_history_window(bool allow_defer = true) { refresh_window(allow_defer); }
  // The fetch of the rows (see TradeHistoryFeature::refresh); a failure is logged.
  void refresh_rows(bool force, const std::string& source = {});
  bool fetch_inflight() const;
  // Whether the trades are shown on the charts, and every chart's list again.
  bool overlays_shown() const;
  void refresh_overlays();

  // ---- dock
  QDockWidget* _build_trade_history_dock();
  // Builds the dock on first use, shows it as the one bottom dock, asks for
  // the redraw and a forced fetch.
  void _open_trade_history_window();
  void _on_trade_history_dock_visibility_changed(bool visible);
  // Ctrl is read from the keyboard at the time of the click.
  void _on_trade_history_header_clicked(int section);
  void _on_trade_history_table_cell_clicked(int row, int column);
  void _update_trade_history_header_labels();
  // Trades and their partial closes keep their own heights, whatever the
  // display scaling set every row to.
  void set_row_heights();

  // ---- rows and sorting
  static long long _trade_history_row_id(const Json& row) { return trade_history_row_id(row); }
  static TradeHistoryStatus _trade_history_status_info(const Json& row) {
    return trade_history_status_info(row);
  }
  TradeHistorySortValue _trade_history_sort_value(const Json& row, const std::string& key);
  TradeHistorySortSpecs _trade_history_effective_sort_specs() const;
  // Copies of the mapping rows in display order.
  Json _sorted_trade_history_rows(Json rows);
  // The same order as pointers into `rows`: a redraw of the stored rows copies none.
  std::vector<const Json*> trade_history_row_order(const Json& rows);
  const TradeHistorySortSpecs& sort_specs() const { return sort_specs_; }
  const std::set<long long>& expanded_ids() const { return expanded_ids_; }
  // An account change or a disconnected refresh lists no partial closes.
  void clear_expanded_ids() { expanded_ids_.clear(); }
  long long selected_trade_id() const { return selected_trade_id_; }
  bool window_opened() const { return window_opened_; }

  // ---- range and preferences
  std::string _trade_history_pref_prefix() const;
  void _apply_trade_history_startup_pref();
  void _trade_history_save_pref();
  TradeHistoryPref _trade_history_load_pref();
  // False when the saved preference could not be put into the widgets.
  bool _trade_history_apply_saved_pref(bool refresh = false);
  bool _trade_history_commit_pending_input_edits();
  std::optional<TradeHistoryDates> _trade_history_dates_for_preset(const std::string& preset) const;
  void _trade_history_prepare_refresh_from_visible_range();
  void _trade_history_set_preset(const std::string& preset, bool refresh = false, bool persist = true);
  void _on_trade_history_range_changed();
  void _on_trade_history_datetime_edited();
  // Typed dates and a changed preset count; then the forced fetch.
  void _on_trade_history_refresh_clicked();
  std::string _trade_history_selected_preset() const;
  static bool _trade_history_is_dynamic_preset(const std::string& preset) {
    return trade_history_is_dynamic_preset(preset);
  }
  void _trade_history_sync_dynamic_range();
  TradeHistoryDates _trade_history_saved_range_dates();
  // Local date-times at 00:00 of From and To (exclusive).
  std::pair<QDateTime, QDateTime> _trade_history_current_range();
  // The same as Unix seconds in the local time zone.
  std::pair<long long, long long> current_range_seconds();
  // Whether the selected account, its connection or the key runs on a broker clock.
  bool _selected_trade_context_uses_broker_time(const std::string& account_key = {}) const;
  int _trade_history_time_padding_seconds(const std::string& account_key = {});
  static Json _filter_trade_history_rows_for_visible_range(const Json& rows, long long from_s,
                                                           long long to_s) {
    return filter_trade_history_rows_for_visible_range(rows, from_s, to_s);
  }
  bool _trade_history_bootstrap_needed(const std::string& account_key, const std::string& previous_key,
                                       const std::vector<long long>& previous_tickets,
                                       const std::vector<long long>& new_tickets,
                                       bool is_demo_monitor = false);
  void _on_trade_history_rr_candles_input_changed();
  void _apply_trade_history_rr_candles_from_ui();
  // The history overlays' width in candles.
  int rr_candles() const { return rr_candles_; }
  void _apply_trade_history_theme();

  // ---- widgets; null until the dock is built
  QDockWidget* dock() const;
  RowOutlineTableView* table() const;
  // The table's rows; null until the dock is built.
  TradeHistoryTableModel* table_model() const;
  QComboBox* range_combo() const;
  QDateEdit* from_edit() const;
  QDateEdit* to_edit() const;
  QPushButton* refresh_button() const;
  QPushButton* save_button() const;
  QLabel* status_label() const;
  QCheckBox* show_on_chart_check() const;
  QSpinBox* rr_candles_spin() const;
  QToolButton* columns_button() const;
  QLabel* hint_label() const;
  QTimer* rr_candles_apply_timer() const { return rr_timer_; }

 private:
  QDate today() const;
  // Null until the columns family is built.
  TradeColumns* columns() const;
  bool light() const;
  void refresh_window(bool allow_defer);
  void start_forced_fetch();
  void apply_part_availability();
  // Sets a date edit's date with its signals blocked.
  void set_edit_date(QDateEdit* edit, const QDate& date);
  // Selects the preset's combo item with its signals blocked; false when none has that key.
  bool select_preset_item(const std::string& preset);
  const TradeHistorySortSources& sort_sources();

  TradeHistoryFeature& feature_;
  // Context of the dock's connections and deferred calls: they end with this object.
  QObject alive_;
  QPointer<QDockWidget> dock_;
  QPointer<RowOutlineTableView> table_;
  QPointer<TradeHistoryTableModel> model_;
  QPointer<QComboBox> range_combo_;
  QPointer<QDateEdit> from_edit_;
  QPointer<QDateEdit> to_edit_;
  QPointer<QPushButton> refresh_btn_;
  QPointer<QPushButton> save_btn_;
  QPointer<QLabel> status_;
  QPointer<QCheckBox> show_on_chart_;
  QPointer<QLabel> rr_label_;
  QPointer<QSpinBox> rr_spin_;
  QPointer<QToolButton> columns_btn_;
  QPointer<QLabel> hint_;
  QTimer* rr_timer_ = nullptr;

  TradeHistorySortSpecs sort_specs_;
  std::set<long long> expanded_ids_;
  long long selected_trade_id_ = 0;
  bool window_opened_ = false;
  int rr_candles_ = TRADE_HISTORY_RR_CANDLES_DEFAULT;
  std::set<std::string> bootstrap_accounts_;
  bool startup_pref_applied_ = false;
  std::unique_ptr<TradeHistoryRefresh> fetch_;
  std::unique_ptr<TradeHistoryRedraw> redraw_;
  std::unique_ptr<TradeHistoryOverlays> overlays_;
  // The journal's answers for the sort, made on first use.
  std::unique_ptr<TradeHistorySortSources> journal_sort_;
};

}  // namespace vantrel
