#include <QString>
#include "gui/window.h"
#include "widgets/button.h"
