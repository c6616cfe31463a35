#pragma once
// Drag and click events that the plot scene builds from Qt's mouse events and
// offers to items in stacking order until one accepts.
#include <QPointF>
#include <Qt>

class QGraphicsItem;

namespace vantrel::plot {

struct MouseEventPoint {
  QPointF scene;
  QPointF screen;
};

class MouseDragEvent {
 public:
  MouseDragEvent(Qt::MouseButton button, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers,
                 MouseEventPoint buttonDown, MouseEventPoint last, MouseEventPoint current, bool start,
                 bool finish);

  bool isStart() const { return start_; }
  bool isFinish() const { return finish_; }
  // The button that started the drag.
  Qt::MouseButton button() const { return button_; }
  Qt::MouseButtons buttons() const { return buttons_; }
  Qt::KeyboardModifiers modifiers() const { return modifiers_; }

  // Positions in the coordinates of the item the event is offered to.
  QPointF buttonDownPos() const;
  QPointF pos() const;
  QPointF lastPos() const;

  QPointF buttonDownScenePos() const { return down_.scene; }
  QPointF scenePos() const { return current_.scene; }
  QPointF lastScenePos() const { return last_.scene; }
  QPointF buttonDownScreenPos() const { return down_.screen; }
  QPointF screenPos() const { return current_.screen; }
  QPointF lastScreenPos() const { return last_.screen; }

  void accept() { accepted_ = true; }
  void ignore() { accepted_ = false; }
  bool isAccepted() const { return accepted_; }

  // The item whose coordinates pos() and friends use; none means scene coordinates.
  QGraphicsItem* currentItem() const { return item_; }
  void setCurrentItem(QGraphicsItem* item) { item_ = item; }

 private:
  QPointF map(QPointF scene) const;

  Qt::MouseButton button_;
  Qt::MouseButtons buttons_;
  Qt::KeyboardModifiers modifiers_;
  MouseEventPoint down_;
  MouseEventPoint last_;
  MouseEventPoint current_;
  bool start_;
  bool finish_;
  bool accepted_ = false;
  QGraphicsItem* item_ = nullptr;
};

class MouseClickEvent {
 public:
  MouseClickEvent(Qt::MouseButton button, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers,
                  MouseEventPoint point, bool doubleClick);

  Qt::MouseButton button() const { return button_; }
  Qt::MouseButtons buttons() const { return buttons_; }
  Qt::KeyboardModifiers modifiers() const { return modifiers_; }
  bool isDoubleClick() const { return double_; }

  QPointF pos() const;  // in the current item's coordinates
  QPointF scenePos() const { return point_.scene; }
  QPointF screenPos() const { return point_.screen; }

  void accept() { accepted_ = true; }
  void ignore() { accepted_ = false; }
  bool isAccepted() const { return accepted_; }

  QGraphicsItem* currentItem() const { return item_; }
  void setCurrentItem(QGraphicsItem* item) { item_ = item; }

 private:
  Qt::MouseButton button_;
  Qt::MouseButtons buttons_;
  Qt::KeyboardModifiers modifiers_;
  MouseEventPoint point_;
  bool double_;
  bool accepted_ = false;
  QGraphicsItem* item_ = nullptr;
};

}  // namespace vantrel::plot
