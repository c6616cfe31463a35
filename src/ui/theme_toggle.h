#pragma once
// The light/dark switch of the window's corner; checked means dark.
#include <QAbstractButton>

#include "ui/main_window_shell_widgets.h"

namespace vantrel {

class ThemeToggle : public QAbstractButton, public ScalableControl {
  Q_OBJECT
 public:
  explicit ThemeToggle(QWidget* parent = nullptr, bool show_icons = true, double scale = 1.0);

  // Clamped to 0.75..1.5; sets the fixed size and the font.
  void set_scale(double scale) override;
  double scale() const { return scale_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool show_icons_ = true;
  double scale_ = 1.0;
};

}  // namespace vantrel
