/*
 * Builds the chart widget and takes bars from input to screen: they are filtered for outliers,
 * merged into one series ordered by time, and drawn. Loads and merges end in a full render, while
 * a new or changed newest bar edits the series in place and schedules a lighter refresh. A render
 * gate sits in front of the drawing: data is still stored while the chart is suspended, and the
 * owed render is done on resume. Changes of the visible range, of the data area and resuming
 * become named steps in a shared refresh pass, which calls back here to run them.
 */
#include "charting/native/chart_drawing_editor.h"
#include "charting/native/native_chart_view.h"

#include <QContextMenuEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cmath>

#include "charting/native/candle_item.h"
#include "charting/native/candle_series_load.h"
#include "charting/native/candle_update_policy.h"
#include "charting/native/chart_reload_trace.h"
#include "charting/native/chart_trade_lines.h"
#include "charting/native/chart_themes.h"
#include "charting/native/grid_overlay.h"
#include "charting/native/last_price_overlay_item.h"
#include "charting/native/native_axes.h"
#include "charting/native/native_view_box.h"
#include "charting/native/sessions_policy.h"
#include "charting/native/time_axis_item.h"
#include "charting/native/viewport_policy.h"
#include "core/clock.h"
#include "core/display_settings.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "domain/timeframes.h"
#include "platform/plot/curve_item.h"
#include "platform/plot/infinite_line.h"
#include "platform/plot/plot_item.h"
#include "platform/plot/plot_scene.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/signal_proxy.h"
#include "platform/plot/view_box.h"

