#pragma once
// The primary chart's symbol, which the broker gateway streams and the
// accounts' sessions open on: the first chart panel's symbol, else the
// single-chart selector's text; trimmed and upper case, empty when neither
// is there.
#include <string>
#include <vector>

class QComboBox;

namespace vantrel {

class ChartPanel;

// A null first panel falls back to the selector; a null selector is none.
std::string primary_chart_symbol(const ChartPanel* first_panel, const QComboBox* selector);
std::string primary_chart_symbol(const std::vector<ChartPanel*>& panels, const QComboBox* selector);

}  // namespace vantrel
