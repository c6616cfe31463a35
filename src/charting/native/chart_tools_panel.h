#pragma once
// The chart's floating tools panel: one button per drawing tool plus the
// action buttons (the magnet last), its placement in the view or in an
// anchor rectangle, its look at the view's theme and tools scale, and the
// tool icons with their cache. Owned by the view; it reads the view's
// theme, size and display scale and tells the view which tool was chosen.
#include <QIcon>
#include <QRect>
#include <QString>

#include <functional>
#include <map>
#include <optional>

class QAbstractButton;
class QFrame;
class QScrollArea;
class QToolButton;

namespace vantrel::charting {

class ChartBars;
class ChartLook;
class NativeChartView;

class ChartToolsPanel {
 public:
  explicit ChartToolsPanel(NativeChartView& view);
  ChartToolsPanel(const ChartToolsPanel&) = delete;
  ChartToolsPanel& operator=(const ChartToolsPanel&) = delete;

  using ToolChosen = std::function<void(const QString& mode)>;
  // Builds and shows the panel on the view; a click on a tool button asks
  // for that tool.
  void build(ToolChosen chosen);
  // Shows the panel when hidden, hides it when shown.
  void toggle();
  // Left and top at least 0, width at least 42, height at least 0.
  void set_anchor(int left, int top, int width, int height);
  // At its corner or in its anchor, kept inside the view.
  void position();
  // Checks the mode's button (only that one) and scrolls it into sight.
  void show_mode(const QString& mode);
  // Button, icon and layout metrics of the tools scale, and the stylesheet.
  void apply_display_settings();
  // The icons of the view's theme.
  void apply_icons();
  QString stylesheet() const;

  // An icon of the icons folder (the data folder's first, then the
  // package's), cached by name; empty when there is none.
  QIcon load_icon(const QString& name);
  std::optional<QString> resolve_icon_path(const QString& name) const;
  bool icon_cached(const QString& name) const { return icon_cache_.count(name) > 0; }

  QFrame* frame() const { return panel_; }
  QScrollArea* scroll_area() const { return scroll_area_; }
  QFrame* content() const { return content_; }
  const std::map<QString, QToolButton*>& tool_buttons() const { return tool_buttons_; }
  const std::map<QString, QToolButton*>& action_buttons() const { return action_buttons_; }
  QToolButton* tool_button(const QString& mode) const;
  QToolButton* action_button(const QString& key) const;

 private:
  void refresh_scroll_content_size();
  void ensure_button_visible(QAbstractButton* button);
  std::optional<QIcon> decode_svg_embedded_icon(const QString& path) const;

  NativeChartView& view_;
  const ChartLook& look_;
  QFrame* panel_ = nullptr;  // children of the view
  QScrollArea* scroll_area_ = nullptr;
  QFrame* content_ = nullptr;
  std::map<QString, QToolButton*> tool_buttons_;
  std::map<QString, QToolButton*> action_buttons_;
  std::optional<QRect> anchor_rect_;
  std::map<QString, QIcon> icon_cache_;
};

}  // namespace vantrel::charting
