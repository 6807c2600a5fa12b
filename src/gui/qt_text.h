// The one bridge between the core's texts and Qt's.
#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "foundation/codepages.h"

namespace tunbrix {

inline QString ToQt(const WideString &text) { return QString::fromStdU16String(text); }
inline QString ToQt(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}
inline WideString FromQt(const QString &text) { return text.toStdU16String(); }
inline std::string Utf8FromQt(const QString &text) { return text.toUtf8().toStdString(); }

} // namespace tunbrix
