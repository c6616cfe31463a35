#pragma once
// One candle layer of the chart: paints a window of the view's stored bars
// in place, through the plotting layer's bars item, which draws only the
// bars on screen. The view keeps three of them (base, closed-bar tail patch,
// newest bar), so a live tick touches the newest layer alone.
#include <QColor>
#include <QString>
#include <optional>

#include "charting/native/models.h"
#include "platform/plot/bars_item.h"

namespace vantrel::charting {

// The bars of a candle series seen by the plotting layer: bar i at x =
// i x step. An optional replacement stands in for one bar (the replay's
// partial candle) and a count limits what is shown (the replay prefix).
class CandleSource final : public plot::BarSource {
 public:
  explicit CandleSource(const CandleSeries& series) : series_(series) {}

  std::size_t barCount() const override;
  plot::OhlcBar barAt(std::size_t index) const override;
  std::pair<std::size_t, std::size_t> indexRange(double x0, double x1) const override;

  Candle candle(std::size_t index) const;
  std::size_t size() const { return barCount(); }
  void set_bar_step(double step) { step_ = step; }
  double bar_step() const { return step_; }
  // Show only the first `count` bars (nothing: all).
  void set_limit(std::optional<std::size_t> count) { limit_ = count; }
  void set_replacement(std::optional<std::pair<std::size_t, Candle>> replacement) {
    replacement_ = replacement;
  }

 private:
  const CandleSeries& series_;
  double step_ = 1.0;
  std::optional<std::size_t> limit_;
  std::optional<std::pair<std::size_t, Candle>> replacement_;
};

struct CandleStyle {
  double candle_width = 0.7;
  QColor bull_color;
  QColor bear_color;
  double flat_body_epsilon = 0.0;
  QString chart_mode = "candlestick";
};

class CandleItem final : public plot::BarsItem {
  Q_OBJECT
 public:
  explicit CandleItem(QGraphicsItem* parent = nullptr);

  // Shows candles [first, last) of the source with the style. Called again
  // with the same single candle (or the same empty input) it does nothing.
  void set_data(const CandleSource& source, std::size_t first, std::size_t last, const CandleStyle& style);
  // The number of times candles were laid out (not skipped).
  int record_count() const { return record_count_; }

 private:
  struct Signature {
    bool empty = true;
    Candle candle;
    double x = 0.0;
    double width = 0.0;
    QRgb bull = 0, bear = 0;
    double epsilon = 0.0;
    QString mode;
    friend bool operator==(const Signature&, const Signature&) = default;
  };
  std::optional<Signature> last_signature_;
  std::optional<std::pair<QRgb, QRgb>> style_key_;
  int record_count_ = 0;
};

}  // namespace vantrel::charting
