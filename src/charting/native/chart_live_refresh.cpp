/*
 * Merges refresh requests into one set of flags and spaces the refreshes with a single-shot timer.
 * The timer or an immediate request leads to flush, which clears the flags and emits the signal.
 * While the gate defers, requests collect in a second set of flags, which suspend also fills and
 * the resume empties.
 */
#include "charting/native/chart_live_refresh.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

#include "charting/native/chart_render_gate.h"
#include "charting/native/chart_tuning.h"
#include "core/clock.h"

namespace vantrel::charting {

ChartLiveRefresh::ChartLiveRefresh(const Clock& clock, const ChartTuning& tuning, ChartRenderGate& gate)
    : clock_(clock), tuning_(tuning), gate_(gate), timer_(new QTimer(this)) {
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, &ChartLiveRefresh::flush);
}

bool ChartLiveRefresh::armed() const {
  return timer_->isActive();
}

void ChartLiveRefresh::schedule(bool follow_tail, bool rebuild_sessions, bool immediate) {
  if (gate_.defer()) {
    suspended_follow_tail_ = suspended_follow_tail_ || follow_tail;
    suspended_rebuild_sessions_ = suspended_rebuild_sessions_ || rebuild_sessions;
    return;
  }
  pending_ = true;
  follow_tail_ = follow_tail_ || follow_tail;
  rebuild_sessions_ = rebuild_sessions_ || rebuild_sessions;
  if (immediate) {
    timer_->stop();
    flush();
    return;
  }
  // The running timer already covers this request, whose flags were merged above.
  if (timer_->isActive()) return;
  const double interval = std::max(1, tuning_.live_ui_refresh_interval_ms);
  // With an interval of 100 ms and the last flush 30 ms ago, the wait is 70; after 250 ms it is
  // raised from -150 to 0. Before any flush the wait is 0 too.
  const double elapsed = last_ms_ > 0.0 ? double(clock_.monotonic_ms()) - last_ms_ : interval;
  timer_->start(int(std::max(0.0, std::ceil(interval - elapsed))));
}

void ChartLiveRefresh::cancel() {
  pending_ = follow_tail_ = rebuild_sessions_ = false;
  timer_->stop();
}

void ChartLiveRefresh::flush() {
  timer_->stop();
  if (!pending_) return;
  const bool rebuild_sessions = rebuild_sessions_;
  // Cleared before the signal, so a request made by a receiver stays pending for the next round.
  pending_ = follow_tail_ = rebuild_sessions_ = false;
  last_ms_ = double(clock_.monotonic_ms());
  if (gate_.defer()) return;
  ++flush_count_;
  Q_EMIT due(rebuild_sessions);
}

void ChartLiveRefresh::suspend() {
  suspended_follow_tail_ = suspended_follow_tail_ || follow_tail_;
  suspended_rebuild_sessions_ = suspended_rebuild_sessions_ || rebuild_sessions_;
  timer_->stop();
  pending_ = follow_tail_ = rebuild_sessions_ = false;
}

// Reading uses the answer up: a second call gives false until something new is held back.
bool ChartLiveRefresh::take_resume_follow_tail() {
  suspended_rebuild_sessions_ = false;
  return std::exchange(suspended_follow_tail_, false);
}

}  // namespace vantrel::charting
