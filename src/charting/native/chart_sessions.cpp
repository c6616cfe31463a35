/*
 * Turns the session configuration and the bars into the payload that the overlay paints, in two
 * cached stages. The first scans the bars into session records and period starts, guarded by
 * source_key_; the second projects what is in view to scene pixels, guarded by index_key_. A live
 * price change skips the scan: live_moved widens the stored record and drops the projection key,
 * so the next rebuild_payload only projects again. build must come before set_config or
 * rebuild_payload, as both end by syncing the overlay item.
 */
#include "charting/native/chart_sessions.h"

#include <cmath>

#include "charting/native/chart_bars.h"
#include "charting/native/chart_look.h"
#include "charting/native/chart_scene.h"
#include "charting/native/sessions_policy.h"
#include "core/timezone_utils.h"
#include "core/value_rules.h"
#include "platform/plot/plot_scene.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/view_box.h"

namespace vantrel::charting {
namespace chart_sessions_cpp {

// Keys are tried in the order given, and a value that is blank after trimming counts as absent, so
// the next key gets its chance.
std::string first_text(const Json& cfg, std::initializer_list<const char*> keys,
                       const std::string& fallback) {
  for (const char* k : keys) {
    const auto it = cfg.find(k);
    if (it != cfg.end()) {
      const std::string t = trim(to_text(*it));
      if (!t.empty()) return t;
    }
  }
  return fallback;
}

// The fallback covers only a missing key or a value that is no object; a key that is present is
// judged by truthy, whatever its type.
bool flag(const Json& obj, const char* key, bool fallback) {
  if (!obj.is_object()) return fallback;
  const auto it = obj.find(key);
  return it == obj.end() ? fallback : truthy(*it);
}

// kind names both the switch under "separators" and the entry in the payload, and color_key the
// entry under "colors". Colour and opacity are the defaults when the configuration gives none that
// can be used.
struct SeparatorDef {
  const char* kind;
  const char* color_key;
  const char* color;
  double opacity;
};
constexpr SeparatorDef kSeparators[] = {{"day", "day_sep", "#FFB6C1", 0.35},
                                        {"week", "week_sep", "#A855F7", 0.45},
                                        {"month", "month_sep", "#800080", 0.45}};

}  // namespace chart_sessions_cpp

ChartSessions::ChartSessions(const ChartBars& bars, const ChartLook& look, const ChartScene& scene)
    : bars_(bars), look_(look), scene_(scene), config_(default_config()) {}

ChartSessions::~ChartSessions() = default;

// Needs the scene attached, since its plot pointer is null until then.
void ChartSessions::build(NativeChartView* owner) {
  overlay_ = new ChartSessionsOverlayItem(owner);
  scene_.plot()->plotScene()->addItem(overlay_);
  overlay_->sync_geometry();
}

Json ChartSessions::default_config() {
  return Json{{"enabled", false},        {"separators", {{"day", false}, {"week", false}, {"month", false}}},
              {"times", Json::object()}, {"colors", Json::object()},
              {"show_times", true},      {"show_midline", true}};
}

void ChartSessions::set_config(const Json& config) {
  config_ = config.is_object() ? config : default_config();
  // The keys do not include the "enabled" switch. Without this reset, turning boxes off while a
  // separator stays on would match the old key and keep the old payload.
  reset_cache(true);
  rebuild_payload();
}

bool ChartSessions::overlay_visible() const {
  const Json seps = config_.value("separators", Json::object());
  return chart_sessions_cpp::flag(config_, "enabled", false) ||
         chart_sessions_cpp::flag(seps, "day", false) || chart_sessions_cpp::flag(seps, "week", false) ||
         chart_sessions_cpp::flag(seps, "month", false);
}

// Dropping only the projection key keeps the scan, which rebuild_payload reuses while its own key
// still matches.
void ChartSessions::reset_cache(bool clear_source) {
  index_key_.clear();
  if (!clear_source) return;
  source_key_.clear();
  source_.reset();
}

// A zone that does not resolve becomes UTC, the same as no zone at all.
std::string ChartSessions::sessions_zone_id() const {
  std::string id = chart_sessions_cpp::first_text(config_, {"sessions_tz", "base_tz", "time_zone"}, "UTC");
  const ZoneResolution r = resolve_zone_id(id);
  return r.valid ? r.id : std::string("UTC");
}

// The calendar zone decides the separators. When missing or unresolved it follows the sessions
// zone, not UTC directly.
std::string ChartSessions::calendar_zone_id() const {
  const std::string sessions = sessions_zone_id();
  const std::string id = chart_sessions_cpp::first_text(config_, {"calendar_tz", "broker_tz"}, sessions);
  const ZoneResolution r = resolve_zone_id(id);
  return r.valid ? r.id : sessions;
}

void ChartSessions::rebuild_payload() {
  const bool show_times = chart_sessions_cpp::flag(config_, "show_times", true);
  const bool show_midline = chart_sessions_cpp::flag(config_, "show_midline", true);
  // With nothing to show, an empty payload still carries the two display flags and takes a new
  // revision.
  if (!overlay_visible() || bars_.all().empty()) {
    payload_ = SessionPayload{};
    payload_.show_times = show_times, payload_.show_midline = show_midline;
    payload_.revision = ++payload_revision_;
    overlay_->sync_geometry();
    return;
  }
  const std::string sz = sessions_zone_id(), cz = calendar_zone_id();
  const std::vector<SessionWindow> windows = session_windows(config_);
  // The bars enter the key only by first time, last time and count. A changed high or low inside
  // the same bars does not alter it, so such a change needs reset_cache or patch_source.
  QString source_key = QString("%1|%2|%3|%4|%5")
                           .arg(bars_.all().time(0))
                           .arg(bars_.all().times().back())
                           .arg(bars_.all().size())
                           .arg(QString::fromStdString(sz), QString::fromStdString(cz));
  for (const SessionWindow& w : windows)
    source_key += QString("|%1,%2,%3").arg(QString::fromStdString(w.name)).arg(w.start).arg(w.end);
  source_key += "|" + QString::fromStdString(dump_canonical(config_.value("separators", Json::object()))) +
                QString::fromStdString(dump_canonical(config_.value("colors", Json::object())));
  if (source_key != source_key_ || !source_) {
    source_ = std::make_unique<SessionSource>(
        scan_session_source(bars_.all(), windows, ZoneCalendar(sz), ZoneCalendar(cz),
                            qint64(round_half_even(bars_.timeframe_seconds()))));
    source_key_ = source_key;
    ++full_scan_count_;
  }
  const plot::ViewRange r = scene_.plot()->viewBox()->viewRange();
  const QRectF area = scene_.plot_data_scene_rect();
  const QColor text = look_.price_text_color();
  // The projection also depends on the view range, the data area, the text colour and the display
  // flags. Numbers are written with fixed decimals, so a shift too small to show in them counts as
  // no change.
  const QString index_key = QString("%1|%2|%3|%4|%5|%6,%7,%8,%9|%10|%11%12")
                                .arg(source_key)
                                .arg(r[0][0], 0, 'f', 6)
                                .arg(r[0][1], 0, 'f', 6)
                                .arg(r[1][0], 0, 'f', 8)
                                .arg(r[1][1], 0, 'f', 8)
                                .arg(area.left(), 0, 'f', 2)
                                .arg(area.top(), 0, 'f', 2)
                                .arg(area.width(), 0, 'f', 2)
                                .arg(area.height(), 0, 'f', 2)
                                .arg(text.name(QColor::HexArgb))
                                .arg(int(show_times))
                                .arg(int(show_midline));
  // Same projection: payload and revision stay as they are.
  if (index_key == index_key_) {
    overlay_->sync_geometry();
    return;
  }
  // A scan that found no step falls back to the timeframe, with at least 60 seconds.
  const qint64 step = source_->step_sec > 0
                          ? source_->step_sec
                          : std::max<qint64>(60, qint64(round_half_even(bars_.timeframe_seconds())));
  const qint64 tf = qint64(round_half_even(bars_.timeframe_seconds()));
  // Margin on both sides of the view, in seconds. For 5-minute bars with a step of 300 it is
  // max(600, 1200) = 1200; a step of 3600 would make it 7200.
  const qint64 pad = std::max<qint64>(2 * step, 4 * (tf > 0 ? tf : 60));
  // min and max keep w0 on the earlier side even when the view range runs backwards.
  qint64 w0 = bars_.time_for_plot_x(std::min(r[0][0], r[0][1]), false) - pad;
  qint64 w1 = bars_.time_for_plot_x(std::max(r[0][0], r[0][1]), false) + pad;
  const auto scene_x = [&](qint64 t) {
    return scene_.plot()->viewBox()->mapViewToScene(QPointF(bars_.plot_x_for_time(double(t), false), 0)).x();
  };

  SessionPayload payload;
  payload.show_times = show_times, payload.show_midline = show_midline;
  if (chart_sessions_cpp::flag(config_, "enabled", false)) {
    for (const SessionRecord& rec : source_->sessions) {
      // end_t is the last bar's time, so the box reaches one step further: a last bar at 15:55
      // with a step of 300 seconds ends the box at 16:00.
      if (rec.end_t + step < w0 || rec.start_t > w1) continue;
      const double left = scene_x(rec.start_t), right = scene_x(rec.end_t + step);
      const auto top = scene_.scene_y_for_price(rec.hi), bottom = scene_.scene_y_for_price(rec.lo);
      // Scene y grows downward, so a proper box has bottom greater than top. A session with equal
      // high and low has no height and is left out.
      if (!top || !bottom || !std::isfinite(left) || !std::isfinite(right) || right <= left ||
          *bottom <= *top)
        continue;
      SessionBox b;
      b.left = left, b.right = right, b.top = *top, b.bottom = *bottom;
      b.mid_y = *top + (*bottom - *top) / 2;
      b.fill = b.line = rec.fill;
      b.alpha = rec.alpha;
      b.label = rec.label;
      b.text_color = text;
      payload.sessions.push_back(b);
    }
  }
  const Json seps = config_.value("separators", Json::object());
  const Json colors = config_.value("colors", Json::object());
  const ZoneCalendar calendar(cz);
  for (const chart_sessions_cpp::SeparatorDef& def : chart_sessions_cpp::kSeparators) {
    if (!chart_sessions_cpp::flag(seps, def.kind, false)) continue;
    const Json c = colors.is_object() ? colors.value(def.color_key, Json::object()) : Json::object();
    const QColor configured(
        QString::fromStdString(c.is_object() ? to_text(c.value("color", Json())) : "").trimmed());
    const auto opacity = c.is_object() ? to_number(c.value("opacity", Json())) : std::nullopt;
    // The kinds are compared as std::string because comparing two const char pointers would
    // compare addresses, not text.
    const std::vector<qint64>& times = std::string(def.kind) == "day"    ? source_->day
                                       : std::string(def.kind) == "week" ? source_->week
                                                                         : source_->month;
    std::vector<SeparatorMark> marks;
    for (qint64 t : times) {
      if (t < w0 || t > w1) continue;
      SeparatorMark m;
      m.x = scene_x(t);
      if (!std::isfinite(m.x)) continue;
      m.color = configured.isValid() ? configured : QColor(def.color);
      // A configured opacity of 1.7 becomes 1.0; without a finite number the table's value
      // applies, such as 0.35 for day.
      m.opacity = std::clamp(opacity && std::isfinite(*opacity) ? *opacity : def.opacity, 0.0, 1.0);
      const auto dt = calendar.datetime(t);
      m.label = dt ? separator_label(def.kind, *dt) : QString();
      m.text_color = text;
      marks.push_back(m);
    }
    // A kind that is switched on gets its entry even when no mark is in view.
    payload.separators.emplace_back(def.kind, std::move(marks));
  }
  payload.revision = ++payload_revision_;
  payload_ = std::move(payload);
  index_key_ = index_key;
  overlay_->sync_geometry();
}

// The order matters: patch_source runs only once extreme_changed has found the same bar with a
// moved high or low inside an enabled session window. On true the caller still has to rebuild the
// payload.
bool ChartSessions::live_moved(const Candle& previous) {
  if (bars_.all().empty()) return false;
  const Candle current = bars_.all().back();
  return extreme_changed(previous, current) && patch_source(previous, current);
}

bool ChartSessions::extreme_changed(const Candle& previous, const Candle& current) const {
  if (previous.time != current.time) return false;
  if (previous.high == current.high && previous.low == current.low) return false;
  // Separators are made from times alone, so with the boxes off a price change moves nothing.
  if (!chart_sessions_cpp::flag(config_, "enabled", false)) return false;
  const auto dm = ZoneCalendar(sessions_zone_id()).date_minute(current.time);
  if (!dm) return false;
  for (const SessionWindow& w : session_windows(config_))
    if (session_in_window(dm->second, w.start, w.end)) return true;
  return false;
}

bool ChartSessions::patch_source(const Candle& previous, const Candle& current) {
  if (previous.time != current.time) return true;
  // Records are only ever widened below. If this bar had set a session high of 105 and is
  // corrected to 103, max would keep 105, so the scan is dropped.
  if (current.high < previous.high || current.low > previous.low) {
    reset_cache(true);  // a correction: rescan
    return true;
  }
  if (!chart_sessions_cpp::flag(config_, "enabled", false)) return false;
  if (!source_) return true;
  const auto dm = ZoneCalendar(sessions_zone_id()).date_minute(current.time);
  if (!dm) {
    reset_cache(true);
    return true;
  }
  bool matched = false, changed = false;
  for (const SessionWindow& w : session_windows(config_)) {
    if (!session_in_window(dm->second, w.start, w.end)) continue;
    matched = true;
    // The day and window name must form the same key the scan stored; a bar with no record under
    // it calls for a new scan.
    const auto it = source_->records_by_key.find({session_day(dm->first, dm->second, w), w.name});
    if (it == source_->records_by_key.end()) {
      reset_cache(true);
      return true;
    }
    // records_by_key holds positions in sessions, so that vector must not be reordered or
    // shortened on its own.
    SessionRecord& rec = source_->sessions[it->second];
    // With a record of 100 to 105, a bar of 101 to 106 gives 100 to 106 and counts as changed; a
    // bar that stays within 100 to 105 does not.
    const double hi = std::max(rec.hi, current.high), lo = std::min(rec.lo, current.low);
    changed = changed || hi != rec.hi || lo != rec.lo;
    rec.hi = hi, rec.lo = lo;
  }
  if (!matched) return false;
  // Prices are in neither key, so the projection key is cleared by hand. The source key stays,
  // which spares the full scan.
  if (changed) index_key_.clear();
  return changed;
}

}  // namespace vantrel::charting
