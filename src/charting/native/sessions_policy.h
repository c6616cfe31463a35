#pragma once
// Trading-session boxes and period separators: session windows by minute
// of day, the scan of the bars into session records and separator times,
// and the time-zone arithmetic both need.
#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "charting/native/models.h"
#include "core/json.h"

namespace vantrel::charting {

// "HH:MM" with hours 0..23 and minutes 0..59, as a minute of day.
std::optional<int> parse_session_time_minutes(const Json& value);
// start <= m < end, or past midnight when end <= start (equal: the whole day).
bool session_in_window(int minute, int start, int end);

// Date and minute of day of Unix times in one zone; fixed offsets by
// arithmetic, other zones through Qt.
class ZoneCalendar {
 public:
  explicit ZoneCalendar(const std::string& zone_id);
  std::optional<std::pair<QDate, int>> date_minute(qint64 time) const;
  std::optional<QDateTime> datetime(qint64 time) const;
  const std::string& id() const { return id_; }

 private:
  std::string id_;
  std::optional<int> offset_s_;
  QTimeZone zone_;
};

struct SessionWindow {
  std::string name;  // "asia", "london", "ny"
  int start = 0, end = 0;
  QString start_text, end_text;
  QColor color;
  double opacity = 0.1;
};

struct SessionRecord {
  std::string name;
  qint64 start_t = 0, end_t = 0;
  double hi = 0, lo = 0;
  QColor fill;
  int alpha = 26;
  QString label;
};

struct SessionSource {
  std::vector<SessionRecord> sessions;                                   // first met first
  std::map<std::pair<qint64, std::string>, std::size_t> records_by_key;  // (session day, name) -> index
  std::vector<qint64> day, week, month;
  qint64 step_sec = 0;
};

// The three windows of a configuration (a session with an unreadable start
// or end has none).
std::vector<SessionWindow> session_windows(const Json& config);
// The session day of a bar (Julian day) in a window: the previous day for
// the early part of a window that wraps past midnight.
qint64 session_day(const QDate& date, int minute, const SessionWindow& w);
QString session_label(const SessionWindow& w);
SessionSource scan_session_source(const CandleSeries& candles, const std::vector<SessionWindow>& windows,
                                  const ZoneCalendar& sessions_zone, const ZoneCalendar& calendar_zone,
                                  qint64 fallback_step);

// Separator labels: "dd MMM HH:mm", "Week dd MMM", "MMM yyyy".
QString separator_label(const char* kind, const QDateTime& dt);

}  // namespace vantrel::charting
