#pragma once
// The drawing editor's snaps to the candles: the magnet (on or off, soft or
// hard, its strengths from the settings, its button menu) that pulls placed
// points onto a candle's open, high, low or close and the crosshair onto the
// bar, and the hunt detector's snap onto a candle extreme with the marks of
// its measurement. Owned by the view; it reads the view's bars, maps, theme,
// tool mode and tools panel through its public calls and nothing else of it.
#include <QPointer>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "charting/native/chart_neighbours.h"
#include "charting/native/models.h"
#include "core/json.h"

class QAction;
class QGraphicsItem;
class QMenu;
class QTimer;
class QToolButton;

namespace vantrel::charting {

class ChartBars;
class ChartLook;
class ChartScene;
class NativeChartView;

class ChartDrawingMagnet {
 public:
  // Runs after the state changed: toggled when it was switched (the menu or
  // the view), not when the settings pushed new strengths.
  using ChangeHook = std::function<void(bool toggled)>;
  ChartDrawingMagnet(NativeChartView& view, ChangeHook changed);
  ChartDrawingMagnet(const ChartDrawingMagnet&) = delete;
  ChartDrawingMagnet& operator=(const ChartDrawingMagnet&) = delete;

  // --- State
  void set_state(bool enabled, const std::optional<QString>& mode = std::nullopt);
  // A settings push changes strength and thresholds, never the on/off state.
  void apply_settings(const Json& config);
  bool enabled() const { return enabled_; }
  QString mode() const { return mode_; }
  QString mode_label() const;
  double active_threshold_px() const;

  // --- The tools panel's magnet button and its Off / Soft / Hard menu
  void configure_button(QToolButton* button);
  // Labels with the thresholds, the current entry checked.
  void sync_menu();
  // Null until the menu is built.
  QAction* menu_action(const QString& key) const;

  // --- Snaps
  // The bar time at the plot x and the price the tool places there: a
  // candle price within the magnet's reach, else the one given.
  std::pair<qint64, double> snap_point(const QString& tool, double plot_x, double plot_y,
                                       bool allow_magnet = true) const;
  struct HuntSnap {
    qint64 time = 0;
    double price = 0.0;
    QString side;  // "high" or "low"; empty without a candle
  };
  // The nearest candle's high or low (the preferred side, else the nearer).
  HuntSnap hunt_snap(double plot_x, double plot_y, const QString& preferred_side = {}) const;
  // The crosshair's point: the bar centre and candle price with the magnet
  // on (never under a one-click trade cursor).
  ChartHoverPoint hover_point(double plot_x, double plot_y) const;

  // --- Hunt marks: a measured pair of extremes, shown for five seconds
  void show_hunt_marks(const Json& draft);
  void clear_hunt_marks();
  const std::vector<QGraphicsItem*>& hunt_marks() const { return hunt_marks_; }
  // The pending expiry of the marks shown; null when none waits.
  QTimer* hunt_expiry_timer() const;

 private:
  QMenu* ensure_menu();
  void refresh_menu_labels();
  std::pair<std::optional<Candle>, double> nearest_candle(qint64 time) const;
  void expire_hunt_marks(int generation);

  NativeChartView& view_;
  const ChartBars& bars_;
  const ChartLook& look_;
  const ChartScene& scene_;
  ChangeHook changed_;
  bool enabled_ = false;
  QString mode_ = "soft";
  double soft_threshold_px_ = 14.0;
  double hard_threshold_px_ = 30.0;
  QMenu* menu_ = nullptr;
  std::map<QString, QAction*> menu_actions_;
  // A pending expiry carries the generation it was armed with.
  std::vector<QGraphicsItem*> hunt_marks_;
  int hunt_generation_ = 0;
  QPointer<QTimer> hunt_expiry_timer_;
};

}  // namespace vantrel::charting
