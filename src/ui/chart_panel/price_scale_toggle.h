#pragma once
// Small widgets of the chart panel: the price-scale on/off switch and the
// spin box that steps under the wheel as soon as the pointer is over it.
#include <QAbstractButton>

#include "ui/widgets/typed_spin_box.h"

namespace vantrel {

class PriceScaleToggle : public QAbstractButton {
  Q_OBJECT
 public:
  explicit PriceScaleToggle(QWidget* parent = nullptr);
  void setVisualSize(int width, int height);
  QSize sizeHint() const override { return visual_size_; }

  // The thumb's square for the current size and state.
  QRect thumb_rect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QSize visual_size_{34, 16};
};

class WheelDoubleSpinBox : public TypedDoubleSpinBox {
  Q_OBJECT
 public:
  using TypedDoubleSpinBox::TypedDoubleSpinBox;

 protected:
  void wheelEvent(QWheelEvent* event) override;
};

}  // namespace vantrel
