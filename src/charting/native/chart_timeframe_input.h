#pragma once
// The chart's timeframe quick input: a digit typed on the chart opens a
// small field in the middle of the plot; Enter picks that many minutes when
// they are a timeframe (digits of any script count), Escape or a click
// elsewhere closes it. It reports the minutes by signal.
#include <QObject>
#include <QString>

class QFrame;
class QLabel;
class QLineEdit;
class QPoint;
class QWidget;

namespace vantrel::charting {

class ChartTimeframeInput final : public QObject {
  Q_OBJECT
 public:
  // The hidden field on the viewport; closing it gives the focus back to `focus`.
  void build(QWidget* viewport, QWidget* focus);
  // The chart is gone: typed keys are the field's own again.
  void release();
  // The look of the theme.
  void apply_style(bool light);
  bool visible() const;
  // A key text that opens the field: one digit of any script.
  static bool opens_on(const QString& typed);
  // Whether a viewport point falls on the field.
  bool contains(const QPoint& pos) const;
  // Opens with the digits of `initial` typed in.
  void show(const QString& initial);
  void hide(bool restore_focus = true);
  // In the middle of the viewport again (after a resize).
  void position();

 Q_SIGNALS:
  void minutes_chosen(int minutes);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void apply();

  QWidget* viewport_ = nullptr;
  QWidget* focus_ = nullptr;
  QFrame* panel_ = nullptr;  // a child of the viewport
  QLabel* hint_ = nullptr;
  QLineEdit* input_ = nullptr;
};

}  // namespace vantrel::charting
