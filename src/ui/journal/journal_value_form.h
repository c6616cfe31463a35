#pragma once
// One trade's journal entry as a form: a card per journal field with a
// control that suits its type, read back as field id -> value under the
// journal's value rules; and the scroll area the entry dialog shows it in,
// which gives every wheel step to the whole form rather than to the box
// under the pointer.
#include <QScrollArea>
#include <QWidget>

#include <string>
#include <vector>

#include "core/json.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFrame;
class QLabel;
class QLineEdit;
class QSlider;
class QTextEdit;
class QToolButton;

namespace vantrel {

class ThemeToggle;

// One card's controls; only those of the card's type are set.
struct JournalValueCard {
  std::string id;
  std::string type;
  Json field;
  QFrame* frame = nullptr;
  QTextEdit* rich = nullptr;
  QToolButton* bold = nullptr;
  QToolButton* italic = nullptr;
  QToolButton* underline = nullptr;
  QLineEdit* line = nullptr;
  QDoubleSpinBox* number = nullptr;  // the number's box, or the range's
  ThemeToggle* toggle = nullptr;
  QLabel* toggle_label = nullptr;
  QSlider* slider = nullptr;
  QComboBox* option = nullptr;
  std::vector<QCheckBox*> checks;
};

class JournalValueForm : public QWidget {
  Q_OBJECT
 public:
  // fields: the journal settings' field list; values: the entry's stored
  // values by field id (anything else counts as none).
  JournalValueForm(const Json& fields, const Json& values, QWidget* parent = nullptr);

  // Field id -> normalised value, one per card in card order.
  Json values() const;

  const std::vector<JournalValueCard>& cards() const { return cards_; }
  const JournalValueCard* card(const std::string& field_id) const;

 private:
  void _build(const Json& fields, const Json& values);
  void _add_card(const Json& field, const std::string& id, const Json& stored);
  QWidget* _build_control(JournalValueCard& card, const Json& value, QWidget* parent);
  QWidget* _build_rich_text(JournalValueCard& card, const Json& value, QWidget* parent);
  QWidget* _build_boolean(JournalValueCard& card, const Json& value, QWidget* parent);
  QWidget* _build_range(JournalValueCard& card, const Json& value, QWidget* parent);
  QWidget* _build_checklist(JournalValueCard& card, const Json& value, QWidget* parent);
  Json _read(const JournalValueCard& card) const;

  std::vector<JournalValueCard> cards_;
};

class JournalWheelScrollArea : public QScrollArea {
  Q_OBJECT
 public:
  using QScrollArea::QScrollArea;

  // QScrollArea's setWidget, then the wheel rule on the content and every
  // widget inside it now; widgets added later scroll as Qt's own do. The
  // base's is not virtual: call this one through this class.
  void setWidget(QWidget* widget);

  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace vantrel
