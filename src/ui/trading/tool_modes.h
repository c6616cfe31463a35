#pragma once
// Which trade-line gestures are under way on each chart, and the question
// everybody asks before pushing trade lines into a chart: is its trade sync
// suspended? A chart is while a line or bracket drag runs there, 650 ms
// after the last one ends, and while a drag-to-modify of the trade rays is
// queued, in flight or held. A gesture whose end never comes goes 30 s
// after it began, and a chart's gestures go with its view. Also the hand-off
// of every drawings report to the pending-order reader. GUI thread only.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtGlobal>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "ui/trade_rays/trade_rays_reads.h"

namespace vantrel {

class ChartPanel;
class Clock;
class DrawingsGlue;
class PositionsMonitor;
namespace charting {
class NativeChartView;
}

class TradeToolModes : public QObject, public TradeChartSync {
  Q_OBJECT

 public:
  static constexpr qint64 GESTURE_HOLD_MS = 650;
  static constexpr qint64 GESTURE_EXPIRY_MS = 30'000;

  struct Dependencies {
    const Clock* clock = nullptr;  // null: the system clock
    // The workspace's charts by slot, whose views the gestures began on.
    const std::vector<ChartPanel*>& panels;
    // Holds the trade rays, asked at each use (a test may put in others);
    // null: no drag-to-modify suspends a chart.
    const DrawingsGlue* drawings = nullptr;
    // The account key of the drawings reports; null: none.
    PositionsMonitor* monitor = nullptr;
  };
  explicit TradeToolModes(Dependencies dependencies, QObject* parent = nullptr);

  bool trade_chart_sync_is_suspended(int chart_id) override;
  // Read and handed on as `pending_order_drawings_reported`.
  void handle_pending_order_drawings_changed(int chart_id, const std::string& symbol,
                                             const std::string& payload);

 public Q_SLOTS:
  // A chart view's gesture report, with its panel's index.
  void on_chart_trade_tool_mode_changed(int panel_index, const std::string& tool, bool active);

 Q_SIGNALS:
  // Every drawings report for the pending-order reader: chart id, symbol,
  // the parsed payload (none for an empty or unreadable text) and the
  // monitor account key (none when it cannot be read). The reader runs
  // within the emit.
  void pending_order_drawings_reported(int chart_id, const std::string& symbol, const std::optional<vantrel::Json>& payload,
                                       const std::optional<std::string>& account_key);

 private:
  struct ChartGestures {
    std::map<std::string, qint64> started_ms;  // by tool name
    QPointer<charting::NativeChartView> view;  // the view they began on
    bool had_view = false;
  };
  charting::NativeChartView* _view_of(int chart_id) const;
  // Drops the chart's gestures that expired or belong to a view gone since.
  void _forget_stale_gestures(int chart_id, qint64 now);
  qint64 _now() const;

  Dependencies s_;
  std::map<int, ChartGestures> trade_chart_sync_ui_modes_;
  std::map<int, qint64> trade_chart_sync_ui_hold_until_ms_;
};

}  // namespace vantrel
