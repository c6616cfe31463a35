// The bracket drag: a press on a position's entry line or a placed pending
// order's line, dragged up or down, sets that trade's stop loss or take
// profit at the release, creating the level line or moving the one there.
#include <QPen>
#include <cmath>

#include "application/drawings/payloads.h"
#include "application/trading_runtime/trade_rays_core.h"
#include "charting/native/candle_item.h"
#include "charting/native/chart_drawing_editor.h"
#include "charting/native/chart_trade_lines.h"
#include "charting/native/chart_trade_tools.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/policy/drawing_geometry.h"
#include "charting/native/policy/drawing_history.h"
#include "charting/native/policy/drawing_style.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "platform/plot/infinite_line.h"
#include "platform/plot/plot_geometry.h"
#include "platform/plot/plot_widget.h"

namespace vantrel::charting {
namespace chart_trade_bracket_cpp {

// The largest vertical distance, in scene units, between pointer and line that still counts as a
// hit; exactly 6 is included.
constexpr double kEntryHitPx = 6.0;
// The vertical travel that turns a press into a drag; below it a release writes nothing.
constexpr double kStartPx = 3.0;
const char* const kStopColor = "#FF3B30";
const char* const kTakeColor = "#34C759";

std::string style_text(const Json& shape, const char* key) {
  return trim(to_text(record_field(record_field(shape, "style"), key)));
}

std::string style_word(const Json& shape, const char* key) { return to_lower(style_text(shape, key)); }

// The lines a bracket can be pulled from: the entry line of a position, or the order line of a
// pending order that is not a draft. A pending line without a state passes. Stop and take-profit
// lines have another role and are refused, so they do not start a bracket of their own.
bool is_entry_or_order_line(const Json& shape) {
  if (!shape.is_object() || to_lower(trim(to_text(record_field(shape, "type")))) != "hline") return false;
  const std::string tag = to_lower(shape_tag(shape));
  const std::string role = style_word(shape, "role");
  if (tag == "trade_sltp") return role == "entry";
  return tag == "trade_pending_order" && role == "order" && style_word(shape, "state") != "draft";
}

// A positive order_ticket wins, else ticket, else 0: order_ticket 0 with ticket 812 gives 812. The
// fallback is not checked for its sign, so callers that need a real ticket test for more than 0.
long long order_ticket(const Json& style) {
  const Json& order = record_field(style, "order_ticket");
  const long long t = to_int(order).value_or(0);
  return t > 0 ? t : to_int(record_field(style, "ticket")).value_or(0);
}

// Letters and digits kept, every other character a "-", ends trimmed; long
// texts end in a hash (the trade-rays manager's rule).
std::string slug(const std::string& text, const char* fallback) {
  const std::string trimmed = trim(text);
  const std::string out = trade_rays::uid_slug(trimmed);
  // The slug "trade" has two sources: a text that really reads so, and a text with nothing to
  // keep. The caller's fallback replaces it in the second case, when the text holds no letter or
  // digit.
  if (out == "trade") {
    const QString q = QString::fromStdString(trimmed);
    const bool any = std::any_of(q.begin(), q.end(), [](QChar c) { return c.isLetterOrNumber(); });
    if (!any) return fallback;
  }
  return out;
}

// Any role other than "sl" gets the take-profit colour. The cosmetic pen keeps its width on screen
// whatever the zoom of the plot.
QPen bracket_pen(const std::string& role) {
  QPen pen(QColor(role == "sl" ? kStopColor : kTakeColor));
  pen.setWidthF(1.0);
  pen.setDashPattern({2.0, 4.0});
  return plot::cosmeticPen(pen);
}

}  // namespace chart_trade_bracket_cpp

namespace ctb = chart_trade_bracket_cpp;

// For a buy with reference 100, a price of 98 is "sl" and 103 is "tp"; for a sell it is the
// reverse. A price equal to the reference is "tp" on both sides, and any side other than "sell"
// counts as a buy.
std::string trade_bracket_role_for_price(const std::string& side, double reference, double price) {
  if (side == "sell") return price > reference ? "sl" : "tp";
  return price < reference ? "sl" : "tp";
}

// Derives the level's id from its entry, so the same trade and role give the same id each time:
// "trade-ab12-entry" with "sl" becomes "trade-ab12-sl". Both endings are 6 characters long, and an
// id that is nothing but the ending is not cut, since no name would remain.
std::string trade_bracket_level_id(const Json& entry_shape, const std::string& role) {
  const std::string id = trim(shape_id(entry_shape));
  for (const char* ending : {"-entry", "-order"})
    if (id.size() > 6 && id.compare(id.size() - 6, 6, ending) == 0) return id.substr(0, id.size() - 6) + "-" + role;
  // Without such an ending the id comes from the first of these that is there: a pending order's
  // client tag, the uid, the ticket, and at last the fixed word "position".
  const Json& style = record_field(entry_shape, "style");
  const std::string client_tag = ctb::style_text(entry_shape, "client_tag");
  if (to_lower(shape_tag(entry_shape)) == "trade_pending_order" && !client_tag.empty())
    return "pending-" + ctb::slug(client_tag, "pending") + "-" + role;
  const std::string uid = ctb::style_text(entry_shape, "uid");
  if (!uid.empty()) return "trade-" + ctb::slug(uid, "trade") + "-" + role;
  const long long ticket = ctb::order_ticket(style);
  return "trade-" + (ticket != 0 ? std::to_string(ticket) : std::string("position")) + "-" + role;
}

// --- Finding and starting ---------------------------------------------------------------

const Json* ChartTradeTools::trade_entry_shape_at_scene_pos(std::optional<QPointF> scene_pos) const {
  // The result points into one of the two payloads, so it holds only until those shapes are
  // replaced; start_trade_bracket_drag keeps the id instead. Just the vertical distance counts, as
  // the lines run across the whole plot.
  if (!scene_pos) return nullptr;
  const QRectF data = scene_.plot_data_scene_rect();
  // Action controls on a trade line lie within reach of that line, so a point that hits one is
  // left to them.
  if (data.isNull() || !data.contains(*scene_pos) || lines_.scene_hits_managed_trade_action(*scene_pos))
    return nullptr;
  const Json* best = nullptr;
  double best_distance = ctb::kEntryHitPx;
  bool found = false;
  for (const Json* payload : {&lines_.trade_positions_payload(), &editor_.drawings_payload()}) {
    const Json& shapes = record_field(*payload, "shapes");
    if (!shapes.is_array()) continue;
    for (const Json& shape : shapes) {
      if (!ctb::is_entry_or_order_line(shape)) continue;
      const std::optional<double> price = to_finite(record_field(shape, "p"));
      if (!price) continue;
      const std::optional<double> y = scene_.scene_y_for_price(*price);
      if (!y) continue;
      const double distance = std::fabs(*y - scene_pos->y());
      // The found flag lets the first line in at exactly 6, which a bare comparison with
      // best_distance would refuse. After that a line has to be strictly nearer, so on a tie the
      // earlier one stays, with positions scanned before drawings.
      if (distance <= ctb::kEntryHitPx && (!found || distance < best_distance)) {
        best = &shape;
        best_distance = distance;
        found = true;
      }
    }
  }
  return best;
}

// Checks everything before it touches bracket_, so a refused start leaves the state as it was. It
// needs a price and a ticket above 0 and a symbol, which may come from the chart when the shape
// has none.
bool ChartTradeTools::start_trade_bracket_drag(const Json& shape, QPointF scene_pos) {
  if (!ctb::is_entry_or_order_line(shape)) return false;
  const Json& style = record_field(shape, "style");
  const double entry = to_finite(record_field(shape, "p")).value_or(0.0);
  const long long ticket = ctb::order_ticket(style);
  std::string symbol = ctb::style_text(shape, "symbol");
  if (symbol.empty()) symbol = trim(to_std(bars_.symbol()));
  if (entry <= 0 || ticket <= 0 || symbol.empty()) return false;
  bracket_ = BracketDrag{};
  bracket_.active = true;
  // The id is kept and not the shape, because the payload can be replaced during the drag;
  // finish_trade_bracket_drag looks the shape up again.
  bracket_.source_id = trim(shape_id(shape));
  const std::string side = ctb::style_word(shape, "side");
  const std::string text = ctb::style_word(shape, "text");
  // Without a clear side the line's text decides, already in lower case here: "sell 0.10" gives a
  // sell, and a text without "sell" gives a buy.
  bracket_.side = side == "buy" || side == "sell" ? side
                  : text.find("sell") != std::string::npos ? "sell"
                                                           : "buy";
  bracket_.entry_price = entry;
  bracket_.reference_price = entry;
  // An open position is judged against the market, so a stop can be placed in profit: for a buy
  // from 100 with the market at 110, a drag to 105 is a stop loss though it lies above the entry.
  // A pending order keeps its own price as the reference, and so does a position when no market
  // price is known.
  if (to_lower(shape_tag(shape)) == "trade_sltp")
    if (const std::optional<double> market = trade_bracket_current_market_price()) bracket_.reference_price = *market;
  bracket_.price = entry;
  bracket_.start = scene_pos;
  if (bracket_preview_) bracket_preview_->hide();
  view_.mark_chart_interaction();
  emit_mode("trade_bracket_drag", true);
  return true;
}

std::optional<double> ChartTradeTools::trade_bracket_current_market_price() const {
  if (const std::optional<double> override_price = view_.price_lines().override_price())
    return override_price;
  return last_close();
}

// Takes the last candle shown, or the last of all bars when none is shown. A shown close that is
// not finite or not above 0 gives no price; it does not fall back to the other bars.
std::optional<double> ChartTradeTools::last_close() const {
  const CandleSource& current = bars_.shown();
  std::optional<double> close;
  if (current.size() > 0) {
    close = current.candle(current.size() - 1).close;
  } else if (bars_.all().size() > 0) {
    close = bars_.all().back().close;
  }
  if (close && std::isfinite(*close) && *close > 0) return close;
  return std::nullopt;
}

// --- Moving, finishing, cancelling ------------------------------------------------------

bool ChartTradeTools::update_trade_bracket_drag(QPointF scene_pos) {
  if (!bracket_.active) return false;
  const std::optional<QPointF> point = scene_.scene_to_point(scene_pos);
  if (!point) return false;
  view_.mark_chart_interaction();
  // Once set, started stays set, so a drag may come back close to the line without being dropped.
  // With a press at y 200, a move to 202 does nothing yet and one to 203 starts it.
  if (std::fabs(scene_pos.y() - bracket_.start.y()) >= ctb::kStartPx) bracket_.started = true;
  if (!bracket_.started) {
    if (bracket_preview_) bracket_preview_->hide();
    // Still true: the move belongs to this drag even while nothing is shown.
    return true;
  }
  double price = point->y();
  // The magnet's price replaces the pointer's when it is finite; otherwise the raw price under the
  // pointer stands.
  if (const double snapped = view_.magnet().snap_point("hline", point->x(), point->y()).second;
      std::isfinite(snapped))
    price = snapped;
  const double reference = bracket_.reference_price != 0 ? bracket_.reference_price : bracket_.entry_price;
  // Worked out anew on each move, so crossing the reference turns the preview from stop loss to
  // take profit and back.
  bracket_.mode = trade_bracket_role_for_price(bracket_.side, reference, price);
  bracket_.price = price;
  show_bracket_preview(bracket_.mode, price);
  return true;
}

// Returns whether a drag was active, not whether a level was written. The state is copied first
// because the cancel below clears it, and the source shape is copied by value because writing the
// level replaces the shapes it lives in.
bool ChartTradeTools::finish_trade_bracket_drag() {
  const BracketDrag snapshot = bracket_;
  const Json* found = snapshot.source_id.empty() ? nullptr : lines_.managed_trade_shape_by_id(snapshot.source_id);
  const Json source = found ? *found : Json();
  // Called without the mode signal, so that it goes out once, from here, and not at all when no
  // drag was active.
  cancel_trade_bracket_drag(false);
  if (!snapshot.active) return false;
  emit_mode("trade_bracket_drag", false);
  // Nothing is written for a press that did not move far enough, a price that is not above 0, or a
  // trade whose line went away during the drag.
  if (!snapshot.started || (snapshot.mode != "sl" && snapshot.mode != "tp") || !std::isfinite(snapshot.price) ||
      snapshot.price <= 0 || source.is_null())
    return true;
  const std::string changed = capture("bracket drag: writing the level into its shape", [&] {
                                return upsert_trade_bracket_level(source, snapshot.mode, snapshot.price);
                              }).data;
  // The text names the store that changed, so just that one is drawn and announced again; an empty
  // text means the level was already as wanted.
  if (changed == "drawings") {
    editor_.render_drawings();
    editor_.emit_drawings_state();
  } else if (changed == "trade") {
    lines_.render_trade_positions();
    lines_.emit_trade_positions_state();
  }
  return true;
}

// With notify_mode set, the mode signal goes out even if no drag was running.
void ChartTradeTools::cancel_trade_bracket_drag(bool notify_mode) {
  bracket_ = BracketDrag{};
  if (bracket_preview_) bracket_preview_->hide();
  if (notify_mode) emit_mode("trade_bracket_drag", false);
}

// Made at the first need and reused for later drags. Without a plot it makes nothing, so the
// caller has to test the pointer afterwards.
void ChartTradeTools::ensure_bracket_preview() {
  if (bracket_preview_ || !scene_.plot()) return;
  // The pen is a placeholder; show_bracket_preview sets the one for the role before the line is
  // shown.
  bracket_preview_ = new plot::InfiniteLine(0.0, Qt::Horizontal, ctb::bracket_pen("tp"), false);
  bracket_preview_->setZValue(145.0);
  bracket_preview_->hide();
  scene_.plot()->addItem(bracket_preview_, true);
}

void ChartTradeTools::show_bracket_preview(const std::string& role, double price) {
  ensure_bracket_preview();
  if (!bracket_preview_) return;
  if ((role != "sl" && role != "tp") || !std::isfinite(price)) {
    bracket_preview_->hide();
    return;
  }
  const QPen pen = ctb::bracket_pen(role);
  bracket_preview_->setPen(pen);
  // The pointer lies on the line during the drag, so the hover pen is the same one to keep its
  // look from changing.
  bracket_preview_->setHoverPen(pen);
  bracket_preview_->setValue(price);
  bracket_preview_->show();
}

// --- Writing the level ------------------------------------------------------------------

namespace chart_trade_bracket_cpp {

// When both sides have the trade's own key (client tag for pending orders, uid for positions),
// that alone decides, even if the tickets agree. Otherwise the tickets must be equal and above 0:
// ticket 812 on both sides matches, unless both name an account and the accounts differ.
bool same_trade(const Json& level, const Json& entry, bool pending) {
  const Json& a = record_field(level, "style");
  const Json& b = record_field(entry, "style");
  const char* own = pending ? "client_tag" : "uid";
  const std::string ka = trim(to_text(record_field(a, own))), kb = trim(to_text(record_field(b, own)));
  if (!ka.empty() && !kb.empty()) return ka == kb;
  const long long ta = pending ? order_ticket(a) : to_int(record_field(a, "ticket")).value_or(0);
  const long long tb = pending ? order_ticket(b) : to_int(record_field(b, "ticket")).value_or(0);
  if (ta <= 0 || tb <= 0 || ta != tb) return false;
  const std::string aa = trim(to_text(record_field(a, "account_key")));
  const std::string ab = trim(to_text(record_field(b, "account_key")));
  return aa.empty() || ab.empty() || aa == ab;
}

// Builds the style of a level from its entry: identity, symbol, side and line look are taken over,
// while colour and label follow the role. upsert_trade_bracket_level lays the result over an
// existing level, so a key left out here keeps its old value there.
Json level_style(const Json& entry, const std::string& role, bool pending, const std::string& symbol) {
  const Json& src = record_field(entry, "style");
  const auto text_of = [&](const char* key) { return trim(to_text(record_field(src, key))); };
  Json style = Json::object();
  if (pending) {
    style["tag"] = "trade_pending_order";
    style["client_tag"] = text_of("client_tag");
    style["ticket"] = order_ticket(src);
    // Both ticket fields get the same number, so order_ticket reads it back whichever field it
    // looks at.
    style["order_ticket"] = order_ticket(src);
    style["account_key"] = text_of("account_key");
  } else {
    style["tag"] = "trade_sltp";
    style["uid"] = text_of("uid");
    style["ticket"] = to_int(record_field(src, "ticket")).value_or(0);
    style["account_key"] = text_of("account_key");
  }
  style["symbol"] = symbol;
  if (pending) style["order_kind"] = text_of("order_kind");
  style["role"] = role;
  style["side"] = to_text(record_field(src, "side"));
  if (src.is_object() && src.contains("volume")) style["volume"] = src["volume"];
  if (pending) {
    const std::string state = text_of("state");
    // An order line without a state was accepted for the drag, so its level is marked as placed.
    style["state"] = state.empty() ? "placed" : state;
  }
  const Json& width = record_field(src, "lineWidth");
  style["lineWidth"] = width.is_null() ? Json(1) : width;
  const Json dash = normalize_dash_pattern(record_field(src, "dash"));
  style["dash"] = dash.is_null() ? Json::array({2, 4}) : dash;
  const Json& font = record_field(src, "fontSize");
  style["fontSize"] = font.is_null() ? Json(10) : font;
  const Json& align = record_field(src, "textAlign");
  style["textAlign"] = align.is_null() ? Json("right") : align;
  const Json& valign = record_field(src, "textVAlign");
  style["textVAlign"] = valign.is_null() ? Json("middle") : valign;
  const char* colour = role == "sl" ? kStopColor : kTakeColor;
  style["strokeColor"] = colour;
  style["textColor"] = colour;
  style["text"] = role == "sl" ? "SL" : "TP";
  // Copied for positions alone, and only when present and not null, so that a gap in the entry
  // does not wipe a value the level already has.
  if (!pending)
    for (const char* key :
         {"trade_tick_size", "trade_tick_value", "trade_contract_size", "point", "digits", "currency_profit"})
      if (src.is_object() && src.contains(key) && !src[key].is_null()) style[key] = src[key];
  return style;
}

}  // namespace chart_trade_bracket_cpp

// Finds the level of this trade and role and updates it, or adds it, then returns "drawings" or
// "trade" for the store written, or an empty text when nothing changed. It does not draw or
// signal; the caller does that from the result.
std::string ChartTradeTools::upsert_trade_bracket_level(const Json& entry_shape, const std::string& role,
                                                        double price) {
  if (role != "sl" && role != "tp") return {};
  std::string tag = to_lower(shape_tag(entry_shape));
  if (tag.empty()) tag = "trade_sltp";
  const bool pending = tag == "trade_pending_order";
  const Json& payload = pending ? editor_.drawings_payload() : lines_.trade_positions_payload();
  // A copy: the payload stays untouched until the finished list is handed over at the end, and an
  // unchanged list is simply dropped.
  Json shapes = record_field(payload, "shapes");
  if (!shapes.is_array()) shapes = Json::array();
  std::string symbol = ctb::style_text(entry_shape, "symbol");
  if (symbol.empty()) symbol = trim(to_std(bars_.symbol()));
  symbol = to_upper(symbol);
  const Json fresh = ctb::level_style(entry_shape, role, pending, symbol);
  // The chart's price step and bar step go into the comparisons below, which decide whether a
  // difference counts as a change.
  const Json min_move(bars_.price_min_move()), bar_step(bars_.bar_step());
  bool changed = false;
  // Points into the copied list. It stays valid because the list grows only in the branch where no
  // level was found.
  Json* level = nullptr;
  for (Json& shape : shapes) {
    if (!shape.is_object() || to_lower(trim(to_text(record_field(shape, "type")))) != "hline") continue;
    if (to_lower(shape_tag(shape)) != tag || ctb::style_word(shape, "role") != role) continue;
    if (ctb::same_trade(shape, entry_shape, pending)) {
      level = &shape;
      break;
    }
  }
  if (level) {
    if (!values_equivalent(record_field(*level, "p"), Json(price), min_move, bar_step)) {
      (*level)["p"] = price;
      changed = true;
    }
    // A level set by a drag is unlocked, and that counts as a change even when price and style are
    // equal.
    if (truthy(record_field(*level, "locked"))) {
      (*level)["locked"] = false;
      changed = true;
    }
    // The new values win, while keys that level_style does not set stay on the level as they were.
    Json merged = record_field(*level, "style").is_object() ? (*level)["style"] : Json::object();
    for (auto it = fresh.begin(); it != fresh.end(); ++it) merged[it.key()] = it.value();
    if (!values_equivalent(record_field(*level, "style"), merged, min_move, bar_step)) {
      (*level)["style"] = std::move(merged);
      changed = true;
    }
  } else {
    // For an entry "trade-ab12-entry" dragged to 98.5 on the stop side, this gives a horizontal
    // line with id "trade-ab12-sl" and p 98.5. It passes through the editor's normalize_shape for
    // both stores before it joins the list.
    const Json raw{{"id", trade_bracket_level_id(entry_shape, role)},
                   {"type", "hline"},
                   {"src", normalize_shape_src(record_field(entry_shape, "src"), view_.panel_id())},
                   {"locked", false},
                   {"p", price},
                   {"style", fresh}};
    shapes.push_back(editor_.normalize_shape(raw));
    changed = true;
  }
  if (!changed) return {};
  // Pending orders live among the drawings and positions in the trade lines' payload, so the list
  // has to go back to the store it was copied from.
  if (pending) {
    editor_.replace_shapes(std::move(shapes));
    return "drawings";
  }
  lines_.replace_trade_position_shapes(std::move(shapes));
  return "trade";
}

}  // namespace vantrel::charting
