/*
 * Checks a font picker that lists families able to draw a sample text, a searchable combo box, and
 * a spin box that stops at its ends. The picker keeps glyph answers between calls, and
 * font_glyph_query_count is a running total, so tests compare counts before and after. That memory
 * outlives a single test, which matters wherever an exact count is expected.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCompleter>
#include <QLineEdit>
#include <QWheelEvent>
#include <memory>

#include "charting/native/drawing_properties_inputs.h"

namespace vantrel::charting {
namespace drawing_properties_inputs_test {

TEST(FontPicker, FilterKeys) {
  // The key is the sorted set of characters with white space left out, so texts made of the same
  // letters share one key.
  EXPECT_EQ(font_filter_cache_key("b a a"), font_filter_cache_key("ab"));
  EXPECT_EQ(font_filter_cache_key("ab"), "ab");
  EXPECT_EQ(font_filter_cache_key(" \t \n"), DEFAULT_FONT_FILTER_KEY);
  EXPECT_EQ(font_filter_cache_key(""), DEFAULT_FONT_FILTER_KEY);
  EXPECT_NE(font_filter_cache_key("ab"), font_filter_cache_key("abc"));
  EXPECT_EQ(font_filter_cache_key("سلام سلام"), font_filter_cache_key("ملاس"));
}

TEST(FontPicker, FamilyListKeepsTheFirstOfEachName) {
  const QStringList families = cached_font_families();
  ASSERT_GE(families.size(), PREFERRED_FONT_FAMILIES.size());
  EXPECT_EQ(families.mid(0, PREFERRED_FONT_FAMILIES.size()), PREFERRED_FONT_FAMILIES);
  // Folded names are compared, so two entries that differ in case alone would shrink this list and
  // fail the size check.
  QStringList folded;
  for (const QString& f : families) folded.append(f.toCaseFolded());
  folded.removeDuplicates();
  EXPECT_EQ(folded.size(), families.size());
  EXPECT_EQ(cached_font_families(), families);
}

TEST(FontPicker, ASampleNoFamilyShowsListsThemAll) {
  // A sample no installed family draws: CJK unless a fallback font is
  // installed, else a hieroglyph, else a private-use character of plane 16.
  const auto unsupported = [](const QString& text) {
    for (const QString& family : cached_font_families())
      if (font_supports_sample_text(family, text)) return false;
    return true;
  };
  QString sample;
  for (const QString& candidate :
       {QStringLiteral("漢字"), QStringLiteral("\U00013000"), QStringLiteral("\U0010FFFD")})
    if (unsupported(candidate)) {
      sample = candidate;
      break;
    }
  if (sample.isEmpty()) GTEST_SKIP() << "every sample is drawn by some installed font";
  // No family passes the filter, so the picker lists the full set instead of staying empty.
  std::unique_ptr<SearchComboBox> combo(font_family_combo("", sample));
  EXPECT_EQ(combo->count(), cached_font_families().size());
  EXPECT_EQ(combo->maxVisibleItems(), 18);
  EXPECT_TRUE(font_supports_sample_text("Arial", "   "));
}

TEST(FontPicker, ASecondPickerForOneTextAsksNoGlyphs) {
  std::unique_ptr<SearchComboBox> first(font_family_combo("Arial", "Hello, world"));
  const std::size_t asked = font_glyph_query_count();
  std::unique_ptr<SearchComboBox> second(font_family_combo("Tahoma", "Hello, world"));
  // Both texts reduce to the same eight characters, comma included, so the first picker's answers
  // serve.
  std::unique_ptr<SearchComboBox> same_letters(font_family_combo("", "world, Hello lol"));
  EXPECT_EQ(font_glyph_query_count(), asked);
  EXPECT_EQ(second->count(), first->count());
  // Another family of the same text asks only for its own glyphs, once.
  EXPECT_TRUE(font_supports_sample_text("Some Other Family", "Hello"));
  const std::size_t after = font_glyph_query_count();
  // The exact count holds as long as no earlier call has asked about this family name; one used
  // before would cost fewer queries.
  EXPECT_EQ(after, asked + 4);  // H, e, l, o
  EXPECT_TRUE(font_supports_sample_text("Some Other Family", "hello"));
  EXPECT_EQ(font_glyph_query_count(), after + 1);  // h only
}

TEST(FontPicker, CurrentFamily) {
  std::unique_ptr<SearchComboBox> listed(font_family_combo(" Tahoma ", "abc"));
  EXPECT_EQ(listed->currentText(), "Tahoma");
  EXPECT_EQ(font_family_combo_value(*listed), "Tahoma");

  std::unique_ptr<SearchComboBox> none(font_family_combo("", "abc"));
  EXPECT_EQ(none->currentIndex(), 0);

  // Not listed: shown as the edit text, the first family stays current.
  std::unique_ptr<SearchComboBox> unknown(font_family_combo("Noto Naskh", "abc"));
  EXPECT_EQ(unknown->currentIndex(), 0);
  EXPECT_EQ(unknown->lineEdit()->text(), "Noto Naskh");
  // The value comes from the current item, not the edit text, so the unlisted name is not what a
  // caller gets.
  EXPECT_EQ(font_family_combo_value(*unknown), cached_font_families().front());

  std::unique_ptr<SearchComboBox> wrong_case(font_family_combo("tahoma", "abc"));
  EXPECT_EQ(wrong_case->currentIndex(), 0);  // data is matched exactly
}

TEST(SearchComboBoxTest, FinishedTextSelectsTheEqualLabel) {
  SearchComboBox box;
  for (const char* name : {"Tahoma", "Arial", "Arial Black"}) box.addItem(name, name);
  EXPECT_EQ(box.lineEdit()->placeholderText(), "Search...");
  EXPECT_EQ(box.insertPolicy(), QComboBox::NoInsert);
  // The rows run in order and each starts from the last one's selection: the empty text leaves
  // Arial Black in place, and Helvetica, which is not an item, leaves Tahoma.
  const struct {
    const char* typed;
    const char* current;
  } cases[] = {{"arial", "Arial"},  {"Ari", "Arial"},     {"  ARIAL black ", "Arial Black"},
               {"", "Arial Black"}, {"tahoma", "Tahoma"}, {"Helvetica", "Tahoma"}};
  for (const auto& c : cases) {
    box.lineEdit()->setText(c.typed);
    // setText does not emit editingFinished, so the end of typing is signalled by hand.
    Q_EMIT box.lineEdit()->editingFinished();
    // itemText is used because currentText of an editable box gives the edit text, not the
    // selected item.
    EXPECT_EQ(box.itemText(box.currentIndex()), c.current) << c.typed;
  }
  EXPECT_EQ(box.count(), 3);  // typed text never becomes an item
  ASSERT_TRUE(box.completer());
  EXPECT_EQ(box.completer()->filterMode(), Qt::MatchContains);
  EXPECT_EQ(box.completer()->caseSensitivity(), Qt::CaseInsensitive);
}

void wheel(QWidget& w, int dy, int dx = 0, Qt::KeyboardModifiers mods = {}) {
  // One wheel notch is an angle delta of 120; a positive dy steps a spin box up.
  QWheelEvent ev(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(dx, dy), Qt::NoButton, mods,
                 Qt::NoScrollPhase, false);
  ev.setAccepted(false);
  QApplication::sendEvent(&w, &ev);
}

TEST(NonWrappingSpinBox, ClampsAtItsEndsAndTakesOneStepPerWheelEvent) {
  NonWrappingDoubleSpinBox box;
  box.setRange(0.0, 1.0);
  box.setSingleStep(0.25);
  box.setWrapping(true);  // even so, it never wraps
  box.setValue(1.0);
  box.stepBy(1);
  EXPECT_DOUBLE_EQ(box.value(), 1.0);
  wheel(box, 120);
  EXPECT_DOUBLE_EQ(box.value(), 1.0);
  wheel(box, -360);  // three notches: one step
  EXPECT_DOUBLE_EQ(box.value(), 0.75);
  // -15 is an eighth of a notch, and Control makes a stock Qt spin box step ten at a time; here it
  // is still one step of 0.25.
  wheel(box, -15, 0, Qt::ControlModifier);  // a fraction of a notch, with a modifier
  EXPECT_DOUBLE_EQ(box.value(), 0.5);
  box.stepBy(-5);
  EXPECT_DOUBLE_EQ(box.value(), 0.0);
  wheel(box, 0, 120);  // horizontal only: left to the parent
  EXPECT_DOUBLE_EQ(box.value(), 0.0);
  box.stepBy(3);
  EXPECT_DOUBLE_EQ(box.value(), 0.75);
}

}  // namespace drawing_properties_inputs_test
}  // namespace vantrel::charting
