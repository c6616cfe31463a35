#pragma once
// What the Trade History dock reads and asks of the columns family: the
// column definitions, which of them show, the chooser's button on the
// table, and the layout that ends with the rows' own heights. The window
// answers it with its columns family. GUI thread only.
#include <QString>

#include <functional>
#include <string>
#include <vector>

#include "ui/trade_tables/trade_table_columns.h"

class QTableView;
class QToolButton;

namespace vantrel {

class TradeHistoryColumns {
 public:
  virtual ~TradeHistoryColumns() = default;
  // What the family calls back on the dock: the header's sort marks, a
  // rebuild after the chooser changed the columns, the rows' heights.
  struct TableHooks {
    std::function<void()> update_header_labels;
    std::function<void()> rebuild_table;
    std::function<void()> set_row_heights;
  };
  virtual std::vector<TradeTableColumn> column_defs() const = 0;
  virtual std::vector<TradeTableColumn> displayed_column_defs() = 0;
  // -1: not shown.
  virtual int column_index(const std::string& key) = 0;
  // The table handed over for the chooser's button (null: none) with the dock's hooks.
  virtual QToolButton* attach_table(QTableView* table, TableHooks hooks) = 0;
  // The dock goes: its hooks are dropped.
  virtual void detach_table() = 0;
  virtual void apply_visibility() = 0;
  virtual void position_button() = 0;
  virtual void refresh_layout() = 0;
  virtual void style_button(const QString& border, const QString& header, const QString& text) = 0;
};

}  // namespace vantrel
