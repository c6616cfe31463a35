#pragma once
// What a bottom trade dock (Live Trades, Pendings, Trade History) asks of
// the window it lives in: the prompts in force, the theme, the docks'
// content scale, a dialog centred on the window, the columns family and
// the watch of a table's events that places its columns button. The window
// answers it. GUI thread.
#include <string>

class QDialog;
class QTableView;
class QToolButton;
class QWidget;

namespace vantrel {

class ShellPrompts;
class TradeColumns;

class TradeDockFrame {
 public:
  virtual ~TradeDockFrame() = default;
  // The window's own, which may be replaced after a dock is built.
  virtual ShellPrompts& prompts() = 0;
  // "light" or "dark".
  virtual std::string theme_mode() const = 0;
  virtual double content_scale() const = 0;
  virtual void center_dialog(QDialog* dialog) = 0;
  // Null until the window built it.
  virtual TradeColumns* columns() const = 0;
  // Until the window filters the whole application, the widget's events
  // place the columns button.
  virtual void watch_widget(QWidget* widget) = 0;
};

// The table handed to the columns family under its key (none while the
// family is not built), its button raised over the table, and the table and
// its header watched; the button, null when none.
QToolButton* attach_trade_table(TradeDockFrame& frame, const std::string& table_key, QTableView* table);

}  // namespace vantrel
