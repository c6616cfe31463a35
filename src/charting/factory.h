#pragma once
// Makes chart views. Only the native engine exists; the factory records it
// as the engine in force.
#include <QString>

namespace vantrel::charting {

class NativeChartView;

// A new view without a parent. An engine request other than "native" is
// logged and served by the native view all the same.
NativeChartView* create_chart_view();
// "native".
QString get_effective_chart_engine();

}  // namespace vantrel::charting
