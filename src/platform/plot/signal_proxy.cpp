/*
 * Limits how often pushed arguments are passed on through sigDelayed. A push replaces the waiting
 * arguments, so only the latest survive; they go out at once when the interval has passed, else a
 * one-shot timer delivers them later. After disconnect() further pushes are ignored.
 */
#include "platform/plot/signal_proxy.h"

#include <QTimer>
#include <algorithm>
#include <cmath>

#include "core/clock.h"

namespace vantrel::plot {

SignalProxy::SignalProxy(double rateLimit, QObject* parent, const Clock* clock)
    : QObject(parent), rate_(rateLimit), clock_(clock ? clock : &system_clock()), timer_(new QTimer(this)) {
  timer_->setSingleShot(true);
  timer_->setTimerType(Qt::PreciseTimer);
  connect(timer_, &QTimer::timeout, this, [this] {
    // The timer and the clock are separate, so a timeout that comes early by the clock waits again
    // for the rest.
    if (!flushIfDue() && pending_) arm(intervalMs() - double(clock_->monotonic_ms() - lastMs_));
  });
}

SignalProxy::~SignalProxy() {
  QObject::disconnect(source_);
}

double SignalProxy::intervalMs() const {
  return rate_ > 0.0 ? 1000.0 / rate_ : 0.0;
}

void SignalProxy::push(const QVariantList& args) {
  if (stopped_) return;
  args_ = args;
  pending_ = true;
  if (!flushIfDue()) arm(intervalMs() - double(clock_->monotonic_ms() - lastMs_));
}

bool SignalProxy::flushIfDue() {
  if (!pending_ || stopped_) return false;
  const double since = double(clock_->monotonic_ms() - lastMs_);
  if (delivered_ && since < intervalMs()) return false;
  deliver();
  return true;
}

void SignalProxy::deliver() {
  timer_->stop();
  pending_ = false;
  delivered_ = true;
  lastMs_ = clock_->monotonic_ms();
  // Moved out before the signal, so a slot that calls push() stores new arguments without
  // disturbing these.
  const QVariantList args = std::move(args_);
  args_.clear();
  Q_EMIT sigDelayed(args);
}

void SignalProxy::arm(double waitMs) {
  if (timer_->isActive()) return;
  // Rounded up so as not to wake early: 11.67 ms becomes 12.
  timer_->start(std::max(1, int(std::ceil(waitMs))));
}

void SignalProxy::setRateLimit(double rateLimit) {
  rate_ = rateLimit;
  if (pending_) flushIfDue();
}

void SignalProxy::disconnect() {
  QObject::disconnect(source_);
  stopped_ = true;
  pending_ = false;
  args_.clear();
  timer_->stop();
}

}  // namespace vantrel::plot
