/*
 * Opens a themed combo popup on a left press and keeps the release of that same click from acting
 * on the list. Presses on the combo and on its read-only line edit both go through
 * _request_show_popup, which drops requests that come too close together, and then showPopup. The
 * click guard is disarmed inside showPopup and armed by the press handler afterwards, so that
 * order matters. Positioning runs later from a zero timer, once the popup is up.
 */
#include "ui/widgets/better_combo_box.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>

#include <algorithm>

#include "core/clock.h"
#include "theming/theme_manager.h"

namespace vantrel {
namespace better_combo_box_cpp {

// One physical click can reach the combo along several event paths.
constexpr double POPUP_REQUEST_SPACING_S = 0.18;
// Caps the room asked for below the combo, so a long list does not need its full height there to
// open downwards.
constexpr int POPUP_BELOW_MIN_SPACE_PX = 220;

QString popup_stylesheet(bool light) {
  // Hover and selection backgrounds are transparent, so the current row is marked by its border
  // alone.
  const QString bg = light ? QStringLiteral("#ffffff") : QStringLiteral("#000000");
  const QString fg = light ? QStringLiteral("#111827") : QStringLiteral("#FFD54A");
  return QStringLiteral(
             "QAbstractItemView { background-color: %1; color: %2; selection-background-color: transparent;"
             " selection-color: %2; outline: none; }"
             "QAbstractItemView::item { background: transparent; color: %2; }"
             "QAbstractItemView::item:hover { background: transparent; }"
             "QAbstractItemView::item:selected { background: transparent; color: %2;"
             " border: 1px solid #87CEEB; }")
      .arg(bg, fg);
}

bool navigation_key(int key) {
  switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_F4:
      return true;
    default:
      return false;
  }
}

// A popup opened on a press gets the release of that same click (the window
// system hands it to the open popup), which would pick the row under the
// pointer or close the list at once. The guard swallows that one release,
// unless the pointer was dragged onto a row first: that release picks it.
class OpeningClickGuard final : public QObject {
 public:
  explicit OpeningClickGuard(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("betterComboOpeningClickGuard"));
  }
  void arm(const QPoint& global_press) {
    armed_ = true;
    press_ = global_press;
  }
  void disarm() { armed_ = false; }
  // The popup window and its list; installed after the combo's own filters
  // on them, so this one runs first.
  void watch(QAbstractItemView* list) {
    QWidget* popup = list ? list->window() : nullptr;
    // Later calls for the same popup return here. watched_ is a QPointer and turns null when the
    // popup is destroyed, so a replacement gets its filters even if it has the same address.
    if (!popup || popup == watched_) return;
    watched_ = popup;
    for (QObject* target : {static_cast<QObject*>(popup), static_cast<QObject*>(list),
                            static_cast<QObject*>(list->viewport())})
      target->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonRelease:
        if (armed_ && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
          armed_ = false;
          return true;
        }
        break;
      case QEvent::MouseMove:
        // Movement is measured from the press that opened the popup and must exceed the drag
        // distance; a smaller jitter still counts as the opening click.
        if (armed_ && (static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - press_).manhattanLength() >
                          QApplication::startDragDistance())
          armed_ = false;
        break;
      case QEvent::MouseButtonPress:
      // A new press, or the popup hiding, ends the opening click, so a later release is not
      // swallowed.
      case QEvent::Hide:
        armed_ = false;
        break;
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  bool armed_ = false;
  QPoint press_;
  QPointer<QWidget> watched_;
};

OpeningClickGuard* guard(QComboBox* combo) {
  // OpeningClickGuard has no Q_OBJECT, so findChild cannot look for it by its own type. The lookup
  // goes by object name, which must match the one set in the constructor. The combo is the guard's
  // parent and owns it, so each combo has one guard, made on first use.
  auto* found = combo->findChild<QObject*>(QStringLiteral("betterComboOpeningClickGuard"),
                                           Qt::FindDirectChildrenOnly);
  return found ? static_cast<OpeningClickGuard*>(found) : new OpeningClickGuard(combo);
}

}  // namespace better_combo_box_cpp

std::optional<QPoint> combo_popup_position(const QPoint& anchor, int combo_top, const QRect& available,
                                           const QSize& popup) {
  const int below = available.bottom() - anchor.y();
  const int above = combo_top - available.top();
  // With an area ending at y 1079, an anchor at 800 and a popup 400 high, 279 px are left below.
  // That is less than 400 but passes the 220 cap, so the popup goes below and the clamp on y moves
  // it up to 679.
  const bool goes_below =
      below >= std::min(popup.height(), better_combo_box_cpp::POPUP_BELOW_MIN_SPACE_PX) || below >= above;
  if (!goes_below) return std::nullopt;
  // The left edge is applied last, so a popup wider than the area starts at its left edge and runs
  // over on the right.
  const int x = std::max(std::min(anchor.x(), available.right() - popup.width()), available.left());
  const int y = std::max(std::min(anchor.y(), available.bottom() - popup.height()), available.top());
  return QPoint(x, y);
}

BetterComboBox::BetterComboBox(QWidget* parent) : QComboBox(parent), clock_(&system_clock()) {
  if (isEditable()) _configure_line_edit();
}

