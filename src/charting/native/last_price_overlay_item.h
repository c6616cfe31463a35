#pragma once
// The price tag on the right axis: a box with the price and, below it, an
// optional second line (the bar countdown), joined to the data area by a
// dotted stub. Lives in scene coordinates above the plot.
#include <QColor>
#include <QFont>
#include <QGraphicsObject>
#include <QPointer>
#include <QString>
#include <optional>

#include "charting/native/last_price_policy.h"

namespace vantrel::charting {

class NativeChartView;

class LastPriceOverlayItem final : public QGraphicsObject {
  Q_OBJECT
 public:
  explicit LastPriceOverlayItem(NativeChartView* owner, bool hide_when_outside_plot = false);

  struct State {
    std::optional<double> price;
    QString price_text;
    QString time_text;
    QColor line_color = QColor("#22c55e");
    QColor fill_color = QColor("#22c55e");
    QColor text_color = QColor("#ffffff");
    bool visible = false;
  };
  void set_state(const State& state);
  void sync_geometry();
  void set_display_scale(double scale);
  double minimum_axis_width() const;
  QString price_text() const { return price_text_; }
  QString time_text() const { return time_text_; }
  QRectF label_rect() const { return label_; }

  QRectF boundingRect() const override { return bounds_; }
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

 private:
  void apply_scale(double scale);
  QString state_signature() const;

  QPointer<NativeChartView> owner_;
  bool hide_when_outside_plot_;
  double price_ = 0.0;
  QString price_text_, time_text_;
  QColor line_color_ = QColor("#22c55e"), fill_color_ = QColor("#22c55e"), text_color_ = QColor("#ffffff");
  bool wanted_visible_ = false;
  double text_inset_x_ = 4.0;
  QFont price_font_, time_font_;
  QRectF bounds_, label_;
  double line_left_ = 0, line_right_ = 0, line_y_ = 0;
  QString signature_;
  std::optional<TagGeometry> geometry_;
};

}  // namespace vantrel::charting
