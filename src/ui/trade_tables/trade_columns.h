#pragma once
// The bottom-dock tables' columns: the stored column choice and widths
// applied to the Live Trades, Pendings and Trade History tables, the drag
// rule, the columns button in each header's corner and the columns dialog,
// the three layout refreshes and the Live Trades close button's look. The
// dock builders hand their table to `attach_table`; the rules themselves
// live in `trade_tables/trade_table_columns`. It reads the docks, the
// account, the theme and the display scale through its `TradeColumnsHost`, and
// asks the Trade History's dock for what only it knows through signals.
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "presentation/shell/bottom_dock.h"
#include "ui/trade_tables/trade_table_columns.h"

class QAbstractButton;
class QDockWidget;
class QTableView;
class QToolButton;
class QWidget;

namespace vantrel {

class CandleStore;
class ShellPrompts;

class TradeColumns;

// What the columns read and set of the window: the docks' registry of the
// bottom tables ("live_trades", "pending_orders", "trade_history") and their
// docks by edge-tab key, where the Live Trades close buttons take their
// look, the account and journal that decide the history's columns, and the
// look. The window answers it.
class TradeColumnsHost {
 public:
  virtual ~TradeColumnsHost() = default;
  virtual ShellPrompts& prompts() = 0;
  virtual QWidget* table(const std::string& table_key) = 0;
  virtual void register_table(const std::string& table_key, QTableView* table) = 0;
  // Null: none.
  virtual QDockWidget* dock(BottomDock which) {
    (void)which;
    return nullptr;
  }
  // The columns whose `_style_live_close_button` styles the close buttons
  // where the docks and the display scaling make them; null takes it away.
  virtual void set_close_button_styler(TradeColumns* columns) = 0;
  // The selected account is a broker or Darid-Izor one (the history shows its columns).
  virtual bool broker_or_terminal_account() = 0;
  virtual bool journal_enabled() = 0;
  virtual bool light_theme() = 0;
  // The docks' content scale (none: unknown) and the display settings a table takes at it.
  virtual std::optional<double> content_scale() { return std::nullopt; }
  virtual void apply_display_settings(QTableView* table, double scale) { (void)table, (void)scale; }
};

struct TradeColumnsDependencies {
  CandleStore* store = nullptr;
  QWidget* dialog_parent = nullptr;  // of the columns dialog
  std::shared_ptr<TradeColumnsHost> host;  // required
};

class TradeColumns : public QObject {
  Q_OBJECT

 public:
  using Dependencies = TradeColumnsDependencies;
  explicit TradeColumns(Dependencies dependencies);
  ~TradeColumns() override;
  TradeColumns(const TradeColumns&) = delete;
  TradeColumns& operator=(const TradeColumns&) = delete;
  // Installs `_style_live_close_button` as the display scaling's and the
  // close cell's styler.
  void install();

  // What a dock builder does with its table ("live_trades",
  // "pending_orders", "trade_history"): registers it with the docks, puts
  // the columns button on it and wires the button and the header's drags.
  QToolButton* attach_table(const std::string& table_key, QTableView* table);
  // The columns button of a registered table; its table's event moved it.
  void position_columns_button(const std::string& table_key);

  // ---- Live Trades and Pendings (any other key is Live Trades)
  const TradeTableConfig& _trade_monitor_table_config(const std::string& table_key) const;
  std::vector<TradeTableColumn> _trade_monitor_table_columns(const std::string& table_key) const;
  std::vector<std::string> _trade_monitor_table_default_visible_keys(const std::string& table_key) const;
  Json _trade_monitor_table_default_widths(const std::string& table_key) const;
  // Null until the dock built it.
  QTableView* _trade_monitor_table_widget(const std::string& table_key) const;
  TradeColumnsPref _trade_monitor_load_columns_pref(const std::string& table_key);
  Json _trade_monitor_current_column_widths(const std::string& table_key);
  void _trade_monitor_save_columns_pref(const std::string& table_key,
                                        const std::optional<std::vector<std::string>>& visible_keys,
                                        const std::optional<Json>& widths);
  void _apply_trade_monitor_column_visibility(const std::string& table_key);
  void _apply_trade_monitor_column_widths(const std::string& table_key, bool force = false);
  void _on_trade_monitor_section_resized(const std::string& table_key, int section, int old_width,
                                         int new_width);
  void _position_trade_monitor_columns_button(const std::string& table_key);
  void _style_trade_monitor_columns_button(const std::string& table_key, const QString& border,
                                           const QString& head_bg, const QString& text_col);
  void _open_trade_monitor_columns_dialog(const std::string& table_key);

