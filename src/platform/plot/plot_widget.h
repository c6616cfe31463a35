#pragma once
// A graphics view showing one plot that fills it. Scene coordinates are the
// viewport's pixels, so scene rectangles can be used as widget geometry.
#include <QColor>
#include <QGraphicsView>

#include "platform/plot/plot_types.h"

namespace vantrel::plot {

class PlotWidget : public QGraphicsView {
  Q_OBJECT
 public:
  // Missing parts are made by the plot item; takes ownership of those given.
  explicit PlotWidget(QWidget* parent = nullptr, ViewBox* viewBox = nullptr, AxisItem* bottomAxis = nullptr,
                      AxisItem* rightAxis = nullptr);
  ~PlotWidget() override;

  PlotItem* plotItem() const { return plot_; }
  PlotScene* plotScene() const { return scene_; }
  ViewBox* viewBox() const;

  void setBackground(const QColor& color);
  QColor background() const { return background_; }

  // Puts an OpenGL viewport in place of the raster one when a GL context can
  // be made here; false (and the raster viewport kept) otherwise.
  bool useOpenGL(bool enable);
  bool isUsingOpenGL() const { return openGL_; }
  // "opengl" or "raster".
  QString viewportBackend() const;

  void addItem(QGraphicsItem* item, bool ignoreBounds = false);
  void removeItem(QGraphicsItem* item);
  void setTitle(const QString& title);

  // The data area (the view box) in scene coordinates.
  QRectF dataSceneRect() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void setupViewport(QWidget* viewport) override;

 private:
  void applyViewportOpacity(QWidget* viewport) const;
  PlotScene* scene_;
  PlotItem* plot_;
  QColor background_;
  bool openGL_ = false;
};

// Whether an OpenGL context can be created and made current on this machine.
bool openGLAvailable();

}  // namespace vantrel::plot
