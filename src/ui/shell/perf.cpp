/*
 * Works out one set of chart tuning values and pushes it to the feed and to every panel that has a
 * view. The values come from the stored settings, are limited by the runtime profile, and finally
 * pass through the constraints last reported by the adaptive governor. Nothing merged is cached:
 * each full application reads the settings again, so a changed setting takes effect at the next
 * one. A governor report that differs from the last replaces the shared constraints and triggers
 * such an application.
 */
#include "ui/shell/perf.h"

#include <QString>

#include <algorithm>
#include <cmath>

#include "charting/native/native_chart_view.h"
#include "core/general_settings.h"
#include "core/performance_governor.h"
#include "core/result.h"
#include "core/runtime_profile.h"
#include "core/value_rules.h"
#include "feeds/dp_chart_feed.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/common/guarded_connect.h"

namespace vantrel {

namespace perf_cpp {

template <typename T, typename Getter>
T read_or(T fallback, Getter getter) {
  T value = fallback;
  value = getter();
  return value;
}

// A positive number of the profile; nothing when absent, 0 or unreadable.
std::optional<double> profile_number(const Json& profile, const char* key) {
  if (!profile.is_object() || !profile.contains(key)) return std::nullopt;
  const std::optional<double> value = to_finite(profile.at(key));
  // Zero counts as not set, so the caller's own default takes over: a `feed_flush_ms` of 0 in the
  // profile ends up as 50.
  if (!value || *value == 0.0) return std::nullopt;
  return value;
}

// Unlike `profile_number`, keeps a stored 0 and falls back only when the key is missing or its
// value is not a finite number.
double number_or(const Json& record, const char* key, double fallback) {
  if (!record.is_object() || !record.contains(key)) return fallback;
  const std::optional<double> value = to_finite(record.at(key));
  return value ? *value : fallback;
}

// A value of another type, such as a number, gives the fallback and is not converted to text.
QString text_or(const Json& record, const char* key, const char* fallback) {
  if (record.is_object() && record.contains(key) && record.at(key).is_string())
    return QString::fromStdString(record.at(key).get<std::string>());
  return QString::fromUtf8(fallback);
}

// The governor is on unless the profile clearly says otherwise: a missing key or null leaves it
// on. False, the number 0 and the four words below switch it off, with case and outer spaces
// ignored, so " Off " counts as "off".
bool governor_switched_off(const Json& profile) {
  if (!profile.is_object() || !profile.contains("adaptive_governor")) return false;
  const Json& flag = profile.at("adaptive_governor");
  if (flag.is_boolean()) return !flag.get<bool>();
  if (flag.is_string()) {
    const QString text = QString::fromStdString(flag.get<std::string>()).trimmed().toLower();
    return text == "0" || text == "no" || text == "off" || text == "false";
  }
  if (flag.is_number()) return flag.get<double>() == 0.0;
  return flag.is_null() ? false : !truthy(flag);
}

}  // namespace perf_cpp

ChartPerfTuning::ChartPerfTuning(Dependencies dependencies) : d_(std::move(dependencies)) {}

// The governor's Qt parent is `governor_parent`, not this object, so it would otherwise live on
// after the tuning is gone.
ChartPerfTuning::~ChartPerfTuning() {
  // Its signal calls back into this object.
  delete governor_;
}

// Merges three layers in a fixed order: stored settings, profile limits, governor constraints. The
// feed interval is derived from the flush interval, so it must be computed after the profile has
// had its say on the latter.
Json ChartPerfTuning::_current_perf_tuning() const {
  using perf_cpp::read_or;
  CandleStore& store = d_.store;
  int update_flush_ms = read_or<int>(500, [&] { return general_settings::get_update_flush_ms(store); });
  int crosshair_fps = read_or<int>(20, [&] { return general_settings::get_crosshair_sync_fps(store); });
  double save_interval_s =
      read_or<double>(10.0, [&] { return general_settings::get_viewstate_save_interval_s(store); });
  std::string time_zone =
      read_or<std::string>("system", [&] { return general_settings::get_time_zone(store); });
  if (time_zone.empty()) time_zone = "system";
  std::string magnet = read_or<std::string>("soft", [&] { return general_settings::get_magnet_mode(store); });
  if (magnet.empty()) magnet = "soft";

  Json profile = d_.runtime_profile;
  // A profile handed in at construction wins; only an empty or non-object one is replaced by
  // loading it, which happens again at each call.
  if (!profile.is_object() || profile.empty()) {
    profile = Json::object();
    profile = runtime_profile::load_runtime_profile();
  }
  using perf_cpp::profile_number;
  if (profile.is_object() && !profile.empty()) {
    // The profile can only lighten the load, never raise it: intervals take the larger value, the
    // frame rate the smaller. With 500 ms stored, a profile value of 800 gives 800, while 200
    // leaves 500.
    if (const auto v = profile_number(profile, "update_flush_ms"))
      update_flush_ms = std::max(update_flush_ms, static_cast<int>(*v));
    if (const auto v = profile_number(profile, "crosshair_sync_fps"))
      crosshair_fps = std::min(crosshair_fps, static_cast<int>(*v));
    if (const auto v = profile_number(profile, "viewstate_save_interval_s"))
      save_interval_s = std::max(save_interval_s, *v);
  }
  // Taken from the profile alone, with no stored setting behind it: 45 when absent, 5 becomes 12
  // and 200 becomes 120.
  const int overlay_fps =
      std::clamp(static_cast<int>(profile_number(profile, "overlay_redraw_fps").value_or(45)), 12, 120);
  const int profile_feed = static_cast<int>(profile_number(profile, "feed_flush_ms").value_or(50));
  // The feed flushes no slower than the charts and at most 100 ms apart, but never faster than 16
  // ms. A flush of 500 with a profile value of 50 gives 50, a profile value of 300 gives 100, and
  // 10 gives 16.
  const int feed_flush_ms = std::max(16, std::min({100, update_flush_ms, profile_feed}));

  Json tuning = Json::object();
  tuning["chart_default_zoom"] =
      read_or<int>(200, [&] { return general_settings::get_chart_default_zoom(store); });
  tuning["chart_right_margin_bars"] =
      read_or<int>(20, [&] { return general_settings::get_chart_right_margin_bars(store); });
  tuning["pan_speed_x"] = read_or<double>(1.9, [&] { return general_settings::get_pan_speed_x(store); });
  tuning["pan_speed_y"] = read_or<double>(1.35, [&] { return general_settings::get_pan_speed_y(store); });
  tuning["wheel_zoom_speed"] =
      read_or<double>(1.0, [&] { return general_settings::get_wheel_zoom_speed(store); });
  tuning["update_flush_ms"] = update_flush_ms;
  tuning["feed_flush_ms"] = feed_flush_ms;
  tuning["crosshair_sync_fps"] = crosshair_fps;
  tuning["viewstate_save_interval_s"] = save_interval_s;
  tuning["time_zone"] = time_zone;
  tuning["magnet_mode"] = magnet;
  tuning["magnet_soft_px"] = read_or<int>(14, [&] { return general_settings::get_magnet_soft_px(store); });
  tuning["magnet_hard_px"] = read_or<int>(30, [&] { return general_settings::get_magnet_hard_px(store); });
  tuning["overlay_redraw_fps"] = overlay_fps;

  Json merged = tuning;
  // Applied last, so the governor acts on the values already limited by the profile.
  merged = performance_governor::apply_presentation_constraints(tuning, constraints_);
  return merged;
}

void ChartPerfTuning::_apply_perf_tuning_to_all() {
  ++applications_;
  // Computed once per pass, so the feed and all panels work from the same values.
  const Json tuning = _current_perf_tuning();
  if (DpChartFeed* feed = feed_)
    feed->set_push_coalesce_ms(Json(perf_cpp::number_or(tuning, "feed_flush_ms", 50)));
  for (ChartPanel* panel : d_.panels) _apply_perf_tuning_to_panel(panel, tuning);
}

void ChartPerfTuning::_apply_perf_tuning_to_panel(ChartPanel* panel, const Json& tuning) {
  // A panel without a view is skipped and gets nothing from this pass.
  if (!panel || !panel->view()) return;
  charting::NativeChartView* view = panel->view();
  using perf_cpp::number_or;
  panel->set_reset_view_defaults(Json(number_or(tuning, "chart_default_zoom", 200)),
                                 Json(number_or(tuning, "chart_right_margin_bars", 20)));
  view->set_perf_tuning(Json(number_or(tuning, "update_flush_ms", 500)),
                        Json(number_or(tuning, "crosshair_sync_fps", 20)));
  view->apply_perf_config(Json{
      {"panSpeedX", number_or(tuning, "pan_speed_x", 1.9)},
      {"panSpeedY", number_or(tuning, "pan_speed_y", 1.35)},
      {"wheelZoomSpeed", number_or(tuning, "wheel_zoom_speed", 1.0)},
      {"magnetMode", perf_cpp::text_or(tuning, "magnet_mode", "soft").toStdString()},
      {"magnetSoftPx", number_or(tuning, "magnet_soft_px", 14)},
      {"magnetHardPx", number_or(tuning, "magnet_hard_px", 30)},
      {"overlayRedrawFps", number_or(tuning, "overlay_redraw_fps", 45)},
  });
  const QString zone = perf_cpp::text_or(tuning, "time_zone", "system");
  view->set_time_zone(zone);
  // Emitted after the view has its zone, so a listener that looks at the view finds the new one.
  emit session_time_context_changed(panel, zone);
  double seconds = number_or(tuning, "viewstate_save_interval_s", 2.0);
  // `number_or` lets a 0 through, so it is replaced here before the clamp would turn it into 0.2.
  // The result is sent in milliseconds: 10 s becomes 10000, 0.05 s becomes 200 and 500 s becomes
  // 120000.
  if (seconds == 0.0) seconds = 2.0;
  seconds = std::clamp(seconds, 0.2, 120.0);
  view->set_view_state_persist_ms(Json(static_cast<long long>(std::llround(seconds * 1000.0))));
}

void ChartPerfTuning::_start_adaptive_performance_governor() {
  // One governor at most. Stopping does not clear the pointer, so a call after a stop returns here
  // too.
  if (governor_) return;
  const Json profile = d_.runtime_profile;
  if (perf_cpp::governor_switched_off(profile)) return;
  const int interval =
      static_cast<int>(perf_cpp::profile_number(profile, "adaptive_governor_interval_ms").value_or(500));
  bool weak = false;
  if (profile.is_object() && profile.contains("weak_cpu")) weak = truthy(profile.at("weak_cpu"));
  auto* governor = new AdaptivePerformanceGovernor(weak, interval, &d_.governor_parent);
  // `context_` is the receiver, so the connection ends when that member is destroyed.
  guarded_connect(governor, &AdaptivePerformanceGovernor::tuningChanged, &context_,
                  "ChartPerfTuning._on_adaptive_performance_tuning",
                  [this](const Json& constraints) { _on_adaptive_performance_tuning(constraints); });
  governor_ = governor;
  governor->start();
}

void ChartPerfTuning::_on_adaptive_performance_tuning(const Json& constraints) {
  // An empty or non-object report is turned into pressure level 0, so that "no constraints" has
  // one form and repeated reports of it compare equal below.
  Json copy = constraints.is_object() && !constraints.empty() ? constraints : Json{{"pressure_level", 0}};
  // An unchanged report stops here, which spares every panel a full application.
  if (copy == constraints_) return;
  // Must be stored before applying, because `_current_perf_tuning` reads the member.
  constraints_ = std::move(copy);
  _apply_perf_tuning_to_all();
}

// Does nothing if no governor was started. The last constraints stay in force, as neither they nor
// the panels are reset.
void ChartPerfTuning::stop_adaptive_performance_governor() {
  if (governor_) governor_->stop();
}

}  // namespace vantrel
