/*
 * Paints the item into an image cut to the part of the device it can reach, blurs that image's
 * alpha into a tinted shadow, and draws the shadow with the source on top. The reach comes from
 * painted_device_rect, which walks the item's visible children. When there is nothing to blur, the
 * source is drawn straight to the painter. All the pixel work is in device coordinates, so the
 * painter's transform is taken off and put back around it.
 */
#include "charting/native/selection_shadow_effect.h"

#include <QGraphicsItem>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <vector>

namespace vantrel::charting {
namespace selection_shadow_effect_cpp {

// One pass of a running-sum box blur over the alpha values, along rows
// (step 1) or columns (step = width).
void box_pass(std::vector<int>& a, std::vector<int>& tmp, int lines, int length, int line_step, int step,
              int radius) {
  const int window = 2 * radius + 1;
  for (int line = 0; line < lines; ++line) {
    const int base = line * line_step;
    int sum = 0;
    for (int i = -radius; i <= radius; ++i) sum += i >= 0 && i < length ? a[base + i * step] : 0;
    for (int i = 0; i < length; ++i) {
      tmp[base + i * step] = sum / window;
      const int out = i - radius, in = i + radius + 1;
      if (out >= 0) sum -= a[base + out * step];
      if (in < length) sum += a[base + in * step];
    }
  }
  // The result ends up in a, which lets passes be chained; tmp is left with the old values as
  // scratch.
  a.swap(tmp);
}

// Three box passes each way come close to a Gaussian of the given radius.
QImage shadow_image(const QImage& source, const QColor& colour, double blur_radius) {
  const int w = source.width(), h = source.height();
  std::vector<int> alpha(std::size_t(w) * h), tmp(alpha.size());
  for (int y = 0; y < h; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(source.constScanLine(y));
    for (int x = 0; x < w; ++x) alpha[std::size_t(y) * w + x] = qAlpha(line[x]);
  }
  // Each of the three passes takes a third of the radius: a blur of 18 gives r = 6. The minimum of
  // 1 keeps a small radius from blurring nothing.
  const int r = std::max(1, int(std::lround(blur_radius / 3.0)));
  for (int pass = 0; pass < 3; ++pass) {
    // Rows first: h lines that start w apart. Then columns: w lines that start 1 apart, stepping
    // by w.
    box_pass(alpha, tmp, h, w, w, 1, r);
    box_pass(alpha, tmp, w, h, 1, w, r);
  }
  QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < w; ++x) {
      // The image format is premultiplied, so the colour channels must be scaled by the same alpha
      // that is stored.
      const int a = alpha[std::size_t(y) * w + x] * colour.alpha() / 255;
      line[x] = qRgba(colour.red() * a / 255, colour.green() * a / 255, colour.blue() * a / 255, a);
    }
  }
  return out;
}

}  // namespace selection_shadow_effect_cpp

namespace ssec = selection_shadow_effect_cpp;

SelectionShadowEffect::SelectionShadowEffect(const QGraphicsItem* item, QObject* parent)
    : QGraphicsDropShadowEffect(parent), item_(item) {}

QRectF SelectionShadowEffect::painted_device_rect(const QGraphicsItem* item,
                                                  const QTransform& item_to_device) {
  if (!item) return {};
  QRectF rect = item_to_device.mapRect(item->boundingRect());
  for (const QGraphicsItem* child : item->childItems()) {
    if (!child->isVisible()) continue;
    if (child->flags() & QGraphicsItem::ItemIgnoresTransformations) {
      // Pixels around the child's anchor, whatever the parent's scale.
      rect |= child->boundingRect().translated(item_to_device.map(child->pos()));
    } else {
      // The child's rectangle is measured in its own coordinates, so its transform to the parent
      // goes in front of the device transform.
      rect |= painted_device_rect(child, child->itemTransform(item) * item_to_device);
    }
  }
  return rect;
}

void SelectionShadowEffect::draw(QPainter* painter) {
  const QPaintDevice* device = painter->device();
  if (!item_ || !device) return drawSource(painter);
  const QTransform world = painter->worldTransform();
  const double margin = std::ceil(blurRadius()) + 2.0;
  QRectF reach = painted_device_rect(item_, world).adjusted(-margin, -margin, margin, margin);
  // The source and the shifted shadow are both painted, so the area must hold the two of them.
  reach |= reach.translated(offset());
  // The clip bounds the image by the device's size, however far the item extends at the current
  // zoom.
  const QRect area = reach.toAlignedRect() & QRect(0, 0, device->width(), device->height());
  if (area.isEmpty() || blurRadius() <= 0.0) return drawSource(painter);

  QImage source(area.size(), QImage::Format_ARGB32_Premultiplied);
  source.fill(Qt::transparent);
  {
    // The inner block ends this painter before the image's pixels are read.
    QPainter into(&source);
    into.setRenderHints(painter->renderHints());
    // Shifts the device position of the area's top left corner to the image's origin.
    into.setWorldTransform(world * QTransform::fromTranslate(-area.x(), -area.y()));
    drawSource(&into);
  }
  const QImage shadow = ssec::shadow_image(source, color(), blurRadius());
  // Both images are already in device pixels; the world transform would scale them a second time.
  painter->setWorldTransform(QTransform());
  painter->drawImage(QPointF(area.topLeft()) + offset(), shadow);
  painter->drawImage(area.topLeft(), source);
  painter->setWorldTransform(world);
}

}  // namespace vantrel::charting
