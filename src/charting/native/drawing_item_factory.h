#pragma once
// The render pass builds the plotting layer's regions itself and asks this
// for the drawing model's own items (guide lines, rays, text, editable
// paths, freehand strokes). The standard factory builds them; tests may
// install their own.
#include <QPen>
#include <QPointF>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

class QGraphicsItem;

namespace vantrel::charting {

class NativeChartView;
struct DrawingItemStatePlan;

struct DrawingItemSpec {
  std::string shape_id;
  std::string kind;
  const Json* shape = nullptr;  // valid during the call only
  bool selected = false;
  bool movable = false;
  QPen pen;
  QPen hover_pen;
  QPen selection_pen;                // freehand strokes
  std::vector<QPointF> plot_points;  // paths and strokes, a single point doubled
};

class DrawingItemFactory {
 public:
  virtual ~DrawingItemFactory() = default;
  // The root item, or null. Line and ray items live in the scene (in_scene
  // set true); the others are added to the plot.
  virtual QGraphicsItem* create_root_item(NativeChartView& view, const DrawingItemSpec& spec,
                                          bool& in_scene) {
    Q_UNUSED(view);
    Q_UNUSED(spec);
    Q_UNUSED(in_scene);
    return nullptr;
  }
  // Applies the state to an item it built; false for an item it does not know.
  virtual bool apply_item_state(QGraphicsItem* item, const DrawingItemStatePlan& plan, const QPen& pen,
                                const QPen& hover_pen) {
    Q_UNUSED(item);
    Q_UNUSED(plan);
    Q_UNUSED(pen);
    Q_UNUSED(hover_pen);
    return false;
  }
  // Whether an item of one of its classes counts as a drawing item the
  // scene purge may take; nothing for classes it does not know.
  virtual std::optional<bool> drawing_like(const QGraphicsItem* item) const {
    Q_UNUSED(item);
    return std::nullopt;
  }
};

// Lines, rays, text, editable paths and freehand strokes; the view's default.
std::unique_ptr<DrawingItemFactory> make_standard_drawing_item_factory();

}  // namespace vantrel::charting
