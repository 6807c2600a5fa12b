// The small status images of the file list, drawn in code: the list shows
// one per row, chosen by StatusIconOf.
#pragma once

#include <QIcon>
#include <map>

namespace tunbrix {

class CStatusIcons {
public:
  CStatusIcons();
  // The image of an index StatusIconOf returns; an empty icon for any other.
  QIcon Icon(int index) const;

private:
  std::map<int, QIcon> icons_;
};

} // namespace tunbrix
