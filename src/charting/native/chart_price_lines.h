#pragma once
// The chart's price lines: the dotted last-price line at the newest shown
// bar with its axis tag (the price, and the countdown to the bar's close or a
// text the panel gives), the override the trade side sets, the dashed ask
// line, and the width of the price axis that their texts need. Owned by the
// view; it reads the bars, the look, the scene and the replay, and holds its
// paint work at the render gate.
#include <QString>
#include <QtGlobal>

#include <optional>

#include "charting/native/models.h"

class QTimer;

namespace vantrel {
class Clock;
}

namespace vantrel::plot {
class InfiniteLine;
}

namespace vantrel::charting {

class ChartBars;
class ChartLook;
class ChartRenderGate;
class ChartReplayController;
class ChartScene;
class LastPriceOverlayItem;
class NativeChartView;

class ChartPriceLines {
 public:
  ChartPriceLines(const ChartBars& bars, const ChartLook& look, const ChartScene& scene,
                  const ChartReplayController& replay, ChartRenderGate& gate, const Clock& clock);
  ChartPriceLines(const ChartPriceLines&) = delete;
  ChartPriceLines& operator=(const ChartPriceLines&) = delete;

  // The hidden lines and tags on the owner's plot, and the countdown's
  // one-second timer (a child of the owner, stopped until started).
  void build(NativeChartView* owner);
  void start_countdown();
  void stop_countdown();

  // --- What the panel and the trade side set
  void set_countdown_text(const QString& text);
  void set_override(bool enabled, std::optional<double> price = std::nullopt, const QString& text = {},
                    const QString& color = {});
  void clear_override();
  void set_ask_line_state(bool enabled, std::optional<double> price = std::nullopt, const QString& text = {},
                          const QString& color = {});
  void clear_ask_line();
  // The override's price while it is on: the chart's market price for trade gestures.
  std::optional<double> override_price() const;

  // --- What the view tells it
  // The newest bar came from the feed (the countdown trusts the wall clock
  // while it is fresh) or from a load.
  void note_feed(const std::optional<Candle>& newest);
  void note_snapshot(const std::optional<Candle>& newest);
  // The last-price line and tag at the newest shown bar, then the ask line.
  void update();
  // The price axis as wide as its widest text; forced, it measures again.
  void update_right_axis_width(bool force = false);
  void sync_geometry();
  void set_display_scale(double scale);

  LastPriceOverlayItem* last_price_overlay() const { return last_price_overlay_; }
  LastPriceOverlayItem* ask_price_overlay() const { return ask_price_overlay_; }
  plot::InfiniteLine* last_price_line() const { return last_price_line_; }
  plot::InfiniteLine* ask_price_line() const { return ask_price_line_; }
  QTimer* countdown_timer() const { return timer_; }

 private:
  void update_ask();
  QString countdown_text() const;

  const ChartBars& bars_;
  const ChartLook& look_;
  const ChartScene& scene_;
  const ChartReplayController& replay_;
  ChartRenderGate& gate_;
  const Clock& clock_;

  // Items on the plot (the plot owns them) and the countdown timer.
  plot::InfiniteLine* last_price_line_ = nullptr;
  LastPriceOverlayItem* last_price_overlay_ = nullptr;
  plot::InfiniteLine* ask_price_line_ = nullptr;
  LastPriceOverlayItem* ask_price_overlay_ = nullptr;
  QTimer* timer_ = nullptr;

  qint64 feed_wall_sec_ = 0;
  qint64 feed_bar_time_sec_ = 0;
  int feed_fresh_window_sec_ = 5;
  QString countdown_external_text_;
  bool override_enabled_ = false;
  double override_price_ = 0.0;
  QString override_text_;
  QString override_color_;
  QString state_signature_;
  QString pen_key_;
  bool ask_enabled_ = false;
  double ask_price_ = 0.0;
  QString ask_text_;
  QString ask_color_ = "#a855f7";
  QString ask_display_signature_;
  QString ask_pen_key_;
  QString right_axis_width_signature_;
};

}  // namespace vantrel::charting