  // ---- Trade History: only the columns of the current context, a hidden
  // one left out of the table
  std::vector<TradeTableColumn> _trade_history_column_defs() const;
  Json _trade_history_default_column_widths(
      const std::optional<std::vector<TradeTableColumn>>& defs = {}) const;
  std::vector<std::string> _trade_history_default_visible_column_keys(
      const std::optional<std::vector<TradeTableColumn>>& defs = {}) const;
  std::vector<std::string> _trade_history_visible_column_keys(
      const std::optional<std::vector<TradeTableColumn>>& defs = {});
  std::vector<TradeTableColumn> _trade_history_displayed_column_defs(
      const std::optional<std::vector<TradeTableColumn>>& defs = {});
  int _trade_history_col_index(const std::string& key);
  TradeColumnsPref _trade_history_load_columns_pref();
  Json _trade_history_current_column_widths();
  void _trade_history_save_columns_pref(const std::optional<std::vector<std::string>>& visible_keys,
                                        const std::optional<Json>& widths);
  void _apply_trade_history_column_visibility();
  void _apply_trade_history_column_widths(bool force = false);
  void _position_trade_history_columns_button();
  void _on_trade_history_section_resized(int section, int old_width, int new_width);
  void _open_trade_history_columns_dialog();

  // ---- shared
  static int _table_header_readable_column_width(QTableView* table, int section, const QString& fallback);
  static bool _ensure_table_header_section_readable(QTableView* table, int section,
                                                    const QString& fallback);

  // ---- layouts
  void _refresh_live_trades_layout();
  void _refresh_pending_orders_layout();
  void _refresh_trade_history_layout();
  void _style_live_close_button(QAbstractButton* button);

  // What the Trade History's dock answers, synchronously, at these steps:
  // its header labels with sort marks (no listener: the columns' titles),
  // the table's immediate rebuild after the columns dialog saved, and its
  // rows' own heights once the layout set them all to one.
 signals:
  void trade_history_header_labels_wanted();
  void trade_history_rebuild_wanted();
  void trade_history_row_heights_wanted();

 private:
  struct Table;
  Table monitor(const std::string& table_key);
  Table history();
  TradeColumnsPref load(const Table& t);
  void save(const Table& t, const std::optional<std::vector<std::string>>& visible_keys,
            const std::optional<Json>& widths);
  Json current_widths(const Table& t);
  void apply_widths(const Table& t, bool force);
  void on_section_resized(const Table& t, int section);
  void position_button(const Table& t);
  void open_dialog(const Table& t);
  void refresh_layout(const std::string& table_key);
  void set_trade_history_titles();
  QTableView* table_of(const std::string& table_key) const;

  Dependencies d_;
  // Context of the table connections: they end with this object, before
  // the window's widgets go.
  QObject alive_;
  bool trade_monitor_column_layout_guard_ = false;
  bool trade_history_column_layout_guard_ = false;
};

// The Live Trades and Pendings tables alike: a bottom table whose cells
// neither wrap nor elide, under centred titles.
void configure_trade_monitor_table(QTableView* table, int row_height);

// Every bottom table: no selection, focus or grid, per-pixel scrolling,
// rows of one default height, interactive headers.
void configure_trade_table(QTableView* table, int row_height);

}  // namespace vantrel
