// Shared by the window tests: screenshots for a person to look at.
#pragma once

#include <QDir>
#include <QString>
#include <QWidget>

namespace tunbrix::test {

// Saves the widget as build-test/screenshots/<name>.png; the path, or an
// empty string when it could not be written.
inline QString SaveScreenshot(QWidget &widget, const QString &name) {
  const QString folder = QStringLiteral(TUNBRIX_BINARY_DIR "/screenshots");
  if (!QDir().mkpath(folder)) return {};
  const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
  return widget.grab().save(path) ? path : QString();
}

} // namespace tunbrix::test
