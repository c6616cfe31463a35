#pragma once
// The chart panel's floating trade panel: the Market, Limit and Stop
// segments, the Magic and Parallel tools, the Classic row (Sell, volume,
// Buy), the collapse and tools buttons, the tools' visibility and the pulse
// of the tool buttons. It keeps the trade type, the collapse and which tools
// show; the chart's trade modes, the order request and where the panel sits
// are its owner's, told by its signals.
#include <QPointer>
#include <QWidget>

#include <map>

#include "core/json.h"

class QAbstractAnimation;
class QButtonGroup;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace vantrel {

class ChartPanelScale;
class WheelDoubleSpinBox;

class ChartPanelTradePanel : public QWidget {
  Q_OBJECT
 public:
  explicit ChartPanelTradePanel(QWidget* parent = nullptr);

  // {"open": bool, "trade_type": "market" | "limit" | "stop"}
  Json ui_state() const;
  void set_ui_state(const Json& state, bool emit_signal = false);
  QString trade_type() const { return trade_type_; }
  // The lot to send: the number the box shows, or 0.0 when its text is no
  // lot (the box keeps such a text in view, so the refusal matches it).
  double volume() const;

  // Which segments, tools and rows show (missing keys show).
  void set_tools_visibility(const Json& values);
  // `from_bridge`: the chart reported the mode itself, so it is not told
  // again unless `force_apply`.
  void set_magic_active(bool active, bool from_bridge = false, bool force_apply = false);
  void set_parallel_active(bool active, bool from_bridge = false, bool force_apply = false);
  // The chart's own report of a trade-tool mode ("magic" or "parallel").
  void mirror_tool_mode(const QString& tool, bool active);
  void clear_tools();
  // Shows the rows and tools the trade type and the visibility allow, then
  // tells its owner to place it again.
  void update_tool_visibility();

  void apply_scale(const ChartPanelScale& scale);
  void apply_theme(bool light, const ChartPanelScale& scale);
  // Puts the collapse and tools buttons in the panel's top-right corner.
  void place_corner_buttons();

  QPushButton* buy_button() const { return buy_btn_; }
  QPushButton* sell_button() const { return sell_btn_; }
  QToolButton* magic_button() const { return magic_btn_; }
  QToolButton* parallel_button() const { return parallel_btn_; }
  QToolButton* segment_button(const QString& trade_type) const;
  QToolButton* collapse_button() const { return collapse_btn_; }
  QWidget* classic_row() const { return classic_row_; }

 Q_SIGNALS:
  void ui_changed(const vantrel::Json& state);
  void action_clicked(const QString& side);
  void settings_requested();
  // The chart is to switch its Magic mode (for the trade type) or Parallel mode.
  void magic_mode_applied(bool active, const QString& trade_type);
  void parallel_mode_applied(bool active);
  // Its size or rows changed: the owner places it again.
  void layout_changed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void install_drag_filters();
  bool tool_visible(const char* key) const;
  void refresh_segment_positions();
  void update_content_widths();
  void update_minimum_size();
  void on_type_toggled(QToolButton* segment, bool checked);
  void set_collapsed(bool collapsed, bool emit_signal);
  void update_collapse_icon();
  void update_settings_icon();
  void update_mini_icons();
  void animate_mini_button(QToolButton* button, bool checked);

  QVBoxLayout* layout_ = nullptr;
  QWidget* handle_placeholder_ = nullptr;
  QWidget* row1_ = nullptr;
  QToolButton* market_btn_ = nullptr;
  QToolButton* limit_btn_ = nullptr;
  QToolButton* stop_btn_ = nullptr;
  QButtonGroup* type_group_ = nullptr;
  QWidget* divider_wrap_ = nullptr;
  QWidget* tool_row_ = nullptr;
  QToolButton* magic_btn_ = nullptr;
  QToolButton* parallel_btn_ = nullptr;
  QWidget* section_divider_wrap_ = nullptr;
  QWidget* classic_row_ = nullptr;
  QPushButton* sell_btn_ = nullptr;
  WheelDoubleSpinBox* lot_input_ = nullptr;
  QPushButton* buy_btn_ = nullptr;
  QToolButton* collapse_btn_ = nullptr;
  QToolButton* settings_btn_ = nullptr;
  bool collapsed_ = false;
  bool light_ = false;
  QString trade_type_ = QStringLiteral("market");
  Json tools_visibility_;
  bool magic_drag_over_panel_ = false;
  int segment_width_ = 56;
  int mini_button_size_ = 25;
  int mini_spacing_ = 5;
  std::map<QToolButton*, QPointer<QAbstractAnimation>> mini_anims_;
};

}  // namespace vantrel
