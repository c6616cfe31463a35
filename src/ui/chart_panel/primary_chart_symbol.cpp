/*
 * Reads the first panel if there is one, even when its symbol is blank, and the selector
 * otherwise. The vector form looks at the front entry alone, so a null there leads to the selector
 * even if later panels exist.
 */
#include "ui/chart_panel/primary_chart_symbol.h"

#include <QComboBox>

#include "core/value_rules.h"
#include "ui/chart_panel/chart_panel.h"

namespace vantrel {

std::string primary_chart_symbol(const ChartPanel* first_panel, const QComboBox* selector) {
  if (first_panel) return to_upper(trim(first_panel->symbol().toStdString()));
  if (selector) return to_upper(trim(selector->currentText().toStdString()));
  return {};
}

std::string primary_chart_symbol(const std::vector<ChartPanel*>& panels, const QComboBox* selector) {
  return primary_chart_symbol(panels.empty() ? nullptr : panels.front(), selector);
}

}  // namespace vantrel
