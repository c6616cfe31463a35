#pragma once
// A combo box that behaves like a read-only button list: one left click
// opens its popup, typing does nothing, the popup follows the theme and
// stays on screen.
#include <QComboBox>
#include <QPointer>

#include <optional>

class QLineEdit;

namespace vantrel {

class Clock;

// Where a popup of `popup` size goes below a combo whose bottom-left corner
// is `anchor` and whose top edge is `combo_top` (global coordinates): below
// when there is room, kept inside `available`; nothing when it should stay
// where Qt placed it (above).
std::optional<QPoint> combo_popup_position(const QPoint& anchor, int combo_top, const QRect& available,
                                           const QSize& popup);

class BetterComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit BetterComboBox(QWidget* parent = nullptr);
  // The clock that spaces popup requests; tests move their own.
  void set_clock(const Clock* clock);

  void setEditable(bool editable);
  void showPopup() override;
  void hidePopup() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  friend class BetterComboBoxTest;

  void _configure_line_edit();
  void _request_show_popup();
  void _apply_popup_theme();
  void _position_popup();
  bool popup_visible() const;

  const Clock* clock_;
  bool popup_opening_ = false;
  double last_popup_request_ts_ = 0.0;
  QPointer<QLineEdit> filtered_line_edit_;
};

}  // namespace vantrel
