#pragma once
// The modal "Money Management Setting" window: the risk model with its two
// rows, the two loss caps around the minimum lot, and the trail, default
// take profit and risk-reward drawing every new position receives. It edits
// the one stored record directly: the controls hold the values between the
// load and the save, and the record is the only result.
#include <QDialog>

#include "core/json.h"

class QAbstractButton;
class QButtonGroup;
class QDoubleSpinBox;
class QFrame;
class QGridLayout;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QString;

namespace vantrel {

class CandleStore;
class ThemeToggle;

class MoneyManagementDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr const char* STATE_KEY = "money_management.settings.v1";
  static constexpr int DEFAULT_AUTO_RR_CANDLES = 3;
  // The ids of the risk rows in the radio group.
  static constexpr int FIXED_ID = 1;
  static constexpr int PERCENT_ID = 2;

  explicit MoneyManagementDialog(CandleStore& store, QWidget* parent = nullptr);

  // One risk row's fields.
  struct RiskRow {
    QRadioButton* use = nullptr;
    QDoubleSpinBox* value = nullptr;
    QDoubleSpinBox* lot_risk = nullptr;
    QDoubleSpinBox* boost = nullptr;
  };

  // The controls, for the caller's tests.
  const RiskRow& fixed_row() const { return fixed_; }
  const RiskRow& percent_row() const { return percent_; }
  QButtonGroup* risk_mode_group() const { return risk_mode_group_; }
  QDoubleSpinBox* min_lot_loss_cap() const { return min_lot_cap_; }
  QDoubleSpinBox* lot_002_upgrade_cap() const { return upgrade_cap_; }
  ThemeToggle* auto_rr_switch() const { return auto_rr_switch_; }
  QSpinBox* auto_rr_candles() const { return candles_; }
  ThemeToggle* trail_switch() const { return trail_switch_; }
  QDoubleSpinBox* trail_value() const { return trail_value_; }
  ThemeToggle* default_tp_switch() const { return tp_switch_; }
  QDoubleSpinBox* default_tp_value() const { return tp_value_; }
  QPushButton* save_button() const { return save_; }
  QPushButton* cancel_button() const { return cancel_; }

 private:
  void _build();
  QFrame* _section_frame(const QString& title, const QString& hint, QGridLayout*& grid);
  void _build_risk_grid(QGridLayout* grid);
  void _build_defaults_grid(QGridLayout* grid);
  ThemeToggle* _make_switch(bool checked);
  void _load_state();
  void _load_defaults(const Json& defaults);
  Json _serialize() const;
  void _on_save();
  void _apply_visual_style();

  CandleStore& store_;
  RiskRow fixed_;
  RiskRow percent_;
  QButtonGroup* risk_mode_group_ = nullptr;
  QDoubleSpinBox* min_lot_cap_ = nullptr;
  QDoubleSpinBox* upgrade_cap_ = nullptr;
  ThemeToggle* auto_rr_switch_ = nullptr;
  QSpinBox* candles_ = nullptr;
  ThemeToggle* trail_switch_ = nullptr;
  QDoubleSpinBox* trail_value_ = nullptr;
  ThemeToggle* tp_switch_ = nullptr;
  QDoubleSpinBox* tp_value_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace vantrel
