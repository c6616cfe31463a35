/*
 * Draws the clickable badge, buttons and drop-down menu of one trade line on a chart scene and
 * reports clicks on them. A full layout has two steps: lay_out_alone reads the host's JSON state
 * and places the parts as if no other overlay existed, then place_among_others moves them clear of
 * higher-ranking overlays on the row. The undisturbed layout stays in alone_, so place_again can
 * redo the second step and relabel can swap texts without reading the state again. Painting, hit
 * tests and pointer events work from the rectangles that layout leaves behind.
 */
#include "charting/native/managed_trade_item.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionGraphicsItem>
#include <QHash>
#include <algorithm>
#include <array>
#include <cmath>

#include "core/result.h"
#include "core/value_rules.h"

namespace vantrel::charting {

namespace managed_trade_item_cpp {

constexpr double LABEL_HEIGHT = 18.0;
constexpr double PART_GAP = 4.0;
constexpr double RIGHT_ANCHOR = 8.0;
constexpr double LEFT_LIMIT = 10.0;
constexpr double V_MARGIN = 2.0;
constexpr double MENU_OFFSET = 6.0;
constexpr double MENU_BUTTON_HEIGHT = 20.0;
constexpr double MENU_INSET = 4.0;
constexpr double MENU_MIN_WIDTH = 58.0;
constexpr double BOUNDS_GROW = 3.0;
constexpr double LABEL_INSET = 7.0;
constexpr double COLLISION_GAP = 6.0;
constexpr double PIN_GAP = 5.0;

QString text_of(const Json& state, const char* key) {
  return QString::fromStdString(trim(to_text(json_member(state, key))));
}

// Entries that are not objects, or whose id is blank after trimming, are dropped, so lookups by id
// can rely on a non-empty id. A label may still be empty; such an action is kept but gets no
// button. A value that is not an array gives an empty list.
std::vector<ManagedTradeActionOverlayItem::Action> actions_of(const Json& list) {
  std::vector<ManagedTradeActionOverlayItem::Action> out;
  if (!list.is_array()) return out;
  for (const Json& a : list) {
    if (!a.is_object()) continue;
    std::string id = trim(to_text(json_member(a, "id")));
    if (id.empty()) continue;
    out.push_back({std::move(id), QString::fromStdString(to_text(json_member(a, "label"))),
                   truthy(json_member(a, "accent"))});
  }
  return out;
}

// Top kept within [low, high]; low wins when the range is empty.
double clamp_top(double top, double low, double high) { return std::max(low, std::min(top, high)); }

// Priority 0 means more than rank: relabels_at, the box images in paint_label_box and the pinning
// of stop loss and take profit labels all test for it. An unknown or empty role gives 10.
int role_priority(const std::string& role) {
  if (role == "entry" || role == "order") return 0;
  if (role == "sl") return 1;
  if (role == "tp") return 2;
  return 10;
}

// Both comparisons are strict. With a tolerance of 2, a box from 0 to 18 overlaps one that starts
// at 19 but not one that starts at 20.
bool overlaps_vertically(const QRectF& a, const QRectF& b, double tolerance) {
  return a.top() < b.bottom() + tolerance && b.top() < a.bottom() + tolerance;
}

// A label of "X" in either case gets a fixed size chosen by the action id, whatever the font;
// other labels get their text width plus 10, at least 18. Being a template lets it call of() on
// the width table, whose class is defined further down.
template <class Widths>
QSizeF button_size(const std::string& id, const QString& label, Widths& widths) {
  if (label.trimmed().compare("X", Qt::CaseInsensitive) == 0) {
    if (id == "trade_close") return {24.0, 22.0};
    if (id == "trade_cancel_sl" || id == "trade_cancel_tp" || id == "pending_cancel_sl" ||
        id == "pending_cancel_tp")
      return {16.0, 16.0};
    return {20.0, 20.0};
  }
  return {std::max(18.0, widths.of(label) + 10.0), 18.0};
}

// Empty or unreadable colour text gives an invalid QColor and so the fallback. The fallback may be
// invalid itself, which paint uses to tell that a label has no colour of its own.
QColor valid_or(const QString& text, const QColor& fallback) {
  const QColor c(text);
  return c.isValid() ? c : fallback;
}

ManagedTradeLabel label_of_state(const Json& state) {
  // Filled by position, so the order here must follow the order in which ManagedTradeLabel
  // declares its fields.
  ManagedTradeLabel out{text_of(state, "label"),          text_of(state, "label_main"),
                        text_of(state, "label_pnl"),      text_of(state, "label_pnl_color"),
                        text_of(state, "line_color"),     text_of(state, "label_color")};
  return out;
}

// Characters whose run is as wide as their advances summed, pair by pair
// checked: the digits, signs and separators of an amount. Their place in
// the width tables, or -1.
constexpr std::array<signed char, 64> kAmountCharIndex = [] {
  std::array<signed char, 64> out{};
  for (signed char& index : out) index = -1;
  for (int d = 0; d < 10; ++d) out['0' + d] = static_cast<signed char>(d);
  out['+'] = 10;
  out['-'] = 11;
  out['.'] = 12;
  out[','] = 13;
  return out;
}();
// Looked up per character of every badge a flush measures.
inline int amount_char_index(QChar c) {
  const char16_t u = c.unicode();
  // The bound must be tested first: letters and other characters from code 64 up lie past the
  // table's end.
  return u < kAmountCharIndex.size() ? kAmountCharIndex[u] : -1;
}
constexpr int kAmountChars = 14;
// The order must match the numbers in kAmountCharIndex, because digits_interchangeable uses a
// character's place in this string as its index into the width and pair tables.
constexpr char16_t kAmountChar[kAmountChars + 1] = u"0123456789+-.,";

inline bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Assigned unless it holds that very text already: a relabel hands most
// texts back unchanged, and a text shared is not touched.
void share(QString& to, const QString& from) {
  if (!to.isSharedWith(from)) to = from;
}

// Whether a badge text starts with "P/L " in any case.
bool has_pnl_prefix(const QString& text) {
  if (text.size() < 4) return false;
  const QChar* c = text.constData();
  return (c[0] == u'P' || c[0] == u'p') && c[1] == u'/' && (c[2] == u'L' || c[2] == u'l') && c[3] == u' ';
}

}  // namespace managed_trade_item_cpp

// Text widths in the overlays' font. Shaping a text costs microseconds and a
// badge flush measures a new amount on every entry label, so an amount is
// summed from its characters' advances once each of its neighbour pairs was
// shaped and found not to kern; other texts are shaped and kept.
class OverlayTextWidths {
 public:
  explicit OverlayTextWidths(const QFont& font) : font_(font), metrics_(font) {
    std::fill(std::begin(chars_), std::end(chars_), -1.0);
    // sizeof counts bytes, which equals the number of entries only while each entry is a one-byte
    // signed char. With a wider type the fill would run past the array.
    std::fill(&pairs_[0][0], &pairs_[0][0] + sizeof(pairs_), static_cast<signed char>(-1));
  }
  const QFont& font() const { return font_; }
  // The width of "P/L ", which every badge label asks for.
  double pnl_prefix() {
    if (pnl_prefix_ < 0.0) pnl_prefix_ = of(QStringLiteral("P/L "));
    return pnl_prefix_;
  }

