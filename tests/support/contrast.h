#pragma once
// Contrast as a reader sees it: the WCAG ratio of two colours (1 to 21),
// and measured on a grab of a real widget, where the most frequent colour
// of a region is its background and the pixel that differs most from it is
// the ink (a glyph's core, an indicator's edge).
#include <QColor>
#include <QHash>
#include <QImage>
#include <QRect>

#include "theming/palette.h"

namespace vantrel::test {

using theming::contrast_ratio;

struct InkContrast {
  QColor background;
  QColor ink;
  double ratio = 1.0;
};

// The most frequent colour of `region` in `image` (clipped to it).
inline QColor dominant_color(const QImage& image, const QRect& region) {
  const QRect r = region.intersected(image.rect());
  QHash<QRgb, int> counts;
  QRgb best = 0;
  int best_count = -1;
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x) {
      const QRgb px = image.pixel(x, y) | 0xff000000u;
      const int n = ++counts[px];
      if (n > best_count) {
        best_count = n;
        best = px;
      }
    }
  }
  return QColor::fromRgb(best);
}

// The pixel of `region` that stands out most against `background`.
inline InkContrast ink_against(const QImage& image, const QRect& region, const QColor& background) {
  InkContrast out{background, background, 1.0};
  const QRect r = region.intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x) {
      const QColor px = QColor::fromRgb(image.pixel(x, y) | 0xff000000u);
      const double ratio = contrast_ratio(px, background);
      if (ratio > out.ratio) {
        out.ratio = ratio;
        out.ink = px;
      }
    }
  }
  return out;
}

inline InkContrast ink_contrast(const QImage& image, const QRect& region) {
  return ink_against(image, region, dominant_color(image, region));
}

}  // namespace vantrel::test
