// SPDX-License-Identifier: MIT
// Whether the window shows every control whole, as painted: a control must
// lie inside the widget that holds it, and a framed control must show its
// frame on every side. At a fractional scale (125 %, 150 %) a widget's
// children are rounded to whole pixels and can cover their parent's frame
// line; that shows as a right or bottom edge unlike the left or top one.
#pragma once

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QFrame>
#include <QImage>
#include <QPixmap>
#include <QStringList>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "window/main_window.h"

namespace skupix::testing {

namespace frame_check_detail {

inline bool same_colour(QRgb a, QRgb b) {
  constexpr int kTolerance = 6;
  return std::abs(qRed(a) - qRed(b)) <= kTolerance && std::abs(qGreen(a) - qGreen(b)) <= kTolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= kTolerance;
}

// From outside the edge at `edge` (device pixels) inwards (step +1 or -1):
// the first pixel within three of the edge unlike the one two pixels
// outside; false when there is none or the line leaves the image.
inline bool edge_colour(const QImage& image, bool horizontal, int edge, int along, int step, QRgb& colour) {
  const auto pixel = [&](int at, QRgb& out) {
    const int x = horizontal ? at : along;
    const int y = horizontal ? along : at;
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) return false;
    out = image.pixel(x, y);
    return true;
  };
  QRgb outside = 0;
  if (!pixel(edge - 2 * step, outside)) return false;
  for (int i = -1; i <= 2; ++i) {
    QRgb p = 0;
    if (!pixel(edge + i * step, p)) return false;
    if (!same_colour(p, outside)) {
      colour = p;
      return true;
    }
  }
  return false;
}

// The controls whose own children (a viewport, scroll bars, a header, an
// inner line edit) lie against their frame.
inline bool framed(QWidget* w) {
  if (auto* area = qobject_cast<QAbstractScrollArea*>(w))
    return area->frameShape() != QFrame::NoFrame && area->frameWidth() > 0;
  if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) return spin->hasFrame();
  return false;
}

}  // namespace frame_check_detail

// What of the window is not shown whole, one line per control; empty when
// everything is. Only visible controls count.
inline QStringList cut_controls(QWidget& window) {
  using namespace frame_check_detail;
  QStringList cut;
  const QPixmap shot = window.grab();
  const QImage image = shot.toImage();
  const double scale = shot.devicePixelRatio();
  for (QWidget* c : window.findChildren<QWidget*>()) {
    if (!c->isVisible() || c->isWindow() || c->property(kDecoration).toBool()) continue;
    const QString name =
        c->objectName().isEmpty() ? QString::fromLatin1(c->metaObject()->className()) : c->objectName();
    if (!c->parentWidget()->rect().contains(c->geometry())) {
      cut << QStringLiteral("%1 lies outside %2").arg(name, c->parentWidget()->objectName());
      continue;
    }
    if (!framed(c) || c->width() < 8 || c->height() < 8) continue;
    const QRect r(c->mapTo(&window, QPoint(0, 0)), c->size());
    const int left = static_cast<int>(std::floor(r.left() * scale));
    const int right = static_cast<int>(std::ceil((r.left() + r.width()) * scale)) - 1;
    const int top = static_cast<int>(std::floor(r.top() * scale));
    const int bottom = static_cast<int>(std::ceil((r.top() + r.height()) * scale)) - 1;
    // Across the control at several places, the far edge against the near one.
    for (const double at : {0.2, 0.35, 0.5, 0.65, 0.8}) {
      const int row = static_cast<int>((r.top() + r.height() * at) * scale);
      const int column = static_cast<int>((r.left() + r.width() * at) * scale);
      QRgb l = 0, rt = 0, t = 0, b = 0;
      if (edge_colour(image, true, left, row, 1, l) && edge_colour(image, true, right, row, -1, rt) &&
          !same_colour(l, rt)) {
        cut << QStringLiteral("%1: right edge #%2, left edge #%3")
                   .arg(name)
                   .arg(rt & 0xFFFFFF, 6, 16)
                   .arg(l & 0xFFFFFF, 6, 16);
        break;
      }
      if (edge_colour(image, false, top, column, 1, t) && edge_colour(image, false, bottom, column, -1, b) &&
          !same_colour(t, b)) {
        cut << QStringLiteral("%1: bottom edge #%2, top edge #%3")
                   .arg(name)
                   .arg(b & 0xFFFFFF, 6, 16)
                   .arg(t & 0xFFFFFF, 6, 16);
        break;
      }
    }
  }
  return cut;
}

}  // namespace skupix::testing
