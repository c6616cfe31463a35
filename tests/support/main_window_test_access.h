#pragma once
// What tests and benchmarks of the main window reach inside it: a further
// workspace panel with its chart body, as a plan activation builds them.
#include "application/workspace/controller.h"
#include "ui/chart_panel.h"
#include "ui/main_window.h"

namespace vantrel {

class MainWindowTestAccess {
 public:
  static ChartPanel* add_panel(MainWindow& window) {
    PanelWorkspaceSpec spec;
    spec.slot = static_cast<int>(window.panels_.size());
    spec.chart_id = spec.slot + 1;
    spec.symbol = "XAUUSD";
    spec.timeframe = "M1";
    ChartPanel* panel = window._create_workspace_panel(spec, {"XAUUSD"});
    panel->ensure_chart_body();
    window.panels_.push_back(panel);
    return panel;
  }
};

}  // namespace vantrel
