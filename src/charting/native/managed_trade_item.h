#pragma once
// The floating label and buttons of a trade line, just left of the price
// axis: close or cancel buttons, a SET for a drafted pending order, and the
// entry label's menu of partial closes. The item sits at the scene origin
// untransformed, so its rectangles are scene rectangles. It lays itself out
// from the state its host gives for its shape id.
#include <QColor>
#include <QFont>
#include <QGraphicsObject>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QTransform>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"

namespace vantrel::charting {

class ManagedTradeActionOverlayItem;
class OverlayTextWidths;

// Equal to the last bit; QRectF's own equality is fuzzy and slow.
inline bool exactly_equal(const QRectF& a, const QRectF& b) {
  return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}

// The texts and colours of an overlay's label, as its host's state gives them.
struct ManagedTradeLabel {
  QString label, main, pnl, pnl_color, line_color, label_color;
};

// What an overlay asks of the chart that shows it. The defaults answer
// "nothing there", which hides the overlay.
class ManagedTradeOverlayHost {
 public:
  virtual ~ManagedTradeOverlayHost() = default;
  // {"visible": false} when the line has no overlay.
  virtual Json managed_trade_overlay_state(const std::string& shape_id) const {
    Q_UNUSED(shape_id);
    return Json{{"visible", false}};
  }
  virtual QRectF overlay_plot_data_scene_rect() const { return {}; }
  // Null when the price axis is hidden.
  virtual QRectF overlay_right_axis_scene_rect() const { return {}; }
  virtual std::optional<double> overlay_scene_y_for_price(double price) const {
    Q_UNUSED(price);
    return std::nullopt;
  }
  // The line item's value while it moves.
  virtual std::optional<double> managed_trade_live_price(const std::string& shape_id) const {
    Q_UNUSED(shape_id);
    return std::nullopt;
  }
  virtual bool managed_trade_menu_is_open(const std::string& shape_id) const {
    Q_UNUSED(shape_id);
    return false;
  }
  virtual void set_managed_trade_action_active(const std::string& shape_id, bool active) {
    Q_UNUSED(shape_id);
    Q_UNUSED(active);
  }
  virtual void set_managed_trade_menu_open(const std::string& shape_id, bool open) {
    Q_UNUSED(shape_id);
    Q_UNUSED(open);
  }
  // Every overlay of the chart, the collision siblings.
  virtual std::vector<ManagedTradeActionOverlayItem*> managed_trade_action_overlay_items() const { return {}; }
  // The overlay left the chart's scene: those that made way for it may move back.
  virtual void managed_trade_overlay_left(const ManagedTradeActionOverlayItem& overlay) { Q_UNUSED(overlay); }
};

class ManagedTradeActionOverlayItem final : public QGraphicsObject {
  Q_OBJECT
 public:
  // The pseudo action of a clickable label.
  static constexpr const char* LABEL_TARGET = "__label__";
  struct Action {
    std::string id;
    QString label;
    bool accent = false;
  };
  using Rects = std::vector<std::pair<std::string, QRectF>>;

  ManagedTradeActionOverlayItem(ManagedTradeOverlayHost* host, std::string shape_id,
                                const QString& theme = "dark");
  ~ManagedTradeActionOverlayItem() override;

