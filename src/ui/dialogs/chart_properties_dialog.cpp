#include "ui/dialogs/chart_properties_dialog.h"

#include <QColor>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "core/value_rules.h"
#include "ui/common/shell_dialogs.h"
#include "ui/dialogs/settings_dialog_parts.h"

namespace vantrel {

namespace chart_properties_dialog_cpp {

QString text_of(const Json& mapping, const char* key) {
  const Json& value = json_member(mapping, key);
  return value.is_string() ? to_qstring(value.get<std::string>()) : QString();
}

}  // namespace chart_properties_dialog_cpp

namespace chart_properties_dialog {

QString normalize_color(const QString& text, const QString& fallback) {
  QString color = text.trimmed();
  if (color.isEmpty()) return fallback;
  if (!color.startsWith(QLatin1Char('#'))) color.prepend(QLatin1Char('#'));
  color = expand_short_hex(color);
  // A chart cannot paint "#zzzzzz" either: it falls back like a wrong length.
  static const QRegularExpression hex(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
  if (!hex.match(color).hasMatch()) return fallback;
  return color.toLower();
}

}  // namespace chart_properties_dialog

ChartPropertiesDialog::ChartPropertiesDialog(const QString& theme, const Json& initial, const Json& defaults,
                                             ShellPrompts* prompts, QWidget* parent)
    : QDialog(parent), prompts_(prompts) {
  using chart_properties_dialog::normalize_color;
  using chart_properties_dialog_cpp::text_of;
  light_ = theme.trimmed().toLower() == QLatin1String("light");
  const char* fallbacks[] = {light_ ? "#ffffff" : "#0b0f14", "#26a69a", "#ef5350"};
  defaults_ = Json::object();
  for (int i = 0; i < 3; ++i)
    defaults_[KEYS[i]] =
        normalize_color(text_of(defaults, KEYS[i]), QString::fromLatin1(fallbacks[i])).toStdString();
  values_ = defaults_;
  for (const char* key : KEYS)
    values_[key] = normalize_color(text_of(initial, key), text_of(defaults_, key)).toStdString();
  _build();
  _apply_visual_style();
}

void ChartPropertiesDialog::_build() {
  setObjectName(QStringLiteral("chartPropertiesDialog"));
  setWindowTitle(QStringLiteral("Chart Properties"));
  setModal(true);
  setMinimumWidth(420);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(16, 16, 16, 16);
  root->setSpacing(12);
  auto* note = new QLabel(QStringLiteral("Customize this chart only (does not affect other charts)."), this);
  note->setWordWrap(true);
  root->addWidget(note);

  auto* form = new QFormLayout();
  form->setLabelAlignment(Qt::AlignLeft);
  form->setFormAlignment(Qt::AlignTop);
  form->setHorizontalSpacing(16);
  form->setVerticalSpacing(10);
  const char* labels[] = {"Background", "Bull candle", "Bear candle"};
  for (int i = 0; i < 3; ++i) {
    auto* button = new QPushButton(this);
    button->setAutoDefault(false);
    buttons_[i] = button;
    _paint_button(i);
    connect(button, &QPushButton::clicked, this, [this, i] { _pick(i); });
    form->addRow(new QLabel(QString::fromLatin1(labels[i]), this), button);
  }
  root->addLayout(form);

  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  ok_ = box->button(QDialogButtonBox::Ok);
  cancel_ = box->button(QDialogButtonBox::Cancel);
  reset_ = box->addButton(QStringLiteral("Reset"), QDialogButtonBox::ResetRole);
  connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(reset_, &QPushButton::clicked, this, [this] { _on_reset(); });
  root->addWidget(box);
}

void ChartPropertiesDialog::_paint_button(int index) {
  const QString color = chart_properties_dialog::normalize_color(
      chart_properties_dialog_cpp::text_of(values_, KEYS[index]), QStringLiteral("#000000"));
  QPushButton* button = buttons_[index];
  button->setText(color.toUpper());
  button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; text-align: left;"
                                       " padding-left: 12px; min-height: 34px; }")
                            .arg(color, readable_text_on(QColor(color))));
}

void ChartPropertiesDialog::_pick(int index) {
  ShellPrompts fallback;
  ShellPrompts& prompts = prompts_ ? *prompts_ : fallback;
  const QString current = chart_properties_dialog_cpp::text_of(values_, KEYS[index]);
  const QColor chosen = prompts.pick_color(
      this, QColor(current.isEmpty() ? QStringLiteral("#000000") : current), QStringLiteral("Select color"));
  if (!chosen.isValid()) return;
  values_[KEYS[index]] = chosen.name(QColor::HexRgb).toLower().toStdString();
  _paint_button(index);
}

void ChartPropertiesDialog::_on_reset() {
  values_ = defaults_;
  for (int i = 0; i < 3; ++i) _paint_button(i);
}

void ChartPropertiesDialog::_apply_visual_style() {
  const char* background = light_ ? "#ffffff" : "#0e1220";
  const char* text = light_ ? "#101828" : "#e8e9ee";
  const char* border = light_ ? "rgba(0,0,0,0.12)" : "rgba(255,255,255,0.12)";
  const char* fill = light_ ? "rgba(0,0,0,0.04)" : "rgba(255,255,255,0.06)";
  const char* hover = light_ ? "rgba(0,0,0,0.06)" : "rgba(255,255,255,0.10)";
  setStyleSheet(
      QStringLiteral(
          "QDialog#chartPropertiesDialog { background: %1; color: %2; }"
          "QDialog#chartPropertiesDialog QLabel { color: %2; font-size: 13px; background: transparent; }"
          "QPushButton { color: %2; background: %4; border: 1px solid %3;"
          " border-radius: 10px; padding: 8px 12px; }"
          "QPushButton:hover { background: %5; }")
          .arg(QLatin1String(background), QLatin1String(text), QLatin1String(border), QLatin1String(fill),
               QLatin1String(hover)));
}

}  // namespace vantrel
