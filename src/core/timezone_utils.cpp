/*
 * Resolves the text of a zone id into a rule and applies that rule to Unix times. resolve_zone_id
 * strips a display label, then tries the system names, UTC, constant offsets and the zone
 * database, in that order. An id that fits none comes back as "system" with valid false, which
 * datetime_for_zone_id answers with local time. fixed_offset_zone_id writes the canonical form
 * that fixed_offset_of can read back.
 */
#include "core/timezone_utils.h"

#include <QHash>
#include <QRegularExpression>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/value_rules.h"

namespace vantrel {

namespace timezone_utils_cpp {

// Python-style datetime range: years 1 to 9999.
constexpr double kMinSeconds = -62135596800.0;
constexpr double kMaxSeconds = 253402300799.0;

// "+03:30" gives 3 * 3600 + 30 * 60 = 12600 and "utc-5" gives -18000. "+330" splits into 3 and 30,
// because the minutes need two digits.
std::optional<int> fixed_offset_of(const QString& id) {
  static const QRegularExpression pattern(
      QStringLiteral("^(?:fixed:)?(?:utc)?\\s*([+-])\\s*([0-9]{1,2})(?::?([0-9]{2}))?$"),
      QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = pattern.match(id);
  if (!m.hasMatch()) return std::nullopt;
  const int hours = m.captured(2).toInt();
  const int minutes = m.captured(3).isEmpty() ? 0 : m.captured(3).toInt();
  const int magnitude = hours * 3600 + minutes * 60;
  // "+24" makes 86400, a full day, and is refused.
  if (magnitude >= 86400) return std::nullopt;
  return m.captured(1) == QLatin1String("-") ? -magnitude : magnitude;
}

// Zone names by lower case, for ids written in another letter case than
// the database's files.
const QHash<QString, QByteArray>& zone_names_by_lower_case() {
  // Built on first use and then kept, so the list of zones is walked once per process.
  static const QHash<QString, QByteArray> names = [] {
    QHash<QString, QByteArray> out;
    for (const QByteArray& name : QTimeZone::availableTimeZoneIds()) {
      out.insert(QString::fromUtf8(name).toLower(), name);
    }
    return out;
  }();
  return names;
}

// Qt also takes any POSIX TZ rule as a zone id, so "abc" or "system" would
// be a zone of offset 0. A name counts when it is in Qt's list of ids, or
// is an Area/Location name that loads from the zone database.
std::optional<QTimeZone> known_zone(const QByteArray& id) {
  const bool listed = QTimeZone::isTimeZoneIdAvailable(id);
  // A POSIX rule can contain a slash as well, as in "EST5EDT,M3.2.0/2,M11.1.0/2", so a comma rules
  // the id out.
  if (!listed && (!id.contains('/') || id.contains(','))) return std::nullopt;
  QTimeZone zone(id);
  if (!zone.isValid()) return std::nullopt;
  return zone;
}

}  // namespace timezone_utils_cpp

ZoneResolution resolve_zone_id(std::string_view zone_id) {
  QString id = to_qstring(zone_id).trimmed();
  if (id.isEmpty()) id = QStringLiteral("system");
  // "Asia/Tehran (UTC+03:30)" becomes "Asia/Tehran". The cut comes before the comparisons below,
  // so labelled system and UTC ids are recognised too.
  const int label = id.indexOf(QLatin1String(" (UTC"), 0, Qt::CaseInsensitive);
  if (label >= 0) id = id.left(label).trimmed();
  const QString lower = id.toLower();

  ZoneResolution out;
  if (lower == QLatin1String("system") || lower == QLatin1String("system local") ||
      lower == QLatin1String("local") || lower == QLatin1String("default")) {
    out.id = "system";
    out.zone = QTimeZone::systemTimeZone();
    out.valid = out.zone.isValid();
    return out;
  }
  if (lower == QLatin1String("utc") || lower == QLatin1String("gmt") || lower == QLatin1String("z")) {
    out.id = "UTC";
    out.offset_s = 0;
    out.valid = true;
    return out;
  }
  // Tried before the database, so "utc+3" becomes the constant offset "fixed:+03:00" and is not
  // looked up as a zone name.
  if (auto offset = timezone_utils_cpp::fixed_offset_of(id)) {
    out.id = fixed_offset_zone_id(*offset);
    out.offset_s = offset;
    out.valid = true;
    return out;
  }
  auto zone = timezone_utils_cpp::known_zone(id.toUtf8());
  // The exact spelling is tried first; only a miss such as "asia/tehran" goes through the
  // lower-case table.
  if (!zone) {
    const auto& names = timezone_utils_cpp::zone_names_by_lower_case();
    const auto it = names.constFind(lower);
    if (it != names.constEnd()) zone = timezone_utils_cpp::known_zone(it.value());
  }
  if (zone) {
    out.id = id.toStdString();
    out.zone = *zone;
    out.valid = true;
    return out;
  }
  // valid stays false and no rule is set, so a caller can tell this apart from a real "system".
  out.id = "system";
  return out;
}

std::optional<QDateTime> datetime_for_zone_id(double timestamp, std::string_view zone_id) {
  if (!std::isfinite(timestamp)) return std::nullopt;
  const double rounded = round_half_even(timestamp);
  // Checked while still a double, because casting one that does not fit into qint64 is undefined.
  if (rounded < timezone_utils_cpp::kMinSeconds || rounded > timezone_utils_cpp::kMaxSeconds)
    return std::nullopt;
  const auto secs = static_cast<qint64>(rounded);
  const QDateTime utc = QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
  if (!utc.isValid()) return std::nullopt;

  const ZoneResolution zone = resolve_zone_id(zone_id);
  if (zone.valid && zone.has_rule()) {
    const QDateTime converted =
        zone.offset_s ? utc.toOffsetFromUtc(*zone.offset_s) : utc.toTimeZone(zone.zone);
    if (converted.isValid()) return converted;
  }
  // Reached when the id gave no rule or the conversion failed. "system" is no zone name to Qt, so
  // it ends in the local time below.
  const auto qt_zone = _qt_time_zone(zone.id);
  if (!qt_zone) {
    if (zone.id != "system") return std::nullopt;
    const QDateTime local = utc.toLocalTime();
    return local.isValid() ? local : utc;
  }
  QDateTime in_zone = QDateTime::fromSecsSinceEpoch(secs, *qt_zone);
  if (!in_zone.isValid()) in_zone = QDateTime::fromMSecsSinceEpoch(secs * 1000, *qt_zone);
  if (!in_zone.isValid()) return std::nullopt;
  // The result carries the offset in force at that moment as a plain number, no longer the zone
  // itself.
  return QDateTime(in_zone.date(), in_zone.time(), Qt::OffsetFromUTC, in_zone.offsetFromUtc());
}

std::optional<QDateTime> datetime_for_zone_id(const Json& timestamp, std::string_view zone_id) {
  const auto seconds = to_number(timestamp);
  if (!seconds) return std::nullopt;
  return datetime_for_zone_id(*seconds, zone_id);
}

std::string fixed_offset_zone_id(long long offset_s) {
  // Negating as unsigned also works for the lowest long long, whose positive value would not fit.
  const unsigned long long magnitude = offset_s < 0 ? 0ULL - static_cast<unsigned long long>(offset_s)
                                                    : static_cast<unsigned long long>(offset_s);
  char buf[64];
  // -12645 gives 3 hours and 30 minutes with 45 seconds dropped, so "fixed:-03:30".
  std::snprintf(buf, sizeof buf, "fixed:%c%02llu:%02llu", offset_s < 0 ? '-' : '+', magnitude / 3600,
                (magnitude % 3600) / 60);
  return buf;
}

std::string fixed_offset_zone_id(const Json& offset_s) {
  return fixed_offset_zone_id(to_int_or(offset_s, 0));
}

std::optional<QTimeZone> _qt_time_zone(std::string_view zone_id) {
  // A string_view need not end in a zero byte, so the length is passed along.
  return timezone_utils_cpp::known_zone(QByteArray(zone_id.data(), static_cast<qsizetype>(zone_id.size())));
}

}  // namespace vantrel
