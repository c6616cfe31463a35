// The hunt detector: a drag between two candle extremes is measured, not
// stored. A green tick or a red cross beside a dashed link shows whether
// the newer extreme took out the older one, and goes after five seconds.
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "application/drawings/payloads.h"
#include "charting/native/chart_themes.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/policy/drawing_geometry.h"
#include "charting/native/policy/hunt_detection.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "platform/plot/curve_item.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/scatter_item.h"
#include "platform/plot/view_box.h"

namespace vantrel::charting {
namespace native_chart_view_hunt_cpp {

// Turns a finished hunt draft into a short-lived overlay on the plot. The commit takes the draft,
// clears the earlier overlay, lists the new items and starts a one-shot timer. Clearing raises a
// generation number and the timer remembers the one it started under, so an old timer cannot
// remove a newer overlay.
constexpr int kExpiryMs = 5000;

// A cosmetic pen keeps its width in pixels. Otherwise a width of 2 would mean 2 plot units and
// stretch differently along x and y as the view zooms.
QPen cosmetic_pen(const QColor& colour, double width, Qt::PenStyle style = Qt::SolidLine) {
  QPen pen(colour, width, style);
  pen.setCosmetic(true);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

}  // namespace native_chart_view_hunt_cpp

namespace ncvh = native_chart_view_hunt_cpp;

void NativeChartView::_commit_hunt_detector_draft() {
  // The draft is moved out first, so draft_shape_ is already empty when the clearing steps below
  // run.
  const Json draft = std::exchange(draft_shape_, Json());
  _clear_draft_preview();
  _set_draft_mouse_lock(false);
  _clear_hunt_detector_overlay();
  capture("chart view: hunt measurement", [&] {
    const std::string side = trim(to_text(record_field(draft, "hunt_side")));
    const HuntDetection hunt =
        detect_hunt_pair({record_field(draft, "t1"), record_field(draft, "p1"), record_field(draft, "t2"),
                          record_field(draft, "p2"), side.empty() ? std::string("high") : side,
                          Json(std::max(price_min_move_, 1e-12))});
    const ShapePoints sp = shape_points(draft);
    const double x1 = plot_x_for_time(double(sp.t1), false), x2 = plot_x_for_time(double(sp.t2), false);
    // The middle of the drawn drag places the mark unless the detector picks two levels, whose
    // middle then replaces it.
    double cx = (x1 + x2) / 2, cy = (sp.p1 + sp.p2) / 2;

    // Half the mark's size, in plot units.
    const double half_px = std::max(8.0, 10.0 * viewport_.ui_scale_factor());
    const double tick = price_min_move_ > 0 ? price_min_move_ : 0.01;
    // Half sizes for a view range that is not finite. With x from 10 to 110 and a bar step of 1,
    // dx is max(4, 2) = 4.
    double dx = std::max(0.04 * std::fabs(x2 - x1), 2 * plot_bar_step_);
    double dy = std::max({0.12 * std::fabs(sp.p2 - sp.p1), 4 * tick});
    const plot::ViewRange r = plot_->viewBox()->viewRange();
    const QSize vp = plot_->viewport()->size();
    if (std::isfinite(r[0][0]) && std::isfinite(r[0][1]) && std::isfinite(r[1][0]) &&
        std::isfinite(r[1][1])) {
      // Plot units per pixel times half the mark's pixel size: 200 units across 1000 pixels with
      // half_px 10 give dx = 2. The floor of 1 keeps a viewport of zero size from dividing by
      // zero.
      dx = (r[0][1] - r[0][0]) / std::max(1, vp.width()) * half_px;
      dy = (r[1][1] - r[1][0]) / std::max(1, vp.height()) * half_px;
    }

    const ChartTheme& theme = chart_theme(theme_.toStdString());
    const QColor teal(theme_ == "light" ? "#0f766e" : "#5eead4");
    if (hunt.selected_levels.size() == 2) {
      const HuntLevel& a = hunt.selected_levels[0];
      const HuntLevel& b = hunt.selected_levels[1];
      const QList<QPointF> link{{plot_x_for_time(double(a.time), false), a.price},
                                {plot_x_for_time(double(b.time), false), b.price}};
      auto* line = new plot::CurveItem(ncvh::cosmetic_pen(teal, 2.0, Qt::DashLine));
      line->setData(link);
      auto* ends = new plot::ScatterItem(line);
      ends->setData(link);
      ends->setSize(std::max(6.0, round_half_even(7.0 * viewport_.ui_scale_factor())));
      ends->setPen(ncvh::cosmetic_pen(teal, 2.0));
      ends->setBrush(theme.background);
      plot_->addItem(line, true);
      // Only the line enters the plot and the list; its end points are not tracked on their own.
      hunt_overlay_items_.push_back(line);
      cx = (link[0].x() + link[1].x()) / 2;
      // The mark moves off the link, up for a high and down otherwise. Prices 100 and 104 with dy
      // = 1 give 103.8 or 100.2.
      cy = (a.price + b.price) / 2 + (hunt.side == "high" ? 1.8 * dy : -1.8 * dy);
    }
    // Plot y grows upwards.
    QList<QPointF> mark;
    if (hunt.success) {
      mark = {{cx - dx, cy}, {cx - 0.2 * dx, cy - dy}, {cx + dx, cy + dy}};
    } else {
      const double gap = std::nan("");
      // The NaN pair parts the two diagonals, so the cross is two strokes and not one joined path.
      mark = {{cx - dx, cy - dy}, {cx + dx, cy + dy}, {gap, gap}, {cx - dx, cy + dy}, {cx + dx, cy - dy}};
    }
    auto* verdict = new plot::CurveItem(ncvh::cosmetic_pen(hunt.success ? theme.bull : theme.bear, 4.0));
    verdict->setData(mark);
    plot_->addItem(verdict, true);
    hunt_overlay_items_.push_back(verdict);
  });
  // Read after the clear above, so it belongs to the overlay just drawn. The timer starts whatever
  // the capture returned, so items listed before a failure expire too.
  const int generation = hunt_overlay_generation_;
  auto* expiry = new QTimer(this);
  expiry->setSingleShot(true);
  connect(expiry, &QTimer::timeout, this, [this, expiry, generation] {
    expiry->deleteLater();
    _expire_hunt_detector_overlay(generation);
  });
  expiry->start(ncvh::kExpiryMs);
  hunt_expiry_timer_ = expiry;
  _clear_chart_interaction_if_idle();
  _set_tool_mode("pointer");
}

void NativeChartView::_clear_hunt_detector_overlay() {
  ++hunt_overlay_generation_;
  for (QGraphicsItem* item : std::exchange(hunt_overlay_items_, {})) _remove_plot_item(item);
}

// A timer started under generation 4 does nothing once a new measurement has raised the count to
// 5; that overlay waits for its own timer.
void NativeChartView::_expire_hunt_detector_overlay(int generation) {
  if (generation == hunt_overlay_generation_) _clear_hunt_detector_overlay();
}

}  // namespace vantrel::charting
