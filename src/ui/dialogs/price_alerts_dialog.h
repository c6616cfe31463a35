#pragma once
// The two modal price-alert windows of one symbol. The editor hands one
// alert's level, condition, options and note back as a record and never
// touches the store; the list shows the symbol's alerts and their recent
// triggers, writes every change through the store itself and tells its
// caller after each change of an alert.
#include <QDialog>

#include <functional>
#include <optional>
#include <string>

#include "core/json.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTableWidgetItem;

namespace vantrel {

class CandleStore;

// "Crossing (any)" and its siblings for a condition code; any other code
// as its own lower-case text.
QString price_alert_condition_text(const Json& condition);
// A level with 8 decimals, trailing zeros and a trailing point removed.
QString price_alert_price_text(const Json& price);
// Unix seconds as local "yyyy-MM-dd HH:mm:ss"; "-" when absent, not above 0
// or unconvertible.
QString price_alert_time_text(const Json& seconds);

class EditPriceAlertDialog : public QDialog {
  Q_OBJECT
 public:
  // A null or empty alert makes a new one.
  EditPriceAlertDialog(const std::string& symbol, const Json& alert, std::optional<double> last_price,
                       std::optional<double> crosshair_price, QWidget* parent = nullptr);

  // {symbol, price, condition, is_one_shot, is_active, sync_all_charts,
  // note} from the fields as they stand.
  Json result_payload() const;

  // The controls, for the caller's tests.
  QDoubleSpinBox* price_field() const { return price_; }
  QPushButton* use_last_button() const { return use_last_; }
  QPushButton* use_crosshair_button() const { return use_crosshair_; }
  QComboBox* condition_combo() const { return condition_; }
  QCheckBox* active_box() const { return active_; }
  QCheckBox* one_shot_box() const { return one_shot_; }
  QCheckBox* sync_box() const { return sync_; }
  QLineEdit* note_field() const { return note_; }
  QPushButton* save_button() const { return save_; }
  QPushButton* cancel_button() const { return cancel_; }

 private:
  void _build();
  void _load(const Json& alert);

  std::string symbol_;
  std::optional<double> last_;
  std::optional<double> crosshair_;
  QDoubleSpinBox* price_ = nullptr;
  QPushButton* use_last_ = nullptr;
  QPushButton* use_crosshair_ = nullptr;
  QComboBox* condition_ = nullptr;
  QCheckBox* active_ = nullptr;
  QCheckBox* one_shot_ = nullptr;
  QCheckBox* sync_ = nullptr;
  QLineEdit* note_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

// What the list is opened with besides the store.
struct PriceAlertsDialogArgs {
  std::string symbol;
  std::optional<double> last_price;
  std::optional<double> crosshair_price;
  std::function<void(const std::string& symbol)> on_change;  // may be empty
  Json owner_chart_id = 1;                                   // not a whole number or below 1: 1
};

class PriceAlertsDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int HISTORY_LIMIT = 250;

  PriceAlertsDialog(CandleStore& store, PriceAlertsDialogArgs args, QWidget* parent = nullptr);

  void refresh();
  void refresh_history();

  const std::string& symbol() const { return symbol_; }
  int owner_chart_id() const { return owner_chart_id_; }
  // The prices a new alert is offered.
  std::optional<double> last_price() const { return last_; }
  std::optional<double> crosshair_price() const { return crosshair_; }

  // The controls, for the caller's tests.
  QTabWidget* tabs() const { return tabs_; }
  QTableWidget* alerts_table() const { return alerts_; }
  QTableWidget* history_table() const { return history_; }
  QPushButton* add_button() const { return add_; }
  QPushButton* edit_button() const { return edit_; }
  QPushButton* delete_button() const { return delete_; }
  QPushButton* refresh_button() const { return refresh_; }
  QPushButton* clear_history_button() const { return clear_; }
  QPushButton* close_button() const { return close_; }

 private:
  void _build();
  QWidget* _build_alerts_tab();
  QWidget* _build_history_tab();
  void _emit_changed();
  void _on_item_changed(QTableWidgetItem* item);
  std::optional<qint64> _selected_alert_id() const;
  void _on_add();
  void _on_edit();
  void _on_delete();
  void _on_clear_history();

  CandleStore& store_;
  std::string symbol_;
  std::optional<double> last_;
  std::optional<double> crosshair_;
  std::function<void(const std::string&)> on_change_;
  int owner_chart_id_ = 1;
  bool filling_ = false;
  QTabWidget* tabs_ = nullptr;
  QTableWidget* alerts_ = nullptr;
  QTableWidget* history_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* edit_ = nullptr;
  QPushButton* delete_ = nullptr;
  QPushButton* refresh_ = nullptr;
  QPushButton* clear_ = nullptr;
  QPushButton* close_ = nullptr;
};

}  // namespace vantrel
