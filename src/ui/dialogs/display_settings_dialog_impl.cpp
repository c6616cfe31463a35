#include "ui/dialogs/display_settings_dialog_impl.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "core/display_settings.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "ui/widgets/better_combo_box.h"
#include "ui/dialogs/settings_dialog_parts.h"

namespace vantrel {

namespace display_settings_dialog_impl_cpp {

namespace ds = display_settings;

struct SliderRow {
  const char* key;
  const char* label;
  double lo;
  double hi;
};

// Row order; the sections below cut it into their ranges.
constexpr SliderRow SLIDER_ROWS[] = {
    {ds::PRESET_UI_SCALE_KEY, "Overall UI scale (applies after restart)", 0.5, 1.5},
    {"topBarScale", "Menu and header tools size", ds::MIN_TOP_BAR_SCALE, ds::MAX_TOP_BAR_SCALE},
    {"chartNotificationScale", "Notification panel", ds::MIN_CHART_DISPLAY_SCALE,
     ds::MAX_CHART_DISPLAY_SCALE},
    {"chartHeaderScale", "Chart top controls", ds::MIN_CHART_DISPLAY_SCALE, ds::MAX_CHART_DISPLAY_SCALE},
    {"chartToolsScale", "Chart tools panel", ds::MIN_CHART_DISPLAY_SCALE, ds::MAX_CHART_DISPLAY_SCALE},
    {"tradePanelScale", "Trade panel", ds::MIN_CHART_DISPLAY_SCALE, ds::MAX_CHART_DISPLAY_SCALE},
    {"ohlcvPanelScale", "OHLCV panel", ds::MIN_CHART_DISPLAY_SCALE, ds::MAX_CHART_DISPLAY_SCALE},
    {"spreadPanelScale", "Spread panel", ds::MIN_CHART_DISPLAY_SCALE, ds::MAX_CHART_DISPLAY_SCALE},
    {"priceAxisFontScale", "Price axis numbers", ds::MIN_CHART_DISPLAY_SCALE, ds::MAX_CHART_DISPLAY_SCALE},
    {"timeAxisFontScale", "Time axis numbers", ds::MIN_CHART_DISPLAY_SCALE, ds::MAX_CHART_DISPLAY_SCALE},
    {"axisTagsScale", "Axis tags and tool labels", ds::MIN_CHART_DISPLAY_SCALE, ds::MAX_CHART_DISPLAY_SCALE},
    {"sdwButtonsScale", "Bottom S/D/W buttons", ds::MIN_CHART_DISPLAY_SCALE, ds::MAX_CHART_DISPLAY_SCALE},
    {"dockTabsScale", "Dock tabs size", ds::MIN_CHART_DISPLAY_SCALE, ds::MAX_CHART_DISPLAY_SCALE},
    {"dockContentScale", "Dock panels and modal content", ds::MIN_CHART_DISPLAY_SCALE,
     ds::MAX_CHART_DISPLAY_SCALE},
    {"bandwidthLabelScale", "Bandwidth label", ds::MIN_CHART_DISPLAY_SCALE, ds::MAX_CHART_DISPLAY_SCALE},
};

struct Section {
  const char* title;
  int first_row;
  int end_row;
};
constexpr Section SECTIONS[] = {
    {"Global Display Zoom", 0, 1}, {"Application Header", 1, 2}, {"Chart Panels", 2, 8},
    {"Chart Axes", 8, 12},         {"Dock Panels", 12, 14},      {"Status Bar", 14, 15},
};

int percent_of(double value) {
  return static_cast<int>(round_half_even(value * 100.0));
}

// Unicode case folding, as the preset normaliser compares names.
QString folded(const std::string& name) {
  return to_qstring(trim(name)).toCaseFolded();
}

std::string name_of(const Json& preset) {
  return preset.is_object() ? to_text(json_member(preset, "name")) : std::string();
}

QString display_settings_stylesheet(bool dark) {
  const char* border = dark ? "rgba(255,213,74,42)" : "rgba(0,0,0,40)";
  const char* background = dark ? "rgba(255,255,255,5)" : "rgba(0,0,0,4)";
  const char* title = dark ? "#FFD54A" : "#111827";
  const char* small = dark ? "#b9b4a7" : "#4b5563";
  return QStringLiteral(
             "QLabel#displaySettingsHeading { color: %3; font-size: 15px; font-weight: 800; }"
             "QFrame#displayPresetPanel, QFrame#displaySettingsSection {"
             " border: 1px solid %1; border-radius: 8px; background: %2; }"
             "QLabel#displaySectionTitle { color: %3; font-size: 12px; font-weight: 800;"
             " border: none; background: transparent; }"
             "QLabel#displaySmallLabel { color: %4; font-size: 11px; font-weight: 700;"
             " border: none; background: transparent; }"
             "QLabel#displayPresetStatus { color: %4; font-size: 11px; border: none; background: "
             "transparent; }"
             "QFrame#displaySettingsSection QLabel, QFrame#displaySettingsSection QSlider,"
             " QFrame#displayPresetPanel QLabel { background: transparent; }"
             "QPushButton#displayBuiltinPreset { text-align: left; padding: 6px 10px; }"
             "QScrollArea#displaySettingsScroll, QWidget#displaySettingsScrollBody {"
             " background: transparent; border: none; }"
             "QLineEdit#displayPresetName, QComboBox#displayPresetCombo { padding: 4px 8px; }")
      .arg(QLatin1String(border), QLatin1String(background), QLatin1String(title), QLatin1String(small));
}

}  // namespace display_settings_dialog_impl_cpp

QString display_percent_text(double value) {
  if (std::isnan(value) || std::isinf(value)) return QStringLiteral("100%");
  return QString::number(display_settings_dialog_impl_cpp::percent_of(value)) + QLatin1Char('%');
}

DisplaySettingsDialogImpl::DisplaySettingsDialogImpl(const DisplaySettingsDialogArgs& args)
    : DisplaySettingsDialog(args.parent), preview_(args.preview), presets_changed_(args.presets_changed) {
  const QString mode = args.theme.trimmed().toLower();
  dark_ = mode.isEmpty() || mode == QLatin1String("dark");
  settings_ = display_settings::normalize_display_settings(args.settings);
  ui_scale_ = display_settings::normalize_display_ui_scale_factor(Json(args.ui_scale_factor));
  presets_ = display_settings::normalize_display_custom_presets(args.custom_presets);
  _build();
  _set_sliders_from_values();
  _refill_presets(QString());
  _apply_visual_style();
}

Json DisplaySettingsDialogImpl::get_settings() const {
  return display_settings::normalize_display_settings(settings_);
}

double DisplaySettingsDialogImpl::get_ui_scale_factor() const {
  return display_settings::normalize_display_ui_scale_factor(Json(ui_scale_));
}

QSlider* DisplaySettingsDialogImpl::slider(const std::string& key) const {
  const auto it = sliders_.find(key);
  return it == sliders_.end() ? nullptr : it->second;
}

QLabel* DisplaySettingsDialogImpl::value_label(const std::string& key) const {
  const auto it = value_labels_.find(key);
  return it == value_labels_.end() ? nullptr : it->second;
}

QPushButton* DisplaySettingsDialogImpl::preset_button(int index) const {
  if (index < 0 || index >= static_cast<int>(std::size(preset_buttons_))) return nullptr;
  return preset_buttons_[index];
}

// ---- building

void DisplaySettingsDialogImpl::_build() {
  setObjectName(QStringLiteral("displaySettingsDialog"));
  setWindowTitle(QStringLiteral("Display Settings"));
  setModal(true);
  resize(1180, 760);
  setMinimumSize(980, 640);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(14, 14, 14, 12);
  root->setSpacing(10);
  auto* heading = new QLabel(QStringLiteral("Display Settings"), this);
  heading->setObjectName(QStringLiteral("displaySettingsHeading"));
  root->addWidget(heading);

  auto* body = new QHBoxLayout();
  body->setSpacing(10);
  body->addWidget(_build_preset_panel());
  body->addWidget(_build_sections(), 1);
  root->addLayout(body, 1);

  const ResetCancelSave buttons = add_reset_cancel_save(this, root);
  reset_ = buttons.reset;
  cancel_ = buttons.cancel;
  save_ = buttons.save;

  connect(reset_, &QPushButton::clicked, this, [this] { _reset_to_defaults(); });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(save_, &QPushButton::clicked, this, &QDialog::accept);
}

QFrame* DisplaySettingsDialogImpl::_build_preset_panel() {
  auto* panel = new QFrame(this);
  panel->setObjectName(QStringLiteral("displayPresetPanel"));
  panel->setFixedWidth(285);
  auto* layout = new QVBoxLayout(panel);
  const auto title = [panel](const char* text) {
    auto* label = new QLabel(QString::fromLatin1(text), panel);
    label->setObjectName(QStringLiteral("displaySectionTitle"));
    return label;
  };
  // Enter always means Save: nothing in this panel may become the default button.
  const auto panel_button = [panel](const QString& text) {
    auto* button = new QPushButton(text, panel);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
  };

  layout->addWidget(title("Built-in Presets"));
  for (int i = 0; i < static_cast<int>(std::size(DISPLAY_PRESETS)); ++i) {
    QPushButton* button = panel_button(QString::fromLatin1(DISPLAY_PRESETS[i].name));
    button->setObjectName(QStringLiteral("displayBuiltinPreset"));
    button->setMinimumHeight(34);
    connect(button, &QPushButton::clicked, this, [this, i] { _apply_builtin_preset(i); });
    preset_buttons_[i] = button;
    layout->addWidget(button);
  }
  layout->addSpacing(10);
  layout->addWidget(title("Saved Presets"));

  auto* combo_row = new QHBoxLayout();
  combo_ = new BetterComboBox(panel);
  combo_->setObjectName(QStringLiteral("displayPresetCombo"));
  combo_->setMinimumHeight(32);
  load_ = panel_button(QStringLiteral("Load"));
  combo_row->addWidget(combo_, 1);
  combo_row->addWidget(load_);
  layout->addLayout(combo_row);

  auto* save_as = new QLabel(QStringLiteral("Save current as"), panel);
  save_as->setObjectName(QStringLiteral("displaySmallLabel"));
  layout->addWidget(save_as);
  name_ = new QLineEdit(panel);
  name_->setObjectName(QStringLiteral("displayPresetName"));
  name_->setPlaceholderText(QStringLiteral("Preset name"));
  name_->setMinimumHeight(32);
  layout->addWidget(name_);

  auto* save_row = new QHBoxLayout();
  save_current_ = panel_button(QStringLiteral("Save Current"));
  delete_ = panel_button(QStringLiteral("Delete"));
  save_row->addWidget(save_current_, 1);
  save_row->addWidget(delete_);
  layout->addLayout(save_row);

  status_ = new QLabel(panel);
  status_->setObjectName(QStringLiteral("displayPresetStatus"));
  status_->setWordWrap(true);
  layout->addWidget(status_);
  layout->addStretch(1);

  connect(combo_, &QComboBox::currentIndexChanged, this, [this](int index) { _on_preset_chosen(index); });
  connect(load_, &QPushButton::clicked, this, [this] { _load_selected_preset(); });
  connect(save_current_, &QPushButton::clicked, this, [this] { _save_current_preset(); });
  connect(delete_, &QPushButton::clicked, this, [this] { _delete_selected_preset(); });
  return panel;
}

QWidget* DisplaySettingsDialogImpl::_build_sections() {
  using namespace display_settings_dialog_impl_cpp;
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("displaySettingsScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  auto* content = new QWidget(scroll);
  content->setObjectName(QStringLiteral("displaySettingsScrollBody"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  for (const Section& section : SECTIONS)
    _add_section(column, section.title, section.first_row, section.end_row);
  column->addStretch(1);
  scroll->setWidget(content);
  return scroll;
}

void DisplaySettingsDialogImpl::_add_section(QVBoxLayout* column, const char* title, int first_row,
                                             int end_row) {
  using namespace display_settings_dialog_impl_cpp;
  QWidget* content = column->parentWidget();
  auto* frame = new QFrame(content);
  frame->setObjectName(QStringLiteral("displaySettingsSection"));
  auto* grid = new QGridLayout(frame);
  grid->setContentsMargins(12, 10, 12, 10);
  grid->setHorizontalSpacing(14);
  grid->setVerticalSpacing(7);
  grid->setColumnMinimumWidth(0, 250);
  grid->setColumnStretch(1, 1);
  auto* heading = new QLabel(QString::fromLatin1(title), frame);
  heading->setObjectName(QStringLiteral("displaySectionTitle"));
  grid->addWidget(heading, 0, 0, 1, 3);
  for (int r = first_row; r < end_row; ++r) {
    const SliderRow& row = SLIDER_ROWS[r];
    const std::string key = row.key;
    auto* label = new QLabel(QString::fromLatin1(row.label), frame);
    label->setMinimumWidth(240);
    auto* slider = new QSlider(Qt::Horizontal, frame);
    slider->setRange(percent_of(row.lo), percent_of(row.hi));
    slider->setSingleStep(1);
    slider->setPageStep(5);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setTickInterval(10);
    // A drag reports once, on release, so the window re-applies once.
    slider->setTracking(false);
    slider->setMinimumWidth(430);
    auto* value = new QLabel(frame);
    value->setMinimumWidth(58);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const int grid_row = r - first_row + 1;
    grid->addWidget(label, grid_row, 0);
    grid->addWidget(slider, grid_row, 1);
    grid->addWidget(value, grid_row, 2);
    sliders_[key] = slider;
    value_labels_[key] = value;
    connect(slider, &QSlider::valueChanged, this,
            [this, key](int position) { _on_slider_value(key, position); });
  }
  column->addWidget(frame);
}

// ---- values

void DisplaySettingsDialogImpl::_on_slider_value(const std::string& key, int position) {
  if (updating_) return;
  double value = position / 100.0;
  if (key == display_settings::PRESET_UI_SCALE_KEY) {
    ui_scale_ = display_settings::normalize_display_ui_scale_factor(Json(value));
    value = ui_scale_;
  } else {
    settings_[key] = value;
  }
  value_labels_.at(key)->setText(display_percent_text(value));
  status_->setText(QStringLiteral("Custom values"));
  _emit_preview();
}

void DisplaySettingsDialogImpl::_set_sliders_from_values() {
  using namespace display_settings_dialog_impl_cpp;
  const bool was_updating = updating_;
  updating_ = true;
  for (const SliderRow& row : SLIDER_ROWS) {
    const std::string key = row.key;
    const double value = key == display_settings::PRESET_UI_SCALE_KEY
                             ? ui_scale_
                             : to_number_or(json_member(settings_, row.key), 1.0);
    QSlider* slider = sliders_.at(key);
    slider->setValue(std::clamp(percent_of(value), slider->minimum(), slider->maximum()));
    value_labels_.at(key)->setText(display_percent_text(value));
  }
  updating_ = was_updating;
}

void DisplaySettingsDialogImpl::_apply_values(const Json& values) {
  updating_ = true;
  Json merged = display_settings::default_display_settings();
  if (values.is_object()) {
    for (auto it = values.begin(); it != values.end(); ++it) merged[it.key()] = it.value();
  }
  settings_ = display_settings::normalize_display_settings(merged);
  if (values.is_object() && values.contains(display_settings::PRESET_UI_SCALE_KEY))
    ui_scale_ =
        display_settings::normalize_display_ui_scale_factor(values.at(display_settings::PRESET_UI_SCALE_KEY));
  _set_sliders_from_values();
  updating_ = false;
  _emit_preview();
}

void DisplaySettingsDialogImpl::_apply_builtin_preset(int index) {
  const DisplayPreset& preset = DISPLAY_PRESETS[index];
  Json values = Json::object();
  values[display_settings::PRESET_UI_SCALE_KEY] = preset.ui_scale;
  for (const auto& k : display_settings::DISPLAY_SCALE_KEYS) values[k.key] = preset.detail_scale;
  _apply_values(values);
  status_->setText(QStringLiteral("Applied: %1").arg(QString::fromLatin1(preset.name)));
}

void DisplaySettingsDialogImpl::_reset_to_defaults() {
  updating_ = true;
  settings_ = display_settings::default_display_settings();
  ui_scale_ = 1.0;
  _set_sliders_from_values();
  updating_ = false;
  status_->setText(QStringLiteral("Reset to defaults"));
  _emit_preview();
}

// ---- saved presets

void DisplaySettingsDialogImpl::_refill_presets(const QString& select_name) {
  presets_ = display_settings::normalize_display_custom_presets(presets_);
  {
    const QSignalBlocker blocker(combo_);
    combo_->clear();
    for (int i = 0; i < static_cast<int>(presets_.size()); ++i)
      combo_->addItem(to_qstring(display_settings_dialog_impl_cpp::name_of(presets_[i])), i);
    if (presets_.empty()) combo_->addItem(QString::fromLatin1(NO_SAVED_PRESETS), -1);
    if (!select_name.isEmpty()) {
      const QString wanted = select_name.trimmed().toCaseFolded();
      for (int i = 0; i < combo_->count(); ++i) {
        if (combo_->itemText(i).trimmed().toCaseFolded() == wanted) {
          combo_->setCurrentIndex(i);
          break;
        }
      }
    }
  }
  const bool any = !presets_.empty();
  load_->setEnabled(any);
  delete_->setEnabled(any);
  if (any) {
    name_->setText(combo_->currentText());
  } else {
    name_->clear();
  }
}

void DisplaySettingsDialogImpl::_on_preset_chosen(int index) {
  if (updating_) return;
  const QString text = combo_->itemText(index);
  if (text.isEmpty() || text == QLatin1String(NO_SAVED_PRESETS)) return;
  name_->setText(text);
  status_->setText(QStringLiteral("Selected: %1").arg(text));
}

void DisplaySettingsDialogImpl::_load_selected_preset() {
  const int at = combo_->currentData().isValid() ? combo_->currentData().toInt() : -1;
  const QString name = combo_->currentText().trimmed();
  const Json* values = at >= 0 && at < static_cast<int>(presets_.size())
                           ? &json_member(presets_[static_cast<std::size_t>(at)], "settings")
                           : nullptr;
  if (!values || !values->is_object() || values->empty() || name.isEmpty() ||
      name == QLatin1String(NO_SAVED_PRESETS)) {
    status_->setText(QStringLiteral("No saved preset selected"));
    return;
  }
  _apply_values(Json(*values));
  status_->setText(QStringLiteral("Loaded: %1").arg(name));
}

void DisplaySettingsDialogImpl::_save_current_preset() {
  using namespace display_settings_dialog_impl_cpp;
  const std::string name =
      left_chars(trim(name_->text().toStdString()), display_settings::MAX_DISPLAY_PRESET_NAME_CHARS);
  const QString shown = to_qstring(name);
  if (name.empty()) {
    name_->setFocus();
    status_->setText(QStringLiteral("Enter a preset name first"));
    return;
  }
  Json values = display_settings::normalize_display_settings(settings_);
  values[display_settings::PRESET_UI_SCALE_KEY] = get_ui_scale_factor();
  Json list = display_settings::normalize_display_custom_presets(presets_);
  const QString wanted = folded(name);
  bool replaced = false;
  for (Json& preset : list) {
    if (folded(name_of(preset)) != wanted) continue;
    preset = Json{{"name", name}, {"settings", values}};
    replaced = true;
    break;
  }
  if (!replaced) {
    // The normaliser keeps the first twenty, so a new one would be dropped.
    if (static_cast<int>(list.size()) >= display_settings::MAX_DISPLAY_CUSTOM_PRESETS) {
      status_->setText(QStringLiteral("At most %1 saved presets; delete one first.")
                           .arg(display_settings::MAX_DISPLAY_CUSTOM_PRESETS));
      return;
    }
    list.push_back(Json{{"name", name}, {"settings", values}});
  }
  presets_ = display_settings::normalize_display_custom_presets(list);
  _refill_presets(shown);
  _emit_presets_changed();
  status_->setText(QStringLiteral("Saved: %1").arg(shown));
}

void DisplaySettingsDialogImpl::_delete_selected_preset() {
  using namespace display_settings_dialog_impl_cpp;
  const QString name = combo_->currentText().trimmed();
  if (name.isEmpty() || name == QLatin1String(NO_SAVED_PRESETS)) return;
  const QString wanted = name.toCaseFolded();
  Json kept = Json::array();
  for (const Json& preset : display_settings::normalize_display_custom_presets(presets_)) {
    if (folded(name_of(preset)) != wanted) kept.push_back(preset);
  }
  presets_ = display_settings::normalize_display_custom_presets(kept);
  _refill_presets(QString());
  _emit_presets_changed();
  status_->setText(QStringLiteral("Deleted: %1").arg(name));
}

// ---- callbacks

void DisplaySettingsDialogImpl::_emit_preview() {
  if (!preview_) return;
  const Json settings = get_settings();
  (void)capture("DisplaySettingsDialog.preview", [&] { preview_(settings); });
}

void DisplaySettingsDialogImpl::_emit_presets_changed() {
  if (!presets_changed_) return;
  const Json presets = presets_;
  (void)capture("DisplaySettingsDialog.presets_changed", [&] { presets_changed_(presets); });
}

void DisplaySettingsDialogImpl::_apply_visual_style() {
  setStyleSheet(display_settings_dialog_impl_cpp::display_settings_stylesheet(dark_));
}

DisplaySettingsDialog* make_display_settings_dialog(const DisplaySettingsDialogArgs& args) {
  return new DisplaySettingsDialogImpl(args);
}

}  // namespace vantrel
