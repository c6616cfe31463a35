/*
 * Declares the bar as a plain exchange: a State goes in through set_state, and request signals
 * come out when the user acts. The panel keeps only what its controls need between those two
 * points, namely the colours on show, the opacity key, a pending border choice and the start of a
 * drag. An emitted request does not alter the State the caller holds; the owner applies it and may
 * load the result again.
 */
#pragma once
// The floating quick-style bar beside the selected drawing: the template
// picker, colour swatches, width, line style, opacity, extension and border
// controls and the properties, lock and delete buttons, between two drag
// grips. It knows nothing of shapes: the view loads it with set_state
// (which emits nothing) and turns each signal into an edit.
#include <QFrame>
#include <QIcon>
#include <QMap>
#include <QPoint>
#include <QString>

#include "core/json.h"

// Forward declarations are enough here because the header only holds and returns pointers; code
// that calls into these widgets must include their headers.
class QBoxLayout;
class QComboBox;
class QLabel;
class QTimer;
class QToolButton;

namespace vantrel {
class ColorSwatchButton;
}

namespace vantrel::charting {

class NonWrappingDoubleSpinBox;
class TemplateComboBox;

// The child widgets are created in the constructor and parented to the panel, so the accessors
// below are non-null for its whole life and callers must not delete what they return.
class DrawingPropertiesPanel : public QFrame {
  Q_OBJECT
 public:
  // Wait in milliseconds between the last border click and border_visibility_requested.
  static constexpr int kBorderDebounceMs = 60;

  explicit DrawingPropertiesPanel(QWidget* parent = nullptr);

  // With default values the style controls are hidden and the template picker, lock and delete
  // buttons remain.
  struct State {
    QString kind = QString();
    Json style = Json::object();
    bool locked = false;
    // color_key, secondary_color_key, line_width, dash, opacity,
    // opacity_key, extend_side, border_visibility, properties, template.
    Json capabilities = Json::object();
    Json templates = Json::array();
    qint64 selected_template_id = 0;
  };
  void set_state(const State& state);
  // "light", else "dark".
  void set_theme(const QString& theme);
  // Reads "delete", "lock" and "properties".
  void set_icons(const QMap<QString, QIcon>& icons);
  // True when the mode changed.
  bool set_compact_mode(bool compact);
  bool is_compact_mode() const { return compact_mode_; }
  QString theme() const { return theme_; }

  TemplateComboBox* template_combo() const { return template_combo_; }
  ColorSwatchButton* primary_swatch() const { return primary_swatch_; }
  ColorSwatchButton* secondary_swatch() const { return secondary_swatch_; }
  QComboBox* width_combo() const { return width_combo_; }
  QComboBox* dash_combo() const { return dash_combo_; }
  NonWrappingDoubleSpinBox* opacity_spin() const { return opacity_spin_; }
  QComboBox* extend_combo() const { return extend_combo_; }
  QToolButton* border_button() const { return border_button_; }
  QToolButton* properties_button() const { return properties_button_; }
  QToolButton* lock_button() const { return lock_button_; }
  QToolButton* delete_button() const { return delete_button_; }
  QLabel* left_grip() const { return left_grip_; }
  QLabel* right_grip() const { return right_grip_; }

 Q_SIGNALS:
  void position_changed(int x, int y);
  void template_selected(qint64 template_id);
  void template_save_requested();
  void template_delete_requested(qint64 template_id);
  void template_reset_requested();
  // Both colour signals carry "#rrggbb" and follow shortly after the dialog closes, not from
  // within the click.
  void color_requested(const QString& color);
  void secondary_color_requested(const QString& color);
  void width_requested(int width);
  // Never empty: an entry without an id is sent as the solid style.
  void dash_requested(const QString& preset_id);
  void opacity_requested(double opacity);
  // One of "none", "left", "right" or "both".
  void extend_requested(const QString& side);
  void border_visibility_requested(bool visible);
  // Carries no state: the click has already toggled the checkable button, and set_state sets it to
  // the drawing's actual lock.
  void lock_requested();
  void delete_requested();
  void properties_requested();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void build();
  void wire();
  void load_colors(const Json& style, const QString& color_key, const QString& secondary_key);
  void load_choices(const Json& style);
  void load_opacity(const Json& style);
  void refit_widths();
  void choose_color(bool secondary);
  void on_border_clicked();
  QLabel* make_grip(Qt::Alignment align);
  QToolButton* make_button(const QString& text, bool checkable, QSize size);

  QString theme_ = "dark";
  // True only while set_state runs; the change handlers return early on it.
  bool updating_ = false;
  QString current_color_ = "#ffffff";
  QString secondary_color_ = "#ffffff";
  // Style key behind the opacity control; "fillOpacity" selects a different default and lower
  // limit.
  QString opacity_style_key_ = "opacity";
  bool compact_mode_ = false;
  bool dragging_ = false;
  // Pointer and panel position at the press; meaningful only while dragging_ is true.
  QPoint drag_start_global_;
  QPoint drag_start_pos_;
  // Written by each border click and read when the timer fires.
  bool pending_border_checked_ = true;

  QBoxLayout* layout_ = nullptr;
  QLabel* left_grip_ = nullptr;
  TemplateComboBox* template_combo_ = nullptr;
  ColorSwatchButton* primary_swatch_ = nullptr;
  ColorSwatchButton* secondary_swatch_ = nullptr;
  QComboBox* width_combo_ = nullptr;
  QComboBox* dash_combo_ = nullptr;
  NonWrappingDoubleSpinBox* opacity_spin_ = nullptr;
  QComboBox* extend_combo_ = nullptr;
  QToolButton* border_button_ = nullptr;
  QToolButton* properties_button_ = nullptr;
  QToolButton* lock_button_ = nullptr;
  QToolButton* delete_button_ = nullptr;
  QLabel* right_grip_ = nullptr;
  QTimer* border_timer_ = nullptr;
};

}  // namespace vantrel::charting
