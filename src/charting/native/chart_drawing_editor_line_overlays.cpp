// The overlays of line drawings: a label and a price tag for horizontal
// lines and rays, a turned label and a time tag for vertical lines, a label
// along a trend line; and the text rules every label shares (direction
// mark, font family by glyphs, anchor by alignment). Labels are placed from
// plot coordinates, so the overlay refresh places them again after every
// view change; it finds them among the drawing's items and moves them.
#include <QFontMetricsF>
#include <QGraphicsScene>
#include <cmath>
#include <map>
#include <set>

#include "application/drawings/payloads.h"
#include "charting/native/annotation_label_item.h"
#include "charting/native/axis_tag_style.h"
#include "charting/native/chart_drawing_editor.h"
#include "charting/native/chart_themes.h"
#include "charting/native/drawing_item_cast.h"
#include "charting/native/last_price_overlay_item.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/policy/drawing_geometry.h"
#include "charting/native/time_axis_item.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "platform/plot/plot_scene.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/view_box.h"

namespace vantrel::charting {
namespace chart_drawing_editor_line_overlays_cpp {

// Gives nothing for JSON that is not a number and for NaN or infinity. _line_label_placement
// relies on this to refuse a price or ray start it cannot place.
std::optional<double> finite_number(const Json& value) {
  if (!value.is_number()) return std::nullopt;
  const double v = value.get<double>();
  return std::isfinite(v) ? std::optional(v) : std::nullopt;
}

// Draw order: a label stays below an axis tag even when selected (124 against 210), while
// selection raises both within their own band. Keep the bands apart when changing a value.
constexpr double kLabelZ = 118.0, kLabelSelectedZ = 124.0;
constexpr double kTagZ = 210.0, kTagSelectedZ = 214.0;

}  // namespace chart_drawing_editor_line_overlays_cpp

namespace ncvlno = chart_drawing_editor_line_overlays_cpp;

// --- Text rules -------------------------------------------------------------------------

bool ChartDrawingEditor::_text_contains_rtl_script(const QString& text) {
  for (const char32_t c : text.toUcs4())
    if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF))
      return true;
  return false;
}

QString ChartDrawingEditor::_display_text_for_render(const QString& text) {
  if (text.isEmpty() || !_text_contains_rtl_script(text)) return text;
  const QChar first = text.front();
  // A text that already opens with a direction mark or isolate keeps its own direction. A second
  // pass through here therefore changes nothing, since the mark is not added twice.
  if (first == QChar(0x200F) || first == QChar(0x200E) || first == QChar(0x2067) || first == QChar(0x2066))
    return text;
  // Under the Unicode direction rules the first strong character decides a paragraph's direction.
  // The invisible right-to-left mark in front makes it right-to-left even when the text begins
  // with a Latin word.
  return QChar(0x200F) + text;
}

// Glyph answers are kept per family and character: labels differ in their
// text far more often than in their letters.
bool ChartDrawingEditor::_font_supports_text(const QFont& font, const QString& text) {
  if (text.isEmpty()) return true;
  // Both maps are static, so every editor shares them and they last as long as the program.
  // Metrics are kept by family name alone: a font of another weight or size gets the answer of the
  // first one met.
  static std::map<QString, QFontMetricsF> metrics_by_family;
  static std::map<std::pair<QString, char32_t>, bool> glyphs;
  const QString family = font.family();
  auto metrics = metrics_by_family.find(family);
  if (metrics == metrics_by_family.end())
    metrics = metrics_by_family.emplace(family, QFontMetricsF(font)).first;
  for (const char32_t c : text.toUcs4()) {
    // Blanks and direction marks need no glyph of their own. Without this skip, the mark that
    // _display_text_for_render puts in front could rule out a family that has every visible
    // letter.
    if (QChar::isSpace(c) || c == 0x200F || c == 0x200E || c == 0x2067 || c == 0x2066) continue;
    auto known = glyphs.find({family, c});
    if (known == glyphs.end())
      known = glyphs.emplace(std::make_pair(family, c), metrics->second.inFontUcs4(c)).first;
    if (!known->second) return false;
  }
  return true;
}

