#pragma once
// Where the crosshair's time and price badges go: the time badge centred on
// the pointer inside the bottom axis, the price badge at the left edge of the
// right axis, centred on the pointer inside the data area. All geometry is in
// whole viewport pixels.
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>

namespace vantrel::charting {

struct CrosshairBadgeMeasurePlan {
  QString action;  // "measure" or "hide"
  QString reason;  // for "hide": not_visible, missing_position, missing_rect, missing_text
  QString time_text;
  QString price_text;
};

struct CrosshairBadgeLayoutPlan {
  QString action = "show";
  QRect time_geometry;
  QRect price_geometry;
};

// A rect with no width or no height counts as missing.
CrosshairBadgeMeasurePlan crosshair_badge_measure_plan(bool visible, std::optional<QPointF> local_pos,
                                                       std::optional<QRectF> bottom_rect,
                                                       std::optional<QRectF> right_rect,
                                                       std::optional<QRectF> data_rect,
                                                       const QString& time_text, const QString& price_text);

CrosshairBadgeLayoutPlan crosshair_badge_layout_plan(QPointF local_pos, QRectF bottom_rect, QRectF right_rect,
                                                     QRectF data_rect, QSizeF time_size, QSizeF price_size);

}  // namespace vantrel::charting
