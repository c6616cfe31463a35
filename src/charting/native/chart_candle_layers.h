#pragma once
// The chart's candle layers: the base layer of the bars in the render
// window, the live tail layer of the bars that closed since the base was
// drawn, the newest bar on a layer of its own (the forming bar of a live
// chart or a replay), and the close line of a line chart. Each layer holds
// what it draws and the key of it, so a tick redraws the newest bar only.
// Owned by the view; it reads the bars, the look, the scene and the window,
// and holds its paint work at the render gate.
#include <QRgb>
#include <QString>

#include <array>
#include <optional>
#include <utility>

#include "charting/native/candle_item.h"

namespace vantrel::plot {
class CurveItem;
}

namespace vantrel::charting {

class ChartBars;
class ChartLook;
class ChartRenderGate;
class ChartReplayController;
class ChartScene;
class ChartViewport;
class NativeChartView;

class ChartCandleLayers {
 public:
  ChartCandleLayers(const NativeChartView& view, const ChartBars& bars, const ChartLook& look,
                    const ChartScene& scene, const ChartViewport& viewport,
                    const ChartReplayController& replay, ChartRenderGate& gate);
  ChartCandleLayers(const ChartCandleLayers&) = delete;
  ChartCandleLayers& operator=(const ChartCandleLayers&) = delete;

  // The layers on the plot (the plot owns them), the tail and newest hidden.
  void build();
  std::array<CandleItem*, 3> candle_items() const { return {base_, tail_, newest_}; }
  // The base layer (the live tail and the newest bar have their own).
  const CandleItem* candle_layer() const { return base_; }
  const plot::CurveItem* line_layer() const { return line_; }
  plot::CurveItem* line() const { return line_; }

  // The candles' look under the chart's colours and price step.
  CandleStyle style() const;
  // The strips a tick repaints (price line, tags, newest bar) are blits of
  // the base beneath them once it is a pixmap. The pixmap is the whole plot
  // area (about 6.5 MB at 1920 x 1080), so a chart takes it with its first
  // tick, not with a load that may never tick.
  void cache_base();
  // The bars or the look changed: nothing the layers hold is current.
  void invalidate();
  // The layers for the window in view; forced, everything is drawn again.
  void refresh(bool force = false);
  // The same during a replay: the prefix grows at every step.
  void refresh_replay(bool force);
  void invalidate_replay() { replay_key_.reset(); }
  void hide_replay_newest();

  // The bars [first, last) the layers were drawn for.
  std::optional<std::pair<std::size_t, std::size_t>> render_window() const { return render_window_; }
  void set_render_window(std::optional<std::pair<std::size_t, std::size_t>> window) {
    render_window_ = window;
  }
  std::pair<std::size_t, std::size_t> render_window_for_view(
      std::optional<std::pair<double, double>> x_range) const;
  // The recorded window still serves a view from left to right.
  bool render_window_covers_view(std::optional<std::pair<std::size_t, std::size_t>> window, std::size_t total,
                                 double left, double right) const;

 private:
  struct StyleKey {
    int revision = 0;
    QString chart_type;
    QRgb up = 0, down = 0;
    double width = 0.0, step = 0.0, epsilon = 0.0;
    friend bool operator==(const StyleKey&, const StyleKey&) = default;
  };
  struct LayerKey {
    std::size_t start = 0, end = 0;
    StyleKey style;
    friend bool operator==(const LayerKey&, const LayerKey&) = default;
  };
  struct LineKey {
    std::size_t start = 0, end = 0;
    int revision = 0;
    qint64 newest_time = 0;
    double newest_close = 0.0;
    QRgb color = 0;
    friend bool operator==(const LineKey&, const LineKey&) = default;
  };
  // What the base layer holds during a replay.
  struct ReplayRenderKey {
    std::size_t start = 0, base_end = 0, count = 0;
    QString chart_type;
    QRgb up = 0, down = 0;
    double width = 0.0, step = 0.0, epsilon = 0.0;
    qint64 first_time = 0, last_time = 0;
    friend bool operator==(const ReplayRenderKey&, const ReplayRenderKey&) = default;
  };

  const NativeChartView& view_;
  const ChartBars& bars_;
  const ChartLook& look_;
  const ChartScene& scene_;
  const ChartViewport& viewport_;
  const ChartReplayController& replay_;
  ChartRenderGate& gate_;

  CandleItem* base_ = nullptr;
  CandleItem* tail_ = nullptr;
  CandleItem* newest_ = nullptr;
  plot::CurveItem* line_ = nullptr;
  int buffer_bars_ = 180;
  std::optional<std::pair<std::size_t, std::size_t>> render_window_;
  std::optional<LayerKey> base_key_;
  bool line_mode_ = false;
  std::optional<std::pair<std::size_t, std::size_t>> base_range_;
  std::optional<StyleKey> base_style_key_;
  std::optional<LayerKey> tail_key_;
  std::optional<LineKey> line_key_;
  int tail_limit_ = 32;
  int revision_ = 0;
  std::optional<ReplayRenderKey> replay_key_;
};

}  // namespace vantrel::charting
