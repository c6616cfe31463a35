#pragma once
// Time-zone ids from settings and charts turned into rules, and Unix times
// turned into zoned date-times for display.
//
// Ids (any letter case; a display label "<id> (UTC...)" counts as <id>):
//   "", "system", "system local", "local", "default"  the computer's zone
//   "utc", "gmt", "z"                                   UTC
//   [fixed:][utc] [+-]H[H][[:]MM]                       a constant offset under 24 h
//   an IANA name such as Asia/Tehran                    that zone
// "system" follows the local zone's own rules for each date, so times
// across a daylight-saving change keep their own offsets.
#include <QDateTime>
#include <QTimeZone>

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace vantrel {

struct ZoneResolution {
  std::string id;  // canonical: "system", "UTC", "fixed:+03:30" or the name as written
  // The rule: a constant offset (UTC and fixed offsets; zones beyond Qt's
  // own offset range included) or a zone of the database.
  std::optional<int> offset_s;
  QTimeZone zone;
  bool valid = false;

  bool has_rule() const { return offset_s.has_value() || zone.isValid(); }
};

ZoneResolution resolve_zone_id(std::string_view zone_id);

// The date-time of a Unix time (seconds, rounded half to even) in a zone;
// nothing for an unreadable or unrepresentable time, or a zone that cannot
// convert. An unresolved id gives the computer's local time.
std::optional<QDateTime> datetime_for_zone_id(double timestamp, std::string_view zone_id);
std::optional<QDateTime> datetime_for_zone_id(const Json& timestamp, std::string_view zone_id);

// "fixed:+HH:MM" of an offset in seconds; leftover seconds are dropped.
std::string fixed_offset_zone_id(long long offset_s);
std::string fixed_offset_zone_id(const Json& offset_s);  // unreadable counts as 0

// Qt's zone of that id when Qt has a valid one.
std::optional<QTimeZone> _qt_time_zone(std::string_view zone_id);

}  // namespace vantrel
