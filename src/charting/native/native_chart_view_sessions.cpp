// The chart view's sessions and period separators: the configuration, the
// source scan of the bars, the projection into the payload the overlay item
// paints, and the live patch of the forming bar's session.
#include <cmath>

#include "charting/native/candle_item.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/sessions_overlay.h"
#include "charting/native/sessions_policy.h"
#include "core/timezone_utils.h"
#include "core/value_rules.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/view_box.h"

namespace vantrel::charting {
namespace native_chart_view_sessions_cpp {

// Turns the loaded bars and a JSON configuration into session boxes and day, week and month marks
// in scene coordinates. The work has two cached stages: a scan of the bars, kept under a source
// key, and its projection onto the current view, kept under an index key that contains the source
// key. A tick on the forming bar avoids the scan: the stored session records are widened in place
// and the index key is cleared, so the next rebuild projects them again. Session windows and
// calendar separators each have their own time zone.
std::string first_text(const Json& cfg, std::initializer_list<const char*> keys,
                       const std::string& fallback) {
  for (const char* k : keys) {
    const auto it = cfg.find(k);
    if (it != cfg.end()) {
      const std::string t = trim(to_text(*it));
      // A value of spaces counts as missing, and the next key gets its turn.
      if (!t.empty()) return t;
    }
  }
  return fallback;
}

bool flag(const Json& obj, const char* key, bool fallback) {
  // A value of the wrong type reads as unset, so the fallback applies.
  if (!obj.is_object()) return fallback;
  const auto it = obj.find(key);
  return it == obj.end() ? fallback : truthy(*it);
}

// One separator type: kind is both its switch under "separators" and the choice of its time list,
// color_key its entry under "colors"; colour and opacity apply when that entry gives none.
struct SeparatorDef {
  const char* kind;
  const char* color_key;
  const char* color;
  double opacity;
};
constexpr SeparatorDef kSeparators[] = {{"day", "day_sep", "#FFB6C1", 0.35},
                                        {"week", "week_sep", "#A855F7", 0.45},
                                        {"month", "month_sep", "#800080", 0.45}};

}  // namespace native_chart_view_sessions_cpp

namespace ncvs = native_chart_view_sessions_cpp;

Json NativeChartView::default_sessions_config() {
  return Json{{"enabled", false},        {"separators", {{"day", false}, {"week", false}, {"month", false}}},
              {"times", Json::object()}, {"colors", Json::object()},
              {"show_times", true},      {"show_midline", true}};
}

void NativeChartView::set_sessions_config(const Json& config) {
  // The other methods read this as an object, so anything else is replaced by the defaults.
  sessions_cfg_ = config.is_object() ? config : default_sessions_config();
  _reset_session_overlay_cache(true);
  _rebuild_session_overlay_payload();
}

// One separator is enough to make the overlay visible, even with the sessions themselves disabled.
bool NativeChartView::session_overlay_visible() const {
  const Json seps = sessions_cfg_.value("separators", Json::object());
  return ncvs::flag(sessions_cfg_, "enabled", false) || ncvs::flag(seps, "day", false) ||
         ncvs::flag(seps, "week", false) || ncvs::flag(seps, "month", false);
}

// Clearing the index key alone forces a new projection; clear_source also drops the scan, for when
// the bars' prices can no longer be matched to it.
void NativeChartView::_reset_session_overlay_cache(bool clear_source) {
  session_overlay_index_key_.clear();
  if (!clear_source) return;
  session_overlay_source_key_.clear();
  session_source_.reset();
}

// The first non-blank key decides. If its zone is invalid the result is UTC; the keys after it are
// not tried.
std::string NativeChartView::sessions_zone_id() const {
  std::string id = ncvs::first_text(sessions_cfg_, {"sessions_tz", "base_tz", "time_zone"}, "UTC");
  const ZoneResolution r = resolve_zone_id(id);
  return r.valid ? r.id : std::string("UTC");
}

std::string NativeChartView::calendar_zone_id() const {
  const std::string sessions = sessions_zone_id();
  const std::string id = ncvs::first_text(sessions_cfg_, {"calendar_tz", "broker_tz"}, sessions);
  const ZoneResolution r = resolve_zone_id(id);
  // An invalid calendar zone falls back to the sessions zone, not straight to UTC.
  return r.valid ? r.id : sessions;
}

void NativeChartView::_rebuild_session_overlay_payload() {
  const bool show_times = ncvs::flag(sessions_cfg_, "show_times", true);
  const bool show_midline = ncvs::flag(sessions_cfg_, "show_midline", true);
  if (!session_overlay_visible() || bars_.all().empty()) {
    session_payload_ = SessionPayload{};
    session_payload_.show_times = show_times, session_payload_.show_midline = show_midline;
    // The empty payload gets a new revision too, so it differs from the one it replaces.
    session_payload_.revision = ++session_payload_revision_;
    sessions_overlay_->sync_geometry();
    return;
  }
  const std::string sz = sessions_zone_id(), cz = calendar_zone_id();
  const std::vector<SessionWindow> windows = session_windows(sessions_cfg_);
  // Identifies the bars by first time, last time and count, not by price. A changed high or low on
  // an existing bar therefore goes unnoticed here and needs _patch_live_session_source or a cache
  // reset.
  QString source_key = QString("%1|%2|%3|%4|%5")
                           .arg(bars_.all().time(0))
                           .arg(bars_.all().times().back())
                           .arg(bars_.all().size())
                           .arg(QString::fromStdString(sz), QString::fromStdString(cz));
  for (const SessionWindow& w : windows)
    source_key += QString("|%1,%2,%3").arg(QString::fromStdString(w.name)).arg(w.start).arg(w.end);
  source_key += "|" +
                QString::fromStdString(dump_canonical(sessions_cfg_.value("separators", Json::object()))) +
                QString::fromStdString(dump_canonical(sessions_cfg_.value("colors", Json::object())));
  if (source_key != session_overlay_source_key_ || !session_source_) {
    session_source_ = std::make_unique<SessionSource>(
        scan_session_source(bars_.all(), windows, ZoneCalendar(sz), ZoneCalendar(cz),
                            qint64(round_half_even(bars_.timeframe_seconds()))));
    session_overlay_source_key_ = source_key;
    ++session_source_full_scan_count_;
  }
  const plot::ViewRange r = scene_.plot()->viewBox()->viewRange();
  const QRectF area = scene_.plot_data_scene_rect();
  const QColor text = look_.price_text_color();
  // Everything the projection depends on has to be in this key; an input left out would leave an
  // old payload on screen.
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
  if (index_key == session_overlay_index_key_) {
    sessions_overlay_->sync_geometry();
    return;
  }
  const qint64 step = session_source_->step_sec > 0
                          ? session_source_->step_sec
                          : std::max<qint64>(60, qint64(round_half_even(bars_.timeframe_seconds())));
  const qint64 tf = qint64(round_half_even(bars_.timeframe_seconds()));
  // The margin keeps items that start or end just outside the view. With a step and timeframe of
  // 300 seconds it is the larger of 600 and 1200, so 1200 on each side.
  const qint64 pad = std::max<qint64>(2 * step, 4 * (tf > 0 ? tf : 60));
  // The smaller and larger ends are picked explicitly, so a reversed x range still gives w0 before
  // w1.
  qint64 w0 = bars_.time_for_plot_x(std::min(r[0][0], r[0][1]), false) - pad;
  qint64 w1 = bars_.time_for_plot_x(std::max(r[0][0], r[0][1]), false) + pad;
  const auto scene_x = [&](qint64 t) {
    return scene_.plot()->viewBox()->mapViewToScene(QPointF(bars_.plot_x_for_time(double(t), false), 0)).x();
  };

  SessionPayload payload;
  payload.show_times = show_times, payload.show_midline = show_midline;
  if (ncvs::flag(sessions_cfg_, "enabled", false)) {
    for (const SessionRecord& rec : session_source_->sessions) {
      // The box runs one step past end_t: with end_t at 10:55 and a step of 300 seconds, its right
      // edge is at 11:00.
      if (rec.end_t + step < w0 || rec.start_t > w1) continue;
      const double left = scene_x(rec.start_t), right = scene_x(rec.end_t + step);
      const auto top = scene_.scene_y_for_price(rec.hi), bottom = scene_.scene_y_for_price(rec.lo);
      // Scene y grows downwards, so the high must map to the smaller y; boxes without a positive
      // width and height are dropped.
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
  const Json seps = sessions_cfg_.value("separators", Json::object());
  const Json colors = sessions_cfg_.value("colors", Json::object());
  const ZoneCalendar calendar(cz);
  for (const ncvs::SeparatorDef& def : ncvs::kSeparators) {
    if (!ncvs::flag(seps, def.kind, false)) continue;
    const Json c = colors.is_object() ? colors.value(def.color_key, Json::object()) : Json::object();
    const QColor configured(
        QString::fromStdString(c.is_object() ? to_text(c.value("color", Json())) : "").trimmed());
    const auto opacity = c.is_object() ? to_number(c.value("opacity", Json())) : std::nullopt;
    const std::vector<qint64>& times = std::string(def.kind) == "day"    ? session_source_->day
                                       : std::string(def.kind) == "week" ? session_source_->week
                                                                         : session_source_->month;
    std::vector<SeparatorMark> marks;
    for (qint64 t : times) {
      if (t < w0 || t > w1) continue;
      SeparatorMark m;
      m.x = scene_x(t);
      if (!std::isfinite(m.x)) continue;
      m.color = configured.isValid() ? configured : QColor(def.color);
      // A missing or non-finite opacity takes the default, and others are clamped: 1.7 becomes 1.
      m.opacity = std::clamp(opacity && std::isfinite(*opacity) ? *opacity : def.opacity, 0.0, 1.0);
      const auto dt = calendar.datetime(t);
      // If the time can't be converted, the mark is kept without a label.
      m.label = dt ? separator_label(def.kind, *dt) : QString();
      m.text_color = text;
      marks.push_back(m);
    }
    // An enabled kind gets its entry even when none of its marks is in view.
    payload.separators.emplace_back(def.kind, std::move(marks));
  }
  payload.revision = ++session_payload_revision_;
  session_payload_ = std::move(payload);
  // Stored after the payload is in place, so a build that breaks off is not mistaken for a
  // finished one.
  session_overlay_index_key_ = index_key;
  sessions_overlay_->sync_geometry();
}

// Expects the forming bar as it was before the update, with the loaded bars already updated. True
// means the payload has to be rebuilt; the patch runs just when the extreme test has passed.
bool NativeChartView::live_sessions_moved(const Candle& previous) {
  if (bars_.all().empty()) return false;
  const Candle current = bars_.all().back();
  return _live_session_extreme_changed(previous, current) && _patch_live_session_source(previous, current);
}

bool NativeChartView::_live_session_extreme_changed(const Candle& previous, const Candle& current) const {
  if (previous.time != current.time) return false;
  // A tick that moves the close alone stops here, before any time zone work.
  if (previous.high == current.high && previous.low == current.low) return false;
  if (!ncvs::flag(sessions_cfg_, "enabled", false)) return false;
  const auto dm = ZoneCalendar(sessions_zone_id()).date_minute(current.time);
  if (!dm) return false;
  for (const SessionWindow& w : session_windows(sessions_cfg_))
    if (session_in_window(dm->second, w.start, w.end)) return true;
  return false;
}

// Returns true when a rebuild is needed, whether the records were widened, the cache was dropped
// or there is no scan yet.
bool NativeChartView::_patch_live_session_source(const Candle& previous, const Candle& current) {
  if (previous.time != current.time) return true;
  // Records can widen but not shrink. If the high drops from 105 to 104, the 105 may already be in
  // a record, and a fresh scan is the way to remove it.
  if (current.high < previous.high || current.low > previous.low) {
    _reset_session_overlay_cache(true);  // a correction: rescan
    return true;
  }
  if (!ncvs::flag(sessions_cfg_, "enabled", false)) return false;
  if (!session_source_) return true;
  const auto dm = ZoneCalendar(sessions_zone_id()).date_minute(current.time);
  if (!dm) {
    _reset_session_overlay_cache(true);
    return true;
  }
  bool matched = false, changed = false;
  for (const SessionWindow& w : session_windows(sessions_cfg_)) {
    if (!session_in_window(dm->second, w.start, w.end)) continue;
    matched = true;
    const auto it = session_source_->records_by_key.find({session_day(dm->first, dm->second, w), w.name});
    // The scan has no record for this session yet, so there is nothing to widen and the bars must
    // be scanned again.
    if (it == session_source_->records_by_key.end()) {
      _reset_session_overlay_cache(true);
      return true;
    }
    SessionRecord& rec = session_source_->sessions[it->second];
    // A record of 110/100 and a bar of 112/101 give 112/100. The loop then goes on, as windows may
    // overlap and one bar can belong to several.
    const double hi = std::max(rec.hi, current.high), lo = std::min(rec.lo, current.low);
    changed = changed || hi != rec.hi || lo != rec.lo;
    rec.hi = hi, rec.lo = lo;
  }
  if (!matched) return false;
  // The scan itself stays valid with its widened records, so just the projection is marked for
  // renewal.
  if (changed) session_overlay_index_key_.clear();
  return changed;
}

}  // namespace vantrel::charting
