/*
 * Sets up a graphics view whose scene matches the viewport pixel for pixel and keeps a single plot
 * resized along with it. Scroll bars, anchors and drag modes are turned off so that the view does
 * not shift the scene by itself. The viewport can be switched between raster and OpenGL at run
 * time, and the settings that belong to the viewport are applied again to each new one.
 */
#include "platform/plot/plot_widget.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QResizeEvent>

#include "platform/plot/plot_item.h"
#include "platform/plot/plot_scene.h"
#include "platform/plot/view_box.h"

namespace vantrel::plot {

// Tries the real steps in order: create a context, create an offscreen surface in the context's
// format, make the context current on it. A failure at any step gives false. It has to run on the
// GUI thread after the application object exists.
bool openGLAvailable() {
  QOpenGLContext context;
  if (!context.create()) return false;
  QOffscreenSurface surface;
  surface.setFormat(context.format());
  surface.create();
  if (!surface.isValid()) return false;
  const bool ok = context.makeCurrent(&surface);
  if (ok) context.doneCurrent();
  return ok;
}

PlotWidget::PlotWidget(QWidget* parent, ViewBox* viewBox, AxisItem* bottomAxis, AxisItem* rightAxis)
    : QGraphicsView(parent),
      scene_(new PlotScene(this)),
      plot_(new PlotItem(viewBox, bottomAxis, rightAxis)),
      background_(QColor(16, 19, 22)) {
  setScene(scene_);
  scene_->addItem(plot_);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setTransformationAnchor(QGraphicsView::NoAnchor);
  setResizeAnchor(QGraphicsView::NoAnchor);
  setDragMode(QGraphicsView::NoDrag);
  setViewportUpdateMode(QGraphicsView::MinimalViewportUpdate);
  // The view no longer widens exposed areas for antialiasing, so items must leave room for soft
  // edges in their own bounding rectangles.
  setOptimizationFlags(QGraphicsView::DontAdjustForAntialiasing);
  setCacheMode(QGraphicsView::CacheNone);
  setMouseTracking(true);
  viewport()->setMouseTracking(true);
  setBackground(background_);
}

PlotWidget::~PlotWidget() = default;

ViewBox* PlotWidget::viewBox() const {
  return plot_->viewBox();
}

void PlotWidget::setBackground(const QColor& color) {
  background_ = color;
  setBackgroundBrush(color);
  plot_->setBackground(color);
  applyViewportOpacity(viewport());
}

void PlotWidget::applyViewportOpacity(QWidget* viewport) const {
  // An opaque background brush covers every repainted pixel, so nothing
  // beneath the viewport needs painting first.
  const bool opaque = background_.isValid() && background_.alpha() == 255;
  viewport->setAttribute(Qt::WA_OpaquePaintEvent, opaque);
  viewport->setAutoFillBackground(!opaque);
}

bool PlotWidget::useOpenGL(bool enable) {
  if (enable == openGL_) return true;
  if (!enable) {
    // setViewport() deletes the previous viewport and passes the new one to setupViewport(), so
    // pointers to the old widget must not be kept.
    setViewport(new QWidget());
    openGL_ = false;
    return true;
  }
  if (!openGLAvailable()) return false;
  auto* gl = new QOpenGLWidget();
  // Keeps the framebuffer's contents between paints, which is needed because the minimal update
  // mode redraws only the changed regions.
  gl->setUpdateBehavior(QOpenGLWidget::PartialUpdate);
  setViewport(gl);
  openGL_ = true;
  return true;
}

QString PlotWidget::viewportBackend() const {
  return openGL_ ? QStringLiteral("opengl") : QStringLiteral("raster");
}

// A virtual call made while the base class is being constructed cannot reach this override, so the
// constructor applies the same settings itself.
void PlotWidget::setupViewport(QWidget* viewport) {
  QGraphicsView::setupViewport(viewport);
  viewport->setMouseTracking(true);
  applyViewportOpacity(viewport);
}

void PlotWidget::addItem(QGraphicsItem* item, bool ignoreBounds) {
  plot_->addItem(item, ignoreBounds);
}
void PlotWidget::removeItem(QGraphicsItem* item) {
  plot_->removeItem(item);
}
void PlotWidget::setTitle(const QString& title) {
  plot_->setTitle(title);
}

QRectF PlotWidget::dataSceneRect() const {
  return viewBox()->sceneBoundingRect();
}

void PlotWidget::resizeEvent(QResizeEvent* event) {
  QGraphicsView::resizeEvent(event);
  const QSize size = viewport()->size();
  // With both rectangles starting at (0, 0) and top-left alignment, a viewport of 640 by 480 shows
  // scene x from 0 to 640 and y from 0 to 480.
  scene_->setSceneRect(0, 0, size.width(), size.height());
  plot_->setGeometry(QRectF(0, 0, size.width(), size.height()));
}

}  // namespace vantrel::plot
