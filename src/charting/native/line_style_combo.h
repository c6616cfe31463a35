#pragma once
// Fills a combo box with the line-style presets.
class QComboBox;

namespace vantrel::charting {

// Clears the combo and adds every preset in order: label as text, id as data.
void populate_line_style_combo(QComboBox* combo);

}  // namespace vantrel::charting
