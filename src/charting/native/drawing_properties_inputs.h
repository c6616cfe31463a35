#pragma once
// Inputs of the drawing style editors: the font families offered for a
// drawing's text with their process-lifetime caches, a searchable combo box
// and a spin box that stops at its ends and takes one step per wheel event.
#include <QComboBox>
#include <QString>
#include <QStringList>
#include <cstddef>

#include "ui/widgets/typed_spin_box.h"

namespace vantrel::charting {

// The Latin-script families first, then those the chart prefers for
// right-to-left text.
extern const QStringList PREFERRED_FONT_FAMILIES;
// The key of a blank sample.
inline constexpr const char* DEFAULT_FONT_FILTER_KEY = "<default>";

// The filter-cache key a sample shares with every sample of the same
// characters (whitespace aside): its distinct characters in code-point order.
QString font_filter_cache_key(const QString& sample);
// The preferred families and the application font's family, trimmed and
// without repeats (case-insensitive); fixed after the first call.
QStringList cached_font_families();
// Whether the family has a glyph for every non-blank character; answers
// are cached per family and code point.
bool font_supports_sample_text(const QString& family, const QString& sample);
// Glyph queries made so far (each cached answer was asked once).
std::size_t font_glyph_query_count();

// An editable combo box that finds its items by any part of their text and
// selects the item whose label equals the finished text (any case).
class SearchComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit SearchComboBox(QWidget* parent = nullptr);

 private:
  void select_typed_item();
};

class NonWrappingDoubleSpinBox : public TypedDoubleSpinBox {
  Q_OBJECT
 public:
  explicit NonWrappingDoubleSpinBox(QWidget* parent = nullptr);

  void stepBy(int steps) override;

 protected:
  void wheelEvent(QWheelEvent* event) override;
};

// The family picker for a drawing's text: the families that can show the
// sample (all of them when none can), the current family selected, or
// shown as the edit text when it is not listed.
SearchComboBox* font_family_combo(const QString& current_family, const QString& sample_text,
                                  QWidget* parent = nullptr);
// What the picker stands for: the current item's family, else its text.
QString font_family_combo_value(const QComboBox& combo);

}  // namespace vantrel::charting
