/*
 * Moves plot points onto candle prices and draws the marks of a hunt measurement. The snaps start
 * from the candle nearest in time; the magnet then weighs distances in screen pixels, while the
 * hunt snap takes the candle however far it is. The menu and the settings write the same mode and
 * threshold fields, and the change hook tells the owner, since changing them does not update the
 * menu by itself. Hunt marks carry a generation number, so a timer armed for earlier marks cannot
 * remove newer ones.
 */
#include "charting/native/chart_drawing_magnet.h"

#include <QAction>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <limits>

#include "application/drawings/payloads.h"
#include "charting/native/chart_themes.h"
#include "charting/native/live_camera_policy.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/policy/drawing_geometry.h"
#include "charting/native/policy/hunt_detection.h"
#include "charting/native/policy/magnet_snap.h"
#include "charting/native/policy/tool_modes.h"
#include "core/general_settings.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "platform/plot/curve_item.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/scatter_item.h"
#include "platform/plot/view_box.h"

namespace vantrel::charting {
namespace chart_drawing_magnet_cpp {

constexpr int kHuntExpiryMs = 5000;

// Pixels of a plot dimension: the viewport's, else the widget's, else 240; at least 80.
double magnet_plot_pixels(int viewport, int widget) {
  // The floor also keeps the result usable as a divisor: a viewport of 50 gives 80, and a viewport
  // of 0 with a widget of 300 gives 300.
  return std::max(80.0, double(viewport > 0 ? viewport : (widget > 0 ? widget : 240)));
}

QPen hunt_mark_pen(const QColor& colour, double width, Qt::PenStyle style = Qt::SolidLine) {
  QPen pen(colour, width, style);
  // A cosmetic pen keeps its width in screen pixels however far the chart is zoomed.
  pen.setCosmetic(true);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

}  // namespace chart_drawing_magnet_cpp

namespace cdm = chart_drawing_magnet_cpp;

// --- State ------------------------------------------------------------------

ChartDrawingMagnet::ChartDrawingMagnet(NativeChartView& view, ChangeHook changed)
    : view_(view),
      bars_(view.bars()),
      look_(view.look()),
      scene_(view.scene()),
      changed_(std::move(changed)) {}

void ChartDrawingMagnet::set_state(bool enabled, const std::optional<QString>& mode) {
  // Without a mode the last one stays, so switching the magnet off and on again keeps soft or
  // hard.
  if (mode) mode_ = to_qstring(general_settings::normalize_magnet_mode(to_std(*mode)));
  enabled_ = enabled;
  if (changed_) changed_(true);
}

void ChartDrawingMagnet::apply_settings(const Json& config) {
  if (const auto it = config.find("magnetMode"); it != config.end())
    mode_ = to_qstring(general_settings::normalize_magnet_mode(*it));
  // A missing key or a value that is no finite number yields nothing, and the threshold concerned
  // keeps its present value.
  const auto number = [&](const char* key) -> std::optional<double> {
    const auto it = config.find(key);
    return it == config.end() ? std::nullopt : to_finite(*it);
  };
  // Soft is settled before hard because the hard floor uses the new soft value. A push of soft 20
  // and hard 10 gives 20 for both, and a soft of 1 is raised to 2.
  if (const auto soft = number("magnetSoftPx")) soft_threshold_px_ = std::max(2.0, *soft);
  if (const auto hard = number("magnetHardPx")) hard_threshold_px_ = std::max(soft_threshold_px_, *hard);
  if (changed_) changed_(false);
}

QString ChartDrawingMagnet::mode_label() const {
  return mode_ == "hard" ? QStringLiteral("Hard") : QStringLiteral("Soft");
}

double ChartDrawingMagnet::active_threshold_px() const {
  return active_magnet_threshold_px(to_std(mode_), soft_threshold_px_, hard_threshold_px_);
}

// --- Button and menu --------------------------------------------------------

void ChartDrawingMagnet::configure_button(QToolButton* button) {
  if (!button) return;
  button->setCheckable(true);
  if (QMenu* menu = ensure_menu()) {
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
  }
}

// Builds the menu on the first call and returns the same one afterwards. The menu belongs to the
// tools panel's frame, or to the view when there is no frame, and Qt deletes it with that parent.
QMenu* ChartDrawingMagnet::ensure_menu() {
  if (menu_) return menu_;
  QWidget* panel = view_.tools().frame();
  auto* menu = new QMenu(panel ? panel : static_cast<QWidget*>(&view_));
  const auto add = [&](const char* key, bool enabled, const char* mode) {
    QAction* action = menu->addAction(QString::fromLatin1(key));
    action->setCheckable(true);
    // The menu is the connection's context, so the handler goes when the menu does. Keeping the
    // mode as a bare pointer works because the callers below pass string literals.
    QObject::connect(action, &QAction::triggered, menu, [this, enabled, mode] {
      set_state(enabled, mode ? std::optional<QString>(QString::fromLatin1(mode)) : std::nullopt);
    });
    return action;
  };
  // Off names no mode, so the strength chosen before is remembered.
  menu_actions_["off"] = add("Off", false, nullptr);
  menu->addSeparator();
  menu_actions_["soft"] = add("Soft", true, "soft");
  menu_actions_["hard"] = add("Hard", true, "hard");
  menu_ = menu;
  refresh_menu_labels();
  return menu_;
}

QAction* ChartDrawingMagnet::menu_action(const QString& key) const {
  const auto it = menu_actions_.find(key);
  return it == menu_actions_.end() ? nullptr : it->second;
}

void ChartDrawingMagnet::refresh_menu_labels() {
  const auto label = [](const char* name, double px) {
    // Halves round to the even number: a threshold of 14.5 is shown as 14 px. The label alone is
    // rounded; the snap uses the full value.
    return QString("%1 (%2 px)").arg(QString::fromLatin1(name)).arg(qint64(round_half_even(px)));
  };
  if (QAction* off = menu_action("off")) off->setText("Off");
  if (QAction* soft = menu_action("soft")) soft->setText(label("Soft", soft_threshold_px_));
  if (QAction* hard = menu_action("hard")) hard->setText(label("Hard", hard_threshold_px_));
}

void ChartDrawingMagnet::sync_menu() {
  refresh_menu_labels();
  // The result has to be one of the keys used in ensure_menu, otherwise no entry would be checked.
  const QString current =
      enabled_ ? to_qstring(general_settings::normalize_magnet_mode(to_std(mode_))) : QStringLiteral("off");
  for (const auto& [key, action] : menu_actions_) {
    if (!action) continue;
    // Blocked so that marking an entry emits no toggled signal. The actions are in no exclusive
    // group, so this loop is what unchecks the previous entry.
    const QSignalBlocker block(action);
    action->setChecked(key == current);
  }
}

// --- Snaps ------------------------------------------------------------------

std::pair<std::optional<Candle>, double> ChartDrawingMagnet::nearest_candle(qint64 time) const {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  const CandleSeries& bars = bars_.all();
  // These bounds stand in when the scene has no view range yet.
  double left = 0.0, right = 1.0;
  std::size_t first = 0, last = 0;
  if (const auto range = scene_.x_view_range()) std::tie(left, right) = *range;
  std::tie(first, last) = visible_candles_for_range(bars_.shown_count(), left, right);
  // The current candles are the first bars of the loaded ones.
  if (first >= last) std::tie(first, last) = std::pair<std::size_t, std::size_t>{0, bars_.shown_count()};
  // Second fallback: with no shown candles the search covers every loaded bar. The ranges exclude
  // their end, so first equal to last means empty.
  if (first >= last) std::tie(first, last) = std::pair<std::size_t, std::size_t>{0, bars.size()};
  const auto index = nearest_time_index(bars.times(), first, last, double(time));
  // Infinity keeps a missing candle out of reach of any pixel threshold.
  if (!index) return {std::nullopt, kInfinity};
  const Candle candle = bars.at(*index);
  const plot::PlotWidget* plot = scene_.plot();
  const double width = cdm::magnet_plot_pixels(plot->viewport()->width(), plot->width());
  // At least one candle wide and never below 1, so the division below cannot hit zero.
  const double span = std::max({right - left, bars_.candle_width_seconds(), 1.0});
  const double dx =
      bars_.plot_x_for_time(double(candle.time), false) - bars_.plot_x_for_time(double(time), false);
  // Plot units become pixels: with 800 px across a span of 8000, a distance of 100 is 10 px.
  return {candle, std::fabs(dx) * (width / span)};
}

std::pair<qint64, double> ChartDrawingMagnet::snap_point(const QString& tool, double plot_x, double plot_y,
                                                         bool allow_magnet) const {
  // The returned time comes from the plot x alone; the magnet changes nothing but the price.
  const qint64 time = bars_.time_for_plot_x(plot_x, false);
  if (!allow_magnet || !enabled_ || !magnet_allows_tool(to_std(tool))) return {time, plot_y};
  const auto [candle, distance_px] = nearest_candle(time);
  if (!candle) return {time, plot_y};
  const std::optional<PriceRange> visible = scene_.visible_price_range();
  if (!visible) return {time, plot_y};
  const plot::PlotWidget* plot = scene_.plot();
  const double height = cdm::magnet_plot_pixels(plot->viewport()->height(), plot->height());
  const double tick = bars_.price_min_move() > 0 ? bars_.price_min_move() : 0.01;
  // A flat or very narrow price range would shrink the reach to almost nothing, so a pixel is
  // worth at least an eighth of a tick. With 8.00 of price over 400 px a pixel is 0.02, and a 14
  // px threshold reaches 0.28.
  const double price_per_px = std::max(std::fabs(visible->high - visible->low) / height, tick / 8.0);
  const double threshold_px = active_threshold_px();
  const CandlePrices prices{candle->open, candle->high, candle->low, candle->close};
  return {time, magnet_snapped_price(prices, distance_px, plot_y, threshold_px, price_per_px * threshold_px)};
}

// Works whether the magnet is on or off and has no distance limit. It returns the candle's own
// time, where snap_point keeps the time under the pointer.
ChartDrawingMagnet::HuntSnap ChartDrawingMagnet::hunt_snap(double plot_x, double plot_y,
                                                           const QString& preferred_side) const {
  const qint64 time = bars_.time_for_plot_x(plot_x, false);
  const std::optional<Candle> candle = nearest_candle(time).first;
  if (!candle) return {time, plot_y, QString()};
  QString side = preferred_side;
  // Anything but the two known sides is decided by distance, with ties going to the high: for a
  // candle from 100 to 110, a price of 105 picks the high and 104 the low.
  if (side != "high" && side != "low")
    side = std::fabs(candle->high - plot_y) <= std::fabs(candle->low - plot_y) ? "high" : "low";
  return {candle->time, side == "high" ? candle->high : candle->low, side};
}

ChartHoverPoint ChartDrawingMagnet::hover_point(double plot_x, double plot_y) const {
  const qint64 time = bars_.time_for_plot_x(plot_x, false);
  // The plot x is handed back unchanged here, so the crosshair moves freely between bars.
  if (view_.trade_overlays().active_trade_tool_cursor() || !enabled_) return {plot_x, plot_y, time};
  const QString mode = view_.tool_mode();
  const QString tool = mode.trimmed().isEmpty() ? QStringLiteral("cursor") : mode;
  const auto [snapped_time, price] = snap_point(tool, plot_x, plot_y);
  // Mapping the time back to x puts the crosshair on the bar even when the price was not pulled.
  return {bars_.plot_x_for_time(double(snapped_time), false), price, snapped_time};
}

// --- Hunt marks ---------------------------------------------------------------

void ChartDrawingMagnet::show_hunt_marks(const Json& draft) {
  // Clearing first also raises the generation, which disarms the timer of any marks still shown.
  clear_hunt_marks();
  plot::PlotWidget* plot = scene_.plot();
  const double min_move = bars_.price_min_move();
  const std::string side = trim(to_text(record_field(draft, "hunt_side")));
  const HuntDetection hunt =
      detect_hunt_pair({record_field(draft, "t1"), record_field(draft, "p1"), record_field(draft, "t2"),
                        record_field(draft, "p2"), side.empty() ? std::string("high") : side,
                        Json(std::max(min_move, 1e-12))});
  // The middle of the draft is the verdict's place unless two levels are found below.
  const ShapePoints sp = shape_points(draft);
  const double x1 = bars_.plot_x_for_time(double(sp.t1), false);
  const double x2 = bars_.plot_x_for_time(double(sp.t2), false);
  double cx = (x1 + x2) / 2, cy = (sp.p1 + sp.p2) / 2;

  // Half the mark's size, in plot units.
  const double scale = view_.viewport().ui_scale_factor();
  const double half_px = std::max(8.0, 10.0 * scale);
  const double tick = min_move > 0 ? min_move : 0.01;
  // These sizes from the draft itself serve when the view range is not finite; otherwise the next
  // step replaces both.
  double dx = std::max(0.04 * std::fabs(x2 - x1), 2 * bars_.bar_step());
  double dy = std::max({0.12 * std::fabs(sp.p2 - sp.p1), 4 * tick});
  const plot::ViewRange r = plot->viewBox()->viewRange();
  const QSize vp = plot->viewport()->size();
  if (std::isfinite(r[0][0]) && std::isfinite(r[0][1]) && std::isfinite(r[1][0]) && std::isfinite(r[1][1])) {
    // Plot units per pixel times the half size: 1000 units over 500 px with 10 px gives 20 units,
    // so the mark looks the same at any zoom.
    dx = (r[0][1] - r[0][0]) / std::max(1, vp.width()) * half_px;
    dy = (r[1][1] - r[1][0]) / std::max(1, vp.height()) * half_px;
  }

  const QString theme_name = look_.theme();
  const ChartTheme& theme = chart_theme(theme_name.toStdString());
  const QColor teal(theme_name == "light" ? "#0f766e" : "#5eead4");
  if (hunt.selected_levels.size() == 2) {
    const HuntLevel& a = hunt.selected_levels[0];
    const HuntLevel& b = hunt.selected_levels[1];
    const QList<QPointF> link{{bars_.plot_x_for_time(double(a.time), false), a.price},
                              {bars_.plot_x_for_time(double(b.time), false), b.price}};
    auto* line = new plot::CurveItem(cdm::hunt_mark_pen(teal, 2.0, Qt::DashLine));
    line->setData(link);
    // As a child of the line, the end points join and leave the plot with it, so the line alone is
    // kept in hunt_marks_.
    auto* ends = new plot::ScatterItem(line);
    ends->setData(link);
    ends->setSize(std::max(6.0, round_half_even(7.0 * scale)));
    ends->setPen(cdm::hunt_mark_pen(teal, 2.0));
    ends->setBrush(theme.background);
    plot->addItem(line, true);
    hunt_marks_.push_back(line);
    cx = (link[0].x() + link[1].x()) / 2;
    // The verdict reaches one dy either way, so a shift of 1.8 dy leaves 0.8 dy between it and the
    // middle of the link: above for highs, below for lows.
    cy = (a.price + b.price) / 2 + (hunt.side == "high" ? 1.8 * dy : -1.8 * dy);
  }
  // Plot y grows upwards.
  QList<QPointF> mark;
  if (hunt.success) {
    // Three points make a tick: from the left, down to a low corner, then up to the right.
    mark = {{cx - dx, cy}, {cx - 0.2 * dx, cy - dy}, {cx + dx, cy + dy}};
  } else {
    // The NaN point parts the two diagonals of the cross, which would otherwise be joined by a
    // stroke.
    const double gap = std::nan("");
    mark = {{cx - dx, cy - dy}, {cx + dx, cy + dy}, {gap, gap}, {cx - dx, cy + dy}, {cx + dx, cy - dy}};
  }
  auto* verdict = new plot::CurveItem(cdm::hunt_mark_pen(hunt.success ? theme.bull : theme.bear, 4.0));
  verdict->setData(mark);
  plot->addItem(verdict, true);
  hunt_marks_.push_back(verdict);
  // Copied into the timer's handler, to be compared with the current generation when it fires.
  const int generation = hunt_generation_;
  auto* expiry = new QTimer(&view_);
  expiry->setSingleShot(true);
  QObject::connect(expiry, &QTimer::timeout, expiry, [this, expiry, generation] {
    // Deletion is deferred because the timer is still emitting its signal.
    expiry->deleteLater();
    expire_hunt_marks(generation);
  });
  expiry->start(cdm::kHuntExpiryMs);
  hunt_expiry_timer_ = expiry;
}

void ChartDrawingMagnet::clear_hunt_marks() {
  ++hunt_generation_;
  // The list is emptied before the items go, so hunt_marks_ never offers a removed item.
  for (QGraphicsItem* item : std::exchange(hunt_marks_, {})) scene_.remove_item(item);
}

QTimer* ChartDrawingMagnet::hunt_expiry_timer() const { return hunt_expiry_timer_.data(); }

void ChartDrawingMagnet::expire_hunt_marks(int generation) {
  // Marks shown at generation 3 and replaced at 4 leave a timer that still holds 3; it finds no
  // match and does nothing.
  if (generation == hunt_generation_) clear_hunt_marks();
}

}  // namespace vantrel::charting
