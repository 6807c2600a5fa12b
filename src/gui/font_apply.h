// The font of the settings: every window of the program uses it, and a
// change reaches all of them at once.
#pragma once

#include <QFont>

#include "settings/settings.h"

namespace tunbrix {

// The font the settings name; a face or size that is not set keeps the
// desktop's.
QFont FontFromSettings(const TGuiSettings &gui);
// Stores a chosen font as Font.Name and Font.Size.
void StoreFont(const QFont &font, TGuiSettings &gui);
// Makes the settings' font the application's: every window that does not set
// its own font takes it, those already open at once.
void ApplyFont(const TGuiSettings &gui);

} // namespace tunbrix
