/*
 * Draws trade records on the plot, either as a ladder of risk levels or as a plain line from entry
 * to exit. The records are kept as JSON, and each rebuild turns them into items under one group,
 * using the current bars and theme. A rebuild first moves the old items into a spare pool, lets
 * the builders take from it, then removes what is left over. The builders read a whole record
 * before they make any item, so a record with a bad value draws nothing.
 */
#include "charting/native/chart_history_overlays.h"

#include <QColor>
#include <QGraphicsObject>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

#include "charting/native/chart_themes.h"
#include "charting/native/history_overlay_policy.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/policy/drawing_style.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "platform/plot/curve_item.h"
#include "platform/plot/graphics_object.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/scatter_item.h"
#include "platform/plot/text_item.h"

namespace vantrel::charting {
namespace chart_history_overlays_cpp {

// Over the candles, under the open-position lines.
constexpr double kZ = 125.0;
// In scene pixels, compared with the vertical gap between neighbouring labels.
constexpr double kStackPx = 12.0;

// A record's values: a missing one takes its default; one that is present
// but no number spoils the record, which then draws nothing.
struct Reader {
  // Held by reference, so the record must outlive the reader.
  const Json& record;
  bool spoiled = false;

  // A bad value also returns the fallback, which lets a builder read every field and check spoiled
  // once at the end. Booleans are refused explicitly and count as no number.
  double number(const char* key, double fallback) {
    const Json& value = json_member(record, key);
    if (value.is_null()) return fallback;
    const std::optional<double> n = value.is_boolean() ? std::nullopt : to_finite(value);
    if (!n) spoiled = true;
    return n.value_or(fallback);
  }
  // Zero means the same as missing here. Fractions are cut off: 2.9 counts as 2.
  long long count(const char* key, long long fallback) {
    const double n = number(key, 0.0);
    return n == 0.0 ? fallback : (long long)n;
  }
  // An empty string is present and is returned as it is, without the fallback.
  std::string text(const char* key, const char* fallback) {
    const Json& value = json_member(record, key);
    if (value.is_string()) return value.get<std::string>();
    if (!value.is_null()) spoiled = true;
    return fallback;
  }
  // Names and codes that QColor cannot parse spoil the record, as does any value that is neither a
  // string nor null.
  QColor color(const char* key, const QColor& fallback) {
    const Json& value = json_member(record, key);
    if (value.is_null()) return fallback;
    const QColor c = value.is_string() ? QColor(QString::fromStdString(trim(value.get<std::string>()))) : QColor();
    if (!c.isValid()) spoiled = true;
    return c.isValid() ? c : fallback;
  }
};

QList<qreal> dash_dot() {
  QList<qreal> out;
  const Json dash = dash_pattern_for_line_style_id("dash_dot");
  if (dash.is_array() && !dash.empty()) {
    for (const Json& v : dash) out.append(v.get<double>());
  } else {
    out = {6, 3, 1, 3};
  }
  // Qt wants dash patterns in pairs of dash and gap, so an odd list gets a final gap of 1.
  if (out.size() % 2) out.append(1.0);
  return out;
}

QPen line_pen(const QColor& color, Qt::PenStyle style, const QList<qreal>& pattern = {}) {
  QPen pen(color, 1.0);
  pen.setCosmetic(true);
  if (!pattern.isEmpty()) {
    // Setting a pattern switches the pen to a custom dash line by itself, so the style argument
    // matters only without a pattern.
    pen.setDashPattern(pattern);
  } else {
    pen.setStyle(style);
  }
  return pen;
}

// Holds one rebuild's items: they join the plot, and leave it, as one.
class OverlayGroup final : public QGraphicsObject {
 public:
  // The group paints nothing of its own, so its bounds are empty; its children have their own.
  QRectF boundingRect() const override { return {}; }
  void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}
};

// One horizontal line of the ladder, with the label drawn at its right end.
struct Level {
  std::string name;
  double price = 0.0;
  QColor color;
};

}  // namespace chart_history_overlays_cpp
namespace cho = chart_history_overlays_cpp;

ChartHistoryOverlays::ChartHistoryOverlays(NativeChartView& view)
    : view_(view), bars_(view.bars()), look_(view.look()), scene_(view.scene()) {}

void ChartHistoryOverlays::set_history_trade_overlays(const Json& records) {
  // Entries that are not objects are dropped. Input that is no array leaves an empty list, which
  // the rebuild treats as a clear.
  Json copies = Json::array();
  if (records.is_array())
    for (const Json& r : records)
      if (r.is_object()) copies.push_back(r);
  payloads_ = std::move(copies);
  _rebuild_history_trade_overlays_from_payloads();
}

// Draws the kept records again, so that their positions and default colours follow the present
// bars and theme.
void ChartHistoryOverlays::refresh_history_trade_overlays() {
  if (payloads_.empty()) return;
  _rebuild_history_trade_overlays_from_payloads();
}

