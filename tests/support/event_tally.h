#pragma once
// Counts the events a few watched objects receive, by type, while it lives.
#include <QEvent>
#include <QObject>

#include <initializer_list>
#include <map>
#include <utility>

namespace vantrel::test {

class EventTally final : public QObject {
 public:
  explicit EventTally(std::initializer_list<QObject*> watched) {
    for (QObject* o : watched) o->installEventFilter(this);
  }
  int count(QObject* o, QEvent::Type type) const {
    const auto it = counts_.find({o, type});
    return it == counts_.end() ? 0 : it->second;
  }
  void clear() { counts_.clear(); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    ++counts_[{watched, event->type()}];
    return false;
  }

 private:
  std::map<std::pair<QObject*, QEvent::Type>, int> counts_;
};

}  // namespace vantrel::test
