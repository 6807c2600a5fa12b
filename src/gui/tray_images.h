// The notification-area images, drawn by the program itself: images 0 ... 6
// fill a level in proportion to a batch's progress, image kTrayIdleImage (7)
// is the full one the idle program shows.
#pragma once

#include <QIcon>

namespace tunbrix {

QIcon TrayImage(int index);

} // namespace tunbrix
