// The floating tools panel of the chart: one button per drawing tool plus
// the magnet, its placement, themed and scaled look and icons; the switch
// of tool modes, the middle-button pointer/crosshair toggle and the chart's
// keyboard shortcuts.
#include <QFile>
#include <QFrame>
#include <QImage>
#include <QPixmap>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "charting/native/drawing_properties_panel.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/policy/tool_modes.h"
#include "core/result.h"
#include "core/runtime_assets.h"
#include "platform/plot/plot_widget.h"
#include "theming/widget_style.h"

namespace vantrel::charting {
namespace native_chart_view_tools_panel_cpp {

constexpr int kPanelLeft = 12;
constexpr int kPanelTop = 72;
constexpr int kEdgeMargin = 12;

QToolButton* make_tool_button(QWidget* parent, const ToolSpec& spec, const char* property) {
  auto* button = new QToolButton(parent);
  button->setToolTip(QString::fromUtf8(spec.tooltip));
  button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  button->setAutoRaise(false);
  button->setFixedSize(26, 29);
  button->setIconSize(QSize(19, 19));
  button->setProperty(property, QString::fromUtf8(spec.key));
  return button;
}

QFrame* make_divider(QWidget* parent) {
  auto* divider = new QFrame(parent);
  divider->setObjectName("nativeToolsDivider");
  divider->setFixedHeight(1);
  return divider;
}

struct PanelColours {
  const char* panel_bg;
  const char* panel_border;
  const char* divider;
  const char* button_border;
  const char* button_bg;
  const char* text;
  const char* hover_bg;
  const char* checked_border;
  const char* checked_bg;
  const char* disabled_border;
  const char* disabled_bg;
  const char* disabled_text;
};

constexpr PanelColours kDark{"rgba(16,19,22,214)",     "rgba(255,255,255,28)",    "rgba(255,255,255,0.16)",
                             "rgba(255,255,255,18)",   "rgba(255,255,255,0.05)",  "#f5f7fa",
                             "rgba(255,255,255,0.10)", "rgba(255,213,74,220)",    "rgba(255,213,74,0.18)",
                             "rgba(255,255,255,10)",   "rgba(255,255,255,0.025)", "rgba(245,247,250,0.34)"};
constexpr PanelColours kLight{"rgba(255,255,255,236)", "rgba(0,0,0,26)",      "rgba(0,0,0,0.14)",
                              "rgba(0,0,0,18)",        "rgba(0,0,0,0.03)",    "#111827",
                              "rgba(0,0,0,0.07)",      "rgba(37,99,235,220)", "rgba(37,99,235,0.10)",
                              "rgba(0,0,0,8)",         "rgba(0,0,0,0.015)",   "rgba(17,24,39,0.28)"};

}  // namespace native_chart_view_tools_panel_cpp

namespace ncvtp = native_chart_view_tools_panel_cpp;

// --- Building ---------------------------------------------------------------

void NativeChartView::build_tools_panel() {
  tools_panel_ = new QFrame(this);
  tools_panel_->setObjectName("nativeToolsPanel");
  tools_panel_->setAttribute(Qt::WA_StyledBackground, true);
  auto* panel_layout = new QVBoxLayout(tools_panel_);
  panel_layout->setContentsMargins(0, 0, 0, 0);
  panel_layout->setSpacing(0);

  tools_scroll_area_ = new QScrollArea(tools_panel_);
  tools_scroll_area_->setObjectName("nativeToolsScrollArea");
  tools_scroll_area_->setFrameShape(QFrame::NoFrame);
  tools_scroll_area_->setWidgetResizable(false);
  tools_scroll_area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  tools_scroll_area_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  tools_scroll_area_->viewport()->setAutoFillBackground(false);
  panel_layout->addWidget(tools_scroll_area_);

  tools_content_ = new QFrame();
  tools_content_->setObjectName("nativeToolsContent");
  tools_content_->setAttribute(Qt::WA_TranslucentBackground, true);
  auto* layout = new QVBoxLayout(tools_content_);
  layout->setContentsMargins(4, 6, 4, 6);
  layout->setSpacing(4);
  for (const char* entry : TOOL_PANEL_LAYOUT) {
    const QString key = QString::fromUtf8(entry);
    if (key == TOOL_PANEL_DIVIDER) {
      layout->addSpacing(1);
      layout->addWidget(ncvtp::make_divider(tools_content_));
      layout->addSpacing(1);
    } else if (const ToolSpec* spec = tool_spec(entry)) {
      QToolButton* button = ncvtp::make_tool_button(tools_content_, *spec, "toolMode");
      button->setCheckable(true);
      connect(button, &QToolButton::clicked, this, [this, key] { _set_tool_mode(key); });
      tool_buttons_[key] = button;
      layout->addWidget(button, 0, Qt::AlignHCenter);
    } else if (const ToolSpec* action = tool_action_spec(entry)) {
      QToolButton* button = ncvtp::make_tool_button(tools_content_, *action, "toolAction");
      tool_action_buttons_[key] = button;
      if (key == "magnet") _configure_magnet_action_button(button);
      layout->addWidget(button, 0, Qt::AlignHCenter);
    }
  }
  tools_scroll_area_->setWidget(tools_content_);
  theming::set_style_sheet(tools_panel_, _tools_panel_stylesheet());
  _refresh_tools_scroll_content_size();
  tools_panel_->adjustSize();
  tools_panel_->resize(tools_panel_->sizeHint());
  tools_panel_->show();
}

void NativeChartView::toggle_tools() {
  if (!tools_panel_) return;
  tools_panel_->setVisible(!tools_panel_->isVisible());
  if (tools_panel_->isVisible()) tools_panel_->raise();
}

// --- Placement --------------------------------------------------------------

void NativeChartView::set_tools_panel_anchor(int left, int top, int width, int height) {
  tools_panel_anchor_rect_ =
      QRect(std::max(0, left), std::max(0, top), std::max(42, width), std::max(0, height));
  _position_tools_panel();
}

void NativeChartView::_refresh_tools_scroll_content_size() {
  if (!tools_content_) return;
  const QSize hint = tools_content_->sizeHint();
  const int viewport_width = tools_scroll_area_ ? tools_scroll_area_->viewport()->width() : 0;
  int width = std::max(1, hint.width());
  if (viewport_width > 0) width = std::max(width, viewport_width);
  tools_content_->resize(width, std::max(1, hint.height()));
}

void NativeChartView::_position_tools_panel() {
  if (!tools_panel_) return;
  _refresh_tools_scroll_content_size();
  const QSize hint = tools_content_ ? tools_content_->sizeHint() : tools_panel_->sizeHint();
  int x = ncvtp::kPanelLeft, y = ncvtp::kPanelTop, w = hint.width(), h = hint.height();
  if (tools_panel_anchor_rect_) {
    const QRect& anchor = *tools_panel_anchor_rect_;
    x = std::max(0, anchor.left());
    y = std::max(0, anchor.top());
    w = std::max(hint.width(), anchor.width());
    if (anchor.height() > 0) h = std::max(0, std::min(hint.height(), anchor.height()));
  }
  x = std::min(x, std::max(0, width() - w - ncvtp::kEdgeMargin));
  y = std::min(y, std::max(0, height() - h - ncvtp::kEdgeMargin));
  tools_panel_->setGeometry(x, y, w, h);
  tools_panel_->raise();
  _refresh_tools_scroll_content_size();
}

void NativeChartView::_ensure_tool_button_visible(QAbstractButton* button) {
  if (!button || !tools_scroll_area_) return;
  tools_scroll_area_->ensureWidgetVisible(button, 0, 8);
}

// --- Look -------------------------------------------------------------------

QString NativeChartView::_tools_panel_stylesheet() const {
  int w = 25, h = 29, pad = 2, radius = 8, panel_radius = 10;
  capture("chart view: tools panel metrics", [&] {
    const char* key = "chartToolsScale";
    const int sw = chart_scaled_px(key, 25, 19, 42), sh = chart_scaled_px(key, 29, 22, 48);
    const int sp = chart_scaled_px(key, 2, 1, 6), sr = chart_scaled_px(key, 8, 5, 14);
    const int spr = chart_scaled_px(key, 10, 6, 18);
    w = sw, h = sh, pad = sp, radius = sr, panel_radius = spr;
  });
  const ncvtp::PanelColours& c = theme_ == "light" ? ncvtp::kLight : ncvtp::kDark;
  return QString(
             "QFrame#nativeToolsPanel { background: %1; border: 1px solid %2; border-radius: %13px; }"
             "QScrollArea#nativeToolsScrollArea, QScrollArea#nativeToolsScrollArea > QWidget, "
             "QFrame#nativeToolsContent { background: transparent; border: 0; }"
             "QFrame#nativeToolsDivider { background: %3; border: 0; min-height: 1px; max-height: 1px; }"
             "QToolButton { min-width: %14px; min-height: %15px; padding: 0 %16px; border: 1px solid %4; "
             "border-radius: %17px; background: %5; color: %6; font-weight: 600; }"
             "QToolButton:hover { background: %7; }"
             "QToolButton:checked { border: 1px solid %8; background: %9; }"
             "QToolButton:disabled { border: 1px solid %10; background: %11; color: %12; }")
      .arg(c.panel_bg, c.panel_border, c.divider, c.button_border, c.button_bg, c.text, c.hover_bg,
           c.checked_border, c.checked_bg)
      .arg(c.disabled_border, c.disabled_bg, c.disabled_text)
      .arg(panel_radius)
      .arg(w)
      .arg(h)
      .arg(pad)
      .arg(radius);
}

void NativeChartView::_apply_tools_panel_display_settings() {
  if (!tools_panel_) return;
  const char* key = "chartToolsScale";
  capture("chart view: tools panel stylesheet",
          [&] { theming::set_style_sheet(tools_panel_, _tools_panel_stylesheet()); });
  capture("chart view: tools panel buttons", [&] {
    const QSize size(chart_scaled_px(key, 26, 20, 44), chart_scaled_px(key, 29, 22, 48));
    const int icon = chart_scaled_px(key, 19, 14, 34);
    for (auto* buttons : {&tool_buttons_, &tool_action_buttons_})
      for (const auto& [mode, button] : *buttons) {
        button->setFixedSize(size);
        button->setIconSize(QSize(icon, icon));
      }
  });
  capture("chart view: tools panel layout", [&] {
    auto* layout = tools_content_ ? tools_content_->layout() : nullptr;
    if (!layout) return;
    const int side = chart_scaled_px(key, 4, 2, 8), ends = chart_scaled_px(key, 6, 3, 11);
    layout->setContentsMargins(side, ends, side, ends);
    layout->setSpacing(chart_scaled_px(key, 4, 2, 8));
  });
  capture("chart view: tools panel size", [&] {
    _refresh_tools_scroll_content_size();
    tools_panel_->adjustSize();
    _position_tools_panel();
  });
}

// --- Icons ------------------------------------------------------------------

void NativeChartView::_apply_tool_button_icons() {
  const bool light = theme_ == "light";
  const auto apply = [&](const std::map<QString, QToolButton*>& buttons, auto lookup) {
    for (const auto& [key, button] : buttons) {
      const Result<QIcon> icon = capture("chart view: tool icon", [&] {
        const ToolSpec* spec = lookup(to_std(key));
        return spec ? _load_tool_icon(QString::fromUtf8(light ? spec->light_icon : spec->dark_icon))
                    : QIcon();
      });
      button->setIcon(icon ? icon.data : QIcon());
    }
  };
  apply(tool_buttons_, [](const std::string& k) { return tool_spec(k); });
  apply(tool_action_buttons_, [](const std::string& k) { return tool_action_spec(k); });
}

std::optional<QString> NativeChartView::_resolve_tool_icon_path(const QString& name) const {
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  QStringList names{trimmed};
  if (trimmed.endsWith(".svg", Qt::CaseInsensitive)) names << trimmed.chopped(4) + ".png";
  return resolve_first_runtime_asset(QStringLiteral("icons"), names);
}

QIcon NativeChartView::_load_tool_icon(const QString& name) {
  if (name.isEmpty()) return QIcon();
  if (const auto cached = tool_icon_cache_.find(name); cached != tool_icon_cache_.end())
    return cached->second;
  const Result<QIcon> loaded = capture("chart view: load tool icon", [&] {
    const std::optional<QString> path = _resolve_tool_icon_path(name);
    if (!path) return QIcon();
    if (path->endsWith(".svg", Qt::CaseInsensitive))
      if (std::optional<QIcon> embedded = _decode_svg_embedded_icon(*path)) return *embedded;
    return QIcon(*path);
  });
  QIcon icon = loaded ? loaded.data : QIcon();
  tool_icon_cache_[name] = icon;
  return icon;
}

// Some icon files are a raster wrapped in SVG; the raster itself draws crisper.
std::optional<QIcon> NativeChartView::_decode_svg_embedded_icon(const QString& path) const {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QString text = QString::fromUtf8(file.readAll());
  static const QRegularExpression pattern(
      R"(href\s*=\s*["']data:image/(png|jpg|jpeg|webp|bmp);base64,([^"']+)["'])",
      QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch match = pattern.match(text);
  if (!match.hasMatch()) return std::nullopt;
  const QByteArray bytes = QByteArray::fromBase64(match.captured(2).toLatin1());
  QImage image;
  if (bytes.isEmpty() || !image.loadFromData(bytes) || image.isNull()) return std::nullopt;
  return QIcon(QPixmap::fromImage(image));
}

// --- Modes ------------------------------------------------------------------

void NativeChartView::_set_tool_mode(const QString& mode) {
  const QString next = to_qstring(normalize_tool_mode(to_std(mode)));
  tool_mode_ = next;
  QToolButton* active = nullptr;
  for (const auto& [key, button] : tool_buttons_) {
    const QSignalBlocker block(button);
    button->setChecked(key == next);
    if (key == next) active = button;
  }
  _ensure_tool_button_visible(active);
  if (next != "cursor") _hide_local_crosshair();
  if (_freehand_draw_only_mode_active() && !selected_drawing_id_.empty()) {
    // Strokes select nothing, so a selection would only get in their way.
    _clear_selected_drawing(true);
  }
  if (next == "pointer") _refresh_pointer_hover_state();
  _set_vertical_pan_enabled(vertical_pan_unlocked_);
}

bool NativeChartView::_freehand_draw_only_mode_active() const {
  return is_freehand_draw_only_mode(to_std(tool_mode_));
}

void NativeChartView::_focus_chart_surface() {
  for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(plot_), plot_->viewport()})
    capture("chart view: focus", [&] { w->setFocus(Qt::MouseFocusReason); });
}

