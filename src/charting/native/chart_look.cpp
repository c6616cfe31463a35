/*
 * Answers questions about the chart's look from the stored settings, falling back to the theme's
 * palette or a fixed default where a key is missing. The setters bring their input into a known
 * form, and colours, scales and time texts are worked out again at each call, so a change shows at
 * the next read. The chart type is different: it is a copy that take_chart_type renews, so new
 * panel settings leave it alone until that call.
 */
#include "charting/native/chart_look.h"

#include <QApplication>

#include <algorithm>
#include <cmath>

#include "charting/native/chart_appearance_policy.h"
#include "charting/native/chart_themes.h"
#include "charting/native/time_label_policy.h"
#include "core/display_settings.h"
#include "core/timezone_utils.h"
#include "core/value_rules.h"

namespace vantrel::charting {

ChartLook::ChartLook() : display_settings_(display_settings::default_display_settings()) {}

// The fallback is used only when the key has no value; spaces around a stored colour are trimmed
// before it is parsed.
QColor ChartLook::color(const char* key, const QColor& fallback) const {
  const auto v = chart_panel_value(panel_settings_, key);
  if (!v) return fallback;
  return QColor(QString::fromStdString(to_text(*v)).trimmed());
}

QColor ChartLook::background_color() const {
  return color("backgroundColor", chart_theme(theme_.toStdString()).background);
}

QColor ChartLook::price_text_color() const {
  return color("priceTimeTextColor", chart_theme(theme_.toStdString()).text);
}

QColor ChartLook::up_color() const {
  return color("upColor", chart_theme(theme_.toStdString()).bull);
}

QColor ChartLook::down_color() const {
  return color("downColor", chart_theme(theme_.toStdString()).bear);
}

// The default is white in both themes, unlike the colours above, which follow the palette.
QString ChartLook::last_price_text_color() const {
  const auto v = chart_panel_value(panel_settings_, "lastPriceBoxTextColor");
  return v ? QString::fromStdString(to_text(*v)) : QString("#ffffff");
}

QColor ChartLook::grid_color() const {
  const auto v = chart_panel_value(panel_settings_, "gridColor");
  const QColor palette = chart_theme(theme_.toStdString()).grid;
  // The palette colour is passed on as text in the form with alpha, since the plain name would
  // lose a translucent grid's opacity.
  return charting::chart_grid_color(v ? QString::fromStdString(to_text(*v)) : palette.name(QColor::HexArgb),
                                    palette, light());
}

bool ChartLook::grid_visible() const {
  const auto v = chart_panel_value(panel_settings_, "showGrid");
  return v ? truthy(*v) : true;
}

double ChartLook::grid_line_width() const {
  return charting::chart_grid_line_width(panel_settings_);
}

QPen ChartLook::grid_pen() const {
  return charting::chart_grid_pen(grid_color(), grid_line_width());
}

// A missing key, a value that is not a number and an infinite or NaN number all give the fallback,
// so the callers can multiply by the result.
double ChartLook::display_scale(const char* key, double fallback) const {
  const auto it = display_settings_.find(key);
  if (it == display_settings_.end()) return fallback;
  const auto n = to_number(*it);
  return n && std::isfinite(*n) ? *n : fallback;
}

// Rounds first, then clamps: a base of 13 at scale 1.5 is 19.5 and becomes 20, while 5 at 0.5 is
// 2.5 and becomes 2, as halves go to the even number. min_px must not exceed max_px, which
// std::clamp requires.
int ChartLook::scaled_px(const char* key, double base, int min_px, int max_px) const {
  return std::clamp(int(round_half_even(base * display_scale(key))), min_px, max_px);
}

// Changes a copy of the application's font, so other widgets keep theirs. min_pt must be above
// zero, because Qt takes only positive point sizes.
QFont ChartLook::axis_font(const char* key, double base_pt, double min_pt, double max_pt) const {
  QFont f = QApplication::font();
  f.setPointSizeF(std::clamp(base_pt * display_scale(key), min_pt, max_pt));
  return f;
}

std::optional<QDateTime> ChartLook::display_datetime(double timestamp) const {
  return charting::display_datetime(timestamp, time_zone_id_.toStdString());
}

// A timestamp that gives no date yields an empty label.
QString ChartLook::format_time_axis_value(double timestamp, long long span, bool day_boundary) const {
  const auto dt = display_datetime(timestamp);
  return dt ? charting::format_time_axis_value(*dt, span, day_boundary) : QString();
}

QString ChartLook::format_crosshair_time_value(double timestamp) const {
  const auto dt = display_datetime(timestamp);
  return dt ? charting::format_crosshair_time_value(*dt) : QString();
}

void ChartLook::set_theme(const QString& theme) {
  // " Light " becomes "light", while "blue" or an empty text becomes "dark"; light() relies on
  // this exact spelling.
  theme_ = theme.trimmed().toLower() == "light" ? "light" : "dark";
}

void ChartLook::set_panel_settings(const Json& settings) {
  // Anything but an object is replaced by an empty one, so earlier settings do not linger and
  // lookups go to their defaults.
  panel_settings_ = settings.is_object() ? settings : Json::object();
}

void ChartLook::take_chart_type() {
  chart_type_ = charting::chart_type_value(panel_settings_);
}

void ChartLook::set_display_settings(const Json& settings) {
  display_settings_ = display_settings::normalize_display_settings(settings);
}

void ChartLook::set_time_zone(const QString& zone_id) {
  const QString id = zone_id.trimmed().isEmpty() ? QString("system") : zone_id;
  time_zone_id_ = QString::fromStdString(resolve_zone_id(id.toStdString()).id);
}

}  // namespace vantrel::charting