  // The host is going away: the overlay asks nothing more of it.
  void detach_host() { host_ = nullptr; }
  const std::string& shape_id() const { return shape_id_; }
  QString theme() const { return theme_; }
  void set_theme(const QString& theme);
  // Lays the overlay out from its host's state and makes way for the
  // overlays that rank before it, as they are laid out now.
  void sync_geometry();
  // The same in two steps, for a pass over every overlay: each is first laid
  // out where it would be alone, then, in rank order, placed among the
  // others. Placing one that was not laid out alone since does nothing.
  void lay_out_alone();
  void place_among_others();
  // Placed among the others again from where it would be alone, its host's
  // state not read again: for a chart that did not move and an overlay
  // whose own state did not change since its last layout. False, changing
  // nothing, when it is not laid out.
  bool place_again();
  // Where a relabel finds its line: the chart's data area and price axis,
  // and the line's row at its live price (none without one).
  struct Place {
    QRectF plot, axis;
    std::optional<double> y;
  };
  // New label texts on a laid-out overlay whose chart did not move (a new
  // profit badge): the label is measured and placed where sync_geometry
  // would put it; one whose width changed on a row it shares with overlays
  // before it is left where it would be alone, awaiting place_again. False,
  // changing nothing, when only a whole layout knows: the overlay is hidden
  // or was laid out elsewhere, its menu is open, or it is no entry's or
  // order's.
  bool relabel(const ManagedTradeLabel& texts, const Place& place);
  // The same for a caller that found relabels_at the place.
  bool relabel_in_place(const ManagedTradeLabel& texts);
  // A relabel left it where it would be alone; place_again places it.
  bool awaits_place() const { return awaits_place_; }
  // Whether relabel at the place lays the label out from texts that name
  // something, rather than leaving it to a whole layout.
  bool relabels_at(const Place& place) const;
  // Lets go of the badge and joined label texts until the next relabel
  // gives them again, so a caller holding the only other copy may write the
  // next ones into their memory. Only right before a relabel that lays out.
  void release_badge_texts();
  // Asks for the memory a relabel reads beyond the object itself (a hint;
  // for a flush that relabels many).
  void prefetch_parts() const;
  void hide_menu();
  bool contains_scene_pos(std::optional<QPointF> scene_pos) const;

  // The latest layout.
  QRectF bounds() const { return bounds_; }
  QRectF label_rect() const { return label_rect_; }
  QRectF menu_rect() const { return menu_rect_; }
  const Rects& button_rects() const { return button_rects_; }
  const Rects& menu_button_rects() const { return menu_button_rects_; }
  QRectF button_rect(const std::string& action_id) const;
  QRectF menu_button_rect(const std::string& action_id) const;
  QString label_text() const { return label_text_; }
  // The texts the latest layout was given.
  const ManagedTradeLabel& last_label() const { return last_label_; }
  bool label_clickable() const { return label_clickable_; }
  bool menu_visible() const { return menu_visible_; }
  const std::string& role() const { return role_; }
  // Whether its place depends on the other overlays: it has a label, which
  // makes way for those that rank before it.
  bool gives_way() const;
  // The rank among the overlays of a chart: entries and orders, then stop
  // losses, take profits and the rest; at the same rank by shape id. An
  // overlay keeps clear of every overlay that ranks before it.
  int priority() const { return priority_; }
  static bool ranks_before(int priority, std::string_view id, int other_priority, std::string_view other_id) {
    return priority != other_priority ? priority < other_priority : id < other_id;
  }
  bool ranks_before(const ManagedTradeActionOverlayItem& other) const {
    return ranks_before(priority_, shape_id_, other.priority_, other.shape_id_);
  }
  const std::string& pressed_action() const { return pressed_action_; }
  const std::string& hovered_action() const { return hovered_action_; }
  int layout_count() const { return layout_count_; }
  // The action under a scene point: menu entries, buttons, then the label.
  std::string action_at(QPointF scene_pos) const;

  QRectF boundingRect() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

 Q_SIGNALS:
  void action_requested(const QString& shape_id, const QString& action_id);

 protected:
  void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
  void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
  bool sceneEvent(QEvent* event) override;
  QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

