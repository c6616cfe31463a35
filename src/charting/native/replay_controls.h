#pragma once
// The small floating bar of a chart replay: step back, play or pause, step
// forward, the speeds, close, and a status text. It is a tool window of its
// own over the chart and can be dragged by its background.
#include <QFrame>
#include <QPoint>
#include <optional>
#include <vector>

class QLabel;
class QToolButton;

namespace vantrel::charting {

class ReplayControls final : public QFrame {
  Q_OBJECT
 public:
  explicit ReplayControls(QWidget* parent = nullptr);

  // Checks exactly the speed button of that value (none for another value).
  void set_speed(int speed);
  void set_playing(bool playing);
  // Empty shows "Ready".
  void set_status_text(const QString& text);

  QString status_text() const;
  QString play_text() const;
  // The value of the checked speed button, or none.
  std::optional<int> checked_speed() const;
  QToolButton* button(const QString& text) const;

 Q_SIGNALS:
  void prev_requested();
  void next_requested();
  void play_pause_requested();
  void close_requested();
  void speed_requested(int speed);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QToolButton* add_button(const QString& text);

  QLabel* status_ = nullptr;
  QToolButton* play_ = nullptr;
  std::vector<std::pair<int, QToolButton*>> speed_buttons_;
  std::vector<QToolButton*> buttons_;
  std::optional<QPoint> drag_press_global_;
  QPoint drag_start_pos_;
};

}  // namespace vantrel::charting
