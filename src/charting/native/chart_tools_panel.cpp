/*
 * Builds a floating column of tool buttons over the chart and keeps its size, place, style sheet
 * and icons in step with the view. build has to run first: it makes the frame, the scroll area and
 * the content and fills both button maps; until then toggle, position and apply_display_settings
 * return at once. position sets the frame's geometry, while refresh_scroll_content_size sizes the
 * content inside it, so a column taller than its anchor scrolls. Clicks leave through the callback
 * given to build, and the checked state comes back through show_mode. Scale and theme are read at
 * call time, so a change needs apply_display_settings and apply_icons again.
 */
#include "charting/native/chart_tools_panel.h"

#include <QFile>
#include <QFrame>
#include <QImage>
#include <QPixmap>
#include <QRegularExpression>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "charting/native/native_chart_view.h"
#include "charting/native/policy/tool_modes.h"
#include "core/result.h"
#include "core/runtime_assets.h"
#include "theming/widget_style.h"

namespace vantrel::charting {
namespace chart_tools_panel_cpp {

// The corner used while no anchor rectangle has been set, in view pixels.
constexpr int kPanelLeft = 12;
constexpr int kPanelTop = 72;
// The gap position keeps free at the right and bottom edges of the view, as long as the view has
// room for it.
constexpr int kEdgeMargin = 12;

// The key is stored under the property name the caller passes, so a tool button carries "toolMode"
// and an action button "toolAction". The sizes are starting values that apply_display_settings
// replaces with scaled ones, and no icon is set until apply_icons runs.
QToolButton* make_tools_panel_button(QWidget* parent, const ToolSpec& spec, const char* property) {
  auto* button = new QToolButton(parent);
  button->setToolTip(QString::fromUtf8(spec.tooltip));
  button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  button->setAutoRaise(false);
  button->setFixedSize(26, 29);
  button->setIconSize(QSize(19, 19));
  button->setProperty(property, QString::fromUtf8(spec.key));
  return button;
}

QFrame* make_tools_panel_divider(QWidget* parent) {
  auto* divider = new QFrame(parent);
  divider->setObjectName("nativeToolsDivider");
  divider->setFixedHeight(1);
  return divider;
}

// The fields stand in the order of the markers %1 to %12 in stylesheet, and both palettes below
// fill them by position. All are plain strings, so a field moved here without moving its value in
// kDark and kLight compiles and silently swaps colours.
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

}  // namespace chart_tools_panel_cpp

namespace ctp = chart_tools_panel_cpp;

// --- Building ---------------------------------------------------------------

ChartToolsPanel::ChartToolsPanel(NativeChartView& view) : view_(view), look_(view.look()) {}

// Makes one panel and points the fields at it, so it is meant to run once per object. The view
// owns the frame through Qt's parent link; the raw pointers in the button maps own nothing.
void ChartToolsPanel::build(ToolChosen chosen) {
  panel_ = new QFrame(&view_);
  // The object names set in this method are what the #id selectors in stylesheet match; a name
  // changed on one side only loses its rule.
  panel_->setObjectName("nativeToolsPanel");
  panel_->setAttribute(Qt::WA_StyledBackground, true);
  auto* panel_layout = new QVBoxLayout(panel_);
  panel_layout->setContentsMargins(0, 0, 0, 0);
  panel_layout->setSpacing(0);

  scroll_area_ = new QScrollArea(panel_);
  scroll_area_->setObjectName("nativeToolsScrollArea");
  scroll_area_->setFrameShape(QFrame::NoFrame);
  // The scroll area leaves the content's size alone, which is why refresh_scroll_content_size has
  // to set it. With both scroll bars off, a tall column moves by the wheel or through
  // ensure_button_visible.
  scroll_area_->setWidgetResizable(false);
  scroll_area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_area_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_area_->viewport()->setAutoFillBackground(false);
  panel_layout->addWidget(scroll_area_);

  // Made without a parent because setWidget below hands it to the scroll area, which then owns it
  // together with its buttons.
  content_ = new QFrame();
  content_->setObjectName("nativeToolsContent");
  content_->setAttribute(Qt::WA_TranslucentBackground, true);
  auto* layout = new QVBoxLayout(content_);
  layout->setContentsMargins(4, 6, 4, 6);
  layout->setSpacing(4);
  // Each entry is tried as a divider, then as a tool, then as an action. A key known to none of
  // them adds nothing to the column and raises no error.
  for (const char* entry : TOOL_PANEL_LAYOUT) {
    const QString key = QString::fromUtf8(entry);
    if (key == TOOL_PANEL_DIVIDER) {
      layout->addSpacing(1);
      layout->addWidget(ctp::make_tools_panel_divider(content_));
      layout->addSpacing(1);
    } else if (const ToolSpec* spec = tool_spec(entry)) {
      QToolButton* button = ctp::make_tools_panel_button(content_, *spec, "toolMode");
      button->setCheckable(true);
      // Qt flips a checkable button before it emits clicked, and no button group ties these
      // together. A click on the tool already checked therefore unchecks it until show_mode sets
      // the marks again. The callback and the key are captured by value, so they outlive this
      // call.
      QObject::connect(button, &QToolButton::clicked, button, [chosen, key] {
        if (chosen) chosen(key);
      });
      tool_buttons_[key] = button;
      layout->addWidget(button, 0, Qt::AlignHCenter);
    } else if (const ToolSpec* action = tool_action_spec(entry)) {
      // No click handler is connected here for an action button; code that needs one reaches the
      // button through action_button or action_buttons.
      QToolButton* button = ctp::make_tools_panel_button(content_, *action, "toolAction");
      action_buttons_[key] = button;
      layout->addWidget(button, 0, Qt::AlignHCenter);
    }
  }
  scroll_area_->setWidget(content_);
  theming::set_style_sheet(panel_, stylesheet());
  refresh_scroll_content_size();
  panel_->adjustSize();
  panel_->resize(panel_->sizeHint());
  panel_->show();
}

void ChartToolsPanel::toggle() {
  if (!panel_) return;
  panel_->setVisible(!panel_->isVisible());
  // The panel may have been covered by a sibling widget while it was hidden, so it goes back on
  // top.
  if (panel_->isVisible()) panel_->raise();
}

QToolButton* ChartToolsPanel::tool_button(const QString& mode) const {
  const auto it = tool_buttons_.find(mode);
  return it == tool_buttons_.end() ? nullptr : it->second;
}

QToolButton* ChartToolsPanel::action_button(const QString& key) const {
  const auto it = action_buttons_.find(key);
  return it == action_buttons_.end() ? nullptr : it->second;
}

// --- Placement --------------------------------------------------------------

void ChartToolsPanel::set_anchor(int left, int top, int width, int height) {
  // For example, set_anchor(-5, 40, 30, 0) stores left 0, top 40, width 42 and height 0. The zero
  // height is kept on purpose as a value: position then takes the content's own height.
  anchor_rect_ = QRect(std::max(0, left), std::max(0, top), std::max(42, width), std::max(0, height));
  position();
}

// Gives the content its full hinted height and at least the viewport's width, so that the centred
// buttons stay in the middle of a wider panel: a hint of 34 in a viewport of 42 gives 42. The
// lower bound of 1 keeps the size valid when the hint is empty.
void ChartToolsPanel::refresh_scroll_content_size() {
  if (!content_) return;
  const QSize hint = content_->sizeHint();
  const int viewport_width = scroll_area_ ? scroll_area_->viewport()->width() : 0;
  int width = std::max(1, hint.width());
  if (viewport_width > 0) width = std::max(width, viewport_width);
  content_->resize(width, std::max(1, hint.height()));
}

// Measures the content, takes the corner or the anchor as the wish, then pulls the result back
// from the right and bottom edges.
void ChartToolsPanel::position() {
  if (!panel_) return;
  refresh_scroll_content_size();
  const QSize hint = content_ ? content_->sizeHint() : panel_->sizeHint();
  int x = ctp::kPanelLeft, y = ctp::kPanelTop, w = hint.width(), h = hint.height();
  if (anchor_rect_) {
    const QRect& anchor = *anchor_rect_;
    x = std::max(0, anchor.left());
    y = std::max(0, anchor.top());
    // An anchor can widen the panel but not make it narrower than its buttons. In height it works
    // the other way, as a ceiling: a hint of 600 in an anchor of 400 gives 400, and the other 200
    // pixels are reached by scrolling.
    w = std::max(hint.width(), anchor.width());
    if (anchor.height() > 0) h = std::max(0, std::min(hint.height(), anchor.height()));
  }
  // In a view 500 wide a panel of width 42 may start at 446 at most (500 - 42 - 12), so a wish of
  // 480 becomes 446. The inner max stops the limit from going negative when the view is smaller
  // than the panel, which then starts at 0.
  x = std::min(x, std::max(0, view_.width() - w - ctp::kEdgeMargin));
  y = std::min(y, std::max(0, view_.height() - h - ctp::kEdgeMargin));
  panel_->setGeometry(x, y, w, h);
  panel_->raise();
  // The new geometry can change the viewport's width, which the first call could not know yet.
  refresh_scroll_content_size();
}

void ChartToolsPanel::ensure_button_visible(QAbstractButton* button) {
  if (!button || !scroll_area_) return;
  // Keeps 8 pixels of space above or below the button, so that it does not end flush with the
  // edge.
  scroll_area_->ensureWidgetVisible(button, 0, 8);
}

// A mode without a button here unchecks all of them and scrolls nowhere, as active stays null.
void ChartToolsPanel::show_mode(const QString& mode) {
  QToolButton* active = nullptr;
  for (const auto& [key, button] : tool_buttons_) {
    // setChecked emits toggled, which the blocker holds back, so that showing a mode is not taken
    // for a user's choice.
    const QSignalBlocker block(button);
    button->setChecked(key == mode);
    if (key == mode) active = button;
  }
  ensure_button_visible(active);
}

// --- Look -------------------------------------------------------------------

QString ChartToolsPanel::stylesheet() const {
  const char* key = "chartToolsScale";
  const int w = look_.scaled_px(key, 25, 19, 42), h = look_.scaled_px(key, 29, 22, 48);
  const int pad = look_.scaled_px(key, 2, 1, 6), radius = look_.scaled_px(key, 8, 5, 14);
  const int panel_radius = look_.scaled_px(key, 10, 6, 18);
  // Any theme name other than "light" gets the dark palette; apply_icons decides the same way, so
  // the two stay matched.
  const ctp::PanelColours& c = look_.theme() == "light" ? ctp::kLight : ctp::kDark;
  // QString::arg fills the lowest numbered markers left, so the order of the calls below matters:
  // the first takes %1 to %9, the second %10 to %12, and the five numbers follow as %13 to %17. A
  // new marker has to be numbered to fit that order.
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

// The style sheet, the button sizes and the layout margins all change the size hints, so the panel
// is measured and placed after them.
void ChartToolsPanel::apply_display_settings() {
  if (!panel_) return;
  const char* key = "chartToolsScale";
  theming::set_style_sheet(panel_, stylesheet());
  const QSize size(look_.scaled_px(key, 26, 20, 44), look_.scaled_px(key, 29, 22, 48));
  const int icon = look_.scaled_px(key, 19, 14, 34);
  for (auto* buttons : {&tool_buttons_, &action_buttons_})
    for (const auto& [mode, button] : *buttons) {
      button->setFixedSize(size);
      button->setIconSize(QSize(icon, icon));
    }
  if (auto* layout = content_ ? content_->layout() : nullptr) {
    const int side = look_.scaled_px(key, 4, 2, 8), ends = look_.scaled_px(key, 6, 3, 11);
    layout->setContentsMargins(side, ends, side, ends);
    layout->setSpacing(look_.scaled_px(key, 4, 2, 8));
  }
  refresh_scroll_content_size();
  panel_->adjustSize();
  position();
}

// --- Icons ------------------------------------------------------------------

void ChartToolsPanel::apply_icons() {
  const bool light = look_.theme() == "light";
  const auto apply = [&](const std::map<QString, QToolButton*>& buttons, auto lookup) {
    // A key without a spec has its icon cleared instead of keeping the one from the last theme.
    for (const auto& [key, button] : buttons) {
      const ToolSpec* spec = lookup(to_std(key));
      button->setIcon(spec ? load_icon(QString::fromUtf8(light ? spec->light_icon : spec->dark_icon))
                           : QIcon());
    }
  };
  apply(tool_buttons_, [](const std::string& k) { return tool_spec(k); });
  apply(action_buttons_, [](const std::string& k) { return tool_action_spec(k); });
}

std::optional<QString> ChartToolsPanel::resolve_icon_path(const QString& name) const {
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  QStringList names{trimmed};
  // "pen.svg" gives the candidates "pen.svg" and "pen.png", so an icon that exists just as a
  // raster can still be found.
  if (trimmed.endsWith(".svg", Qt::CaseInsensitive)) names << trimmed.chopped(4) + ".png";
  return resolve_first_runtime_asset(QStringLiteral("icons"), names);
}

// The cache key is the name as passed in, not the resolved path. Light and dark icons with
// different names are cached side by side, so a theme switch back needs no file read.
QIcon ChartToolsPanel::load_icon(const QString& name) {
  if (name.isEmpty()) return QIcon();
  if (const auto cached = icon_cache_.find(name); cached != icon_cache_.end()) return cached->second;
  const Result<QIcon> loaded = capture("chart view: reading a tool icon file", [&] {
    const std::optional<QString> path = resolve_icon_path(name);
    if (!path) return QIcon();
    // An SVG without a usable raster inside falls through to Qt's own loading of the file.
    if (path->endsWith(".svg", Qt::CaseInsensitive))
      if (std::optional<QIcon> embedded = decode_svg_embedded_icon(*path)) return *embedded;
    return QIcon(*path);
  });
  QIcon icon = loaded ? loaded.data : QIcon();
  // A miss or a failed read is cached as an empty icon too, so the disk is not asked again; a file
  // added later is not seen by this object under that name.
  icon_cache_[name] = icon;
  return icon;
}

// Some icon files are a raster wrapped in SVG; the raster itself draws crisper.
std::optional<QIcon> ChartToolsPanel::decode_svg_embedded_icon(const QString& path) const {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QString text = QString::fromUtf8(file.readAll());
  // Not anchored at the front, so it matches xlink:href as well as href. Static, so the expression
  // is built once and not per icon.
  static const QRegularExpression pattern(
      R"(href\s*=\s*["']data:image/(png|jpg|jpeg|webp|bmp);base64,([^"']+)["'])",
      QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch match = pattern.match(text);
  if (!match.hasMatch()) return std::nullopt;
  // Group 2 is the base64 text up to the closing quote; the format in group 1 is not used, as
  // QImage detects it from the bytes.
  const QByteArray bytes = QByteArray::fromBase64(match.captured(2).toLatin1());
  QImage image;
  if (bytes.isEmpty() || !image.loadFromData(bytes) || image.isNull()) return std::nullopt;
  return QIcon(QPixmap::fromImage(image));
}

}  // namespace vantrel::charting
