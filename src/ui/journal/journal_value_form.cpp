#include "ui/journal/journal_value_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QScrollBar>
#include <QSlider>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <memory>
#include <set>

#include "core/journal_settings.h"
#include "core/value_rules.h"
#include "ui/journal/journal_field_definitions_editor.h"
#include "ui/widgets/theme_toggle.h"
#include "ui/widgets/typed_spin_box.h"

namespace vantrel {

namespace journal_value_form_cpp {

constexpr double NUMBER_LIMIT = 1'000'000'000.0;
constexpr int SLIDER_STEPS = 1000;
constexpr int MIN_WHEEL_STEP_PX = 36;

QString text_of(const Json& value) {
  return value.is_string() ? to_qstring(value.get<std::string>()) : QString();
}

double number_of(const Json& value, double fallback) {
  return value.is_number() ? value.get<double>() : fallback;
}

QDoubleSpinBox* decimal_box(QWidget* parent) {
  auto* box = new TypedDoubleSpinBox(parent);
  box->setDecimals(4);
  box->setSingleStep(1.0);
  return box;
}

QToolButton* format_button(const QString& text, const QString& tip, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setText(text);
  button->setToolTip(tip);
  button->setAutoRaise(true);
  // The editor keeps its selection while the user formats it.
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

// A control's own row or column: no margins of its own inside the card.
template <class Layout>
Layout* bare_layout(QWidget* widget, int spacing) {
  auto* layout = new Layout(widget);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return layout;
}

int slider_position(double value, double lo, double hi) {
  const double span = std::max(hi - lo, 1e-9);
  const double position = round_half_even((value - lo) / span * SLIDER_STEPS);
  return static_cast<int>(std::clamp(position, 0.0, static_cast<double>(SLIDER_STEPS)));
}

}  // namespace journal_value_form_cpp

JournalValueForm::JournalValueForm(const Json& fields, const Json& values, QWidget* parent)
    : QWidget(parent) {
  _build(fields, values);
}

const JournalValueCard* JournalValueForm::card(const std::string& field_id) const {
  for (const JournalValueCard& card : cards_)
    if (card.id == field_id) return &card;
  return nullptr;
}

void JournalValueForm::_build(const Json& fields, const Json& values) {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(10);
  if (!fields.is_array() || fields.empty()) {
    auto* empty = new QLabel(QStringLiteral("No journal fields are defined."), this);
    empty->setObjectName(QStringLiteral("journalEmpty"));
    empty->setWordWrap(true);
    root->addWidget(empty);
    root->addStretch(1);
    return;
  }
  std::set<std::string> seen;
  for (const Json& field : fields) {
    const std::string id = trim(to_text(json_member(field, "id")));
    // A second card under one id would leave the first one's input unread.
    if (id.empty() || !seen.insert(id).second) continue;
    _add_card(field, id, json_member(values, id.c_str()));
  }
  root->addStretch(1);
}

void JournalValueForm::_add_card(const Json& field, const std::string& id, const Json& stored) {
  JournalValueCard card;
  card.id = id;
  card.type = normalize_journal_field_type(json_member(field, "type"));
  card.field = field;
  card.frame = new QFrame(this);
  card.frame->setObjectName(QStringLiteral("journalField"));
  auto* layout = new QVBoxLayout(card.frame);
  layout->setContentsMargins(10, 8, 10, 10);
  layout->setSpacing(7);

  auto* header = new QHBoxLayout();
  QString name = journal_value_form_cpp::text_of(json_member(field, "label")).trimmed();
  if (name.isEmpty()) name = to_qstring(id);
  auto* label = new QLabel(name, card.frame);
  label->setObjectName(QStringLiteral("journalFieldLabel"));
  header->addWidget(label, 1);
  auto* badge = new QLabel(journal_field_type_label(card.type), card.frame);
  badge->setObjectName(QStringLiteral("journalTypeBadge"));
  header->addWidget(badge);
  layout->addLayout(header);

  layout->addWidget(_build_control(card, normalize_journal_value_for_field(field, stored), card.frame));
  static_cast<QVBoxLayout*>(this->layout())->addWidget(card.frame);
  cards_.push_back(std::move(card));
}

QWidget* JournalValueForm::_build_control(JournalValueCard& card, const Json& value, QWidget* parent) {
  using journal_value_form_cpp::text_of;
  if (card.type == JOURNAL_FIELD_RICH_TEXT) return _build_rich_text(card, value, parent);
  if (card.type == JOURNAL_FIELD_BOOLEAN) return _build_boolean(card, value, parent);
  if (card.type == JOURNAL_FIELD_RANGE) return _build_range(card, value, parent);
  if (card.type == JOURNAL_FIELD_CHECKLIST) return _build_checklist(card, value, parent);
  if (card.type == JOURNAL_FIELD_NUMBER) {
    card.number = journal_value_form_cpp::decimal_box(parent);
    card.number->setRange(-journal_value_form_cpp::NUMBER_LIMIT, journal_value_form_cpp::NUMBER_LIMIT);
    card.number->setValue(journal_value_form_cpp::number_of(value, 0.0));
    return card.number;
  }
  if (card.type == JOURNAL_FIELD_OPTION) {
    card.option = new QComboBox(parent);
    const Json options = normalize_journal_options(json_member(card.field, "options"));
    for (const Json& option : options) card.option->addItem(text_of(option));
    card.option->setCurrentIndex(std::max(0, card.option->findText(text_of(value))));
    return card.option;
  }
  card.line = new QLineEdit(text_of(value), parent);
  return card.line;
}

QWidget* JournalValueForm::_build_rich_text(JournalValueCard& card, const Json& value, QWidget* parent) {
  using journal_value_form_cpp::format_button;
  auto* column = new QWidget(parent);
  auto* layout = journal_value_form_cpp::bare_layout<QVBoxLayout>(column, 5);
  auto* tools = new QHBoxLayout();
  tools->setSpacing(4);
  card.bold = format_button(QStringLiteral("B"), QStringLiteral("Bold"), column);
  card.italic = format_button(QStringLiteral("I"), QStringLiteral("Italic"), column);
  card.underline = format_button(QStringLiteral("U"), QStringLiteral("Underline"), column);
  tools->addWidget(card.bold);
  tools->addWidget(card.italic);
  tools->addWidget(card.underline);
  tools->addStretch(1);
  layout->addLayout(tools);

  QTextEdit* editor = new QTextEdit(column);
  editor->setAcceptRichText(true);
  editor->setMinimumHeight(112);
  const QString text = journal_value_form_cpp::text_of(value);
  if (text.trimmed().startsWith(QLatin1Char('<')))
    editor->setHtml(text);
  else
    editor->setPlainText(text);
  layout->addWidget(editor);
  card.rich = editor;

  // Bold only ever sets bold; italic and underline flip.
  connect(card.bold, &QToolButton::clicked, editor, [editor] { editor->setFontWeight(QFont::Bold); });
  connect(card.italic, &QToolButton::clicked, editor,
          [editor] { editor->setFontItalic(!editor->fontItalic()); });
  connect(card.underline, &QToolButton::clicked, editor,
          [editor] { editor->setFontUnderline(!editor->fontUnderline()); });
  return column;
}

QWidget* JournalValueForm::_build_boolean(JournalValueCard& card, const Json& value, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = journal_value_form_cpp::bare_layout<QHBoxLayout>(row, 10);
  card.toggle = new ThemeToggle(row, false, 0.75);
  const bool on = value.is_boolean() && value.get<bool>();
  card.toggle->setChecked(on);
  QLabel* label = new QLabel(on ? QStringLiteral("On") : QStringLiteral("Off"), row);
  label->setObjectName(QStringLiteral("journalSwitchLabel"));
  card.toggle_label = label;
  connect(card.toggle, &ThemeToggle::toggled, label,
          [label](bool checked) { label->setText(checked ? QStringLiteral("On") : QStringLiteral("Off")); });
  layout->addWidget(card.toggle);
  layout->addWidget(label);
  layout->addStretch(1);
  return row;
}

QWidget* JournalValueForm::_build_range(JournalValueCard& card, const Json& value, QWidget* parent) {
  using journal_value_form_cpp::slider_position;
  const auto [lo, hi] = normalize_journal_range_bounds(card.field);
  auto* row = new QWidget(parent);
  auto* layout = journal_value_form_cpp::bare_layout<QHBoxLayout>(row, 8);
  QSlider* slider = new QSlider(Qt::Horizontal, row);
  slider->setRange(0, journal_value_form_cpp::SLIDER_STEPS);
  QDoubleSpinBox* box = journal_value_form_cpp::decimal_box(row);
  box->setRange(lo, hi);
  const double start = journal_value_form_cpp::number_of(value, lo);
  box->setValue(start);
  slider->setValue(slider_position(start, lo, hi));
  layout->addWidget(new QLabel(to_qstring(format_double(lo)), row));
  layout->addWidget(slider, 1);
  layout->addWidget(new QLabel(to_qstring(format_double(hi)), row));
  layout->addWidget(box);
  card.slider = slider;
  card.number = box;

  // Each side's own change would otherwise come back from the other,
  // rounded, and move what the user just set.
  auto syncing = std::make_shared<bool>(false);
  connect(box, &QDoubleSpinBox::valueChanged, slider, [slider, syncing, lo, hi](double v) {
    if (*syncing) return;
    *syncing = true;
    slider->setValue(slider_position(v, lo, hi));
    *syncing = false;
  });
  connect(slider, &QSlider::valueChanged, box, [box, syncing, lo, hi](int p) {
    if (*syncing) return;
    *syncing = true;
    box->setValue(lo + (hi - lo) * p / journal_value_form_cpp::SLIDER_STEPS);
    *syncing = false;
  });
  return row;
}

QWidget* JournalValueForm::_build_checklist(JournalValueCard& card, const Json& value, QWidget* parent) {
  auto* column = new QWidget(parent);
  auto* layout = journal_value_form_cpp::bare_layout<QVBoxLayout>(column, 6);
  std::set<std::string> ticked;
  if (value.is_array())
    for (const Json& item : value)
      if (item.is_string()) ticked.insert(item.get<std::string>());
  for (const Json& option : normalize_journal_options(json_member(card.field, "options"))) {
    const std::string text = option.get<std::string>();
    auto* check = new QCheckBox(to_qstring(text), column);
    check->setChecked(ticked.count(text) > 0);
    layout->addWidget(check);
    card.checks.push_back(check);
  }
  return column;
}

Json JournalValueForm::_read(const JournalValueCard& card) const {
  if (card.rich) {
    const QString plain = card.rich->toPlainText();
    if (plain.trimmed().isEmpty()) return "";
    const std::string html = to_std(card.rich->toHtml().trimmed());
    // A document cut at the limit would reload as broken markup; its text
    // alone, cut, reloads as what the user wrote.
    if (normalize_journal_value_for_field(card.field, html) != Json(html)) return to_std(plain);
    return html;
  }
  if (card.line) return to_std(card.line->text().trimmed());
  if (card.number) return card.number->value();
  if (card.toggle) return card.toggle->isChecked();
  if (card.option) return to_std(card.option->currentText().trimmed());
  if (card.type == JOURNAL_FIELD_CHECKLIST) {
    Json picked = Json::array();
    for (const QCheckBox* check : card.checks)
      if (check->isChecked()) picked.push_back(to_std(check->text().trimmed()));
    return picked;
  }
  return "";
}

Json JournalValueForm::values() const {
  Json out = Json::object();
  for (const JournalValueCard& card : cards_)
    out[card.id] = normalize_journal_value_for_field(card.field, _read(card));
  return out;
}

void JournalWheelScrollArea::setWidget(QWidget* widget) {
  QScrollArea::setWidget(widget);
  if (!widget) return;
  widget->installEventFilter(this);
  for (QWidget* child : widget->findChildren<QWidget*>()) child->installEventFilter(this);
}

bool JournalWheelScrollArea::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel) {
    auto* wheel = static_cast<QWheelEvent*>(event);
    QScrollBar* bar = verticalScrollBar();
    const int delta = wheel->angleDelta().y();
    if (bar->maximum() > bar->minimum() && delta != 0) {
      const int single = bar->singleStep() != 0 ? bar->singleStep() : 20;
      // One step per event whatever its delta: a fast wheel or a touchpad
      // burst scrolls steadily instead of jumping.
      const int step = std::max(journal_value_form_cpp::MIN_WHEEL_STEP_PX, 3 * single);
      bar->setValue(bar->value() + (delta > 0 ? -step : step));
      wheel->accept();
      return true;
    }
  }
  return QScrollArea::eventFilter(watched, event);
}

}  // namespace vantrel