// Tries the requested family first, then a fixed list chosen by script, and takes the first one
// with glyphs for the whole text. The request is a preference: a family lacking one letter gives
// way to a later one that has them all.
QString ChartDrawingEditor::_resolved_annotation_font_family(const Json& style, const QString& text) const {
  std::vector<QString> candidates;
  const Json& requested = record_field(style, "fontFamily");
  if (requested.is_string() && !trim(requested.get<std::string>()).empty())
    candidates.push_back(QString::fromStdString(trim(requested.get<std::string>())));
  const bool rtl = _text_contains_rtl_script(text);
  for (const char* family : rtl ? std::vector<const char*>{"Vazirmatn", "IRANSansX", "IRANSans", "B Nazanin",
                                                           "Tahoma", "Segoe UI", "Arial"}
                                : std::vector<const char*>{"Segoe UI", "Tahoma", "Arial"})
    candidates.emplace_back(family);
  std::set<QString> seen;
  for (const QString& family : candidates) {
    if (family.isEmpty() || !seen.insert(family.toCaseFolded()).second) continue;
    QFont font;
    font.setFamily(family);
    if (_font_supports_text(font, text)) return family;
  }
  // No family covers the text, so the first candidate is used: the request if there was one,
  // otherwise the head of the script's list. The fixed lists keep candidates from being empty, so
  // front() is valid.
  return candidates.front();
}

// A family that supports a text is looked up once per text and request.
QFont ChartDrawingEditor::_annotation_font(const Json& style, const QString& text) const {
  QFont font;
  font.setPointSize(_tool_label_font_size(style, {"fontSize"}));
  const Json& requested = record_field(style, "fontFamily");
  // The zero character separates request and text, so "Ab" with "c" and "A" with "bc" do not share
  // a key.
  const QString key =
      QString::fromStdString(requested.is_string() ? requested.get<std::string>() : "") + QChar(0) + text;
  auto it = annotation_font_families_.find(key);
  if (it == annotation_font_families_.end()) {
    // The cache is emptied whole once it passes 512 entries, so it holds at most 513. The iterator
    // from find() is dead after clear(), which is why the emplace assigns it anew.
    if (annotation_font_families_.size() > 512) annotation_font_families_.clear();
    it = annotation_font_families_.emplace(key, _resolved_annotation_font_family(style, text)).first;
  }
  if (!it->second.isEmpty()) font.setFamily(it->second);
  return font;
}

// --- Placement ----------------------------------------------------------------------------

double ChartDrawingEditor::_segment_text_rotation_degrees(double x1, double y1, double x2, double y2) const {
  // The plot-unit difference is only a fallback. Bars and prices have different scales, so the
  // angle seen on screen comes from scene positions and changes when the view is stretched.
  double dx = x2 - x1, dy = y2 - y1;
  const std::optional<QPointF> a = scene_.scene_pos_for_plot_point(x1, y1);
  const std::optional<QPointF> b = scene_.scene_pos_for_plot_point(x2, y2);
  if (a && b) {
    dx = b->x() - a->x();
    dy = b->y() - a->y();
  }
  if (std::abs(dx) <= 1e-9 && std::abs(dy) <= 1e-9) return 0.0;
  // The angle is folded into the range above -90 up to 90, so the text never stands on its head. A
  // line with dx -100 and dy -100 gives -135, then 45, the same as when drawn the other way; -90
  // becomes 90.
  double angle = std::atan2(dy, dx) * 180.0 / M_PI;
  while (angle > 90.0) angle -= 180.0;
  while (angle <= -90.0) angle += 180.0;
  return angle;
}

QPointF ChartDrawingEditor::_segment_text_anchor_point(double x1, double y1, double x2, double y2,
                                                       const std::string& align) const {
  if (align.empty() || align == "center") return {(x1 + x2) / 2.0, (y1 + y2) / 2.0};
  double length = std::hypot(x2 - x1, y2 - y1);
  const std::optional<QPointF> a = scene_.scene_pos_for_plot_point(x1, y1);
  const std::optional<QPointF> b = scene_.scene_pos_for_plot_point(x2, y2);
  if (a && b) length = std::hypot(b->x() - a->x(), b->y() - a->y());
  // About 18 pixels in from the end, but kept between 12 and 35 percent of the line. 100 px gives
  // 0.18; 400 px gives 0.045, raised to 0.12 or 48 px; 30 px gives 0.6, cut to 0.35. The floor of
  // 1.0 keeps a line of no length from dividing by zero.
  const double fraction = std::clamp(18.0 / std::max(1.0, length), 0.12, 0.35);
  const double f = align == "left" ? fraction : 1.0 - fraction;
  return {x1 + (x2 - x1) * f, y1 + (y2 - y1) * f};
}