namespace vantrel::charting {
namespace native_chart_view_cpp {

// No window becomes JSON null, so a trace can tell it from a window such as [0, 0].
Json json_range(const std::optional<std::pair<std::size_t, std::size_t>>& w) {
  return w ? Json::array({w->first, w->second}) : Json();
}

// The x range comes first, then prices: [[left, right], [low, high]].
Json json_view(const plot::ViewRange& r) {
  return Json::array({Json::array({r[0][0], r[0][1]}), Json::array({r[1][0], r[1][1]})});
}

}  // namespace native_chart_view_cpp

namespace ncv = native_chart_view_cpp;

// No script is run: its text is only searched for two names. The callback is called before this
// returns, and gets an invalid QVariant when neither name occurs.
void PageShim::runJavaScript(const QString& script, const Callback& callback) {
  QVariant result;
  // "exportState" wins when a script names both.
  if (script.contains("exportState")) {
    result = owner_->drawing_editor().export_drawings_state();
  } else if (script.contains("getViewState")) {
    result = owner_->view_state().json();
  }
  if (!callback) return;
  // The caller's own code.
  capture("chart page: the script's callback", [&] { callback(result); });
}

// The integer argument is accepted and ignored.
void PageShim::runJavaScript(const QString& script, int, const Callback& callback) {
  runJavaScript(script, callback);
}

// The order of the body matters. The drawing editor exists before the tools that are handed it,
// and build_plot() has to attach the plot before the layout can take it. The theme, pointer mode
// and zoom limits come last because they act on items built above them.
NativeChartView::NativeChartView(QWidget* parent, const Clock* clock)
    : QWidget(parent),
      clock_(clock ? *clock : system_clock()),
      magnet_(*this, [this](bool toggled) { _on_magnet_changed(toggled); }),
      live_filter_(0.01, 60.0, PriceQuantizer{}),
      viewport_(
          *this, clock_, [this](const std::string& step) { _run_range_change_step(step); },
          [this] { return gate_.defer(); }),
      drawings_(std::make_unique<ChartDrawingEditor>(*this)) {
  setObjectName("nativeChartView");
  page_ = std::make_unique<PageShim>(this);
  bridge_ = new NativeChartBridge(this);
  connect(&lazy_, &ChartLazyHistory::render_complete, this, &NativeChartView::lazy_render_complete);
  connect(&live_refresh_, &ChartLiveRefresh::due, this, &NativeChartView::_on_live_refresh_due);
  connect(&tf_input_, &ChartTimeframeInput::minutes_chosen, bridge_,
          &NativeChartBridge::timeframe_minutes_requested);
  // The built tools are passed the editor by reference, so drawings_ must be set before this
  // point.
  drawing_tools_ =
      std::make_unique<ChartDrawingInteractions>(std::make_unique<BuiltDrawingTools>(*drawings_));
  trade_overlays_ = std::make_unique<ChartTradeLines>(*this);

  viewport_.refresh_ui_scale();
  view_state_.build(this);
  replay_.build_timers();
  build_plot();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(scene_.plot(), 1);

  price_lines_.start_countdown();
  setMouseTracking(true);
  build_tools_panel();
  _install_chart_shortcuts();
  drawings_->build_drawing_properties_panel();
  set_theme("dark");
  _set_vertical_pan_enabled(false);
  set_tool_mode("pointer");
  tools_panel_.position();
  viewport_.apply_x_zoom_limits();
}

// Defined here, where ChartDrawingEditor is a complete type, because a unique_ptr cannot delete an
// incomplete one.
NativeChartView::~NativeChartView() = default;

// Attaching the plot comes first, since every later step reaches the view box, the graphics scene
// or the axes through scene_. The signals are connected near the end, after the overlays their
// handlers update have been built.
void NativeChartView::build_plot() {
  auto* time_axis = new GaplessTimeAxis(this);
  auto* price_axis = new PriceAxis(this);
  scene_.attach(new plot::PlotWidget(nullptr, new NativeViewBox(this), time_axis, price_axis), time_axis,
                price_axis);
  scene_.plot()->setObjectName("nativeChartPlot");
  _apply_native_chart_viewport_backend();
  setFocusPolicy(Qt::StrongFocus);
  scene_.plot()->setFocusPolicy(Qt::StrongFocus);
  scene_.plot()->viewport()->setFocusPolicy(Qt::StrongFocus);
  scene_.plot()->setDragMode(QGraphicsView::NoDrag);

  plot::PlotItem* item = scene_.plot()->plotItem();
  item->hideAxis(plot::PlotItem::AxisSide::Left);
  item->showAxis(plot::PlotItem::AxisSide::Right);
  scene_.price_axis()->setShowValues(true);
  scene_.time_axis()->setShowValues(true);
  scene_.time_axis()->setHeight(40);
  // The mouse moves and zooms time only; the price range is set by code, as in _set_view_window().
  scene_.plot()->viewBox()->setMouseEnabled(true, false);

  layers_.build();
  // Each candle layer reports its own paints, which is how render_complete follows a real paint
  // rather than the end of a render call.
  for (CandleItem* layer : layers_.candle_items())
    connect(layer, &plot::BarsItem::sigPainted, this, &NativeChartView::_on_candle_item_painted);

  crosshair_.build(scene_.plot());
  tf_input_.build(scene_.plot()->viewport(), scene_.plot());
  plot::PlotScene* scene = scene_.plot()->plotScene();
  grid_overlay_ = new ChartGridOverlayItem(this);
  scene->addItem(grid_overlay_);
  grid_overlay_->sync_geometry();
  sessions_.build(this);

  replay_selection_time_tag_ = new TimeAxisOverlayItem(this, true);
  scene->addItem(replay_selection_time_tag_);
  replay_.build(scene_.plot());

  price_lines_.build(this);

  connect(scene, &plot::PlotScene::sigMouseClicked, this, &NativeChartView::_on_mouse_clicked);
  // The view filters events of the graphics scene, the viewport, the plot widget and itself, so
  // one eventFilter sees input whichever of them has it.
  scene->installEventFilter(this);
  scene_.plot()->viewport()->installEventFilter(this);
  scene_.plot()->installEventFilter(this);
  installEventFilter(this);
  // Raw mouse moves can arrive far faster than the crosshair needs, so they pass through a rate
  // limit that runs on the chart's own clock.
  mouse_proxy_ = new plot::SignalProxy(tuning_.mouse_proxy_rate_limit, this, &clock_);
  mouse_proxy_->follow(scene, &plot::PlotScene::sigMouseMoved);
  connect(mouse_proxy_, &plot::SignalProxy::sigDelayed, this, &NativeChartView::_on_mouse_moved);
  // The connection is kept so that dispose() can cut it. view_reentry_ is read at each signal, not
  // captured, so the handler can tell a range put back by _render_current_data() from other
  // changes.
  range_changed_connection_ = connect(scene_.plot()->viewBox(), &plot::ViewBox::sigRangeChanged, this,
                                      [this] { viewport_.on_range_changed(view_reentry_); });
  // A new size of the data area (the plot laid out again) moves every overlay.
  connect(scene_.plot()->viewBox(), &plot::ViewBox::sigTransformChanged, this, [this] {
    // dispose() does not cut this connection, so a late layout must be turned away here.
    if (disposed_) return;
    // The step names must match those in _run_range_change_step() letter for letter; a name that
    // is not found there does nothing.
    viewport_.refresh_pass().queue({"update_right_axis_width", "sync_grid_overlay_geometry",
                                    "rebuild_session_overlay_payload", "sync_runtime_line_geometry",
                                    "update_last_price_line", "refresh_price_alert_items",
                                    "refresh_managed_trade_overlays", "refresh_dynamic_drawing_overlays"});
  });
}

// --- Context and identity -------------------------------------------------

void NativeChartView::set_context(const QString& symbol, const QString& timeframe) {
  // The drawing history is cleared on every call, even for the same symbol and timeframe. The
  // saved view, lazy history, cached layer and fit tracking are dropped only when the context
  // really changed.
  const bool changed = bars_.set_context(symbol, timeframe);
  drawings_->drawing_history().clear();
  if (changed) {
    view_state_.forget();
    lazy_.reset();
    _invalidate_live_static_layer();
    // The last fit was of another chart's prices.
    viewport_.reset_auto_fit_tracking();
  }
  price_lines_.update();
}

void NativeChartView::set_title(const QString& title) {
  scene_.plot()->setTitle(title);
}

ChartDrawingTools& NativeChartView::drawing_tools() const { return *drawing_tools_; }

void NativeChartView::set_drawing_tools(std::unique_ptr<ChartDrawingTools> tools) {
  // The wrapper stays and only the tools installed in it are exchanged, so the reference given out
  // by drawing_tools() remains valid.
  drawing_tools_->set_installed(std::move(tools));
}

// A null argument installs a plain ChartTradeOverlays, so trade_overlays_ is never null and the
// rest of the class calls it without a check.
void NativeChartView::set_trade_overlays(std::unique_ptr<ChartTradeOverlays> overlays) {
  trade_overlays_ = overlays ? std::move(overlays) : std::make_unique<ChartTradeOverlays>();
}

// --- Render gate and lifetime ----------------------------------------------

void NativeChartView::set_ui_rendering_suspended(bool suspended) {
  // Repeating the current state is a no-op, so a second resume does not render again.
  if (suspended == gate_.suspended()) return;
  gate_.set_suspended(suspended);
  if (suspended) {
    // Pending work has to be read before the lines below stop and clear it. The dirty mark then
    // stands for all of it, and without the mark those updates would be lost on resume.
    const bool queued = !viewport_.refresh_pass().pending().empty() || live_refresh_.pending();
    if (queued) gate_.mark_dirty();
    live_refresh_.suspend();
    replay_.suspend();
    price_lines_.stop_countdown();
    viewport_.refresh_pass().stop();
    viewport_.refresh_pass().clear();
    return;
  }
  // A disposed chart may still be told to resume; it must not start its timers again.
  if (disposed_) return;
  price_lines_.start_countdown();
  replay_.resume();
  const bool dirty = gate_.take_dirty();
  // Taken before the render, because _render_current_data() cancels the live refresh.
  const bool follow_tail = live_refresh_.take_resume_follow_tail();
  if (dirty) {
    // Exactly one of reset and keep is passed as true: a load that arrived during the suspension
    // still gets its reset, any other change keeps the range the user had. The exchange clears the
    // debt so the next resume does not reset again.
    const bool reset = std::exchange(reset_view_on_resume_, false);
    _render_current_data(reset, !reset);
    if (follow_tail) viewport_.apply_live_follow_camera();
    // The overlays were skipped while the chart was suspended, so each is rebuilt from the stored
    // bars after the render has settled the range.
    sessions_.rebuild_payload();
    drawings_->render_drawings();
    price_alerts_.refresh_items();
    trade_overlays_->render_trade_positions();
    trade_overlays_->refresh_managed_trade_overlays(true);
  }
  // Queued even when no data changed, since the size or the crosshair may have moved while the
  // refresh pass was stopped.
  viewport_.refresh_pass().queue({"update_right_axis_width", "sync_grid_overlay_geometry",
                                  "sync_runtime_line_geometry", "update_last_price_line",
                                  "update_crosshair_badges", "refresh_drawing_focus_ui",
                                  "update_replay_mask"});
}

// Safe to call twice, as the second call returns at once. If the chart was already suspended, the
// suspend call below does nothing, which is why the timers and the refresh pass are also stopped
// one by one.
void NativeChartView::dispose() {
  if (disposed_) return;
  set_ui_rendering_suspended(true);
  magnet_.clear_hunt_marks();
  disposed_ = true;
  trade_overlays_->release_trade_cursor();
  replay_.dispose();
  view_state_.stop();
  live_refresh_.cancel();
  lazy_.stop();
  tf_input_.release();
  price_lines_.stop_countdown();
  viewport_.refresh_pass().stop();
  if (mouse_proxy_) mouse_proxy_->disconnect();
  QObject::disconnect(range_changed_connection_);
}

void NativeChartView::_chart_reload_trace(std::string_view event, const Json& fields) const {
  if (!chart_reload_trace_enabled()) return;
  write_chart_reload_trace(event, fields, clock_.wall_ms());
}

// --- Prices -----------------------------------------------------------------

void NativeChartView::set_price_precision(const QVariant& precision, const QVariant& min_move) {
  // Unusable values fall back to precision 2 and a minimum move of 0.01, while negative ones are
  // raised to 0. A double of 3.0 counts as 3, but 2.5 converts to 3, differs from the original
  // value and so gives 2.
  bool ok = false;
  const int p = precision.toInt(&ok);
  // A fractional precision is not an integer.
  const bool whole = ok && (precision.typeId() != QMetaType::Double || precision.toDouble() == double(p));
  const double m = min_move.toDouble(&ok);
  bars_.set_price_precision(whole ? std::max(0, p) : 2, ok && std::isfinite(m) ? std::max(0.0, m) : 0.01);
  // The live filter was built with the old minimum move and precision, so the next live bar must
  // build it anew.
  live_filter_ready_ = false;
  price_lines_.update_right_axis_width(true);
  scene_.price_axis()->refreshLabels();
  scene_.plot()->viewport()->update();
  price_lines_.update();
}

// --- Data -------------------------------------------------------------------

std::vector<Candle> NativeChartView::_parse_candles(std::span<const Candle> given) {
  // Besides returning the bars, this stores the spacing found between them as the chart's
  // timeframe in seconds.
  std::vector<Candle> out;
  out.reserve(given.size());
  for (const Candle& c : given)
    if (c.time > 0) out.push_back(c);
  // One list from the bars given to the sanitized bars.
  out = coalesce_candles(std::move(out));
  // Counted after bars of equal time are merged and before outliers go, so the warning compares
  // refusals with distinct bars. With 100 rows given, 10 of them repeats, and 2 refused, it reads
  // 2 of 90.
  const std::size_t coalesced = out.size();
  const double tf = bars_.nominal_timeframe_seconds();
  SanitizeReport report;
  sanitize_candle_sequence_in_place(out, bars_.price_min_move(), tf,
                                    PriceQuantizer{bars_.price_min_move(), bars_.price_precision()}, &report);
  if (report.rejected > 0)
    qWarning("chart view: %zu of %zu bar(s) of %s %s refused as outliers (%zu level shift(s) accepted)",
             report.rejected, coalesced, qPrintable(bars_.symbol()), qPrintable(bars_.timeframe()),
             report.rebased);
  if (!out.empty()) {
    const long long spacing = infer_candle_spacing(out, (long long)tf);
    // A spacing of 0 or less says nothing about the bars, so the timeframe already set is kept.
    if (spacing > 0) bars_.set_timeframe_seconds(double(spacing));
  }
  return out;
}

std::optional<Candle> NativeChartView::_sanitize_incremental_candle(const Candle& candle) {
  // The filter is built on the first live bar after an invalidation and seeded from the whole
  // stored series. Later bars reuse it, which spares a pass over all bars on each tick.
  if (!live_filter_ready_) {
    live_filter_ = OutlierFilter(bars_.price_min_move(), bars_.nominal_timeframe_seconds(),
                                 PriceQuantizer{bars_.price_min_move(), bars_.price_precision()});
    live_filter_.seed(bars_.all());
    live_filter_ready_ = true;
  }
  // The filter may return nothing without counting a refusal, so the warning is tied to the
  // counter having moved.
  const std::size_t rejected = live_filter_.rejected();
  auto out = live_filter_.judge(candle);
  if (!out && live_filter_.rejected() != rejected)
    qWarning("chart view: live bar %lld of %s %s refused as an outlier", (long long)candle.time,
             qPrintable(bars_.symbol()), qPrintable(bars_.timeframe()));
  return out;
}

void NativeChartView::set_candles(std::span<const Candle> candles) {
  // True marks a full replacement; the update methods pass false. When the replay keeps the input,
  // the stored series is left untouched.
  if (replay_.keep_live_input(candles, true)) return;
  _load_rows(candles);
}

void NativeChartView::set_bars(std::span<const Bar> bars) {
  // A replay that keeps the live bars keeps them as candles.
  if (replay_.state().active) return set_candles(candles_from_bars(bars));
  // The bars go straight into the columns, without a temporary list of candles.
  _load_rows(bars);
}

// Shared by both setters; it replaces the whole series. Everything derived from the old bars
// (cached layer, session cache, lazy history, fit tracking, render window) is dropped before the
// render, which would otherwise use indexes of bars that are gone.
template <class Row>
void NativeChartView::_load_rows(std::span<const Row> candles) {
  {
    // Coalesced and sanitized in the series' own columns, as _parse_candles
    // does in a list: a large load is held once.
    const double tf = bars_.nominal_timeframe_seconds();
    SanitizeReport report;
    std::size_t coalesced = 0;
    // Filled apart from the stored series and moved in at the end, so the chart's bars change in
    // one step.
    CandleSeries loaded;
    load_candle_series(candles, loaded, bars_.price_min_move(), tf,
                       PriceQuantizer{bars_.price_min_move(), bars_.price_precision()}, &report, &coalesced);
    if (report.rejected > 0)
      qWarning("chart view: %zu of %zu bar(s) of %s %s refused as outliers (%zu level shift(s) accepted)",
               report.rejected, coalesced, qPrintable(bars_.symbol()), qPrintable(bars_.timeframe()),
               report.rebased);
    if (!loaded.empty()) {
      const long long spacing = infer_candle_spacing(loaded.times(), (long long)tf);
      if (spacing > 0) bars_.set_timeframe_seconds(double(spacing));
    }
    bars_.edit_all() = std::move(loaded);
  }
  _invalidate_live_static_layer();
  const std::size_t parsed = bars_.all().size();
  _chart_reload_trace("native_set_candles", Json{{"symbol", bars_.symbol().toStdString()},
                                                 {"timeframe", bars_.timeframe().toStdString()},
                                                 {"input_count", candles.size()},
                                                 {"parsed_count", parsed},
                                                 {"first_time", parsed == 0 ? 0 : bars_.all().time(0)},
                                                 {"last_time", parsed == 0 ? 0 : bars_.all().times().back()},
                                                 {"chart_type", look_.chart_type().toStdString()}});
  // An empty load is passed on as no bar, because back() must not be called on an empty series.
  price_lines_.note_snapshot(bars_.all().empty() ? std::nullopt : std::optional(bars_.all().back()));
  _rebuild_gapless_time_index();
  sessions_.reset_cache(true);
  lazy_.reset();
  viewport_.reset_auto_fit_tracking();
  layers_.set_render_window(std::nullopt);
  // Must come before the render, which is where a pending view state is applied.
  view_state_.arm_for_load();
  bool restored = false;
  if (gate_.defer()) {
    // The reset this load owes is done by the render on resume.
    reset_view_on_resume_ = true;
  } else {
    restored = _render_current_data(true, false);
  }
  // A restored view follows the live bars only when it shows the newest.
  if (restored) {
    viewport_.refresh_live_tail_attachment();
  } else {
    viewport_.attach_live_tail();
  }
  if (lazy_.suspended()) lazy_.suspend_temporarily(450);
  // The bars are stored by now; the overlays below are redrawn by the resume.
  if (gate_.suspended()) return;
  sessions_.rebuild_payload();
  if (drawings_->has_drawing_shapes()) drawings_->render_drawings();
}

// A new or changed newest bar is stored in place and drawn by the scheduled refresh. Any other bar
// that is not skipped, and any bar during an active replay, takes the full merge at the end.
void NativeChartView::update_candle(const Candle& bar) {
  if (replay_.keep_live_input(std::span(&bar, 1), false)) return;
  if (bar.time <= 0) return;
  const auto candle = _sanitize_incremental_candle(bar);
  if (!candle) return;
  const SingleCandleStoragePlan plan = single_candle_storage_plan(bars_.all().times(), candle);
  if (plan.action == "skip") return;
  if (!replay_.active() && (plan.action == "append" || plan.action == "replace_tail")) {
    const bool appended = plan.action == "append";
    // Copied before the edit, because live_moved() needs the newest bar as it was before this
    // tick.
    const std::optional<Candle> previous =
        bars_.all().empty() ? std::nullopt : std::optional(bars_.all().back());
    if (appended) {
      bars_.edit_all().push_back(*candle);
      // Must follow push_back(), as it reads the last bar but one.
      _note_live_static_append();
      viewport_.apply_x_zoom_limits();
      sessions_.reset_cache(true);
    } else {
      bars_.edit_all().set(plan.index, *candle);
    }
    price_lines_.note_feed(bars_.all().back());
    const bool sessions_moved = !appended && previous && sessions_.live_moved(*previous);
    layers_.cache_base();
    live_refresh_.schedule(false, appended || sessions_moved, appended);
    // Drawings depend on bar times only, so a new bar rebuilds them and a tick does not.
    if (appended && drawings_->has_drawing_shapes() && !gate_.suspended()) drawings_->render_drawings();
    return;
  }
  // The new bar goes behind a copy of all stored bars, the order full_merge() relies on.
  std::vector<Candle> merged = bars_.all().to_vector();
  merged.push_back(*candle);
  full_merge(std::move(merged));
}

// Refused bars and those with time <= 0 drop out, so the result can be empty; both callers then
// return without touching the series.
std::vector<Candle> NativeChartView::sanitized_incremental(std::span<const Candle> bars) {
  std::vector<Candle> out;
  out.reserve(bars.size());
  for (const Candle& b : bars)
    if (b.time > 0)
      if (const auto c = _sanitize_incremental_candle(b)) out.push_back(*c);
  return out;
}

// Takes the complete list, stored bars included, because it replaces the series: passing only the
// new bars would lose the rest.
void NativeChartView::full_merge(std::vector<Candle> incoming) {
  // Incoming bars follow the stored ones, so they win on equal times.
  bars_.edit_all().assign(coalesce_candles(std::move(incoming)));
  _invalidate_live_static_layer();
  price_lines_.note_feed(bars_.all().empty() ? std::nullopt : std::optional(bars_.all().back()));
  _rebuild_gapless_time_index();
  sessions_.reset_cache(true);
  // Only drawing is put off; the series, time index and session cache are already up to date.
  if (gate_.defer()) return;
  // An active replay gets neither a reset nor the old range back.
  _render_current_data(false, !replay_.active());
  viewport_.apply_live_follow_camera();
  sessions_.rebuild_payload();
  if (drawings_->has_drawing_shapes()) drawings_->render_drawings();
}

void NativeChartView::apply_live_tail_plan(const LiveTailStoragePlan& plan, bool changed, bool follow_tail,
                                           bool reset_sessions_on_append) {
  // The series must not be empty here, as back() reads index size() - 1. The copy is made before
  // the replacements overwrite the newest bar.
  const Candle previous = bars_.all().back();
  for (const auto& [i, c] : plan.replacements) bars_.edit_all().set(i, c);
  for (const Candle& c : plan.appends) bars_.edit_all().push_back(c);
  // A change to older bars makes the cached layer and the filter's reference stale, so both are
  // dropped. A plain append keeps them and only adds the bar that has just closed.
  if (changed) {
    _invalidate_live_static_layer();
    sessions_.reset_cache(true);
  } else if (plan.appended) {
    _note_live_static_append();
  }
  price_lines_.note_feed(bars_.all().back());
  const bool sessions_moved = !plan.appended && !changed && sessions_.live_moved(previous);
  if (plan.appended) {
    viewport_.apply_x_zoom_limits();
    if (reset_sessions_on_append) sessions_.reset_cache(true);
  }
  layers_.cache_base();
  live_refresh_.schedule(follow_tail, plan.appended || changed || sessions_moved, plan.appended || changed);
  if (plan.appended && drawings_->has_drawing_shapes() && !gate_.suspended()) drawings_->render_drawings();
}

void NativeChartView::update_candles_batch(std::span<const Candle> bars) {
  if (replay_.keep_live_input(bars, false)) return;
  const std::vector<Candle> parsed = sanitized_incremental(bars);
  if (parsed.empty()) return;
  if (!bars_.all().empty() && !replay_.active()) {
    // Both comparisons need the bars as they were, so they run before anything is stored.
    const bool changed = historical_candle_render_changed(bars_.all(), parsed, bars_.all().times().back());
    const LiveTailStoragePlan plan = live_tail_storage_plan(bars_.all(), parsed);
    if (plan.action == "apply") {
      apply_live_tail_plan(plan, changed, false, true);
      return;
    }
  }
  // Reached for an empty series, an active replay or a plan that cannot be applied in place.
  std::vector<Candle> merged = bars_.all().to_vector();
  merged.insert(merged.end(), parsed.begin(), parsed.end());
  full_merge(std::move(merged));
}

void NativeChartView::update_candles_live_tail(std::span<const Candle> bars, const QString& update_mode) {
  const LiveTailRoutePlan route =
      live_tail_route_plan(bars.size(), update_mode.toStdString(), replay_.active(), bars_.all().size());
  if (route.action == "skip") return;
  if (route.action == "batch") {
    update_candles_batch(bars);
    return;
  }
  const std::vector<Candle> parsed = sanitized_incremental(bars);
  if (parsed.empty()) return;
  const bool changed = historical_candle_render_changed(bars_.all(), parsed, bars_.all().times().back());
  const LiveTailStoragePlan plan = live_tail_storage_plan(bars_.all(), parsed);
  if (plan.action == "skip") return;
  if (plan.action == "fallback") {
    // The original bars are handed on, not the parsed ones, since the batch route filters its
    // input itself.
    update_candles_batch(bars);
    return;
  }
  // This route keeps the session caches on an append, as the feed repeats it every tick.
  apply_live_tail_plan(plan, changed, true, false);
}

// --- Time index -------------------------------------------------------------

void NativeChartView::_rebuild_gapless_time_index() {
  // Call this after the series has changed, as the labels, zoom limits and trade overlays
  // refreshed below all read the new bars.
  bars_.mark_indexed();
  // Tick texts are bar times and prices: new bars relabel the same range.
  scene_.time_axis()->refreshLabels();
  scene_.price_axis()->refreshLabels();
  viewport_.apply_x_zoom_limits();
  trade_overlays_->refresh_history_trade_overlays();
}

// --- Rendering --------------------------------------------------------------

void NativeChartView::_invalidate_live_static_layer() {
  // Needed whenever bars other than the newest may have changed: the cached layer and the live
  // filter are both built from them. The filter is only marked here and is rebuilt by the next
  // live bar.
  layers_.invalidate();
  live_filter_ready_ = false;
}

void NativeChartView::_note_live_static_append() {
  // The bar that was newest has closed: it joins the reference window.
  if (live_filter_ready_ && bars_.all().size() >= 2) live_filter_.add(bars_.all().at(bars_.all().size() - 2));
}

// Returns true only when a saved view was restored, which _load_rows() uses to decide on following
// the newest bar. A restored view wins over reset_view, and reset_view over keep_view; with none
// of them the range is left alone.
bool NativeChartView::_render_current_data(bool reset_view, bool keep_view) {
  if (gate_.defer()) return false;
  ++full_render_count_;
  // This render draws the current bars in full, so a scheduled live refresh has nothing left to
  // add.
  live_refresh_.cancel();
  // Read before the replay bars and the saved view are applied, since either may move the range
  // that keep_view has to bring back.
  const plot::ViewRange before = scene_.plot()->viewBox()->viewRange();
  _apply_replay_current_candles();
  const auto fields = [&](Json extra) {
    Json f{{"symbol", bars_.symbol().toStdString()},
           {"timeframe", bars_.timeframe().toStdString()},
           {"reset_view", reset_view},
           {"keep_view", keep_view}};
    for (auto it = extra.begin(); it != extra.end(); ++it) f[it.key()] = it.value();
    return f;
  };
  _chart_reload_trace("native_render_start", fields(Json{{"all_count", bars_.all().size()},
                                                         {"current_count", bars_.shown().size()},
                                                         {"timestamps_count", bars_.all().size()},
                                                         {"prev_view", ncv::json_view(before)}}));
  price_lines_.update();
  replay_.update_selection_visuals();
  // A restored view state replaces the reset this render would do.
  const bool restored = view_state_.apply_pending();
  // Left empty on purpose: the saved view is already in place and must not be overwritten.
  if (restored) {
  } else if (reset_view) {
    reset_view_to_last_zoom();
  } else if (keep_view) {
    // The flag marks the range change as the chart's own. Its former value is put back rather than
    // false, so a nested call does not clear the mark of an outer one.
    const bool was = std::exchange(view_reentry_, true);
    scene_.plot()->viewBox()->setRange(before, 0.0);
    view_reentry_ = was;
  }
  // Done once the range is final, because the window of candles to draw depends on it.
  layers_.refresh(true);
  _chart_reload_trace("native_render_done",
                      fields(Json{{"current_count", bars_.shown().size()},
                                  {"render_window", ncv::json_range(layers_.render_window())},
                                  {"view", ncv::json_view(scene_.plot()->viewBox()->viewRange())}}));
  return restored;
}

void NativeChartView::_on_candle_item_painted() {
  // A suspended chart shows what it held before; the data it stored since
  // is rendered, and reported, on resume.
  if (gate_.suspended()) return;
  Q_EMIT render_complete();
  lazy_.flush_render_complete();
}

// --- View -------------------------------------------------------------------

void NativeChartView::reset_view_to_last_zoom(double zoom) {
  // Counts the bars shown, which during a replay can be fewer than those stored.
  const std::size_t total = bars_.shown().size();
  const Json base{{"symbol", bars_.symbol().toStdString()}, {"timeframe", bars_.timeframe().toStdString()}};
  const auto plan = reset_view_last_zoom_plan(total, bars_.bar_step(), zoom);
  if (!plan) {
    _chart_reload_trace("native_reset_last_zoom_skip_empty", base);
    return;
  }
  viewport_.attach_live_tail();
  viewport_.reset_auto_fit_tracking();
  Json f = base;
  f["current_count"] = total;
  // The last index is exclusive: first 200 and last 300 give 100 bars, the newest being bar 299.
  f["subset_count"] = plan->last - plan->first;
  f["left"] = plan->left;
  f["right"] = plan->right;
  f["first_time"] = bars_.shown().candle(plan->first).time;
  f["last_time"] = bars_.shown().candle(plan->last - 1).time;
  _chart_reload_trace("native_reset_last_zoom", f);
  _set_view_window(plan->left, plan->right, plan->first, plan->last);
  _reset_price_scale_gesture();
}

void NativeChartView::_set_view_window(double left, double right, std::size_t first, std::size_t last) {
  // A window may reach past the newest bar; with 500 bars shown, a last of 520 becomes 500. If
  // first is then not below last, there are no prices to fit and the range stays as it is.
  last = std::min(last, bars_.shown().size());
  Json f{{"symbol", bars_.symbol().toStdString()},
         {"timeframe", bars_.timeframe().toStdString()},
         {"left", left},
         {"right", right}};
  if (first >= last) {
    _chart_reload_trace("native_set_view_window_skip_empty", f);
    return;
  }
  // Starting from the first bar's own low and high avoids a made-up start value that could end up
  // in the price range.
  double low = bars_.shown().candle(first).low, high = bars_.shown().candle(first).high;
  for (std::size_t i = first + 1; i < last; ++i) {
    const Candle c = bars_.shown().candle(i);
    low = std::min(low, c.low), high = std::max(high, c.high);
  }
  const PriceWindow prices = padded_price_window(low, high, bars_.price_min_move());
  f["min_price"] = prices.low;
  f["max_price"] = prices.high;
  f["subset_count"] = last - first;
  // Both axes are set in one call so that they change together. Only if that is refused are they
  // set one by one, and the price axis is not tried when the time axis is refused too.
  if (scene_.plot()->viewBox()->setRange(plot::ViewRange{{{left, right}, {prices.low, prices.high}}}, 0.0)) {
    _chart_reload_trace("native_set_view_window", f);
  } else if (scene_.plot()->viewBox()->setXRange(left, right, 0.0) &&
             scene_.plot()->viewBox()->setYRange(prices.low, prices.high, 0.0)) {
    _chart_reload_trace("native_set_view_window_fallback", f);
  } else {
    _chart_reload_trace("native_set_view_window_failed", f);
  }
}

// Runs one step of the refresh pass. The same names are used wherever steps are queued, so a
// renamed step has to change in all those places; an unknown name is ignored without a message.
void NativeChartView::_run_range_change_step(const std::string& step) {
  if (step == "refresh_candle_render_window") {
    layers_.refresh(false);
  } else if (step == "update_right_axis_width") {
    price_lines_.update_right_axis_width();
  } else if (step == "sync_grid_overlay_geometry") {
    grid_overlay_->sync_geometry();
  } else if (step == "rebuild_session_overlay_payload") {
    sessions_.rebuild_payload();
  } else if (step == "sync_runtime_line_geometry") {
    price_lines_.sync_geometry();
  } else if (step == "update_last_price_line") {
    price_lines_.update();
  } else if (step == "maybe_autofit_visible_y") {
    viewport_.maybe_autofit_visible_y(false);
  } else if (step == "queue_view_state_emit") {
    // The delay is at least 50: a setting of 20 gives 50, a setting of 300 stays 300.
    view_state_.schedule_emit(std::max(50, tuning_.view_state_persist_ms));
  } else if (step == "refresh_price_alert_items") {
    price_alerts_.refresh_items();
  } else if (step == "maybe_request_lazy_history") {
    lazy_.maybe_request();
  } else if (step == "refresh_managed_trade_overlays") {
    trade_overlays_->refresh_managed_trade_overlays(false);
  } else if (step == "update_crosshair_badges") {
    crosshair_.update_badges();
  } else if (step == "update_replay_mask") {
    replay_.update_selection_visuals();
  } else if (step == "refresh_dynamic_drawing_overlays") {
    drawings_->refresh_dynamic_drawing_overlays();
  } else if (step == "refresh_drawing_focus_ui") {
    drawings_->refresh_drawing_focus_ui(false);
  }
}

void NativeChartView::_on_live_refresh_due(bool rebuild_sessions) {
  price_lines_.update();
  layers_.refresh(false);
  viewport_.apply_live_follow_camera();
  if (rebuild_sessions) {
    sessions_.rebuild_payload();
    // The camera step above can move the range and so queue this same rebuild; it has just been
    // done, so the queued one is dropped.
    viewport_.refresh_pass().drop("rebuild_session_overlay_payload");
  }
}

void NativeChartView::contextMenuEvent(QContextMenuEvent* event) {
  // Accepting the event without opening a menu keeps Qt from passing it on to the parent widget.
  event->accept();
}

}  // namespace vantrel::charting