void ChartHistoryOverlays::clear_history_trade_overlays() {
  // The records go too, otherwise the next refresh would bring the overlays back.
  payloads_ = Json::array();
  _clear_history_trade_overlay_items();
}

std::vector<QGraphicsItem*> ChartHistoryOverlays::items() const {
  std::vector<QGraphicsItem*> out;
  out.reserve(items_.size());
  // The pointers turn null when an item is deleted elsewhere, so those are skipped.
  for (const QPointer<QGraphicsObject>& item : items_)
    if (item) out.push_back(item.data());
  return out;
}

std::vector<QGraphicsItem*> ChartHistoryOverlays::tracked_items() const {
  std::vector<QGraphicsItem*> out = items();
  if (group_) out.push_back(group_.data());
  return out;
}

void ChartHistoryOverlays::_clear_history_trade_overlay_items() {
  // The group takes its items with it.
  if (group_) scene_.remove_item(group_.data());
  // Both the group and the item list are reset, since a null group is what makes the next rebuild
  // start afresh.
  group_.clear();
  items_.clear();
}

void ChartHistoryOverlays::_drop_history_trade_overlay_item(QGraphicsObject* item) {
  if (item) scene_.remove_item(item);
}

void ChartHistoryOverlays::_rebuild_history_trade_overlays_from_payloads() {
  // A group the plot no longer holds starts again.
  if (payloads_.empty() || (group_ && !group_->scene())) _clear_history_trade_overlay_items();
  if (payloads_.empty()) return;
  // The items drawn last time are set again: items joining or leaving a
  // shown plot cost far more than moving them.
  spare_ = {};
  // Sorted by kind because a spare can only stand in for an item of its own class.
  for (const QPointer<QGraphicsObject>& item : items_) {
    if (!item) continue;
    if (auto* c = qobject_cast<plot::CurveItem*>(item.data()))
      spare_.lines.push_back(c);
    else if (auto* t = qobject_cast<plot::TextItem*>(item.data()))
      spare_.texts.push_back(t);
    else if (auto* d = qobject_cast<plot::ScatterItem*>(item.data()))
      spare_.dots.push_back(d);
  }
  items_.clear();
  // A first build happens off the scene and joins it once.
  const bool fresh = !group_;
  // Setting group_ now keeps add() from making a group and putting it on the plot early; the plot
  // gets the filled group at the end.
  if (fresh) {
    auto* group = new cho::OverlayGroup();
    group->setZValue(cho::kZ);
    group_ = group;
  }
  for (const Json& record : payloads_) {
    // Case and outer spaces do not matter, so " RR " is read as rr. Any other kind draws nothing.
    const std::string kind = to_lower(trim(to_text(json_member(record, "kind"))));
    // Items from this index on belong to the current record, which is how a failed one is taken
    // back.
    const std::size_t before = items_.size();
    const bool built = capture("chart view: history overlay", [&] {
      if (kind == "rr") {
        (void)_build_history_rr_overlay(record);
      } else if (kind == "no_sl") {
        (void)_build_history_simple_overlay(record);
      }
    });
    // A record that failed half-way leaves nothing of it.
    if (!built) {
      for (std::size_t i = before; i < items_.size(); ++i) _drop_history_trade_overlay_item(items_[i].data());
      items_.resize(before);
    }
  }
  // Spares from the next index on were not taken: with five old lines and three needed, the last
  // two are removed.
  for (std::size_t i = spare_.next_line; i < spare_.lines.size(); ++i)
    _drop_history_trade_overlay_item(spare_.lines[i]);
  for (std::size_t i = spare_.next_text; i < spare_.texts.size(); ++i)
    _drop_history_trade_overlay_item(spare_.texts[i]);
  for (std::size_t i = spare_.next_dots; i < spare_.dots.size(); ++i)
    _drop_history_trade_overlay_item(spare_.dots[i]);
  spare_ = {};
  // Items stack in the order of the records, whichever item was reused.
  for (std::size_t i = 0; i < items_.size(); ++i) items_[i]->setZValue(double(i));
  // An empty group is not kept, so the next rebuild begins with a fresh one.
  if (items_.empty()) return _clear_history_trade_overlay_items();
  if (fresh) scene_.plot()->addItem(group_.data(), true);
}

long long ChartHistoryOverlays::_history_overlay_time_for_payload(const Json& record, std::string_view key,
                                                                  std::optional<double> price) const {
  return history_overlay_time_for_payload(record, key, price, bars_.all(), bars_.timeframe_seconds(),
                                          bars_.price_min_move());
}

