// The local paths of a drop from a file manager.
#pragma once

#include <QMimeData>
#include <vector>

#include "foundation/codepages.h"

namespace tunbrix {

// The local files of the drop's text/uri-list, in order; other URLs are
// passed over. Names that are not UTF-8 keep their bytes.
std::vector<WideString> LocalPathsOfDrop(const QMimeData &mime);

} // namespace tunbrix
