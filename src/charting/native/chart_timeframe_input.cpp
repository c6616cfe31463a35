/*
 * Runs the small panel in the middle of the viewport where a timeframe is typed in minutes.
 * opens_on tells whether typed text should open it, and show fills in the first digits and takes
 * the focus. From then on the event filter on the line edit steers it: Return or Enter applies,
 * Escape closes, and lost focus closes without taking the focus back. A valid number leaves
 * through the minutes_chosen signal. build must run before show, hide or apply, which use its
 * widgets unchecked.
 */
#include "charting/native/chart_timeframe_input.h"

#include <QFrame>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>

#include "domain/timeframes.h"
#include "theming/widget_style.h"

namespace vantrel::charting {
namespace chart_timeframe_input_cpp {

// The size counts UTF-16 units, so a digit that needs two of them does not pass.
bool single_digit(const QString& text) {
  return text.size() == 1 && text.front().isDigit();
}

// Digits of any script (Persian, Arabic-Indic, ...) as the ASCII digits the
// input reads; nothing when the text holds anything else.
std::optional<QString> ascii_digits(const QString& text) {
  // Persian digits for one and five give "15". Empty text gives an empty string rather than
  // nothing, and the number conversion in apply then rejects it.
  QString out;
  for (const QChar c : text) {
    const int d = c.digitValue();
    if (d < 0) return std::nullopt;
    out.append(QChar(u'0' + d));
  }
  return out;
}

}  // namespace chart_timeframe_input_cpp

namespace ctfi = chart_timeframe_input_cpp;

void ChartTimeframeInput::build(QWidget* viewport, QWidget* focus) {
  viewport_ = viewport;
  focus_ = focus;
  panel_ = new QFrame(viewport);
  panel_->setObjectName("nativeTfQuickPanel");
  panel_->setAttribute(Qt::WA_StyledBackground, true);
  auto* layout = new QVBoxLayout(panel_);
  layout->setContentsMargins(12, 10, 12, 10);
  layout->setSpacing(6);
  hint_ = new QLabel("Timeframe (min)", panel_);
  hint_->setObjectName("nativeTfQuickHint");
  hint_->setAlignment(Qt::AlignCenter);
  input_ = new QLineEdit(panel_);
  input_->setObjectName("nativeTfQuickInput");
  input_->setAlignment(Qt::AlignCenter);
  input_->setMaxLength(5);
  input_->setPlaceholderText("1 / 15 / 60");
  // back() serves as the upper bound, so the list must keep its largest value last. The validator
  // checks only the range; apply checks that the number is in the list.
  input_->setValidator(new QIntValidator(1, int(VALID_TIMEFRAME_MINUTES.back()), input_));
  input_->installEventFilter(this);
  layout->addWidget(hint_);
  layout->addWidget(input_);
  apply_style(false);
  panel_->hide();
}

// After this, keys and focus changes of the input no longer reach eventFilter.
void ChartTimeframeInput::release() {
  if (input_) input_->removeEventFilter(this);
}

bool ChartTimeframeInput::opens_on(const QString& typed) {
  return ctfi::single_digit(typed);
}

bool ChartTimeframeInput::visible() const {
  return panel_ && panel_->isVisible();
}

// The panel is a child of the viewport, so pos must be in viewport coordinates.
bool ChartTimeframeInput::contains(const QPoint& pos) const {
  return panel_ && panel_->geometry().contains(pos);
}

void ChartTimeframeInput::apply_style(bool light) {
  // Can be called before build, and then does nothing.
  if (!panel_) return;
  theming::set_style_sheet(
      panel_,
      light
          ? "QFrame#nativeTfQuickPanel { background: rgba(255,255,255,246); border: 1px solid "
            "rgba(0,0,0,30); "
            "border-radius: 14px; }"
            "QLabel#nativeTfQuickHint { color: #4b5563; font-size: 11px; font-weight: 600; }"
            "QLineEdit#nativeTfQuickInput { background: rgba(0,0,0,0.03); border: 1px solid rgba(0,0,0,18); "
            "border-radius: 10px; padding: 6px 10px; color: #111827; font-size: 18px; font-weight: 700; "
            "selection-background-color: rgba(37,99,235,0.20); }"
          : "QFrame#nativeTfQuickPanel { background: rgba(16,19,22,244); border: 1px solid "
            "rgba(255,255,255,22); "
            "border-radius: 14px; }"
            "QLabel#nativeTfQuickHint { color: #b6c1cf; font-size: 11px; font-weight: 600; }"
            "QLineEdit#nativeTfQuickInput { background: rgba(255,255,255,0.06); border: 1px solid "
            "rgba(255,255,255,16); border-radius: 10px; padding: 6px 10px; color: #f8fafc; font-size: 18px; "
            "font-weight: 700; selection-background-color: rgba(56,189,248,0.25); }");
}

void ChartTimeframeInput::position() {
  const QSize hint = panel_->sizeHint();
  // The panel is at least 150 by 74. With the viewport's centre at x 400 and a width of 150, its
  // left edge is at 325.
  const int w = std::max(150, hint.width()), h = std::max(74, hint.height());
  const QRect vp = viewport_->rect();
  panel_->setGeometry(int(std::lround(vp.center().x() - w / 2.0)),
                      int(std::lround(vp.center().y() - h / 2.0)), w, h);
}

void ChartTimeframeInput::show(const QString& initial) {
  QString digits;
  for (const QChar c : initial)
    if (c.isDigit() && digits.size() < 5) digits.append(QChar(u'0' + c.digitValue()));
  // setText bypasses the validator, so the loop above admits digits only, and no more than the
  // five the input holds.
  input_->setText(digits);
  position();
  // Shown before setFocus, since a hidden input cannot take the focus yet.
  panel_->show();
  panel_->raise();
  input_->setFocus();
  input_->setCursorPosition(int(digits.size()));
}

void ChartTimeframeInput::hide(bool restore_focus) {
  panel_->hide();
  input_->clear();
  if (restore_focus) focus_->setFocus();
}

void ChartTimeframeInput::apply() {
  // Read before hide, which clears the input.
  const QString text = input_->text().trimmed();
  hide();
  const std::optional<QString> digits = ctfi::ascii_digits(text);
  bool ok = false;
  const int minutes = digits ? digits->toInt(&ok) : 0;
  // Empty text and anything that is not a whole number end here, with the panel already closed.
  if (!ok) return;
  if (std::find(VALID_TIMEFRAME_MINUTES.begin(), VALID_TIMEFRAME_MINUTES.end(), minutes) ==
      VALID_TIMEFRAME_MINUTES.end())
    return;
  Q_EMIT minutes_chosen(minutes);
}

bool ChartTimeframeInput::eventFilter(QObject* watched, QEvent* event) {
  if (watched != input_) return QObject::eventFilter(watched, event);
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Escape) {
      hide();
      // Returning true keeps the key from the line edit and from whatever would handle it next.
      return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      apply();
      return true;
    }
    // The validator knows ASCII digits only; another script's digit goes in as its value.
    const QString typed = static_cast<QKeyEvent*>(event)->text();
    if (ctfi::single_digit(typed) && typed.front().unicode() > 0x7f) {
      // The dereference holds because a character that passes single_digit always has a digit
      // value.
      input_->insert(*ctfi::ascii_digits(typed));
      return true;
    }
  } else if (event->type() == QEvent::FocusOut) {
    // The check waits for the next turn, when the focus has settled; if it came back to the input
    // by then, the panel stays. hide(false) leaves the focus with the widget that took it. Closing
    // by Return or Escape can also lead here, where hiding again changes nothing.
    QTimer::singleShot(0, this, [this] {
      if (panel_ && !input_->hasFocus()) hide(false);
    });
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace vantrel::charting