void BetterComboBox::set_clock(const Clock* clock) {
  // Null brings the system clock back, so clock_ is never null. The clock is not owned and must
  // outlive its use here.
  clock_ = clock ? clock : &system_clock();
}

void BetterComboBox::setEditable(bool editable) {
  // The base method is not virtual, so a call through a QComboBox pointer skips the line edit
  // setup below.
  QComboBox::setEditable(editable);
  if (editable) {
    _configure_line_edit();
    if (QLineEdit* edit = lineEdit()) edit->deselect();
  } else {
    if (filtered_line_edit_) filtered_line_edit_->removeEventFilter(this);
    filtered_line_edit_ = nullptr;
  }
}

void BetterComboBox::_configure_line_edit() {
  QLineEdit* edit = lineEdit();
  if (!edit) return;
  edit->setReadOnly(true);
  edit->setFocusPolicy(Qt::NoFocus);
  edit->setCursor(Qt::PointingHandCursor);
  // A combo made editable again gets a new line edit.
  if (filtered_line_edit_ && filtered_line_edit_ != edit) filtered_line_edit_->removeEventFilter(this);
  // Installing the same filter again does not double it, so this method may run repeatedly on one
  // line edit.
  edit->installEventFilter(this);
  filtered_line_edit_ = edit;
}

bool BetterComboBox::popup_visible() const {
  return view() && view()->window() && view()->window()->isVisible();
}

void BetterComboBox::_request_show_popup() {
  if (popup_visible()) return;
  const double now = clock_->monotonic_s();
  // Zero means no request yet. The spacing counts from the last accepted request: after one at
  // 10.00 s, one at 10.10 is dropped without moving the timestamp, and one at 10.20 passes.
  if (last_popup_request_ts_ > 0.0 &&
      now - last_popup_request_ts_ < better_combo_box_cpp::POPUP_REQUEST_SPACING_S) {
    return;
  }
  last_popup_request_ts_ = now;
  showPopup();
}

void BetterComboBox::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QComboBox::mousePressEvent(event);
    return;
  }
  // The guard is armed only if this very press opened the popup, and only after the request,
  // because showPopup disarms it.
  const bool was_open = popup_visible();
  _request_show_popup();
  if (!was_open && popup_visible())
    better_combo_box_cpp::guard(this)->arm(event->globalPosition().toPoint());
  // The base handler is not called for a left press, since it would open the popup itself and
  // bypass the spacing.
  event->accept();
}

bool BetterComboBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched == filtered_line_edit_ && filtered_line_edit_) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
          const bool was_open = popup_visible();
          _request_show_popup();
          if (!was_open && popup_visible())
            better_combo_box_cpp::guard(this)->arm(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
          return true;
        }
        break;
      case QEvent::MouseButtonRelease:
      // A fast second click arrives as a double click rather than a press; swallowing it here
      // keeps it from reaching the line edit.
      case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) return true;
        break;
      case QEvent::KeyPress:
        // Keys that move the current item work as in any combo box; nothing
        // else reaches the read-only text.
        if (better_combo_box_cpp::navigation_key(static_cast<QKeyEvent*>(event)->key()))
          keyPressEvent(static_cast<QKeyEvent*>(event));
        return true;
      case QEvent::KeyRelease:
        return true;
      default:
        break;
    }
  }
  return QComboBox::eventFilter(watched, event);
}

void BetterComboBox::showPopup() {
  // Stops a nested call while the popup is being opened. The Reset object clears the flag on every
  // way out, exceptions included.
  if (popup_opening_) return;
  popup_opening_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{popup_opening_};
  better_combo_box_cpp::OpeningClickGuard* opening = better_combo_box_cpp::guard(this);
  // Drops a guard left armed by an earlier click, so a popup opened from the keyboard does not
  // lose its first release.
  opening->disarm();
  QComboBox::showPopup();
  opening->watch(view());
  _apply_popup_theme();
  // Waits for the next pass of the event loop before moving the popup. With this as the context
  // object, the call is cancelled if the combo is destroyed first.
  QTimer::singleShot(0, this, [this] { _position_popup(); });
}

void BetterComboBox::hidePopup() {
  popup_opening_ = false;
  QComboBox::hidePopup();
}

void BetterComboBox::_apply_popup_theme() {
  QAbstractItemView* list = view();
  if (!list) return;
  const QString sheet = better_combo_box_cpp::popup_stylesheet(theming::application_theme_is_light());
  list->setStyleSheet(sheet);
  // If the list has no window of its own, this search would restyle other item views in the
  // combo's window.
  if (QWidget* popup = list->window(); popup && popup != window()) {
    for (QAbstractItemView* inner : popup->findChildren<QAbstractItemView*>()) {
      if (inner != list) inner->setStyleSheet(sheet);
    }
  }
}

void BetterComboBox::_position_popup() {
  QWidget* popup = view() ? view()->window() : nullptr;
  // The popup may have closed again before the timer fired.
  if (!popup || popup == window() || !popup->isVisible()) return;
  const QPoint anchor = mapToGlobal(QPoint(0, height() - 1));
  const QPoint top = mapToGlobal(QPoint(0, 0));
  QScreen* screen = QGuiApplication::screenAt(mapToGlobal(rect().center()));
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  if (const auto pos = combo_popup_position(anchor, top.y(), area, popup->frameGeometry().size())) {
    popup->move(*pos);
  }
}

}  // namespace vantrel
