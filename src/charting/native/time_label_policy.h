#pragma once
// Dates and times the chart shows, in its one display time zone, and the
// label formats of the time axis and the crosshair. Month names are English
// whatever the locale.
#include <QDateTime>
#include <QString>
#include <optional>
#include <string>

namespace vantrel::charting {

inline constexpr long long kAxisHoursSpan = 604'800;    // 7 days
inline constexpr long long kAxisDaysSpan = 10'368'000;  // 120 days

// The timestamp (rounded to whole seconds, halves to even) in the zone;
// nothing when it cannot be converted.
std::optional<QDateTime> display_datetime(double timestamp, const std::string& zone_id);

// "HH:mm" (on a day boundary "dd MMM\nHH:mm") up to 7 days of span, "dd MMM"
// up to 120 days, "yyyy-MM" beyond.
QString format_time_axis_value(const QDateTime& dt, long long visible_span_seconds,
                               bool day_boundary = false);
// "yyyy-MM-dd HH:mm".
QString format_crosshair_time_value(const QDateTime& dt);

}  // namespace vantrel::charting
