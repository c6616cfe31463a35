// The chart view's quick-style panel and templates: building the panel and
// wiring its signals, one setter per control, the common update of the
// selected drawing, the properties dialog's result, the panel's drag
// offset and icons, and the template store calls.
#include <QIcon>
#include <QInputDialog>
#include <QLabel>
#include <QPointer>

#include "application/drawings/payloads.h"
#include "charting/native/chart_drawing_editor.h"
#include "charting/native/drawing_properties_dialog.h"
#include "charting/native/drawing_properties_panel.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/policy/drawing_geometry.h"
#include "charting/native/policy/drawing_style.h"
#include "charting/native/policy/drawing_template.h"
#include "charting/native/policy/drawing_update_policy.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/roi.h"

namespace vantrel::charting {
namespace chart_drawing_editor_quick_style_cpp {

// Edits from the panel's signals, from an accepted properties dialog and from template picks all
// end in _apply_selected_shape_updates, which rewrites the selected shape, records a history step,
// saves the style and brings the drawn item up to date. The decisions come from plan functions
// that return JSON with an action field, and the methods here carry out what that field says. The
// selected shape is looked up by id at the moment of use, so a pointer to it must not be kept
// across a dialog. A map from shape id to template id, with 0 for no template, links the updates
// with the template calls.
Json optional_text(const std::string& text) {
  return text.empty() ? Json() : Json(text);
}

// Settings reach the template store as text. A value that is not an object, such as null, is
// written as an empty object, so the store is handed the text of an object in either case.
std::string settings_text(const Json& settings) {
  return dump_spaced(settings.is_object() ? settings : Json::object());
}

}  // namespace chart_drawing_editor_quick_style_cpp

namespace ncvqs = chart_drawing_editor_quick_style_cpp;

// --- The panel -----------------------------------------------------------------

void ChartDrawingEditor::build_drawing_properties_panel() {
  // The badge is a child of the plot's viewport, so it is placed in viewport pixels and Qt deletes
  // it together with the viewport. It starts hidden and, unlike the panel, exists before any
  // drawing is focused.
  drawing_lock_badge_ = new QLabel(scene_.plot()->viewport());
  drawing_lock_badge_->setFixedSize(LOCK_BADGE_SIZE_PX, LOCK_BADGE_SIZE_PX);
  drawing_lock_badge_->setAlignment(Qt::AlignCenter);
  drawing_lock_badge_->hide();
  _apply_drawing_lock_badge_style();
  // The dialog sits behind a callable member, so _open_selected_drawing_properties_dialog depends
  // on its signature alone and does nothing while the member is empty.
  drawing_properties_dialog_runner_ = [this](const std::string& kind, const Json& shape,
                                             const QString& theme) -> std::optional<Json> {
    DrawingPropertiesDialog dialog(to_qstring(kind), shape, theme, &view_);
    // exec blocks in a nested event loop until the dialog closes. Any outcome other than Accepted
    // gives nullopt, which the caller takes as leaving the drawing as it was.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.result_payload();
  };
}

// The panel is built when a drawing is first focused: dozens of hidden
// widgets per chart would otherwise be re-polished by every theme change.
DrawingPropertiesPanel* ChartDrawingEditor::ensure_drawing_properties_panel() {
  // Returns the existing panel on repeated calls, so the signals below are connected once per
  // panel. Without a plot, or once the view is disposed, the result can be null and callers have
  // to check it.
  if (drawing_properties_panel_ || !scene_.plot() || view_.is_disposed()) return drawing_properties_panel_;
  auto* panel = new DrawingPropertiesPanel(scene_.plot()->viewport());
  panel->hide();
  // The member must be set before the icon update below, because that method returns at once while
  // the member is null and the new panel would be left without icons.
  drawing_properties_panel_ = panel;
  _update_drawing_properties_panel_icons();
  panel->set_theme(look_.theme());
  // Each signal acts on the drawing selected when it arrives.
  const auto on = [this](const char* what, auto fn) {
    // The returned lambda holds its own copies of this, the label and the method pointer, so it
    // stays valid after this function and the local helper are gone. The result of capture is
    // dropped, as a signal has no caller to report to.
    return [this, what, fn](auto... args) { (void)capture(what, [&] { (this->*fn)(args...); }); };
  };
  // The view is the context object of these connections, so Qt drops them when the view is
  // destroyed even if the panel still exists at that moment.
  QObject::connect(
      panel, &DrawingPropertiesPanel::template_selected, &view_,
      on("chart view: template selected", &ChartDrawingEditor::_apply_selected_template_to_drawing));
  QObject::connect(panel, &DrawingPropertiesPanel::template_save_requested, &view_,
                   on("chart view: template save", &ChartDrawingEditor::_save_selected_drawing_template));
  QObject::connect(panel, &DrawingPropertiesPanel::template_delete_requested, &view_,
                   on("chart view: template delete", &ChartDrawingEditor::_delete_selected_drawing_template));
  QObject::connect(
      panel, &DrawingPropertiesPanel::template_reset_requested, &view_,
      on("chart view: template reset", &ChartDrawingEditor::_reset_selected_shape_default_template));
  QObject::connect(panel, &DrawingPropertiesPanel::color_requested, &view_,
                   on("chart view: quick colour", &ChartDrawingEditor::_set_selected_drawing_quick_color));
  QObject::connect(panel, &DrawingPropertiesPanel::secondary_color_requested, &view_,
                   on("chart view: quick fill", &ChartDrawingEditor::_set_selected_drawing_secondary_color));
  QObject::connect(panel, &DrawingPropertiesPanel::width_requested, &view_,
                   on("chart view: quick width", &ChartDrawingEditor::_set_selected_drawing_line_width));
  QObject::connect(panel, &DrawingPropertiesPanel::dash_requested, &view_,
                   on("chart view: quick dash", &ChartDrawingEditor::_set_selected_drawing_dash_style));
  QObject::connect(panel, &DrawingPropertiesPanel::opacity_requested, &view_,
                   on("chart view: quick opacity", &ChartDrawingEditor::_set_selected_drawing_opacity));
  QObject::connect(panel, &DrawingPropertiesPanel::extend_requested, &view_,
                   on("chart view: quick extension", &ChartDrawingEditor::_set_selected_drawing_extend_side));
  QObject::connect(
      panel, &DrawingPropertiesPanel::border_visibility_requested, &view_,
      on("chart view: quick border", &ChartDrawingEditor::_set_selected_drawing_border_visibility));
  QObject::connect(panel, &DrawingPropertiesPanel::lock_requested, &view_,
                   on("chart view: lock", &ChartDrawingEditor::_toggle_selected_shape_lock));
  QObject::connect(panel, &DrawingPropertiesPanel::delete_requested, &view_,
                   on("chart view: delete", &ChartDrawingEditor::delete_selected_shape));
  QObject::connect(
      panel, &DrawingPropertiesPanel::properties_requested, &view_,
      on("chart view: properties", &ChartDrawingEditor::_open_selected_drawing_properties_dialog));
  QObject::connect(
      panel, &DrawingPropertiesPanel::position_changed, &view_,
      on("chart view: panel moved", &ChartDrawingEditor::_on_drawing_properties_panel_position_changed));
  return panel;
}

// The badge is restyled before the null check because it exists without the panel. A panel that is
// not built yet needs nothing here, since ensure_drawing_properties_panel reads the current theme
// and icons when it creates one.
void ChartDrawingEditor::apply_drawing_properties_panel_theme() {
  _apply_drawing_lock_badge_style();
  if (!drawing_properties_panel_) return;
  _update_drawing_properties_panel_icons();
  drawing_properties_panel_->set_theme(look_.theme());
}

void ChartDrawingEditor::_update_drawing_properties_panel_icons() {
  if (!drawing_properties_panel_) return;
  const bool light = look_.theme() == "light";
  // The suffix picks the icon file: lock.svg for the light theme, lock_gold.svg for any other
  // theme name. A new icon name in the list below therefore needs both files.
  const QString suffix = light ? QString() : QStringLiteral("_gold");
  QMap<QString, QIcon> icons;
  for (const char* name : {"lock", "delete", "properties"}) {
    // The map keys stay free of the suffix, so the panel finds an icon under the same name in any
    // theme.
    icons.insert(QString::fromLatin1(name),
                 view_.tools().load_icon(QString::fromLatin1(name) + suffix + ".svg"));
  }
  drawing_properties_panel_->set_icons(icons);
}

// The panel reports its position, but what is kept is an offset that the plan works out against
// the anchor. The offset is remembered together with the shape it belongs to and is also handed on
// for storing under that shape.
void ChartDrawingEditor::_on_drawing_properties_panel_position_changed(int x, int y) {
  const FocusPanelDragOffsetPlan plan = drawing_focus_panel_drag_offset_plan(
      selected_drawing_id_, QPointF(x, y), drawing_properties_panel_anchor_);
  // Both conditions are needed: the offset is optional and is dereferenced on the next line.
  if (plan.action != "store" || !plan.offset) return;
  const QPointF offset(*plan.offset);
  drawing_properties_panel_offset_shape_id_ = plan.shape_id;
  drawing_properties_panel_offset_ = offset;
  _store_drawing_panel_offset(plan.shape_id, shape_by_id(plan.shape_id), offset);
}

// --- Quick edits -----------------------------------------------------------------

Json* ChartDrawingEditor::_selected_shape() {
  return shape_by_id(selected_drawing_id_);
}

// The style key to write depends on the shape, so the key is looked up first and the plan is built
// for that key. With nothing selected the signal is ignored.
void ChartDrawingEditor::_set_selected_drawing_quick_color(const QString& color) {
  if (const Json* shape = _selected_shape())
    _apply_selected_drawing_quick_update_plan(
        quick_color_update_plan(shape_primary_color_key(*shape), to_std(color)));
}

void ChartDrawingEditor::_set_selected_drawing_secondary_color(const QString& color) {
  if (const Json* shape = _selected_shape())
    _apply_selected_drawing_quick_update_plan(
        quick_secondary_color_update_plan(shape_tool_kind(*shape), to_std(color)));
}

// The width plan does not depend on the shape, so the selection is tested just to ignore a signal
// that arrives with nothing selected.
void ChartDrawingEditor::_set_selected_drawing_line_width(int width) {
  if (_selected_shape()) _apply_selected_drawing_quick_update_plan(quick_line_width_update_plan(width));
}

// The panel sends the id of a line style, which is turned into its dash pattern before the plan is
// built.
void ChartDrawingEditor::_set_selected_drawing_dash_style(const QString& preset_id) {
  if (_selected_shape())
    _apply_selected_drawing_quick_update_plan(
        quick_dash_update_plan(dash_pattern_for_line_style_id(to_std(preset_id))));
}

// Opacity has no action plan: the patch is computed from the shape's present state and goes
// straight to the common update, which still decides whether anything changed.
void ChartDrawingEditor::_set_selected_drawing_opacity(double opacity) {
  if (const Json* shape = _selected_shape())
    (void)_apply_selected_shape_updates(drawing_opacity_style_patch(*shape, opacity));
}

void ChartDrawingEditor::_set_selected_drawing_extend_side(const QString& side) {
  if (const Json* shape = _selected_shape())
    _apply_selected_drawing_quick_update_plan(
        quick_extend_side_update_plan(*shape, shape_tool_kind(*shape), to_std(side)));
}

void ChartDrawingEditor::_set_selected_drawing_border_visibility(bool visible) {
  if (const Json* shape = _selected_shape())
    _apply_selected_drawing_quick_update_plan(
        quick_border_visibility_update_plan(shape_tool_kind(*shape), visible));
}

// Gate between the quick plans and the common update. A plan that is not an object, or whose
// action is not apply, leaves the drawing, its history and its template untouched.
void ChartDrawingEditor::_apply_selected_drawing_quick_update_plan(const Json& plan) {
  if (!plan.is_object() || to_text(record_field(plan, "action")) != "apply") return;
  // A plan may carry one patch without the other. A missing one is passed on as null.
  const Json& style = record_field(plan, "style_patch");
  const Json& shape = record_field(plan, "shape_patch");
  (void)_apply_selected_shape_updates(style.is_object() ? style : Json(), shape.is_object() ? shape : Json());
}

// Returns true when the drawing was changed or when a refresh was all that was needed, and false
// when nothing is selected, the shape is an automatic rr shape or the plan reports no change.
// Steps run in a fixed order: plan, history, template selection, saved settings, item on screen,
// emit, focus UI.
bool ChartDrawingEditor::_apply_selected_shape_updates(const Json& style_patch, const Json& shape_patch,
                                                       bool replace_style, const std::string& op,
                                                       const Json& selected_template_id) {
  Json* live = _selected_shape();
  if (!live || _is_auto_rr_shape(*live)) return false;
  SelectedShapeUpdate update;
  update.style_patch = style_patch;
  update.shape_patch = shape_patch;
  update.replace_style = replace_style;
  update.selected_template_id = selected_template_id;
  // The plan gets both the template asked for by the caller and the one now linked to the shape,
  // so it can settle on the template id that holds after the update.
  update.stored_template_id = _selected_shape_template_id(*live);
  update.values_equivalent = [this](const Json& a, const Json& b) { return _values_equivalent(a, b); };
  const Json plan = selected_shape_update_plan(*live, update);
  const std::string action = to_text(record_field(plan, "action"));
  const std::string id = to_text(record_field(plan, "shape_id"));
  // A missing or unreadable template id becomes 0, which stands for no template throughout these
  // methods.
  const long long template_id = to_int(record_field(plan, "current_template_id")).value_or(0);
  // The shape itself needs no edit here, though its template link may still move, for example when
  // a chosen template has the same style as the drawing. No history step is recorded and nothing
  // is emitted on this path.
  if (action == "refresh_only") {
    if (!id.empty() && truthy(record_field(plan, "update_template_selection")))
      drawing_template_selection_by_shape_id_[id] = template_id;
    refresh_drawing_focus_ui();
    return true;
  }
  if (action != "changed") return false;
  // The before entry has to be taken while the shape still holds its old values. Taken after the
  // assignment below, it would equal the after entry and undo would have nothing to restore.
  SharedDrawingsHistoryEntry before = history_.make_entry();
  *live = record_field(plan, "next_shape");
  // The kind is read from the updated shape, so the history details, the item update and the emit
  // plan all go by the new state.
  const std::string kind = shape_tool_kind(*live);
  _record_drawings_action(op, std::move(before), history_.make_entry(),
                          {{"shape_id", ncvqs::optional_text(id)}, {"shape_type", kind}});
  // This link must be written before the settings are saved, because
  // _persist_shape_template_settings reads the shape's template back from this map. In the other
  // order it would work with the previous template.
  if (!id.empty()) drawing_template_selection_by_shape_id_[id] = template_id;
  _persist_shape_template_settings(*live, template_id);
  const auto record = drawing_items_.find(id);
  // The item itself is not passed to the plan: null means that the shape has no item on screen, an
  // empty object that it has one.
  const Json execution = selected_shape_update_execution_plan(
      kind, moving_drawing_id_, record == drawing_items_.end() ? Json() : Json::object());
  const bool in_place =
      truthy(record_field(execution, "attempt_in_place")) && _apply_box_like_item_in_place(id, *live);
  // Rebuilding all drawings is the fallback, used when the plan rules out an in-place update or
  // when the attempt returns false.
  if (!in_place) render_drawings();
  // The emit plan chooses between emitting from the next turn of the event loop and emitting at
  // once. It is told whether the item was updated in place.
  if (to_text(record_field(selected_shape_update_emit_plan(kind, in_place), "action")) == "defer_emit") {
    schedule_deferred_drawings_emit();
  } else {
    emit_drawings_state();
  }
  refresh_drawing_focus_ui();
  return true;
}

// A box or circle keeps its item: it moves or resizes only where its
// geometry differs, and takes the new pen and fill.
bool ChartDrawingEditor::_apply_box_like_item_in_place(const std::string& id, const Json& shape) {
  const std::string kind = shape_tool_kind(shape);
  const auto record = drawing_items_.find(trim(id));
  // An empty id, another kind or a missing item returns false before anything is touched, and the
  // caller then renders afresh.
  if (trim(id).empty() || (kind != "box" && kind != "circle") || record == drawing_items_.end()) return false;
  auto* roi = dynamic_cast<plot::ROI*>(record->second.item);
  if (!roi) return false;
  const QRectF rect = _box_display_plot_rect(shape);
  // The comparison is made in plot units, with rectangles given as left, top, width and height. If
  // position is equal and size differs, the plan can ask for set_size alone and setPos is skipped.
  const Json plan = roi_item_geometry_update_plan(
      Json::array({roi->pos().x(), roi->pos().y()}), Json::array({roi->size().width(), roi->size().height()}),
      Json::array({rect.left(), rect.top(), rect.width(), rect.height()}));
  if (to_text(record_field(plan, "action")) != "apply") return false;
  // Bounds are renewed before the move and resize, so these run against the limits that fit the
  // shape's new state.
  _apply_box_item_bounds(roi);
  if (truthy(record_field(plan, "set_pos"))) roi->setPos(rect.topLeft(), true, false);
  if (truthy(record_field(plan, "set_size"))) roi->setSize(rect.size(), true, false);
  // Pen and fill are applied even when neither position nor size had to change, which is the usual
  // case after a colour edit.
  _apply_drawing_item_state(id, shape, record->second);
  _sync_zone_in_place(record->first, record->second, shape, false);
  roi->update();
  return true;
}

void ChartDrawingEditor::_open_selected_drawing_properties_dialog() {
  const Json* shape = _selected_shape();
  const std::string kind = shape ? shape_tool_kind(*shape) : std::string();
  // With nothing selected the plan is given a null shape and an empty kind. It also learns whether
  // the shape is an automatic rr shape, which the common update would refuse anyway.
  const Json plan = drawing_properties_dialog_open_plan(
      shape ? *shape : Json(), kind, shape && _is_auto_rr_shape(*shape), tool_has_specific_properties(kind));
  if (to_text(record_field(plan, "action")) != "open" || !drawing_properties_dialog_runner_) return;
  // The id is copied out before the dialog opens, as the shape pointer may no longer be valid when
  // it returns.
  const std::string id = shape_id(*shape);
  const std::optional<Json> result = drawing_properties_dialog_runner_(kind, *shape, look_.theme());
  // The dialog ran its own event loop: the drawing may be gone meanwhile.
  const Json* after = _selected_shape();
  // Comparing ids covers a changed selection as well as a deleted drawing. If A was opened and B
  // is selected on return, the result is dropped instead of being written to B.
  if (!result || !after || shape_id(*after) != id) return;
  const Json update = drawing_properties_payload_update_plan(*result);
  if (to_text(record_field(update, "action")) != "apply") return;
  (void)_apply_selected_shape_updates(record_field(update, "style_patch"),
                                      record_field(update, "shape_patch"), false, "properties");
}

// --- Templates ---------------------------------------------------------------------

std::string ChartDrawingEditor::_drawing_template_mode() const {
  return drawing_template_mode(to_std(look_.theme()));
}

// Builds a new JSON object on each call, keyed by shape id, as a snapshot for the plan functions.
// Changing it does not change the stored selections.
Json ChartDrawingEditor::template_selections() const {
  Json selections = Json::object();
  for (const auto& [id, template_id] : drawing_template_selection_by_shape_id_) selections[id] = template_id;
  return selections;
}

Json ChartDrawingEditor::_list_shape_templates(const Json& shape) const {
  const std::string kind = shape_tool_kind(shape);
  if (kind.empty() || !drawing_tool_templates_) return Json::array();
  // Templates are listed by kind and theme mode. A failed store call is passed to the parser as an
  // empty payload.
  auto listed = capture("chart view: list templates", [&] {
    return drawing_tool_templates_->list_templates(kind, _drawing_template_mode());
  });
  return drawing_templates_from_payload(listed.ok ? listed.data : std::string());
}

long long ChartDrawingEditor::_selected_shape_template_id(const Json& shape) const {
  return selected_drawing_template_id(shape, template_selections());
}

long long ChartDrawingEditor::_last_shape_template_id(const std::string& kind) const {
  const std::string k = folded_kind(kind);
  if (k.empty() || !drawing_tool_templates_) return 0;
  auto id = capture("chart view: last template",
                    [&] { return drawing_tool_templates_->last_template_id(k, _drawing_template_mode()); });
  // Negative ids from the store and failed calls both become 0, so callers have one value to test
  // for no template.
  return id.ok ? std::max(0LL, id.data) : 0;
}

void ChartDrawingEditor::_remember_last_shape_template(const std::string& kind, long long template_id) {
  const std::string k = folded_kind(kind);
  if (k.empty() || !drawing_tool_templates_) return;
  (void)capture("chart view: remember template", [&] {
    drawing_tool_templates_->set_last_template_id(k, _drawing_template_mode(), std::max(0LL, template_id));
  });
}

// Null means that no such template is listed, while an empty object means that it is listed
// without usable settings. _resolved_last_shape_template_id relies on that difference to tell a
// deleted template from an empty one.
Json ChartDrawingEditor::_template_settings_for_id(const std::string& kind, const Json& template_id) const {
  const long long id = to_int(template_id).value_or(0);
  if (id <= 0) return Json();
  for (const Json& entry : _list_shape_templates(Json{{"type", kind}})) {
    if (to_int(record_field(entry, "id")).value_or(0) != id) continue;
    const Json& settings = record_field(entry, "settings");
    return settings.is_object() ? settings : Json::object();
  }
  return Json();
}

// A remembered id can outlive its template. If 7 is remembered but no longer listed, the memory is
// reset to 0 and 0 is returned, so the next call stops at the first check.
long long ChartDrawingEditor::_resolved_last_shape_template_id(const std::string& kind) {
  const long long id = _last_shape_template_id(kind);
  if (id == 0) return 0;
  if (!_template_settings_for_id(kind, id).is_null()) return id;
  _remember_last_shape_template(kind, 0);
  return 0;
}

std::pair<Json, long long> ChartDrawingEditor::_default_shape_style_and_template(const std::string& kind) {
  return {_default_shape_style(kind), _resolved_last_shape_template_id(kind)};
}

void ChartDrawingEditor::_persist_shape_last_settings(const Json& shape) {
  const std::string kind = shape_tool_kind(shape);
  if (!shape.is_object() || kind.empty() || !drawing_tool_templates_) return;
  (void)capture("chart view: last settings", [&] {
    drawing_tool_templates_->set_last_settings(
        kind, _drawing_template_mode(), ncvqs::settings_text(drawing_template_settings_payload(shape)));
  });
}

// The plan decides where the style goes: to the last settings of this kind, into a template, or
// nowhere. In the template case an edit of the drawing updates the stored template too.
void ChartDrawingEditor::_persist_shape_template_settings(const Json& shape, const Json& template_id) {
  const Json plan = drawing_template_persist_plan(shape, _selected_shape_template_id(shape), template_id);
  const std::string action = to_text(record_field(plan, "action"));
  if (action == "last_settings") {
    _persist_shape_last_settings(shape);
  } else if (action == "template" && drawing_tool_templates_) {
    const long long id = to_int(record_field(plan, "template_id")).value_or(0);
    (void)capture("chart view: template settings", [&] {
      drawing_tool_templates_->update_template(id, ncvqs::settings_text(record_field(plan, "settings")));
    });
  }
}

Json ChartDrawingEditor::_default_template_settings(const std::string& kind) const {
  return _default_shape_style(kind, false);
}

void ChartDrawingEditor::_apply_selected_template_to_drawing(qint64 template_id) {
  const Json* shape = _selected_shape();
  if (!shape) return;
  const std::string kind = shape_tool_kind(*shape);
  if (kind.empty()) return;
  // The plan picks the template out of the current list and also receives the default settings of
  // the kind. The id it selects is used from here on, not the one that came with the signal.
  const Json plan = apply_drawing_template_plan(template_id, _list_shape_templates(*shape),
                                                _default_template_settings(kind));
  if (to_text(record_field(plan, "action")) != "apply") return;
  const Json chosen = record_field(plan, "selected_template_id");
  // The choice is remembered for new drawings of this kind before the update runs, so it holds
  // even if the update finds nothing to change. The update itself replaces the style as a whole
  // instead of merging a patch.
  _remember_last_shape_template(kind, to_int(chosen).value_or(0));
  (void)_apply_selected_shape_updates(record_field(plan, "style_patch"), Json(), true, "template", chosen);
}

void ChartDrawingEditor::_save_selected_drawing_template() {
  const Json* shape = _selected_shape();
  if (!shape || !drawing_tool_templates_) return;
  const std::string id = shape_id(*shape);
  const std::string kind = shape_tool_kind(*shape);
  if (kind.empty()) return;
  const std::string title = tool_title(kind);
  const std::string suggested = suggest_drawing_template_name(title, _list_shape_templates(*shape));
  // The guard is tested first after the prompt, before any member is used, because the view may
  // have been destroyed while the prompt was open.
  QPointer<NativeChartView> guard(&view_);
  bool accepted = false;
  const QString name = QInputDialog::getText(&view_, QStringLiteral("Save Template"),
                                             to_qstring("Template name for " + title + ":"),
                                             QLineEdit::Normal, to_qstring(suggested), &accepted);
  if (!guard || !accepted || name.trimmed().isEmpty()) return;
  // The prompt ran its own event loop: save only what is still selected.
  const Json* after = _selected_shape();
  if (!after || shape_id(*after) != id || shape_tool_kind(*after) != kind) return;
  const std::string reply =
      drawing_tool_templates_->save_template(kind, _drawing_template_mode(), to_std(name.trimmed()),
                                             ncvqs::settings_text(drawing_template_settings_payload(*after)));
  const long long saved = saved_template_id_from_payload(reply);
  if (saved > 0 && !id.empty()) {
    // Saving links the drawing to the new template directly. The style stays the same, so no shape
    // update and no history step are needed.
    drawing_template_selection_by_shape_id_[id] = saved;
    _remember_last_shape_template(kind, saved);
  }
  refresh_drawing_focus_ui();
}

void ChartDrawingEditor::_delete_selected_drawing_template(qint64 template_id) {
  if (template_id <= 0 || !drawing_tool_templates_) return;
  drawing_tool_templates_->delete_template(template_id);
  if (const Json* shape = _selected_shape()) {
    const Json plan = delete_template_selection_plan(*shape, template_selections(), template_id);
    // The drawing keeps its style and loses just the link to the deleted template.
    if (truthy(record_field(plan, "clear"))) drawing_template_selection_by_shape_id_[shape_id(*shape)] = 0;
    const std::string kind = shape_tool_kind(*shape);
    // This reset covers the current theme mode. An id remembered for the other mode is found stale
    // and cleared later by _resolved_last_shape_template_id.
    if (_last_shape_template_id(kind) == template_id) _remember_last_shape_template(kind, 0);
  }
  refresh_drawing_focus_ui();
}

void ChartDrawingEditor::_reset_selected_shape_default_template() {
  const Json* shape = _selected_shape();
  if (!shape) return;
  const std::string kind = shape_tool_kind(*shape);
  if (kind.empty()) return;
  // The remembered template and the last settings are cleared before the default style is applied.
  // The update may save last settings again, and clearing after it would wipe what it had just
  // stored.
  _remember_last_shape_template(kind, 0);
  if (drawing_tool_templates_) {
    (void)capture("chart view: clear last settings",
                  [&] { drawing_tool_templates_->clear_last_settings(kind, _drawing_template_mode()); });
  }
  (void)_apply_selected_shape_updates(_default_template_settings(kind), Json(), true, "template_reset", 0);
}

}  // namespace vantrel::charting
