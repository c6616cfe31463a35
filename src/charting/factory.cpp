/*
 * Creates native chart views and keeps the name of the engine in force in one function-local
 * static, which starts as native and so can be read before a view exists.
 */
#include "charting/factory.h"

#include "charting/native/native_chart_view.h"
#include "core/chart_engine.h"

namespace vantrel::charting {
namespace factory_cpp {

QString& effective_engine() {
  static QString engine = CHART_ENGINE_NATIVE;
  return engine;
}

}  // namespace factory_cpp

NativeChartView* create_chart_view() {
  const std::string requested = get_requested_chart_engine();
  if (requested != CHART_ENGINE_NATIVE)
    qWarning("Unsupported chart engine '%s' requested; using native engine.", requested.c_str());
  // The caller must give the view a parent or delete it.
  auto* view = new NativeChartView();
  factory_cpp::effective_engine() = CHART_ENGINE_NATIVE;
  return view;
}

QString get_effective_chart_engine() {
  return factory_cpp::effective_engine();
}

}  // namespace vantrel::charting
