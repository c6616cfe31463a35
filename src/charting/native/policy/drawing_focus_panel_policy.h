#pragma once
// The rules behind the selected drawing's floating quick-style panel and
// lock badge: whether the panel shows, when its content must be rebuilt,
// where a user's drag offset is remembered, where the panel and badge go
// (viewport pixels, x right and y down) and the offset a drag leaves.
#include <QPoint>
#include <QPointF>
#include <QSize>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/json.h"

namespace vantrel::charting {

// Distance of panel and badge from every viewport edge.
inline constexpr int PANEL_MARGIN_PX = 8;
inline constexpr int TEXT_PANEL_GAP_PX = 20;
inline constexpr int DEFAULT_PANEL_GAP_PX = 10;
// Between the badge's bottom and the panel's anchored top.
inline constexpr int LOCK_BADGE_LIFT_PX = 6;
inline constexpr int LOCK_BADGE_SIZE_PX = 24;

struct FocusPanelVisibilityRequest {
  const Json* shape = nullptr;  // null or not a mapping: no shape
  std::string shape_id;
  std::string moving_drawing_id;
  bool has_drawing_item = false;
  bool draft_active = false;
  bool auto_rr_shape = false;
};
struct FocusPanelVisibilityPlan {
  bool visible = false;
  std::string
      reason;  // "missing_shape", "auto_rr", "draft_active", "moving", "missing_item", "pending_order"
};
FocusPanelVisibilityPlan drawing_focus_panel_visibility_plan(const FocusPanelVisibilityRequest& request);

// Equal signatures show the same panel content.
using FocusPanelTemplateKey = std::tuple<long long, std::string, bool>;
using FocusPanelSignature = std::tuple<std::string, std::string, bool, std::string, std::string,
                                       std::vector<FocusPanelTemplateKey>, long long>;
FocusPanelSignature drawing_focus_panel_signature(const std::string& shape_id, const std::string& shape_kind,
                                                  const Json& shape, const Json& capabilities,
                                                  const Json& templates, const Json& selected_template_id);

struct FocusPanelOffsetTarget {
  std::string scope;  // "family", "shape" or empty
  std::string key;
};
FocusPanelOffsetTarget drawing_focus_panel_offset_target(const std::string& shape_id,
                                                         const std::string& family_key);
using FocusPanelOffsets = std::map<std::string, QPointF>;
std::optional<QPointF> drawing_focus_panel_saved_offset(const std::string& shape_id,
                                                        const std::string& family_key,
                                                        const FocusPanelOffsets& shape_offsets,
                                                        const FocusPanelOffsets& family_offsets);
// The family keys to forget: "marker_pen" once no pen or marker is left.
std::vector<std::string> drawing_focus_panel_family_offset_prune_keys(bool marker_pen_present);

struct FocusPanelDragOffsetPlan {
  std::string action;  // "store" or "skip"
  std::string shape_id;
  std::optional<QPoint> offset;
};
FocusPanelDragOffsetPlan drawing_focus_panel_drag_offset_plan(const std::string& shape_id,
                                                              std::optional<QPointF> panel_position,
                                                              std::optional<QPointF> anchor_position);

struct FocusPanelTextRect {
  double center_x = 0.0, top = 0.0, bottom = 0.0;
};
struct FocusPanelVerticalBounds {
  std::optional<QPointF> top;
  std::optional<QPointF> bottom;
};
struct FocusPanelPositionRequest {
  std::string shape_kind;
  std::optional<QPointF> anchor;  // absent counts as (0, 0)
  QSize panel_size;
  QSize viewport_size;
  std::optional<FocusPanelTextRect> text_rect;
  std::optional<FocusPanelVerticalBounds> vertical_bounds;
  std::optional<QPointF> offset;
  bool offset_active = false;
};
struct FocusPanelPositionPlan {
  QPoint anchor;  // before the user's offset
  QPoint final;
  int max_x = PANEL_MARGIN_PX;
  int max_y = PANEL_MARGIN_PX;
  int anchor_gap = DEFAULT_PANEL_GAP_PX;
};
FocusPanelPositionPlan drawing_focus_panel_position_plan(const FocusPanelPositionRequest& request);

// Centred on the drawing's anchor, just above the panel's anchored top.
QPoint drawing_focus_lock_badge_position(std::optional<QPointF> anchor, std::optional<QPointF> panel_anchor,
                                         QSize viewport_size, QSize badge_size);

}  // namespace vantrel::charting