 private:
  void reset_layout();
  void apply_label_texts(const ManagedTradeLabel& texts);
  // The label rectangle for the current texts, its right edge at the given x.
  QRectF label_rect_for(double right_edge, double left_limit, double top) const;
  // The width of the badge's amount (what follows its prefix).
  double badge_value_width(QStringView value) const;
  void hide_laid_out();
  QRectF parts_union(bool with_menu) const;
  void shift_by(double dx);
  // Steps of a layout: where it would be alone is kept, then it makes way.
  void keep_alone_layout();
  void restore_alone_layout();
  void resolve_label_collisions(double gap, double left_limit);
  // The bounds of the parts laid out, shown, the old ones repainted (a copy:
  // a caller may pass bounds_ itself); hidden when nothing was.
  void show_laid_out(QRectF old_bounds);
  // A press that has not seen its release gives its mark back.
  void release_active_mark();
  // Whether its label, a button or its menu is drawn at the point.
  bool draws_at(QPointF scene_pos) const;
  // Whether another overlay's label, button or menu is drawn at the point.
  bool another_draws_at(QPointF scene_pos) const;
  const Action* find_action(const std::string& id) const;
  // The label's box drawn as `painter` would draw it; from the kept image
  // when `painter` paints into this item's cache.
  void paint_label_box(QPainter* painter, const QPen& edge, const QColor& fill);
  // The label's area and the antialiased edge around it: a relabel repaints no more.
  QRectF label_repaint_rect() const;

  // What a relabel reads and writes comes first, close together: a badge
  // flush touches 200 overlays that the paint since pushed out of the caches.
  ManagedTradeOverlayHost* host_;
  QString theme_ = "dark";
  std::shared_ptr<OverlayTextWidths> widths_;
  QRectF bounds_, label_rect_, menu_rect_;
  Rects button_rects_, menu_button_rects_;
  QString label_text_, label_main_, label_pnl_;
  ManagedTradeLabel last_label_;
  QColor label_pnl_color_;
  bool label_clickable_ = false;
  bool menu_visible_ = false;
  // Whether an overlay ranking before it shares its row; laid out alone and
  // not yet placed among the others, by a whole layout or a relabel.
  bool row_shared_ = false;
  bool placing_ = false;
  bool awaits_place_ = false;
  int priority_ = 10;  // of the role: 0 for an entry's or order's
  int layout_count_ = 0;
  std::vector<Action> menu_actions_;
  QString line_color_ = "#a855f7";
  QString label_color_;
  // The label's text as last measured: most labels keep it from badge to badge.
  mutable QString measured_main_;
  mutable double measured_main_width_ = 0.0;
  // The badge's amount as last summed from its characters (none: -1): one
  // whose digits alone changed is as wide when the font's digits are.
  mutable char16_t measured_value_[24] = {};
  mutable qsizetype measured_value_size_ = -1;
  mutable double measured_value_width_ = 0.0;
  // The main text as last elided, for its width.
  QString elided_from_, elided_;
  double elided_width_ = -1.0;
  // The label's box as last drawn into this item's cache, in that painter's
  // device pixels from its origin, with what it was drawn by: a relabel that
  // keeps the box blits it instead of stroking it again. Two, the newest
  // first: a whole repaint and a relabel's paint the cache at different origins.
  struct BoxImage {
    QImage image;
    QTransform device;
    QRectF rect;
    QColor edge, fill;
    int hints = 0;
  };
  std::array<BoxImage, 2> boxes_;
  // What the last layout was placed by.
  QRectF laid_plot_, laid_axis_;
  double laid_y_ = 0.0, laid_label_right_ = 0.0, laid_left_limit_ = 0.0;
  // Where the parts would be alone, before making way, and, while it is
  // being placed, the bounds it showed before; apart, since a relabel that
  // keeps the label's width reads none of it.
  struct Alone {
    QRectF label, menu;
    Rects buttons, menu_buttons;
    QRectF old_bounds;
  };
  std::unique_ptr<Alone> alone_;
  std::string shape_id_;
  QFont font_;
  std::string hovered_action_, pressed_action_;
  bool active_mark_ = false;
  std::string role_;
  std::vector<Action> actions_;
};

}  // namespace vantrel::charting
