/*
 * Decides whether the quick-style panel shows, what its content signature is, which drag offset
 * applies and where panel and lock badge sit. The functions hold no state; the caller passes in
 * the shape, sizes and offset maps and acts on the returned plans. Positions are worked out in
 * whole pixels: an anchored spot is chosen and clamped, then an active user offset is added and
 * the sum is clamped again. The helpers at the top turn non-finite coordinates into 0 and negative
 * sizes into 0, so the later arithmetic works on plain integers.
 */
#include "charting/native/policy/drawing_focus_panel_policy.h"

#include <algorithm>
#include <cmath>

#include "application/drawings/payloads.h"
#include "core/value_rules.h"

namespace vantrel::charting {
namespace drawing_focus_panel_policy_cpp {

// The lower bound wins when the bounds cross: low 8 with high -20 gives 8. The badge placement
// relies on this in a viewport smaller than the badge, and std::clamp would be undefined there.
int clamp_int(long long value, long long low, long long high) {
  return int(std::max(low, std::min(high, value)));
}

// Cuts toward zero, so -3.7 becomes -3. The finite test must come first, because casting NaN or
// infinity to an integer is undefined.
long long truncated(double value) {
  return std::isfinite(value) ? static_cast<long long>(std::trunc(value)) : 0;
}

// The left edge that centres a box of this width, halves going to even: centre 100 with width 45
// gives 77.5 and so 78, and width 43 gives 78.5 and also 78.
long long centred_left(double centre_x, int width) {
  const double v = round_half_even(centre_x - width / 2.0);
  return std::isfinite(v) ? static_cast<long long>(v) : 0;
}

// A default QSize is (-1, -1); it counts as empty here instead of widening the room left for the
// panel.
QSize whole_size(QSize size) {
  return {std::max(0, size.width()), std::max(0, size.height())};
}

}  // namespace drawing_focus_panel_policy_cpp

namespace dfpp = drawing_focus_panel_policy_cpp;

// The first rule that applies supplies the reason, so the order matters to a caller that reads it.
// The shape test has to stay first, since the tag test near the end dereferences the pointer.
FocusPanelVisibilityPlan drawing_focus_panel_visibility_plan(const FocusPanelVisibilityRequest& r) {
  if (!r.shape || !r.shape->is_object()) return {false, "missing_shape"};
  if (r.auto_rr_shape) return {false, "auto_rr"};
  if (r.draft_active) return {false, "draft_active"};
  const std::string id = trim(r.shape_id);
  // A blank id is excluded, otherwise a shape without an id would equal an empty moving id and be
  // hidden as "moving".
  if (!id.empty() && id == trim(r.moving_drawing_id)) return {false, "moving"};
  if (!r.has_drawing_item) return {false, "missing_item"};
  if (shape_tag(*r.shape) == "trade_pending_order") return {false, "pending_order"};
  return {true, ""};
}

// Style and capabilities enter as dumped text, so the whole signature compares with plain tuple
// equality. A field that alters the panel's content has to be part of this tuple, or a change to
// it would go unnoticed.
FocusPanelSignature drawing_focus_panel_signature(const std::string& shape_id, const std::string& shape_kind,
                                                  const Json& shape, const Json& capabilities,
                                                  const Json& templates, const Json& selected_template_id) {
  std::vector<FocusPanelTemplateKey> entries;
  if (templates.is_array()) {
    for (const Json& entry : templates) {
      // Entries that are not objects are left out. The others keep their list order, so reordering
      // templates changes the signature too.
      if (!entry.is_object()) continue;
      const Json& name = record_field(entry, "name");
      entries.emplace_back(to_int_or(record_field(entry, "id"), 0), name.is_null() ? "" : to_text(name),
                           truthy(record_field(entry, "deletable")));
    }
  }
  return {shape_id,
          shape_kind,
          truthy(record_field(shape, "locked")),
          dump_canonical(shape_style(shape)),
          dump_canonical(capabilities),
          std::move(entries),
          to_int_or(selected_template_id, 0)};
}

// The family wins over the shape, which lets all drawings of one family share a remembered offset.
// When both are blank, scope and key stay empty.
FocusPanelOffsetTarget drawing_focus_panel_offset_target(const std::string& shape_id,
                                                         const std::string& family_key) {
  const std::string family = trim(family_key);
  if (!family.empty()) return {"family", family};
  const std::string id = trim(shape_id);
  if (!id.empty()) return {"shape", id};
  return {};
}

std::optional<QPointF> drawing_focus_panel_saved_offset(const std::string& shape_id,
                                                        const std::string& family_key,
                                                        const FocusPanelOffsets& shape_offsets,
                                                        const FocusPanelOffsets& family_offsets) {
  // One map is consulted, the one the target names: a family without a stored offset does not fall
  // back to the shape's own.
  const FocusPanelOffsetTarget target = drawing_focus_panel_offset_target(shape_id, family_key);
  if (target.key.empty()) return std::nullopt;
  const FocusPanelOffsets& map = target.scope == "family" ? family_offsets : shape_offsets;
  const auto it = map.find(target.key);
  return it == map.end() ? std::nullopt : std::optional(it->second);
}

std::vector<std::string> drawing_focus_panel_family_offset_prune_keys(bool marker_pen_present) {
  if (marker_pen_present) return {};
  return {"marker_pen"};
}

FocusPanelDragOffsetPlan drawing_focus_panel_drag_offset_plan(const std::string& shape_id,
                                                              std::optional<QPointF> panel_position,
                                                              std::optional<QPointF> anchor_position) {
  const std::string id = trim(shape_id);
  if (id.empty()) return {"skip", "", std::nullopt};
  if (!panel_position || !anchor_position) return {"skip", id, std::nullopt};
  // Each coordinate is cut before the subtraction, so panel 10.2 and anchor 9.9 give 10 - 9 = 1,
  // not 0. The position plan cuts its anchor in the same way.
  const long long dx = dfpp::truncated(panel_position->x()) - dfpp::truncated(anchor_position->x());
  const long long dy = dfpp::truncated(panel_position->y()) - dfpp::truncated(anchor_position->y());
  return {"store", id, QPoint(int(dx), int(dy))};
}

FocusPanelPositionPlan drawing_focus_panel_position_plan(const FocusPanelPositionRequest& r) {
  constexpr int m = PANEL_MARGIN_PX;
  const QSize panel = dfpp::whole_size(r.panel_size);
  const QSize viewport = dfpp::whole_size(r.viewport_size);
  FocusPanelPositionPlan plan;
  // The largest allowed left edge: viewport 800 and panel 200 give 800 - 200 - 8 = 592. When the
  // panel does not fit, the limit collapses to the margin, which keeps its left and top edges in
  // view.
  plan.max_x = std::max(m, viewport.width() - panel.width() - m);
  plan.max_y = std::max(m, viewport.height() - panel.height() - m);
  const std::string kind = to_lower(trim(r.shape_kind));
  const int gap = kind == "text" ? TEXT_PANEL_GAP_PX : DEFAULT_PANEL_GAP_PX;
  plan.anchor_gap = gap;
  const QPointF anchor = r.anchor.value_or(QPointF(0, 0));
  const auto clamp_x = [&](long long x) { return dfpp::clamp_int(x, m, plan.max_x); };
  const auto clamp_y = [&](long long y) { return dfpp::clamp_int(y, m, plan.max_y); };
  // Centred above the anchor point; this stands unless a text rectangle or vertical bounds replace
  // it below.
  int x = clamp_x(dfpp::centred_left(anchor.x(), panel.width()));
  int y = clamp_y(dfpp::truncated(anchor.y()) - panel.height() - gap);
  // Above the drawing when it fits, else below it, else held by the top margin.
  const auto above_or_below = [&](std::optional<long long> above, std::optional<long long> below) {
    // For a text with top 45, bottom 90 and a panel 40 high, the gap of 20 gives above = -15,
    // which is under the margin, so below = 110 is used if it is within max_y.
    if (above && *above >= m) return int(*above);
    if (below && *below <= plan.max_y) return int(*below);
    return clamp_y(above.value_or(m));
  };
  if (kind == "text" && r.text_rect) {
    const FocusPanelTextRect& t = *r.text_rect;
    x = clamp_x(dfpp::centred_left(t.center_x, panel.width()));
    y = above_or_below(dfpp::truncated(t.top) - panel.height() - gap, dfpp::truncated(t.bottom) + gap);
  } else if ((kind == "rr" || kind == "box" || kind == "fib" || kind == "circle") && r.vertical_bounds) {
    const FocusPanelVerticalBounds& b = *r.vertical_bounds;
    // The top point sets the horizontal centre and the bottom one stands in when there is no top.
    // With neither, x keeps the value from the general anchor and y becomes the margin.
    const std::optional<QPointF> centre = b.top ? b.top : b.bottom;
    if (centre) x = clamp_x(dfpp::centred_left(centre->x(), panel.width()));
    std::optional<long long> above, below;
    if (b.top) above = dfpp::truncated(b.top->y()) - panel.height() - gap;
    if (b.bottom) below = dfpp::truncated(b.bottom->y()) + gap;
    y = above_or_below(above, below);
  }
  plan.anchor = plan.final = QPoint(x, y);
  // The anchored spot is stored without the offset, and the moved one is clamped again so that a
  // large remembered offset cannot push the panel past its limits.
  if (r.offset_active && r.offset) {
    plan.final =
        QPoint(clamp_x(x + dfpp::truncated(r.offset->x())), clamp_y(y + dfpp::truncated(r.offset->y())));
  }
  return plan;
}

QPoint drawing_focus_lock_badge_position(std::optional<QPointF> anchor, std::optional<QPointF> panel_anchor,
                                         QSize viewport_size, QSize badge_size) {
  constexpr int m = PANEL_MARGIN_PX;
  const QSize viewport = dfpp::whole_size(viewport_size);
  const QSize badge = dfpp::whole_size(badge_size);
  const QPointF a = anchor.value_or(QPointF(0, 0));
  const QPointF p = panel_anchor.value_or(QPointF(0, 0));
  // Takes x from the drawing and y from the panel: drawing x 300, panel top 100 and a 24 pixel
  // badge give (288, 70).
  const long long x = dfpp::truncated(a.x()) - badge.width() / 2;
  const long long y = dfpp::truncated(p.y()) - badge.height() - LOCK_BADGE_LIFT_PX;
  return {dfpp::clamp_int(x, m, viewport.width() - badge.width() - m),
          dfpp::clamp_int(y, m, viewport.height() - badge.height() - m)};
}

}  // namespace vantrel::charting
