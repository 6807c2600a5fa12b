// Addresses and folders that are fixed when the program is built: the cache
// variables TUNBRIX_WEB_PAGE and TUNBRIX_CONTACT, and the folder the
// documentation is installed into. An empty address means the build names
// none, and nothing offers to open it.
#pragma once

namespace tunbrix {

extern const char kProductWebPage[];
extern const char kContactAddress[];
extern const char kInstalledDocDir[];

} // namespace tunbrix
