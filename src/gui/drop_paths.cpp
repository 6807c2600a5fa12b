#include "gui/drop_paths.h"

#include <string_view>

#include "filelist/uri_list.h"

namespace tunbrix {

std::vector<WideString> LocalPathsOfDrop(const QMimeData &mime) {
  // The raw bytes, not QUrl: a name that is not UTF-8 must keep its bytes.
  const QByteArray uris = mime.data(QStringLiteral("text/uri-list"));
  return LocalPathsOfUriList(std::string_view(uris.constData(), size_t(uris.size())));
}

} // namespace tunbrix
