#pragma once
// The closed trades the Trade History hands a chart, drawn over its candles:
// a trade with a known initial stop as a short risk-reward ruler at its
// entry bar (stop, entry and target levels, the close marker, dots where
// the stop or target was moved), one without as two markers joined by a
// dashed line. Display only: no drawings, never saved or edited. The items
// are rebuilt from the records on every set and every time-index rebuild;
// a rebuild sets the items it had before again, in order, so a refresh
// neither adds nor removes scene items unless the number drawn changes.
#include <QPointF>
#include <QPointer>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

class QColor;
class QGraphicsItem;
class QGraphicsObject;
class QPen;

namespace vantrel::plot {
class CurveItem;
class ScatterItem;
class TextItem;
}  // namespace vantrel::plot

namespace vantrel::charting {

class ChartBars;
class ChartLook;
class ChartScene;
class NativeChartView;

class ChartHistoryOverlays {
 public:
  explicit ChartHistoryOverlays(NativeChartView& view);
  ChartHistoryOverlays(const ChartHistoryOverlays&) = delete;
  ChartHistoryOverlays& operator=(const ChartHistoryOverlays&) = delete;

  // Copies of the mapping records (anything else dropped), then a rebuild;
  // an empty list clears the chart's overlays.
  void set_history_trade_overlays(const Json& records);
  // Nothing when no record is held.
  void refresh_history_trade_overlays();
  void clear_history_trade_overlays();

  const Json& payloads() const { return payloads_; }
  std::vector<QGraphicsItem*> items() const;
  // The items and the group that holds them, which the drawing purge leaves alone.
  std::vector<QGraphicsItem*> tracked_items() const;

  // Steps, public for the tests and benchmark.
  void _rebuild_history_trade_overlays_from_payloads();
  void _clear_history_trade_overlay_items();
  std::vector<QGraphicsItem*> _build_history_rr_overlay(const Json& record);
  std::vector<QGraphicsItem*> _build_history_simple_overlay(const Json& record);
  // The record's best candidate for the key, 0 when it has none.
  long long _history_overlay_time_for_payload(const Json& record, std::string_view key,
                                              std::optional<double> price = std::nullopt) const;

 private:
  // The previous rebuild's items, by kind, taken in order before new ones are made.
  struct Spare {
    std::vector<plot::CurveItem*> lines;
    std::vector<plot::TextItem*> texts;
    std::vector<plot::ScatterItem*> dots;
    std::size_t next_line = 0, next_text = 0, next_dots = 0;
  };
  plot::CurveItem* line();
  plot::TextItem* text();
  plot::ScatterItem* dots();
  plot::CurveItem* segment(double x1, double y1, double x2, double y2, const QPen& pen);
  plot::TextItem* label(const std::string& text, const QColor& color, QPointF anchor, double x, double y);
  void add(QGraphicsObject* item, std::vector<QGraphicsItem*>& out);
  void _drop_history_trade_overlay_item(QGraphicsObject* item);

  NativeChartView& view_;
  const ChartBars& bars_;
  const ChartLook& look_;
  const ChartScene& scene_;
  Json payloads_ = Json::array();
  std::vector<QPointer<QGraphicsObject>> items_;
  QPointer<QGraphicsObject> group_;
  Spare spare_;
};

}  // namespace vantrel::charting