// Where a line drawing's label goes, or nothing when it has none.
std::optional<LineLabelPlacement> ChartDrawingEditor::_line_label_placement(const Json& shape) const {
  const std::string kind = folded_kind(record_field(shape, "type"));
  const Json& style = record_field(shape, "style");
  const std::string text = trimmed_field(style, "text");
  double left = 0, right = 0, bottom = 0, top = 0;
  bool have_range = false;
  const plot::ViewRange r = scene_.plot()->viewBox()->viewRange();
  left = r[0][0], right = r[0][1], bottom = r[1][0], top = r[1][1];
  // False when a bound is NaN or infinite; the branches below then make up a range of their own,
  // so that a placement still comes out.
  have_range = std::isfinite(left) && std::isfinite(right) && std::isfinite(bottom) && std::isfinite(top);
  // The price and time axes cover the view's edges: labels keep to the data area.
  const QRectF data = scene_.plot_data_scene_rect();
  const std::optional<QPointF> top_left = scene_.scene_to_point(data.topLeft());
  const std::optional<QPointF> bottom_right = scene_.scene_to_point(data.bottomRight());
  // The data area can only narrow the view range. Scene y grows downwards while price grows
  // upwards, so the rectangle's top-left corner gives the lowest x and the highest price.
  if (have_range && data.isValid() && top_left && bottom_right) {
    left = std::max(left, top_left->x()), right = std::min(right, bottom_right->x());
    top = std::min(top, top_left->y()), bottom = std::max(bottom, bottom_right->y());
  }
  const double step = bars_.bar_step();
  const double move = bars_.price_min_move() == 0.0 ? 0.01 : bars_.price_min_move();
  LineLabelPlacement out;
  out.style = style;
  out.text = QString::fromStdString(text);
  const std::string align_default = kind == "hline" || kind == "ray" ? "right" : "center";
  const std::string valign_default = kind == "hline" || kind == "ray" ? "middle" : "top";
  std::string align = style_word(style, "textAlign");
  std::string valign = style_word(style, "textVAlign");
  if (align.empty()) align = align_default;
  if (valign.empty()) valign = valign_default;
  // The label's anchor follows the alignment that placed it, so a label at
  // the right edge ends inside the data area.
  out.style["textAlign"] = align;
  out.style["textVAlign"] = valign;
  if (kind == "hline" || kind == "ray") {
    const std::optional<double> price =
        ncvlno::finite_number(record_field(shape, kind == "hline" ? "p" : "p1"));
    // Nothing is returned for a price that cannot be read, nor for an hline at zero or below.
    // _build_line_overlay_items tests this result too, so such a drawing gets no price tag either.
    // An empty text still yields a placement, because the tag is needed without a label.
    if (!price || (kind == "hline" && *price <= 0.0)) return std::nullopt;
    if (!have_range) left = 0, right = std::max(20 * step, 20.0), bottom = *price - 1, top = *price + 1;
    if (kind == "ray") {
      const std::optional<double> t1 = ncvlno::finite_number(record_field(shape, "t1"));
      if (!t1) return std::nullopt;
      // The range is cut to the part of the ray in view, so a left or centred label lies on the
      // ray. If the ray starts beyond the right edge, the range becomes one bar (at least 1.0)
      // from its start, which keeps left below right.
      left = std::max(left, bars_.plot_x_for_time(*t1, false));
      if (right <= left) right = left + std::max(step, 1.0);
    }
    const double x_span = std::max({std::abs(right - left), 2 * step, 1.0});
    const double y_span = std::max({std::abs(top - bottom), 20 * move, 0.01});
    // Padding scales with the view but has a floor. With step 1, move 0.01 and a view 200 wide and
    // 50 high, x_pad is max(0.5, 4) = 4 and y_pad is max(0.02, 0.4) = 0.4, so a right, top label
    // for price 100 sits 4 before the edge at 100.4.
    const double x_pad = std::max(0.5 * step, 0.02 * x_span), y_pad = std::max(2 * move, 0.008 * y_span);
    out.x = align == "left" ? left + x_pad : align == "center" ? (left + right) / 2.0 : right - x_pad;
    out.price = valign == "top" ? *price + y_pad : valign == "bottom" ? *price - y_pad : *price;
    out.cut_line = valign == "middle";
  } else if (kind == "vline") {
    const double x = bars_.plot_x_for_time(to_number_or(record_field(shape, "t"), 0.0), false);
    if (!have_range) left = x - 10 * step, right = x + 10 * step, bottom = 0, top = 1;
    const double x_span = std::max({std::abs(right - left), 2 * step, 1.0});
    const double y_span = std::max({std::abs(top - bottom), 20 * move, 0.01});
    // Here the label's height follows the view, as the line has no price: with 100 to 150 visible
    // and move 0.01, y_pad is max(0.02, 2) = 2 and a top label sits at 148.
    const double x_pad = std::max(0.65 * step, 0.018 * x_span), y_pad = std::max(2 * move, 0.04 * y_span);
    out.x = align == "left" ? x - x_pad : align == "right" ? x + x_pad : x;
    out.price = valign == "bottom" ? bottom + y_pad : valign == "middle" ? (bottom + top) / 2.0 : top - y_pad;
    out.rotation = 90.0;
    out.cut_line = align == "center";
  } else if (kind == "trend") {
    if (text.empty()) return std::nullopt;
    const double x1 = bars_.plot_x_for_time(to_number_or(record_field(shape, "t1"), 0.0), false);
    const double x2 = bars_.plot_x_for_time(to_number_or(record_field(shape, "t2"), 0.0), false);
    const double y1 = to_number_or(record_field(shape, "p1"), 0.0);
    const double y2 = to_number_or(record_field(shape, "p2"), 0.0);
    if (!have_range) bottom = std::min(y1, y2) - 1, top = std::max(y1, y2) + 1;
    const double y_span = std::max({std::abs(top - bottom), 20 * move, 0.01});
    const double y_pad = std::max(2 * move, 0.01 * y_span);
    out.rotation = _segment_text_rotation_degrees(x1, y1, x2, y2);
    const QPointF point = _segment_text_anchor_point(x1, y1, x2, y2, align);
    out.x = point.x();
    out.price = valign == "bottom" ? point.y() - y_pad : valign == "middle" ? point.y() : point.y() + y_pad;
    out.cut_line = valign == "middle";
    // The alignment chose the point along the line; the label centres on it.
    out.style["textAlign"] = "center";
    out.style["textVAlign"] = valign;
  } else {
    return std::nullopt;
  }
  return out;
}

