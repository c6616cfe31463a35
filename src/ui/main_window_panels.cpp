// The least workspace the window needs before the workspace glue builds
// saved layouts: one chart panel in the central widget, bound to the
// loading coordinator and the feed's live targets.
#include <QStringList>
#include <QVBoxLayout>

#include "application/chart_loading/coordinator.h"
#include "charting/native/native_chart_view.h"
#include "core/config.h"
#include "core/result.h"
#include "ui/chart_panel.h"
#include "ui/main_window.h"
#include "ui/main_window_chart_glue.h"

namespace vantrel {

void MainWindow::_attach_single_chart_panel_to_coordinator() {
  QStringList symbols;
  for (std::string_view symbol : config::DEFAULT_SYMBOLS)
    symbols << QString::fromUtf8(symbol.data(), static_cast<qsizetype>(symbol.size()));
  const int idx = static_cast<int>(panels_.size());
  auto* panel = new ChartPanel(
      symbols,
      [this, idx](const QString&, const QString&) {
        if (!coordinator_ || !panels_loaded_ || idx >= static_cast<int>(panels_.size())) return;
        _safe_call("_on_panel_pair_changed", [&] {
          coordinator_->load_panel(idx, true, true, "pair_changed");
          update_stream_targets();
        });
      },
      root_);
  panel->set_chart_id(Json(idx + 1));
  panel->set_panel_id(Json(idx + 1));
  root_layout_->addWidget(panel, 1);
  panels_.push_back(panel);
  panel_ports_.push_back(std::make_unique<ChartPanelLoadingPort>(*panel));

  if (panel->view() && panel->view()->chart_bridge()) {
    connect(panel->view()->chart_bridge(), &charting::NativeChartBridge::history_before_requested, this,
            [this, idx](const QString& symbol, const QString& timeframe, qint64 before_time, int bar_count,
                        const QString& request_id) {
              if (!coordinator_) return;
              capture("MainWindow.lazy_history", [&] {
                coordinator_->handle_lazy_request(idx, symbol.toStdString(), timeframe.toStdString(),
                                                  before_time, bar_count, request_id.toStdString());
              });
            });
  }
  // With a known data server the panel loads at once; otherwise the first
  // server the manager selects loads it.
  if (options_.start_collaborators && !api_base_url().empty()) _load_all_panels("initial-load");
}

}  // namespace vantrel