  // An amount that can be summed bypasses texts_, so a changing price does not add an entry per
  // value. One other character or one kerning pair sends the whole text to shaped().
  double of(const QString& text) {
    if (text.isEmpty()) return 0.0;
    if (const std::optional<double> summed = summed_width(text)) return *summed;
    return shaped(text);
  }
  double of(QStringView text) {
    if (text.isEmpty()) return 0.0;
    if (const std::optional<double> summed = summed_width(text)) return *summed;
    return shaped(text.toString());
  }
  // The width summed from the characters' advances; none unless the text is
  // all amount characters whose every neighbour pair does not kern.
  std::optional<double> summed_width(QStringView text) {
    using managed_trade_item_cpp::amount_char_index;
    double width = 0.0;
    int previous = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
      const int index = amount_char_index(text[i]);
      if (index < 0) return std::nullopt;
      // The i > 0 test also keeps the starting value -1 of previous from being used as a table
      // index. For "+12.50" five pairs are checked and six advances summed.
      if (i > 0 && !plain_pair(text[i - 1], previous, text[i], index)) return std::nullopt;
      width += char_width(text[i], index);
      previous = index;
    }
    return width;
  }
  // Every digit as wide as "0", and none kerning with an amount character
  // on either side: a summed amount whose digits alone change keeps its
  // width to the last bit. Measured once.
  bool digits_interchangeable() {
    using managed_trade_item_cpp::kAmountChar;
    using managed_trade_item_cpp::kAmountChars;
    if (digits_interchangeable_ < 0) {
      bool same = true;
      for (int d = 1; d < 10 && same; ++d) same = char_width(QChar(kAmountChar[d]), d) == char_width(QChar(u'0'), 0);
      // Each pair is tried in both orders, since kerning depends on which character comes first.
      // The answers land in pairs_, so later sums reuse them.
      for (int a = 0; a < kAmountChars && same; ++a)
        for (int d = 0; d < 10 && same; ++d)
          same = plain_pair(QChar(kAmountChar[a]), a, QChar(kAmountChar[d]), d) &&
                 plain_pair(QChar(kAmountChar[d]), d, QChar(kAmountChar[a]), a);
      digits_interchangeable_ = same ? 1 : 0;
    }
    return digits_interchangeable_ != 0;
  }

 private:
  double shaped(const QString& text) {
    if (const auto it = texts_.constFind(text); it != texts_.constEnd()) return *it;
    // Labels come and go with positions; what is gone is measured again.
    if (texts_.size() >= 2048) texts_.clear();
    const double width = metrics_.horizontalAdvance(text);
    texts_.insert(text, width);
    return width;
  }
  double char_width(QChar c, int index) {
    double& width = chars_[index];
    if (width < 0.0) width = metrics_.horizontalAdvance(QString(c));
    return width;
  }
  bool plain_pair(QChar a, int ia, QChar b, int ib) {
    signed char& plain = pairs_[ia][ib];
    if (plain < 0) {
      const QChar both[2] = {a, b};
      // The result is stored as 0 or 1 over the -1 mark, so a pair is shaped once for the life of
      // the table. The tolerance absorbs rounding in the sum of the two advances.
      plain = std::fabs(metrics_.horizontalAdvance(QString(both, 2)) -
                        (char_width(a, ia) + char_width(b, ib))) < 1e-9;
    }
    return plain != 0;
  }
  QFont font_;
  QFontMetricsF metrics_;
  QHash<QString, double> texts_;
  double pnl_prefix_ = -1.0;
  int digits_interchangeable_ = -1;  // not measured yet
  // Not measured yet: negative.
  double chars_[managed_trade_item_cpp::kAmountChars];
  signed char pairs_[managed_trade_item_cpp::kAmountChars][managed_trade_item_cpp::kAmountChars];
};

namespace managed_trade_item_cpp {

// One table per font, shared by every overlay of every chart; never freed,
// since fonts must not outlive the application.
std::shared_ptr<OverlayTextWidths> text_widths_for(const QFont& font) {
  static auto* tables = new std::vector<std::shared_ptr<OverlayTextWidths>>();
  for (const auto& table : *tables)
    if (table->font() == font) return table;
  // The vector may move its elements as it grows, but what moves is the shared pointers: a table
  // already handed out keeps its address.
  return tables->emplace_back(std::make_shared<OverlayTextWidths>(font));
}

}  // namespace managed_trade_item_cpp

ManagedTradeActionOverlayItem::ManagedTradeActionOverlayItem(ManagedTradeOverlayHost* host,
                                                             std::string shape_id, const QString& theme)
    : host_(host), alone_(std::make_unique<Alone>()), shape_id_(std::move(shape_id)) {
  // Any text other than "light" selects dark, so theme_ holds one of two spellings and paint can
  // compare it directly.
  theme_ = theme.trimmed().compare("light", Qt::CaseInsensitive) == 0 ? "light" : "dark";
  font_ = QFont(QApplication::font().family());
  font_.setPointSizeF(8.5);
  font_.setBold(true);
  // Must follow the size and weight settings, because the shared table is found by comparing
  // fonts. Taken earlier, the widths would belong to a different font from the one paint uses.
  widths_ = managed_trade_item_cpp::text_widths_for(font_);
  setAcceptedMouseButtons(Qt::LeftButton);
  setAcceptHoverEvents(true);
  setZValue(205.0);
  // Every change of what it shows calls update(): the chart's price strips,
  // repainted on each tick, blit the label instead of drawing it again.
  setCacheMode(QGraphicsItem::DeviceCoordinateCache);
  hide();
}

// The mark has to be released here: once the base destructors run, virtual calls no longer reach
// this class's itemChange. The host is called if a press is still held, so it must be alive at
// that moment.
ManagedTradeActionOverlayItem::~ManagedTradeActionOverlayItem() { release_active_mark(); }

void ManagedTradeActionOverlayItem::set_theme(const QString& theme) {
  if (theme == theme_) return;
  // The first comparison settles the usual case without building strings. This second form catches
  // other spellings, such as " LIGHT " when theme_ is "light", which need no repaint.
  const QString normalised = theme.trimmed().compare("light", Qt::CaseInsensitive) == 0 ? "light" : "dark";
  if (normalised == theme_) return;
  theme_ = normalised;
  update();
}

QRectF ManagedTradeActionOverlayItem::boundingRect() const { return bounds_; }

// Matches resolve_label_collisions, which returns at once without a label: an overlay that has
// only buttons is not moved aside.
bool ManagedTradeActionOverlayItem::gives_way() const {
  return !label_rect_.isNull();
}

