// The "Storage" menu's cache reset: count, ask, clear the day files and the
// store's candle tables, forget the per-chart loading state,
// reload every chart and say what went.
#include <QMessageBox>

#include "application/chart_loading/coordinator.h"
#include "application/workspace/storage_cache_reset.h"
#include "core/result.h"
#include "storage/sqlite_store.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/workspace/cache_first.h"
#include "ui/workspace/chart_data.h"
#include "ui/workspace/chart_lifecycle.h"

namespace vantrel {

Json ChartLifecycle::count_storage_cache_records() {
  Json history = Json::object();
  if (chart_loading::DpLoadCoordinator* coordinator = c_.data.coordinator()) {
    history = coordinator->count_history_file_cache_records();
  }
  CandleCacheCounts candles;
  candles = c_.store.count_candle_cache_records();
  return storage_cache_counts(history, candles);
}

Result<Json> ChartLifecycle::reset_storage_cache_records() {
  Json history = Json::object();
  if (chart_loading::DpLoadCoordinator* coordinator = c_.data.coordinator()) {
    Result<Json> cleared = coordinator->clear_history_file_cache();
    if (!cleared.ok) return Failure{cleared.error};
    history = cleared.data;
  }
  const Result<CandleCacheCounts> candles = c_.store.clear_all_candle_cache();
  if (!candles.ok) return Failure{candles.error};
  reset_chart_cache_runtime_state();
  reload_charts_after_storage_reset();
  return Result<Json>::success(storage_cache_counts(history, candles.data));
}

void ChartLifecycle::reset_chart_cache_runtime_state() {
  c_.data.live_bar_state().clear();
  live_retry_by_panel_.clear();
  reset_lazy_state();
  startup_repair_tokens_.clear();
  // A start-up view restore in progress is retired: its pending steps find
  // a raised token and stop, and the reload starts afresh.
  for (ChartPanel* panel : c_.panels)
    if (panel) cache_first_->clear_panel_startup_view_restore(*panel);
}

void ChartLifecycle::reload_charts_after_storage_reset() {
  for (int slot = 0; slot < static_cast<int>(c_.panels.size()); ++slot) {
    ChartPanel* panel = panel_at(slot);
    if (!panel) continue;
    panel->set_loading_message(QStringLiteral("Loading ..."));
    panel->set_loading(true);
    panel->set_bars({});
    set_live_status(*panel, "Cache reset. Reloading history...");
    reload_chart_data(slot, true, true, "reset-cache");
  }
}

void ChartLifecycle::on_reset_storage_cache() {
  const QString title = QStringLiteral("Reset Cache");
  const Json counts = count_storage_cache_records();
  const auto answer = QMessageBox::question(c_.dialog_parent, title,
                                            QString::fromStdString(storage_cache_reset_question(counts)),
                                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
  if (answer != QMessageBox::Yes) return;
  const Result<Json> deleted = reset_storage_cache_records();
  if (!deleted.ok) {
    QMessageBox::warning(c_.dialog_parent, title,
                         QStringLiteral("Failed to reset cache:\n") + QString::fromStdString(deleted.error));
    return;
  }
  QMessageBox::information(c_.dialog_parent, title,
                           QString::fromStdString(storage_cache_reset_done(deleted.data, counts)));
}

}  // namespace vantrel
