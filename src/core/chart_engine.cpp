#include "core/chart_engine.h"

#include <QString>
#include <QtGlobal>

#include "core/value_rules.h"

namespace vantrel {

std::string get_requested_chart_engine() {
  // "legacy" and anything else resolve to the one engine there is.
  const std::string requested = to_lower(trim(qEnvironmentVariable(CHART_ENGINE_ENV).toStdString()));
  (void)requested;
  return CHART_ENGINE_NATIVE;
}

}  // namespace vantrel
