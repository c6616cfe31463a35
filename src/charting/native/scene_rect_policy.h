#pragma once
// Scene rectangles the overlay items ask for, and the right axis width.
#include <QRectF>
#include <QString>
#include <QStringList>
#include <optional>

namespace vantrel::charting {

// Normalised (non-negative size); nothing without positive width and height.
std::optional<QRectF> normalized_scene_rect(const QRectF& rect);
// The axis rectangle while the axis shows and its geometry normalises.
std::optional<QRectF> axis_scene_rect(bool axis_visible, const QRectF& geometry);
// The view box's rectangle, else the viewport's.
std::optional<QRectF> plot_data_scene_rect(const QRectF& view_box_rect, const QRectF& viewport_rect);

struct RightAxisWidthPlan {
  bool update = false;  // false: unchanged
  QString signature;
  int axis_width = 52;
  int tick_text_offset = 4;
};
// axis width = max(52, text width + 14, overlay minimum); the offset centres
// the widest label. Skips when the signature is the previous one.
RightAxisWidthPlan right_axis_width_plan(const QStringList& samples, double text_width,
                                         double overlay_min_width, const QString& font_signature,
                                         const QString& previous_signature);

}  // namespace vantrel::charting
