#include "gui/font_apply.h"

#include <QApplication>
#include <cmath>

#include "gui/qt_text.h"

namespace tunbrix {

QFont FontFromSettings(const TGuiSettings &gui) {
  QFont font = QApplication::font();
  if (!gui.FontName.empty()) font.setFamily(ToQt(gui.FontName));
  if (gui.FontSize > 0) font.setPointSize(gui.FontSize);
  return font;
}

void StoreFont(const QFont &font, TGuiSettings &gui) {
  gui.FontName = Utf8FromQt(font.family());
  // A pixel-sized font has no point size; keep the stored one then.
  if (font.pointSizeF() > 0) gui.FontSize = static_cast<int32_t>(std::lround(font.pointSizeF()));
}

void ApplyFont(const TGuiSettings &gui) { QApplication::setFont(FontFromSettings(gui)); }

} // namespace tunbrix