void ChartDrawingEditor::_update_annotation_text_item(AnnotationLabelItem* label,
                                                      const LineLabelPlacement& at, bool selected) {
  if (!label) return;
  const QString display = _display_text_for_render(at.text);
  if (display.trimmed().isEmpty()) {
    label->hide();
    return;
  }
  std::string align = style_word(at.style, "textAlign");
  std::string valign = style_word(at.style, "textVAlign");
  if (align.empty()) align = "center";
  if (valign.empty()) valign = "middle";
  AnnotationLabelState state;
  const bool vertical = std::abs(std::fmod(std::abs(at.rotation), 180.0) - 90.0) <= 0.001;
  if (vertical) {
    // On a turned label the text runs along the screen's vertical, so the two alignments trade
    // places: the vertical word picks the spot along the text and the horizontal word the spot
    // across it.
    state.anchor_x = valign == "top" ? 0.0 : valign == "middle" ? 0.5 : 1.0;
    state.anchor_y = align == "left" ? 1.0 : align == "center" ? 0.5 : 0.0;
  } else {
    // The anchor is the part of the label that sits on the point, as a share of its size. For
    // align right it is 1.0, so the text ends there; for valign top it is also 1.0, so the label's
    // lower edge rests on the padded price and the label stands above the line.
    state.anchor_x = align == "left" ? 0.0 : align == "center" ? 0.5 : 1.0;
    state.anchor_y = valign == "top" ? 1.0 : valign == "middle" ? 0.5 : 0.0;
  }
  state.text = display;
  state.font = _annotation_font(at.style, display);
  state.text_color = _style_color(at.style, {"textColor"}, chart_theme(look_.theme().toStdString()).text);
  const std::optional<QPointF> scene = scene_.scene_pos_for_plot_point(at.x, at.price);
  state.scene_pos = scene ? *scene : QPointF(at.x, at.price);
  state.rotation_deg = at.rotation;
  state.show_fill = at.cut_line;
  QColor fill = look_.background_color();
  fill.setAlpha(at.cut_line ? 230 : 0);
  state.fill_color = fill;
  state.padding_y = 0.0;
  state.opacity = style_opacity(at.style);
  state.z_value = selected ? ncvlno::kLabelSelectedZ : ncvlno::kLabelZ;
  label->set_state(state);
  label->show();
}

// --- Builders -----------------------------------------------------------------------------

QColor ChartDrawingEditor::_line_tag_color(const Json& style) const {
  return _style_color(style, {"strokeColor"}, chart_theme(look_.theme().toStdString()).selection);
}

