#pragma once
// How a quick-style control or the properties dialog becomes an edit of the
// selected drawing: one small plan per control, the plan comparing a shape
// with its patched copy, where the update runs and when it is emitted, and
// whether a box or circle item must move or resize.
#include <functional>
#include <string>

#include "core/json.h"

namespace vantrel::charting {

// {action: apply | skip, style_patch, shape_patch}
Json quick_style_update_plan(const Json& style_patch, const Json& shape_patch = Json());
Json quick_color_update_plan(const Json& color_key, const Json& color);
Json quick_line_width_update_plan(const Json& width);
// A null pattern removes `dash` when merged: the line turns solid.
Json quick_dash_update_plan(const Json& dash_pattern);
Json quick_secondary_color_update_plan(const Json& shape_kind, const Json& color);
Json quick_extend_side_update_plan(const Json& shape, const Json& shape_kind, const Json& extend_side);
Json quick_border_visibility_update_plan(const Json& shape_kind, const Json& visible);

using ValuesEquivalentTest = std::function<bool(const Json& left, const Json& right)>;

struct SelectedShapeUpdate {
  Json style_patch;  // null: none; an empty mapping still counts
  Json shape_patch;
  bool replace_style = false;
  Json selected_template_id;  // null: keep the stored one
  Json stored_template_id = 0;
  ValuesEquivalentTest values_equivalent;
};
// {action: skip | refresh_only | changed, reason, shape_id,
//  current_template_id, update_template_selection, next_shape}
Json selected_shape_update_plan(const Json& shape, const SelectedShapeUpdate& update);

// {shape_kind, attempt_in_place}
Json selected_shape_update_execution_plan(const Json& shape_kind, const Json& moving_drawing_id,
                                          const Json& info);
// {action: defer_emit | emit}
Json selected_shape_update_emit_plan(const Json& shape_kind, bool applied_in_place);
// {action: apply | skip, target_pos, target_size, set_pos, set_size}
Json roi_item_geometry_update_plan(const Json& current_pos, const Json& current_size, const Json& target_rect,
                                   const Json& tolerance = 1e-9);

// {action: open | skip, reason, shape_kind}
Json drawing_properties_dialog_open_plan(const Json& shape, const Json& shape_kind, bool auto_rr_shape,
                                         bool has_specific_properties);
// {action: apply | skip, style_patch, shape_patch}
Json drawing_properties_payload_update_plan(const Json& payload);

}  // namespace vantrel::charting
