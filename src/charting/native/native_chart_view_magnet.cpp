// The magnet: its button and menu, its soft and hard strengths from the
// settings, the snap of placed points onto the open, high, low or close of
// the candle under the pointer, the hunt detector's candle-extreme snap and
// the snapped hover point of the crosshair.
#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <limits>

#include "charting/native/candle_item.h"
#include "charting/native/live_camera_policy.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/policy/magnet_snap.h"
#include "charting/native/policy/tool_modes.h"
#include "core/general_settings.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "platform/plot/plot_item.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/view_box.h"

namespace vantrel::charting {
namespace native_chart_view_magnet_cpp {

// Pixels of a plot dimension: the viewport's, else the widget's, else 240; at least 80.
double pixels(int viewport, int widget) {
  // The height divides a price range in _magnet_snap_point, so a zero must not get out of here: a
  // view without a size yet gives 240, a viewport of 30 gives 80.
  return std::max(80.0, double(viewport > 0 ? viewport : (widget > 0 ? widget : 240)));
}

}  // namespace native_chart_view_magnet_cpp

namespace ncvmag = native_chart_view_magnet_cpp;

// --- Button and menu --------------------------------------------------------

void NativeChartView::_configure_magnet_action_button(QToolButton* button) {
  if (!button) return;
  button->setCheckable(true);
  // When the menu can't be built, the button stays checkable and simply has no menu attached.
  if (QMenu* menu = _ensure_magnet_action_menu()) {
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
  }
}

// Builds the menu on the first call and returns the kept one afterwards. A failed build leaves
// magnet_action_menu_ null, so the next call tries again.
QMenu* NativeChartView::_ensure_magnet_action_menu() {
  if (magnet_action_menu_) return magnet_action_menu_;
  const Result<QMenu*> built = capture("chart view: magnet menu", [&] {
    QWidget* panel = tools_panel_.frame();
    // The Qt parent owns the menu: the tools panel's frame if there is one, else the view itself.
    auto* menu = new QMenu(panel ? panel : static_cast<QWidget*>(this));
    const auto add = [&](const char* key, bool enabled, const char* mode) {
      QAction* action = menu->addAction(QString::fromLatin1(key));
      action->setCheckable(true);
      // The connection outlives this build and holds the bare mode pointer, so mode has to be a
      // string literal or null. Null, as for Off, keeps the stored strength.
      connect(action, &QAction::triggered, this, [this, enabled, mode] {
        _set_magnet_state(enabled, mode ? std::optional<QString>(QString::fromLatin1(mode)) : std::nullopt);
      });
      return action;
    };
    magnet_menu_actions_["off"] = add("Off", false, nullptr);
    menu->addSeparator();
    magnet_menu_actions_["soft"] = add("Soft", true, "soft");
    magnet_menu_actions_["hard"] = add("Hard", true, "hard");
    return menu;
  });
  if (!built) {
    // A build that broke off halfway may have stored some actions already; they must not be used
    // without their menu.
    magnet_menu_actions_.clear();
    return nullptr;
  }
  magnet_action_menu_ = built.data;
  _refresh_magnet_action_menu_labels();
  return magnet_action_menu_;
}

void NativeChartView::_refresh_magnet_action_menu_labels() {
  const auto label = [](const char* name, double px) {
    // The rounding is for the text alone; snapping works with the unrounded threshold.
    return QString("%1 (%2 px)").arg(QString::fromLatin1(name)).arg(qint64(round_half_even(px)));
  };
  // Before the menu exists, operator[] adds null entries under these keys, which is why each
  // action is tested here and in _sync_magnet_menu_actions.
  if (QAction* off = magnet_menu_actions_["off"]) off->setText("Off");
  if (QAction* soft = magnet_menu_actions_["soft"]) soft->setText(label("Soft", magnet_snap_threshold_px_));
  if (QAction* hard = magnet_menu_actions_["hard"]) hard->setText(label("Hard", magnet_hard_threshold_px_));
}

void NativeChartView::_sync_magnet_menu_actions() {
  _refresh_magnet_action_menu_labels();
  // The result is compared with the map keys "off", "soft" and "hard", so at most one action ends
  // up ticked.
  const QString current = magnet_enabled_
                              ? to_qstring(general_settings::normalize_magnet_mode(to_std(magnet_mode_)))
                              : QStringLiteral("off");
  for (const auto& [key, action] : magnet_menu_actions_) {
    if (!action) continue;
    const QSignalBlocker block(action);
    action->setChecked(key == current);
  }
}

// The other tool buttons act on a selected drawing and are disabled without one; the magnet button
// stays enabled.
void NativeChartView::_sync_tool_action_states() {
  for (const auto& [key, button] : tools_panel_.action_buttons()) {
    if (key != "magnet") {
      button->setEnabled(!selected_drawing_id_.empty());
      continue;
    }
    // The button mirrors the state here, so its signals are held back while it is checked.
    const QSignalBlocker block(button);
    button->setEnabled(true);
    button->setChecked(magnet_enabled_);
    button->setToolTip(QString("Magnet %1 (%2) | Click: Off / Soft / Hard")
                           .arg(magnet_enabled_ ? "On" : "Off", _magnet_mode_label()));
  }
  _sync_magnet_menu_actions();
}

// --- State ------------------------------------------------------------------

QString NativeChartView::_magnet_mode_label() const {
  // Any value other than "hard" reads as Soft.
  return magnet_mode_ == "hard" ? QStringLiteral("Hard") : QStringLiteral("Soft");
}

double NativeChartView::_active_magnet_threshold_px() const {
  return active_magnet_threshold_px(to_std(magnet_mode_), magnet_snap_threshold_px_,
                                    magnet_hard_threshold_px_);
}

// Without a mode the strength stays as it was: choosing Off after Hard gives the tooltip "Magnet
// Off (Hard)". Both fields are stored before the draft preview and the crosshair are redrawn, as
// the snap reads them.
void NativeChartView::_set_magnet_state(bool enabled, const std::optional<QString>& mode) {
  if (mode) magnet_mode_ = to_qstring(general_settings::normalize_magnet_mode(to_std(*mode)));
  magnet_enabled_ = enabled;
  if (has_drawing_draft()) _render_draft_preview();
  if (tool_mode_ == "cursor") _show_cursor_immediately();
  if (tool_mode_ == "pointer") {
    _refresh_pointer_hover_state();
    _hide_local_crosshair();
  }
  _sync_tool_action_states();
}

// A settings push changes strength and thresholds, never the on/off state.
void NativeChartView::apply_magnet_perf_config(const Json& config) {
  // A key that is absent from the push leaves its current value alone.
  if (const auto it = config.find("magnetMode"); it != config.end())
    magnet_mode_ = to_qstring(general_settings::normalize_magnet_mode(*it));
  const auto number = [&](const char* key) -> std::optional<double> {
    const auto it = config.find(key);
    return it == config.end() ? std::nullopt : to_finite(*it);
  };
  // Soft goes first because hard is raised to at least the soft value in force: soft 12 with hard
  // 8 stores 12 for both, and a soft of 1 is stored as 2.
  if (const auto soft = number("magnetSoftPx")) magnet_snap_threshold_px_ = std::max(2.0, *soft);
  if (const auto hard = number("magnetHardPx"))
    magnet_hard_threshold_px_ = std::max(magnet_snap_threshold_px_, *hard);
  if (has_drawing_draft()) _render_draft_preview();
  if (tool_mode_ == "cursor") _show_cursor_immediately();
  _sync_tool_action_states();
}

// --- Snaps ------------------------------------------------------------------

std::pair<std::optional<Candle>, double> NativeChartView::_nearest_candle_for_snap(qint64 time) const {
  // Stands for a distance that could not be measured, and is larger than any threshold.
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  // These defaults hold when there is no x range; the empty index range then leads to the
  // fallbacks below.
  double left = 0.0, right = 1.0;
  std::size_t first = 0, last = 0;
  capture("chart view: snap candles", [&] {
    if (const auto range = x_view_range()) std::tie(left, right) = *range;
    std::tie(first, last) = visible_candles_for_range(current_->size(), left, right);
  });
  // The current candles are the first bars of the loaded ones.
  if (first >= last) std::tie(first, last) = std::pair<std::size_t, std::size_t>{0, current_->size()};
  // With no current candles at all, the whole loaded series is searched.
  if (first >= last) std::tie(first, last) = std::pair<std::size_t, std::size_t>{0, all_candles_.size()};
  const auto index = nearest_time_index(all_candles_.times(), first, last, double(time));
  if (!index) return {std::nullopt, kInfinity};
  const Candle candle = all_candles_.at(*index);
  const Result<double> distance = capture("chart view: snap distance", [&] {
    const double width = ncvmag::pixels(plot_->viewport()->width(), plot_->width());
    // The floor of 1 keeps the division valid for an empty or reversed range. With 720 pixels over
    // a span of 3600, a candle 60 units away is 12 pixels away.
    const double span = std::max({right - left, candle_width_seconds_, 1.0});
    const double dx = plot_x_for_time(double(candle.time), false) - plot_x_for_time(double(time), false);
    return std::fabs(dx) * (width / span);
  });
  return {candle, distance ? distance.data : kInfinity};
}

// Snaps the price and leaves the time alone: every exit returns the pointer's own time, not the
// candle's. Without a candle or a visible price range the price passes through unchanged.
std::pair<qint64, double> NativeChartView::_magnet_snap_point(const QString& tool, double plot_x,
                                                              double plot_y, bool allow_magnet) const {
  const qint64 time = time_for_plot_x(plot_x, false);
  if (!allow_magnet || !magnet_enabled_ || !magnet_allows_tool(to_std(tool))) return {time, plot_y};
  const auto [candle, distance_px] = _nearest_candle_for_snap(time);
  if (!candle) return {time, plot_y};
  const std::optional<PriceRange> visible = visible_price_range();
  if (!visible) return {time, plot_y};
  const double height = ncvmag::pixels(plot_->viewport()->height(), plot_->height());
  const double tick = price_min_move_ > 0 ? price_min_move_ : 0.01;
  // The floor of an eighth of a tick keeps the tolerance above zero when the visible range is
  // flat. A range of 50 over 500 pixels is 0.1 per pixel, so a threshold of 12 pixels allows 1.2
  // in price.
  const double price_per_px = std::max(std::fabs(visible->high - visible->low) / height, tick / 8.0);
  const double threshold_px = _active_magnet_threshold_px();
  const CandlePrices prices{candle->open, candle->high, candle->low, candle->close};
  return {time, magnet_snapped_price(prices, distance_px, plot_y, threshold_px, price_per_px * threshold_px)};
}

// Unlike the magnet, this snap ignores the on/off state and the distance, and it returns the
// candle's own time. An empty side means that no candle was found.
NativeChartView::HuntSnap NativeChartView::_hunt_snap_point(double plot_x, double plot_y,
                                                            const QString& preferred_side) const {
  const qint64 time = time_for_plot_x(plot_x, false);
  const auto [candle, distance_px] = _nearest_candle_for_snap(time);
  Q_UNUSED(distance_px);
  if (!candle) return {time, plot_y, QString()};
  QString side = preferred_side;
  // Without a valid preference the nearer extreme wins and a tie goes to the high: with high 110
  // and low 100, a pointer at 104 takes the low and one at 105 the high.
  if (side != "high" && side != "low")
    side = std::fabs(candle->high - plot_y) <= std::fabs(candle->low - plot_y) ? "high" : "low";
  return {candle->time, side == "high" ? candle->high : candle->low, side};
}

ChartHoverPoint NativeChartView::_magnet_hover_values(double plot_x, double plot_y) const {
  const qint64 time = time_for_plot_x(plot_x, false);
  if (_trade_tool_cursor_active() || !magnet_enabled_) return {plot_x, plot_y, time};
  // A blank tool mode is treated as the cursor when the magnet decides whether the tool may snap.
  const QString tool = tool_mode_.trimmed().isEmpty() ? QStringLiteral("cursor") : tool_mode_;
  const auto [snapped_time, price] = _magnet_snap_point(tool, plot_x, plot_y);
  return {plot_x_for_time(double(snapped_time), false), price, snapped_time};
}

// Redraws the crosshair at once after a magnet change, without waiting for the mouse to move.
void NativeChartView::_show_cursor_immediately() {
  if (tool_mode_ != "cursor") return;
  capture("chart view: show cursor", [&] {
    std::optional<QPointF> scene_pos;
    const QPoint local = plot_->viewport()->mapFromGlobal(QCursor::pos());
    if (plot_->viewport()->rect().contains(local)) scene_pos = plot_->mapToScene(local);
    // With the pointer outside the viewport, the last known scene position serves instead; with
    // neither, nothing is drawn.
    if (!scene_pos) scene_pos = last_scene_mouse_pos_;
    if (!scene_pos) return;
    const std::optional<QPointF> point = _scene_to_point(*scene_pos);
    if (!point) return;
    const ChartHoverPoint p = _magnet_hover_values(point->x(), point->y());
    _apply_local_hover_guides(p.plot_x, p.price, p.time, true);
  });
}

}  // namespace vantrel::charting
