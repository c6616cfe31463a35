/*
 * Turns a drawing's kind, record and pens into a graphics item, later restyles such items and
 * tells which item classes count as drawings. Creation picks the class from the kind string, while
 * restyling and classification look only at the item's runtime class, so a new kind may need a
 * branch in each of the three methods. The factory holds no state: whatever an item needs comes in
 * through the spec, the plan or the view's time-to-x mapping.
 */
#include "charting/native/drawing_item_factory.h"

#include <QList>

#include "application/drawings/payloads.h"
#include "charting/native/annotation_label_item.h"
#include "charting/native/freehand.h"
#include "charting/native/guide_line_item.h"
#include "charting/native/interactive_text.h"
#include "charting/native/level_band_overlay_item.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/path_roi.h"
#include "charting/native/policy/drawing_render_policy.h"
#include "core/value_rules.h"

namespace vantrel::charting {
namespace drawing_item_factory_cpp {

// Null for a null item and for plain graphics items that are not QGraphicsObjects, so callers can
// test the result directly.
template <class T>
T* as(QGraphicsItem* item) {
  QGraphicsObject* object = item ? item->toGraphicsObject() : nullptr;
  return object ? qobject_cast<T*>(object) : nullptr;
}
// The const_cast only reaches the overload above, which reads the type; the result is const again.
template <class T>
const T* as(const QGraphicsItem* item) {
  return as<T>(const_cast<QGraphicsItem*>(item));
}

// A missing or non-numeric field becomes 0.0, so a damaged record still yields an item, placed at
// zero.
double number(const Json& shape, const char* key) {
  return to_number_or(record_field(shape, key), 0.0);
}

// Lines, rays, text, editable paths and freehand strokes of the drawing model.
class StandardDrawingItemFactory final : public DrawingItemFactory {
 public:
  // The shape pointer is dereferenced before the kind is looked at, so it must be set even for
  // kinds that end in null. in_scene is written only for lines and rays; for the others the
  // caller's initial value stands.
  QGraphicsItem* create_root_item(NativeChartView& view, const DrawingItemSpec& spec,
                                  bool& in_scene) override {
    const Json& shape = *spec.shape;
    if (spec.kind == "hline" || spec.kind == "vline") {
      GuideLineItem::Options options;
      options.orientation = spec.kind == "vline" ? "vertical" : "horizontal";
      options.movable = spec.movable;
      auto* line = new GuideLineItem(&view.scene(), options);
      line->setPen(spec.pen);
      line->setHoverPen(spec.hover_pen);
      // A horizontal line is placed by price and needs no mapping; a vertical one stores a time,
      // which has to become a plot x first.
      line->setValue(spec.kind == "hline" ? number(shape, "p")
                                          : view.bars().plot_x_for_time(number(shape, "t"), false));
      in_scene = true;
      return line;
    }
    if (spec.kind == "ray") {
      HorizontalRayItem::Options options;
      options.movable = spec.movable;
      auto* ray = new HorizontalRayItem(&view.scene(), options);
      ray->setPen(spec.pen);
      ray->setHoverPen(spec.hover_pen);
      ray->setAnchor(view.bars().plot_x_for_time(number(shape, "t1"), false), number(shape, "p1"));
      in_scene = true;
      return ray;
    }
    if (spec.kind == "text") {
      InteractiveTextItem::Options options;
      options.color = spec.pen.color();
      // Unlike the other kinds, text can be dragged only while it is selected.
      options.movable = spec.movable && spec.selected;
      std::string text = to_text(record_field(shape, "text"));
      // The blank test trims, but the text is passed on untrimmed: "  a" keeps its spaces, while "
      // " shows as "Text".
      auto* item =
          new InteractiveTextItem(QString::fromStdString(spec.shape_id),
                                  QString::fromStdString(trim(text).empty() ? "Text" : text), options);
      item->setPos(view.bars().plot_x_for_time(number(shape, "t"), false), number(shape, "p"));
      return item;
    }
    if (spec.kind == "path") {
      EditablePathROI::Options options;
      options.pen = spec.pen;
      options.movable = spec.movable;
      auto* path =
          new EditablePathROI(QList<QPointF>(spec.plot_points.begin(), spec.plot_points.end()), options);
      path->setPen(spec.pen);
      return path;
    }
    if (spec.kind == "pen" || spec.kind == "marker") {
      FreehandStrokeItem::Options options;
      options.selection_pen = spec.selection_pen;
      options.movable = spec.movable;
      auto* stroke =
          new FreehandStrokeItem(QString::fromStdString(spec.shape_id), spec.plot_points, spec.pen, options);
      stroke->setSelected(spec.selected);
      return stroke;
    }
    // Unknown kinds build nothing, so the caller must accept null.
    return nullptr;
  }

  // False means that no branch matched and the item was left as it was.
  bool apply_item_state(QGraphicsItem* item, const DrawingItemStatePlan& plan, const QPen& pen,
                        const QPen& hover_pen) override {
    if (auto* line = as<GuideItemBase>(item)) {
      line->setPen(pen);
      line->setHoverPen(hover_pen);
      line->setSelected(plan.can_edit);
      // Runs last, once the pens and the selection state are in place.
      line->sync_geometry();
      return true;
    }
    if (auto* stroke = as<FreehandStrokeItem>(item)) {
      // For strokes the view hands in the stroke pen and the selection halo.
      stroke->setPen(pen);
      stroke->setSelectionPen(hover_pen);
      stroke->setSelected(plan.can_edit);
      return true;
    }
    if (auto* text = as<InteractiveTextItem>(item)) {
      TextStyleUpdate update;
      update.color = pen.color();
      text->applyTextStyle(update);
      text->setSelected(plan.can_edit);
      return true;
    }
    return false;
  }

  // Three answers: true, false, or nothing when the class is not listed here and the caller has to
  // decide.
  std::optional<bool> drawing_like(const QGraphicsItem* item) const override {
    if (as<FreehandStrokeItem>(item) || as<AnnotationLabelItem>(item)) return true;
    if (as<GuideItemBase>(item) || as<LevelBandOverlayItem>(item)) return false;
    return std::nullopt;
  }
};

}  // namespace drawing_item_factory_cpp

std::unique_ptr<DrawingItemFactory> make_standard_drawing_item_factory() {
  return std::make_unique<drawing_item_factory_cpp::StandardDrawingItemFactory>();
}

}  // namespace vantrel::charting
