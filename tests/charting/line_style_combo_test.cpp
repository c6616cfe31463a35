/*
 * Checks that filling the combo replaces old entries with ten presets, the label as text and the
 * style key as data.
 */
#include <gtest/gtest.h>

#include <QComboBox>

#include "charting/native/line_style_combo.h"

namespace vantrel::charting {
namespace line_style_combo_test {

TEST(LineStyleCombo, ListsThePresetsInOrder) {
  QComboBox combo;
  combo.addItem("stale");
  populate_line_style_combo(&combo);
  ASSERT_EQ(combo.count(), 10);
  EXPECT_EQ(combo.itemText(0), "Solid");
  EXPECT_EQ(combo.itemData(0).toString(), "solid");
  EXPECT_EQ(combo.itemText(9), "Dash Dot Dot");
  EXPECT_EQ(combo.itemData(9).toString(), "dash_dot_dot");
  // A null combo must be ignored; reaching the end without a crash is the check.
  populate_line_style_combo(nullptr);
}

}  // namespace line_style_combo_test
}  // namespace vantrel::charting