plot::CurveItem* ChartHistoryOverlays::line() {
  // The index moves on with each call, so a spare is handed out once per rebuild. It still has its
  // old look and place, which the caller must overwrite.
  if (spare_.next_line < spare_.lines.size()) return spare_.lines[spare_.next_line++];
  return new plot::CurveItem();
}

plot::TextItem* ChartHistoryOverlays::text() {
  if (spare_.next_text < spare_.texts.size()) return spare_.texts[spare_.next_text++];
  return new plot::TextItem();
}

plot::ScatterItem* ChartHistoryOverlays::dots() {
  if (spare_.next_dots < spare_.dots.size()) return spare_.dots[spare_.next_dots++];
  return new plot::ScatterItem();
}

plot::CurveItem* ChartHistoryOverlays::segment(double x1, double y1, double x2, double y2, const QPen& pen) {
  plot::CurveItem* item = line();
  // Pen and data are both set each time, because a reused line still carries those of its last
  // use.
  item->setPen(pen);
  item->setData(QList<QPointF>{QPointF(x1, y1), QPointF(x2, y2)});
  return item;
}

plot::TextItem* ChartHistoryOverlays::label(const std::string& text, const QColor& color, QPointF anchor,
                                            double x, double y) {
  // The parameter hides the method of the same name, hence the explicit this.
  plot::TextItem* item = this->text();
  item->setText(QString::fromStdString(text), color);
  item->setAnchor(anchor);
  item->setPos(x, y);
  return item;
}

// Puts an item under the group and lists it twice: in items_ for the next rebuild and in out for
// the caller.
void ChartHistoryOverlays::add(QGraphicsObject* item, std::vector<QGraphicsItem*>& out) {
  // A builder called on its own adds its group to the plot at once.
  if (!group_) {
    auto* group = new cho::OverlayGroup();
    group->setZValue(cho::kZ);
    group_ = group;
    scene_.plot()->addItem(group, true);
  }
  // A reused item is already a child of the group and was set up when it first joined. Without
  // mouse buttons or hover, the overlays leave the pointer to whatever lies beneath.
  if (item->parentItem() != group_.data()) {
    item->setAcceptedMouseButtons(Qt::NoButton);
    item->setAcceptHoverEvents(false);
    item->setParentItem(group_.data());
    // Joining a shown plot: its pixel size is known only now.
    if (group_->scene())
      if (auto* object = qobject_cast<plot::GraphicsObject*>(item)) object->viewTransformChanged();
  }
  items_.emplace_back(item);
  out.push_back(item);
}

