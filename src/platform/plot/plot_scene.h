#pragma once
// The plot's scene. Qt's own item mouse handling keeps working (an item that
// accepts a press grabs the mouse as usual); presses nobody grabs are turned
// into drag and click events offered to the layer's items, topmost first,
// and the scene reports every pointer move and click.
#include <QGraphicsScene>
#include <QList>
#include <QPointer>

#include "platform/plot/mouse_events.h"
#include "platform/plot/plot_types.h"

namespace vantrel::plot {

class PlotScene : public QGraphicsScene {
  Q_OBJECT
 public:
  // Movement in screen pixels after which a press becomes a drag.
  static constexpr double kDragDistancePx = 4.0;

  explicit PlotScene(QObject* parent = nullptr);

  // The item receiving the current drag, or none.
  GraphicsObject* dragItem() const;
  // Layer items under a scene point that take the button, topmost first.
  QList<GraphicsObject*> itemsForButton(QPointF scenePos, Qt::MouseButton button) const;

 Q_SIGNALS:
  void sigMouseMoved(QPointF scenePos);
  // After the items under the pointer had their turn; the event tells whether one accepted it.
  void sigMouseClicked(vantrel::plot::MouseClickEvent* event);

 protected:
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;

 private:
  enum class Press { None, Pending, Dragging, Done };
  void sendClick(QGraphicsSceneMouseEvent* event, bool doubleClick);
  void sendDrag(QGraphicsSceneMouseEvent* event, bool finish);

  Press press_ = Press::None;
  Qt::MouseButton button_ = Qt::NoButton;
  MouseEventPoint down_;
  MouseEventPoint last_;
  QList<QPointer<GraphicsObject>> candidates_;
  QPointer<GraphicsObject> drag_;
};

}  // namespace vantrel::plot
