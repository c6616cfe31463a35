/*
 * Runs a toolbar whose controls mirror one drawing's style and turn user actions into request
 * signals. The constructor creates the widgets, connects them and then applies the dark theme, in
 * that order, because the later steps use the widgets made by the first. Afterwards set_state
 * pushes capabilities and style values into the controls while updating_ is set, and the change
 * handlers return early on that flag, so loading is not mistaken for an edit. User changes take
 * the opposite path: a handler normalises the control's value and emits it, and nothing here
 * writes to a style object. Dragging by the grips is separate and touches only the panel's
 * position.
 */
#include "charting/native/drawing_properties_panel.h"

#include <QBoxLayout>
#include <QColorDialog>
#include <QAbstractItemView>
#include <QComboBox>
#include <QScrollBar>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cmath>

#include "charting/native/drawing_properties_inputs.h"
#include "charting/native/line_style_combo.h"
#include "charting/native/policy/drawing_style.h"
#include "charting/native/template_combo_box.h"
#include "core/value_rules.h"
#include "theming/widget_style.h"
#include "ui/widgets/color_swatch_button.h"

namespace vantrel::charting {
namespace drawing_properties_panel_cpp {

constexpr int kControlH = 22;
constexpr int kButtonW = 16;
constexpr int kButtonH = 20;
constexpr int kSwatchW = 34;
constexpr int kSwatchH = 22;
constexpr int kGripW = 10;

// Yields an empty string for a non-object, a missing key and a blank value alike, so callers need
// a single isEmpty() test for "not given".
QString text_field(const Json& map, const char* key) {
  if (!map.is_object() || !map.contains(key)) return {};
  return QString::fromStdString(to_text(map[key])).trimmed();
}

// The fallback applies only when the key is missing; a key that is there is judged by truthy().
bool flag(const Json& map, const char* key, bool fallback) {
  return map.is_object() && map.contains(key) ? truthy(map[key]) : fallback;
}

// Takes the first key with non-blank text. With keys "", "strokeColor" and "textColor" and a style
// holding only textColor, the empty key is skipped, strokeColor reads as blank and textColor is
// returned.
QString first_colour(const Json& style, std::initializer_list<QString> keys, const QString& fallback) {
  for (const QString& key : keys) {
    if (key.isEmpty()) continue;
    const QString v = text_field(style, key.toStdString().c_str());
    if (!v.isEmpty()) return v;
  }
  return fallback;
}

// The value's number when the key is there and not null.
std::optional<double> present_number(const Json& style, const char* key) {
  if (!style.is_object() || !style.contains(key) || style[key].is_null()) return std::nullopt;
  return to_finite(style[key]);
}

bool present(const Json& style, const char* key) {
  return style.is_object() && style.contains(key) && !style[key].is_null();
}

// The combos are cut to their current text; their lists open as wide as the
// widest entry, whole, never elided.
void fit_popup_to_items(QComboBox* combo) {
  QAbstractItemView* list = combo->view();
  if (!list) return;
  list->setTextElideMode(Qt::ElideNone);
  // The column hint is only the starting width; the loop below raises it where an entry measures
  // wider.
  int widest = list->sizeHintForColumn(0);
  const QFontMetrics fm(list->font());
  const int icon = combo->iconSize().width();
  for (int i = 0; i < combo->count(); ++i) {
    // Room for an icon is its width plus 8 px, and each entry gets 16 px more: 40 px of text with
    // a 16 px icon asks for 40 + 16 + 8 + 16 = 80 px.
    const int text = fm.horizontalAdvance(combo->itemText(i)) + (combo->itemIcon(i).isNull() ? 0 : icon + 8);
    widest = std::max(widest, text + 16);
  }
  // The scroll bar takes its width from the list, so it is added only when there are more entries
  // than the popup shows at once.
  const int scroll = list->verticalScrollBar() && combo->count() > combo->maxVisibleItems()
                         ? list->verticalScrollBar()->sizeHint().width()
                         : 0;
  list->setMinimumWidth(widest + 2 * list->frameWidth() + scroll);
}

// Unknown data selects the first entry, so a value that is not in the list still leaves the combo
// with a choice.
void select_data(QComboBox* combo, const QVariant& data) {
  const int index = combo->findData(data);
  combo->setCurrentIndex(index >= 0 ? index : 0);
}

// Width of the text plus padding, held between lo and hi. With padding 26 and limits 42 and 58, a
// 15 px text gives 41 and is raised to 42. Without a widget there is no font to measure, so 7 px
// per character is assumed.
int fitted(const QWidget* widget, const QString& text, int padding, int lo, int hi) {
  const int advance = widget ? QFontMetrics(widget->font()).horizontalAdvance(text) : 7 * int(text.size());
  return std::clamp(advance + padding, lo, hi);
}

// The fields are bare pointers, which is fine for string literals, as palette_for supplies; text
// built at run time would have to outlive the Palette.
struct Palette {
  const char* panel_bg;
  const char* panel_border;
  const char* text;
  const char* input_bg;
  const char* input_border;
  const char* hover;
  const char* checked_border;
};

// Any name other than exactly "light" gets the dark colours; set_theme has already trimmed and
// lowered the name.
Palette palette_for(const QString& theme) {
  if (theme == "light")
    return {"rgba(255,255,255,238)", "rgba(0,0,0,30)",   "#0f172a", "rgba(0,0,0,0.03)",
            "rgba(0,0,0,20)",        "rgba(0,0,0,0.05)", "#6b7280"};
  return {"rgba(16,19,22,232)",   "rgba(255,255,255,30)",   "#f8fafc", "rgba(255,255,255,0.05)",
          "rgba(255,255,255,18)", "rgba(255,255,255,0.08)", "#d4af37"};
}

// The numbered places follow the argument order at the end: %1 panel background, %2 its border, %3
// text, %4 and %5 input background and border, %6 hover, %7 checked border. The # selectors match
// object names set in the constructor and in make_grip, so renaming one there drops its styling.
QString stylesheet(const Palette& p) {
  return QString(
             "QFrame#drawingPropertiesPanel { background: %1; border: 1px solid %2; border-radius: 8px; }"
             "QLabel#drawingPropertiesGrip { color: %3; font-weight: 800; padding: 0px; font-size: 9px; }"
             // Qt takes the drop-down and the spin buttons out of the text area on
             // top of the padding, so the right padding stays small: a wide one
             // cut "3px" to "3p" in a 50 px box.
             "QComboBox, QDoubleSpinBox { background: %4; border: 1px solid %5; border-radius: 6px;"
             " padding: 1px 2px 1px 4px; min-height: 22px; color: %3; font-size: 9px; }"
             "QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: top right; width: 12px;"
             " border-left: 1px solid %5; }"
             "QComboBox::down-arrow { width: 7px; height: 7px; }"
             "QDoubleSpinBox::up-button, QDoubleSpinBox::down-button { subcontrol-origin: border; width: "
             "11px;"
             " border-left: 1px solid %5; background: transparent; height: 10px; }"
             "QDoubleSpinBox::up-button { subcontrol-position: top right; }"
             "QDoubleSpinBox::down-button { subcontrol-position: bottom right; }"
             "QDoubleSpinBox::up-arrow, QDoubleSpinBox::down-arrow { width: 7px; height: 7px; }"
             "QToolButton { background: %4; border: 1px solid %5; border-radius: 6px; padding: 0px;"
             " min-width: 16px; min-height: 20px; color: %3; font-size: 9px; }"
             "QToolButton:hover { background: %6; }"
             "QToolButton:checked { border: 1px solid %7; background: %6; }")
      .arg(p.panel_bg, p.panel_border, p.text, p.input_bg, p.input_border, p.hover, p.checked_border);
}

}  // namespace drawing_properties_panel_cpp

namespace dpp = drawing_properties_panel_cpp;

DrawingPropertiesPanel::DrawingPropertiesPanel(QWidget* parent) : QFrame(parent) {
  setObjectName("drawingPropertiesPanel");
  setAttribute(Qt::WA_StyledBackground, true);
  setFrameShape(QFrame::StyledPanel);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // build() must run before wire() and set_theme(), since both dereference the widgets it creates.
  build();
  wire();
  hide();
  set_theme("dark");
}

// Appends to layout_, so the order of calls in build() is the order on screen; the same holds for
// make_button.
QLabel* DrawingPropertiesPanel::make_grip(Qt::Alignment align) {
  auto* grip = new QLabel("::", this);
  grip->setObjectName("drawingPropertiesGrip");
  grip->setAlignment(Qt::AlignCenter);
  grip->setCursor(Qt::OpenHandCursor);
  grip->setFixedWidth(dpp::kGripW);
  layout_->addWidget(grip, 0, align | Qt::AlignVCenter);
  return grip;
}

QToolButton* DrawingPropertiesPanel::make_button(const QString& text, bool checkable, QSize size) {
  auto* button = new QToolButton(this);
  button->setText(text);
  button->setCheckable(checkable);
  button->setFixedSize(size);
  layout_->addWidget(button, 0, Qt::AlignVCenter);
  return button;
}

void DrawingPropertiesPanel::build() {
  layout_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
  layout_->setContentsMargins(4, 4, 4, 4);
  layout_->setSpacing(3);
  // The layout keeps the panel at its size hint, so the bar shrinks or grows by itself when
  // set_state hides or shows controls or refit_widths changes them.
  layout_->setSizeConstraint(QLayout::SetFixedSize);

  left_grip_ = make_grip(Qt::AlignLeft);
  template_combo_ = new TemplateComboBox(this);
  template_combo_->setFixedSize(128, dpp::kControlH);
  layout_->addWidget(template_combo_, 0, Qt::AlignVCenter);
  // The loop goes over the addresses of the member pointers so that each new swatch is stored in
  // its member.
  for (ColorSwatchButton** swatch : {&primary_swatch_, &secondary_swatch_}) {
    *swatch = new ColorSwatchButton("#ffffff", this);
    (*swatch)->setDisplayLabel("CL");
    (*swatch)->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    (*swatch)->setFixedSize(dpp::kSwatchW, dpp::kSwatchH);
    layout_->addWidget(*swatch, 0, Qt::AlignVCenter);
  }
  width_combo_ = new QComboBox(this);
  // The number is kept as item data; load_choices selects by it and the change handler reads it
  // back, so the "px" label is never parsed.
  for (int w = 1; w <= 8; ++w) width_combo_->addItem(QString("%1px").arg(w), w);
  width_combo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  width_combo_->setMinimumContentsLength(3);
  width_combo_->setFixedSize(50, dpp::kControlH);
  dash_combo_ = new QComboBox(this);
  populate_line_style_combo(dash_combo_);
  dash_combo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  dash_combo_->setMinimumContentsLength(9);
  dash_combo_->setFixedSize(92, dpp::kControlH);
  opacity_spin_ = new NonWrappingDoubleSpinBox(this);
  opacity_spin_->setRange(0.0, 1.0);
  opacity_spin_->setWrapping(false);
  // Without keyboard tracking, valueChanged waits until typing is finished, so entering "0.25"
  // does not request an opacity for each keystroke.
  opacity_spin_->setKeyboardTracking(false);
  opacity_spin_->setSingleStep(0.05);
  opacity_spin_->setDecimals(2);
  opacity_spin_->setSuffix(" op");
  opacity_spin_->setFixedSize(72, dpp::kControlH);
  extend_combo_ = new QComboBox(this);
  // The second text is the value found in the style and sent by extend_requested; the label is for
  // display only.
  for (const auto& [label, side] :
       {std::pair{"Edge", "none"}, {"Left", "left"}, {"Right", "right"}, {"Both", "both"}})
    extend_combo_->addItem(label, side);
  extend_combo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  extend_combo_->setMinimumContentsLength(5);
  extend_combo_->setFixedSize(70, dpp::kControlH);
  for (QWidget* w : std::initializer_list<QWidget*>{width_combo_, dash_combo_, opacity_spin_, extend_combo_})
    layout_->addWidget(w, 0, Qt::AlignVCenter);
  border_button_ = make_button("BD", true, QSize(30, dpp::kControlH));
  properties_button_ = make_button(QString(), false, QSize(dpp::kButtonW, dpp::kButtonH));
  lock_button_ = make_button(QString(), true, QSize(dpp::kButtonW, dpp::kButtonH));
  delete_button_ = make_button(QString(), false, QSize(dpp::kButtonW, dpp::kButtonH));
  right_grip_ = make_grip(Qt::AlignRight);
  border_timer_ = new QTimer(this);
  border_timer_->setObjectName("drawingPropertiesBorderTimer");
  // Single shot with start() on each click makes a debounce: every new click restarts the wait and
  // one timeout follows the last.
  border_timer_->setSingleShot(true);
  border_timer_->setInterval(kBorderDebounceMs);
}

void DrawingPropertiesPanel::wire() {
  connect(template_combo_, &TemplateComboBox::template_selected, this,
          &DrawingPropertiesPanel::template_selected);
  connect(template_combo_, &TemplateComboBox::save_requested, this,
          &DrawingPropertiesPanel::template_save_requested);
  connect(template_combo_, &TemplateComboBox::reset_requested, this,
          &DrawingPropertiesPanel::template_reset_requested);
  connect(template_combo_, &TemplateComboBox::delete_requested, this,
          &DrawingPropertiesPanel::template_delete_requested);
  connect(primary_swatch_, &QPushButton::clicked, this, [this] { choose_color(false); });
  connect(secondary_swatch_, &QPushButton::clicked, this, [this] { choose_color(true); });
  // The index changes both when the user picks an entry and when set_state selects one; updating_
  // is what separates the two. The dash, opacity and extend handlers work the same way.
  connect(width_combo_, &QComboBox::currentIndexChanged, this, [this] {
    if (updating_) return;
    bool ok = false;
    const int width = width_combo_->currentData().toInt(&ok);
    // Data that is no number counts as width 2, and the result is never below 1.
    Q_EMIT width_requested(std::max(1, ok ? width : 2));
  });
  connect(dash_combo_, &QComboBox::currentIndexChanged, this, [this] {
    if (updating_) return;
    const QString id = dash_combo_->currentData().toString().trimmed();
    Q_EMIT dash_requested(id.isEmpty() ? QString(LINE_STYLE_SOLID_ID) : id);
  });
  connect(opacity_spin_, &QDoubleSpinBox::valueChanged, this, [this](double value) {
    if (updating_) return;
    Q_EMIT opacity_requested(std::clamp(value, 0.0, 1.0));
  });
  connect(extend_combo_, &QComboBox::currentIndexChanged, this, [this] {
    if (updating_) return;
    const QString side = extend_combo_->currentData().toString().trimmed();
    Q_EMIT extend_requested(side.isEmpty() ? QString("none") : side);
  });
  // clicked fires for user clicks but not for setChecked(), so set_state can set the border and
  // lock buttons without triggering a request.
  connect(border_button_, &QToolButton::clicked, this, &DrawingPropertiesPanel::on_border_clicked);
  connect(border_timer_, &QTimer::timeout, this,
          [this] { Q_EMIT border_visibility_requested(pending_border_checked_); });
  connect(properties_button_, &QToolButton::clicked, this, &DrawingPropertiesPanel::properties_requested);
  connect(lock_button_, &QToolButton::clicked, this, &DrawingPropertiesPanel::lock_requested);
  connect(delete_button_, &QToolButton::clicked, this, &DrawingPropertiesPanel::delete_requested);
}

// Visibility comes first, then the style values, then the widths, which are measured from the
// texts just loaded. The load helpers must run inside this method: called while updating_ is
// false, their changes to the controls would go out as edits.
void DrawingPropertiesPanel::set_state(const State& state) {
  updating_ = true;
  // Cleared on every way out, so a failed load never leaves the panel mute.
  struct Unmute {
    bool& flag;
    ~Unmute() { flag = false; }
  } unmute{updating_};
  const Json& caps = state.capabilities;
  const QString color_key = dpp::text_field(caps, "color_key");
  const QString secondary_key = dpp::text_field(caps, "secondary_color_key");
  // A swatch is shown only when the capabilities name the style key it stands for.
  primary_swatch_->setVisible(!color_key.isEmpty());
  secondary_swatch_->setVisible(!secondary_key.isEmpty());
  width_combo_->setVisible(dpp::flag(caps, "line_width", false));
  dash_combo_->setVisible(dpp::flag(caps, "dash", false));
  opacity_spin_->setVisible(dpp::flag(caps, "opacity", false));
  extend_combo_->setVisible(dpp::flag(caps, "extend_side", false));
  border_button_->setVisible(dpp::flag(caps, "border_visibility", false));
  properties_button_->setVisible(dpp::flag(caps, "properties", false));
  // The template picker alone is shown unless the capabilities turn it off; the other flags
  // default to hidden.
  template_combo_->setVisible(dpp::flag(caps, "template", true));
  const QString folded_key = color_key.toLower();
  primary_swatch_->setDisplayLabel(
      folded_key == "bgcolor" || folded_key == "fillcolor" || folded_key == "backgroundcolor" ? "BG" : "CL");
  const QString opacity_key = dpp::text_field(caps, "opacity_key");
  // Has to be set before load_opacity, which chooses its default and lower limit by this key.
  opacity_style_key_ = opacity_key.isEmpty() ? QString("opacity") : opacity_key;

  load_colors(state.style, color_key, secondary_key);
  load_choices(state.style);
  load_opacity(state.style);
  // A missing or null showBorder counts as a visible border; only a value that is there and not
  // truthy hides it.
  const bool border = !dpp::present(state.style, "showBorder") || truthy(state.style["showBorder"]);
  border_button_->setChecked(border);
  border_button_->setToolTip(border ? "Hide border" : "Show border");
  lock_button_->setChecked(state.locked);
  lock_button_->setToolTip(state.locked ? "Unlock drawing" : "Lock drawing");
  template_combo_->populate(state.templates, QVariant::fromValue(state.selected_template_id));
  refit_widths();
}

// The primary colour is settled first because it is the last fallback of the secondary one: with
// neither secondary_key nor strokeColor in the style, both swatches show the same colour.
void DrawingPropertiesPanel::load_colors(const Json& style, const QString& color_key,
                                         const QString& secondary_key) {
  current_color_ = dpp::first_colour(style, {color_key, "strokeColor", "textColor"}, "#ffffff");
  primary_swatch_->setColor(current_color_);
  secondary_color_ = dpp::first_colour(style, {secondary_key, "strokeColor"}, current_color_);
  secondary_swatch_->setColor(secondary_color_);
  secondary_swatch_->setDisplayLabel("CL");
}

void DrawingPropertiesPanel::load_choices(const Json& style) {
  // Missing, unreadable and zero widths become 2; the rest is held to the eight entries of the
  // combo, so 12 selects 8 and -3 selects 1.
  long long width = dpp::present(style, "lineWidth") ? to_int(style["lineWidth"]).value_or(2) : 2;
  if (width == 0) width = 2;
  width = std::clamp(width, 1LL, 8LL);
  dpp::select_data(width_combo_, int(width));
  width_combo_->setToolTip(QString("%1px").arg(width));

  const Json dash = style.is_object() && style.contains("dash") ? style["dash"] : Json();
  // The style's dash value is first mapped to a preset id, since the combo is searched by id.
  dpp::select_data(dash_combo_, QString::fromStdString(line_style_id_for_dash(dash)));
  const QString dash_label = dash_combo_->currentText();
  dash_combo_->setToolTip(dash_label.isEmpty() ? "Line style" : dash_label);

  // Lower case is needed because the lookup compares with the lower-case item data: "Left" selects
  // the "left" entry.
  QString side = dpp::text_field(style, "extendSide").toLower();
  if (side.isEmpty()) side = "none";
  dpp::select_data(extend_combo_, side);
  const QString extend_label = extend_combo_->currentText();
  extend_combo_->setToolTip(extend_label.isEmpty() ? "Extend" : extend_label);
}

void DrawingPropertiesPanel::load_opacity(const Json& style) {
  double value = 1.0;
  if (opacity_style_key_ == "fillOpacity") {
    const auto fill = dpp::present_number(style, "fillOpacity");
    const auto plain = dpp::present_number(style, "opacity");
    const bool fill_there = dpp::present(style, "fillOpacity");
    // A fillOpacity that is there decides alone, giving 0.18 when it is not a number; plain
    // opacity is consulted only when it is absent. So {opacity: 0.4} loads 0.4 and an empty style
    // loads 0.18.
    value = std::clamp(fill_there ? fill.value_or(0.18) : plain.value_or(0.18), 0.0, 1.0);
  } else {
    // Plain opacity defaults to fully opaque and is loaded as at least 0.05, so a stored 0 appears
    // as 0.05.
    value = std::clamp(dpp::present_number(style, "opacity").value_or(1.0), 0.05, 1.0);
  }
  opacity_spin_->setValue(value);
  // Read back from the spin box, so the tooltip shows the value after the box has rounded it.
  opacity_spin_->setToolTip(QString::number(opacity_spin_->value(), 'f', 2) + " opacity");
}

void DrawingPropertiesPanel::refit_widths() {
  const QString label =
      template_combo_->text().isEmpty() ? QString("Default Template") : template_combo_->text();
  template_combo_->setFixedWidth(dpp::fitted(template_combo_, label, 24, 108, 136));
  width_combo_->setFixedWidth(dpp::fitted(width_combo_, width_combo_->currentText(), 26, 42, 58));
  dash_combo_->setFixedWidth(dpp::fitted(dash_combo_, dash_combo_->currentText(), 26, 70, 118));
  opacity_spin_->setFixedWidth(dpp::fitted(opacity_spin_, opacity_spin_->text(), 20, 62, 70));
  for (QComboBox* combo : {width_combo_, dash_combo_, extend_combo_}) dpp::fit_popup_to_items(combo);
}

void DrawingPropertiesPanel::choose_color(bool secondary) {
  if (updating_) return;
  // A reference to the member, so the assignment below also sets the colour the next dialog opens
  // with.
  QString& stored = secondary ? secondary_color_ : current_color_;
  const QColor chosen =
      QColorDialog::getColor(parse_swatch_color(stored, QColor("#ffffff")), this, "Choose Color");
  // Cancelling the dialog returns an invalid colour; stored value and swatch then stay as they
  // are.
  if (!chosen.isValid()) return;
  // HexRgb drops any alpha, so the signal carries the form "#rrggbb".
  stored = chosen.name(QColor::HexRgb);
  (secondary ? secondary_swatch_ : primary_swatch_)->setColor(stored);
  const QString colour = stored;
  // The signal goes out from the event loop, after this click handler has returned. The colour is
  // captured by value, so a set_state in between cannot change it, and with this as context the
  // call is dropped if the panel is destroyed first.
  QTimer::singleShot(0, this, [this, secondary, colour] {
    if (secondary) {
      Q_EMIT secondary_color_requested(colour);
    } else {
      Q_EMIT color_requested(colour);
    }
  });
}

void DrawingPropertiesPanel::on_border_clicked() {
  if (updating_) return;
  // Only the newest state is kept: two clicks within the interval lead to one signal carrying the
  // second state. The tooltip changes at once.
  pending_border_checked_ = border_button_->isChecked();
  border_button_->setToolTip(pending_border_checked_ ? "Hide border" : "Show border");
  border_timer_->start();
}

void DrawingPropertiesPanel::set_theme(const QString& theme) {
  theme_ = theme.trimmed().toLower() == "light" ? "light" : "dark";
  template_combo_->set_theme(theme_);
  // The whole sheet is rebuilt from the palette; the child widgets take their look from it through
  // the panel.
  theming::set_style_sheet(this, dpp::stylesheet(dpp::palette_for(theme_)));
}

void DrawingPropertiesPanel::set_icons(const QMap<QString, QIcon>& icons) {
  const QIcon del = icons.value("delete"), lock = icons.value("lock"), props = icons.value("properties");
  template_combo_->set_delete_icon(del);
  delete_button_->setIcon(del);
  delete_button_->setIconSize(QSize(13, 13));
  lock_button_->setIcon(lock);
  lock_button_->setIconSize(QSize(13, 13));
  properties_button_->setIcon(props);
  properties_button_->setIconSize(QSize(12, 12));
  for (QToolButton* b : {properties_button_, lock_button_, delete_button_}) {
    b->setAutoRaise(false);
    b->setCursor(Qt::PointingHandCursor);
  }
}

bool DrawingPropertiesPanel::set_compact_mode(bool compact) {
  // An unchanged mode returns before the layout is touched, so repeated calls cost nothing.
  if (compact == compact_mode_) return false;
  compact_mode_ = compact;
  layout_->setDirection(compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
  layout_->setSpacing(compact ? 4 : 3);
  // At width 0 the grips cannot be hit by the mouse, so the panel cannot be dragged in compact
  // mode.
  for (QLabel* grip : {left_grip_, right_grip_}) grip->setFixedWidth(compact ? 0 : dpp::kGripW);
  // Applies the new direction at once, so the panel's size is current when the caller gets true
  // and may want to place it.
  layout_->activate();
  return true;
}

void DrawingPropertiesPanel::mousePressEvent(QMouseEvent* event) {
  // The labels let mouse presses through to the panel, so the child under the pointer tells
  // whether a grip was hit; presses elsewhere go to the base class.
  QWidget* child = childAt(event->position().toPoint());
  if (event->button() != Qt::LeftButton || (child != left_grip_ && child != right_grip_))
    return QFrame::mousePressEvent(event);
  dragging_ = true;
  drag_start_global_ = event->globalPosition().toPoint();
  drag_start_pos_ = pos();
  setCursor(Qt::ClosedHandCursor);
  event->accept();
}

void DrawingPropertiesPanel::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return QFrame::mouseMoveEvent(event);
  // Measured from the start of the drag in global coordinates: the panel moves under the pointer,
  // so local positions would shift with it.
  QPoint next = drag_start_pos_ + (event->globalPosition().toPoint() - drag_start_global_);
  if (QWidget* parent = parentWidget()) {
    // Keeps the panel inside its parent: 300 px wide in an 800 px parent, x stays within 0 to 500.
    // The inner max covers a parent smaller than the panel, where std::clamp would otherwise get
    // an upper limit below the lower one.
    next.setX(std::clamp(next.x(), 0, std::max(0, parent->width() - width())));
    next.setY(std::clamp(next.y(), 0, std::max(0, parent->height() - height())));
  }
  move(next);
  Q_EMIT position_changed(next.x(), next.y());
  event->accept();
}

void DrawingPropertiesPanel::mouseReleaseEvent(QMouseEvent* event) {
  if (!dragging_) return QFrame::mouseReleaseEvent(event);
  dragging_ = false;
  unsetCursor();
  // Sent even if the pointer never moved, so each drag ends with a report of the final position.
  Q_EMIT position_changed(x(), y());
  event->accept();
}

}  // namespace vantrel::charting