// A null rectangle means that no button was laid out for the id, for example because the action's
// label is empty.
QRectF ManagedTradeActionOverlayItem::button_rect(const std::string& action_id) const {
  for (const auto& [id, rect] : button_rects_)
    if (id == action_id) return rect;
  return {};
}

QRectF ManagedTradeActionOverlayItem::menu_button_rect(const std::string& action_id) const {
  for (const auto& [id, rect] : menu_button_rects_)
    if (id == action_id) return rect;
  return {};
}

// Menu actions are searched first, so an id present in both lists resolves to the menu's entry,
// even when its row button is being drawn. The pointer leads into the action vectors and is
// invalid after the next full layout, which refills them.
const ManagedTradeActionOverlayItem::Action* ManagedTradeActionOverlayItem::find_action(
    const std::string& id) const {
  for (const auto* list : {&menu_actions_, &actions_})
    for (const Action& a : *list)
      if (a.id == id) return &a;
  return nullptr;
}

// The laid_ values and the copy in alone_ are left as they were, so a layout that ends early still
// holds the previous ones. hide_laid_out then nulls bounds_, and place_again and relabels_at
// refuse to work without bounds.
void ManagedTradeActionOverlayItem::reset_layout() {
  bounds_ = label_rect_ = menu_rect_ = QRectF();
  button_rects_.clear();
  menu_button_rects_.clear();
  label_text_.clear();
  label_main_.clear();
  label_pnl_.clear();
  label_pnl_color_ = QColor();
  last_label_ = {};
  label_clickable_ = false;
  actions_.clear();
  menu_actions_.clear();
  line_color_ = "#a855f7";
  label_color_.clear();
}

void ManagedTradeActionOverlayItem::hide_laid_out() {
  menu_visible_ = false;
  // Drops any pending placement, so a place_among_others that follows returns at once and does not
  // show the overlay again.
  placing_ = awaits_place_ = false;
  row_shared_ = false;
  bounds_ = QRectF();
  // Hiding a visible item also reaches itemChange, which gives up a press still held on it.
  hide();
  update();
}

// menu_actions_ must be filled before this runs, because label_clickable_ depends on it. The
// rectangles are not touched: the caller has to lay the label out afterwards, as the texts and the
// caret both affect its width.
void ManagedTradeActionOverlayItem::apply_label_texts(const ManagedTradeLabel& texts) {
  namespace mt = managed_trade_item_cpp;
  static const QString kDefaultLineColor = QStringLiteral("#a855f7");
  if (&texts != &last_label_)
    for (auto part : {&ManagedTradeLabel::label, &ManagedTradeLabel::main, &ManagedTradeLabel::pnl,
                      &ManagedTradeLabel::pnl_color, &ManagedTradeLabel::line_color, &ManagedTradeLabel::label_color})
      mt::share(last_label_.*part, texts.*part);
  mt::share(line_color_, texts.line_color.isEmpty() ? kDefaultLineColor : texts.line_color);
  // With both colours empty this stays empty and does not take the default. paint then finds no
  // valid label colour and uses the line colour, which does carry the default.
  mt::share(label_color_, texts.label_color.isEmpty() ? texts.line_color : texts.label_color);
  mt::share(label_main_, texts.main);
  mt::share(label_pnl_, texts.pnl);
  const bool any_text = !texts.label.isEmpty() || !label_main_.isEmpty() || !label_pnl_.isEmpty();
  label_clickable_ = !menu_actions_.empty() && any_text;
}

// The label is right-aligned to right_edge. A main text of 60, a prefix of 20 and an amount of 40
// on a clickable label give 60 + 20 + 40 + 14 + 12 + 16 = 162, so a right edge of 500 puts its
// left at 338. When left_limit is further right it wins, and the label keeps its width and reaches
// past right_edge.
QRectF ManagedTradeActionOverlayItem::label_rect_for(double right_edge, double left_limit, double top) const {
  namespace mt = managed_trade_item_cpp;
  double width = 0.0;
  if (!label_main_.isEmpty() || !label_pnl_.isEmpty()) {
    QStringView prefix, value = label_pnl_;
    if (mt::has_pnl_prefix(label_pnl_)) {
      prefix = value.left(4);
      value = value.mid(4);
    }
    // The usual "P/L " is known by its two letters; the rest were checked.
    const bool usual = !prefix.isEmpty() && prefix[0] == u'P' && prefix[2] == u'L';
    const double prefix_width = usual ? widths_->pnl_prefix() : widths_->of(prefix);
    // isSharedWith compares only the data pointers, so a text handed back unchanged is recognised
    // without reading its characters. The full comparison runs only when that fails.
    if (!measured_main_.isSharedWith(label_main_) && measured_main_ != label_main_) {
      measured_main_ = label_main_;
      measured_main_width_ = widths_->of(label_main_);
    }
    width = measured_main_width_ + prefix_width + badge_value_width(value) +
            ((!prefix.isEmpty() || !value.isEmpty()) ? 14.0 : 0.0) + (label_clickable_ ? 12.0 : 0.0) + 16.0;
  } else {
    width = widths_->of(label_text_) + 16.0;
  }
  width = std::max(42.0, width);
  const double left = std::max(left_limit, right_edge - width);
  return QRectF(left, top, width, mt::LABEL_HEIGHT);
}

// Reuses the last width when only digits differ. After "+12.50", the value "+97.31" matches place
// by place and keeps the width, while "-97.31" fails at the sign and "+112.50" at the length.
double ManagedTradeActionOverlayItem::badge_value_width(QStringView value) const {
  namespace mt = managed_trade_item_cpp;
  if (value.isEmpty()) return 0.0;
  if (value.size() == measured_value_size_ && widths_->digits_interchangeable()) {
    const char16_t* next = value.utf16();
    qsizetype i = 0;
    for (; i < value.size(); ++i) {
      const char16_t a = next[i], b = measured_value_[i];
      if (a != b && !(mt::is_digit(a) && mt::is_digit(b))) break;
    }
    if (i == value.size()) {
      std::copy_n(next, value.size(), measured_value_);
      return measured_value_width_;
    }
  }
  const std::optional<double> summed = widths_->summed_width(value);
  // Only a summed width may be remembered, as the digit shortcut does not hold for shaped text. A
  // shaped value, or one too long for the buffer, sets the size to -1, which no text's size can
  // equal.
  if (!summed || value.size() > qsizetype(std::size(measured_value_))) {
    measured_value_size_ = -1;
    return summed ? *summed : widths_->of(value);
  }
  std::copy_n(value.utf16(), value.size(), measured_value_);
  measured_value_size_ = value.size();
  measured_value_width_ = *summed;
  return *summed;
}

// The first half sets placing_ when there is something to place, and the second does nothing
// without it. While placing_ is set, other overlays do not see this one as an obstacle, since its
// parts are not final.
void ManagedTradeActionOverlayItem::sync_geometry() {
  lay_out_alone();
  place_among_others();
}

