/*
 * Turns an epoch timestamp into a date in the display zone, and that date into axis or crosshair
 * text. Unusable input comes out as nullopt or an empty string.
 */
#include "charting/native/time_label_policy.h"

#include <QLocale>
#include <cmath>

#include "core/timezone_utils.h"

namespace vantrel::charting {

std::optional<QDateTime> display_datetime(double timestamp, const std::string& zone_id) {
  if (!std::isfinite(timestamp)) return std::nullopt;
  return datetime_for_zone_id(timestamp, zone_id.empty() ? std::string("system") : zone_id);
}

QString format_time_axis_value(const QDateTime& dt, long long span, bool day_boundary) {
  if (!dt.isValid()) return {};
  const QLocale c = QLocale::c();  // English month names on every machine
  // Both limits are inclusive: a span of exactly 604800 still shows hours, while 604801 moves on
  // to day and month.
  if (span <= kAxisHoursSpan) return day_boundary ? c.toString(dt, "dd MMM\nHH:mm") : c.toString(dt, "HH:mm");
  if (span <= kAxisDaysSpan) return c.toString(dt, "dd MMM");
  return c.toString(dt, "yyyy-MM");
}

QString format_crosshair_time_value(const QDateTime& dt) {
  if (!dt.isValid()) return {};
  return QLocale::c().toString(dt, "yyyy-MM-dd HH:mm");
}

}  // namespace vantrel::charting
