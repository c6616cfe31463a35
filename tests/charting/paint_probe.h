#pragma once
// Counts real paints of graphics items in a shown view. flush() repaints a
// small sentinel item in a corner and waits until it has painted: by then
// every repaint asked for earlier has run, so an item's count tells
// whether it was asked to repaint.
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QTest>

namespace vantrel::test {

template <class Item>
class Counted : public Item {
 public:
  using Item::Item;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override {
    ++paints;
    Item::paint(painter, option, widget);
  }
  int paints = 0;
};

class PaintProbe {
 public:
  // The view shows scene rectangle (0, 0, 1000, 700); the sentinel sits at its bottom-right corner.
  explicit PaintProbe(QGraphicsScene* scene) : view_(scene) {
    view_.setSceneRect(0, 0, 1000, 700);
    view_.setFrameShape(QFrame::NoFrame);
    view_.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_.resize(1000, 700);
    sentinel_ = new Counted<QGraphicsRectItem>(QRectF(985, 685, 10, 10));
    scene->addItem(sentinel_);
    view_.show();
    exposed_ = QTest::qWaitForWindowExposed(&view_);
  }
  bool exposed() const { return exposed_; }
  bool flush() {
    const int before = sentinel_->paints;
    sentinel_->update();
    return QTest::qWaitFor([&] { return sentinel_->paints > before; }, 5000);
  }

 private:
  QGraphicsView view_;
  Counted<QGraphicsRectItem>* sentinel_;
  bool exposed_ = false;
};

}  // namespace vantrel::test
