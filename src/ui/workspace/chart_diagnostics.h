#pragma once
// The status bar's chart diagnostics, which the chart lifecycle writes (the
// source in force, snapshot and live times) and the status bar shows; the
// status bar answers it.
#include <optional>

#include "core/json.h"
#include "feeds/chart_source_router.h"

namespace vantrel {

class ChartDiagnostics {
 public:
  virtual ~ChartDiagnostics() = default;
  virtual Json& chart_diag() = 0;
  virtual void set_chart_source_decision(std::optional<ChartSourceDecision> decision) = 0;
  // The labels show the diagnostics as they are now.
  virtual void refresh_chart_diag_labels() = 0;
};

}  // namespace vantrel
