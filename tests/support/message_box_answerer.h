#pragma once
// Answers each modal message box with the next button (Ok once the list is
// used up), noting what it said, as a user would click through them.
#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QTimer>

#include <functional>
#include <utility>
#include <vector>

namespace vantrel::test {

class BoxAnswerer {
 public:
  struct Seen {
    QString title;
    QString text;
    QString informative;
    QString details;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
  };
  explicit BoxAnswerer(std::vector<QMessageBox::StandardButton> answers = {}) : answers_(std::move(answers)) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start();
  }
  std::vector<Seen> seen;
  std::function<void()> on_box;

 private:
  void poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // A new box may reuse an answered one's address: mark the box itself.
    if (!box || box->property("answered_by_test").toBool()) return;
    box->setProperty("answered_by_test", true);
    seen.push_back({box->windowTitle(), box->text(), box->informativeText(), box->detailedText(), box->icon()});
    if (on_box) on_box();
    const QMessageBox::StandardButton answer = answers_.empty() ? QMessageBox::Ok : answers_.front();
    if (!answers_.empty()) answers_.erase(answers_.begin());
    if (QAbstractButton* button = box->button(answer)) {
      button->click();
    } else {
      box->reject();
    }
  }
  std::vector<QMessageBox::StandardButton> answers_;
  QTimer timer_;
};

}  // namespace vantrel::test
