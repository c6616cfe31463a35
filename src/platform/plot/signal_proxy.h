#pragma once
// Passes on a fast signal at most rateLimit times a second, always with the
// newest arguments. The first value after a quiet spell goes out at once;
// values that arrive sooner wait for their slot and only the last of them
// is delivered.
#include <QMetaObject>
#include <QObject>
#include <QVariant>
#include <QVariantList>
#include <type_traits>

class QTimer;

namespace vantrel {
class Clock;
}

namespace vantrel::plot {

class SignalProxy : public QObject {
  Q_OBJECT
 public:
  // clock: the system clock when none is given; it must outlive the proxy.
  explicit SignalProxy(double rateLimit, QObject* parent = nullptr, const Clock* clock = nullptr);
  ~SignalProxy() override;

  // Follows a signal of sender; each emission is packed into a QVariantList.
  template <typename Sender, typename Owner, typename... Args>
  void follow(Sender* sender, void (Owner::*signal)(Args...)) {
    QObject::disconnect(source_);
    source_ = QObject::connect(sender, signal, this, [this](Args... args) {
      push(QVariantList{QVariant::fromValue(std::decay_t<Args>(args))...});
    });
  }

  void push(const QVariantList& args);
  // Delivers the waiting value when its slot has come; true when it did.
  bool flushIfDue();
  bool hasPending() const { return pending_; }
  // Calls per second; 0 or less delivers every value at once.
  void setRateLimit(double rateLimit);
  double rateLimit() const { return rate_; }
  // Stops following and drops what waits; nothing is delivered afterwards.
  void disconnect();

 Q_SIGNALS:
  void sigDelayed(const QVariantList& args);

 private:
  double intervalMs() const;
  void deliver();
  void arm(double waitMs);

  double rate_;
  const Clock* clock_;
  QTimer* timer_;
  QMetaObject::Connection source_;
  QVariantList args_;
  bool pending_ = false;
  bool delivered_ = false;
  bool stopped_ = false;
  qint64 lastMs_ = 0;
};

}  // namespace vantrel::plot
