/*
 * Gives the build-time macro values storage under the names the header declares.
 */
#include "foundation/build_links.h"

namespace tunbrix {

const char kProductWebPage[] = TUNBRIX_WEB_PAGE;
const char kContactAddress[] = TUNBRIX_CONTACT;
const char kInstalledDocDir[] = TUNBRIX_DOC_DIR;

} // namespace tunbrix