// Draws the stop, the entry and up to three targets as dash-dot lines, then the closing mark and
// the recorded stop and target points.
std::vector<QGraphicsItem*> ChartHistoryOverlays::_build_history_rr_overlay(const Json& record) {
  const ChartTheme& palette = chart_theme(look_.theme().toStdString());
  cho::Reader read{record};
  const double entry = read.number("entry", 0.0);
  const double stop = read.number("stop", 0.0);
  double exit = read.number("exit", 0.0);
  // A missing or zero exit puts the closing mark at the entry price.
  if (exit == 0.0) exit = entry;
  const QColor result = read.color("result_color", palette.neutral);
  // Without its own colour the ladder takes the result's colour, and the theme's bull colour when
  // the record has neither.
  const bool has_result = !json_member(record, "result_color").is_null();
  const QColor rr_color = read.color("rr_line_color", has_result ? result : palette.bull);
  const QColor entry_color = read.color("entry_color", palette.accent);
  const std::string close_text = read.text("close_marker_text", "•");
  const bool buy = to_lower(trim(to_text(json_member(record, "side")))) == "buy";
  const long long span = std::max<long long>(1, read.count("candles", 3));
  // Held between 1 and 3: a request for 7 gives three targets, and -2 gives one.
  const long long shown = std::clamp<long long>(read.count("tp_levels_visible", 1), 1, 3);
  // Checked after the last read and before any item is made, so nothing has to be undone.
  if (read.spoiled) return {};
  const double risk = std::fabs(entry - stop);
  const long long open_time = _history_overlay_time_for_payload(record, "open_time", entry);
  // Written as a negation so that a NaN risk is refused along with zero. An open time of 0 means
  // there is no place to start the lines.
  if (!(risk > 0.0) || open_time == 0) return {};
  const long long close_time = _history_overlay_time_for_payload(record, "close_time", exit);

  const double open_x = bars_.plot_x_for_time(double(open_time), false);
  const double bar_step = std::max(bars_.bar_step(), 0.000001);
  // With an open x of 1000, a bar step of 60 and a span of 3 the lines end at 1180. The closing
  // mark goes there too when the record has no close time.
  const double end_x = open_x + double(span) * bar_step;
  const double close_x = close_time > 0 ? bars_.plot_x_for_time(double(close_time), false) : end_x;

  std::vector<cho::Level> levels{{"S", stop, rr_color}, {"E", entry, entry_color}};
  // Each target lies one more risk away from the entry. A buy at 100 with its stop at 98 gets 102,
  // 104 and 106; a sell at 100 with its stop at 102 gets 98, 96 and 94.
  for (long long n = 1; n <= shown; ++n)
    levels.push_back({std::to_string(n), buy ? entry + double(n) * risk : entry - double(n) * risk, rr_color});

  // Labels closer than the stacking distance go side by side.
  std::vector<double> ys(levels.size());
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const std::optional<QPointF> at = scene_.scene_pos_for_plot_point(end_x, levels[i].price);
    ys[i] = at ? at->y() : 20.0 * double(i);
  }
  std::vector<std::size_t> order(levels.size());
  std::iota(order.begin(), order.end(), 0);
  // Labels are compared from top to bottom, and a stable sort keeps the ladder's order where two
  // share a height.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return ys[a] < ys[b]; });
  std::vector<int> stack(levels.size(), 0);
  // Each label is compared with the one just above it, so chains build up: heights 100, 110 and
  // 120 give columns 0, 1 and 2, while 100, 105 and 130 give 0, 1 and 0.
  for (std::size_t k = 1; k < order.size(); ++k)
    if (std::fabs(ys[order[k]] - ys[order[k - 1]]) < cho::kStackPx) stack[order[k]] = stack[order[k - 1]] + 1;
  // Seven tenths of a bar per column, with a floor so that columns stay apart when bars are very
  // narrow in plot units.
  const double label_step = std::max(bar_step * 0.7, 0.35);

  std::vector<QGraphicsItem*> out;
  const QList<qreal> pattern = cho::dash_dot();
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const cho::Level& level = levels[i];
    add(segment(open_x, level.price, end_x, level.price,
                cho::line_pen(level.color, Qt::CustomDashLine, pattern)),
        out);
    // Anchored at its left edge, so the text starts at the line's end and moves right by its
    // column.
    add(label(level.name, level.color, QPointF(0.0, 0.5), end_x + double(stack[i]) * label_step, level.price),
        out);
  }
  add(label(close_text, result, QPointF(0.5, 0.5), close_x, exit), out);

  for (const char* key : {"sl_points", "tp_points"}) {
    const Json& points = json_member(record, key);
    if (!points.is_array()) continue;
    QList<QPointF> dots;
    for (const Json& point : points) {
      if (!point.is_object()) continue;
      const long long t = _history_overlay_time_for_payload(point, "time");
      const std::optional<double> value = to_finite(json_member(point, "value"));
      // A bad point is left out on its own and does not spoil the record, unlike the fields read
      // above.
      if (t <= 0 || !value) continue;
      dots.append(QPointF(bars_.plot_x_for_time(double(t), false), *value));
    }
    if (dots.isEmpty()) continue;
    // The local list hides the method of the same name, hence the explicit this.
    plot::ScatterItem* scatter = this->dots();
    scatter->setSize(truthy(json_member(record, "highlighted")) ? 6.0 : 4.0);
    QPen pen(rr_color);
    pen.setCosmetic(true);
    scatter->setPen(pen);
    scatter->setBrush(rr_color);
    scatter->setData(dots);
    add(scatter, out);
  }
  return out;
}

// Draws a dashed line from entry to exit with a marker at each end, for records without a stop to
// measure risk by. Here an exit of 0 is taken as given and not replaced by the entry.
std::vector<QGraphicsItem*> ChartHistoryOverlays::_build_history_simple_overlay(const Json& record) {
  const ChartTheme& palette = chart_theme(look_.theme().toStdString());
  cho::Reader read{record};
  const double entry = read.number("entry", 0.0);
  const double exit = read.number("exit", 0.0);
  const QColor result = read.color("result_color", palette.neutral);
  const QColor neutral = read.color("neutral_color", palette.neutral);
  const std::string entry_text = read.text("entry_marker_text", "▲");
  const std::string close_text = read.text("close_marker_text", "▼");
  // As in the ladder, all fields are read before the first item is made.
  if (read.spoiled) return {};
  const long long open_time = _history_overlay_time_for_payload(record, "open_time", entry);
  const long long close_time = _history_overlay_time_for_payload(record, "close_time", exit);
  const double open_x = bars_.plot_x_for_time(double(open_time), false);
  const double close_x = bars_.plot_x_for_time(double(close_time), false);
  std::vector<QGraphicsItem*> out;
  add(segment(open_x, entry, close_x, exit, cho::line_pen(neutral, Qt::DashLine)), out);
  // The entry marker shares the line's neutral colour; the result colour is kept for the closing
  // marker.
  add(label(entry_text, neutral, QPointF(0.5, 0.5), open_x, entry), out);
  add(label(close_text, result, QPointF(0.5, 0.5), close_x, exit), out);
  return out;
}

}  // namespace vantrel::charting