void ManagedTradeActionOverlayItem::lay_out_alone() {
  namespace mt = managed_trade_item_cpp;
  ++layout_count_;
  // Read before reset_layout nulls bounds_: show_laid_out needs the old area to repaint what the
  // overlay leaves behind.
  const QRectF old_bounds = bounds_;
  // Has to come before bounds_ changes, because boundingRect returns it and the scene's index
  // still relies on the old value.
  prepareGeometryChange();
  reset_layout();
  awaits_place_ = false;
  Json state;
  if (host_) state = capture("trade overlay: state", [&] { return host_->managed_trade_overlay_state(shape_id_); })
                         .data;
  role_ = to_lower(trim(to_text(json_member(state, "role"))));
  priority_ = mt::role_priority(role_);
  // The code below uses host_ without testing it, so a null host has to end here, with a state
  // that is no visible object.
  if (!state.is_object() || !truthy(json_member(state, "visible"))) {
    hide_laid_out();
    return;
  }
  const ManagedTradeLabel texts = mt::label_of_state(state);

  QRectF plot, axis;
  std::optional<double> y;
  // Scene rectangles are stored as item coordinates and scene positions are tested against them
  // directly. This holds only while the item stays at the scene's origin without a transform of
  // its own.
  plot = host_->overlay_plot_data_scene_rect();
  axis = host_->overlay_right_axis_scene_rect();
  double price = to_finite(json_member(state, "price")).value_or(0.0);
  // A live price replaces the one in the state only when it is above zero; with 0 or no value the
  // line stays at the stored price.
  if (const std::optional<double> live = host_->managed_trade_live_price(shape_id_); live && *live > 0)
    price = *live;
  y = host_->overlay_scene_y_for_price(price);
  // Both action lists must be set before menu_visible_ and apply_label_texts, which read
  // menu_actions_.
  actions_ = mt::actions_of(json_member(state, "actions"));
  menu_actions_ = mt::actions_of(json_member(state, "menu_actions"));
  menu_visible_ = !menu_actions_.empty() && host_ && host_->managed_trade_menu_is_open(shape_id_);
  apply_label_texts(texts);
  const bool any_text = !texts.label.isEmpty() || !label_main_.isEmpty() || !label_pnl_.isEmpty();
  if (!y || !std::isfinite(*y) || plot.isNull() || (actions_.empty() && !any_text)) {
    hide_laid_out();
    return;
  }
  const double right = (axis.isValid() && !axis.isNull()) ? axis.left() - mt::RIGHT_ANCHOR
                                                          : plot.right() - mt::RIGHT_ANCHOR;
  const double left_limit = plot.left() + mt::LEFT_LIMIT;
  // Centred on the price line, then held inside the plot. For a plot from 50 to 400, a y of 52
  // asks for 43 and gets 52, and a y of 398 asks for 389 and gets 380.
  const double label_top =
      mt::clamp_top(*y - mt::LABEL_HEIGHT / 2.0, plot.top() + mt::V_MARGIN,
                    plot.bottom() - mt::LABEL_HEIGHT - mt::V_MARGIN);
  double current_right = right;
  // Walked backwards so that the last action ends up rightmost and the label gets the space left
  // over. From a right edge of 500, two buttons 20 wide start at 480 and 456, and the label's
  // right edge becomes 452.
  for (auto it = actions_.rbegin(); it != actions_.rend(); ++it) {
    if (it->id.empty() || it->label.isEmpty()) continue;
    const QSizeF size = mt::button_size(it->id, it->label, *widths_);
    const double left = std::max(left_limit, current_right - size.width());
    const double top =
        mt::clamp_top(*y - size.height() / 2.0, plot.top() + mt::V_MARGIN, plot.bottom() - size.height() - mt::V_MARGIN);
    button_rects_.emplace_back(it->id, QRectF(left, top, size.width(), size.height()));
    current_right = left - mt::PART_GAP;
  }
  // Kept for later passes: relabels_at accepts a new text only for the same plot, axis and y, and
  // label_rect_for reuses the right edge and left limit.
  laid_plot_ = plot;
  laid_axis_ = axis;
  laid_y_ = *y;
  laid_label_right_ = current_right;
  laid_left_limit_ = left_limit;
  if (any_text) {
    label_text_ = !texts.label.isEmpty() ? texts.label : (!label_main_.isEmpty() ? label_main_ : label_pnl_);
    label_rect_ = label_rect_for(current_right, left_limit, label_top);
    label_pnl_color_ = QColor(texts.pnl_color);
  }
  if (menu_visible_ && !label_rect_.isNull() && !menu_actions_.empty()) {
    double width = mt::MENU_MIN_WIDTH;
    for (const Action& a : menu_actions_) width = std::max(width, widths_->of(a.label) + 20.0);
    // The upper bound is raised to left_limit because std::clamp requires low <= high, which a
    // menu wider than the plot would break.
    const double left =
        std::clamp(label_rect_.left(), left_limit, std::max(left_limit, plot.right() - width - 6.0));
    const double n = double(menu_actions_.size());
    // Three entries give 20 * 3 + 4 * 2 + 2 * 4 = 76.
    const double height = mt::MENU_BUTTON_HEIGHT * n + mt::PART_GAP * (n - 1.0) + 2.0 * mt::MENU_INSET;
    // The menu hangs below the label unless its bottom would leave the plot. Then it is pushed up
    // and may cover the label.
    const double top = std::min(label_rect_.bottom() + mt::MENU_OFFSET,
                                std::max(plot.top() + 4.0, plot.bottom() - height - 4.0));
    menu_rect_ = QRectF(left, top, width, height);
    double entry_top = top + mt::MENU_INSET;
    for (const Action& a : menu_actions_) {
      if (!a.label.isEmpty())
        menu_button_rects_.emplace_back(
            a.id, QRectF(left + mt::MENU_INSET, entry_top, width - 2.0 * mt::MENU_INSET, mt::MENU_BUTTON_HEIGHT));
      // An entry with an empty label gets no button but still uses up its slot, in line with the
      // height computed from the full count.
      entry_top += mt::MENU_BUTTON_HEIGHT + mt::PART_GAP;
    }
  }
  // Must be stored before any collision shift. place_again starts from this copy, so repeated
  // passes do not add up their shifts.
  keep_alone_layout();
  placing_ = true;
  alone_->old_bounds = old_bounds;
}

void ManagedTradeActionOverlayItem::place_among_others() {
  namespace mt = managed_trade_item_cpp;
  // Cleared before the collision pass, so a second call does nothing and overlays placed after
  // this one see it as an obstacle.
  if (!std::exchange(placing_, false)) return;
  resolve_label_collisions(mt::COLLISION_GAP, laid_left_limit_);
  show_laid_out(alone_->old_bounds);
}

