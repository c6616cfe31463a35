#include "ui/dialogs/chart_panel_settings_dialog.h"

#include <QCheckBox>
#include <QColor>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QShowEvent>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "core/result.h"
#include "core/value_rules.h"
#include "theming/palette.h"
#include "ui/common/shell_dialogs.h"
#include "ui/dialogs/settings_dialog_parts.h"
#include "ui/widgets/better_combo_box.h"
#include "ui/widgets/typed_spin_box.h"

namespace vantrel {

namespace chart_panel_settings_dialog_cpp {

// A stored colour as the buttons show it: its text, else the fallback.
QString color_or(const Json& section, const char* key, const char* fallback) {
  const Json& value = json_member(section, key);
  const QString text = value.is_string() ? to_qstring(value.get<std::string>()).trimmed() : QString();
  return text.isEmpty() ? QString::fromLatin1(fallback) : text;
}

QString hex_of(int r, int g, int b) {
  return QColor(r, g, b).name(QColor::HexRgb).toUpper();
}

}  // namespace chart_panel_settings_dialog_cpp

namespace chart_panel_settings_dialog {

std::pair<QString, double> parse_color_alpha(const QString& text) {
  using namespace chart_panel_settings_dialog_cpp;
  const QString t = text.trimmed();
  const std::pair<QString, double> black{QStringLiteral("#000000"), 1.0};
  if (t.isEmpty()) return black;
  static const QRegularExpression functional(
      QStringLiteral(
          R"(^rgba?\s*\(\s*(\d{1,3})\s*,\s*(\d{1,3})\s*,\s*(\d{1,3})\s*(?:,\s*([0-9.]+)\s*)?\)\s*$)"),
      QRegularExpression::CaseInsensitiveOption);
  if (const QRegularExpressionMatch m = functional.match(t); m.hasMatch()) {
    const auto channel = [&m](int i) { return std::clamp(m.captured(i).toInt(), 0, 255); };
    double alpha = 1.0;
    if (m.hasCaptured(4) && !m.captured(4).isEmpty())
      alpha = std::clamp(to_number(std::string_view(m.captured(4).toStdString())).value_or(1.0), 0.0, 1.0);
    return {hex_of(channel(1), channel(2), channel(3)), alpha};
  }
  static const QRegularExpression short_hex(QStringLiteral("^#[0-9A-Fa-f]{3}$"));
  static const QRegularExpression long_hex(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
  if (short_hex.match(t).hasMatch()) return {expand_short_hex(t).toUpper(), 1.0};
  if (long_hex.match(t).hasMatch()) return {t.toUpper(), 1.0};
  const QColor named = QColor::fromString(t);
  if (named.isValid()) return {named.name(QColor::HexRgb).toUpper(), 1.0};
  return black;
}

QString grid_color_text(const QString& color, double opacity) {
  const double alpha = std::isnan(opacity) ? 1.0 : std::clamp(opacity, 0.0, 1.0);
  const QColor base(parse_color_alpha(color).first);
  return QStringLiteral("rgba(%1,%2,%3,%4)")
      .arg(base.red())
      .arg(base.green())
      .arg(base.blue())
      .arg(QString::fromStdString(format_double(alpha)));
}

int chart_type_index(const QString& stored) {
  const QString text = stored.isEmpty() ? QStringLiteral("Candlestick") : stored;
  const QStringList words =
      text.toLower().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
  const int candlestick = 1;
  if (words.isEmpty()) return candlestick;
  for (int i = 0; i < static_cast<int>(std::size(CHART_TYPES)); ++i) {
    if (QString::fromLatin1(CHART_TYPES[i]).toLower().startsWith(words.first())) return i;
  }
  return candlestick;
}

}  // namespace chart_panel_settings_dialog

// What a missing value shows. At construction every colour falls back to
// white and the grid to opaque black; Reset and Cancel use the defaults of
// the settings model.
struct ChartPanelSettingsDialog::Fallbacks {
  const char* up;
  const char* down;
  const char* price_time_text;
  const char* background;
  const char* grid;
  const char* last_price_text;
};

namespace chart_panel_settings_dialog_cpp {

constexpr const char* WHITE = "#FFFFFF";

}  // namespace chart_panel_settings_dialog_cpp

ChartPanelSettingsDialog::ChartPanelSettingsDialog(const ChartPanelSettingsDialogArgs& args)
    : QDialog(args.parent),
      opened_(args.current.is_object() ? args.current : Json::object()),
      defaults_(args.defaults.is_object() ? args.defaults : Json::object()),
      preview_(args.preview),
      prompts_(args.prompts) {
  using namespace chart_panel_settings_dialog_cpp;
  const QString mode = args.theme.trimmed().toLower();
  dark_ = mode.isEmpty() || mode == QLatin1String("dark");

  setObjectName(QStringLiteral("chartPanelSettingsDialog"));
  setWindowTitle(QStringLiteral("Chart Panel Settings"));
  setModal(true);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(10, 10, 10, 10);
  root->setSpacing(8);
  auto* heading = new QLabel(QStringLiteral("Chart Panel"), this);
  heading->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: bold;"));
  root->addWidget(heading);

  tabs_ = new QTabWidget(this);
  tabs_->setDocumentMode(true);
  tabs_->setElideMode(Qt::ElideRight);
  tabs_->addTab(_build_theme_tab(light_), QStringLiteral("Day"));
  tabs_->addTab(_build_theme_tab(dark_controls_), QStringLiteral("Night"));
  tabs_->addTab(_build_shared_tab(), QStringLiteral("Shared"));
  tabs_->setCurrentIndex(dark_ ? 1 : 0);
  root->addWidget(tabs_);

  const ResetCancelSave buttons = add_reset_cancel_save(this, root);
  reset_ = buttons.reset;
  cancel_ = buttons.cancel;
  save_ = buttons.save;
  connect(reset_, &QPushButton::clicked, this, [this] { _on_reset(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { _on_cancel(); });
  connect(save_, &QPushButton::clicked, this, &QDialog::accept);

  const Fallbacks shown{WHITE, WHITE, WHITE, WHITE, "", WHITE};
  _set_controls(opened_, shown, shown);
  _apply_visual_style();
  _emit_preview();
}

// ---- building

QWidget* ChartPanelSettingsDialog::_build_theme_tab(ThemeControls& c) {
  auto* page = new QWidget(tabs_);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(8);
  const auto row = [&](const char* label, std::initializer_list<QWidget*> widgets) {
    auto* line = new QHBoxLayout();
    line->setSpacing(10);
    line->addWidget(new QLabel(QString::fromLatin1(label), page));
    line->addStretch(1);
    for (QWidget* widget : widgets) line->addWidget(widget);
    layout->addLayout(line);
  };

  auto* type = new BetterComboBox(page);
  for (const char* name : CHART_TYPES) type->addItem(QString::fromLatin1(name));
  type->setFixedWidth(160);
  c.chart_type = type;
  c.up = _color_button(page);
  c.down = _color_button(page);
  c.price_time_text = _color_button(page);
  c.background = _color_button(page);
  c.grid = _color_button(page);
  c.grid_opacity = new TypedDoubleSpinBox(page);
  c.grid_opacity->setRange(0.0, 1.0);
  c.grid_opacity->setSingleStep(0.05);
  c.grid_opacity->setDecimals(2);
  c.grid_opacity->setFixedWidth(90);
  c.grid_width = new TypedSpinBox(page);
  c.grid_width->setRange(1, 6);
  c.grid_width->setFixedWidth(80);
  c.last_price_text = _color_button(page);

  row("Chart Type", {c.chart_type});
  row("Up candle", {c.up});
  row("Down candle", {c.down});
  row("Price/Time text", {c.price_time_text});
  row("Background", {c.background});
  row("Grid line", {c.grid, new QLabel(QStringLiteral("Opacity"), page), c.grid_opacity});
  row("Grid thickness", {c.grid_width});
  row("Last price box text", {c.last_price_text});
  layout->addStretch(1);

  connect(c.chart_type, &QComboBox::currentIndexChanged, this, [this] { _on_changed(); });
  connect(c.grid_opacity, &QDoubleSpinBox::valueChanged, this, [this] { _on_changed(); });
  connect(c.grid_width, &QSpinBox::valueChanged, this, [this] { _on_changed(); });
  return page;
}

QWidget* ChartPanelSettingsDialog::_build_shared_tab() {
  auto* page = new QWidget(tabs_);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(8);
  show_bar_ = new QCheckBox(QStringLiteral("Show Price/Time bars"), page);
  tools_open_ = new QCheckBox(QStringLiteral("Tools panel open on load"), page);
  show_grid_ = new QCheckBox(QStringLiteral("Show grid"), page);
  for (QCheckBox* box : {show_bar_, tools_open_, show_grid_}) {
    layout->addWidget(box);
    connect(box, &QCheckBox::toggled, this, [this] { _on_changed(); });
  }
  layout->addStretch(1);
  return page;
}

QPushButton* ChartPanelSettingsDialog::_color_button(QWidget* parent) {
  auto* button = new QPushButton(parent);
  button->setAutoDefault(false);
  button->setFixedWidth(120);
  connect(button, &QPushButton::clicked, this, [this, button] { _pick_color(button); });
  return button;
}

void ChartPanelSettingsDialog::_show_color(QPushButton* button, const QString& text) {
  const QString shown = text.trimmed().isEmpty() ? QStringLiteral("#FFFFFF") : text.trimmed().toUpper();
  button->setText(shown);
  const QColor fill(chart_panel_settings_dialog::parse_color_alpha(shown).first);
  button->setStyleSheet(
      QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid rgba(0,0,0,64);"
                     " border-radius: 6px; padding: 2px 6px; }")
          .arg(fill.name(QColor::HexRgb), theming::text_color_on(fill).name(QColor::HexRgb)));
}

void ChartPanelSettingsDialog::_pick_color(QPushButton* button) {
  ShellPrompts fallback;
  ShellPrompts& prompts = prompts_ ? *prompts_ : fallback;
  const QColor initial(chart_panel_settings_dialog::parse_color_alpha(button->text()).first);
  const QColor chosen = prompts.pick_color(this, initial, QStringLiteral("Select color"));
  if (!chosen.isValid()) return;
  _show_color(button, chosen.name(QColor::HexRgb).toUpper());
  _on_changed();
}

// ---- values

void ChartPanelSettingsDialog::_set_controls(const Json& settings, const Fallbacks& light,
                                             const Fallbacks& dark) {
  using namespace chart_panel_settings_dialog_cpp;
  updating_ = true;
  _set_theme_controls(light_, object_member(settings, "light"), light);
  _set_theme_controls(dark_controls_, object_member(settings, "dark"), dark);
  const Json& shared = object_member(settings, "shared");
  show_bar_->setChecked(flag_or_true(shared, "showPriceTimeBar"));
  tools_open_->setChecked(flag_or_true(shared, "toolsOpen"));
  show_grid_->setChecked(flag_or_true(shared, "showGrid"));
  updating_ = false;
}

void ChartPanelSettingsDialog::_set_theme_controls(ThemeControls& c, const Json& section,
                                                   const Fallbacks& fallbacks) {
  using namespace chart_panel_settings_dialog_cpp;
  const Json& type = json_member(section, "chartType");
  c.chart_type->setCurrentIndex(chart_panel_settings_dialog::chart_type_index(
      type.is_string() ? to_qstring(type.get<std::string>()) : QString()));
  _show_color(c.up, color_or(section, "upColor", fallbacks.up));
  _show_color(c.down, color_or(section, "downColor", fallbacks.down));
  _show_color(c.price_time_text, color_or(section, "priceTimeTextColor", fallbacks.price_time_text));
  _show_color(c.background, color_or(section, "backgroundColor", fallbacks.background));
  const auto [grid, alpha] =
      chart_panel_settings_dialog::parse_color_alpha(color_or(section, "gridColor", fallbacks.grid));
  _show_color(c.grid, grid);
  c.grid_opacity->setValue(alpha);
  c.grid_width->setValue(
      static_cast<int>(std::clamp(to_int_or(json_member(section, "gridLineWidth"), 1), 1LL, 6LL)));
  _show_color(c.last_price_text, color_or(section, "lastPriceBoxTextColor", fallbacks.last_price_text));
}

Json ChartPanelSettingsDialog::_theme_values(const ThemeControls& c) const {
  const auto text = [](const QPushButton* button) { return button->text().trimmed().toStdString(); };
  return Json{
      {"chartType", c.chart_type->currentText().toStdString()},
      {"upColor", text(c.up)},
      {"downColor", text(c.down)},
      {"priceTimeTextColor", text(c.price_time_text)},
      {"backgroundColor", text(c.background)},
      {"gridColor",
       chart_panel_settings_dialog::grid_color_text(c.grid->text(), c.grid_opacity->value()).toStdString()},
      {"gridLineWidth", c.grid_width->value()},
      {"lastPriceBoxTextColor", text(c.last_price_text)}};
}

Json ChartPanelSettingsDialog::get_settings() const {
  using namespace chart_panel_settings_dialog_cpp;
  const Json& opened_shared = object_member(opened_, "shared");
  Json shared = Json::object();
  shared["defaultZoom"] = opened_shared.contains("defaultZoom") ? opened_shared.at("defaultZoom") : Json(200);
  shared["showPriceTimeBar"] = show_bar_->isChecked();
  shared["toolsOpen"] = tools_open_->isChecked();
  shared["showGrid"] = show_grid_->isChecked();
  // Edited in its own dialog: passed through only when there is one.
  const Json& tools = json_member(opened_shared, "tradePanelTools");
  if (tools.is_object()) shared["tradePanelTools"] = tools;
  return Json{{"light", _theme_values(light_)}, {"dark", _theme_values(dark_controls_)}, {"shared", shared}};
}

void ChartPanelSettingsDialog::_on_changed() {
  if (!updating_) _emit_preview();
}

void ChartPanelSettingsDialog::_set_controls_from(const Json& settings) {
  static constexpr Fallbacks DAY{"#26a69a", "#ef5350", "#111827", "#ffffff", "rgba(0,0,0,0.06)", "#ffffff"};
  static constexpr Fallbacks NIGHT{"#26a69a", "#ef5350", "#111827", "#ffffff", "rgba(255,255,255,0.06)",
                                   "#ffffff"};
  _set_controls(settings, DAY, NIGHT);
}

void ChartPanelSettingsDialog::_on_reset() {
  _set_controls_from(defaults_);
  _emit_preview();
}

void ChartPanelSettingsDialog::_on_cancel() {
  // The caller restores as well.
  _set_controls_from(opened_);
  _emit_preview();
  reject();
}

void ChartPanelSettingsDialog::_emit_preview() {
  if (!preview_) return;
  (void)capture("ChartPanelSettingsDialog.preview", [this] {
    const Json settings = get_settings();
    preview_(settings);
  });
}

// ---- placement and look

void ChartPanelSettingsDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  _place_on_screen();
}

void ChartPanelSettingsDialog::_place_on_screen() {
  adjustSize();
  QScreen* screen = this->screen();
  if (!screen && parentWidget()) screen = parentWidget()->screen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  const int x = area.left() + 40;
  const int centred = area.top() + (area.height() - frameGeometry().height()) / 2;
  move(x, std::max(centred, area.top() + 20));
}

void ChartPanelSettingsDialog::_apply_visual_style() {
  struct Look {
    const char* background;
    const char* text;
    const char* pane_border;
    const char* tab_background;
    const char* tab_border;
    const char* tab_selected;
    const char* field_background;
    const char* field_text;
    const char* field_border;
    const char* list_selection;
    const char* list_selection_text;
    const char* button_background;
    const char* button_border;
    const char* default_border;
  };
  static constexpr Look DARK{"#0a0d12",
                             "#FFD54A",
                             "rgba(255,255,255,31)",
                             "rgba(255,255,255,15)",
                             "rgba(255,255,255,31)",
                             "#FFD54A",
                             "#000000",
                             "#FFD54A",
                             "rgba(255,255,255,41)",
                             "#1a1a1a",
                             "#FFD54A",
                             "rgba(255,255,255,15)",
                             "rgba(255,255,255,41)",
                             "#FFD54A"};
  static constexpr Look LIGHT{"#ffffff",        "#0b0f14", "rgba(0,0,0,31)", "rgba(0,0,0,8)",
                              "rgba(0,0,0,31)", "#87CEEB", "#ffffff",        "#000000",
                              "rgba(0,0,0,41)", "#e6f4ff", "#000000",        "rgba(0,0,0,8)",
                              "rgba(0,0,0,36)", "#0b0f14"};
  const Look& l = dark_ ? DARK : LIGHT;
  QString sheet;
  sheet += QStringLiteral(
               "QDialog#chartPanelSettingsDialog { background: %1; color: %2; }"
               "QDialog#chartPanelSettingsDialog QLabel, QDialog#chartPanelSettingsDialog QCheckBox"
               " { color: %2; background: transparent; }")
               .arg(QLatin1String(l.background), QLatin1String(l.text));
  sheet += QStringLiteral(
               "QTabWidget::pane { border: 1px solid %1; border-radius: 10px; }"
               "QTabBar::tab { background: %2; border: 1px solid %3; color: %5; padding: 6px 10px;"
               " border-radius: 10px; margin-right: 6px; }"
               "QTabBar::tab:selected { border-color: %4; }")
               .arg(QLatin1String(l.pane_border), QLatin1String(l.tab_background),
                    QLatin1String(l.tab_border), QLatin1String(l.tab_selected), QLatin1String(l.text));
  sheet +=
      QStringLiteral(
          "QComboBox, QSpinBox, QDoubleSpinBox { background: %1; color: %2;"
          " border: 1px solid %3; border-radius: 8px; padding: 2px 6px; }"
          "QComboBox QAbstractItemView { background: %1; color: %2;"
          " selection-background-color: %4; selection-color: %5; }")
          .arg(QLatin1String(l.field_background), QLatin1String(l.field_text), QLatin1String(l.field_border),
               QLatin1String(l.list_selection), QLatin1String(l.list_selection_text));
  sheet += QStringLiteral(
               "QPushButton { background: %1; color: %4; border: 1px solid %2; border-radius: 10px;"
               " padding: 5px 14px; }"
               "QPushButton:default { border-color: %3; }"
               "QCheckBox { spacing: 8px; }")
               .arg(QLatin1String(l.button_background), QLatin1String(l.button_border),
                    QLatin1String(l.default_border), QLatin1String(l.text));
  setStyleSheet(sheet);
}

}  // namespace vantrel
