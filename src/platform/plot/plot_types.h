#pragma once
// Small shared types of the plotting layer; safe to include anywhere.
#include <array>

namespace vantrel::plot {

// The visible range as [[x0, x1], [y0, y1]] in view coordinates.
using ViewRange = std::array<std::array<double, 2>, 2>;

class AxisItem;
class GraphicsObject;
class Handle;
class MouseClickEvent;
class MouseDragEvent;
class PlotItem;
class PlotScene;
class PlotWidget;
class ROI;
class ViewBox;

}  // namespace vantrel::plot
