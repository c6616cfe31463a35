/*
 * Refills a combo box from the line-style preset table; a null combo is ignored and earlier
 * entries are dropped first.
 */
#include "charting/native/line_style_combo.h"

#include <QComboBox>

#include "charting/native/policy/drawing_style.h"
#include "core/json.h"

namespace vantrel::charting {

void populate_line_style_combo(QComboBox* combo) {
  if (!combo) return;
  combo->clear();
  for (const auto& preset : LINE_STYLE_PRESETS) {
    combo->addItem(to_qstring(preset.label), to_qstring(preset.id));
  }
}

}  // namespace vantrel::charting