void ChartDrawingEditor::_sync_line_tag(QGraphicsItem* tag, const Json& shape, bool selected) {
  const std::string kind = folded_kind(record_field(shape, "type"));
  const Json& style = record_field(shape, "style");
  const QColor colour = _line_tag_color(style);
  const QColor text_colour(look_.last_price_text_color());
  // The tag's class, not the shape's type, selects the branch. The builder and the in-place
  // refresh both come through here, so a new tag and a moved one get colours, text and layer the
  // same way.
  if (auto* price_tag = graphics_cast<LastPriceOverlayItem>(tag)) {
    LastPriceOverlayItem::State state;
    state.price = to_number_or(record_field(shape, kind == "ray" ? "p1" : "p"), 0.0);
    state.price_text = bars_.format_price(*state.price);
    state.line_color = state.fill_color = colour;
    state.text_color = text_colour;
    state.visible = true;
    price_tag->set_state(state);
  } else if (auto* time_tag = graphics_cast<TimeAxisOverlayItem>(tag)) {
    TimeAxisOverlayItem::State state;
    state.time_value = to_number_or(record_field(shape, "t"), 0.0);
    state.time_text = look_.format_crosshair_time_value(*state.time_value);
    state.line_color = state.fill_color = colour;
    state.text_color = text_colour;
    state.visible = true;
    time_tag->set_state(state);
  } else {
    return;
  }
  tag->setZValue(selected ? ncvlno::kTagSelectedZ : ncvlno::kTagZ);
  tag->setOpacity(style_opacity(style));
}

// Builds the overlays new and adds them to the scene, which owns them from addItem on. The
// returned pointers, label before tag, let _sync_line_overlays find the items again by class.
std::vector<QGraphicsItem*> ChartDrawingEditor::_build_line_overlay_items(const Json& shape, bool selected) {
  const std::string kind = folded_kind(record_field(shape, "type"));
  const Json& style = record_field(shape, "style");
  const bool pending = kind == "hline" && shape_tag(shape) == "trade_pending_order";
  if (pending && style_word(style, "role") == "order") return {};
  // A state other than "draft" counts as placed, a missing one included. A placed level goes
  // without its label here but still gets a price tag.
  const bool placed_level = pending && style_word(style, "state") != "draft";
  if ((kind == "hline" || kind == "ray") && !_line_label_placement(shape)) return {};
  std::vector<QGraphicsItem*> out;
  QGraphicsScene* scene = scene_.plot()->plotScene();
  // A pending order's level lines carry their label beside their remove button.
  if (const std::optional<LineLabelPlacement> at = _line_label_placement(shape);
      !placed_level && at && !at->text.isEmpty()) {
    auto* label = new AnnotationLabelItem();
    scene->addItem(label);
    _update_annotation_text_item(label, *at, selected);
    out.push_back(label);
  }
  if (kind == "trend") return out;
  QGraphicsItem* tag = nullptr;
  if (kind == "vline") {
    auto* time_tag = new TimeAxisOverlayItem(&view_, true);
    time_tag->set_display_scale(look_.display_scale("axisTagsScale", 1.0));
    tag = time_tag;
  } else {
    auto* price_tag = new LastPriceOverlayItem(&view_, true);
    price_tag->set_display_scale(look_.display_scale("axisTagsScale", 1.0));
    tag = price_tag;
  }
  scene->addItem(tag);
  _sync_line_tag(tag, shape, selected);
  out.push_back(tag);
  return out;
}

// In place: the label and tag move with the view and the live shape; false
// when the overlays must be built again (a label came or went).
bool ChartDrawingEditor::_sync_line_overlays(const std::string& shape_id, DrawingItemRecord& record,
                                             const Json& shape) {
  const std::string& kind = record.type;
  if (kind != "hline" && kind != "vline" && kind != "ray" && kind != "trend") return true;
  const bool selected = shape_id == selected_drawing_id_ && shape_id != moving_drawing_id_;
  const std::optional<LineLabelPlacement> at = _line_label_placement(shape);
  const bool wants_label = at && !at->text.isEmpty();
  bool has_label = false;
  // Index 0 is passed over; overlays are sought from the second item on and told apart by class,
  // so their order does not matter.
  for (std::size_t i = 1; i < record.items.size(); ++i) {
    QGraphicsItem* item = record.items[i];
    if (auto* label = graphics_cast<AnnotationLabelItem>(item)) {
      has_label = true;
      if (wants_label) _update_annotation_text_item(label, *at, selected);
    } else if (graphics_cast<LastPriceOverlayItem>(item) || graphics_cast<TimeAxisOverlayItem>(item)) {
      _sync_line_tag(item, shape, selected);
    }
  }
  // Labels and tags that could be updated have been by now. Text removed from a shape leaves its
  // old label untouched, and the mismatch tells the caller to build again.
  return has_label == wants_label;
}

}  // namespace vantrel::charting
