// The chart view's right axis width and the geometry sync of the runtime
// lines (the scene's own geometry is ChartScene's).
#include <QApplication>
#include <QFontMetricsF>
#include <cmath>

#include "charting/native/candle_item.h"
#include "charting/native/grid_policy.h"
#include "charting/native/last_price_overlay_item.h"
#include "charting/native/native_axes.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/scene_rect_policy.h"
#include "platform/plot/plot_item.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/view_box.h"

namespace vantrel::charting {

// Keeps the price axis just wide enough for its labels and has the price tags laid out again when
// asked. The width starts from sample texts (the latest shown close, an enabled override price and
// both ends of the visible price range) measured in the axis's own font. The signature of the last
// applied plan goes into the next planning call, so the axis setters run only when the plan calls
// for an update.
void NativeChartView::_update_right_axis_width() {
  QStringList samples;
  if (bars_.shown().size() > 0)
    samples.append(bars_.format_price(bars_.shown().candle(bars_.shown().size() - 1).close));
  if (last_price_line_override_enabled_ && last_price_line_override_price_ > 0) {
    const QString t = last_price_line_override_text_.trimmed();
    samples.append(t.isEmpty() ? bars_.format_price(last_price_line_override_price_) : t);
  }
  const plot::ViewRange r = scene_.plot()->viewBox()->viewRange();
  if (std::isfinite(r[1][0]) && std::isfinite(r[1][1])) {
    samples.append(bars_.format_price(r[1][0]));
    samples.append(bars_.format_price(r[1][1]));
  }
  // With no bars, no override and no finite range, the price 0 still gives one label to measure.
  if (samples.isEmpty()) samples.append(bars_.format_price(0));
  const QFont font =
      scene_.price_axis()->hasTickFont() ? scene_.price_axis()->tickFont() : QApplication::font();
  const QFontMetricsF fm(font);
  double text_width = 0;
  for (const QString& s : samples) text_width = std::max(text_width, fm.horizontalAdvance(s));
  const double overlay_min = last_price_overlay_ ? last_price_overlay_->minimum_axis_width() : 0.0;
  const QString font_sig =
      QString("%1|%2|%3").arg(font.family()).arg(int(font.pointSizeF())).arg(font.weight());
  const RightAxisWidthPlan plan =
      right_axis_width_plan(samples, text_width, overlay_min, font_sig, right_axis_width_signature_);
  if (!plan.update) return;
  // A plan without a positive width or offset falls back to 52 and 4. The signature is stored
  // last, so it describes values already set on the axis.
  scene_.price_axis()->setWidth(plan.axis_width > 0 ? plan.axis_width : 52);
  scene_.price_axis()->setTickTextOffset(plan.tick_text_offset > 0 ? plan.tick_text_offset : 4);
  right_axis_width_signature_ = plan.signature;
}

void NativeChartView::_sync_runtime_line_geometry() {
  // Either tag may be null and is then skipped.
  for (LastPriceOverlayItem* tag : {last_price_overlay_, ask_price_overlay_})
    if (tag) tag->sync_geometry();
}

}  // namespace vantrel::charting
