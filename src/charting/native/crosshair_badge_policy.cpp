/*
 * Decides whether the crosshair's time and price badges can show, and where. The measure plan
 * comes first and returns the texts to measure, or "hide" with the first reason that applies. The
 * layout plan then turns the measured sizes into whole-pixel rectangles; it does not check the
 * areas again, so call it only after a "measure" result.
 */
#include "charting/native/crosshair_badge_policy.h"

#include <algorithm>
#include <cmath>

#include "core/value_rules.h"

namespace vantrel::charting {
namespace crosshair_badge_policy_cpp {

bool usable(const std::optional<QRectF>& r) {
  return r && std::isfinite(r->width()) && std::isfinite(r->height()) && r->width() != 0.0 &&
         r->height() != 0.0;
}

int px(double v) {
  // A NaN or infinite value has no defined conversion to int, so it becomes 0.
  return std::isfinite(v) ? int(round_half_even(v)) : 0;
}

// At least lo and at most hi; lo wins when both cannot hold.
int limit(int v, int lo, int hi) {
  return std::max(lo, std::min(v, hi));
}

}  // namespace crosshair_badge_policy_cpp

namespace cbp = crosshair_badge_policy_cpp;

CrosshairBadgeMeasurePlan crosshair_badge_measure_plan(bool visible, std::optional<QPointF> local_pos,
                                                       std::optional<QRectF> bottom_rect,
                                                       std::optional<QRectF> right_rect,
                                                       std::optional<QRectF> data_rect,
                                                       const QString& time_text, const QString& price_text) {
  const auto hide = [](const char* reason) { return CrosshairBadgeMeasurePlan{"hide", reason, {}, {}}; };
  if (!visible) return hide("not_visible");
  if (!local_pos) return hide("missing_position");
  if (!cbp::usable(bottom_rect) || !cbp::usable(right_rect) || !cbp::usable(data_rect))
    return hide("missing_rect");
  if (time_text.isEmpty() || price_text.isEmpty()) return hide("missing_text");
  return {"measure", {}, time_text, price_text};
}

CrosshairBadgeLayoutPlan crosshair_badge_layout_plan(QPointF local_pos, QRectF bottom_rect, QRectF right_rect,
                                                     QRectF data_rect, QSizeF time_size, QSizeF price_size) {
  const int time_w = std::max(44, cbp::px(time_size.width()));
  const int time_h = std::max(18, cbp::px(time_size.height()));
  // At least as wide as the right area, so the badge spans it even for a short price.
  const int price_w = std::max(cbp::px(right_rect.width()), cbp::px(price_size.width()));
  const int price_h = std::max(18, cbp::px(price_size.height()));

  const double bottom_right = bottom_rect.left() + bottom_rect.width();
  // Centred on the pointer but kept inside the bottom area: with a width of 60 in an area from 0
  // to 800, x 10 gives 0 and x 790 gives 740.
  const int time_x = cbp::limit(cbp::px(local_pos.x() - time_w / 2.0), cbp::px(bottom_rect.left()),
                                cbp::px(bottom_right - time_w));
  // A badge taller than the area starts at its top edge instead of above it.
  const int time_y = cbp::px(bottom_rect.top() + std::max(0.0, (bottom_rect.height() - time_h) / 2.0));

  const double data_bottom = data_rect.top() + data_rect.height();
  const int price_x = cbp::px(right_rect.left());
  // If the data area is lower than the badge, the badge stays at the area's top and runs past its
  // bottom.
  const int price_y = cbp::limit(cbp::px(local_pos.y() - price_h / 2.0), cbp::px(data_rect.top()),
                                 cbp::px(data_bottom - price_h));
  return {"show", QRect(time_x, time_y, time_w, time_h), QRect(price_x, price_y, price_w, price_h)};
}

}  // namespace vantrel::charting
