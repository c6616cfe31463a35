#pragma once
// A tag on the bottom axis marking one time: a label box with a dotted stub
// up to the data area. The replay selection and vertical-line drawings use it.
#include <QColor>
#include <QFont>
#include <QGraphicsObject>
#include <QPointer>
#include <QString>
#include <optional>

namespace vantrel::charting {

class NativeChartView;

class TimeAxisOverlayItem final : public QGraphicsObject {
  Q_OBJECT
 public:
  explicit TimeAxisOverlayItem(NativeChartView* owner, bool hide_when_outside_plot = false);

  struct State {
    std::optional<double> time_value;
    QString time_text;
    QColor line_color = QColor("#38bdf8");
    QColor fill_color = QColor("#38bdf8");
    QColor text_color = QColor("#ffffff");
    bool visible = false;
  };
  void set_state(const State& state);
  void set_display_scale(double scale);
  void sync_geometry();
  QRectF label_rect() const { return label_; }
  double text_padding_x() const { return padding_x_; }
  QFont tag_font() const { return font_; }

  QRectF boundingRect() const override { return bounds_; }
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

 private:
  void apply_scale(double scale);
  void hide_tag();

  QPointer<NativeChartView> owner_;
  bool hide_when_outside_plot_;
  qint64 time_ = 0;
  QString text_;
  QColor line_color_ = QColor("#38bdf8"), fill_color_ = QColor("#38bdf8"), text_color_ = QColor("#ffffff");
  bool wanted_visible_ = false;
  double padding_x_ = 6.0;
  QFont font_;
  QRectF bounds_, label_;
  double line_x_ = 0, line_top_ = 0, line_bottom_ = 0;
  QString state_signature_, geometry_signature_;
};

}  // namespace vantrel::charting
