#pragma once
// The level list of a Fibonacci drawing in the properties dialog: one row
// per level (on/off switch, value, colour chip, remove button) and an add
// button. It emits nothing; the dialog reads `levels` when it collects its
// result.
#include <QList>
#include <QWidget>

#include "core/json.h"
#include "ui/widgets/color_swatch_button.h"

class QDoubleSpinBox;
class QFrame;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace vantrel {
class ThemeToggle;
}

namespace vantrel::charting {

inline constexpr const char* FIB_LEVEL_DEFAULT_COLOR = "#d4af37";

// A colour chip that shows only its colour.
class FibColorChip : public ColorSwatchButton {
  Q_OBJECT
 public:
  explicit FibColorChip(const QString& color = QStringLiteral("#ffffff"), QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class FibLevelRow : public QWidget {
  Q_OBJECT
 public:
  // A level {"value", "visible", "color"}; missing keys take the defaults.
  explicit FibLevelRow(const Json& level = Json::object(), QWidget* parent = nullptr);

  // {"value", "visible", "color" ("#rrggbb")}.
  Json level_spec() const;
  void set_separator_visible(bool visible);
  bool separator_visible() const;

  ThemeToggle* visibility_switch() const { return switch_; }
  QDoubleSpinBox* value_box() const { return value_; }
  FibColorChip* color_chip() const { return chip_; }
  QToolButton* remove_button() const { return remove_; }

 Q_SIGNALS:
  void remove_requested(vantrel::charting::FibLevelRow* row);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ThemeToggle* switch_;
  QDoubleSpinBox* value_;
  FibColorChip* chip_;
  QToolButton* remove_;
  QFrame* separator_;
};

class FibLevelsEditor : public QWidget {
  Q_OBJECT
 public:
  // No levels (or an empty list) gives the six defaults.
  explicit FibLevelsEditor(const Json& levels = Json(), QWidget* parent = nullptr);

  static Json default_levels();
  void set_levels(const Json& levels);
  Json levels() const;
  const QList<FibLevelRow*>& rows() const { return rows_; }
  QToolButton* add_button() const { return add_; }

  // The "+" button: the last value plus 0.1, or 1.272 on an empty list.
  void add_level();

 private:
  void insert_row(const Json& level);
  void remove_row(FibLevelRow* row);
  void choose_color(FibColorChip* chip);
  void refresh_separators();

  QScrollArea* scroll_;
  QWidget* host_;
  QVBoxLayout* host_layout_;
  QToolButton* add_;
  QList<FibLevelRow*> rows_;
};

}  // namespace vantrel::charting