// Returns false when no finished layout exists to redo, and true otherwise, also when nothing
// moved.
bool ManagedTradeActionOverlayItem::place_again() {
  namespace mt = managed_trade_item_cpp;
  if (placing_ || !isVisible() || bounds_.isNull()) return false;
  ++layout_count_;
  awaits_place_ = false;
  const QRectF label = label_rect_, menu = menu_rect_;
  const Rects buttons = button_rects_, menu_buttons = menu_button_rects_;
  // Without going back to the undisturbed layout, an overlay pushed left by a neighbour could not
  // return once that neighbour has gone.
  restore_alone_layout();
  resolve_label_collisions(mt::COLLISION_GAP, laid_left_limit_);
  const auto same = [](const Rects& a, const Rects& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
             return x.first == y.first && exactly_equal(x.second, y.second);
           });
  };
  // Where it was: nothing to repaint.
  if (exactly_equal(label, label_rect_) && exactly_equal(menu, menu_rect_) && same(buttons, button_rects_) &&
      same(menu_buttons, menu_button_rects_))
    return true;
  // The parts have moved, but bounds_ still holds the old area here, so boundingRect answers with
  // the old value when the scene asks during this call.
  prepareGeometryChange();
  show_laid_out(bounds_);
  return true;
}

// old_bounds is taken by value because place_again passes bounds_ itself, which is overwritten
// before the repaint area is computed. A reference would lose the old area.
void ManagedTradeActionOverlayItem::show_laid_out(QRectF old_bounds) {
  namespace mt = managed_trade_item_cpp;
  if (button_rects_.empty() && label_rect_.isNull() && menu_button_rects_.empty()) {
    hide_laid_out();
    return;
  }
  // The margin covers what is drawn outside the part rectangles, such as the outer half of the
  // outline pen. Qt expects an item to paint within its boundingRect, and pixels beyond it may be
  // left behind when the item moves.
  bounds_ = parts_union(true).adjusted(-mt::BOUNDS_GROW, -mt::BOUNDS_GROW, mt::BOUNDS_GROW, mt::BOUNDS_GROW);
  show();
  if (QGraphicsScene* s = scene()) s->update(old_bounds.isNull() ? bounds_ : old_bounds.united(bounds_));
  update();
}

// The list of parts must stay the same as in restore_alone_layout. A part missing from either
// would keep its shifted place in place_again.
void ManagedTradeActionOverlayItem::keep_alone_layout() {
  alone_->label = label_rect_;
  alone_->menu = menu_rect_;
  alone_->buttons = button_rects_;
  alone_->menu_buttons = menu_button_rects_;
}

void ManagedTradeActionOverlayItem::restore_alone_layout() {
  label_rect_ = alone_->label;
  menu_rect_ = alone_->menu;
  button_rects_ = alone_->buttons;
  menu_button_rects_ = alone_->menu_buttons;
}

bool ManagedTradeActionOverlayItem::relabels_at(const Place& place) const {
  // An entry's or order's label: placed by its own texts and, when its
  // width changes, among the overlays before it on its row again.
  if (!host_ || !isVisible() || bounds_.isNull() || label_rect_.isNull() || menu_visible_ || priority_ != 0 ||
      placing_)
    return false;
  // The comparison of y is exact, since a relabel keeps the label's old top. Any movement of the
  // price line therefore needs a full layout.
  return place.y && *place.y == laid_y_ && exactly_equal(place.plot, laid_plot_) &&
         exactly_equal(place.axis, laid_axis_);
}

// Assigning null strings gives up this overlay's share of the text data, so a caller with the only
// other reference can rewrite it without a copy. Until new texts arrive the amount is gone from
// the label, and a relabel compares against empty texts, so it repaints even the same amount.
void ManagedTradeActionOverlayItem::release_badge_texts() {
  last_label_.pnl = QString();
  last_label_.label = QString();
  label_pnl_ = QString();
  label_text_ = QString();
}

bool ManagedTradeActionOverlayItem::relabel(const ManagedTradeLabel& texts, const Place& place) {
  return relabels_at(place) && relabel_in_place(texts);
}

// Swaps the texts without asking the host for its state. With all texts empty it returns false
// before touching anything, because removing the label is work for a full layout. On a shared row
// with a new width the result is provisional: awaits_place_ stays set until place_again or a new
// layout clears it.
bool ManagedTradeActionOverlayItem::relabel_in_place(const ManagedTradeLabel& texts) {
  namespace mt = managed_trade_item_cpp;
  if (texts.label.isEmpty() && texts.main.isEmpty() && texts.pnl.isEmpty()) return false;
  ++layout_count_;
  // What the label showed, to repaint it only when that changes.
  const struct {
    QString text, main, pnl, label_color, line_color;
    QColor pnl_color;
    bool clickable;
  } shown{label_text_, label_main_, label_pnl_, label_color_, line_color_, label_pnl_color_, label_clickable_};
  // The colour is read again only when its text is new.
  const bool same_pnl_color =
      texts.pnl_color.isSharedWith(last_label_.pnl_color) || texts.pnl_color == last_label_.pnl_color;
  // Must run after same_pnl_color is worked out. It copies the new texts into last_label_, and a
  // later comparison would always find them equal.
  apply_label_texts(texts);
  mt::share(label_text_, !last_label_.label.isEmpty()
                             ? last_label_.label
                             : (!label_main_.isEmpty() ? label_main_ : label_pnl_));
  const QRectF label_before = label_rect_;
  const QRectF alone = label_rect_for(laid_label_right_, laid_left_limit_, label_rect_.top());
  bool placed = false;
  if (!row_shared_) {
    // Nothing before it shares its row: it is where it would be alone.
    label_rect_ = alone;
  } else if (alone.width() != label_before.width()) {
    // As wide, it stays where it made way; wider or narrower, it may reach
    // or leave an overlay before it on its row: the caller places it among
    // them once every relabel of its pass is done.
    alone_->label = alone;
    // A collision shift moved the buttons along with the label, so they have to go back together
    // before the overlay is placed again.
    restore_alone_layout();
    placed = awaits_place_ = true;
  }
  if (!same_pnl_color) label_pnl_color_ = QColor(last_label_.pnl_color);
  // The label kept its place and size (its amount kept its width): so did
  // the bounds, the union of its parts, and only the label is drawn anew.
  if (exactly_equal(label_rect_, label_before) && !placed) {
    const bool same_look = label_text_ == shown.text && label_main_ == shown.main && label_pnl_ == shown.pnl &&
                           label_pnl_color_ == shown.pnl_color && label_color_ == shown.label_color &&
                           line_color_ == shown.line_color && label_clickable_ == shown.clickable;
    if (!same_look) update(label_repaint_rect());
    return true;
  }
  // When placed is false the row is not shared here, as a shared row with an unchanged width has
  // already returned. label_rect_ is therefore the undisturbed place and may be stored as such.
  if (!placed) alone_->label = label_rect_;
  const QRectF old_bounds = bounds_;
  const QRectF bounds =
      parts_union(true).adjusted(-mt::BOUNDS_GROW, -mt::BOUNDS_GROW, mt::BOUNDS_GROW, mt::BOUNDS_GROW);
  // The new bounds alone: the scene repaints the old ones for a changed geometry.
  if (!exactly_equal(bounds, old_bounds)) {
    prepareGeometryChange();
    bounds_ = bounds;
  }
  update();
  return true;
}

