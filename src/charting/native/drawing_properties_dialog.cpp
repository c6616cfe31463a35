/*
 * Builds a form for one drawing kind from copies of its shape and style, and gathers the edited
 * values into a payload. Each editor is registered in a map under a string key, and that map is
 * the link between the two halves: the build step fills it, while colour wiring, the level reset
 * and the payload look editors up in it. A key that was never registered gives null, which is how
 * fields foreign to the kind stay untouched. Stored values are normalised while the form is built,
 * so old or partial styles still open with usable settings.
 */
#include "charting/native/drawing_properties_dialog.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

#include "application/drawings/payloads.h"
#include "charting/native/drawing_properties_inputs.h"
#include "charting/native/fib_levels_editor.h"
#include "charting/native/policy/drawing_style.h"
#include "core/value_rules.h"
#include "ui/widgets/color_swatch_button.h"
#include "ui/widgets/typed_spin_box.h"

namespace vantrel::charting {
namespace drawing_properties_dialog_cpp {

// Used both when a style has no stored levels and by the reset button, so the two give the same
// set.
const double kDefaultFibLevels[] = {0, 0.236, 0.382, 0.5, 0.618, 1};

// Only null takes the fallback; an empty string stays empty, and other values go through to_text.
QString text_of(const Json& value, const QString& fallback = {}) {
  if (value.is_null()) return fallback;
  return to_qstring(to_text(value));
}

// Blank text counts as missing here, unlike in text_of: "  " gives the fallback.
QString text_or(const Json& style, const char* key, const QString& fallback) {
  const QString t = text_of(record_field(style, key)).trimmed();
  return t.isEmpty() ? fallback : t;
}

// The clamp comes before the narrowing to int, so a huge stored number cannot wrap: 5,000,000,000
// becomes 1,000,000. Callers narrow further to their own range.
int whole_or(const Json& value, int fallback) {
  const auto v = to_int(value);
  return v ? static_cast<int>(std::clamp<long long>(*v, -1'000'000, 1'000'000)) : fallback;
}

// Returned without a parent; add_row gives the box its owner.
QSpinBox* spin_box(int low, int high, int value) {
  auto* box = new TypedSpinBox();
  box->setRange(low, high);
  box->setValue(std::clamp(value, low, high));
  return box;
}

QCheckBox* check_box(const QString& text, bool checked) {
  auto* box = new QCheckBox(text);
  box->setChecked(checked);
  return box;
}

// For switches that are on unless the style turns them off: a missing key reads as true, a stored
// false stays false.
bool flag_or_true(const Json& style, const char* key) {
  const Json& v = record_field(style, key);
  return v.is_null() ? true : truthy(v);
}

// Brings stored levels into one form, objects with value, visible and color. Entries may be bare
// numbers or objects: 0.5 becomes {value 0.5, visible true, color of the guide line}. The result
// can be empty when no entry holds a finite number.
Json fib_levels_for_editor(const Json& style) {
  Json raw = record_field(style, "fibLevels");
  if (!raw.is_array() || raw.empty()) {
    raw = Json::array();
    for (double v : kDefaultFibLevels) raw.push_back(v);
  }
  const std::string color = to_std(text_or(style, "strokeColor", FIB_LEVEL_DEFAULT_COLOR));
  Json levels = Json::array();
  for (const Json& entry : raw) {
    std::optional<double> value;
    bool visible = true;
    std::string level_color = color;
    if (entry.is_object()) {
      const Json& v = record_field(entry, "value");
      // "value" wins; "level" is read only when "value" is absent or null.
      value = to_finite(v.is_null() ? record_field(entry, "level") : v);
      const Json& vis = record_field(entry, "visible");
      visible = vis.is_null() ? true : truthy(vis);
      const std::string c = trim(to_text(record_field(entry, "color")));
      if (!c.empty()) level_color = c;
    } else {
      value = to_finite(entry);
    }
    // An entry without a finite number is dropped and the rest keep their order.
    if (!value) continue;
    levels.push_back(Json{{"value", *value}, {"visible", visible}, {"color", level_color}});
  }
  return levels;
}

// A non-empty rrTpLevels list decides by its length, otherwise the tpLevels number does. Missing
// or 0 means 3, negative means 1, and the result is held to 1..10: a list of 14 gives 10, and
// tpLevels of -2 gives 1.
int tp_count(const Json& style) {
  const Json& listed = record_field(style, "rrTpLevels");
  long long n = 0;
  if (listed.is_array() && !listed.empty()) {
    n = static_cast<long long>(listed.size());
  } else {
    const auto v = to_int(record_field(style, "tpLevels"));
    n = !v ? 3 : (*v == 0 ? 3 : std::max(1LL, *v));
  }
  return static_cast<int>(std::clamp(n, 1LL, 10LL));
}

// Returns the item's data rather than its visible label. A null widget also gives the fallback, so
// callers that must not write a default have to check that the control exists first.
QString choice(const QWidget* widget, const QString& fallback) {
  const auto* combo = qobject_cast<const QComboBox*>(widget);
  if (!combo) return fallback;
  const QString v = combo->currentData().toString();
  return v.isEmpty() ? fallback : v;
}

}  // namespace drawing_properties_dialog_cpp

namespace dpd = drawing_properties_dialog_cpp;

// The kind is trimmed and lower-cased once here, so later comparisons can use plain lower-case
// literals. Any theme other than "light" is treated as dark.
DrawingPropertiesDialog::DrawingPropertiesDialog(const QString& kind, const Json& shape, const QString& theme,
                                                 QWidget* parent)
    : QDialog(parent),
      kind_(to_lower(trim(to_std(kind)))),
      shape_(shape.is_object() ? shape : Json::object()),
      style_(shape_style(shape)),
      theme_(theme.trimmed().toLower() == "light" ? "light" : "dark") {
  setWindowTitle(to_qstring(tool_title(kind_) + " Properties"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 14, 14, 14);
  layout->setSpacing(10);
  auto* form = new QFormLayout();
  form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  form->setFormAlignment(Qt::AlignTop);
  form->setHorizontalSpacing(12);
  form->setVerticalSpacing(10);
  layout->addLayout(form);
  _build_specific_controls(form);
  // Has to follow the build step, because it walks the registered controls; a swatch added later
  // would not react to clicks.
  _wire_color_controls();

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel | QDialogButtonBox::Ok, this);
  if (kind_ == "fib") {
    fib_reset_btn_ = buttons->addButton(QStringLiteral("Reset Default"), QDialogButtonBox::ResetRole);
    connect(fib_reset_btn_, &QPushButton::clicked, this,
            &DrawingPropertiesDialog::_reset_fib_levels_to_default);
  }
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  // Applied before the size hint is read, since the style sheet's padding and minimum heights
  // change the space the rows need.
  _apply_theme();
  const QSize hint = sizeHint();
  // 430 is the least starting height: a hint of 300 opens at 430, a hint of 600 at 600.
  resize(520, hint.isValid() ? std::max(hint.height(), 430) : 430);
}

// Null for a key the current kind did not register; the payload and the reset rely on that.
QWidget* DrawingPropertiesDialog::control(const std::string& key) const {
  const auto it = controls_.find(key);
  return it == controls_.end() ? nullptr : it->second;
}

// The dialog owns the editor and the map only points to it. Keys must be unique within a form,
// since a repeated key would replace the earlier pointer and hide that editor from the payload.
void DrawingPropertiesDialog::add_row(QFormLayout* form, const QString& label, const std::string& key,
                                      QWidget* editor) {
  editor->setParent(this);
  form->addRow(label, editor);
  controls_[key] = editor;
}

// Kinds not listed get no rows, and their payload then carries the style unchanged.
void DrawingPropertiesDialog::_build_specific_controls(QFormLayout* form) {
  if (kind_ == "ray" || kind_ == "hline" || kind_ == "trend" || kind_ == "vline") {
    _add_text_annotation_controls(form, false);
  } else if (kind_ == "box" || kind_ == "circle") {
    _add_text_annotation_controls(form, true);
  } else if (kind_ == "text") {
    add_text_controls(form);
  } else if (kind_ == "fib") {
    add_fib_controls(form);
  } else if (kind_ == "rr") {
    add_rr_controls(form);
  }
}

// Remembers both the stored family and the value the picker shows at the start. result_payload
// compares against them to tell a deliberate choice from a picker nobody touched, so the value
// must be read before the user can act.
void DrawingPropertiesDialog::add_font_family(QFormLayout* form, const QString& sample) {
  stored_family_ = dpd::text_of(record_field(style_, "fontFamily")).trimmed();
  SearchComboBox* combo = font_family_combo(stored_family_, sample, this);
  initial_family_value_ = font_family_combo_value(*combo);
  add_row(form, QStringLiteral("Font family"), "fontFamily", combo);
}

// For shapes whose text is an annotation kept in the style; a text drawing keeps its text in the
// shape record instead.
void DrawingPropertiesDialog::_add_text_annotation_controls(QFormLayout* form, bool with_placement) {
  add_row(form, QStringLiteral("Text"), "text", _text_area(dpd::text_of(record_field(style_, "text")), 5));
  add_row(form, QStringLiteral("Text color"), "textColor",
          new ColorSwatchButton(dpd::text_or(style_, "textColor", QStringLiteral("#d9dde3"))));
  // The sample for the font picker comes from the style's text, then the shape's, then the word
  // "Text".
  QString sample = dpd::text_of(record_field(style_, "text")).trimmed();
  if (sample.isEmpty()) sample = dpd::text_of(record_field(shape_, "text")).trimmed();
  add_font_and_alignment(form, sample.isEmpty() ? QStringLiteral("Text") : sample, "right", "middle");
  if (with_placement) {
    add_row(form, QStringLiteral("Placement"), "textPlacement",
            _combo_box({{"Inside", "inside"}, {"Outside", "outside"}},
                       dpd::text_or(style_, "textPlacement", "inside")));
  }
}

// Reads the text from the shape record, matching result_payload, which returns it beside the style
// for this kind.
void DrawingPropertiesDialog::add_text_controls(QFormLayout* form) {
  const QString text = dpd::text_of(record_field(shape_, "text"));
  add_row(form, QStringLiteral("Text"), "text",
          _text_area(text.isEmpty() ? QStringLiteral("Text") : text, 5));
  add_font_and_alignment(form, text.trimmed().isEmpty() ? QStringLiteral("Text") : text, "left", "top");
  add_row(form, QStringLiteral("Direction"), "textDirection",
          _combo_box({{"Auto", "auto"}, {"RTL", "rtl"}, {"LTR", "ltr"}},
                     dpd::text_or(style_, "textDirection", "auto")));
}

// Size, family and the two alignments, whose defaults differ by kind.
void DrawingPropertiesDialog::add_font_and_alignment(QFormLayout* form, const QString& sample,
                                                     const char* align, const char* valign) {
  // A missing size starts at 12; stored sizes are pulled into 6..64, so 3 shows as 6 and 100 as
  // 64.
  add_row(form, QStringLiteral("Font size"), "fontSize",
          dpd::spin_box(6, 64, std::max(6, dpd::whole_or(record_field(style_, "fontSize"), 12))));
  add_font_family(form, sample);
  add_row(form, QStringLiteral("Horizontal Align"), "textAlign",
          _combo_box({{"Left", "left"}, {"Center", "center"}, {"Right", "right"}},
                     dpd::text_or(style_, "textAlign", align)));
  add_row(form, QStringLiteral("Vertical Align"), "textVAlign",
          _combo_box({{"Top", "top"}, {"Middle", "middle"}, {"Bottom", "bottom"}},
                     dpd::text_or(style_, "textVAlign", valign)));
}

void DrawingPropertiesDialog::add_fib_controls(QFormLayout* form) {
  // The control key is "stroke" while the style field is "strokeColor"; the reset and the payload
  // look it up under the control key.
  add_row(form, QStringLiteral("Guide color"), "stroke",
          new ColorSwatchButton(dpd::text_or(style_, "strokeColor", FIB_LEVEL_DEFAULT_COLOR)));
  add_row(form, QStringLiteral("Line width"), "lineWidth",
          dpd::spin_box(1, 8, std::max(1, dpd::whole_or(record_field(style_, "lineWidth"), 1))));
  std::vector<std::pair<QString, QString>> presets;
  for (const LineStylePreset& p : LINE_STYLE_PRESETS)
    presets.emplace_back(to_qstring(p.label), to_qstring(p.id));
  // The style stores a dash pattern, the list works with preset ids. The pattern is mapped to an
  // id here and back again in result_payload.
  add_row(form, QStringLiteral("Line style"), "dash",
          _combo_box(presets, to_qstring(line_style_id_for_dash(record_field(style_, "dash")))));
  add_row(form, QString(), "fibGuideVisible",
          dpd::check_box(QStringLiteral("Show guide line"), dpd::flag_or_true(style_, "fibGuideVisible")));
  add_row(form, QString(), "fibShowText",
          dpd::check_box(QStringLiteral("Show level labels"), dpd::flag_or_true(style_, "fibShowText")));
  add_row(form, QStringLiteral("Label size"), "fibTextSize",
          dpd::spin_box(8, 40, std::max(8, dpd::whole_or(record_field(style_, "fibTextSize"), 8))));
  const Json levels = dpd::fib_levels_for_editor(style_);
  // When no stored level was usable, the editor is handed null instead of an empty array.
  add_row(form, QStringLiteral("Levels"), "fibLevels", new FibLevelsEditor(levels.empty() ? Json() : levels));
}

void DrawingPropertiesDialog::add_rr_controls(QFormLayout* form) {
  add_row(form, QString(), "rrGuideVisible",
          dpd::check_box(QStringLiteral("Show guide line"), dpd::flag_or_true(style_, "rrGuideVisible")));
  add_row(form, QStringLiteral("TP levels"), "tpLevels", dpd::spin_box(1, 10, dpd::tp_count(style_)));
  // Each colour has two style fields: the first is preferred, then the second, then the fixed
  // default. With no buyColor but a tpColor of "#00ff00", the swatch starts at "#00ff00".
  const auto color = [&](const char* key, const char* second, const char* fallback) {
    return dpd::text_or(style_, key, dpd::text_or(style_, second, QString::fromLatin1(fallback)));
  };
  add_row(form, QStringLiteral("Buy color"), "buyColor",
          new ColorSwatchButton(color("buyColor", "tpColor", "#22c55e")));
  add_row(form, QStringLiteral("Sell color"), "sellColor",
          new ColorSwatchButton(color("sellColor", "slColor", "#ef4444")));
  add_row(form, QStringLiteral("Label color"), "labelColor",
          new ColorSwatchButton(color("labelColor", "entryColor", "#d4af37")));
  add_row(form, QStringLiteral("Label size"), "rrTextSize",
          dpd::spin_box(8, 40, std::max(8, dpd::whole_or(record_field(style_, "rrTextSize"), 8))));
}

QPlainTextEdit* DrawingPropertiesDialog::_text_area(const QString& value, int lines) {
  auto* area = new QPlainTextEdit();
  // Tab moves to the next control instead of typing a tab character into the text.
  area->setTabChangesFocus(true);
  area->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  area->setFixedHeight(_text_area_height(lines));
  area->setSizePolicy(QSizePolicy::Expanding, area->sizePolicy().verticalPolicy());
  area->setPlainText(value);
  return area;
}

// Line height is at least 16, or 18 if the font reports no spacing, plus 22 for the frame and
// padding. Five lines at a spacing of 15 give 5 * 16 + 22 = 102 pixels.
int DrawingPropertiesDialog::_text_area_height(int lines) const {
  const int spacing = QFontMetrics(font()).lineSpacing();
  const int line_height = spacing > 0 ? std::max(16, spacing) : 18;
  return line_height * std::max(1, lines) + 22;
}

// The wanted value is lower-cased before the lookup, so option data must be lower case to be
// found. An unknown value selects the first option, which makes the order of the options matter.
SearchComboBox* DrawingPropertiesDialog::_combo_box(const std::vector<std::pair<QString, QString>>& options,
                                                    const QString& value) {
  auto* combo = new SearchComboBox();
  for (const auto& [label, data] : options) combo->addItem(label, data);
  const int index = combo->findData(value.trimmed().toLower());
  combo->setCurrentIndex(index >= 0 ? index : 0);
  return combo;
}

void DrawingPropertiesDialog::_wire_color_controls() {
  for (const auto& [key, widget] : controls_) {
    if (auto* swatch = qobject_cast<ColorSwatchButton*>(widget)) {
      // The lambda captures the swatch pointer itself, so each button opens the picker for its own
      // colour.
      connect(swatch, &QPushButton::clicked, this, [this, swatch] { _open_color_dialog_for(swatch); });
    }
  }
}

void DrawingPropertiesDialog::_open_color_dialog_for(ColorSwatchButton* swatch) {
  // exec() runs a nested event loop in which the swatch could be destroyed; the guarded pointer
  // turns null in that case and the choice is dropped.
  QPointer<ColorSwatchButton> guard(swatch);
  QColorDialog dialog(swatch->color(), this);
  dialog.setWindowTitle(QStringLiteral("Choose Color"));
  dialog.setOption(QColorDialog::ShowAlphaChannel, false);
  if (dialog.exec() != QDialog::Accepted || !guard) return;
  const QColor chosen = dialog.selectedColor();
  // name() gives "#rrggbb" without alpha, in line with the alpha option being off.
  if (chosen.isValid()) guard->setColor(chosen.name());
}

// Only the editor changes; the new levels reach the drawing through result_payload. The levels
// take the colour the guide swatch shows now, including a change not yet confirmed, and all become
// visible.
void DrawingPropertiesDialog::_reset_fib_levels_to_default() {
  auto* editor = qobject_cast<FibLevelsEditor*>(control("fibLevels"));
  if (!editor) return;
  const auto* swatch = qobject_cast<ColorSwatchButton*>(control("stroke"));
  const std::string color = swatch ? to_std(swatch->colorName()) : FIB_LEVEL_DEFAULT_COLOR;
  Json levels = Json::array();
  for (double v : dpd::kDefaultFibLevels)
    levels.push_back(Json{{"value", v}, {"visible", true}, {"color", color}});
  editor->set_levels(levels);
}

// Starts from a copy of the original style and overwrites only fields that have a control, so
// settings this dialog does not show survive. It changes no member and can be called repeatedly.
Json DrawingPropertiesDialog::result_payload() const {
  Json style = style_;
  Json payload = Json::object();
  // This helper and the next return nothing when the control is absent or of another type, so the
  // writes below skip that field.
  const auto swatch = [&](const char* key) -> std::optional<std::string> {
    const auto* s = qobject_cast<const ColorSwatchButton*>(control(key));
    return s ? std::optional<std::string>(to_std(s->colorName())) : std::nullopt;
  };
  const auto spin = [&](const char* key) -> std::optional<int> {
    const auto* s = qobject_cast<const QSpinBox*>(control(key));
    return s ? std::optional<int>(s->value()) : std::nullopt;
  };
  const auto check = [&](const char* key, const char* style_key) {
    if (const auto* c = qobject_cast<const QCheckBox*>(control(key))) style[style_key] = c->isChecked();
  };
  if (auto c = swatch("stroke")) style["strokeColor"] = *c;
  if (auto c = swatch("textColor")) style["textColor"] = *c;
  if (auto v = spin("lineWidth")) style["lineWidth"] = *v;
  // The existence check is needed because choice() would answer "solid" for an absent control and
  // overwrite the dash of kinds that have no such row.
  if (control("dash"))
    style["dash"] = dash_pattern_for_line_style_id(to_std(dpd::choice(control("dash"), "solid")));
  if (const auto* area = qobject_cast<const QPlainTextEdit*>(control("text"))) {
    const std::string text = to_std(area->toPlainText());
    if (kind_ == "text") {
      // Only a completely empty text is replaced; one made of spaces is returned as typed.
      payload["text"] = text.empty() ? "Text" : text;
    } else {
      style["text"] = text;
    }
  }
  if (auto v = spin("fontSize")) style["fontSize"] = *v;
  if (const auto* combo = qobject_cast<const QComboBox*>(control("fontFamily"))) {
    const QString value = font_family_combo_value(*combo);
    // True when the picker still shows its starting value and the stored family is not among its
    // entries. The stored name is then written back, so pressing OK for another change does not
    // swap the font for the one the picker happened to show.
    const bool untouched =
        value == initial_family_value_ && !stored_family_.isEmpty() &&
        combo->findData(stored_family_, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0;
    style["fontFamily"] = to_std(untouched ? stored_family_ : value);
  }
  // As with the dash, the alignment, direction and placement fields are written only if their row
  // exists, which keeps choice()'s fallback out of other kinds' styles.
  if (control("textAlign")) style["textAlign"] = to_std(dpd::choice(control("textAlign"), "right"));
  if (control("textVAlign")) style["textVAlign"] = to_std(dpd::choice(control("textVAlign"), "middle"));
  if (control("textDirection"))
    style["textDirection"] = to_std(dpd::choice(control("textDirection"), "auto"));
  if (control("textPlacement"))
    style["textPlacement"] = to_std(dpd::choice(control("textPlacement"), "inside"));
  check("fibShowText", "fibShowText");
  if (auto v = spin("fibTextSize")) style["fibTextSize"] = *v;
  check("fibGuideVisible", "fibGuideVisible");
  check("rrGuideVisible", "rrGuideVisible");
  if (const auto* editor = qobject_cast<const FibLevelsEditor*>(control("fibLevels"))) {
    const Json levels = editor->levels();
    // An empty list is not written, so the levels already in the style remain.
    if (levels.is_array() && !levels.empty()) style["fibLevels"] = levels;
  }
  if (auto v = spin("tpLevels")) {
    const int n = std::max(1, *v);
    Json tps = Json::array();
    // A count of 3 gives levels with the values 1, 2 and 3, all visible.
    for (int i = 1; i <= n; ++i) tps.push_back(Json{{"value", static_cast<double>(i)}, {"visible", true}});
    style["tpLevels"] = n;
    // Count and list are written together because tp_count prefers the list's length; an old list
    // left beside a new count would win at the next opening.
    style["rrTpLevels"] = std::move(tps);
  }
  // Both fields of each pair get the same colour, so a reader of either name sees the edit.
  if (auto c = swatch("buyColor")) style["buyColor"] = style["tpColor"] = *c;
  if (auto c = swatch("sellColor")) style["sellColor"] = style["slColor"] = *c;
  if (auto c = swatch("labelColor")) style["labelColor"] = style["entryColor"] = *c;
  if (auto v = spin("rrTextSize")) style["rrTextSize"] = *v;
  // Moved in last, after every edit above; style must not be used past this point.
  payload["style"] = std::move(style);
  return payload;
}

// The sheet is filled by position: %1 background, %2 text, %3 input background, %4 border.
// Reordering the arguments of arg() would recolour the whole dialog.
void DrawingPropertiesDialog::_apply_theme() {
  const bool light = theme_ == "light";
  const QString bg = light ? "#ffffff" : "#0f141b";
  const QString fg = light ? "#0f172a" : "#f8fafc";
  const QString input_bg = light ? "#ffffff" : "rgba(255,255,255,0.05)";
  const QString border = light ? "rgba(0,0,0,0.16)" : "rgba(255,255,255,0.15)";
  setStyleSheet(
      QStringLiteral(
          "QDialog { background: %1; color: %2; }"
          "QLineEdit, QTextEdit, QPlainTextEdit, QSpinBox, QDoubleSpinBox, QFontComboBox, QComboBox {"
          " background: %3; border: 1px solid %4; border-radius: 8px; padding: 4px 8px; color: %2;"
          " min-height: 28px; }"
          "QComboBox QLineEdit { background: %3; color: %2; selection-background-color: %2;"
          " selection-color: %1; border: none; padding: 0px; }"
          "QComboBox QAbstractItemView { background: %1; color: %2; border: 1px solid %4;"
          " selection-background-color: %4; selection-color: %2; }"
          "QCheckBox, QLabel { color: %2; }"
          // The level rows sit in a scroll area whose viewport would keep
          // the application's light palette.
          "QScrollArea, QScrollArea > QWidget > QWidget { background: %1; }"
          "QDialogButtonBox QPushButton { background: %3; border: 1px solid %4; border-radius: 8px;"
          " padding: 6px 10px; color: %2; }")
          .arg(bg, fg, input_bg, border));
}

}  // namespace vantrel::charting
