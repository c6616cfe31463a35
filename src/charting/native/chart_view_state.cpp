/*
 * Turns the plot's visible range into JSON with bar times at its edges, and puts a stored state
 * back on the plot. Outgoing, a single-shot timer ends in emit_now, which builds the payload at
 * that moment and signals it on the owner's bridge. Incoming, set_pending holds the text until the
 * bar index is ready and apply_pending can place it. Call build first: the timer and the owner are
 * used without a null check.
 */
#include "charting/native/chart_view_state.h"

#include <QTimer>

#include <algorithm>

#include "charting/native/chart_bars.h"
#include "charting/native/chart_scene.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/view_state_policy.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/view_box.h"

namespace vantrel::charting {

void ChartViewState::build(NativeChartView* owner) {
  owner_ = owner;
  timer_ = new QTimer(owner);
  timer_->setSingleShot(true);
  timer_->setTimerType(Qt::PreciseTimer);
  timer_->setObjectName(QStringLiteral("view_state_emit_timer"));
  QObject::connect(timer_, &QTimer::timeout, owner, [this] { emit_now(); });
}

std::optional<Json> ChartViewState::payload() const {
  if (bars_.all().empty()) return std::nullopt;
  const plot::ViewRange r = scene_.plot()->viewBox()->viewRange();
  const qint64 t0 = bars_.time_for_plot_x(r[0][0], false), t1 = bars_.time_for_plot_x(r[0][1], false);
  constexpr qint64 kMinEpoch = 946684800;
  // The edges may come in either order, but a window whose two edges map to the same time gives no
  // state.
  if (std::min(t0, t1) < kMinEpoch || std::max(t0, t1) <= std::min(t0, t1)) return std::nullopt;
  return Json{{"engine", "native"},
              {"x", Json::array({r[0][0], r[0][1]})},
              {"x_time", Json::array({t0, t1})},
              {"y", Json::array({r[1][0], r[1][1]})}};
}

QString ChartViewState::json() const {
  const auto state = payload();
  if (!state) return R"({"engine":"native","x":[],"x_time":[],"y":[]})";
  return QString::fromStdString(dump_compact(*state));
}

void ChartViewState::schedule_emit(int delay_ms) {
  // Starting a running timer restarts it: calls at 0 and 300 ms with a delay of 500 emit once, at
  // 800.
  timer_->start(delay_ms);
}

void ChartViewState::stop() {
  timer_->stop();
}

void ChartViewState::emit_now() {
  const auto state = payload();
  if (!state) return;
  Q_EMIT owner_->chart_bridge()->view_state_changed(bars_.symbol(), bars_.timeframe(),
                                                    QString::fromStdString(dump_compact(*state)));
}

void ChartViewState::set_pending(const QString& state) {
  pending_ = state.trimmed();
  // This copy outlives apply_pending, so arm_for_load can set the same state on the next load's
  // bars.
  load_ = pending_;
  if (!pending_.isEmpty()) apply_pending();
}

bool ChartViewState::apply_pending() {
  if (pending_.isEmpty()) return false;
  if (!bars_.index_ready()) return false;
  const ViewStateApplyPlan plan =
      pending_view_state_apply_plan(pending_, [this](double t) { return bars_.plot_x_for_time(t, false); });
  // Used up even when the plan sets no range; only the return for an unready index keeps it for
  // another try.
  pending_.clear();
  if (!plan.set_range) return false;
  return scene_.plot()->viewBox()->setRange(plot::ViewRange{{{plan.x0, plan.x1}, {plan.y0, plan.y1}}}, 0.0);
}

}  // namespace vantrel::charting