// These are hints to the processor cache and change nothing but timing. They help only when called
// some time before the overlay is relabelled, so that the data can arrive.
void ManagedTradeActionOverlayItem::prefetch_parts() const {
  const char* item_private = reinterpret_cast<const char*>(QGraphicsItem::d_ptr.data());
  __builtin_prefetch(item_private);
  __builtin_prefetch(item_private + 64);
  if (!button_rects_.empty()) __builtin_prefetch(button_rects_.data());
  for (const QString* text :
       std::initializer_list<const QString*>{&last_label_.pnl_color, &measured_main_, &theme_})
    if (!text->isNull()) __builtin_prefetch(text->constData());
}

// Collisions are judged without the menu, so an open menu may hang across other rows without
// pushing anything aside. Null rectangles are left out, and the result is null when no part
// exists.
QRectF ManagedTradeActionOverlayItem::parts_union(bool with_menu) const {
  QRectF out = label_rect_;
  for (const auto& [id, rect] : button_rects_) out = out.isNull() ? rect : out.united(rect);
  if (with_menu) {
    if (!menu_rect_.isNull()) out = out.isNull() ? menu_rect_ : out.united(menu_rect_);
    for (const auto& [id, rect] : menu_button_rects_) out = out.isNull() ? rect : out.united(rect);
  }
  return out;
}

// Moves the parts but not bounds_, which is stale until show_laid_out computes it again.
void ManagedTradeActionOverlayItem::shift_by(double dx) {
  if (dx == 0.0) return;
  if (!label_rect_.isNull()) label_rect_.translate(dx, 0.0);
  if (!menu_rect_.isNull()) menu_rect_.translate(dx, 0.0);
  for (auto* rects : {&button_rects_, &menu_button_rects_})
    for (auto& [id, rect] : *rects) rect.translate(dx, 0.0);
}

// Moves this overlay aside for those that rank before it; the others are not touched. Overlays
// still being placed are skipped, so a senior has to be placed before its juniors if they are to
// make way for it. row_shared_ records whether a senior was found, even when no shift was needed.
void ManagedTradeActionOverlayItem::resolve_label_collisions(double gap, double left_limit) {
  namespace mt = managed_trade_item_cpp;
  row_shared_ = false;
  if (label_rect_.isNull() || !host_) return;
  const QRectF row = parts_union(false);
  // The overlays ranking before this one on its row, as they are laid out
  // now: label and buttons, and whether it is an entry's or order's.
  struct Senior {
    QRectF parts;
    bool primary;
  };
  std::vector<Senior> seniors;
  for (const ManagedTradeActionOverlayItem* other : host_->managed_trade_action_overlay_items()) {
    if (!other || other == this || other->placing_ || other->bounds_.isNull() || !other->isVisible())
      continue;
    // A first filter only: bounds_ includes the margin and an open menu, so the parts without the
    // menu are tested again below.
    if (!mt::overlaps_vertically(row, other->bounds_, 2.0) || !other->ranks_before(*this)) continue;
    const QRectF theirs = other->parts_union(false);
    if (theirs.isNull() || !mt::overlaps_vertically(row, theirs, 2.0)) continue;
    seniors.push_back({theirs, other->priority_ == 0});
  }
  row_shared_ = !seniors.empty();
  if (seniors.empty()) return;
  // A stop loss or take profit on the row of entries or orders sits 5
  // pixels left of the leftmost of them.
  bool pinned = false;
  if (role_ == "sl" || role_ == "tp") {
    const Senior* primary = nullptr;
    for (const Senior& s : seniors)
      if (s.primary && (!primary || s.parts.left() < primary->parts.left())) primary = &s;
    if (primary) {
      // With the leftmost entry at 300 the wanted right edge is 295, so a row from 400 to 500
      // moves by -205. A left limit of 250 allows only -150; the row then stops 55 short and does
      // not count as pinned.
      const double wanted_edge = primary->parts.left() - mt::PIN_GAP;
      const double wanted = wanted_edge - row.right();
      double applied = wanted;
      // The inner min keeps the limit from turning into a push to the right when the row already
      // starts left of it.
      if (applied < 0.0) applied = std::max(applied, std::min(0.0, left_limit - row.left()));
      shift_by(applied);
      pinned =
          std::fabs(applied - wanted) <= 0.75 || std::fabs(parts_union(false).right() - wanted_edge) <= 0.75;
    }
  }
  // Then, from the right, it steps left past each overlay before it that it
  // would overlap, until it is clear of all of them or the plot's left edge
  // stops it; every step passes one at least.
  for (std::size_t pass = 0; pass <= seniors.size(); ++pass) {
    const QRectF mine = parts_union(false);
    double need = 0.0;
    for (const Senior& s : seniors) {
      // The pin gap of 5 is smaller than the collision gap of 6, so without this test a pinned
      // label would be pushed one pixel off its pinned place.
      if (pinned && s.primary) continue;
      if (s.parts.left() >= mine.right() + gap || mine.left() >= s.parts.right() + gap) continue;
      // The largest need wins, so one step clears every senior met in this pass. A row from 400 to
      // 500 against one starting at 450 needs 500 + 6 - 450 = 56 and ends at 444, exactly one gap
      // away.
      need = std::max(need, mine.right() + gap - s.parts.left());
    }
    if (need <= 0.0) return;
    // The menu counts here, so it does not cross the left limit either, although it plays no part
    // in finding collisions.
    const double applied = std::max(-need, std::min(0.0, left_limit - parts_union(true).left()));
    const double before_left = label_rect_.left();
    shift_by(applied);
    // A step under half a pixel means the left limit has stopped the overlay. It stays there, and
    // any remaining overlap is accepted.
    if (std::fabs(label_rect_.left() - before_left) < 0.5) return;
  }
}

void ManagedTradeActionOverlayItem::hide_menu() {
  if (!menu_visible_) return;
  menu_visible_ = false;
  // The host must be told before sync_geometry, because the layout reads the menu's state back
  // from it and would otherwise open the menu again.
  if (host_) host_->set_managed_trade_menu_open(shape_id_, false);
  sync_geometry();
}

bool ManagedTradeActionOverlayItem::contains_scene_pos(std::optional<QPointF> scene_pos) const {
  return scene_pos && !bounds_.isNull() && isVisible() && boundingRect().contains(*scene_pos);
}