void NativeChartView::_toggle_pointer_cursor_mode() {
  _set_tool_mode(tool_mode_ != "cursor" ? "cursor" : "pointer");
  _show_cursor_immediately();
  _focus_chart_surface();
}

// --- Shortcuts --------------------------------------------------------------

void NativeChartView::_install_chart_shortcuts() {
  const auto add = [this](const char* sequence, auto slot) {
    auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(sequence)), this);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, slot);
    chart_shortcuts_.push_back(shortcut);
  };
  add("Ctrl+Z", [this] { _request_undo_shortcut(); });
  add("Ctrl+Y", [this] { _request_redo_shortcut(); });
  add("Ctrl+Shift+Z", [this] { _request_redo_shortcut(); });
  add("Ctrl+C", [this] { _copy_selected_shape_to_clipboard(); });
  add("Ctrl+V", [this] { _paste_shape_from_clipboard(); });
  add("Delete", [this] { _request_delete_selected_shape_shortcut(); });
  for (const char* in : {"+", "="}) add(in, [this] { apply_keyboard_zoom(true); });
  for (const char* out : {"-", "_"}) add(out, [this] { apply_keyboard_zoom(false); });
}

void NativeChartView::_request_undo_shortcut() {
  _focus_chart_surface();
  _undo_drawings_history();
}

void NativeChartView::_request_redo_shortcut() {
  _focus_chart_surface();
  _redo_drawings_history();
}

void NativeChartView::_request_delete_selected_shape_shortcut() {
  _focus_chart_surface();
  _delete_selected_shape();
}

}  // namespace vantrel::charting
