#pragma once
// Acts on each modal window of type D the moment it runs, as a user would,
// and counts the runs; a window is acted on once.
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <utility>

namespace vantrel::test {

template <class D>
class ModalAnswerer {
 public:
  explicit ModalAnswerer(std::function<void(D&)> act) : act_(std::move(act)) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
      if (!dialog || dialog->property("answered_by_test").toBool()) return;
      dialog->setProperty("answered_by_test", true);
      ++runs;
      act_(*dialog);
    });
    timer_.start();
  }
  int runs = 0;

 private:
  std::function<void(D&)> act_;
  QTimer timer_;
};

}  // namespace vantrel::test
