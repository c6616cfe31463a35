#include "ui/widgets/typed_spin_box.h"

#include <QKeyEvent>
#include <QLineEdit>

#include "core/value_rules.h"

namespace vantrel {
namespace typed_spin_box_cpp {

// The number part of a box's text: without its prefix and suffix, trimmed.
QString number_part(const QString& text, const QString& prefix, const QString& suffix) {
  QString out = text;
  if (!prefix.isEmpty() && out.startsWith(prefix)) out.remove(0, prefix.size());
  if (!suffix.isEmpty() && out.endsWith(suffix)) out.chop(suffix.size());
  return out.trimmed();
}

// The number the box takes from a text: in its range, with no more
// decimals than it keeps (a whole-number box: none, and no separator).
template <class Box>
std::optional<double> taken(const QString& text, const Box& box, int decimals, bool whole) {
  const double lo = box.minimum();
  const double hi = box.maximum();
  const std::optional<TypedNumber> n =
      typed_number(number_part(text, box.prefix(), box.suffix()).toStdString(), lo < 0.0);
  if (!n || n->decimals > decimals || (whole && n->separator)) return std::nullopt;
  if (n->value < lo || n->value > hi) return std::nullopt;
  return n->value;
}

// How both boxes edit: the number held when an edit begins is kept until
// the edit ends, so a text the box does not take gives that number back.
template <class Box, class Value>
struct TypedEdit {
  static void watch(Box& box) {
    // A number set from outside a key press (by code, by the wheel) starts afresh.
    QObject::connect(&box, &Box::valueChanged, &box, [&box] {
      if (!box.in_key_) box.edit_start_.reset();
    });
  }

  template <class Base>
  static void key(Box& box, QKeyEvent* event, Base&& base) {
    const int k = event->key();
    if (k == Qt::Key_Return || k == Qt::Key_Enter) {
      end(box, base);
      return;
    }
    const bool step = k == Qt::Key_Up || k == Qt::Key_Down || k == Qt::Key_PageUp || k == Qt::Key_PageDown;
    if (!step && !box.edit_start_) box.edit_start_ = box.value();
    box.in_key_ = true;
    base();
    box.in_key_ = false;
    // A step shows a number the box takes: the next edit starts from it.
    if (step) box.edit_start_.reset();
  }

  template <class Base>
  static void end(Box& box, Base&& base) {
    QLineEdit* edit = box.lineEdit();
    const QString text = edit->displayText();
    const bool refused = !box.typed_value();
    const std::optional<Value> start = box.edit_start_;
    base();
    box.edit_start_.reset();
    if (!refused) return;
    if (box.keeps_refused_text_) {
      if (edit->displayText() != text) edit->setText(text);
    } else if (start && box.value() != *start) {
      box.setValue(*start);
    }
  }
};

using DecimalEdit = TypedEdit<TypedDoubleSpinBox, double>;
using WholeEdit = TypedEdit<TypedSpinBox, int>;

}  // namespace typed_spin_box_cpp

// ---- decimals

TypedDoubleSpinBox::TypedDoubleSpinBox(QWidget* parent) : QDoubleSpinBox(parent) {
  typed_spin_box_cpp::DecimalEdit::watch(*this);
}

std::optional<double> TypedDoubleSpinBox::typed_value() const {
  return typed_spin_box_cpp::taken(lineEdit()->displayText(), *this, decimals(), false);
}

QValidator::State TypedDoubleSpinBox::validate(QString& text, int&) const {
  // Never Invalid: a refused keystroke would leave a different number in view.
  return typed_spin_box_cpp::taken(text, *this, decimals(), false) ? QValidator::Acceptable
                                                                   : QValidator::Intermediate;
}

double TypedDoubleSpinBox::valueFromText(const QString& text) const {
  return typed_spin_box_cpp::taken(text, *this, decimals(), false).value_or(value());
}

QString TypedDoubleSpinBox::textFromValue(double value) const {
  return QString::number(value == 0.0 ? 0.0 : value, 'f', decimals());
}

void TypedDoubleSpinBox::fixup(QString&) const {}

void TypedDoubleSpinBox::focusOutEvent(QFocusEvent* event) {
  typed_spin_box_cpp::DecimalEdit::end(*this, [&] { QDoubleSpinBox::focusOutEvent(event); });
}

void TypedDoubleSpinBox::keyPressEvent(QKeyEvent* event) {
  typed_spin_box_cpp::DecimalEdit::key(*this, event, [&] { QDoubleSpinBox::keyPressEvent(event); });
}

// ---- whole numbers

TypedSpinBox::TypedSpinBox(QWidget* parent) : QSpinBox(parent) {
  typed_spin_box_cpp::WholeEdit::watch(*this);
}

std::optional<int> TypedSpinBox::typed_value() const {
  const std::optional<double> n = typed_spin_box_cpp::taken(lineEdit()->displayText(), *this, 0, true);
  return n ? std::optional<int>(static_cast<int>(*n)) : std::nullopt;
}

QValidator::State TypedSpinBox::validate(QString& text, int&) const {
  return typed_spin_box_cpp::taken(text, *this, 0, true) ? QValidator::Acceptable : QValidator::Intermediate;
}

int TypedSpinBox::valueFromText(const QString& text) const {
  const std::optional<double> n = typed_spin_box_cpp::taken(text, *this, 0, true);
  return n ? static_cast<int>(*n) : value();
}

QString TypedSpinBox::textFromValue(int value) const {
  return QString::number(value);
}

void TypedSpinBox::fixup(QString&) const {}

void TypedSpinBox::focusOutEvent(QFocusEvent* event) {
  typed_spin_box_cpp::WholeEdit::end(*this, [&] { QSpinBox::focusOutEvent(event); });
}

void TypedSpinBox::keyPressEvent(QKeyEvent* event) {
  typed_spin_box_cpp::WholeEdit::key(*this, event, [&] { QSpinBox::keyPressEvent(event); });
}

}  // namespace vantrel