// The menu is tested before the buttons, matching paint, which draws it over them. The label comes
// last and answers with LABEL_TARGET only if it has a menu to open. An empty string means that no
// target was hit.
std::string ManagedTradeActionOverlayItem::action_at(QPointF scene_pos) const {
  for (const auto* rects : {&menu_button_rects_, &button_rects_})
    for (const auto& [id, rect] : *rects)
      if (rect.contains(scene_pos)) return id;
  if (label_clickable_ && !label_rect_.isNull() && label_rect_.contains(scene_pos)) return LABEL_TARGET;
  return {};
}

// --- Painting ------------------------------------------------------------------------

QRectF ManagedTradeActionOverlayItem::label_repaint_rect() const { return label_rect_.adjusted(-2.0, -2.0, 2.0, 2.0); }

void ManagedTradeActionOverlayItem::paint_label_box(QPainter* painter, const QPen& edge, const QColor& fill) {
  // The item's cache starts transparent and the box is drawn first, so the
  // box drawn alone onto transparency and blitted there is the same pixels;
  // anywhere else (another device, opacity, a scale) it is drawn directly.
  // Only labels that relabel (an entry's or order's) keep theirs.
  const QTransform device = painter->deviceTransform();
  QPaintDevice* target = painter->device();
  const QRectF mapped = device.mapRect(label_rect_).adjusted(-2.0, -2.0, 2.0, 2.0);
  // The image reaches from the device's origin to the far corner of the box, so these bounds keep
  // it within 1024 by 256 pixels and refuse a box that starts outside the device.
  const bool into_cache = priority_ == 0 && cacheMode() == DeviceCoordinateCache && target &&
                          target->devType() == QInternal::Pixmap && target->devicePixelRatio() == 1.0 &&
                          device.type() <= QTransform::TxTranslate && painter->opacity() == 1.0 &&
                          painter->compositionMode() == QPainter::CompositionMode_SourceOver &&
                          mapped.left() >= 0.0 && mapped.top() >= 0.0 && mapped.right() <= 1024.0 &&
                          mapped.bottom() <= 256.0;
  if (!into_cache) {
    painter->setPen(edge);
    painter->setBrush(fill);
    painter->drawRoundedRect(label_rect_, 6.0, 6.0);
    return;
  }
  const int hints = int(painter->renderHints());
  const auto drawn_alike = [&](const BoxImage& box) {
    return !box.image.isNull() && box.device.dx() == device.dx() && box.device.dy() == device.dy() &&
           exactly_equal(box.rect, label_rect_) && box.edge == edge.color() && box.fill == fill && box.hints == hints;
  };
  if (!drawn_alike(boxes_[0])) {
    // Two images are kept, the latest in front. On a miss the second comes forward, and if it does
    // not fit either it is drawn over, which discards the older one. A label that alternates
    // between two looks redraws neither.
    std::swap(boxes_[0], boxes_[1]);
    if (!drawn_alike(boxes_[0])) {
      // Drawn in the painter's own device coordinates, so the edge falls on
      // the same fractions of a pixel.
      BoxImage& box = boxes_[0];
      box.image = QImage(int(std::ceil(mapped.right())), int(std::ceil(mapped.bottom())),
                         QImage::Format_ARGB32_Premultiplied);
      box.image.fill(Qt::transparent);
      QPainter box_painter(&box.image);
      box_painter.setRenderHints(painter->renderHints());
      box_painter.setTransform(device);
      box_painter.setPen(edge);
      box_painter.setBrush(fill);
      box_painter.drawRoundedRect(label_rect_, 6.0, 6.0);
      box_painter.end();
      box.device = device;
      box.rect = label_rect_;
      box.edge = edge.color();
      box.fill = fill;
      box.hints = hints;
    }
  }
  painter->save();
  // The image is already in device coordinates; with the transform still set it would be offset
  // twice.
  painter->resetTransform();
  painter->drawImage(QPointF(0.0, 0.0), boxes_[0].image);
  painter->restore();
}

void ManagedTradeActionOverlayItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*) {
  namespace mt = managed_trade_item_cpp;
  if (bounds_.isNull() || (label_rect_.isNull() && button_rects_.empty() && menu_button_rects_.empty())) return;
  // A relabel repaints the label alone: parts whose pixels all lie off the
  // exposed area are clipped away, so they are not drawn at all.
  const QRectF exposed = option && !option->exposedRect.isEmpty() ? option->exposedRect : bounds_;
  const auto shown = [&](const QRectF& rect) { return rect.adjusted(-3.0, -3.0, 3.0, 3.0).intersects(exposed); };
  const bool light = theme_ == "light";
  const QColor line = mt::valid_or(line_color_, QColor("#a855f7"));
  const QColor background = light ? QColor(255, 255, 255, 238) : QColor(16, 19, 22, 232);
  const QColor foreground = light ? QColor("#111827") : QColor("#f8fafc");
  const QColor border = light ? QColor(17, 24, 39, 36) : QColor(255, 255, 255, 34);
  const QColor accent_fg("#ffffff");
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->setFont(font_);
  if (!label_rect_.isNull() && !label_text_.isEmpty() && shown(label_rect_)) {
    QColor text_color = mt::valid_or(label_color_, QColor());
    if (!text_color.isValid()) text_color = line.isValid() ? line : foreground;
    QColor fill = background;
    // The label is slightly more opaque than the buttons: 248 in the light theme and 242 in the
    // dark one.
    fill.setAlpha(std::min(255, fill.alpha() + 10));
    QColor edge = text_color;
    edge.setAlpha(185);
    paint_label_box(painter, QPen(edge, 1.0), fill);
    static const QString kCaret = QStringLiteral(" \u25BE");
    const QString caret = label_clickable_ ? kCaret : QString();
    QRectF inner = label_rect_.adjusted(mt::LABEL_INSET, 0.0, -mt::LABEL_INSET, 0.0);
    if (!label_main_.isEmpty() || !label_pnl_.isEmpty()) {
      QString prefix, value = label_pnl_;
      if (mt::has_pnl_prefix(label_pnl_)) {
        prefix = label_pnl_.left(4);
        value = label_pnl_.mid(4);
      }
      const QColor pnl_color = label_pnl_color_.isValid() ? label_pnl_color_ : text_color;
      // Caret, amount and prefix are drawn from the right, each moving this edge left by its
      // width, so the main text gets what remains. That order lets a narrow label shorten the main
      // text and keep the amount whole.
      double right = inner.right();
      // Widths from the shared table: the shaped width of the text, or an
      // amount's summed to the same value.
      const auto draw_right = [&](const QString& text, const QColor& colour) {
        if (text.isEmpty()) return;
        const double w = widths_->of(text);
        painter->setPen(colour);
        painter->drawText(QRectF(right - w, inner.top(), w, inner.height()), Qt::AlignRight | Qt::AlignVCenter,
                          text);
        right -= w;
      };
      draw_right(caret, text_color);
      draw_right(value, pnl_color);
      draw_right(prefix, text_color);
      // A label 162 wide leaves 148 inside its insets. With a caret of 10, an amount of 40, a
      // prefix of 20 and the gap of 6, the main text gets 72.
      const double remaining = right - inner.left() - ((!prefix.isEmpty() || !value.isEmpty()) ? 6.0 : 0.0);
      if (remaining > 0 && !label_main_.isEmpty()) {
        // The shortened text is reused until the main text or the space changes. The font is not
        // part of this test, so code that changes font_ must also reset elided_width_.
        if (elided_width_ != remaining || !(elided_from_.isSharedWith(label_main_) || elided_from_ == label_main_)) {
          elided_ = QFontMetricsF(font_).elidedText(label_main_, Qt::ElideRight, remaining);
          elided_from_ = label_main_;
          elided_width_ = remaining;
        }
        painter->setPen(text_color);
        painter->drawText(QRectF(inner.left(), inner.top(), remaining, inner.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, elided_);
      }
    } else {
      painter->setPen(text_color);
      painter->drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, label_text_ + caret);
    }
  }
  const auto draw_button = [&](const std::string& id, const QRectF& rect) {
    if (!shown(rect)) return;
    const Action* action = find_action(id);
    if (!action) return;
    QColor fill = action->accent ? line : background;
    if (hovered_action_ == id) fill = fill.lighter(110);
    painter->setPen(QPen(action->accent ? line : border, 1.0));
    painter->setBrush(fill);
    painter->drawRoundedRect(rect, 6.0, 6.0);
    painter->setPen(action->accent ? accent_fg : foreground);
    painter->drawText(rect, Qt::AlignCenter, action->label);
  };
  for (const auto& [id, rect] : button_rects_) draw_button(id, rect);
  // Drawn after the row buttons, so an open menu covers those it overlaps.
  if (!menu_rect_.isNull() && !menu_button_rects_.empty() && shown(menu_rect_)) {
    painter->setPen(QPen(border, 1.0));
    painter->setBrush(background);
    painter->drawRoundedRect(menu_rect_, 8.0, 8.0);
    for (const auto& [id, rect] : menu_button_rects_) draw_button(id, rect);
  }
  painter->restore();
}

