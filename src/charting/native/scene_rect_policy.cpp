/*
 * Reduces raw rectangles to usable scene rectangles, or to none, and plans the right axis's width
 * from its widest label. Both rectangle choosers go through the same normalising test. The width
 * plan returns a signature that the caller passes back next time, so that unchanged input is
 * recognised.
 */
#include "charting/native/scene_rect_policy.h"

#include <algorithm>
#include <cmath>

#include "core/value_rules.h"

namespace vantrel::charting {

std::optional<QRectF> normalized_scene_rect(const QRectF& rect) {
  const QRectF r = rect.normalized();
  // Written as a negated test so that a NaN size fails too.
  if (!(r.width() > 0 && r.height() > 0) || !std::isfinite(r.width()) || !std::isfinite(r.height()))
    return std::nullopt;
  return r;
}

std::optional<QRectF> axis_scene_rect(bool axis_visible, const QRectF& geometry) {
  if (!axis_visible) return std::nullopt;
  return normalized_scene_rect(geometry);
}

std::optional<QRectF> plot_data_scene_rect(const QRectF& view_box_rect, const QRectF& viewport_rect) {
  if (auto r = normalized_scene_rect(view_box_rect)) return r;
  return normalized_scene_rect(viewport_rect);
}

RightAxisWidthPlan right_axis_width_plan(const QStringList& samples, double text_width,
                                         double overlay_min_width, const QString& font_signature,
                                         const QString& previous_signature) {
  // A text width of 50 with no overlay minimum gives a width of 64 and an offset of 7.
  double width = std::max(52.0, text_width + 14.0);
  if (overlay_min_width > 0) width = std::max(width, overlay_min_width);
  const double offset = std::max(4.0, (width - text_width) / 2.0);
  RightAxisWidthPlan plan;
  plan.signature = samples.join('\x1f') + "|" + font_signature + "|" +
                   QString::number(round_half_even(width, 3)) + "|" +
                   QString::number(round_half_even(offset, 3));
  // At this point the width and offset in the plan are still the defaults, so read them only when
  // update is set.
  if (plan.signature == previous_signature) return plan;
  plan.update = true;
  plan.axis_width = int(std::ceil(width));
  plan.tick_text_offset = int(round_half_even(offset));
  return plan;
}

}  // namespace vantrel::charting
