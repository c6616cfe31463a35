#pragma once
// Spin boxes that read what a person types by the one rule for typed
// numbers (typed_number, core/value_rules.h): "0,5" is a half, a comma never
// groups thousands, and the text shows "." whatever the locale. A text the
// box does not take (no number, outside its range, more decimals than it
// keeps) stays in view keystroke for keystroke while it is edited, so no
// typed sign or letter silently disappears. When the edit ends (Enter, or
// the focus leaves) such a text gives back the number the box held before
// the edit, even where keyboard tracking took the "1" of a typed "1e2" on
// the way: the box then shows the number it holds and is read as.
#include <QDoubleSpinBox>
#include <QSpinBox>

#include <optional>

namespace vantrel {
namespace typed_spin_box_cpp {
template <class Box, class Value>
struct TypedEdit;
}

class TypedDoubleSpinBox : public QDoubleSpinBox {
  Q_OBJECT
 public:
  explicit TypedDoubleSpinBox(QWidget* parent = nullptr);

  // The number the text shows when the box takes it; nothing otherwise.
  std::optional<double> typed_value() const;
  // Keeps a text it does not take when the edit ends, instead of giving
  // back its number: for a box whose reader refuses such a text with a
  // message (typed_value()), so the box shows what was refused.
  void set_keeps_refused_text(bool keep) { keeps_refused_text_ = keep; }

  QValidator::State validate(QString& text, int& pos) const override;
  double valueFromText(const QString& text) const override;
  QString textFromValue(double value) const override;
  // The base one drops commas, which would turn "1,2,3" into 123.
  void fixup(QString& text) const override;

 protected:
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  template <class Box, class Value>
  friend struct typed_spin_box_cpp::TypedEdit;

  bool keeps_refused_text_ = false;
  std::optional<double> edit_start_;  // the number held when the edit under way began
  bool in_key_ = false;
};

// The same for whole numbers: a separator is no part of one.
class TypedSpinBox : public QSpinBox {
  Q_OBJECT
 public:
  explicit TypedSpinBox(QWidget* parent = nullptr);

  std::optional<int> typed_value() const;

  QValidator::State validate(QString& text, int& pos) const override;
  int valueFromText(const QString& text) const override;
  QString textFromValue(int value) const override;
  void fixup(QString& text) const override;

 protected:
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  template <class Box, class Value>
  friend struct typed_spin_box_cpp::TypedEdit;

  static constexpr bool keeps_refused_text_ = false;
  std::optional<int> edit_start_;
  bool in_key_ = false;
};

}  // namespace vantrel