// --- Pointer -------------------------------------------------------------------------

void ManagedTradeActionOverlayItem::hoverMoveEvent(QGraphicsSceneHoverEvent* event) {
  const std::string hit = action_at(event->scenePos());
  // The hover look depends only on the target, so moving within one button causes no repaint.
  if (hit != hovered_action_) {
    hovered_action_ = hit;
    update();
  }
  event->accept();
}

void ManagedTradeActionOverlayItem::hoverLeaveEvent(QGraphicsSceneHoverEvent* event) {
  hovered_action_.clear();
  update();
  event->accept();
}

void ManagedTradeActionOverlayItem::mousePressEvent(QGraphicsSceneMouseEvent* event) {
  const QPointF at = event->scenePos();
  const std::string hit = action_at(at);
  // Between its parts or at its edge another overlay may show: the press is
  // that one's, handed on to the items below.
  if (hit.empty() && (!bounds_.contains(at) || (!draws_at(at) && another_draws_at(at)))) {
    pressed_action_.clear();
    event->ignore();
    return;
  }
  // This may be empty: a press in a gap where no other overlay draws is still taken, and its
  // release then runs no action.
  pressed_action_ = hit;
  // The press is swallowed even between the buttons, so it never reaches the line below.
  active_mark_ = true;
  if (host_) host_->set_managed_trade_action_active(shape_id_, true);
  event->accept();
}

// An action runs only when press and release hit the same target, so dragging off a button cancels
// it. An ordinary action also closes the menu.
void ManagedTradeActionOverlayItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
  const std::string hit = action_at(event->scenePos());
  const std::string pressed = std::exchange(pressed_action_, std::string());
  if (pressed.empty()) {
    bounds_.contains(event->scenePos()) ? event->accept() : event->ignore();
  } else if (hit != pressed) {
    event->accept();
  } else if (hit == LABEL_TARGET) {
    const bool open = !menu_visible_;
    menu_visible_ = open;
    if (host_) host_->set_managed_trade_menu_open(shape_id_, open);
    sync_geometry();
    event->accept();
  } else {
    menu_visible_ = false;
    if (host_) host_->set_managed_trade_menu_open(shape_id_, false);
    sync_geometry();
    const QString id = QString::fromStdString(shape_id_);
    const QString action = QString::fromStdString(hit);
    // The menu is closed and the layout finished before the signal goes out, so slots see the
    // final state. Members are still used after it, so a directly connected slot must not delete
    // this item at once.
    Q_EMIT action_requested(id, action);
    event->accept();
  }
  release_active_mark();
}

// Gaps between parts and the margin of bounds_ do not count, which is how a press there can go to
// another overlay. Menu entries need no test of their own, as they lie inside menu_rect_.
bool ManagedTradeActionOverlayItem::draws_at(QPointF scene_pos) const {
  if (label_rect_.contains(scene_pos) || menu_rect_.contains(scene_pos)) return true;
  return std::any_of(button_rects_.begin(), button_rects_.end(),
                     [&](const auto& button) { return button.second.contains(scene_pos); });
}

bool ManagedTradeActionOverlayItem::another_draws_at(QPointF scene_pos) const {
  if (!host_) return false;
  for (const ManagedTradeActionOverlayItem* other : host_->managed_trade_action_overlay_items())
    if (other && other != this && other->isVisible() && !other->bounds_.isNull() &&
        other->draws_at(scene_pos))
      return true;
  return false;
}

bool ManagedTradeActionOverlayItem::sceneEvent(QEvent* event) {
  // Qt sends this whenever the mouse grab ends, also when no release event arrives. After an
  // ordinary release the mark is already cleared and nothing more happens.
  if (event->type() == QEvent::UngrabMouse) {
    pressed_action_.clear();
    release_active_mark();
  }
  return QGraphicsObject::sceneEvent(event);
}

QVariant ManagedTradeActionOverlayItem::itemChange(GraphicsItemChange change, const QVariant& value) {
  // A null scene in this notification means the item was taken out of its scene, not moved into
  // another one.
  const bool left = change == ItemSceneHasChanged && value.value<QGraphicsScene*>() == nullptr;
  if ((change == ItemVisibleHasChanged && !value.toBool()) || left) {
    // A hidden or removed item gets no release event, so the press has to be ended here or the
    // host would keep it marked as active.
    pressed_action_.clear();
    release_active_mark();
  }
  if (left && host_) host_->managed_trade_overlay_left(*this);
  return QGraphicsObject::itemChange(change, value);
}

// The exchange makes repeated calls harmless: release, ungrab, hiding and destruction may all come
// here for one press, and the host is told at most once.
void ManagedTradeActionOverlayItem::release_active_mark() {
  if (!std::exchange(active_mark_, false) || !host_) return;
  host_->set_managed_trade_action_active(shape_id_, false);
}

}  // namespace vantrel::charting
