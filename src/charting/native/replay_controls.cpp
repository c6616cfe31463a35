/*
 * Builds the replay bar and turns its clicks into signals; playback itself is not run here. The
 * play text and the status change only through their setters, so whoever handles a signal has to
 * call back, for instance set_playing after play_pause_requested. The setters also refit the bar's
 * size to its content. Mouse drags on the background move the bar.
 */
#include "charting/native/replay_controls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>

namespace vantrel::charting {
namespace replay_controls_cpp {

constexpr const char* kStyle =
    "QFrame#nativeReplayControls { background: rgba(16,19,22,210); color: #f5f7fa;"
    " border: 1px solid rgba(255,255,255,35); border-radius: 10px; }"
    // The bar is dark in both themes: its labels must not take the
    // application's window colour and text colour.
    "QFrame#nativeReplayControls QLabel { background: transparent; color: #f5f7fa; font-size: 9px; }"
    "QFrame#nativeReplayControls QToolButton { background: rgba(255,255,255,20); color: #f5f7fa;"
    " border: 1px solid rgba(255,255,255,25); border-radius: 6px; padding: 1px 2px;"
    " min-width: 18px; min-height: 16px; font-size: 9px; }"
    "QFrame#nativeReplayControls QToolButton:checked { background: rgba(56,189,248,80);"
    " border-color: rgba(56,189,248,180); }";

}  // namespace replay_controls_cpp

ReplayControls::ReplayControls(QWidget* parent) : QFrame(parent) {
  // The style sheet's selectors match on this name; under another the bar would lose its look.
  setObjectName("nativeReplayControls");
  setCursor(Qt::ArrowCursor);
  setFrameShape(QFrame::StyledPanel);
  setStyleSheet(replay_controls_cpp::kStyle);
  setMinimumHeight(22);
  // Passing the bar as parent installs the layout, which add_button relies on, so this must come
  // before the first button.
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 2, 4, 2);
  layout->setSpacing(2);

  auto* title = new QLabel("Replay", this);
  title->setStyleSheet("font-weight: bold; font-size: 9px;");
  layout->addWidget(title);
  layout->addSpacing(1);
  connect(add_button("◀"), &QToolButton::clicked, this, &ReplayControls::prev_requested);
  play_ = add_button("Play");
  connect(play_, &QToolButton::clicked, this, &ReplayControls::play_pause_requested);
  connect(add_button("▶"), &QToolButton::clicked, this, &ReplayControls::next_requested);
  layout->addSpacing(2);
  for (int speed : {1, 3, 10}) {
    QToolButton* b = add_button(QString("%1x").arg(speed));
    // Qt toggles the clicked button alone: after a click on 3x, 1x stays checked too until
    // set_speed(3) runs.
    b->setCheckable(true);
    speed_buttons_.emplace_back(speed, b);
    connect(b, &QToolButton::clicked, this, [this, speed] { Q_EMIT speed_requested(speed); });
  }
  layout->addSpacing(2);
  connect(add_button("Close"), &QToolButton::clicked, this, &ReplayControls::close_requested);
  status_ = new QLabel("Ready", this);
  status_->setStyleSheet("color: #d0d6de; font-size: 9px;");
  layout->addWidget(status_);
  layout->addStretch(1);
  // Comes last so that the bar is sized with all its parts in place.
  set_speed(1);
}

QToolButton* ReplayControls::add_button(const QString& text) {
  auto* b = new QToolButton(this);
  b->setText(text);
  // A click leaves the keyboard focus where it was.
  b->setFocusPolicy(Qt::NoFocus);
  static_cast<QHBoxLayout*>(layout())->addWidget(b);
  buttons_.push_back(b);
  return b;
}

QToolButton* ReplayControls::button(const QString& text) const {
  // Matches the text shown now: the play button is found as "Play" or "Pause", depending on its
  // state.
  for (QToolButton* b : buttons_)
    if (b->text() == text) return b;
  return nullptr;
}

void ReplayControls::set_speed(int speed) {
  // setChecked does not emit clicked, so no speed_requested comes back from here. A speed other
  // than 1, 3 or 10 clears all three.
  for (auto& [value, b] : speed_buttons_) b->setChecked(value == speed);
  adjustSize();
}

std::optional<int> ReplayControls::checked_speed() const {
  for (const auto& [value, b] : speed_buttons_)
    if (b->isChecked()) return value;
  return std::nullopt;
}

void ReplayControls::set_playing(bool playing) {
  play_->setText(playing ? "Pause" : "Play");
  adjustSize();
}

QString ReplayControls::play_text() const {
  return play_->text();
}

void ReplayControls::set_status_text(const QString& text) {
  status_->setText(text.isEmpty() ? QString("Ready") : text);
  adjustSize();
}

QString ReplayControls::status_text() const {
  return status_->text();
}

// Presses on the buttons reach the buttons; the background drags the bar.
void ReplayControls::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // Global points, because the bar moves under the pointer and local ones would shift with it.
    // The optional also marks that a drag is running.
    drag_press_global_ = event->globalPosition().toPoint();
    drag_start_pos_ = pos();
    event->accept();
    return;
  }
  QFrame::mousePressEvent(event);
}

void ReplayControls::mouseMoveEvent(QMouseEvent* event) {
  if (drag_press_global_) {
    // Measured from the start of the drag, not from the last event: a bar at (40, 10) with the
    // pointer going from (500, 300) to (520, 290) lands at (60, 0).
    move(drag_start_pos_ + (event->globalPosition().toPoint() - *drag_press_global_));
    event->accept();
    return;
  }
  QFrame::mouseMoveEvent(event);
}

void ReplayControls::mouseReleaseEvent(QMouseEvent* event) {
  // Releasing another button during the drag does not end it.
  if (drag_press_global_ && event->button() == Qt::LeftButton) {
    drag_press_global_.reset();
    event->accept();
    return;
  }
  QFrame::mouseReleaseEvent(event);
}

}  // namespace vantrel::charting
