/*
 * Reads the session windows from the configuration and folds the candles into one record per
 * session and day, along with the times at which a new day, week or month begins.
 * scan_session_source does the folding in a single pass. It uses two calendars: one zone decides
 * which session a bar falls in, the other where the separators go. ZoneCalendar turns Unix times
 * into local dates and minutes for both. Unreadable settings drop a session or take a default and
 * raise no error.
 */
#include "charting/native/sessions_policy.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

#include "charting/native/candle_normalization_policy.h"
#include "core/timezone_utils.h"
#include "core/value_rules.h"

namespace vantrel::charting {
namespace sessions_policy_cpp {

struct SessionDef {
  const char* name;
  const char* start_key;
  const char* end_key;
  const char* color;
};
constexpr SessionDef kSessions[] = {{"asia", "AsiaStart", "AsiaEnd", "#FACC15"},
                                    {"london", "LondonStart", "LondonEnd", "#22C55E"},
                                    {"ny", "NyStart", "NyEnd", "#EF4444"}};

// A missing key or a parent that is not an object yields a shared null, so lookups can be chained
// without checks. The reference otherwise points into obj and lives no longer than it does.
const Json& member(const Json& obj, const char* key) {
  static const Json null_json;
  if (!obj.is_object()) return null_json;
  const auto it = obj.find(key);
  return it == obj.end() ? null_json : *it;
}

}  // namespace sessions_policy_cpp

namespace spc = sessions_policy_cpp;

std::optional<int> parse_session_time_minutes(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const QString text = QString::fromStdString(value.get<std::string>()).trimmed();
  const qsizetype colon = text.indexOf(':');
  if (colon < 0) return std::nullopt;
  bool ok_h = false, ok_m = false;
  const int h = text.left(colon).trimmed().toInt(&ok_h);
  const int m = text.mid(colon + 1).trimmed().toInt(&ok_m);
  if (!ok_h || !ok_m || h < 0 || h > 23 || m < 0 || m > 59) return std::nullopt;
  // "08:30" gives 510.
  return h * 60 + m;
}

bool session_in_window(int minute, int start, int end) {
  if (end > start) return start <= minute && minute < end;
  // With start 1320 and end 360 (22:00 to 06:00), minute 60 is inside and minute 720 is not.
  return minute >= start || minute < end;
}

ZoneCalendar::ZoneCalendar(const std::string& zone_id) {
  const ZoneResolution r = resolve_zone_id(zone_id);
  id_ = r.id;
  offset_s_ = r.offset_s;
  zone_ = r.zone;
}

std::optional<std::pair<QDate, int>> ZoneCalendar::date_minute(qint64 time) const {
  if (offset_s_) {
    const qint64 local = time + *offset_s_;
    // Division that rounds down, for times before 1970 as well. A local time of -1 gives day -1
    // and minute 1439; plain division would give day 0 and a negative minute.
    const qint64 days = local >= 0 ? local / 86400 : -((-local + 86399) / 86400);
    const int minute = int((local - days * 86400) / 60);
    // 2440588 is the Julian day of 1 January 1970.
    return std::pair{QDate::fromJulianDay(2440588 + days), minute};
  }
  const auto dt = datetime(time);
  if (!dt) return std::nullopt;
  return std::pair{dt->date(), dt->time().hour() * 60 + dt->time().minute()};
}

std::optional<QDateTime> ZoneCalendar::datetime(qint64 time) const {
  return datetime_for_zone_id(double(time), id_);
}

std::vector<SessionWindow> session_windows(const Json& config) {
  std::vector<SessionWindow> out;
  const Json& times = spc::member(config, "times");
  const Json& colors = spc::member(config, "colors");
  for (const spc::SessionDef& def : spc::kSessions) {
    const auto start = parse_session_time_minutes(spc::member(times, def.start_key));
    const auto end = parse_session_time_minutes(spc::member(times, def.end_key));
    // One unreadable time drops this session; the others keep their windows.
    if (!start || !end) continue;
    SessionWindow w;
    w.name = def.name;
    w.start = *start, w.end = *end;
    w.start_text = QString::fromStdString(to_text(spc::member(times, def.start_key))).trimmed();
    w.end_text = QString::fromStdString(to_text(spc::member(times, def.end_key))).trimmed();
    const Json& c = spc::member(colors, def.name);
    const QColor configured(QString::fromStdString(to_text(spc::member(c, "color"))).trimmed());
    w.color = configured.isValid() ? configured : QColor(def.color);
    const auto opacity = to_number(spc::member(c, "opacity"));
    // The range is not checked here; the scan clamps the opacity when it works out the alpha.
    w.opacity = opacity && std::isfinite(*opacity) ? *opacity : 0.1;
    out.push_back(w);
  }
  return out;
}

qint64 session_day(const QDate& date, int minute, const SessionWindow& w) {
  const qint64 day = date.toJulianDay();
  // In a window from 22:00 to 06:00, a bar at 01:00 on Tuesday counts to Monday's session, so the
  // session stays one record across midnight.
  return w.end <= w.start && minute < w.end ? day - 1 : day;
}

QString session_label(const SessionWindow& w) {
  QString name = QString::fromStdString(w.name).toUpper();
  if (w.start_text.isEmpty() && w.end_text.isEmpty()) return name;
  // With one time empty a dash or space is left hanging, and the loops below strip it: "NY 09:30-"
  // becomes "NY 09:30".
  QString label = name + " " + w.start_text + "-" + w.end_text;
  while (!label.isEmpty() && (label.front() == ' ' || label.front() == '-')) label.remove(0, 1);
  while (!label.isEmpty() && (label.back() == ' ' || label.back() == '-')) label.chop(1);
  return label;
}

SessionSource scan_session_source(const CandleSeries& candles, const std::vector<SessionWindow>& windows,
                                  const ZoneCalendar& sessions_zone, const ZoneCalendar& calendar_zone,
                                  qint64 fallback_step) {
  SessionSource src;
  const long long spacing = infer_candle_spacing(candles.times(), 0);
  // When no spacing can be inferred the caller's step is used, but at least a minute.
  src.step_sec = spacing > 0 ? spacing : std::max<qint64>(60, fallback_step);
  std::optional<QDate> prev_date;
  std::pair<int, int> prev_week{0, 0}, prev_month{0, 0};
  for (std::size_t i = 0; i < candles.size(); ++i) {
    const qint64 t = candles.time(i);
    const auto sz = sessions_zone.date_minute(t);
    const auto cz = calendar_zone.date_minute(t);
    // A bar without a local date in either zone is passed over, and the previous date stays for
    // the next comparison.
    if (!sz || !cz) continue;
    const QDate date = cz->first;
    // The week is paired with its ISO year, not the calendar year. 30 December 2024 is in week 1
    // of 2025, so the turn of the year inside that week starts no new week.
    int iso_year = 0;
    const int iso_week = date.weekNumber(&iso_year);
    const std::pair<int, int> week{iso_year, iso_week}, month{date.year(), date.month()};
    // The first dated bar has nothing before it and so starts no period. A separator sits at the
    // first bar found in the new period, which after a gap is later than midnight.
    if (prev_date) {
      if (date != *prev_date) src.day.push_back(t);
      if (week != prev_week) src.week.push_back(t);
      if (month != prev_month) src.month.push_back(t);
    }
    prev_date = date, prev_week = week, prev_month = month;
    const int minute = sz->second;
    // Windows may overlap, so one bar can add to several sessions.
    for (const SessionWindow& w : windows) {
      if (!session_in_window(minute, w.start, w.end)) continue;
      const auto key = std::pair{session_day(sz->first, minute, w), w.name};
      const auto found = src.records_by_key.find(key);
      if (found == src.records_by_key.end()) {
        SessionRecord r;
        r.name = w.name;
        r.start_t = r.end_t = t;
        r.hi = candles.high(i), r.lo = candles.low(i);
        r.fill = w.color;
        // An opacity of 0.1 gives 26. The lower bound of 12 keeps a box faintly visible even at
        // opacity 0.
        r.alpha = std::clamp(int(round_half_even(std::clamp(w.opacity, 0.0, 1.0) * 255)), 12, 255);
        r.label = session_label(w);
        // The map holds an index because the vector moves its records as it grows.
        src.records_by_key[key] = src.sessions.size();
        src.sessions.push_back(r);
      } else {
        SessionRecord& r = src.sessions[found->second];
        // Taking minimum and maximum keeps the record right whatever order its bars come in.
        r.start_t = std::min(r.start_t, t), r.end_t = std::max(r.end_t, t);
        r.hi = std::max(r.hi, candles.high(i)), r.lo = std::min(r.lo, candles.low(i));
      }
    }
  }
  return src;
}

QString separator_label(const char* kind, const QDateTime& dt) {
  if (!dt.isValid()) return {};
  // The C locale gives English month names whatever the user's language.
  const QLocale c = QLocale::c();
  const std::string k = kind;
  if (k == "day") return c.toString(dt, "dd MMM HH:mm");
  if (k == "week") return "Week " + c.toString(dt, "dd MMM");
  return c.toString(dt, "MMM yyyy");
}

}  // namespace vantrel::charting
