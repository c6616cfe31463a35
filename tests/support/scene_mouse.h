#pragma once
// Mouse gestures sent straight to a graphics scene, the way a view would
// hand them over: press, moves and release carry the button-down point and
// the held buttons, and a move with no button held is a hover. Scene
// coordinates stand in for screen ones, so the scene needs no window.
#include <QApplication>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>

namespace vantrel::test {

class SceneMouse {
 public:
  explicit SceneMouse(QGraphicsScene* scene) : scene_(scene) {}

  void press(QPointF p, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = {}) {
    down_ = p;
    held_ |= button;
    send(QEvent::GraphicsSceneMousePress, p, button, mods);
  }
  void move(QPointF p, Qt::KeyboardModifiers mods = {}) {
    send(QEvent::GraphicsSceneMouseMove, p, Qt::NoButton, mods);
  }
  void release(QPointF p, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = {}) {
    held_ &= ~Qt::MouseButtons(button);
    send(QEvent::GraphicsSceneMouseRelease, p, button, mods);
  }
  void click(QPointF p, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = {}) {
    press(p, button, mods);
    release(p, button, mods);
  }
  // Press, release, then the second press arrives as a double click.
  void double_click(QPointF p) {
    click(p);
    down_ = p;
    held_ |= Qt::LeftButton;
    send(QEvent::GraphicsSceneMouseDoubleClick, p, Qt::LeftButton, {});
    release(p);
  }
  void drag(QPointF from, QPointF to, int steps = 4) {
    press(from);
    for (int i = 1; i <= steps; ++i) move(from + (to - from) * (double(i) / steps));
    release(to);
  }

 private:
  void send(QEvent::Type type, QPointF p, Qt::MouseButton button, Qt::KeyboardModifiers mods) {
    QGraphicsSceneMouseEvent ev(type);
    ev.setScenePos(p);
    ev.setScreenPos(p.toPoint());
    ev.setLastScenePos(last_);
    ev.setLastScreenPos(last_.toPoint());
    for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
      ev.setButtonDownScenePos(b, down_);
      ev.setButtonDownScreenPos(b, down_.toPoint());
    }
    ev.setButton(button);
    ev.setButtons(held_);
    ev.setModifiers(mods);
    ev.setAccepted(false);
    QApplication::sendEvent(scene_, &ev);
    last_ = p;
  }

  QGraphicsScene* scene_;
  QPointF down_;
  QPointF last_;
  Qt::MouseButtons held_;
};

}  // namespace vantrel::test
