#pragma once
// A painted on/off switch with fixed colours: with its sun and moon glyphs
// it is the window's light/dark switch (checked means dark); without them a
// compact check box for the dialogs and editors.
#include <QAbstractButton>

#include "ui/common/shell_widgets.h"

namespace vantrel {

class ThemeToggle : public QAbstractButton, public ScalableControl {
  Q_OBJECT
 public:
  explicit ThemeToggle(QWidget* parent = nullptr, bool show_icons = true, double scale = 1.0);

  // Held to 0.75..1.5, with 0 and non-numbers read as 1; fixes the size.
  void set_scale(double scale) override;
  double scale() const { return scale_; }
  bool show_icons() const { return show_icons_; }
  int glyph_point_size() const { return glyph_pt_; }

  QSize sizeHint() const override;

 protected:
  // A left release inside flips the state without a clicked signal.
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  bool show_icons_ = true;
  double scale_ = 1.0;
  int width_ = 62;
  int height_ = 26;
  int glyph_pt_ = 12;
};

}  // namespace vantrel
