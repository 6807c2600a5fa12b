/*
 * Draws the file list's status images in code and keeps them by index. Each kImages entry pairs an
 * index with a symbol, a colour and a kept flag. The constructor renders every entry at three
 * sizes into one QIcon, and Icon looks the result up. All drawing uses a 16-unit square scaled to
 * the pixmap, so one set of coordinates serves every size.
 */
#include "gui/status_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <cmath>

namespace tunbrix {
namespace {

enum class TSymbol { Note, Check, Cross, Dash, Clock, Play, Tag, Gear, Window, Sliders };

struct TStatusImage {
  // The key Icon is looked up by, as StatusIconOf returns it.
  int index;
  TSymbol symbol;
  QColor colour;
  bool kept; // a result kept from an earlier run: an outlined disc
};

// The indexes StatusIconOf returns, each with its look.
const TStatusImage kImages[] = {
    {0, TSymbol::Note, QColor(0x55, 0x5f, 0x6d), false},
    {27, TSymbol::Note, QColor(0x55, 0x5f, 0x6d), true},
    {5, TSymbol::Check, QColor(0x2e, 0x9d, 0x3a), false},
    {24, TSymbol::Check, QColor(0x2e, 0x9d, 0x3a), true},
    {7, TSymbol::Dash, QColor(0x8a, 0x8f, 0x96), false},
    {26, TSymbol::Dash, QColor(0x8a, 0x8f, 0x96), true},
    {20, TSymbol::Clock, QColor(0x2f, 0x6f, 0xd0), false},
    {21, TSymbol::Tag, QColor(0xc7, 0x8b, 0x10), false},
    {22, TSymbol::Cross, QColor(0xd0, 0x31, 0x2d), false},
    {23, TSymbol::Cross, QColor(0xd0, 0x31, 0x2d), true},
    {25, TSymbol::Play, QColor(0xe0, 0x7b, 0x12), false},
    // The settings window's tree shares the list's images.
    {17, TSymbol::Window, QColor(0x3d, 0x7a, 0x8c), false},
    {18, TSymbol::Gear, QColor(0x5a, 0x64, 0x78), false},
    {19, TSymbol::Sliders, QColor(0x7a, 0x52, 0xa8), false},
};

// The symbol on a 16-unit square; ink is its colour.
void DrawSymbol(QPainter &p, TSymbol symbol, const QColor &ink) {
  // Round caps and joins, two units wide; at 32 pixels that is a four-pixel stroke.
  QPen pen(ink, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  switch (symbol) {
  case TSymbol::Check: p.drawPolyline(QPolygonF({{4.5, 8.3}, {7.0, 10.8}, {11.5, 5.5}})); break;
  case TSymbol::Cross:
    p.drawLine(QPointF(5.3, 5.3), QPointF(10.7, 10.7));
    p.drawLine(QPointF(10.7, 5.3), QPointF(5.3, 10.7));
    break;
  case TSymbol::Dash: p.drawLine(QPointF(4.5, 8), QPointF(11.5, 8)); break;
  case TSymbol::Clock:
    pen.setWidthF(1.6);
    p.setPen(pen);
    p.drawLine(QPointF(8, 8), QPointF(8, 4.5));
    p.drawLine(QPointF(8, 8), QPointF(10.8, 9.6));
    break;
  case TSymbol::Play:
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawPolygon(QPolygonF({{6.2, 4.6}, {11.6, 8.0}, {6.2, 11.4}}));
    break;
  case TSymbol::Tag: {
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawPolygon(QPolygonF({{4.0, 5.5}, {9.0, 5.5}, {12.0, 8.0}, {9.0, 10.5}, {4.0, 10.5}}));
    break;
  }
  case TSymbol::Gear:
    for (int tooth = 0; tooth < 8; ++tooth) {
      // Eight spokes 45 degrees apart, each running from radius 3 to radius 5 around the centre
      // (8, 8).
      const double angle = tooth * 3.14159265358979 / 4;
      p.drawLine(QPointF(8 + 3.0 * std::cos(angle), 8 + 3.0 * std::sin(angle)),
                 QPointF(8 + 5.0 * std::cos(angle), 8 + 5.0 * std::sin(angle)));
    }
    p.drawEllipse(QPointF(8, 8), 2.6, 2.6);
    break;
  case TSymbol::Window:
    pen.setWidthF(1.4);
    p.setPen(pen);
    p.drawRect(QRectF(4.2, 4.7, 7.6, 6.6));
    p.drawLine(QPointF(4.2, 6.8), QPointF(11.8, 6.8));
    break;
  case TSymbol::Sliders:
    pen.setWidthF(1.3);
    p.setPen(pen);
    for (const double y : {5.2, 8.0, 10.8})
      p.drawLine(QPointF(4.2, y), QPointF(11.8, y));
    p.setBrush(ink);
    for (const QPointF knob : {QPointF(9.6, 5.2), QPointF(6.2, 8.0), QPointF(8.6, 10.8)})
      p.drawEllipse(knob, 1.2, 1.2);
    break;
  case TSymbol::Note:
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawEllipse(QPointF(6.6, 10.6), 2.2, 1.7);
    p.drawRect(QRectF(8.0, 3.5, 1.3, 7.2));
    p.drawPolygon(QPolygonF({{8.0, 3.5}, {12.0, 5.0}, {12.0, 6.6}, {8.0, 5.2}}));
    break;
  }
}

QPixmap Draw(const TStatusImage &image, int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // Example: at size 24 the factor is 1.5, so the disc (1, 1, 14, 14) covers pixels 1.5 to 22.5.
  p.scale(size / 16.0, size / 16.0);
  const QRectF disc(1.0, 1.0, 14.0, 14.0);
  // The plain entry draws no filled disc, so it stays lighter than every status.
  if (image.symbol == TSymbol::Note) {
    // The plain entry: a note, in a ring when a result was kept.
    if (image.kept) {
      p.setPen(QPen(image.colour, 1.2));
      p.drawEllipse(disc.adjusted(0.3, 0.3, -0.3, -0.3));
    }
    DrawSymbol(p, image.symbol, image.colour);
    return pixmap;
  }
  // A kept result is a white disc with a coloured ring and a coloured symbol; otherwise a filled
  // disc with a darker outline, its brightness divided by 1.25, and a white symbol.
  if (image.kept) {
    p.setPen(QPen(image.colour, 1.5));
    p.setBrush(Qt::white);
    p.drawEllipse(disc.adjusted(0.4, 0.4, -0.4, -0.4));
    DrawSymbol(p, image.symbol, image.colour);
  } else {
    p.setPen(QPen(image.colour.darker(125), 1.0));
    p.setBrush(image.colour);
    p.drawEllipse(disc);
    DrawSymbol(p, image.symbol, Qt::white);
  }
  return pixmap;
}

} // namespace

CStatusIcons::CStatusIcons() {
  for (const TStatusImage &image : kImages) {
    QIcon icon;
    // QIcon picks the nearest of the 16, 24 and 32 pixel images for the size it is painted at.
    for (int size : {16, 24, 32})
      icon.addPixmap(Draw(image, size));
    icons_[image.index] = icon;
  }
}

QIcon CStatusIcons::Icon(int index) const {
  const auto found = icons_.find(index);
  // An index without an entry gives a null QIcon.
  return found == icons_.end() ? QIcon() : found->second;
}

} // namespace tunbrix
