#include "gui/tray_images.h"

#include <QPainter>
#include <QPixmap>
#include <algorithm>

#include "engine/batch_window.h"

namespace tunbrix {

namespace {

constexpr int kSize = 32;

// A rounded frame with a level filled from the bottom, and a note on top so
// the program is recognised at every level.
QPixmap DrawLevel(int index) {
  QPixmap pixmap(kSize, kSize);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF frame(1.5, 1.5, kSize - 3, kSize - 3);
  painter.setPen(QPen(QColor(0x20, 0x40, 0x70), 2));
  painter.setBrush(QColor(0xf4, 0xf6, 0xfa));
  painter.drawRoundedRect(frame, 5, 5);
  const double share = static_cast<double>(index + 1) / (kTrayIdleImage + 1);
  const double inner = frame.height() - 4;
  const QRectF level(frame.left() + 2, frame.bottom() - 2 - inner * share, frame.width() - 4,
                     inner * share);
  painter.setPen(Qt::NoPen);
  painter.setBrush(index == kTrayIdleImage ? QColor(0x2f, 0x7d, 0xd1) : QColor(0x3c, 0xa8, 0x4a));
  painter.drawRoundedRect(level, 3, 3);
  // The note: a head and a stem.
  painter.setBrush(Qt::white);
  painter.setPen(QPen(QColor(0x10, 0x20, 0x38), 1.5));
  painter.drawEllipse(QRectF(9, 18, 9, 7));
  painter.drawLine(QPointF(17.5, 21), QPointF(17.5, 7));
  painter.drawLine(QPointF(17.5, 7), QPointF(23, 10));
  return pixmap;
}

} // namespace

QIcon TrayImage(int index) { return QIcon(DrawLevel(std::clamp(index, 0, kTrayIdleImage))); }

} // namespace tunbrix
