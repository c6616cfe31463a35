#pragma once
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace vantrel::test {

// Plays the user inside a modal run: each step is tried every 20 ms until
// it reports done; past the deadline every modal window is closed, so a
// broken run fails instead of hanging.
class ModalScript {
 public:
  explicit ModalScript(std::vector<std::function<bool()>> steps, int deadline_ms = 20000)
      : steps_(std::move(steps)) {
    clock_.start();
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this, deadline_ms] {
      if (at_ < steps_.size() && steps_[at_]()) ++at_;
      if (clock_.elapsed() > deadline_ms)
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    timer_.start();
  }
  bool done() const { return at_ == steps_.size(); }
  std::size_t at() const { return at_; }

 private:
  std::vector<std::function<bool()>> steps_;
  std::size_t at_ = 0;
  QTimer timer_;
  QElapsedTimer clock_;
};

}  // namespace vantrel::test
